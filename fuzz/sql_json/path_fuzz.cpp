// Fuzzes the JSON path parser and printer. Whatever the bytes, nothing
// raises; a refusal is a well-formed error; a parsed path prints to a text
// that parses again and prints the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sql/json/path.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

namespace rec = pg_library::rec;
using rt::Value;

void check(bool condition) {
  if (!condition) std::abort();
}

bool ok(const Value& r) { return rt::truth(rec::conversion::ok(r)); }
const Value& payload(const Value& r) { return rec::conversion::value(r); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(bytes)) return 0;
  Value parsed = pg_library::f_ty_jp_parse(Value::text(bytes));
  if (!ok(parsed)) {
    const Value& e = payload(parsed);
    check(rec::sql_error::sqlstate(e).text_view().size() == 5 && rec::sql_error::message(e).is_text());
    return 0;
  }
  Value printed = pg_library::f_ty_jp_text(payload(parsed));
  Value again = pg_library::f_ty_jp_parse(printed);
  check(ok(again));
  check(pg_library::f_ty_jp_text(payload(again)).text_view() == printed.text_view());
  return 0;
}
