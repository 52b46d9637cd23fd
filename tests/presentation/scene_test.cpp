// The scene graphics: exact rationals and their placement on the coordinate
// quantum, mark emission, and scene assembly with the space fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "presentation/presentation.h"
#include "presentation/render.h"
#include "presentation/scene.h"
#include "tests/presentation/helpers.h"
#include "value/cbor.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using pr::Rational;
using rt::Value;

Value I(int64_t n) { return Value::integer(n); }
// Shifts a runtime integer, so exponents of 63 and above give exact big values where a native
// shift would overflow.
Value pow2(int64_t n) { return rt::r_shift_left(I(1), I(n)); }
Rational R(int64_t n, int64_t d = 1) { return pr::rational(n, d); }
// Takes the two parts as they stand, without any reduction. The tests need this for parts beyond
// 64 bits and for forms such as a negative denominator.
Rational R(const Value& n, const Value& d) { return {n, d}; }

// Prints both parts as stored, so a fraction left unreduced is visible: [250, 100] and [5, 2] are
// different strings for the same value.
std::string show(const Rational& r) { return "[" + rt::integer_text(r.num) + ", " + rt::integer_text(r.den) + "]"; }
// An absent rational prints as "[]", which no present one can produce. Declaring show in this
// namespace hides the helper of the same name, so the using-declaration after it is needed to keep
// one overload set for rationals and nodes.
std::string show(const pr::MaybeRational& r) { return r ? show(*r) : "[]"; }
using testing_presentation::show;

