// The geometric types: text input and output, coordinate comparisons, the
// send form and binary input with its refusals, the order of values, the
// operator and function lookups, and the operators and functions as tables
// of texts.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "helpers.h"
#include "sql/types/internal/geometry.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Runs tables of short rows against the geometric functions: a row gives oids and the input as
// text, hex or plain numbers, and the loop below it compares the outcome with the last field. For
// most value tests the path is text through read into a value, then an f_ty_ function, then shown,
// which folds a value, a NULL or an error into one string. The helpers apply and call wrap that
// path for operators and functions, and first ask the matching lookup for the result type, since
// printing needs it. The fixture is empty and the tests share no state, so they can run in any
// order.
class GeometricTypes : public ::testing::Test {};

// Malformed hex in a row records a test failure but does not stop the test: the value is still
// built from whatever out holds by then. A later mismatch on the same row may therefore be only a
// consequence of this one.
Value bytes_of(std::string_view hex) {
  std::string out;
  EXPECT_TRUE(rt::unhex(hex, out)) << hex;
  return Value::bytes(std::move(out));
}

// Parses with type modifier -1, PostgreSQL's mark for no modifier. A refused text is reported
// through EXPECT because a fatal ASSERT cannot be used in a function that returns a value; the
// caller then goes on with value(r) of a failed result, so use this only for texts that must
// parse.
Value read(int64_t type, std::string_view text) {
  Value r = f_ty_in(I(type), I(-1), T(text));
  EXPECT_TRUE(ok(r)) << type << " " << text << ": " << message(r);
  return value(r);
}

// A result of the given type printed, "NULL", or "SQLSTATE message".
std::string shown(int64_t type, const Value& r) {
  // The error test has to come first, because value(r) is meant for a successful result. An error
  // row reads like "22012 division by zero", so expected texts must carry both the code and the
  // exact message.
  if (!ok(r)) return sqlstate(r) + " " + message(r);
  if (value(r).is_null()) return "NULL";
  // The text is copied into a string because the view points into a temporary result that is gone
  // once this statement ends.
  return std::string(f_ty_out(I(type), value(r)).text_view());
}

// Outer delimiters are loose for points: none at all, or "[" closed by ")", still parse, but a
// missing or surplus one is refused. For paths the delimiter carries meaning, as square brackets
// make an open path while parentheses or bare pairs make a closed one. Box corners are sorted per
// axis, so (2,0),(0,3) prints as (2,3),(0,0). A line given by two points becomes slope, -1,
// intercept: (0,0),(1,2) gives {2,-1,0}, and a vertical one has no slope and prints as {-1,0,x}.
TEST_F(GeometricTypes, TextInputAndOutput) {
  struct Case {
    int64_t type;
    const char* text;
    // Holds either the canonical printed form or the SQLSTATE followed by the message, so accepted
    // and refused inputs sit in one table. Syntax errors quote the input unchanged, which is why
    // those rows repeat their own text.
    const char* out;
  } cases[] = {
      {oid::kPoint, " ( 1 , 2 ) ", "(1,2)"},
      {oid::kPoint, "1,2", "(1,2)"},
      {oid::kPoint, "1 2", "(1,2)"},
      {oid::kPoint, "[1,2)", "(1,2)"},
      {oid::kPoint, "(0.1,1e20)", "(0.1,1e+20)"},
      {oid::kPoint, "(-0,nan)", "(-0,NaN)"},
      {oid::kPoint, "(inf,-Infinity)", "(Infinity,-Infinity)"},
      {oid::kPoint, "(1,2", "22P02 invalid input syntax for type point: \"(1,2\""},
      {oid::kPoint, "(1,2))", "22P02 invalid input syntax for type point: \"(1,2))\""},
      {oid::kPoint, ")1,2(", "22P02 invalid input syntax for type point: \")1,2(\""},
      {oid::kPoint, "(1,2,3)", "22P02 invalid input syntax for type point: \"(1,2,3)\""},
      {oid::kPoint, "(1,x)", "22P02 invalid input syntax for type point: \"(1,x)\""},
      {oid::kPoint, "(1,1e400)", "22P02 invalid input syntax for type point: \"(1,1e400)\""},
      {oid::kPoint, "(1,1e-400)", "22P02 invalid input syntax for type point: \"(1,1e-400)\""},
      {oid::kPoint, "", "22P02 invalid input syntax for type point: \"\""},
      {oid::kLseg, "[(1,2),(3,4)]", "[(1,2),(3,4)]"},
      {oid::kLseg, "(3,4),(1,2)", "[(3,4),(1,2)]"},
      {oid::kBox, "(2,0),(0,3)", "(2,3),(0,0)"},
      {oid::kBox, "(0,0)", "22P02 invalid input syntax for type box: \"(0,0)\""},
      {oid::kPath, "[(0,0),(1,1)]", "[(0,0),(1,1)]"},
      {oid::kPath, "((0,0),(1,1))", "((0,0),(1,1))"},
      {oid::kPath, "(0,0),(1,1)", "((0,0),(1,1))"},
      {oid::kPath, "[1,2,3,4]", "[(1,2),(3,4)]"},
      {oid::kPath, "(1,2)", "((1,2))"},
      {oid::kPath, "(1,2,3)", "22P02 invalid input syntax for type path: \"(1,2,3)\""},
      {oid::kPath, "()", "22P02 invalid input syntax for type path: \"()\""},
      {oid::kPolygon, "((0,0),(1,0),(0,1))", "((0,0),(1,0),(0,1))"},
      {oid::kPolygon, "[(0,0),(1,0)]", "((0,0),(1,0))"},
      {oid::kPolygon, "(1,2,3,4", "22P02 invalid input syntax for type polygon: \"(1,2,3,4\""},
      {oid::kCircle, "<(1,2),3>", "<(1,2),3>"},
      {oid::kCircle, "1 2 3", "<(1,2),3>"},
      {oid::kCircle, "<(1,2),-0>", "<(1,2),-0>"},
      {oid::kCircle, "<(1,2),nan>", "<(1,2),NaN>"},
      {oid::kCircle, "<(1,2),-3>", "22P02 invalid input syntax for type circle: \"<(1,2),-3>\""},
      {oid::kCircle, "<(1,2)>", "22P02 invalid input syntax for type circle: \"<(1,2)>\""},
      {oid::kLine, "{1,2,3}", "{1,2,3}"},
      {oid::kLine, "{0,0,1}", "22P02 invalid line speci\x66ication: A and B cannot both be zero"},
      {oid::kLine, "{-0,0,1}", "22P02 invalid line speci\x66ication: A and B cannot both be zero"},
      {oid::kLine, "{1,2,3,4}", "22P02 invalid input syntax for type line: \"{1,2,3,4}\""},
      {oid::kLine, "[(0,0),(0,1)]", "{-1,0,0}"},
      {oid::kLine, "[(0,5),(3,5)]", "{0,-1,5}"},
      {oid::kLine, "[(0,0),(1,2)]", "{2,-1,0}"},
      {oid::kLine, "[(1,1),(1.0000001,1)]", "22P02 invalid line speci\x66ication: must be two distinct points"},
  };
  // The expectation is non-fatal, so one wrong row does not hide those after it; the type and text
  // in the message tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.text), c.out) << c.type << " " << c.text;
}

