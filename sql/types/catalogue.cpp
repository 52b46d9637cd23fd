// The type catalogue: the 59 built-in rows, the derived rows of arrays, enums
// and other user types, element types, display names with modifiers, and the
// family tests that read a type's kind off its OID bands. Nothing here fails:
// an unknown OID has the row [oid, "?", "?", -1, "U"].
#include <array>
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::small;

// A type has two names: int4 is the catalogue name and integer the SQL spelling shown in messages.
// A length of -1 means variable, and -2 a null-terminated string.
struct Row {
  int64_t oid;
  const char* name;
  const char* display;
  int64_t length;
  const char* category;
};

// Lookup is a linear scan that takes the first match, so order is free but an OID must not appear
// twice. Array types have no row here; info() builds theirs from the element.
constexpr Row kRows[] = {
    {16, "bool", "boolean", 1, "B"},
    {17, "bytea", "bytea", -1, "U"},
    {18, "char", "\"char\"", 1, "Z"},
    {19, "name", "name", 64, "S"},
    {20, "int8", "bigint", 8, "N"},
    {21, "int2", "smallint", 2, "N"},
    {22, "int2vector", "int2vector", -1, "A"},
    {23, "int4", "integer", 4, "N"},
    {24, "regproc", "regproc", 4, "N"},
    {25, "text", "text", -1, "S"},
    {26, "oid", "oid", 4, "N"},
    {27, "tid", "tid", 6, "U"},
    {28, "xid", "xid", 4, "U"},
    {29, "cid", "cid", 4, "U"},
    {30, "oidvector", "oidvector", -1, "A"},
    {114, "json", "json", -1, "U"},
    {600, "point", "point", 16, "G"},
    {601, "lseg", "lseg", 32, "G"},
    {602, "path", "path", -1, "G"},
    {603, "box", "box", 32, "G"},
    {604, "polygon", "polygon", -1, "G"},
    {628, "line", "line", 24, "G"},
    {700, "float4", "real", 4, "N"},
    {701, "float8", "double precision", 8, "N"},
    {705, "unknown", "unknown", -2, "X"},
    {718, "circle", "circle", 24, "G"},
    {1042, "bpchar", "character", -1, "S"},
    {1043, "varchar", "character varying", -1, "S"},
    {1082, "date", "date", 4, "D"},
    {1083, "time", "time without time zone", 8, "D"},
    {1114, "timestamp", "timestamp without time zone", 8, "D"},
    {1184, "timestamptz", "timestamp with time zone", 8, "D"},
    {1186, "interval", "interval", 16, "T"},
    {1700, "numeric", "numeric", -1, "N"},
    {1790, "refcursor", "refcursor", -1, "U"},
    {2205, "regclass", "regclass", 4, "N"},
    {2206, "regtype", "regtype", 4, "N"},
    {2249, "record", "record", -1, "P"},
    {2275, "cstring", "cstring", -2, "P"},
    {2278, "void", "void", 4, "P"},
    {2279, "trigger", "trigger", 4, "P"},
    {2950, "uuid", "uuid", 16, "U"},
    {3802, "jsonb", "jsonb", -1, "U"},
    {3838, "event_trigger", "event_trigger", 4, "P"},
    {3904, "int4range", "int4range", -1, "R"},
    {3906, "numrange", "numrange", -1, "R"},
    {3908, "tsrange", "tsrange", -1, "R"},
    {3910, "tstzrange", "tstzrange", -1, "R"},
    {3912, "daterange", "daterange", -1, "R"},
    {3926, "int8range", "int8range", -1, "R"},
    {4072, "jsonpath", "jsonpath", -1, "U"},
    {4089, "regnamespace", "regnamespace", 4, "N"},
    {4096, "regrole", "regrole", 4, "N"},
    {4451, "int4multirange", "int4multirange", -1, "R"},
    {4532, "nummultirange", "nummultirange", -1, "R"},
    {4533, "tsmultirange", "tsmultirange", -1, "R"},
    {4534, "tstzmultirange", "tstzmultirange", -1, "R"},
    {4535, "datemultirange", "datemultirange", -1, "R"},
    {4536, "int8multirange", "int8multirange", -1, "R"},
};
static_assert(std::size(kRows) == 59, "the built-in catalogue has 59 rows");

