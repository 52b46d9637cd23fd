/*
 * Checks the conversions between the text a person types or reads and the nodes a document holds,
 * in both directions, and the sorting of map entries by one field. Most tests are tables in which
 * a row gives either the expected result or the failure message. The failure() helper turns a
 * raised error into its message, so a refused row does not stop the rows after it. The tests share
 * only the decimal builders and no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "document/kernel/display.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;

// The exponent comes first: decimal(-2, 1250) is 1250 times ten to the power -2, or 12.50. At
// least one argument must not be a literal 0, because 0 also converts to a null pointer and
// decimal(0, 0) would be ambiguous with the overload below.
Value decimal(int64_t exponent, int64_t mantissa) { return node::decimal(N(exponent), N(mantissa)); }
// Builds the tagged [exponent, mantissa] pair by hand from decimal text, in the same order as the
// overload above.
Value decimal(const char* exponent, const char* mantissa) {
  return node::tagged(node::kTagDecimal, node::seq({node::integer_text(exponent), node::integer_text(mantissa)}));
}

// Input without a point becomes an integer, which drops leading zeros and the sign of zero. A
// point makes it a decimal whose exponent is minus the count of digits after it: "-0.50" gives
// exponent -2 and mantissa -50, and "1." stays a decimal with exponent 0. Trailing zeros therefore
// survive. In "1,2.3.4" the comma is met before the second point, so its message wins.
TEST(ValueInput, Numbers) {
  struct Case {
    const char* input;
    Value node;            // expected result, or null when it fails
    // Null marks a row that must succeed and is compared with the node instead.
    const char* message;
  } cases[] = {
      {"", Value(), "Enter a number"},
      {"-", Value(), "Enter a number"},
      {".", Value(), "Enter a number"},
      {"-.", Value(), "Enter a number"},
      {"1.2.3", Value(), "Only one decimal point is allowed"},
      {"1,000", Value(), "Use decimal digits without grouping separators"},
      {"1 000", Value(), "Use decimal digits without grouping separators"},
      {"+5", Value(), "Use decimal digits without grouping separators"},
      {"5-", Value(), "Use decimal digits without grouping separators"},
      {"1e3", Value(), "Use decimal digits without grouping separators"},
      {"\u0663", Value(), "Use decimal digits without grouping separators"},  // Arabic-Indic three
      {"1,2.3.4", Value(), "Use decimal digits without grouping separators"},  // the first refusal wins
      {"12", node::integer(12), nullptr},
      {"007", node::integer(7), nullptr},
      {"-0", node::integer(0), nullptr},
      {"1.", decimal(0, 1), nullptr},
      {".5", decimal(-1, 5), nullptr},
      {"-0.50", decimal(-2, -50), nullptr},
      {"-12.340", decimal(-3, -12340), nullptr},
      {"-0.0", decimal(-1, 0), nullptr},
      {"123456789012345678901234567890", node::integer_text("123456789012345678901234567890"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.message) {
      EXPECT_EQ(failure([&] { velmar::f_vk_number(T(c.input)); }), c.message);
    } else {
      EXPECT_TRUE(rt::deep_equal(velmar::f_vk_number(T(c.input)), c.node));
    }
  }
  EXPECT_EQ(failure([] { velmar::f_vk_number(N(1)); }), "expected text");
  // A lone surrogate has no valid UTF-8 form, so the text is built from UTF-16 units.
  EXPECT_EQ(failure([] { velmar::f_vk_number(Value::text_utf16(u"1\xD800")); }), "invalid Unicode scalar");
}

// Empty input gives null for a number, a date and even an unnamed type, although the last two
// refuse any other input shown here; for text it stays an empty text. Booleans must match exactly,
// without trimming or case folding, and a number is refused with the same message as in the test
// above.
TEST(ValueInput, TypedCellInput) {
  struct Case {
    const char* type;
    const char* input;
    Value node;
    const char* message;
  } cases[] = {
      {"text", "", node::text(""), nullptr},
      {"text", "12", node::text("12"), nullptr},
      {"number", "", node::null(), nullptr},
      {"date", "", node::null(), nullptr},
      {"", "", node::null(), nullptr},
      {"number", "2.50", decimal(-2, 250), nullptr},
      {"number", "x", Value(), "Use decimal digits without grouping separators"},
      {"boolean", "true", node::boolean(true), nullptr},
      {"boolean", "false", node::boolean(false), nullptr},
      {"boolean", "True", Value(), "Enter true or false"},
      {"boolean", " true", Value(), "Enter true or false"},
      {"date", "2024-01-01", Value(), "This value type is read-only in the comparison client"},
      {"any", "1", Value(), "This value type is read-only in the comparison client"},
      {"", "1", Value(), "This value type is read-only in the comparison client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.input);
    if (c.message) {
      EXPECT_EQ(failure([&] { velmar::f_vk_value(T(c.type), T(c.input)); }), c.message);
    } else {
      EXPECT_TRUE(rt::deep_equal(velmar::f_vk_value(T(c.type), T(c.input)), c.node));
    }
  }
}

// Annotations are peeled off at every depth before the value is shown. Decimals are written out
// without an exponent and keep the digits it implies: (-2, -5) shows as -0.05 and (2, 15) as 1500,
// but zero with a positive exponent is just 0. Kinds with no plain text give a placeholder instead
// of failing.
TEST(ValueDisplay, Texts) {
  struct Case {
    Value node;
    const char* text;
  } cases[] = {
      {node::text("Hello"), "Hello"},
      {node::integer(-42), "-42"},
      {annotated("pt", node::integer(12)), "12"},
      {annotated("a", annotated("b", node::text("deep"))), "deep"},
      {node::null(), ""},
      {node::absent(), ""},
      {node::boolean(true), "true"},
      {node::boolean(false), "false"},
      {decimal(-2, 1250), "12.50"},
      {decimal(-2, -5), "-0.05"},
      {decimal(-1, 0), "0.0"},
      {decimal(2, 15), "1500"},
      {decimal(0, 7), "7"},
      {decimal(3, 0), "0"},
      {decimal("-30", "1"), "0.000000000000000000000000000001"},
      {node::tagged(node::kTagTemporal, node::text("2024-05-01")), "2024-05-01"},
      {node::symbol("div-zero"), "div-zero"},
      {node::float_bits("f64", "3ff0000000000000"), "[preserved content]"},
      {node::bytes("ab"), "[preserved content]"},
      {node::seq({}), "[preserved content]"},
      {node::map({}), "[preserved content]"},
      {node::tagged(node::kTagReference, node::text("x")), "[preserved content]"},
      // A synced document may hold any exponent; showing it stays bounded.
      {decimal("999999999999", "1"), "[preserved content]"},
      {decimal("-999999999999", "1"), "[preserved content]"},
  };
  for (const Case& c : cases) EXPECT_EQ(velmar::f_vk_display(c.node).text_view(), c.text);
  // The placeholder is for well-formed content; a node of a displayable kind with the wrong
  // payload raises a failure.
  EXPECT_EQ(failure([] { velmar::f_vk_display(L({T("bool"), N(1)})); }), "expected boolean");
  Value malformed = node::tagged(node::kTagDecimal, node::seq({node::text("1"), node::integer(1)}));
  EXPECT_EQ(failure([&] { velmar::f_vk_display(malformed); }), "expected integer");
}

TEST(ValueDisplay, OrderIsStableAscending) {
  // Makes a map entry whose value is a map holding just the sort field "at".
  auto item = [](const char* key, Value field) {
    return entry(key, node::map({entry("at", std::move(field))}));
  };
  // The fields are 2, 1, 2 and an annotated 0, which sorts by the integer inside it. That gives d,
  // b, then a before c, since equal fields keep their input order.
  Value entries = L({item("a", node::integer(2)), item("b", node::integer(1)), item("c", node::integer(2)),
                     item("d", annotated("u", node::integer(0)))});
  Value ordered = velmar::f_vk_order(entries, T("at"));
  std::string keys;
  for (const Value& e : ordered.items()) keys += node::payload(node::pair_key(e)).text_view();
  EXPECT_EQ(keys, "dbac");
  EXPECT_TRUE(ordered.items().front().same(entries.items().back()));  // the same entries, in a new list
  EXPECT_FALSE(ordered.same(entries));

  Value missing = L({entry("x", node::map({}))});
  Value order_list = velmar::f_vk_order(missing, T("at"));
  EXPECT_EQ(order_list.items().size(), 1u);  // one entry: no field read
  // With a second entry the fields must be compared, so the missing one now fails.
  EXPECT_EQ(failure([&] { velmar::f_vk_order(L({missing.items().front(), item("a", node::integer(1))}), T("at")); }),
            "index out of bounds");
  // A text field is read as an integer when compared, and the leading zero makes its spelling
  // invalid.
  EXPECT_EQ(failure([&] { velmar::f_vk_order(L({item("a", node::text("01")), item("b", node::integer(1))}), T("at")); }),
            "invalid integer spelling");
}

}  // namespace