TEST(Rationals, ArithmeticReduces) {
  // The results are computed while the array is built, so a throw in any row would end the test
  // before the loop. The rows fix the normal form: lowest terms, sign on the numerator, and zero
  // as 0 over 1. For example -6 over 4 becomes -3 over 2, and the product of 2^52/3 and 2^52/5 is
  // 2^104 over 15.
  struct Case {
    Rational got;
    const char* want;
  } cases[] = {
      {pr::f_ps_add(R(1, 2), R(1, 3)), "[5, 6]"},
      {pr::f_ps_sub(R(1, 2), R(1, 2)), "[0, 1]"},
      {pr::f_ps_mul(R(-2, 3), R(3, 4)), "[-1, 2]"},
      {pr::f_ps_div(R(1, 2), R(-1, 4)), "[-2, 1]"},
      {pr::f_pm_half(R(3)), "[3, 2]"},
      {pr::f_pm_half(R(0, 5)), "[0, 1]"},
      {pr::f_ps_reduce(I(-6), I(4)), "[-3, 2]"},
      {pr::f_ps_reduce(I(0), I(0)), "[0, 1]"},
      // Past the native range the 128-bit path hands over to big integers.
      {pr::f_ps_mul(R(1LL << 52, 3), R(1LL << 52, 5)), "[20282409603651670423947251286016, 15]"},
      {pr::f_ps_add(R(pow2(80), I(3)), R(1, 3)), "[1208925819614629174706177, 3]"},
      {pr::f_ps_div(R(pow2(70), I(1)), R(pow2(68), I(-1) /* unreduced sign */)), "[-4, 1]"},
      {pr::f_ps_sub(R(pow2(100), pow2(99)), R(3, 1)), "[-1, 1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.got), c.want);
  // 150/100 and 3/2 are equal though written differently, so less must be false both ways round.
  // Comparing the parts separately would get this wrong.
  EXPECT_FALSE(pr::f_ps_less(R(150, 100), R(3, 2)));
  EXPECT_FALSE(pr::f_ps_less(R(3, 2), R(150, 100)));
  EXPECT_TRUE(pr::f_ps_less(R(-1, 3), R(0, 7)));
  // 2^90 over 2^91 is one half, so the order must hold with parts that do not fit 64 bits and are
  // not reduced.
  EXPECT_TRUE(pr::f_ps_less(R(pow2(90), pow2(91)), R(2, 3)));
  // A negative odd number leaves remainder -1 in native C++ arithmetic, so a test for remainder 1
  // alone would miss it. Rounding half to even depends on this answer.
  EXPECT_TRUE(pr::f_ps_odd(I(-3)));
  EXPECT_FALSE(pr::f_ps_odd(pow2(70)));
  // Zero is recognised from the numerator, whatever the denominator.
  EXPECT_EQ(failure([] { pr::f_ps_div(R(1), R(0, 3)); }), "zero rational divisor");
  // Reduction takes a negative numerator but refuses a negative denominator; in the table above,
  // division copes with a divisor whose sign sits there.
  EXPECT_EQ(failure([] { pr::f_ps_reduce(I(1), I(-2)); }), "remainder domain");
}

TEST(Rationals, ReadersStayUnreduced) {
  // Readers keep the scale that was written: 2.50 is 250 over 100, not 5 over 2. The arguments of
  // decimal_node are exponent, then mantissa, so (2, 3) is 3 times 10^2, or 300. An annotation
  // does not hide the number, while a string, null or a list gives no rational and does not fail.
  struct NodeCase {
    Value node;
    const char* want;
  } nodes[] = {
      {node("2.50"), "[250, 100]"}, {pr::decimal_node(I(2), I(3)), "[300, 1]"}, {node("-7"), "[-7, 1]"},
      {node("\"2.5\""), "[]"},      {node("null"), "[]"},                       {node("[ 1 ]"), "[]"},
      {node("@a 1.0"), "[10, 10]"},
  };
  for (const NodeCase& c : nodes) EXPECT_EQ(show(pr::f_ps_rat(c.node)), c.want) << show(c.node);

  // The digits form the numerator, the places after the point set the denominator, and the
  // exponent then multiplies one of the two: 1.5e3 is 15 over 10, then 15000 over 10, and 25e-1 is
  // 25 over 10. The word null means no value, while other words are refused.
  struct TextCase {
    const char* text;
    const char* want;  // the rational, or the failure message
  } texts[] = {
      {"", "[0, 1]"},
      {"-", "[0, 1]"},
      {".", "[0, 1]"},
      {"1.", "[1, 1]"},
      {".5", "[5, 10]"},
      {"-12.50", "[-1250, 100]"},
      {"1.5e3", "[15000, 10]"},
      {"25e-1", "[25, 10]"},
      {"5e+2", "[500, 1]"},
      {"1.2.3", "[123, 100]"},
      {"null", "[]"},
      {"123456789012345678901234567890", "[123456789012345678901234567890, 1]"},
      {"+5", "non-decimal array element"},
      {"1E5", "non-decimal array element"},
      {"nan", "non-decimal array element"},
      {"1e2e3", "non-decimal array element"},
      {"5e", "invalid numeric exponent"},
      {"5e1.5", "invalid numeric exponent"},
      {"5e99999999999999999999", "invalid numeric exponent"},
      // A document's exponent may be any 64-bit integer; 10^x is built only within the bound.
      {"1e9223372036854775807", "decimal exponent out of range"},
      {"1e-9223372036854775808", "decimal exponent out of range"},
  };
  for (const TextCase& c : texts) {
    std::string got;
    // When the reader throws, got stays empty and the message takes its place, so one column can
    // hold either a rational or a failure.
    std::string message = failure([&] { got = show(pr::f_ps_text_rat(c.text)); });
    EXPECT_EQ(message.empty() ? got : message, c.want) << c.text;
  }
}

TEST(Rationals, PlacementRoundsHalfToEvenExactly) {
  // The count is value divided by quantum, rounded to the nearest whole number, with an exact half
  // going to the even neighbour. So 5/2 gives 2 and 7/2 gives 4, and the negative rows mirror
  // this. 13/10 on a quantum of 1/4 is 5.2 quanta, hence 5.
  struct Case {
    Rational value, quantum;
    const char* count;
  } cases[] = {
      {R(5, 2), R(1), "2"},    {R(7, 2), R(1), "4"},   {R(-1, 2), R(1), "0"},  {R(-5, 2), R(1), "-2"},
      {R(-7, 2), R(1), "-4"},  {R(-3, 2), R(1), "-2"}, {R(49, 100), R(1), "0"}, {R(13, 10), R(1, 4), "5"},
      {R(212), R(1, 100), "21200"},
      // Counts beyond 64 bits stay exact: 2^63 is no -2^63, and 2^64 + 5 no 5.
      {R(pow2(63), I(1)), R(1), "9223372036854775808"},
      {R(rt::r_add(pow2(64), I(5)), I(1)), R(1), "18446744073709551621"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::integer_text(pr::f_ps_place(c.value, c.quantum)), c.count) << show(c.value);
  EXPECT_EQ(failure([] { pr::f_ps_place(R(1), R(0)); }), "zero rational divisor");

  // The result is the count times the quantum, written at the quantum's own number of places. 1.3
  // on 0.25 is 5.2 quanta, so 5 times 0.25 gives 1.25. With 0.5, both 3/4 (1.5 quanta) and 5/4
  // (2.5 quanta) round to the even count 2 and print as 1.0.
  struct DecimalCase {
    Rational value;
    const char* quantum;
    const char* decimal;
  } decimals[] = {
      {R(13, 10), "0.25", "1.25"},
      {R(212), "0.01", "212.00"},
      {R(3, 4), "0.5", "1.0"},
      {R(5, 4), "0.5", "1.0"},
      {R(-5, 4), "0.5", "-1.0"},
      // The mantissa is exact where 2^62 quanta of mantissa 25 leave 64 bits.
      {R(rt::r_mul(pow2(62), I(25)), I(1)), "25e0", "115292150460684697600e0"},
  };
  for (const DecimalCase& c : decimals) {
    // Compares printed text and not value, so trailing zeros such as those of 212.00 count.
    EXPECT_EQ(show(pr::f_ps_decimal(c.value, pr::f_pr_strip(node(c.quantum)))), c.decimal) << c.quantum;
  }
}

// ---- Mark emission ------------------------------------------------------------------

Value ratio(int64_t n, int64_t d = 1) { return pr::rational_list(R(n, d)); }
// A point is a list of two rationals, x then y, each itself a list; this is the shape that the
// items passed to emit expect.
Value pt(int64_t x, int64_t y) { return Value::list({ratio(x), ratio(y)}); }
Value text_value(const char* t) { return Value::text(t); }
// The static vector owns the values so that a reference can be returned. Another call may move the
// vector's storage, so a reference is good until the next call; the tests use it within the
// expression that makes it.
const Value& quantum(const char* q) {
  static std::vector<Value> keep;
  keep.push_back(pr::f_pr_strip(node(q)));
  return keep.back();
}

// The counts of a coords array, read back as big-endian i32.
std::vector<int64_t> counts(const Value& coords) {
  std::string raw;
  // The array's payload is hex text inside a tag, so it is turned into bytes first. Text that is
  // not valid hex is reported as a test failure here.
  EXPECT_TRUE(rt::unhex(pr::records::node::payload(pr::tag_content(coords)).text_view(), raw));
  std::vector<int64_t> out;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
    uint32_t w = 0;
    // The cast to unsigned char matters for bytes of 0x80 and above: where char is signed they
    // would be sign-extended and overwrite the bits already gathered.
    for (size_t j = 0; j < 4; ++j) w = w << 8 | static_cast<unsigned char>(raw[i + j]);
    // Passing through int32_t restores the sign before widening: the word FFFFFED4 becomes -300
    // and not 4294966996.
    out.push_back(static_cast<int32_t>(w));
  }
  return out;
}

// The notation formatter orders map keys, so key order is held apart.
std::string key_order(const Value& map) {
  std::string out;
  for (const Value& pair : pr::node_items(map)) out += (out.empty() ? "" : " ") + std::string(pr::f_pr_text(pr::pair_key(pair)));
  return out;
}
// Both sides go through show, so layout and key order play no part; tests that care about order
// call key_order as well. As a macro it reports a failure at the line that uses it.
#define EXPECT_NODE(value, notation) EXPECT_EQ(show(value), show(node(notation)))

// By default there is no transform (an empty list), k is 0 and the quantum is 1.0, so a coordinate
// equals its count.
Value emit(const rt::ValueList& items, const Value& transform = Value::list(), int64_t k = 0,
           const char* q = "1.0") {
  rt::ValueList marks;
  // Emission appends to the caller's list and returns nothing to collect, so the list is wrapped
  // in a sequence node afterwards.
  pr::f_pk_emit(items, marks, transform, I(k), quantum(q));
  return pr::seq_node(std::move(marks));
}

TEST(SceneMarks, ShapesPathsAndTheirArrays) {
  const Value& none = pr::null_node();
  // A shape item is its kind, a list of rings, fill, stroke and name. The third ring is empty on
  // purpose and must leave no trace in either array.
  Value shape = Value::list({text_value("shape"),
                             Value::list({Value::list({pt(0, 0), pt(1, 0), pt(1, 1)}),
                                          Value::list({pt(2, 2), pt(3, 2), pt(3, 3), pt(2, 3)}), Value::list()}),
                             node("{ paint \"#fff\" }"), none, text_value("")});
  Value marks = emit({shape});
  const Value& mark = pr::node_items(marks)[0];
  // Each ring gives a 0, a 1 for each further point and a 5 at its end, so the triangle is 0 1 1 5
  // and the four-point ring 0 1 1 1 5.
  EXPECT_EQ(show(pr::f_pr_get(mark, "ops")), show(pr::f_pm_array({I(0), I(1), I(1), I(5), I(0), I(1), I(1), I(1), I(5)}, 1)));
  // The coordinates run on across the rings as x, y pairs; the 5 has none of its own, so seven
  // points give fourteen numbers.
  EXPECT_EQ(counts(pr::f_pr_get(mark, "coords")), (std::vector<int64_t>{0, 0, 1, 0, 1, 1, 2, 2, 3, 2, 3, 3, 2, 3}));
  EXPECT_EQ(pr::f_pr_names(node("[ \"role\" ]")).size(), 1u);
  std::vector<std::string> keys;
  for (const Value& pair : pr::node_items(mark)) keys.emplace_back(pr::f_pr_text(pr::pair_key(pair)));
  EXPECT_EQ(keys, (std::vector<std::string>{"role", "ops", "coords", "fill"}));  // no null stroke, no empty name

  // Width 4 writes big-endian two's complement, so -1 becomes ffffffff. The next two checks stand
  // on either side of the limits: -2^31 still fits and 2^31 does not.
  EXPECT_EQ(show(pr::f_pm_array({I(1), I(-1)}, 4)), show(pr::tagged_node("74", rt::node::bytes_hex("00000001ffffffff"))));
  EXPECT_EQ(show(pr::f_pm_array({I(-(int64_t{1} << 31))}, 4)), show(pr::tagged_node("74", rt::node::bytes_hex("80000000"))));
  EXPECT_EQ(failure([] { pr::f_pm_array({I(int64_t{1} << 31)}, 4); }), "path coordinate exceeds i32");
  // Counts past 64 bits are no longer wrapped into range before the test.
  EXPECT_EQ(failure([] { pr::f_pm_array({rt::r_add(pow2(64), I(5))}, 4); }), "path coordinate exceeds i32");
  // Width 1 holds unsigned values, so 256 is the first that fails, and with a message of its own.
  EXPECT_EQ(failure([] { pr::f_pm_array({I(256)}, 1); }), "unsigned integer does not fit");

  // A path item keeps its own ops; a point of 2^31 quanta fails at writing.
  Value path = Value::list({text_value("path"), Value::list({I(0), I(1), I(5)}), Value::list({pt(0, 0), pt(4, 0)}),
                            none, node(":accent"), text_value("edge")});
  // Copies the mark into a Value because emit returns a temporary that is gone after this
  // statement. Emission accepts the integer quantum 1; the decimal-only rule is checked when a
  // whole scene is built.
  Value p = pr::node_items(emit({path}, Value::list(), 0, "1"))[0];
  EXPECT_EQ(show(pr::f_pr_get(p, "name")), "\"edge\"");
  EXPECT_EQ(counts(pr::f_pr_get(p, "coords")), (std::vector<int64_t>{0, 0, 4, 0}));
  // At quantum 1 the x value is a count of 2^31, one more than the largest i32. The item itself is
  // well formed, so the failure comes when the coordinates are written.
  Value far = Value::list({text_value("path"), Value::list({I(0)}), Value::list({Value::list({pr::rational_list(R(pow2(31), I(1))), ratio(0)})}),
                           none, none, text_value("")});
  EXPECT_EQ(failure([&] { emit({far}, Value::list(), 0, "1"); }), "path coordinate exceeds i32");
}

TEST(SceneMarks, CircleOfFourCubics) {
  // The width and height give a box, and the circle is centred in it with half the shorter side as
  // radius. In the 10 by 20 box the centre is (5, 10) and the radius 5, so the outline starts at
  // (10, 10). One start point and four curves of three points make 13 points, or 26 numbers.
  struct Case {
    int64_t w, h;
    const char* q;
    std::vector<int64_t> coords;
  } cases[] = {
      {10, 20, "1.0", {10, 10, 10, 13, 8, 15, 5, 15, 2, 15, 0, 13, 0, 10, 0, 7, 2, 5, 5, 5, 8, 5, 10, 7, 10, 10}},
      {20, 20, "0.1", {200, 100, 200, 155, 155, 200, 100, 200, 45, 200, 0, 155, 0, 100, 0, 45, 45, 0, 100, 0, 155, 0,
                       200, 45, 200, 100}},
  };
  for (const Case& c : cases) {
    pr::Circle circle = pr::f_pm_circle(R(0), R(0), R(c.w), R(c.h), quantum(c.q));
    EXPECT_EQ(counts(circle.coords), c.coords) << c.q;
    // The ops do not depend on the size: a start, four curves and the closing 5.
    EXPECT_EQ(show(circle.ops), show(pr::f_pm_array({I(0), I(2), I(2), I(2), I(2), I(5)}, 1)));
  }
}

TEST(SceneMarks, TransformsRectsTextsImagesAndGroups) {
  Value t = Value::list({ratio(100), ratio(50), ratio(20), ratio(2), ratio(0), ratio(20), ratio(10), ratio(110)});
  // Applies the transform to one point with k 1, the same k that the rect is emitted with. Both
  // expected results fit x' = 100 + 2x and y' = 80 - 2y, so y is turned over as well as scaled.
  auto at = [&](int64_t x, int64_t y) {
    pr::Point p = pr::f_pn_at(t, I(1), {R(x), R(y)});
    return show(p.x) + " " + show(p.y);
  };
  EXPECT_EQ(at(0, 20), "[100, 1] [40, 1]");
  EXPECT_EQ(at(50, 0), "[200, 1] [80, 1]");

  const Value& none = pr::null_node();
  Value rect = Value::list({text_value("rect"), ratio(0), ratio(20), ratio(5), ratio(3), none, none, none, text_value("")});
  // The origin (0, 20) moves to (100, 40), as computed just above, while width 5 and height 3 stay
  // unscaled.
  Value placed = emit({rect}, t, 1);
  EXPECT_NODE(placed, "[ { role :rect, x 100.0, y 40.0, width 5.0, height 3.0 } ]");
  // The null paints and the empty name of the item leave no keys behind.
  EXPECT_EQ(key_order(pr::node_items(placed)[0]), "role x y width height");

  // The item's order (place, content, font, size, anchor, fill, stroke, name) is not the order of
  // the emitted keys, so a swapped index would show in the checks below.
  Value text = Value::list({text_value("text"), ratio(1, 2), ratio(2), text_value("Hi"), node("@f \"Sans\""), node("12"),
                            node(":middle"), node(":on-surface"), none, text_value("t")});
  Value written = emit({text}, Value::list(), 0, "0.5");
  // The position is put on the 0.5 quantum and written as decimals, but size 12 is carried over as
  // it was given, and the font keeps its annotation.
  EXPECT_NODE(written, "[ { role :text, name \"t\", x 0.5, y 2.0, anchor :middle, content \"Hi\", font @f \"Sans\", "
                       "size 12, fill :on-surface } ]");
  EXPECT_EQ(key_order(pr::node_items(written)[0]), "role name x y anchor content font size fill");

  Value ring = node("[ null, :border ]");
  // After the box and the source come the round flag, the ring as a pair of fill and stroke, the
  // name and a map of further entries. That map ends up on the image mark itself, after the
  // source.
  Value image = Value::list({text_value("image"), ratio(0), ratio(0), ratio(10), ratio(20), node("\"p.png\""),
                             Value::boolean(true), ring, text_value("face"), node("{ fit :cover }")});
  Value marks = emit({image});
  // A round image with a ring gives two marks. The clip belongs to the group around the image, and
  // the ring is a separate mark after it, so it is drawn later and is not cut by the clip.
  ASSERT_EQ(pr::node_items(marks).size(), 2u);
  const Value& group = pr::node_items(marks)[0];
  EXPECT_EQ(show(pr::f_pr_get(group, "name")), "\"face\"");
  EXPECT_NODE(pr::f_pr_get(group, "children"),
              "[ { role :image, x 0.0, y 0.0, width 10.0, height 20.0, source \"p.png\", fit :cover } ]");
  EXPECT_EQ(key_order(group), "role name clip children");
  EXPECT_EQ(key_order(pr::node_items(pr::f_pr_get(group, "children"))[0]), "role x y width height source fit");
  const Value& outline = pr::node_items(marks)[1];
  // The ring's null fill is left out, so the outline does not paint over the image.
  EXPECT_FALSE(pr::f_pr_has(outline, "fill"));
  EXPECT_EQ(show(pr::f_pr_get(outline, "stroke")), ":border");
  // The 10 by 20 box is the first case of the circle test, whose fourth number is 13; the ring
  // therefore follows the same outline.
  EXPECT_EQ(counts(pr::f_pr_get(outline, "coords"))[3], 13);
  // The round flag must be a real boolean: the integer 1 is refused and not taken as true.
  Value bad = Value::list({text_value("image"), ratio(0), ratio(0), ratio(1), ratio(1), node("\"p\""), I(1), none,
                           text_value(""), none});
  EXPECT_EQ(failure([&] { emit({bad}); }), "expected boolean");

  // A group keeps its name even when it is empty, while the rect inside it drops an empty one.
  Value nested = Value::list({text_value("group"), text_value(""), Value::list({rect})});
  EXPECT_NODE(emit({nested}), "[ { role :group, name \"\", children [ { role :rect, x 0.0, y 20.0, width 5.0, height 3.0 } ] } ]");
}

// ---- Scene assembly and fit ------------------------------------------------------------

Value picture(const std::string& block) {
  // An unbounded budget and empty maps for the other inputs leave the block as the only thing that
  // can decide the outcome.
  rt::Budget work = rt::Budget::unbounded();
  return pr::f_ps_scene(node(block), node("{ }"), node("{ }"), node("{ }"), work);
}

TEST(SceneFit, QuantumChecks) {
  // An empty message means that the block must be accepted, as in the last row. A missing
  // coordinate and an integer one share a message, while zero and negative decimals reach a later
  // check for sign.
  struct Case {
    const char* block;
    const char* message;
  } cases[] = {
      {"{ space { width 10 }, precision { coordinate 1 } }", "scene coordinate quantum must be a decimal"},
      {"{ space { width 10 } }", "scene coordinate quantum must be a decimal"},
      {"{ space { width 10 }, precision { coordinate 0.0 } }", "scene coordinate quantum must be positive"},
      {"{ space { width 10 }, precision { coordinate -0.5 } }", "scene coordinate quantum must be positive"},
      {"{ precision { coordinate 1.0 }, series [ { mark :solid }, { mark :bar } ] }",
       "a :solid mark is drawn only in a spatial scene"},
      {"{ space { width 10 }, precision { coordinate 1.0 } }", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { picture(c.block); }), c.message) << c.block;
  EXPECT_EQ(key_order(picture("{ precision { coordinate 1.0 } }")), "scene precision");
  // With no marks there is nothing to measure, so :fit survives beside the fixed height.
  Value unfitted = picture("{ precision { coordinate 1.0 }, space { width :fit, height 5 } }");
  EXPECT_EQ(key_order(unfitted), "scene space precision");
  EXPECT_NODE(unfitted, "{ scene [], space { width :fit, height 5 }, precision { coordinate 1.0 } }");
}

Value fitted(const char* marks_notation, const char* space = "{ width :fit, height :fit, unit \"px\" }") {
  // Takes its own list because f_pm_fit receives the marks along with the space and may move them.
  // The helper returns the space alone; the test for negative x calls f_pm_fit directly to look at
  // the marks afterwards.
  rt::ValueList marks = pr::node_items(node(marks_notation));
  rt::Budget work = rt::Budget::unbounded();
  return pr::f_pm_fit(node(space), marks, quantum("0.01"), work);
}

TEST(SceneFit, SpaceCoversTheMarks) {
  // Least x 12 and greatest x 200: width 212; y from the rect's far corner.
  Value fit = fitted("[ { role :text, x 12, y 1 }, { role :rect, x 150, y 0, width 50, height 7.5 } ]");
  EXPECT_NODE(fit, "{ width 212.00, height 7.50, unit \"px\" }");
  // The fitted width is a decimal on the quantum's scale, 21200 times 10^-2, and not an integer
  // 212.
  EXPECT_EQ(show(pr::f_pr_get(fit, "width")), show(pr::decimal_node(I(-2), I(21200))));
  EXPECT_EQ(key_order(fit), "width height unit");
  // The string "fit" works like the symbol :fit, and axes missing from the space are not added.
  EXPECT_NODE(fitted("[ { role :text, x 12, y 1 }, { role :text, x 200, y 2 } ]", "{ width \"fit\" }"), "{ width 212.00 }");
  // Nested scenes and children; coords counted in quanta.
  EXPECT_NODE(fitted("[ [ { role :group, children [ { role :text, x 3, y 4 } ] } ], "
                     "{ scene [ { role :path, coords ^i32[ 100, 200, 900, 50 ] } ] } ]"),
              "{ width 10.00, height 4.50, unit \"px\" }");
  // Only polylines: nothing noted, the text fit stays.
  EXPECT_NODE(fitted("[ { role :polyline, points [ { x 1, y 1 } ] } ]"), "{ width :fit, height :fit, unit \"px\" }");
  // A rect without width or height counts as its corner alone: greatest x 10 plus least x 10 gives
  // 20.
  EXPECT_NODE(fitted("[ { role :rect, x 10, y 1 } ]", "{ width :fit }"), "{ width 20.00 }");
  // A negative least x no longer cuts the content off: least -5 and greatest 20 cover 25.
  rt::ValueList marks = pr::node_items(node("[ { role :text, x -5, y 1 }, { role :text, x 20, y 3 }, "
                                             "{ role :path, coords ^i32[ -500, 100 ] } ]"));
  rt::Budget work = rt::Budget::unbounded();
  EXPECT_NODE(pr::f_pm_fit(node("{ width :fit }"), marks, quantum("0.01"), work), "{ width 25.00 }");
  // The marks are moved right by 5 so that the least x becomes 0. Only x is rewritten: y stays the
  // plain 1 that was given, because the height is not being fitted.
  EXPECT_NODE(marks[0], "{ role :text, x 0.00, y 1 }");
  EXPECT_NODE(marks[1], "{ role :text, x 25.00, y 3 }");
  // A path stores counts, so the same shift of 5 is 500 quanta of 0.01: -500 becomes 0, and the y
  // count of 100 is untouched.
  EXPECT_EQ(counts(pr::f_pr_get(marks[2], "coords")), (std::vector<int64_t>{0, 100}));
}

// The emitted scene, encoded as CBOR, read by Python's cbor2 and struct.
TEST(SceneFit, EmittedScenesDecodeIndependently) {
  // Prefers the interpreter at the fixed system path and falls back to whatever the search path
  // offers.
  const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // A failed import gives a nonzero status, and the test is then skipped, since the decoder script
  // cannot run without that module.
  if (std::system((std::string(python) + " -c 'import cbor2' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "python3-cbor2 is not installed";
  }
  const Value& none = pr::null_node();
  Value circle = Value::list({text_value("shape"),
                              Value::list({Value::list({pt(-3, 0), pt(7, 2)})}), none, none, text_value("")});
  // At quantum 0.01 the two x values are exactly the lowest and the highest i32 counts, so the
  // independent reader has to get both limits right.
  Value far = Value::list({text_value("path"), Value::list({I(0), I(1)}),
                           Value::list({Value::list({pr::rational_list(R(-(int64_t{1} << 31), 100)), ratio(0)}),
                                        Value::list({pr::rational_list(R((int64_t{1} << 31) - 1, 100)), ratio(1)})}),
                           none, none, text_value("")});
  Value rect = Value::list({text_value("rect"), ratio(1), ratio(2), ratio(3), ratio(4), none, none, none, text_value("")});
  rt::ValueList marks;
  pr::f_pk_emit({circle, far, rect}, marks, Value::list(), I(0), quantum("0.01"));
  rt::Budget work = rt::Budget::unbounded();
  // The width is fixed, so the negative x values are not shifted and the path still starts at -300
  // in the decoded text. The height is fitted: the rect reaches 2 + 4 = 6.
  Value space = pr::f_pm_fit(node("{ width 100, height :fit }"), marks, quantum("0.01"), work);
  Value scene = pr::map_node();
  pr::f_pr_set(scene, "scene", pr::seq_node(rt::ValueList(marks)));
  pr::f_pr_set(scene, "space", space);

  std::string file = ::testing::TempDir() + "scene_decode.cbor";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(file, std::ios::binary) << rt::encode(scene);
  std::string command = std::string(python) + " " VELMAR_SOURCE_DIR "/tests/presentation/scene_decode.py " + file;
  std::string out;
  // If the process cannot be started, out stays empty and the comparison below fails, so the
  // problem is not passed over.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The exit status is checked separately, since a script could print the right lines and still
    // end in an error.
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(out,
            "path coords=-300,0,700,200\n"
            "path coords=-2147483648,0,2147483647,100\n"
            "rect x=1.00 y=2.00 width=3.00 height=4.00\n"
            "space width=100 height=6.00\n");
}

// ---- Scales and series ---------------------------------------------------------------

std::string at(const Value& scale, Rational v) { return show(pr::f_ps_at(scale, v)); }

// Subject and projections default to empty maps, for declarations that state their domain
// outright. The declaration decides whether a linear or a band scale comes back; the at helper
// reads either.
Value scale(const char* declaration, const char* subject = "{ }", const char* projections = "{ }") {
  rt::Budget work = rt::Budget::unbounded();
  return pr::f_ps_scale(node(declaration), node(subject), node(projections), work);
}

TEST(SceneScales, LinearScales) {
  Value s = scale("{ kind :linear, domain [ 0, 10 ], range [ 0, 200 ] }");
  // 5/2 is a quarter of the domain, so it lands at a quarter of 200. The next check shows that a
  // value outside the domain is extended along the same line and not clamped: 12 gives 240.
  EXPECT_EQ(at(s, R(5, 2)), "[50, 1]");
  EXPECT_EQ(at(s, R(12)), "[240, 1]");
  // A domain without width would mean a division by zero, so the middle of the range is used for
  // any value. A domain of one value or of strings ends the same way.
  EXPECT_EQ(at(scale("{ kind :linear, domain [ 5, 5 ], range [ 0, 200 ] }"), R(99)), "[100, 1]");
  EXPECT_EQ(at(scale("{ kind :linear, domain [ 1 ], range [ 0, 200 ] }"), R(-7)), "[100, 1]");
  EXPECT_EQ(at(scale("{ kind :linear, domain [ \"a\", \"b\" ], range [ 0, 200 ] }"), R(3)), "[100, 1]");
  // A range may run downwards, as a y axis does: 1 of 10 from 100 towards 0 gives 90.
  EXPECT_EQ(at(scale("{ kind :linear, domain [ 0, 10 ], range [ 100, 0 ] }"), R(1)), "[90, 1]");
  // Extent over 2, 7 and 4 with pitch 10: the range end becomes 0 + 5 * 10.
  Value pitched = scale("{ kind :linear, domain :extent, over -> @subject.v, range [ 0, 100 ], pitch 10 }",
                        "{ v [ 2, 7, null, 4 ] }");
  EXPECT_EQ(at(pitched, R(7)), "[50, 1]");
}

TEST(SceneScales, BandScales) {
  const char* rows = "{ p [ { v 1, size 5 }, { v 3, size 8 }, { v 3, size 6 }, { v \"2\", size 99 }, { size 4 } ] }";
  // Each whole number from 1 to 3 gets a band as large as its row's size, followed by the gap,
  // starting at 10. Band 1 takes 5 + 2, band 2 has no row and takes 0 + 2, and band 3 takes 8 + 2,
  // so the starts are 10, 17 and 19 and the end is 29. The range's second number has no effect,
  // and the rows with a string v or no v add nothing.
  Value b = scale("{ kind :bands, domain :extent, over -> @projections.p.v, size -> @row.size, gap 2, range [ 10, 0 ] }",
                  "{ }", rows);
  EXPECT_EQ(show(pr::list_rational(pr::records::band_scale::end(b))), "[29, 1]");
  EXPECT_EQ(at(b, R(1)), "[10, 1]");
  EXPECT_EQ(at(b, R(2)), "[17, 1]");
  EXPECT_EQ(at(b, R(3)), "[19, 1]");
  // A band scale has no place for a value past its domain or between two whole numbers; it gives
  // no rational where a linear scale would extend or interpolate.
  EXPECT_EQ(at(b, R(4)), "[]");
  EXPECT_EQ(at(b, R(3, 2)), "[]");

  struct Case {
    const char* declaration;
    const char* message;
  } cases[] = {
      {"{ kind :log, range [ 0, 1 ] }", "a scale is :linear or :bands"},
      {"{ kind :linear, range [ 0 ] }", "scale range requires two numbers"},
      {"{ kind :linear, range [ 0, \"1\" ] }", "scale range requires numbers"},
      {"{ kind :bands, range [ 0, 1 ], pitch 2 }", "a :bands scale takes :size and :gap, and no :pitch"},
      {"{ kind :linear, range [ 0, 1 ], gap 2 }", "only a :bands scale takes :size and :gap"},
      {"{ kind :bands, range [ 0, 1 ], over -> @subject.v, gap 1 }", "a :bands scale is over a projection column"},
      {"{ kind :bands, range [ 0, 1 ], over -> @projections.q.v, gap 1 }", "a :bands scale is over a projection column"},
      {"{ kind :bands, range [ 0, 1 ], over -> @projections.p, gap 1 }", "a :bands scale is over a projection column"},
      {"{ kind :bands, range [ 0, 1 ], over -> @projections.p.v }", "a :bands scale's :gap is a number"},
      {"{ kind :bands, range [ 0, 1 ], domain [ 1.0, 3 ], over -> @projections.p.v, gap 1 }",
       "a :bands scale's values are whole numbers"},
      {"{ kind :bands, range [ 0, 1 ], domain [ 2, 3 ], over -> @projections.p.v, size -> @row.size, gap 1 }",
       "index out of bounds"},
      // An explicit domain decides the band count before any row is read.
      {"{ kind :bands, range [ 0, 1 ], domain [ 0, 1000000000000 ], over -> @projections.p.v, gap 1 }",
       "scene band limit"},
  };
  // The same rows serve as projections throughout, so p.v is a real column and the row naming
  // projection q fails because there is no such projection.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { scale(c.declaration, "{ }", rows); }), c.message) << c.declaration;
}

TEST(SceneScales, PolylineSeriesThroughTheScene) {
  // The y scale turns 0..10 into 100..0 and the x scale puts index i at 5i, so the first value, 1,
  // lands at x 0 and y 90.
  auto scene = [](const char* missing, const char* ys) {
    std::string block = std::string("{ precision { coordinate 1.0 }, scales { y { kind :linear, domain [ 0, 10 ], ") +
                        "range [ 100, 0 ] }, x { kind :linear, domain :extent, over -> @subject.xs, range [ 0, 45 ] } }, " +
                        "series [ { mark :line, x :x, y :y, of -> @subject.d.ys, missing " + missing +
                        ", stroke { paint :accent } } ] }";
    std::string subject = std::string("{ xs [ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 ], d { ys { values ") + ys + " } } }";
    rt::Budget work = rt::Budget::unbounded();
    return pr::f_ps_scene(node(block), node(subject), node("{ }"), node("{ }"), work);
  };
  // The null splits the values into two runs of two points, and runs that short draw nothing.
  EXPECT_EQ(show(pr::f_pr_get(scene(":gap", "[ 1, 2, null, 4, 5 ]"), "scene")), "[]");
  // With :skip the line runs straight across the null, but the position stays empty: x goes from 5
  // to 15. The single line takes the plain name "ys".
  Value joined = pr::f_pr_get(scene(":skip", "[ 1, 2, null, 4, 5 ]"), "scene");
  EXPECT_NODE(joined, "[ { role :polyline, name \"ys\", points [ { x 0.0, y 90.0 }, { x 5.0, y 80.0 }, "
                      "{ x 15.0, y 60.0 }, { x 20.0, y 50.0 } ], fill { paint :none }, stroke { paint :accent } } ]");
  EXPECT_EQ(key_order(pr::node_items(joined)[0]), "role name points fill stroke");
  Value runs = pr::f_pr_get(scene(":gap", "[ 1, 2, 3, null, 5, 6, null, 8, 9, 10 ]"), "scene");
  // The runs have three, two and three points; the middle one is not drawn, yet it keeps its
  // number, so the names are ys-0 and ys-2.
  ASSERT_EQ(pr::node_items(runs).size(), 2u);
  EXPECT_EQ(show(pr::f_pr_get(pr::node_items(runs)[0], "name")), "\"ys-0\"");
  EXPECT_EQ(show(pr::f_pr_get(pr::node_items(runs)[1], "name")), "\"ys-2\"");
  // Null stands for a missing value, but any other non-number is an error and does not become a
  // gap.
  EXPECT_EQ(failure([&] { scene(":gap", "[ 1, \"x\" ]"); }), "scene subject variable holds a value that is not a number");
  EXPECT_EQ(failure([&] { scene(":gap", "\"x\""); }),
            "scene subject variable requires a typed array or a sequence of numbers");
}

}  // namespace