// The built-in array types in the order f_ty_array_of searches them.
struct Pair {
  int64_t array, element;
};
// This table serves both directions: kElements is filled from it, and f_ty_array_of scans it by
// element. A type missing from the second column, such as record (2249), gets array type 0.
constexpr Pair kArrays[] = {
    {1000, 16},   {1001, 17},   {1002, 18},   {1003, 19},   {1005, 21},   {1006, 22},   {1007, 23},
    {1008, 24},   {1009, 25},   {1010, 27},   {1011, 28},   {1012, 29},   {1013, 30},   {1014, 1042},
    {1015, 1043}, {1016, 20},   {1021, 700},  {1022, 701},  {1028, 26},   {1115, 1114}, {1182, 1082},
    {1183, 1083}, {1185, 1184}, {1187, 1186}, {1231, 1700}, {2210, 2205}, {2211, 2206}, {2951, 2950},
    {3807, 3802}, {4073, 4072}, {4090, 4089}, {4097, 4096}, {2201, 1790}, {6150, 4451}, {6151, 4532},
    {6152, 4533}, {6153, 4534}, {6155, 4535}, {6157, 4536}, {199, 114},   {3905, 3904}, {3927, 3926},
    {3907, 3906}, {3909, 3908}, {3911, 3910}, {3913, 3912}, {1017, 600},  {1018, 601},  {1019, 602},
    {1020, 603},  {1027, 604},  {629, 628},   {719, 718},
};
static_assert(std::size(kArrays) == 53, "53 built-in types have an array type");

// The element type of each built-in array type by OID, 0 for the others:
// every comparison asks whether its type is an array.
constexpr int64_t kLastArray = 6157;
// The table is filled at compile time, so kLastArray must be the highest array OID above; a larger
// one would index past the end and stop the build. For example, slot 1007 holds 23.
constexpr auto kElements = [] {
  std::array<int32_t, kLastArray + 1> out{};
  for (const Pair& p : kArrays) out[size_t(p.array)] = int32_t(p.element);
  return out;
}();

struct Triple {
  int64_t multirange, range, array;
};
// Each row ties a multirange to its range and to the array type of the multirange. The ranges
// repeat in kRanges and in the switch of f_ty_range_elem, so a new one must be added in all three
// places.
constexpr Triple kMultiranges[] = {{4451, 3904, 6150}, {4532, 3906, 6151}, {4533, 3908, 6152},
                                   {4534, 3910, 6153}, {4535, 3912, 6155}, {4536, 3926, 6157}};
constexpr int64_t kRanges[] = {3904, 3926, 3906, 3908, 3910, 3912};

// Null is the usual answer for arrays, enums and other user types, so callers must test the
// pointer.
const Row* builtin(int64_t oid) {
  for (const Row& row : kRows)
    if (row.oid == oid) return &row;
  return nullptr;
}

// User range OIDs come in groups of four blocks of 16384: 0 is the range, 1 its multirange, 2 the
// array of the range and 3 the array of the multirange. This needs kUserRangeBase to be a multiple
// of 65536. Below the base the answer is -1, which matches no kind.
int64_t ur_kind(int64_t oid) { return oid < oid::kUserRangeBase ? -1 : (oid / 16384) % 4; }

// The result is 0 for a type that is not an array. The highest band is tested first, because a
// range OID would also pass the test for user arrays.
int64_t elem(int64_t oid) {
  if (oid >= oid::kUserRangeBase) {
    int64_t kind = ur_kind(oid);
    // An array lies two blocks above its element, so taking off 32768 turns kind 2 into 0 and kind
    // 3 into 1.
    return kind == 2 || kind == 3 ? oid - 32768 : 0;
  }
  if (oid >= oid::kUserArrayBase) return oid - oid::kUserArrayBase;
  // The two vector types are absent from the first column of kArrays, so their elements are named
  // here.
  if (oid == oid::kInt2Vector) return oid::kInt2;
  if (oid == oid::kOidVector) return oid::kOid;
  // The bounds test keeps negative OIDs and those beyond the table from indexing it.
  return oid >= 0 && oid < int64_t(kElements.size()) ? kElements[size_t(oid)] : 0;
}

bool is_enum(int64_t oid) { return oid >= oid::kEnumBase && oid < oid::kDomainBase; }

// The row of a type as plain fields; arrays are built from their element's
// row, which is never itself an array, so this recursion is one level deep.
struct Info {
  std::string name, display;
  int64_t length;
  std::string category;
};

