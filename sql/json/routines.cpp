// The json, jsonb and jsonpath routines the type layer's dispatchers route
// to (its re-entries, declared in sql/types/types.h): text input and output,
// the binary send form (a version byte 1, then the text), the jsonb and
// jsonpath orders and the casts between json, jsonb and the scalar types a
// jsonb value casts to.
#include <string>

#include "sql/json/internal/common.h"
#include "sql/json/json.h"
#include "sql/json/path.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

Value versioned(std::string_view text) {
  std::string out(1, '\x01');
  out += text;
  return Value::bytes(std::move(out));
}

bool is_path(const Value& type) { return json_detail::small(type) == oid::kJsonpath; }

}  // namespace

Value f_js_type_in(const Value& type, const Value& text) {
  int64_t t = json_detail::small(type);
  if (t == oid::kJson) return f_ty_json_in(text);
  return t == oid::kJsonpath ? f_ty_jp_parse(text) : f_ty_jb_in(text);
}

Value f_js_type_out(const Value& type, const Value& value) {
  return is_path(type) ? f_ty_jp_text(value) : f_ty_jb_text(value);
}

Value f_js_type_send(const Value& type, const Value& value) {
  return versioned((is_path(type) ? f_ty_jp_text(value) : f_ty_jb_text(value)).text_view());
}

int f_js_type_compare(const Value& type, const Value& a, const Value& b) {
  if (is_path(type)) return rt::text_compare(f_ty_jp_text(a), f_ty_jp_text(b));
  return jb_compare(a, b, true);
}

Value f_js_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                const Value& explicit_cast) {
  int64_t s = json_detail::small(source), t = json_detail::small(target);
  if (s == oid::kJson && t == oid::kJsonb) return f_ty_jb_in(value);
  if (s == oid::kJsonb && t == oid::kJson) return json_detail::ok(f_ty_jb_text(value));
  if (s == oid::kJsonb && t == oid::kJsonb) return json_detail::ok(value);
  if (s == oid::kJsonb && f_ty_can_cast(source, target, Value::boolean(true))) {
    return f_ty_jb_cast_scalar(value, target, typmod, explicit_cast);
  }
  return json_detail::fail("42846", "cannot cast type " + std::string(f_ty_name(source).text_view()) + " to " +
                                        std::string(f_ty_name(target).text_view()));
}

}  // namespace pg_library
