// Fuzzes the JSON reader through its three callers: json input, the node
// tree and jsonb input. Whatever the bytes, nothing raises; the callers
// agree on what is JSON (jsonb refuses only \u0000 and oversized numbers
// besides); the tree converts to the value jsonb input builds; the jsonb
// text form is a fixed point that reads back as an equal value, and so
// does the pretty form.
#include <cstdint>
#include <string_view>

#include "fuzz/sql_json/support.h"
#include "sql/json/json.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

namespace rec = pg_library::rec;
using json_fuzz::check;
using json_fuzz::ok;
using json_fuzz::payload;
using rt::Value;

std::string_view sqlstate(const Value& r) { return rec::sql_error::sqlstate(payload(r)).text_view(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(bytes)) return 0;
  Value text = Value::text(bytes);
  Value json = pg_library::f_ty_json_in(text);
  Value tree = pg_library::f_ty_json_read(text, Value::boolean(true));
  Value strict_tree = pg_library::f_ty_json_parse(text);
  Value jsonb = pg_library::f_ty_jb_in(text);
  check(ok(json) == ok(tree));
  if (ok(strict_tree)) check(ok(json));
  if (!ok(json)) {
    // Refusing \u0000 stops jsonb earlier, perhaps at another reason.
    check(!ok(jsonb) && (sqlstate(jsonb) == sqlstate(json) || sqlstate(jsonb) == "22P05"));
    return 0;
  }
  check(payload(json).same(text));
  if (!ok(jsonb)) {
    check(sqlstate(jsonb) == "22P05" || sqlstate(jsonb) == "22003");
    return 0;
  }
  check(ok(strict_tree));
  Value converted = pg_library::f_ty_jb_from_json(text, payload(strict_tree));
  check(ok(converted) && pg_library::jb_compare(payload(converted), payload(jsonb), true) == 0);
  Value printed = pg_library::f_ty_jb_text(payload(jsonb));
  Value again = pg_library::f_ty_jb_in(printed);
  check(ok(again) && pg_library::jb_compare(payload(again), payload(jsonb), true) == 0);
  check(pg_library::f_ty_jb_text(payload(again)).text_view() == printed.text_view());
  Value pretty = pg_library::f_ty_jb_in(pg_library::f_ty_jb_pretty(payload(jsonb)));
  check(ok(pretty) && pg_library::jb_compare(payload(pretty), payload(jsonb), true) == 0);
  check(pg_library::f_ty_jb_contains(payload(jsonb), payload(jsonb), true));
  return 0;
}