// Built-in rows win over the array rule. Otherwise int2vector, which has an element type, would
// come out as _int2.
Info info(int64_t oid) {
  if (const Row* row = builtin(oid)) return {row->name, row->display, row->length, row->category};
  if (int64_t e = elem(oid); e > 0) {
    // For 1007 the element is 23, which gives _int4, integer[], length -1 and category A.
    Info element = info(e);
    return {"_" + element.name, element.display + "[]", -1, "A"};
  }
  if (is_enum(oid)) return {"anyenum", "anyenum", 4, "E"};
  // Enums have been taken out above, so this is the row of every other user OID that is not an
  // array.
  if (oid >= oid::kFirstUser) return {"record", "record", -1, "C"};
  return {"?", "?", -1, "U"};
}

std::string display(int64_t oid, int64_t typmod) {
  // The modifier belongs to the element: varchar's array with modifier 14 shows as character
  // varying(10)[]. The vectors are left out so that they keep their own names.
  if (int64_t e = elem(oid); e > 0 && oid != oid::kInt2Vector && oid != oid::kOidVector) {
    return display(e, typmod) + "[]";
  }
  // Without a modifier this shows bpchar, not the character of its row, since plain character
  // means length 1 in SQL. Modifier 9 shows as character(5), as stored lengths are 4 too high.
  if (oid == oid::kBpchar) return typmod < 0 ? "bpchar" : "character(" + std::to_string(typmod - 4) + ")";
  std::string name = info(oid).display;
  if (typmod < 0) return name;
  switch (oid) {
    case oid::kVarchar: return name + "(" + std::to_string(typmod - 4) + ")";
    case oid::kNumeric: {
      // Precision sits above the low 16 bits and scale within them, again 4 too high. For 655366,
      // t is 655362, which gives 10 and 2, shown as numeric(10,2).
      int64_t t = typmod - 4;
      return name + "(" + std::to_string(t / 65536) + "," + std::to_string(t % 65536) + ")";
    }
    // The precision goes after the first word, so the name is cut after the four letters of time:
    // time(3) without time zone. Here the modifier is the precision itself, with no 4 to take off.
    case oid::kTime: return "time(" + std::to_string(typmod) + ")" + name.substr(4);
    case oid::kTimestamp:
    // The cut at 9 is the length of the word timestamp and fits both types, whose display names
    // differ only after it.
    case oid::kTimestamptz: return "timestamp(" + std::to_string(typmod) + ")" + name.substr(9);
    case oid::kInterval: return name + "(" + std::to_string(typmod) + ")";
    default: return name;
  }
}

// The ranks order the exact numbers from narrow to wide, and 0 means that the type is not one of
// them. f_ty_is_numeric relies on that zero.
int64_t int_rank(int64_t oid) {
  switch (oid) {
    case oid::kInt2: return 1;
    case oid::kInt4: return 2;
    case oid::kInt8: return 3;
    case oid::kNumeric: return 4;
    default: return 0;
  }
}

}  // namespace

Value f_ty_ok(const Value& value) { return detail::ok(value); }

// A failure is [false, [sqlstate, message]]. Code that already holds such an inner pair, as
// f_ty_cast_tz does with a nesting fault, wraps it with false directly.
Value f_ty_err(const Value& sqlstate, const Value& message) {
  return Value::list({Value::boolean(false), Value::list({rt::r_text(sqlstate), rt::r_text(message)})});
}

Value f_ty_info(const Value& oid) {
  Info i = info(small(oid));
  return Value::list({oid, Value::text(i.name), Value::text(i.display), Value::integer(i.length),
                      Value::text(i.category)});
}

Value f_ty_name(const Value& oid) { return Value::text(info(small(oid)).display); }
Value f_ty_display(const Value& oid, const Value& typmod) { return Value::text(display(small(oid), small(typmod))); }
Value f_ty_elem(const Value& oid) { return Value::integer(elem(small(oid))); }

// Having an element type is the whole test, so int2vector and oidvector count as arrays too.
bool f_ty_is_array(const Value& oid) { return elem(small(oid)) > 0; }
bool f_ty_is_enum(const Value& oid) { return is_enum(small(oid)); }
// There is no upper bound, so arrays of user types and user ranges count as well.
bool f_ty_is_user(const Value& oid) { return small(oid) >= oid::kFirstUser; }

bool f_ty_is_reg(const Value& oid) {
  switch (small(oid)) {
    case oid::kRegproc:
    case oid::kRegclass:
    case oid::kRegtype:
    case oid::kRegnamespace:
    case oid::kRegrole: return true;
    default: return false;
  }
}

