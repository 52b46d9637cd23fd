/*
 * Evaluates single formulas against a small hand-built workbook and compares the results as short
 * texts. The builders at the top make runtime values, each a list of kind and payload, and
 * context() packs them with the current row, scale and rounding into the list f_ss_eval takes. Two
 * kinds of failure are kept apart: an error value such as "#value" is an ordinary result, while a
 * malformed formula throws and is checked by its message. The last test covers formula text,
 * equality and references.
 */
#include <gtest/gtest.h>

#include "value/decimal.h"
#include "document/records/sheet.h"
#include "document/sheet/formula.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar;

Value date(const char* text) { return lit(node::tagged(node::kTagTemporal, node::text(text))); }
// Without a filter column the "where" entry is left out altogether, not set to null.
Value over(const char* op, const char* column, const char* where = nullptr) {
  if (where) return ex(op, {{"over", ref(column)}, {"where", ref(where)}});
  return ex(op, {{"over", ref(column)}});
}

// Runtime spreadsheet values for stored columns.
Value number(const char* unscaled, int64_t scale) { return L({T("number"), D(unscaled, scale)}); }
Value text_value(const char* t) { return L({T("text"), T(t)}); }
Value blank() { return L({T("blank"), Value()}); }
Value boolean(bool b) { return L({T("boolean"), Value::boolean(b)}); }
Value error(const char* code) { return L({T("error"), T(code)}); }

// The slots are read by position, so their order matters. The true in the third slot marks a
// column; the record for "single" is written out below with false there, which lets "cell" read it
// and makes "cell" of any other record an error. The row count stays 3 even when fewer values are
// given, as in "scaled", and reading the missing row gives #value.
Value record(const char* name, std::initializer_list<Value> values) {
  return L({T("s"), T(name), Value::boolean(true), N(0), N(0), N(3), T("number"), L(values), node::absent(), N(0)});
}

// A workbook of small columns, the current node being "calc" (index 0).
Value context(int64_t row, const char* rounding = "half-even", int64_t scale = 2) {
  Value nodes = L({
      record("calc", {blank(), blank(), blank()}),
      record("blanks", {blank(), blank(), blank()}),
      record("mixed", {number("15", 1), blank(), number("2", 0)}),
      record("scaled", {number("150", 2), number("2", 0)}),
      record("equal", {number("20", 1), number("2", 0)}),
      record("ones", {number("1", 0), number("100", 2)}),
      record("texts", {text_value("a"), text_value(""), blank()}),
      record("flags", {Value::boolean(true).is_bool() ? boolean(true) : blank(), blank(), boolean(false)}),
      record("keys", {text_value("12"), number("200", 2), number("5", 0)}),
      record("taken", {text_value("x"), blank(), text_value("z")}),
      record("bad", {number("1", 0), error("na"), number("2", 0)}),
      record("amount", {number("1", 0), number("2", 0), number("3", 0)}),
      L({T("s"), T("single"), Value::boolean(false), N(0), N(9), N(3), T("number"), L({number("7", 0)}),
         node::absent(), N(0)}),
  });
  // One null slot per node, so no other column counts as computed yet.
  rt::ValueList computed(nodes.items().size(), Value());
  // Rows computed so far for "calc": a running total of amount.
  rt::ValueList earlier;
  int64_t total = 0;
  // Holds the results of the rows above the current one, and is empty for row 0 and row -1. For
  // row 2 it holds 1 and 3, so the running total is 3 + 3 = 6.
  for (int64_t r = 0; r < row; ++r) earlier.push_back(L({T("number"), D(std::to_string(total += r + 1), 0)}));
  return L({nodes, Value::list(std::move(computed)), N(0), N(row), Value::list(std::move(earlier)), N(scale),
            T(rounding)});
}

// Numbers keep their scale in the text, so 2.50 and 2.5 are told apart. Errors get a "#", and
// kinds without a branch of their own, such as text and date, are written as kind, colon and
// payload.
std::string shown(const Value& v) {
  std::string kind(records::sheet_value::kind(v).text_view());
  const Value payload = records::sheet_value::payload(v);
  if (kind == "number") return std::string(f_xd_text(payload).text_view());
  if (kind == "boolean") return payload.as_bool() ? "true" : "false";
  if (kind == "blank") return "blank";
  if (kind == "error") return "#" + std::string(payload.text_view());
  return kind + ":" + std::string(payload.text_view());
}