// The tolerance of eq is an absolute 1e-6 and does not scale with the operands. At 1e9 a gap of
// 0.5 is far too large, while 1e-7 and -1e-7 are equal despite their signs, being 2e-7 apart. The
// pair 1 and 1.000001 sits just inside the limit, and 1.0000011 just outside.
TEST(GeometricCoordinates, ToleranceAndOrder) {
  using geo::F;
  // F holds the raw bits of a double, so the bit cast keeps the sign of a zero, which the rows
  // with -0.0 depend on.
  auto f = [](double d) { return F{std::bit_cast<uint64_t>(d)}; };
  // The two NaNs are written as bits so that they differ in sign and in the lowest bit. A
  // comparison that looked at sign bits alone would put other_nan below -infinity, and one that
  // compared raw bits would call the two different.
  F nan{0x7FF8000000000000ull}, other_nan{0xFFF8000000000001ull}, inf = f(INFINITY);
  struct Eq {
    F a, b;
    // Equal infinities need care: infinity minus infinity is NaN, so a bare test of the difference
    // against the tolerance would wrongly answer false for them.
    bool equal;
  } eqs[] = {
      {f(1), f(1.000001), true},      {f(1), f(1.0000011), false},   {f(1e-7), f(-1e-7), true},
      {f(1e9), f(1e9 + 0.5), false},  {nan, nan, false},             {nan, other_nan, false},
      {nan, f(1), false},
      {inf, inf, true},               {inf, f(-INFINITY), false},    {f(0), f(-0.0), true},
  };
  // The message prints the stored bits as integers, which tells the two NaNs and the two zeros
  // apart where printed doubles might not.
  for (const Eq& c : eqs) EXPECT_EQ(geo::eq(c.a, c.b), c.equal) << c.a.b << " " << c.b.b;
  // Every NaN lies above +infinity and equals every other NaN, whatever its
  // sign bit.
  struct Cmp {
    F a, b;
    // The sign of a against b, compared exactly, so cmp has to return -1, 0 or 1 and not just a
    // number of the right sign.
    int order;
  } cmps[] = {
      {f(-0.0), f(0), 0},   {f(-INFINITY), f(-1), -1}, {nan, inf, 1},      {other_nan, inf, 1},
      {other_nan, nan, 0},  {f(-1), other_nan, -1},    {f(2), f(1), 1},
  };
  for (const Cmp& c : cmps) {
    EXPECT_EQ(geo::cmp(c.a, c.b), c.order) << c.a.b << " " << c.b.b;
    // The swapped call must give the negated answer. Sorting relies on that symmetry, and NaN is
    // where a comparison built from plain "<" would lose it.
    EXPECT_EQ(geo::cmp(c.b, c.a), -c.order) << c.a.b << " " << c.b.b;
  }
}

// Boxes and circles are ordered by size and not by place, so equal order does not mean the same
// value: two unit circles around different centers compare as 0. The point row is not numeric,
// since (10,0) comes before (9,0), which is what comparing the printed texts gives, "1" before
// "9". The path row fits the same reading, as "[" sorts after "(".
TEST_F(GeometricTypes, Order) {
  struct Case {
    int64_t type;
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {oid::kBox, "(0,0),(2,2)", "(10,10),(11,11)", 1},  // area 4 against 1
      {oid::kBox, "(1,1),(0,0)", "(6,6),(5,5)", 0},
      {oid::kCircle, "<(0,0),1>", "<(5,5),1>", 0},
      {oid::kCircle, "<(0,0),1>", "<(0,0),2>", -1},
      {oid::kCircle, "<(0,0),nan>", "<(0,0),inf>", 1},
      {oid::kCircle, "<(0,0),nan>", "<(9,9),nan>", 0},
      {oid::kPoint, "(10,0)", "(9,0)", -1},
      {oid::kPath, "[(0,0)]", "((0,0))", 1},
      {oid::kLine, "{1,2,3}", "{1,2,3}", 0},
  };
  for (const Case& c : cases) {
    Value a = read(c.type, c.a), b = read(c.type, c.b);
    EXPECT_EQ(f_ty_compare(I(c.type), a, b).as_native(), c.order) << c.a << " " << c.b;
    // Each pair is also compared the other way round, so a row needs to be listed in one direction
    // only.
    EXPECT_EQ(f_ty_compare(I(c.type), b, a).as_native(), -c.order) << c.a << " " << c.b;
  }
}

