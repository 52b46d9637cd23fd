// Fuzzes the JSON path parser and printer. Whatever the bytes, nothing
// raises; a refusal is a well-formed error; a parsed path prints to a text
// that parses again and prints the same; running it over a small document,
// silent or not, gives a well-formed result.
#include <cstdint>
#include <string_view>

#include "fuzz/sql_json/support.h"
#include "sql/json/json.h"
#include "sql/json/path.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

namespace rec = pg_library::rec;
using json_fuzz::check;
using json_fuzz::ok;
using json_fuzz::payload;
using rt::Value;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // SQL texts reach the parser from NUL-terminated protocol strings, and a
  // NUL could not be printed back ("\u0000" is refused), so none is tried.
  if (!rt::utf8_valid(bytes) || bytes.find('\0') != std::string_view::npos) return 0;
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
  static const Value document = payload(pg_library::f_ty_jb_in(
      Value::text(R"({"a": [1, 2.5, {"b": "x", "c": null}], "d": {"e": [true, false]}, "f": -3, "g": "2020-01-01"})")));
  static const Value vars = payload(pg_library::f_ty_jb_in(Value::text(R"({"v": 1, "w": "x"})")));
  for (bool silent : {false, true}) {
    for (bool want : {false, true}) {
      Value out = pg_library::f_jp_run(payload(parsed), document, vars, Value::boolean(silent), Value::boolean(want),
                                       Value::boolean(false), Value::native(0));
      std::string_view status = rec::path_result::status(out).text_view();
      check(status == "ok" || status == "nf" || status == "err");
      check(rec::path_result::error(out).is_null() || status == "err");
    }
  }
  return 0;
}
