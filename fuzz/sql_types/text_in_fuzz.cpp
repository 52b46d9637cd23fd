// Fuzzes the text input of every scalar type the type layer reads, of the
// range, multirange, array and geometric types, and decode(). The first byte
// picks the type and modifier, the rest is the text; a first byte 0xFE picks
// a range or multirange type by the second byte instead, 0xFD an array type,
// 0xFC a geometric type. Whatever the text, nothing raises; a result is a
// well-formed conversion result; a value read back from its own output is
// the same value, sends, and compares equal to itself; every geometric
// operator and one-argument function that takes the value gives a
// well-formed result; decode of encode gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

namespace rec = pg_library::rec;

using rt::Value;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Target {
  int64_t type, typmod;
};

constexpr Target kTargets[] = {
    {16, -1},   {17, -1},   {18, -1},   {19, -1},   {20, -1},   {21, -1},          {23, -1},
    {24, -1},   {25, -1},   {26, -1},   {27, -1},   {28, -1},   {29, -1},          {700, -1},
    {701, -1},  {1042, -1}, {1042, 7},  {1043, 7},  {1700, -1}, {1700, 5 * 65536 + 2 + 4},
    {2950, -1}, {2205, -1}, {705, -1},  {1790, -1}, {2249, -1}, {536870912, -1},
};

constexpr int64_t kRangeTargets[] = {3904, 3926, 3906, 4451, 4536, 4532};
constexpr uint8_t kRangeMark = 0xFE;

constexpr Target kArrayTargets[] = {
    {1007, -1}, {1009, -1}, {1000, -1}, {1022, -1}, {1231, 4 * 65536 + 1 + 4}, {1014, 3 + 4},
    {3905, -1}, {6150, -1}, {22, -1},   {30, -1},   {1001, -1},             {2951, -1},
};
constexpr uint8_t kArrayMark = 0xFD;

constexpr int64_t kGeoTargets[] = {600, 601, 602, 603, 604, 628, 718};
constexpr uint8_t kGeoMark = 0xFC;
constexpr const char* kGeoFunctions[] = {"point", "box",     "circle", "lseg",   "path",   "polygon",
                                         "area",  "center",  "length", "npoints", "isclosed", "isopen",
                                         "popen", "pclose",  "radius", "diameter", "width", "height"};

void check_failure(const Value& error) {
  check(error.is_list() && error.items().size() >= 2);
  check(rec::sql_error::sqlstate(error).is_text() && rec::sql_error::sqlstate(error).text_view().size() == 5);
  check(rec::sql_error::message(error).is_text());
}

// The operators of the table whose operands are both of the value's type,
// and the one-argument functions, on the value.
void check_geometry(const Value& type, const Value& v) {
  Value one = Value::list({type}), args = Value::list({v}), ops = pg_library::f_ty_geo_ops();
  for (const Value& row : ops.items()) {
    if (!rt::deep_equal(rec::geo_operator::left(row), type) || !rt::deep_equal(rec::geo_operator::right(row), type)) continue;
    Value r = pg_library::f_ty_geo_op(rec::geo_operator::operator_(row), type, v, type, v);
    check(r.is_list() && r.items().size() == 2 && rec::conversion::ok(r).is_bool());
    if (!rec::conversion::ok(r).as_bool()) check_failure(rec::conversion::value(r));
  }
  for (const char* name : kGeoFunctions) {
    Value n = Value::text(name);
    if (pg_library::f_ty_geo_fn_type(n, one).as_native() == 0) continue;
    Value r = pg_library::f_ty_geo_fn(n, one, args);
    check(r.is_list() && r.items().size() == 2 && rec::conversion::ok(r).is_bool());
    if (!rec::conversion::ok(r).as_bool()) check_failure(rec::conversion::value(r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Target target = kTargets[data[0] % std::size(kTargets)];
  size_t skip = 1;
  if (data[0] == kRangeMark && size >= 2) {
    target = Target{kRangeTargets[data[1] % std::size(kRangeTargets)], -1};
    skip = 2;
  }
  if (data[0] == kArrayMark && size >= 2) {
    target = kArrayTargets[data[1] % std::size(kArrayTargets)];
    skip = 2;
  }
  if (data[0] == kGeoMark && size >= 2) {
    target = Target{kGeoTargets[data[1] % std::size(kGeoTargets)], -1};
    skip = 2;
  }
  std::string_view input(reinterpret_cast<const char*>(data) + skip, size - skip);
  if (!rt::utf8_valid(input)) return 0;
  Value type = Value::integer(target.type), typmod = Value::integer(target.typmod);
  Value text = Value::text(input);

  Value result = pg_library::f_ty_in(type, typmod, text);
  check(result.is_list() && result.items().size() == 2 && rec::conversion::ok(result).is_bool());
  if (!rec::conversion::ok(result).as_bool()) {
    check_failure(rec::conversion::value(result));
  } else {
    const Value& v = rec::conversion::value(result);
    Value printed = pg_library::f_ty_out(type, v);
    check(printed.is_text());
    Value again = pg_library::f_ty_in(type, typmod, printed);
    check(rec::conversion::ok(again).as_bool());
    check(pg_library::f_ty_compare(type, v, rec::conversion::value(again)).as_native() == 0);
    check(rt::deep_equal(pg_library::f_ty_out(type, rec::conversion::value(again)), printed));
    check(pg_library::f_ty_send(type, v).is_bytes());
    if (pg_library::f_ty_is_geo(type)) check_geometry(type, v);
  }

  static const char* const kFormats[] = {"hex", "escape", "base64"};
  const char* format = kFormats[data[0] % 3];
  Value decoded = pg_library::f_ty_decode(text, Value::text(format));
  if (rec::conversion::ok(decoded).as_bool()) {
    const Value& bytes = rec::conversion::value(decoded);
    Value encoded = pg_library::f_ty_encode(bytes, Value::text(format));
    Value back = pg_library::f_ty_decode(rec::conversion::value(encoded), Value::text(format));
    check(rec::conversion::value(back).bytes_view() == bytes.bytes_view());
  } else {
    check_failure(rec::conversion::value(decoded));
  }
  return 0;
}
