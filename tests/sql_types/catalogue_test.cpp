// The catalogue rows, display names with modifiers, element and array types
// and the OID bands; type names resolved with their modifier checks.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// The OID of a user range packs its parts: a slot number times 65536, here 1, plus the subtype
// OID, here 23. The space between holds the kind in steps of 16384: the range itself, its
// multirange, the range's array and the multirange's array.
constexpr int64_t kRange = oid::kUserRangeBase + 65536 + 23;

TEST(Catalogue, RowsAndDisplayNames) {
  struct Case {
    int64_t type, typmod;
    // The row holds OID, internal name, display name, length and category letter. Null means the
    // case checks the display name alone.
    const char* info;
    // The modifier is read by type: 14 on 1042 is length 10 after taking off 4, while 3 on time is
    // the precision as it stands, and integer ignores its 99. On an array it belongs to the
    // element, so it is printed before the brackets.
    const char* display;
  } cases[] = {
      {1042, -1, "[1042, \"bpchar\", \"character\", -1, \"S\"]", "bpchar"},
      {1042, 14, nullptr, "character(10)"},
      {18, -1, "[18, \"char\", \"\\\"char\\\"\", 1, \"Z\"]", "\"char\""},
      {1700, 10 * 65536 + 2 + 4, nullptr, "numeric(10,2)"},
      {1700, -1, nullptr, "numeric"},
      {1043, 24, nullptr, "character varying(20)"},
      {1015, 24, "[1015, \"_varchar\", \"character varying[]\", -1, \"A\"]", "character varying(20)[]"},
      {1007, -1, nullptr, "integer[]"},
      {22, -1, "[22, \"int2vector\", \"int2vector\", -1, \"A\"]", "int2vector"},
      {1083, 3, nullptr, "time(3) without time zone"},
      {1114, 0, nullptr, "timestamp(0) without time zone"},
      {1184, 6, nullptr, "timestamp(6) with time zone"},
      {1186, 2, nullptr, "interval(2)"},
      {23, 99, nullptr, "integer"},
      {1004, -1, "[1004, \"?\", \"?\", -1, \"U\"]", "?"},
      {oid::kUserArrayBase + oid::kEnumBase, -1, "[1610612736, \"_anyenum\", \"anyenum[]\", -1, \"A\"]", "anyenum[]"},
      {oid::kEnumBase, -1, "[536870912, \"anyenum\", \"anyenum\", 4, \"E\"]", "anyenum"},
      {oid::kDomainBase, -1, "[805306368, \"record\", \"record\", -1, \"C\"]", "record"},
      {16384 + oid::kUserArrayBase, -1, nullptr, "record[]"},
      {705, -1, "[705, \"unknown\", \"unknown\", -2, \"X\"]", "unknown"},
  };
  for (const Case& c : cases) {
    if (c.info) {
      EXPECT_EQ(show(f_ty_info(I(c.type))), c.info) << c.type;
    }
    EXPECT_EQ(f_ty_display(I(c.type), I(c.typmod)).text_view(), c.display) << c.type;
  }
  // The plain name of 1042 is "character", yet its display without a modifier is "bpchar", because
  // a bare "character" in a type name resolves to length 1.
  EXPECT_EQ(f_ty_name(I(1042)).text_view(), "character");
}

TEST(Catalogue, ElementsArraysAndBands) {
  struct Case {
    // Zero means there is no such type. The two lookups are not always inverses: int2vector (22)
    // has element 21, but the array of 21 is 1005, and 22 has an array type of its own, 1006.
    int64_t type, elem, array_of;
  } cases[] = {
      {21, 0, 1005},         {22, 21, 1006},        {26, 0, 1028},           {30, 26, 1013},
      {1007, 23, 0},         {2249, 0, 0},          {1004, 0, 0},            {705, 0, 0},
      {3905, 3904, 0},       {6150, 4451, 0},       {4451, 0, 6150},         {718, 0, 719},
      {16384, 0, 16384 + oid::kUserArrayBase},      {kRange, 0, kRange + 32768},
      {kRange + 16384, 0, kRange + 49152},          {kRange + 32768, kRange, 0},
      {kRange + 49152, kRange + 16384, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_elem(I(c.type)).as_native(), c.elem) << c.type;
    EXPECT_EQ(f_ty_array_of(I(c.type)).as_native(), c.array_of) << c.type;
  }
  // Slot 1 and subtype 23 must pack to the same number as the hand-built constant.
  EXPECT_EQ(f_ty_ur_oid(I(1), I(23)).as_native(), kRange);
  EXPECT_EQ(f_ty_ur_kind(I(kRange)).as_native(), 0);
  // 49152 is three steps of 16384, so the array of the multirange is kind 3.
  EXPECT_EQ(f_ty_ur_kind(I(kRange + 49152)).as_native(), 3);
  EXPECT_EQ(f_ty_range_elem(I(kRange)).as_native(), 23);
  EXPECT_EQ(f_ty_mr_of(I(3926)).as_native(), 4536);
  // A user multirange lies at a fixed distance from its range, whereas the built-in pair 3926 and
  // 4536 has no such spacing. A type that is no range gives 0.
  EXPECT_EQ(f_ty_mr_of(I(kRange)).as_native(), kRange + 16384);
  EXPECT_EQ(f_ty_mr_of(I(23)).as_native(), 0);
  EXPECT_TRUE(f_ty_is_range(I(kRange)));
  EXPECT_TRUE(f_ty_is_multirange(I(kRange + 16384)));
  EXPECT_TRUE(f_ty_is_domain(I(oid::kDomainBase)));
  // The domain band ends just below kUserArrayBase. With enums from 536870912, domains from
  // 805306368 and arrays from 1073741824, the checks here take both edges of the domain band and
  // the start of the enum band.
  EXPECT_TRUE(f_ty_is_domain(I(oid::kUserArrayBase - 1)));
  EXPECT_FALSE(f_ty_is_domain(I(oid::kUserArrayBase)));
  EXPECT_FALSE(f_ty_is_domain(I(oid::kEnumBase)));
  EXPECT_FALSE(f_ty_is_datetime(I(1186)));
  EXPECT_EQ(f_ty_num_rank(I(700)).as_native(), 5);
  EXPECT_EQ(f_ty_num_rank(I(701)).as_native(), 6);
  // Rank 0 marks a type outside the ladder: oid is stored as a number but has no numeric rank, and
  // float4 has a numeric rank but no integer one.
  EXPECT_EQ(f_ty_num_rank(I(26)).as_native(), 0);
  EXPECT_EQ(f_ty_int_rank(I(700)).as_native(), 0);
}

