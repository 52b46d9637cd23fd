/*
 * Checks that long parse, lex and format calls stop when they are cancelled while running. The
 * record builder makes a document in one of two shapes; its formatted text is the input of the
 * parse and lex cases, and the parsed form of that text is the input of the format cases. These
 * inputs are made before the first cancelled call, so what is interrupted is just the operation
 * named in the case.
 */
#include <gtest/gtest.h>

#include <string>

#include "notation/text.h"
#include "tests/support/cancel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using test_support::cancel_while_running;
using test_support::describe;
using test_support::Unwound;
namespace node = rt::node;

// A root map of `count` records, each one with a nested map and a list, so
// that the records are written as blocks; or flat records, written as a table.
Value records(int count, bool flat) {
  rt::ValueList items;
  for (int i = 0; i < count; ++i) {
    // The price is a decimal of exponent -2 and mantissa i * 7: record 3 costs 0.21.
    rt::ValueList pairs{node::pair(node::text("id"), node::integer(i)),
                        node::pair(node::text("name"), node::text("item " + std::to_string(i))),
                        node::pair(node::text("price"), node::decimal(Value::native(-2), Value::native(i * 7)))};
    if (!flat) {
      pairs.push_back(node::pair(node::text("tags"), node::seq({node::text("a"), node::text("b")})));
      pairs.push_back(node::pair(node::text("meta"), node::map({node::pair(node::text("owner"), node::text("x"))})));
    }
    items.push_back(node::map(std::move(pairs)));
  }
  return node::map({node::pair(node::text("records"), node::seq(std::move(items)))});
}

TEST(Cancellation, LongParseLexAndFormatUnwind) {
  const Value blocks = text::format_node(records(5000, false));
  const Value table = text::format_node(records(5000, true));
  const Value parsed = text::f_tx_parse(blocks);
  const Value parsed_table = text::f_tx_parse(table);
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"parse", [&] { text::f_tx_parse(blocks); }},
      {"parse a table", [&] { text::f_tx_parse(table); }},
      {"lex", [&] { text::f_tx_lex(blocks); }},
      {"format", [&] { text::f_tx_format(parsed); }},
      {"format a table", [&] { text::f_tx_format(parsed_table); }},
  };
  for (const Case& c : cases) {
    Unwound u = cancel_while_running(c.call);
    EXPECT_EQ(u, Unwound::Cancelled) << c.name << ": " << describe(u);
  }
}

}  // namespace