TEST(FormulaEvaluation, EdgeCases) {
  // "prior" with an empty reference means this column in the row above, and 0 is the start value
  // for row 0. That row gives 0 + 1 = 1.
  Value running_total = ex("add", {{"terms", terms({ex("prior", {{"of", node::map({})}, {"initial", lit(0)}}),
                                                    field("amount")})}});
  // One character in four bytes; length and slice count it as 1, so they work on code points and
  // not on bytes.
  Value emoji = lit(node::text("\xF0\x9F\x98\x80"));
  // The numeric cases pin the scale as well as the amount. Adding keeps the larger scale, so 1.50
  // + 2 is 3.50, and multiplying adds the scales, so 1.5 * 0.25 is 0.375. Division rounds to the
  // scale of the context: 2/3 is 0.67, or 0.66 when rounding down. Modulo takes the sign of the
  // divisor, so -7 modulo 3 is 2 and 7 modulo -3 is -2.
  struct Case {
    // Aggregates skip blanks: the mean of 1.5, blank and 2 is 3.5 / 2 = 1.75. With nothing but
    // blanks, sum gives 0 and product 1, mean divides by zero, and min and max give #na. An empty
    // text is not a blank, so "texts" counts 2. When two amounts are equal the first one wins,
    // which is why the min of 2.0 and 2 is "2.0".
    const char* name;
    // "and" and "or" look at all their terms, so an error after a deciding false or true still
    // comes out. "if" evaluates only the chosen branch: the unknown operation in "then" would
    // throw if it were reached. Operand kinds come before the zero check, so a text divided by 0
    // is #value and not #div-zero.
    Value expression;
    // Lookup compares amounts, so key 2 finds 2.00 in row 1, where "taken" is blank. The number 12
    // does not match the text "12". An error above the match is the result, even though the key
    // occurs further down. Key 5 is found in row 2, but "scaled" has no value there, which gives
    // #na.
    const char* expected;
    // Most cases do not depend on the row. At row 1, "prior" of amount reads row 0 and gives 1.
    int64_t row = 1;
    // Decides cases halfway between two results: 2.345 to two places is 2.34 under half-even and
    // 2.35 under half-up. A "rounding" entry in the formula itself takes precedence over this one.
    const char* rounding = "half-even";
  } cases[] = {
      {"divide 1/3 even", binary("divide", lit(1), lit(3)), "0.33"},
      {"divide 1/3 up", binary("divide", lit(1), lit(3)), "0.33", 1, "half-up"},
      {"divide 1/3 down", binary("divide", lit(1), lit(3)), "0.33", 1, "down"},
      {"divide 2/3 even", binary("divide", lit(2), lit(3)), "0.67"},
      {"divide 2/3 up", binary("divide", lit(2), lit(3)), "0.67", 1, "half-up"},
      {"divide 2/3 down", binary("divide", lit(2), lit(3)), "0.66", 1, "down"},
      {"divide by 0.00", binary("divide", lit(1), lit(dec(-2, 0))), "#div-zero"},
      {"divide a text", binary("divide", lit(node::text("1")), lit(0)), "#value"},
      {"modulo -7 3", binary("modulo", lit(-7), lit(3)), "2"},
      {"modulo 7 -3", binary("modulo", lit(7), lit(-3)), "-2"},
      {"modulo 5.5 2", binary("modulo", lit(dec(-1, 55)), lit(2)), "1.5"},
      {"modulo by 0.0", binary("modulo", lit(1), lit(dec(-1, 0))), "#div-zero"},
      {"subtract keeps scale", binary("subtract", lit(dec(-2, 350)), lit(1)), "2.50"},
      {"power 1.5^2", binary("power", lit(dec(-1, 15)), lit(2)), "2.25"},
      {"power 2^-2", binary("power", lit(2), lit(-2)), "0.25"},
      {"power 0^-1", binary("power", lit(0), lit(-1)), "#div-zero"},
      {"power 2^0.5", binary("power", lit(2), lit(dec(-1, 5))), "#num"},
      {"power 2^2.0", binary("power", lit(2), lit(dec(-1, 20))), "4"},
      {"power 0^0", binary("power", lit(0), lit(0)), "1"},
      {"power -1^huge", binary("power", lit(-1), lit(node::integer_text("1000000000000000000001"))), "-1"},
      {"power too many digits", binary("power", lit(7), lit(999999999)), "#num"},
      {"power too many places", binary("power", lit(dec(-1, 11)), lit(5000)), "#num"},
      {"round 2.345 even", ex("round", {{"a", lit(dec(-3, 2345))}}), "2.34"},
      {"round 2.345 up", ex("round", {{"a", lit(dec(-3, 2345))}, {"rounding", sym("half-up")}}), "2.35"},
      {"round 2.345 down", ex("round", {{"a", lit(dec(-3, 2345))}, {"rounding", sym("down")}}), "2.34"},
      {"round 2 to 2", ex("round", {{"a", lit(2)}, {"scale", I(2)}}), "2.00"},
      {"round huge scale", ex("round", {{"a", lit(2)}, {"scale", I(999999999)}}), "#num"},
      {"text-of 2.5", ex("text-of", {{"a", lit(dec(-1, 25))}, {"scale", I(2)}}), "text:2.50"},
      {"text-of huge scale", ex("text-of", {{"a", lit(1)}, {"scale", I(5000)}}), "#num"},
      {"negate", ex("negate", {{"a", lit(dec(-2, 150))}}), "-1.50"},
      {"absolute", ex("absolute", {{"a", lit(-3)}}), "3"},
      {"sum blanks", over("sum", "blanks"), "0"},
      {"product blanks", over("product", "blanks"), "1"},
      {"count blanks", over("count", "blanks"), "0"},
      {"mean blanks", over("mean", "blanks"), "#div-zero"},
      {"min blanks", over("min", "blanks"), "#na"},
      {"max blanks", over("max", "blanks"), "#na"},
      {"rows blanks", over("rows", "blanks"), "3"},
      {"rows filtered", over("rows", "mixed", "flags"), "#value"},
      {"count texts", over("count", "texts"), "2"},
      {"sum texts", over("sum", "texts"), "#value"},
      {"sum mixed", over("sum", "mixed"), "3.5"},
      {"sum scaled", over("sum", "scaled"), "3.50"},
      {"mean mixed", over("mean", "mixed"), "1.75"},
      {"min 2.0 2", over("min", "equal"), "2.0"},
      {"max 1 1.00", over("max", "ones"), "1"},
      {"sum with an error", over("sum", "bad"), "#na"},
      {"sum unknown column", over("sum", "nothing"), "#value"},
      {"lookup by value", ex("lookup", {{"key", lit(2)}, {"in", ref("keys")}, {"take", ref("taken")}}), "blank"},
      {"lookup number not text",
       ex("lookup", {{"key", lit(12)}, {"in", ref("keys")}, {"take", ref("taken")}}), "#na"},
      {"lookup text", ex("lookup", {{"key", lit(node::text("12"))}, {"in", ref("keys")}, {"take", ref("taken")}}),
       "text:x"},
      {"lookup error above", ex("lookup", {{"key", lit(2)}, {"in", ref("bad")}, {"take", ref("taken")}}), "#na"},
      {"lookup past take", ex("lookup", {{"key", lit(5)}, {"in", ref("keys")}, {"take", ref("scaled")}}), "#na"},
      {"and false div-zero",
       ex("and", {{"terms", terms({lit(node::boolean(false)), binary("divide", lit(1), lit(0))})}}), "#div-zero"},
      {"or true text", ex("or", {{"terms", terms({lit(node::boolean(true)), lit(node::text("x"))})}}), "#value"},
      {"concat number", ex("concat", {{"terms", terms({lit(node::text("a")), lit(1)})}}), "#value"},
      {"concat", ex("concat", {{"terms", terms({lit(node::text("a")), lit(node::text("b"))})}}), "text:ab"},
      {"add scales", ex("add", {{"terms", terms({lit(dec(-1, 15)), lit(dec(-2, 225))})}}), "3.75"},
      {"multiply scales", ex("multiply", {{"terms", terms({lit(dec(-1, 15)), lit(dec(-2, 25))})}}), "0.375"},
      {"contains empty", ex("contains", {{"a", lit(node::text(""))}, {"find", lit(node::text(""))}}), "true"},
      {"contains", ex("contains", {{"a", lit(node::text("abc"))}, {"find", lit(node::text("bd"))}}), "false"},
      {"slice", ex("slice", {{"a", lit(node::text("abc"))}, {"start", lit(1)}, {"count", lit(2)}}), "text:bc"},
      {"slice 2.0", ex("slice", {{"a", lit(node::text("abc"))}, {"start", lit(dec(-1, 20))}, {"count", lit(1)}}),
       "#num"},
      {"slice past end", ex("slice", {{"a", lit(node::text("abc"))}, {"start", lit(3)}, {"count", lit(1)}}), "#value"},
      {"slice at end", ex("slice", {{"a", lit(node::text("abc"))}, {"start", lit(3)}, {"count", lit(0)}}), "text:"},
      {"slice emoji", ex("slice", {{"a", lit(node::text("x\xF0\x9F\x98\x80y"))}, {"start", lit(1)}, {"count", lit(1)}}),
       "text:\xF0\x9F\x98\x80"},
      {"length emoji", ex("length", {{"a", emoji}}), "1"},
      {"equal number text", binary("equal", lit(1), lit(node::text("1"))), "false"},
      {"equal blanks", binary("equal", lit(node::null()), lit(node::null())), "true"},
      {"equal 1 1.00", binary("equal", lit(1), lit(dec(-2, 100))), "true"},
      {"less texts", binary("less", lit(node::text("a")), lit(node::text("b"))), "#value"},
      {"less dates", binary("less", date("2024-01-01"), date("2024-01-02")), "true"},
      {"days-after", ex("days-after", {{"a", date("2024-02-28")}, {"days", lit(2)}}), "date:2024-03-01"},
      {"days-after 1.0", ex("days-after", {{"a", date("2024-02-28")}, {"days", lit(dec(-1, 10))}}), "#num"},
      {"days-after -1", ex("days-after", {{"a", date("2024-02-28")}, {"days", lit(-1)}}), "date:2024-02-27"},
      {"days-after impossible day", ex("days-after", {{"a", date("2023-02-30")}, {"days", lit(1)}}), "#value"},
      {"days-between", binary("days-between", date("2024-03-01"), date("2024-02-28")), "-2"},
      {"year", ex("year", {{"a", date("2024-02-28")}}), "2024"},
      {"month of a text", ex("month", {{"a", lit(node::text("2024-02-28"))}}), "#value"},
      {"if", ex("if", {{"test", lit(node::boolean(false))}, {"then", ex("nonsense")}, {"else", lit(5)}}), "5"},
      {"if not boolean", ex("if", {{"test", lit(1)}, {"then", lit(1)}, {"else", lit(2)}}), "#value"},
      {"is-error", ex("is-error", {{"a", binary("divide", lit(1), lit(0))}}), "true"},
      {"on-error", ex("on-error", {{"a", over("min", "blanks")}, {"else", lit(0)}}), "0"},
      {"running total row 0", running_total, "1", 0},
      {"running total row 2", running_total, "6", 2},
      {"prior of another column", ex("prior", {{"of", ref("amount")}, {"initial", lit(0)}}), "1"},
      {"row", ex("row"), "2", 2},
      {"field", field("amount"), "3", 2},
      {"field past its rows", field("scaled"), "#value", 2},
      {"cell of a column", ex("cell", {{"of", ref("amount")}}), "#value"},
      {"cell", ex("cell", {{"of", ref("single")}}), "7"},
      {"row in a cell", ex("row"), "#value", -1},
      {"field in a cell", field("amount"), "#value", -1},
      {"prior in a cell", ex("prior", {{"of", node::map({})}, {"initial", lit(0)}}), "#value", -1},
  };
  for (const Case& c : cases) {
    // A fresh context for each case, so nothing computed for one formula can reach the next.
    EXPECT_EQ(shown(f_ss_eval(context(c.row, c.rounding), c.expression)), c.expected) << c.name;
  }
}

