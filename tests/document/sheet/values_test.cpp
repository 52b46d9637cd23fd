/*
 * Checks how nodes are turned into spreadsheet values, column vectors, octets and plain scalars by
 * the f_ss_ functions. Most checks are tables: accepted nodes are converted and compared as short
 * strings made by shown, while refused ones are run through failure, which yields the message to
 * compare. The nodes in the refusal tables are built before failure is entered, so their messages
 * come from the conversion and not from the builders.
 */
#include <gtest/gtest.h>

#include "document/records/sheet.h"
#include "document/sheet/values.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar;

// Renders a value as its kind plus a payload chosen by the payload's own type. A list is read as
// an exact decimal, so 1.50 shows as "number 150/2", unscaled digits before scale. A payload of no
// handled type leaves the kind alone, as for "blank".
std::string shown(const Value& spreadsheet_value) {
  const Value kind = records::sheet_value::kind(spreadsheet_value);
  const Value payload = records::sheet_value::payload(spreadsheet_value);
  std::string out(kind.text_view());
  if (payload.is_list()) return out + " " + rt::integer_text(records::exact_decimal::unscaled(payload)) + "/" + rt::integer_text(records::exact_decimal::scale(payload));
  if (payload.is_text()) return out + " " + std::string(payload.text_view());
  if (payload.is_bool()) return out + (payload.as_bool() ? " true" : " false");
  return out;
}

Value annotated(Value v) { return node::tagged(node::kTagAnnotated, node::seq({node::seq({sym("pt")}), std::move(v)})); }
Value typed(uint64_t tag, const char* hex) { return node::tagged(tag, node::bytes_hex(hex)); }
// Takes exponent and mantissa as digit strings, exponent first, which lets a case spell them out
// as text.
Value dec_text(const char* e, const char* m) {
  return node::tagged(node::kTagDecimal, node::seq({node::integer_text(e), node::integer_text(m)}));
}

TEST(SpreadsheetValues, ReadFromNodes) {
  struct Case {
    Value node;
    const char* shown;
  } cases[] = {
      {node::null(), "blank"},
      {I(12), "number 12/0"},
      {dec(-2, 150), "number 150/2"},
      {dec(3, 12), "number 12000/0"},
      {dec(0, 7), "number 7/0"},
      {dec_text("999999999", "0"), "number 0/0"},
      {dec(-4096, 1), "number 1/4096"},
      {annotated(I(12)), "number 12/0"},
      {node::text("x"), "text x"},
      {node::boolean(true), "boolean true"},
      {node::tagged(node::kTagTemporal, node::text("2024-13-45")), "date 2024-13-45"},
      {sym("na"), "error na"},
      {annotated(sym("div-zero")), "error div-zero"},
  };
  // A negative exponent becomes the scale and keeps trailing zeros, while a positive one is
  // multiplied out: 12 with exponent 3 gives 12000/0. A zero mantissa gives 0/0 even with a huge
  // exponent, and exponent -4096 is still accepted.
  for (const Case& c : cases) EXPECT_EQ(shown(f_ss_value(c.node)), c.shown);

  const char* invalid = "invalid spreadsheet value; validate the structural contract first";
  struct Refusal {
    Value node;
    const char* message;
  } refusals[] = {
      {node::float_bits("f16", "3c00"), invalid},
      {node::bytes("a"), invalid},
      {node::seq({}), invalid},
      {node::absent(), invalid},
      {sym("ref"), invalid},
      {node::tagged(70102, node::text("x")), invalid},
      {node::tagged(node::kTagDecimal, node::seq({node::text("1"), I(1)})), "expected integer"},
      {dec_text("999999999", "1"), "Use numbers with at most 4096 digits"},
      {dec_text("-999999999", "1"), "Use numbers with at most 4096 digits"},
      {dec(4097, 1), "Use numbers with at most 4096 digits"},
  };
  // A mantissa of 1 with exponent 4097 or either huge exponent is refused by the digit limit.
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { f_ss_value(r.node); }), r.message);
}

