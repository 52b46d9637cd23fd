// Fuzzes binary input: the first byte picks the type and modifier, the rest
// is the binary form; a first byte 0xFC picks a geometric type by the second
// byte instead. Whatever the bytes, nothing raises and a result is a
// well-formed conversion result; a value read prints, reads back from its
// text as the same value, and sent and received again is the same value in
// the same bytes.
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

// Time and interval have no text forms in this layer yet: checked by their
// binary forms only.
struct Target {
  int64_t type, typmod;
  bool text = true;
};

constexpr Target kTargets[] = {
    {16, -1},   {17, -1},   {18, -1},   {19, -1},   {20, -1},   {21, -1},   {22, -1},   {23, -1},
    {25, -1},   {26, -1},   {27, -1},   {30, -1},   {700, -1},  {701, -1},  {1042, 7},  {1043, 7},
    {1083, -1, false}, {1186, -1, false}, {1700, -1}, {1700, 5 * 65536 + 2 + 4},          {2950, -1}, {3802, -1},
    {4072, -1}, {600, -1},  {604, -1},  {2249, -1}, {1000, -1}, {1005, -1}, {1007, -1}, {1009, -1},
    {1016, -1}, {1021, -1}, {1022, -1}, {1231, -1}, {1231, 3 * 65536 + 1 + 4},          {2951, -1},
    {3904, -1}, {3905, -1}, {3906, -1}, {3926, -1}, {4451, -1}, {4532, -1}, {4536, -1},
};

constexpr int64_t kGeoTargets[] = {600, 601, 602, 603, 604, 628, 718};
constexpr uint8_t kGeoMark = 0xFC;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Target target = kTargets[data[0] % std::size(kTargets)];
  size_t skip = 1;
  if (data[0] == kGeoMark && size >= 2) {
    target = Target{kGeoTargets[data[1] % std::size(kGeoTargets)], -1};
    skip = 2;
  }
  Value type = Value::integer(target.type), typmod = Value::integer(target.typmod);
  Value bytes = Value::bytes(std::string_view(reinterpret_cast<const char*>(data) + skip, size - skip));

  Value result = pg_library::f_ty_recv(type, typmod, bytes);
  check(result.is_list() && result.items().size() == 2 && rec::conversion::ok(result).is_bool());
  if (!rec::conversion::ok(result).as_bool()) {
    const Value& error = rec::conversion::value(result);
    check(error.is_list() && error.items().size() >= 2);
    check(rec::sql_error::sqlstate(error).is_text() && rec::sql_error::sqlstate(error).text_view().size() == 5);
    check(rec::sql_error::message(error).is_text());
    return 0;
  }
  const Value& v = rec::conversion::value(result);
  if (target.text) {
    Value printed = pg_library::f_ty_out(type, v);
    check(printed.is_text());
    Value read = pg_library::f_ty_in(type, typmod, printed);
    check(rec::conversion::ok(read).as_bool());
    check(pg_library::f_ty_compare(type, v, rec::conversion::value(read)).as_native() == 0);
  }

  Value sent = pg_library::f_ty_send(type, v);
  Value again = pg_library::f_ty_recv(type, typmod, sent);
  check(rec::conversion::ok(again).as_bool());
  check(pg_library::f_ty_compare(type, v, rec::conversion::value(again)).as_native() == 0);
  check(pg_library::f_ty_send(type, rec::conversion::value(again)).bytes_view() == sent.bytes_view());
  return 0;
}