// Numbers go out as big-endian doubles, so 1 is 3ff0000000000000. A path starts with a flag byte,
// 00 for open, and a four-byte point count; a polygon has the count but no flag. A box sends its
// sorted upper corner first: (0,3),(2,0) goes out as 2, 3, 0, 0. A circle sends its center and
// then its radius.
TEST_F(GeometricTypes, SendForms) {
  struct Case {
    int64_t type;
    const char* text;
    const char* hex;
  } cases[] = {
      {oid::kPoint, "(1,-2)", "3ff0000000000000c000000000000000"},
      {oid::kPath, "[(0,0),(1,1)]",
       "00" "00000002" "0000000000000000" "0000000000000000" "3ff0000000000000" "3ff0000000000000"},
      {oid::kPolygon, "((1,2))", "000000013ff00000000000004000000000000000"},
      {oid::kBox, "(0,3),(2,0)", "40000000000000004008000000000000" "00000000000000000000000000000000"},
      {oid::kCircle, "<(0,0),1>", "00000000000000000000000000000000" "3ff0000000000000"},
      {oid::kLine, "{1,2,3}", "3ff000000000000040000000000000004008000000000000"},
  };
  for (const Case& c : cases) {
    // Both sides are compared as hex text, which keeps a mismatch readable. The temporary holding
    // the sent bytes lives until the whole expression ends, so the view handed to rt::hex stays
    // valid.
    EXPECT_EQ(rt::hex(f_ty_send(I(c.type), read(c.type, c.text)).bytes_view()), c.hex) << c.text;
  }
}

// The length must match exactly: one byte short and one byte extra are both refused. A point count
// of zero has its own message, while a count larger than the data that follows, up to ffffffff, is
// a plain format error. In a path's flag byte 01 means closed, and both 00 and 02 read as open. A
// line whose A is 0 and B is -0 is refused, because both count as zero.
TEST_F(GeometricTypes, BinaryInput) {
  // Each string is one eight-byte double in hex, so rows are put together field by field. Cutting
  // two digits with substr(2) removes exactly one byte.
  const std::string one = "3ff0000000000000", two = "4000000000000000", zero = "0000000000000000",
                    nan = "7ff8000000000000", minus = "bff0000000000000";
  struct Case {
    int64_t type;
    // A std::string, because rows join their pieces at run time. Adjacent literals such as "01"
    // "00000001" are merged by the compiler before the first +, which therefore already has a
    // std::string on its right; two literals joined by + would not compile.
    std::string hex;
    const char* out;
  } cases[] = {
      {oid::kPoint, one + two, "(1,2)"},
      {oid::kPoint, one + two.substr(2), "22P03 incorrect binary data format"},
      {oid::kPoint, one + two + "00", "22P03 incorrect binary data format"},
      {oid::kPoint, nan + two, "(NaN,2)"},
      {oid::kLseg, one + two + zero + nan, "[(1,2),(0,NaN)]"},
      {oid::kLseg, two + two + one + one, "[(2,2),(1,1)]"},
      {oid::kBox, zero + two + one + zero, "(1,2),(0,0)"},  // corners in any order
      {oid::kCircle, one + two + one, "<(1,2),1>"},
      {oid::kCircle, one + two + "8000000000000000", "<(1,2),-0>"},
      {oid::kCircle, one + two + minus, "22P03 invalid radius in external \"circle\" value"},
      {oid::kCircle, nan + two + nan, "<(NaN,2),NaN>"},
      {oid::kCircle, one + two + "fff8000000000000", "<(1,2),NaN>"},  // a NaN is never below zero
      {oid::kLine, minus + zero + zero, "{-1,0,0}"},
      {oid::kLine, zero + "8000000000000000" + one, "22P03 invalid line speci\x66ication: A and B cannot both be zero"},
      {oid::kPath, "01" "00000001" + one + two, "((1,2))"},
      {oid::kPath, "02" "00000001" + one + two, "[(1,2)]"},
      {oid::kPath, "00" "00000000", "22P03 invalid number of points in external \"path\" value"},
      {oid::kPath, "01" "000000", "22P03 incorrect binary data format"},
      {oid::kPath, "01" "ffffffff", "22P03 incorrect binary data format"},
      {oid::kPath, "01" "00000002" + one + two, "22P03 incorrect binary data format"},
      {oid::kPath, "00" "00000001" + nan + nan, "[(NaN,NaN)]"},
      {oid::kPolygon, "00000000", "22P03 invalid number of points in external \"polygon\" value"},
      {oid::kPolygon, "80000000", "22P03 incorrect binary data format"},
      {oid::kPolygon, "00000001" + one + nan, "((1,NaN))"},
      {oid::kPolygon, "00000002" + one + two + two + one, "((1,2),(2,1))"},
  };
  for (const Case& c : cases) {
    // The input passes through shown, so a refusal from the receive function lands in the same
    // column as a printed value.
    EXPECT_EQ(shown(c.type, f_ty_recv(I(c.type), I(-1), bytes_of(c.hex))), c.out) << c.type << " " << c.hex;
  }
}

