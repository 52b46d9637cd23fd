// The formatter over a document formatted again and again as edits change
// parts of it, against a format of an unfrozen copy (which nothing
// remembered applies to): over random edits of a parsed, frozen document
// with comments in its layout (cells set, bad nodes put in, columns
// swapped, earlier versions brought back, old versions dropped so that
// their addresses are free again), each format answers the same text or
// the same failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "notation/generated/records.h"
#include "notation/text.h"
#include "tests/support/failure.h"
#include "tests/support/builders.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using test_support::failure;

constexpr size_t kColumns = 5, kRows = 30;

std::string source() {
  std::string s = "%tavrel 0 test/v0\n\n-- the table\ntable {\n  -- its columns\n  columns {\n";
  for (size_t c = 0; c < kColumns; ++c) {
    s += "    -- column " + std::to_string(c) + "\n    c" + std::to_string(c) + " {\n      at " + std::to_string(c) +
         "\n      header \"H\"\n      kind :k\n      -- the values of " + std::to_string(c) + "\n      values [\n";
    for (size_t r = 0; r < kRows; ++r) s += "        " + (c % 2 ? "\"t" + std::to_string(r) + "\"" : std::to_string(r)) + "\n";
    s += "      ]\n    }\n";
  }
  return s + "  }\n  title \"T\"\n  a 1\n  b 2\n  spare 0\n}\n";
}

Value replaced(const Value& list, size_t at, Value item) {
  ValueList items = list.items();
  items[at] = std::move(item);
  return Value::list(std::move(items));
}

using test_support::at_key;
using test_support::with_entry;
using test_support::with_item;

std::string column_key(size_t c) { return "c" + std::to_string(c); }
const Value& columns_of(const Value& root) { return at_key(at_key(root, "table"), "columns"); }
Value with_columns(const Value& root, Value columns) {
  return with_entry(root, "table", with_entry(at_key(root, "table"), "columns", std::move(columns)));
}

Value with_cell(const Value& root, size_t c, size_t r, Value v) {
  const Value& column = at_key(columns_of(root), column_key(c));
  const Value& cells = at_key(column, "values");
  return with_columns(root, with_entry(columns_of(root), column_key(c), with_entry(column, "values", with_item(cells, r, std::move(v)))));
}

// Columns a and b under each other's keys, where the layout's comments
// for each key stay.
Value swapped(const Value& root, size_t a, size_t b) {
  const Value& columns = columns_of(root);
  Value va = at_key(columns, column_key(a)), vb = at_key(columns, column_key(b));
  return with_columns(root, with_entry(with_entry(columns, column_key(a), vb), column_key(b), va));
}

Value cell(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0: return node::text("t" + std::to_string(rng() % 100));
    case 1: return node::text(std::string(rng() % 80, 'x'));  // too long for one line
    default: return node::integer(static_cast<int64_t>(rng() % 100000));
  }
}

// The parsed document with another root under the same layout.
Value with_root(const Value& parsed, const Value& root) {
  namespace ds = text::document_slot;
  namespace rs = text::root_slot;
  const Value& slot = parsed.items()[ds::kRoot];
  return replaced(parsed, ds::kRoot, replaced(slot, rs::kNode, root));
}

TEST(FormatRemembering, WritesWhatAFreshFormatWritesOverRandomEdits) {
  const Value parsed = text::f_tx_parse(Value::text(source()));
  rt::freeze(parsed);
  const Value first = parsed.items()[text::document_slot::kRoot].items()[text::root_slot::kNode];
  std::mt19937 rng(20261229);
  std::vector<Value> versions{first};
  Value root = first;
  for (int step = 0; step < 400; ++step) {
    size_t c = rng() % kColumns;
    switch (rng() % 14) {
      case 0: root = with_cell(root, c, rng() % kRows, Value::list({Value::text("int")})); break;
      case 1: root = versions[rng() % versions.size()]; break;
      case 2: root = swapped(root, c, rng() % kColumns); break;
      case 4:  // a column's node also one level up, at another indentation
        root = with_entry(root, "table", with_entry(at_key(root, "table"), "spare", at_key(columns_of(root), column_key(c))));
        break;
      case 3:
        versions.clear();
        root = Value();
        root = rt::r_import(first);  // made where the old nodes were freed
        break;
      default: root = with_cell(root, c, rng() % kRows, cell(rng)); break;
    }
    rt::freeze(root);
    versions.push_back(root);
    Value document = with_root(parsed, root);
    Value fresh_text, remembered_text;
    std::string fresh = failure([&] { fresh_text = text::f_tx_format(rt::r_import(document)); });
    std::string remembered = failure([&] { remembered_text = text::f_tx_format(document); });
    ASSERT_EQ(remembered, fresh) << "step " << step;
    if (fresh.empty()) {
      ASSERT_EQ(remembered_text.text_view(), fresh_text.text_view()) << "step " << step;
    }
  }
}

}  // namespace