// The reg types are included because their values are held as integers like an oid, which lets the
// casts treat them alike.
bool f_ty_is_uint(const Value& oid) {
  int64_t o = small(oid);
  return o == oid::kOid || o == oid::kXid || o == oid::kCid || f_ty_is_reg(oid);
}

bool f_ty_is_int(const Value& oid) {
  int64_t o = small(oid);
  return o == oid::kInt8 || o == oid::kInt2 || o == oid::kInt4;
}

bool f_ty_is_datetime(const Value& oid) {
  int64_t o = small(oid);
  return o == oid::kDate || o == oid::kTime || o == oid::kTimestamp || o == oid::kTimestamptz;
}

bool f_ty_is_string(const Value& oid) {
  switch (small(oid)) {
    case oid::kText:
    case oid::kVarchar:
    case oid::kName:
    case oid::kUnknown:
    case oid::kChar:
    case oid::kBpchar:
    // regproc is also a reg type and so passes f_ty_is_uint. Code that asks about both families
    // must choose which to ask first; can_cast asks about strings first.
    case oid::kRegproc:
    case oid::kRefcursor: return true;
    default: return false;
  }
}

bool f_ty_is_float(const Value& oid) {
  int64_t o = small(oid);
  return o == oid::kFloat4 || o == oid::kFloat8;
}

bool f_ty_is_geo(const Value& oid) {
  int64_t o = small(oid);
  // Point to polygon is an unbroken run, 600 to 604, while line (628) and circle (718) lie outside
  // it and are tested by themselves.
  return (o >= oid::kPoint && o <= oid::kPolygon) || o == oid::kLine || o == oid::kCircle;
}

bool f_ty_is_range(const Value& oid) {
  int64_t o = small(oid);
  for (int64_t r : kRanges)
    if (r == o) return true;
  // Only kind 0 counts; multiranges and the arrays of either are other kinds of the same band.
  return ur_kind(o) == 0;
}

bool f_ty_is_multirange(const Value& oid) {
  int64_t o = small(oid);
  for (const Triple& t : kMultiranges)
    if (t.multirange == o) return true;
  return ur_kind(o) == 1;
}

bool f_ty_is_record(const Value& oid) {
  int64_t o = small(oid);
  // Named composite types fill the band from kFirstUser up to the enums, so enums and domains are
  // not records here.
  return o == oid::kRecord || (o >= oid::kFirstUser && o < oid::kEnumBase);
}

bool f_ty_is_domain(const Value& oid) {
  int64_t o = small(oid);
  return o >= oid::kDomainBase && o < oid::kUserArrayBase;
}

// Floats are not numeric by this test, since int_rank gives them 0; f_ty_is_numberish adds them.
bool f_ty_is_numeric(const Value& oid) { return int_rank(small(oid)) > 0; }
bool f_ty_is_numberish(const Value& oid) { return f_ty_is_numeric(oid) || f_ty_is_float(oid); }

bool f_ty_is_temporal(const Value& oid) { return f_ty_is_datetime(oid) || small(oid) == oid::kInterval; }

Value f_ty_ur_kind(const Value& oid) { return Value::integer(ur_kind(small(oid))); }

Value f_ty_range_elem(const Value& range_type) {
  int64_t o = small(range_type);
  switch (o) {
    case 3904: return Value::integer(oid::kInt4);
    case 3926: return Value::integer(oid::kInt8);
    case 3906: return Value::integer(oid::kNumeric);
    case 3908: return Value::integer(oid::kTimestamp);
    case 3910: return Value::integer(oid::kTimestamptz);
    case 3912: return Value::integer(oid::kDate);
    // A user range keeps its subtype in the remainder by 16384. Other OIDs get date, 3912 being
    // named above, so the answer has meaning only once f_ty_is_range has said yes.
    default: return Value::integer(ur_kind(o) == 0 ? o % 16384 : oid::kDate);
  }
}

Value f_ty_mr_range(const Value& multirange_type) {
  int64_t o = small(multirange_type);
  for (const Triple& t : kMultiranges)
    if (t.multirange == o) return Value::integer(t.range);
  // The range lies one block below its multirange. Zero means that the type is not a multirange.
  return Value::integer(ur_kind(o) == 1 ? o - 16384 : 0);
}