// The rows lean on values that a lossy step would change: negative zero, the smallest positive
// double 5e-324, infinity and 1e300. Both path kinds are present, so a lost open or closed flag
// would show as well.
TEST_F(GeometricTypes, SendThenReceive) {
  struct Case {
    int64_t type;
    const char* text;
  } cases[] = {
      {oid::kPoint, "(-0,5e-324)"},     {oid::kLseg, "[(1,2),(-3,4)]"},      {oid::kBox, "(-0,0),(0,-0)"},
      {oid::kPath, "[(0,0),(1,inf)]"},  {oid::kPath, "((1,2),(3,4),(5,6))"}, {oid::kPolygon, "((0,0),(1,1))"},
      {oid::kCircle, "<(1,2),0>"},      {oid::kLine, "{0,-1,1e300}"},
  };
  for (const Case& c : cases) {
    Value v = read(c.type, c.text);
    Value sent = f_ty_send(I(c.type), v);
    Value back = f_ty_recv(I(c.type), I(-1), sent);
    // This one is fatal, unlike most checks here, because the lines below read value(back), which
    // makes sense only on success. A failure ends the test and leaves the remaining rows unrun.
    ASSERT_TRUE(ok(back)) << c.text << ": " << message(back);
    EXPECT_EQ(show(value(back)), show(v)) << c.text;
    // Sending the received value again must give the same bytes, a stricter check than equal
    // printed text because it covers each bit of each coordinate.
    EXPECT_EQ(f_ty_send(I(c.type), value(back)).bytes_view(), sent.bytes_view()) << c.text;
  }
}

TEST(GeometricLookups, OperatorTable) {
  // Every triple occurs once.
  Value rows = f_ty_geo_ops();
  std::set<std::string> triples;
  for (const Value& r : rows.items()) {
    namespace op = pg_library::rec::geo_operator;
    // The key joins the operator's text with both operand types, since one symbol such as "<->" is
    // listed for many type pairs and is unique only together with them.
    std::string key = std::string(op::operator_(r).text_view()) + " " + show(op::left(r)) + " " + show(op::right(r));
    // insert reports false in second when the key is already there, so a duplicated table row is
    // named in the failure.
    EXPECT_TRUE(triples.insert(key).second) << key;
  }
  // The set counts distinct triples. Adding or removing an operator in the table means changing
  // this number too.
  EXPECT_EQ(triples.size(), 82u);
  struct Case {
    const char* op;
    // The numbers are PostgreSQL type oids: 600 point, 601 lseg, 602 path, 603 box, 604 polygon,
    // 628 line, 718 circle, 701 float8 and 16 bool. A result of 0 means there is no such operator.
    // Operand order matters: 600 <-> 604 gives 701, but 604 <-> 600 gives 0, so the lookup does
    // not swap operands to find a match.
    int64_t left, right, result;
  } cases[] = {
      {"+", 602, 602, 602}, {"-", 602, 602, 0},   {"*", 602, 600, 0},   {"+", 718, 600, 718},
      {"#", 601, 601, 600}, {"#", 628, 628, 600}, {"#", 603, 603, 603}, {"?#", 628, 628, 0},
      {"?#", 603, 603, 16}, {"=", 600, 600, 0},   {"=", 604, 604, 0},   {"=", 628, 628, 16},
      {"<>", 603, 603, 0},  {"<->", 600, 604, 701}, {"<->", 604, 600, 0}, {"<->", 601, 600, 701},
      {"<->", 602, 600, 0}, {"<@", 600, 601, 16}, {"@>", 601, 600, 0},  {"&<", 603, 603, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_geo_op_type(T(c.op), I(c.left), I(c.right)).as_native(), c.result)
        << c.op << " " << c.left << " " << c.right;
  }
}

// The lookup goes by name, argument count and argument types together, with 0 for no match: area
// of one box is known, but area of two is not. Numeric arguments are matched loosely, as point
// takes an int4 (23) and a numeric (1700) where it also takes two float8, while text (25) is
// refused. A type's own name is not a conversion from itself, so polygon of a polygon gives 0.
TEST(GeometricLookups, FunctionSignatures) {
  struct Case {
    const char* name;
    std::vector<int64_t> args;
    int64_t result;
  } cases[] = {
      {"point", {701, 701}, 600}, {"point", {23, 1700}, 600}, {"point", {603}, 600}, {"point", {25, 25}, 0},
      {"point", {602}, 0},        {"point", {}, 0},           {"box", {600}, 0},     {"box", {600, 600}, 603},
      {"circle", {600, 701}, 718}, {"circle", {604}, 718},    {"polygon", {718}, 0}, {"polygon", {604}, 0},
      {"polygon", {602}, 604},    {"length", {25}, 0},        {"length", {602}, 701}, {"npoints", {604}, 23},
      {"isopen", {602}, 16},      {"pclose", {602}, 602},     {"width", {603}, 701}, {"area", {603, 603}, 0},
      {"line", {600, 600}, 628},  {"lseg", {603}, 601},       {"center", {718}, 600}, {"radius", {603}, 0},
  };
  for (const Case& c : cases) {
    // A new list is made for each row, since the loop below appends to it and leftovers would
    // change the argument count.
    Value types = Value::list();
    for (int64_t t : c.args) types.items().push_back(I(t));
    EXPECT_EQ(f_ty_geo_fn_type(T(c.name), types).as_native(), c.result) << c.name << " " << show(types);
  }
}

// The operator on two values read from their texts, printed as its result type.
std::string apply(int64_t left_type, const char* left, const char* op, int64_t right_type, const char* right) {
  // The result type is looked up first because the operator's result is printed through that
  // type's output function.
  Value result_type = f_ty_geo_op_type(T(op), I(left_type), I(right_type));
  // A zero type means the row names an operator the lookup does not know. That is recorded as a
  // failure, and the call still goes ahead.
  EXPECT_NE(result_type.as_native(), 0) << op;
  Value r = f_ty_geo_op(T(op), I(left_type), read(left_type, left), I(right_type), read(right_type, right));
  return shown(result_type.as_native(), r);
}