TEST(FormulaEvaluation, MalformedFormulasFail) {
  // Nested past the limit by a few levels, so the evaluator has to stop with a message before it
  // reaches the literal at the bottom.
  Value deep = lit(1);
  for (int i = 0; i < kFormulaDepthLimit + 5; ++i) deep = ex("negate", {{"a", deep}});
  // These formulas are broken in structure, not in their data, so each must throw. The unknown
  // rounding mode is given 1.25 at scale 1, where digits really have to be dropped.
  struct Case {
    Value expression;
    const char* message;
  } cases[] = {
      {node::absent(), "missing expression"},
      {ex("negate"), "missing expression"},
      {binary("frobnicate", lit(1), lit(2)), "unknown spreadsheet operation"},
      {ex("add", {{"terms", lit(1)}}), "expected terms"},
      {lit(node::float_bits("f16", "3c00")), "invalid spreadsheet value; validate the structural contract first"},
      {ex("round", {{"a", lit(1)}, {"scale", node::text("2")}}), "expected integer"},
      {ex("round", {{"a", lit(dec(-2, 125))}, {"scale", I(1)}, {"rounding", sym("sideways")}}),
       "unknown rounding mode"},
      {deep, "formula depth limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { f_ss_eval(context(1), c.expression); }), c.message);
  // An unknown operation yields the operands' errors before it fails.
  EXPECT_EQ(shown(f_ss_eval(context(1), binary("frobnicate", lit(node::text("x")), lit(2)))), "#value");
  // The scale of the context is refused although the formula is a plain literal that needs no
  // rounding.
  EXPECT_EQ(failure([] { f_ss_eval(context(1, "half-even", 5000), lit(1)); }), "Use an arithmetic scale of at most 4096");
}

TEST(FormulaEvaluation, FormulaTextAndEquality) {
  Value product = ex("multiply", {{"terms", terms({field("units"), field("price")})}});
  // Arithmetic is written out with parentheses around each operation, and both fields and cell
  // references appear by bare name. Literals and aggregates are shortened to the operation name
  // and an ellipsis, and an absent formula gives an empty text.
  struct Case {
    Value expression;
    const char* text;
  } cases[] = {
      {product, "(units * price)"},
      {ex("add", {{"terms", terms({field("a"), ex("multiply", {{"terms", terms({field("b"), field("c")})}})})}}),
       "(a + (b * c))"},
      {binary("divide", ex("cell", {{"of", ref("x")}}), binary("subtract", field("y"), lit(1))),
       "(x / (y - literal(\xE2\x80\xA6)))"},
      {over("sum", "amount"), "sum(\xE2\x80\xA6)"},
      {node::absent(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(f_vm_formula(c.expression).text_view(), c.text);

  // The last argument asks for exact equality, scale included: 1.5 and 1.50 differ with it and are
  // equal without it. Kinds are not converted in either mode, so the number 1 is not the text "1".
  EXPECT_FALSE(f_ss_equal(number("15", 1), number("150", 2), Value::boolean(true)).as_bool());
  EXPECT_TRUE(f_ss_equal(number("15", 1), number("150", 2), Value::boolean(false)).as_bool());
  EXPECT_FALSE(f_ss_equal(number("1", 0), text_value("1"), Value::boolean(false)).as_bool());
  EXPECT_TRUE(f_ss_equal(blank(), blank(), Value::boolean(true)).as_bool());
  Value nodes = records::eval_context::nodes(context(0));
  EXPECT_EQ(f_ss_ref(nodes, N(0), ref("amount")).as_native(), 11);
  // The name exists but the sheet does not, and -1 reports that no node was found.
  EXPECT_EQ(f_ss_ref(nodes, N(0), node::map({entry("sheet", sym("other")), entry("name", sym("amount"))})).as_native(), -1);
}

}  // namespace