Value f_ty_mr_pairs() {
  Value out = Value::list();
  for (const Triple& t : kMultiranges)
    out.items().push_back(Value::list({Value::integer(t.multirange), Value::integer(t.range), Value::integer(t.array)}));
  return out;
}

// This is the inverse of f_ty_elem, with 0 for a type that has no array type. The offsets here and
// in elem() must change together.
Value f_ty_array_of(const Value& oid) {
  int64_t o = small(oid);
  int64_t kind = ur_kind(o);
  // Kinds 2 and 3 are arrays already; they pass this test and the next and end at 0.
  if (kind == 0 || kind == 1) return Value::integer(o + 32768);
  if (o >= oid::kFirstUser && o < oid::kUserArrayBase) return Value::integer(o + oid::kUserArrayBase);
  for (const Pair& p : kArrays)
    if (p.element == o) return Value::integer(p.array);
  return Value::integer(0);
}

// All four kinds start on a multiple of 16384, so the remainder is the subtype for each of them.
// It means nothing for an OID outside the user range band.
Value f_ty_ur_subtype(const Value& oid) { return Value::integer(small(oid) % 16384); }

Value f_ty_mr_of(const Value& range_type) {
  int64_t o = small(range_type);
  // The multirange is the next block up, which f_ty_mr_range undoes.
  if (ur_kind(o) == 0) return Value::integer(o + 16384);
  for (const Triple& t : kMultiranges)
    if (t.range == o) return Value::integer(t.multirange);
  return Value::integer(0);
}

// Each n owns 65536 OIDs, so two ranges over one subtype stay apart. With n = 2 and subtype 23 the
// range is the base plus 131095, its multirange plus 147479 and its array plus 163863. The subtype
// must be below 16384, or it would spill into the next kind.
Value f_ty_ur_oid(const Value& n, const Value& subtype) {
  return rt::r_add(rt::r_add(Value::integer(oid::kUserRangeBase), rt::r_mul(Value::integer(65536), n)), subtype);
}

Value f_ty_len(const Value& oid) { return Value::integer(info(small(oid)).length); }
Value f_ty_category(const Value& oid) { return Value::text(info(small(oid)).category); }
Value f_ty_int_rank(const Value& oid) { return Value::integer(int_rank(small(oid))); }

Value f_ty_num_rank(const Value& oid) {
  int64_t o = small(oid);
  // This maps 700 to 5 and 701 to 6, placing both floats above numeric at 4, so can_cast lets
  // numeric widen to a float implicitly but not the reverse.
  if (o == oid::kFloat4 || o == oid::kFloat8) return Value::integer(o - 695);
  return Value::integer(int_rank(o));
}

// The pair is the unscaled integer and its scale, so 42 becomes [42, 0].
Value f_ty_num_from_int(const Value& n) { return Value::list({rt::r_int(n), Value::integer(0)}); }

namespace {

struct Named {
  const char* name;
  int64_t oid;
};

// The match is exact, including case, and an unknown name gives 0, which is no type's OID. The
// count is passed in because the table arrives as a bare pointer.
Value by_name(const Value& name, const Named* table, size_t count) {
  std::string_view n = detail::text_of(name);
  for (size_t i = 0; i < count; ++i)
    if (n == table[i].name) return Value::integer(table[i].oid);
  return Value::integer(0);
}

// These names and OIDs repeat entries of kRows, and nothing checks that they agree, so a change
// must be made in both.
constexpr Named kRangeNames[] = {{"int4range", 3904}, {"int8range", 3926}, {"numrange", 3906},
                                 {"tsrange", 3908},   {"tstzrange", 3910}, {"daterange", 3912}};
constexpr Named kMultirangeNames[] = {{"int4multirange", 4451}, {"nummultirange", 4532}, {"tsmultirange", 4533},
                                      {"tstzmultirange", 4534}, {"datemultirange", 4535}, {"int8multirange", 4536}};
constexpr Named kGeoNames[] = {{"point", 600},   {"lseg", 601}, {"path", 602},  {"box", 603},
                               {"polygon", 604}, {"line", 628}, {"circle", 718}};

}  // namespace

Value f_ty_range_by_name(const Value& name) { return by_name(name, kRangeNames, std::size(kRangeNames)); }
Value f_ty_mr_by_name(const Value& name) { return by_name(name, kMultirangeNames, std::size(kMultirangeNames)); }
Value f_ty_geo_by_name(const Value& name) { return by_name(name, kGeoNames, std::size(kGeoNames)); }

}  // namespace pg_library