// Points multiply and divide as complex numbers: (1,2)*(3,4) is (1*3-2*4, 1*4+2*3) = (-5,10), and
// dividing by (3,4) leads back to (1,2). Dividing by (1e-200,0) counts as division by zero, as the
// squared length 1e-400 underflows to 0. Scaling a box transforms its two stored corners and sorts
// them again, so (1,1),(0,0) times (1,1) gives (0,2),(0,0).
TEST_F(GeometricTypes, Operators) {
  // The same oids as in the lookup tests, under short names: P point, L lseg, A path, B box, G
  // polygon, N line and C circle.
  constexpr int64_t P = 600, L = 601, A = 602, B = 603, G = 604, N = 628, C = 718;
  // For boxes and circles "=" compares areas, so boxes in different places can be equal, while
  // "~=" compares the shapes themselves within the tolerance. For polygons "~=" accepts another
  // starting vertex and the reverse direction, but not another order of neighbors. Segments are
  // directed, so swapping the ends makes "=" false. Line equality ignores a common factor: {1,2,3}
  // equals {2,4,6}.
  struct Case {
    int64_t lt;
    const char* l;
    const char* op;
    int64_t rt;
    const char* r;
    // Distances depend on the pair. Box to point runs to the nearest edge, so (2,2),(0,0) to (5,6)
    // is 5 from the offsets 3 and 4, and a point inside gives 0. Box to box runs between centers,
    // (1,1) to (4,5), again 5. Circle to circle subtracts both radii, 5-1-1 = 3, and stops at 0
    // when they overlap. A point beyond the end of a segment measures to that end: (3,4) to (2,0)
    // is the root of 17.
    const char* out;
  } cases[] = {
      {P, "(1,2)", "+", P, "(3,4)", "(4,6)"},
      {P, "(1,2)", "-", P, "(3,5)", "(-2,-3)"},
      {P, "(1,2)", "*", P, "(3,4)", "(-5,10)"},
      {P, "(-5,10)", "/", P, "(3,4)", "(1,2)"},
      {P, "(1,1)", "/", P, "(0,0)", "22012 division by zero"},
      {P, "(1,1)", "/", P, "(-0,0)", "22012 division by zero"},
      {P, "(1,1)", "/", P, "(1e-200,0)", "22012 division by zero"},
      {P, "(0,0)", "<->", P, "(3,4)", "5"},
      {P, "(0,0)", "~=", P, "(0.000001,0)", "t"},
      {P, "(0,0)", "~=", P, "(0.0000011,0)", "f"},
      {P, "(1000000000,0)", "~=", P, "(1000000000.5,0)", "f"},
      {P, "(1e-7,0)", "~=", P, "(-1e-7,0)", "t"},
      {P, "(1,0)", "<<", P, "(1.0000001,0)", "f"},
      {P, "(1,0)", "<<", P, "(2,0)", "t"},
      {P, "(2,0)", ">>", P, "(1,0)", "t"},
      {P, "(0,1)", "<^", P, "(0,2)", "t"},
      {P, "(0,1)", ">^", P, "(0,2)", "f"},
      {P, "(1,5)", "?|", P, "(1.0000005,0)", "t"},
      {P, "(1,5)", "?-", P, "(3,5)", "t"},
      // A NaN fails every tolerant comparison, as in PostgreSQL; points
      // and lines holding one are equal only when exactly equal.
      {P, "(nan,0)", ">>", P, "(inf,0)", "f"},
      {P, "(1,1)", "<<", P, "(nan,1)", "f"},
      {P, "(nan,1)", "~=", P, "(nan,1)", "t"},
      {N, "{nan,1,2}", "=", N, "{nan,1,2}", "t"},
      {N, "{1,1,nan}", "=", N, "{1,1,2}", "f"},
      {C, "<(0,0),1>", "<", C, "<(0,0),nan>", "f"},
      {C, "<(0,0),nan>", "=", C, "<(0,0),nan>", "f"},
      {C, "<(0,0),nan>", ">=", C, "<(0,0),1>", "f"},
      {C, "<(0,0),nan>", "@>", P, "(0,0)", "f"},
      {B, "(nan,1),(2,3)", "=", B, "(nan,1),(2,3)", "f"},
      {B, "(nan,1),(2,3)", "&&", B, "(0,1),(2,3)", "f"},
      {L, "[(nan,1),(2,3)]", "=", L, "[(nan,1),(2,3)]", "t"},
      {L, "[(nan,1),(2,3)]", "?#", L, "[(0,1),(2,3)]", "f"},
      {B, "(1,1),(0,0)", "*", P, "(1,1)", "(0,2),(0,0)"},
      {B, "(1,1),(0,0)", "*", P, "(0,0)", "(0,0),(0,0)"},
      {B, "(1,1),(0,0)", "/", P, "(0,0)", "22012 division by zero"},
      {B, "(1,1),(0,0)", "+", P, "(1,2)", "(2,3),(1,2)"},
      {B, "(2,2),(0,0)", "@>", P, "(2.0000005,1)", "f"},  // exact, unlike the box comparisons
      {B, "(2,2),(0,0)", "@>", P, "(2,0)", "t"},
      {C, "<(0,0),1>", "@>", P, "(1.0000001,0)", "f"},
      {B, "(2,2),(0,0)", "<->", P, "(5,6)", "5"},
      {P, "(1,1)", "<->", B, "(2,2),(0,0)", "0"},
      {P, "(3,1)", "<@", B, "(2,2),(0,0)", "f"},
      {C, "<(0,0),1>", "*", P, "(0,2)", "<(0,0),2>"},
      {C, "<(1,0),1>", "*", P, "(0,1)", "<(0,1),1>"},
      {C, "<(0,0),2>", "/", P, "(0,2)", "<(0,0),1>"},
      {C, "<(0,0),1>", "-", P, "(1,1)", "<(-1,-1),1>"},
      {C, "<(0,0),1>", "/", P, "(0,0)", "22012 division by zero"},
      {C, "<(0,0),1>", "@>", P, "(1,0)", "t"},
      {C, "<(0,0),1>", "<->", P, "(3,4)", "4"},
      {P, "(0.5,0)", "<->", C, "<(0,0),1>", "0"},
      {P, "(0,2)", "<@", C, "<(0,0),1>", "f"},
      {A, "[(0,0),(1,1)]", "+", P, "(1,0)", "[(1,0),(2,1)]"},
      {A, "[(0,0),(1,1)]", "+", A, "((2,2),(3,3))", "[(0,0),(1,1),(2,2),(3,3)]"},
      {A, "((0,0))", "+", A, "((2,2),(3,3))", "((0,0),(2,2),(3,3))"},
      {P, "(0,0)", "<@", G, "((0,0),(1,0),(0,1))", "t"},
      {P, "(0.5,0)", "<@", G, "((0,0),(1,0),(0,1))", "t"},
      {P, "(0.5,-0.0000005)", "<@", G, "((0,0),(1,0),(0,1))", "t"},
      {P, "(0.5,-0.01)", "<@", G, "((0,0),(1,0),(0,1))", "f"},
      {P, "(0.2,0.2)", "<@", G, "((0,0),(1,0),(0,1))", "t"},
      {P, "(0.2,0.2)", "<->", G, "((0,0),(1,0),(0,1))", "0"},
      {P, "(0,0)", "<->", G, "((1,1))", "NULL"},
      {P, "(1,1)", "<@", G, "((1,1))", "f"},
      {P, "(1,1)", "<->", G, "((0,0),(2,0))", "1"},
      {P, "(3,4)", "<->", G, "((0,0),(0,-1),(-1,0))", "5"},
      {G, "((0,0),(4,0),(4,4),(0,4))", "@>", P, "(2,2)", "t"},
      {G, "((0,0),(4,0),(2,1),(4,4),(0,4))", "@>", P, "(3,2)", "f"},  // in the notch of a concave polygon
      {P, "(1,1)", "<@", L, "[(0,0),(2,2)]", "t"},
      {P, "(0,2)", "<->", L, "[(0,0),(2,2)]", "1.4142135623730951"},
      {L, "[(0,0),(2,0)]", "<->", P, "(3,4)", "4.123105625617661"},
      {L, "[(0,0),(0,0)]", "<->", P, "(3,4)", "5"},
      {B, "(1,1),(0,0)", "&&", B, "(2,1),(1,0)", "t"},
      {B, "(1,1),(0,0)", "?#", B, "(2,1),(1,0)", "t"},
      {B, "(1,1),(0,0)", "<<", B, "(2,1),(1,0)", "f"},
      {B, "(1,1),(0,0)", "<<", B, "(3,1),(2,0)", "t"},
      {B, "(1,1),(0,0)", "&<", B, "(2,1),(1,0)", "t"},
      {B, "(2,1),(1,0)", "&>", B, "(1,1),(0,0)", "t"},
      {B, "(3,1),(2,0)", ">>", B, "(1,1),(0,0)", "t"},
      {B, "(1,1),(0,0)", "<^", B, "(1,2),(0,1)", "t"},
      {B, "(1,2),(0,1)", ">^", B, "(1,1),(0,0)", "t"},
      {B, "(1,1),(0,0)", "#", B, "(2,2),(1,1)", "(1,1),(1,1)"},
      {B, "(1,1),(0,0)", "#", B, "(3,3),(2,2)", "NULL"},
      {B, "(4,4),(0,0)", "@>", B, "(2,2),(1,1)", "t"},
      {B, "(4,4),(0,0)", "<@", B, "(2,2),(1,1)", "f"},
      {B, "(2,2),(1,1)", "<@", B, "(4,4),(0,0)", "t"},
      {B, "(2,2),(0,0)", "<->", B, "(5,6),(3,4)", "5"},
      {B, "(1,1),(0,0)", "~=", B, "(1.0000001,1),(0,0)", "t"},
      {B, "(1,1),(0,0)", "=", B, "(6,6),(5,5)", "t"},
      {B, "(1,1),(0,0)", "<", B, "(2,2),(0,0)", "t"},
      {B, "(1,1),(0,0)", ">=", B, "(6,6),(5,5)", "t"},
      {B, "(1,1),(0,0)", ">", B, "(6,6),(5,5)", "f"},
      {C, "<(0,0),1>", "&&", C, "<(2,0),1>", "t"},
      {C, "<(0,0),1>", "&&", C, "<(2.1,0),1>", "f"},
      {C, "<(0,0),1>", "<<", C, "<(2,0),1>", "f"},
      {C, "<(0,0),1>", "<<", C, "<(3,0),1>", "t"},
      {C, "<(3,0),1>", ">>", C, "<(0,0),1>", "t"},
      {C, "<(0,0),1>", "<^", C, "<(0,2),1>", "t"},
      {C, "<(0,2),1>", ">^", C, "<(0,0),1>", "t"},
      {C, "<(0,0),2>", "@>", C, "<(1,0),1>", "t"},
      {C, "<(1,0),1>", "<@", C, "<(0,0),2>", "t"},
      {C, "<(0,0),1>", "<->", C, "<(5,0),1>", "3"},
      {C, "<(0,0),1>", "<->", C, "<(1,0),1>", "0"},
      {C, "<(0,0),1>", "~=", C, "<(0,0),1.0000001>", "t"},
      {C, "<(0,0),1>", "=", C, "<(5,5),1>", "t"},
      {C, "<(0,0),1>", "<=", C, "<(0,0),2>", "t"},
      {G, "((0,0),(2,0),(2,2),(0,2))", "&&", G, "((1,1),(3,1),(3,3),(1,3))", "t"},
      {G, "((0,0),(4,0),(4,4),(0,4))", "&&", G, "((1,1),(2,1),(2,2))", "t"},  // one inside the other
      {G, "((0,0),(1,0),(0,1))", "&&", G, "((5,5),(6,5),(5,6))", "f"},
      {G, "((0,0),(2,0),(0,2))", "&&", G, "((2,2),(1.5,1.5),(2,1.5))", "f"},  // bounding boxes meet, shapes do not
      {G, "((0,0),(1,0),(1,1),(0,1))", "~=", G, "((1,1),(1,0),(0,0),(0,1))", "t"},
      {G, "((0,0),(1,0),(1,1),(0,1))", "~=", G, "((0,0),(1,1),(1,0),(0,1))", "f"},
      {G, "((0,0),(1,0),(1,1))", "~=", G, "((0,0),(1,0))", "f"},
      {G, "((0,0),(4,0),(4,4),(0,4))", "@>", G, "((1,1),(2,1),(2,2))", "t"},
      {G, "((1,1),(2,1),(2,2))", "<@", G, "((0,0),(4,0),(4,4),(0,4))", "t"},
      {G, "((0,0),(4,0),(4,4),(0,4))", "<@", G, "((1,1),(2,1),(2,2))", "f"},
      // Only vertices are tested: the inner edge from (1,3.5) to (3,1)
      // crosses the container's notch.
      {G, "((0,0),(4,0),(4,4),(0,4),(0,3),(2.5,2),(0,1))", "@>", G, "((3,1),(3,3),(1,3.5))", "t"},
      {L, "[(0,0),(2,2)]", "#", L, "[(0,2),(2,0)]", "(1,1)"},
      {L, "[(0,0),(2,0)]", "?#", L, "[(1,0),(3,0)]", "t"},
      {L, "[(0,0),(2,0)]", "#", L, "[(1,0),(3,0)]", "NULL"},
      {L, "[(0,0),(1,0)]", "?#", L, "[(2,0),(3,5)]", "f"},
      {L, "[(0,0),(1,0)]", "#", L, "[(2,1),(2,-1)]", "NULL"},
      {L, "[(0,0),(2,0)]", "?#", L, "[(2,0),(3,5)]", "t"},  // touching at an end
      {L, "[(0,0),(1,1)]", "=", L, "[(1,1),(0,0)]", "f"},
      {L, "[(0,0),(1,1)]", "=", L, "[(0,0),(1,1.0000001)]", "t"},
      {L, "[(0,0),(1,1)]", "?||", L, "[(5,0),(6,1)]", "t"},
      {L, "[(0,0),(1,1)]", "?-|", L, "[(0,0),(1,-1)]", "t"},
      {L, "[(0,0),(1,1)]", "?-|", L, "[(0,0),(1,0)]", "f"},
      {N, "{1,2,3}", "=", N, "{2,4,6}", "t"},
      {N, "{1,2,3}", "=", N, "{2,4,7}", "f"},
      {N, "{1,-1,0}", "#", N, "{1,-1,1}", "NULL"},
      {N, "{1,-1,0}", "#", N, "{1,1,-2}", "(1,1)"},
      {N, "{1,-1,0}", "?||", N, "{2,-2,5}", "t"},
      {N, "{1,-1,0}", "?-|", N, "{1,1,0}", "t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply(c.lt, c.l, c.op, c.rt, c.r), c.out) << c.l << " " << c.op << " " << c.r;
  }
  // Pairs and operators outside the table are refused, never misread.
  struct Missing {
    int64_t lt;
    const char* l;
    const char* op;
    int64_t rt;
    const char* r;
  } missing[] = {
      {A, "((0,0),(1,1))", "@>", P, "(0,0)"},
      {A, "((0,0),(1,1))", "<->", P, "(0,0)"},
      {P, "(0,0)", "=", P, "(0,0)"},
      {A, "((0,0),(1,1))", "-", A, "((0,0),(1,1))"},
      {G, "((0,0))", "<->", P, "(0,0)"},
  };
  for (const Missing& c : missing) {
    // Calls the operator directly, because apply expects a nonzero result type and would fail on
    // these rows before reaching the refusal.
    Value r = f_ty_geo_op(T(c.op), I(c.lt), read(c.lt, c.l), I(c.rt), read(c.rt, c.r));
    // There is no result type to pass here. The bool oid is a filler that shown does not use when
    // the result is an error.
    EXPECT_EQ(shown(oid::kBool, r), "42883 operator does not exist") << c.l << " " << c.op << " " << c.r;
  }
}

// The function on arguments read from their texts as their types, printed as
// its result type.
std::string call(const char* name, std::vector<std::pair<int64_t, const char*>> args) {
  // Two parallel lists: entry i of types describes entry i of values, so both are filled in the
  // same loop step and in argument order.
  Value types = Value::list(), values = Value::list();
  for (const auto& [type, text] : args) {
    types.items().push_back(I(type));
    // Numeric arguments travel as text too, so "-0" reaches the function as a negative zero.
    values.items().push_back(read(type, text));
  }
  Value result_type = f_ty_geo_fn_type(T(name), types);
  EXPECT_NE(result_type.as_native(), 0) << name;
  return shown(result_type.as_native(), f_ty_geo_fn(T(name), types, values));
}

// The point of a polygon is the mean of its vertices: x is (0+4+4)/3 = 2.67 and y is (0+0+3)/3 =
// 1. A circle's box is the inscribed one, with half side 1/sqrt(2) = 0.707, while a box's circle
// passes through its corners, so (2,2),(0,0) gives radius sqrt(2). Polygon area does not depend on
// the direction of the vertices. The radius check is exact, refusing -1e-7 but taking -0, whereas
// the two points of a line must differ by more than the tolerance. Errors here carry 22023, not
// the 22P02 of text input.
TEST_F(GeometricTypes, Functions) {
  constexpr int64_t P = 600, L = 601, A = 602, B = 603, G = 604, C = 718, D = 701;
  struct Case {
    const char* name;
    // Pairs of a type oid and the text to read as that type, in call order.
    std::vector<std::pair<int64_t, const char*>> args;
    const char* out;
  } cases[] = {
      {"point", {{D, "1.5"}, {D, "-2"}}, "(1.5,-2)"},
      {"point", {{B, "(2,2),(0,0)"}}, "(1,1)"},
      {"point", {{C, "<(5,5),1>"}}, "(5,5)"},
      {"point", {{L, "[(0,0),(2,4)]"}}, "(1,2)"},
      {"point", {{G, "((0,0),(4,0),(4,3))"}}, "(2.6666666666666665,1)"},
      {"point", {{G, "((-0,-0))"}}, "(0,0)"},
      {"box", {{P, "(0,0)"}, {P, "(2,-1)"}}, "(2,0),(0,-1)"},
      {"box", {{C, "<(0,0),1>"}}, "(0.7071067811865475,0.7071067811865475),(-0.7071067811865475,-0.7071067811865475)"},
      {"box", {{C, "<(0,0),inf>"}}, "(Infinity,Infinity),(-Infinity,-Infinity)"},
      {"box", {{G, "((0,0),(4,1),(-2,3))"}}, "(4,3),(-2,0)"},
      {"circle", {{P, "(0,0)"}, {D, "-1"}}, "22023 invalid radius"},
      {"circle", {{P, "(0,0)"}, {D, "-0"}}, "<(0,0),-0>"},
      {"circle", {{P, "(0,0)"}, {D, "-1e-7"}}, "22023 invalid radius"},
      {"circle", {{P, "(1,2)"}, {D, "3"}}, "<(1,2),3>"},
      {"circle", {{B, "(2,2),(0,0)"}}, "<(1,1),1.4142135623730951>"},
      {"circle", {{G, "((0,0),(2,0),(2,2),(0,2))"}}, "<(1,1),1.4142135623730951>"},
      {"lseg", {{P, "(0,0)"}, {P, "(1,2)"}}, "[(0,0),(1,2)]"},
      {"lseg", {{B, "(2,2),(0,0)"}}, "[(2,2),(0,0)]"},
      {"line", {{P, "(1,1)"}, {P, "(1.0000005,1)"}}, "22023 invalid line speci\x66ication: must be two distinct points"},
      {"line", {{P, "(0,0)"}, {P, "(0,1)"}}, "{-1,0,0}"},
      {"line", {{P, "(0,0)"}, {P, "(1,1)"}}, "{1,-1,0}"},
      {"path", {{G, "((0,0),(1,1),(1,0))"}}, "((0,0),(1,1),(1,0))"},
      {"polygon", {{B, "(2,1),(0,0)"}}, "((0,0),(0,1),(2,1),(2,0))"},
      {"polygon", {{A, "[(0,0),(1,1),(1,0)]"}}, "22023 open path cannot be converted to polygon"},
      {"polygon", {{A, "((0,0),(1,1),(1,0))"}}, "((0,0),(1,1),(1,0))"},
      {"area", {{A, "[(0,0),(1,1),(1,0)]"}}, "NULL"},
      {"area", {{A, "((0,0),(1,1),(1,0))"}}, "0.5"},
      {"area", {{G, "((0,0),(4,0),(4,3))"}}, "6"},
      {"area", {{G, "((0,0),(0,3),(4,0))"}}, "6"},  // clockwise
      {"area", {{G, "((1,1))"}}, "0"},
      {"area", {{C, "<(0,0),1>"}}, "3.141592653589793"},
      {"area", {{B, "(3,2),(1,1)"}}, "2"},
      {"center", {{B, "(2,2),(0,0)"}}, "(1,1)"},
      {"center", {{C, "<(5,6),1>"}}, "(5,6)"},
      {"length", {{A, "((0,0),(3,0),(3,4))"}}, "12"},
      {"length", {{A, "[(0,0),(3,0),(3,4)]"}}, "7"},
      {"length", {{A, "((0,0),(3,4))"}}, "5"},
      {"length", {{L, "[(0,0),(3,4)]"}}, "5"},
      {"npoints", {{A, "[(0,0),(1,1)]"}}, "2"},
      {"npoints", {{G, "((0,0),(1,1),(1,0))"}}, "3"},
      {"isopen", {{A, "[(0,0),(1,1)]"}}, "t"},
      {"isclosed", {{A, "[(0,0),(1,1)]"}}, "f"},
      {"pclose", {{A, "[(0,0),(1,1)]"}}, "((0,0),(1,1))"},
      {"popen", {{A, "((0,0),(1,1))"}}, "[(0,0),(1,1)]"},
      {"radius", {{C, "<(0,0),1.5>"}}, "1.5"},
      {"diameter", {{C, "<(0,0),1.5>"}}, "3"},
      {"width", {{B, "(3,2),(1,1)"}}, "2"},
      {"height", {{B, "(3,2),(1,1)"}}, "1"},
  };
  // The message reads the first argument without a check, so a row needs at least one argument.
  for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), c.out) << c.name << " " << c.args[0].second;
}

}  // namespace
