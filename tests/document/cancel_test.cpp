#include <gtest/gtest.h>

#include <string>

#include "contracts/support.h"
#include "document/contracts/validate.h"
#include "document/rich/rich.h"
#include "document/sheet/recalc.h"
#include "document/velmar.h"
#include "rich/builders.h"
#include "sheet/support.h"
#include "tests/support/cancel.h"

namespace {

using rt::Value;
using test_support::cancel_while_running;
using test_support::describe;
using test_support::Unwound;
namespace node = rt::node;

// A sheet of 5,000 rows whose calculated column divides each row by the
// column's sum, so that every row reads the whole column.
Value large_book() {
  using namespace sheet_test;
  rt::ValueList price, share;
  for (int r = 0; r < 5000; ++r) {
    price.push_back(I(1 + r % 97));
    share.push_back(I(0));
  }
  Value total = ex("sum", {{"over", ref("price")}});
  rt::ValueList columns{entry("price", column(0, "number", std::move(price))),
                        entry("share", column(1, "number", std::move(share), binary("divide", field("price"), total)))};
  return spreadsheet({entry("s", sheet(0, 5000, std::move(columns)))});
}

// A rich-document subject of 5,000 paragraphs of plain and bold runs.
Value large_report() {
  using namespace rich_test;
  ValueList blocks;
  for (int i = 0; i < 5000; ++i) {
    blocks.push_back(para(S({tx("Paragraph " + std::to_string(i) + " holds "), bold("bold"), tx(" text.")})));
  }
  return document(subject(S(std::move(blocks))));
}

TEST(Cancellation, LongDocumentOperationsUnwind) {
  const Value book = large_book();
  const Value report = large_report();
  rt::ValueList numbers;
  for (int i = 0; i < 20000; ++i) numbers.push_back(node::integer(i));
  const Value contract = contracts_test::Contract(
      contracts_test::M({{"items", contracts_test::M({{"type", contracts_test::sym("int")}})},
                         {"type", contracts_test::sym("seq")}}));
  const Value validated = Value::list({contract, node::seq(std::move(numbers))});
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"recalculation", [&] { velmar::f_spreadsheet_calculate(book); }},
      {"rich view", [&] { velmar::f_vd_document(report, Value::text("report")); }},
      {"markdown export", [&] { velmar::f_vmd_export(report, Value::text("report")); }},
      {"validation", [&] { velmar::f_vocabulary_validate(validated); }},
  };
  for (const Case& c : cases) {
    Unwound u = cancel_while_running(c.call);
    EXPECT_EQ(u, Unwound::Cancelled) << c.name << ": " << describe(u);
  }
}

}  // namespace