// Builds a type name in the shape f_ty_resolve reads: name, modifier list, array flag and a final
// number. An empty modifier list differs from {0}: bare "char" gets length 1, but "char" with 0 is
// an error.
Value tree(const char* name, std::initializer_list<int64_t> mods = {}, bool array = false) {
  Value m = Value::list();
  for (int64_t x : mods) m.items().push_back(I(x));
  return Value::list({T(name), m, Value::boolean(array), I(1)});
}

TEST(TypeNames, Resolution) {
  struct Case {
    Value tree;
    // The modifier is already encoded: numeric(10,2) is 10 * 65536 + 2 + 4 = 655366, and
    // numeric(10) is 655364 with scale 0. Timestamp precision is stored as it is, so 0 is a real
    // modifier and -1 means none. The third field keeps the serial name, since the OID alone, 23,
    // is that of a plain integer.
    const char* result;  // [oid, typmod, serial] or "SQLSTATE message"
  } cases[] = {
      {tree("varchar"), "[1043, -1, null]"},
      {tree("character varying", {10}), "[1043, 14, null]"},
      {tree("char"), "[1042, 5, null]"},
      {tree("bpchar"), "[1042, -1, null]"},
      {tree("character", {3}), "[1042, 7, null]"},
      {tree("char", {0}), "22023 length for type char must be at least 1"},
      {tree("varchar", {1, 2}), "42601 invalid type modifier"},
      {tree("numeric", {10, 2}), "[1700, 655366, null]"},
      {tree("numeric", {10}), "[1700, 655364, null]"},
      {tree("numeric", {1000, 1000}), "[1700, 65537004, null]"},
      {tree("decimal"), "[1700, -1, null]"},
      {tree("numeric", {1001}), "22023 NUMERIC precision 1001 must be between 1 and 1000"},
      {tree("numeric", {0}), "22023 NUMERIC precision 0 must be between 1 and 1000"},
      {tree("numeric", {5, 6}), "22023 NUMERIC scale 6 must be between 0 and precision 5"},
      {tree("numeric", {1, 2, 3}), "42601 invalid NUMERIC type modifier"},
      {tree("float", {24}), "[700, -1, null]"},
      {tree("float", {25}), "[701, -1, null]"},
      {tree("float"), "[701, -1, null]"},
      {tree("float", {0}), "22023 precision for type float must be at least 1 bit"},
      {tree("float", {54}), "22023 precision for type float must be less than 54 bits"},
      {tree("float", {1, 2}), "42601 invalid type modifier"},
      {tree("real", {1}), "42601 type modifier is not allowed for type \"float4\""},
      {tree("double precision", {1}), "42601 type modifier is not allowed for type \"float8\""},
      {tree("timestamp", {6}), "[1114, 6, null]"},
      {tree("timestamp", {0}), "[1114, 0, null]"},
      {tree("timestamp", {7}), "22023 precision 7 must be between 0 and 6"},
      {tree("interval", {3}), "[1186, 3, null]"},
      {tree("time with time zone"), "0A000 type time with time zone is not supported by this engine"},
      {tree("timetz"), "0A000 type timetz is not supported by this engine"},
      {tree("foo"), "42704 type \"foo\" does not exist"},
      {tree("cid"), "42704 type \"cid\" does not exist"},
      {tree("serial"), "[23, -1, \"serial\"]"},
      {tree("bigserial", {1}), "42601 type modifier is not allowed for type \"int8\""},
      {tree("serial", {}, true), "0A000 array of serial is not implemented"},
      {tree("int", {}, true), "[1007, -1, null]"},
      {tree("varchar", {10}, true), "[1015, 14, null]"},
      {tree("trigger", {}, true), "0A000 arrays of type trigger are not supported by this engine"},
      {tree("\"char\""), "[18, -1, null]"},
      {tree("\"char\"", {}, true), "[1002, -1, null]"},
      {tree("int4multirange"), "[4451, -1, null]"},
      {tree("circle", {}, true), "[719, -1, null]"},
      {tree("boolean", {1}), "42601 type modifier is not allowed for type \"bool\""},
  };
  for (const Case& c : cases) {
    // Errors about a refused modifier name the type the alias resolved to, so "real" is reported
    // as "float4" and "bigserial" as "int8".
    Value r = f_ty_resolve(c.tree);
    std::string got = ok(r) ? show(value(r)) : sqlstate(r) + " " + message(r);
    // The tree is printed on a mismatch because many rows share a name and differ in their
    // modifiers alone.
    EXPECT_EQ(got, c.result) << show(c.tree);
  }
}

}  // namespace