TEST(SpreadsheetValues, ColumnVectors) {
  auto numbers = [](const Value& vector) {
    std::string out;
    for (const Value& v : vector.items()) out += shown(v) + ";";
    return out;
  };
  // The same four bytes are read three ways. Tag 73 is signed big-endian, so fffe is -2; tag 65 is
  // unsigned, giving 65534; tag 69 is little-endian, so fffe becomes feff, 65279, and 0002 becomes
  // 512.
  EXPECT_EQ(numbers(f_ss_vector(typed(73, "fffe0002"))), "number -2/0;number 2/0;");
  EXPECT_EQ(numbers(f_ss_vector(typed(65, "fffe0002"))), "number 65534/0;number 2/0;");
  EXPECT_EQ(numbers(f_ss_vector(typed(69, "fffe0002"))), "number 65279/0;number 512/0;");
  // This value is above the signed 64-bit range, so it must not pass through int64_t.
  EXPECT_EQ(numbers(f_ss_vector(typed(67, "ffffffffffffffff"))), "number 18446744073709551615/0;");
  EXPECT_EQ(numbers(f_ss_vector(typed(75, "ffffffffffffffff"))), "number -1/0;");
  EXPECT_EQ(numbers(f_ss_vector(typed(68, "ff"))), "number 255/0;");
  EXPECT_EQ(numbers(f_ss_vector(node::seq({I(1), node::null()}))), "number 1/0;blank;");
  struct Refusal {
    Value node;
    const char* message;
  } refusals[] = {
      {typed(66, "000000"), "invalid integer array length"},
      {typed(76, "00"), "reserved integer array tag"},
      {typed(80, "0000"), "expected integer array"},
      {node::absent(), "expected values vector"},
      {typed(64, "0g"), "invalid hex"},
      {typed(64, "abc"), "invalid hex length"},
  };
  // The malformed hex strings are accepted when the nodes are built and refused only when the
  // vector is read.
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { f_ss_vector(r.node); }), r.message);
  // Hex digits of either case are accepted. The named list keeps the items alive for the reference
  // below.
  const Value octets_list = f_ss_octets(T("0aFF"));
  const rt::ValueList& octets = octets_list.items();
  ASSERT_EQ(octets.size(), 2u);
  EXPECT_EQ(octets[1].as_native(), 255);
  // The colon follows '9' in ASCII, so this guards the upper edge of the digit range.
  EXPECT_EQ(failure([] { f_ss_octets(T("0:")); }), "invalid hex");
}

TEST(SpreadsheetValues, NodeAccessors) {
  Value m = node::map({node::pair(I(5), node::text("int key")), entry("5", annotated(node::text("text key"))),
                       entry("5", node::text("second"))});
  // The integer key 5 does not match the text "5"; of the two text entries the first wins, and its
  // annotation is stripped.
  EXPECT_TRUE(rt::deep_equal(f_ss_get(m, T("5")), node::text("text key")));
  EXPECT_TRUE(node::is(f_ss_get(node::seq({}), T("5")), node::NodeKind::Absent));
  // A missing key reads as an empty list of pairs, whereas a node of another kind, such as a
  // sequence, is refused.
  Value pairs_list = f_ss_pairs(f_ss_get(m, T("none")));
  EXPECT_EQ(pairs_list.items().size(), 0u);
  EXPECT_EQ(failure([] { f_ss_pairs(node::seq({})); }), "expected map");
  // Text is not a word even with the same spelling: it gives an empty result instead of a failure.
  EXPECT_EQ(f_ss_word(node::text("half-up")).text_view(), "");
  EXPECT_EQ(f_ss_word(annotated(sym("half-up"))).text_view(), "half-up");
  EXPECT_EQ(failure([] { f_ss_int(node::text("1")); }), "expected integer");
  EXPECT_EQ(failure([] { f_ss_int(node::integer_text("01")); }), "invalid integer spelling");
  EXPECT_TRUE(f_ss_has(L({N(1), T("a")}), T("a")).as_bool());
  EXPECT_FALSE(f_ss_has(L({}), T("a")).as_bool());
  // Comparing a nested list raises, while the empty list above answers false with nothing to
  // compare.
  EXPECT_EQ(failure([] { f_ss_has(L({L({})}), T("a")); }), "equality requires scalar operands");
  EXPECT_EQ(f_ss_label(L({T("a.b"), T("c")})).text_view(), "a.b.c");
}

}  // namespace
