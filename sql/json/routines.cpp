// The json, jsonb and jsonpath routines the type layer's dispatchers route
// to: text input and output, the binary send form (a version byte 1, then
// the text), the jsonb order and the casts between json, jsonb and the
// scalar types a jsonb value casts to.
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

Value json_input(const Value&, const Value&, const Value& text, const Value&) { return f_ty_json_in(text); }

Value jsonb_output(const Value&, const Value& value, const Value&) { return f_ty_jb_text(value); }
Value jsonb_input(const Value&, const Value&, const Value& text, const Value&) { return f_ty_jb_in(text); }
Value jsonb_send(const Value&, const Value& value) { return versioned(f_ty_jb_text(value).text_view()); }
int jsonb_compare(const Value&, const Value& a, const Value& b) { return jb_compare(a, b, true); }

Value jsonb_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                 const Value& explicit_cast, const Value&) {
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

Value jsonpath_output(const Value&, const Value& value, const Value&) { return f_ty_jp_text(value); }
Value jsonpath_input(const Value&, const Value&, const Value& text, const Value&) { return f_ty_jp_parse(text); }
Value jsonpath_send(const Value&, const Value& value) { return versioned(f_ty_jp_text(value).text_view()); }
int jsonpath_compare(const Value&, const Value& a, const Value& b) {
  return rt::text_compare(f_ty_jp_text(a), f_ty_jp_text(b));
}

}  // namespace

void install_json_routines() noexcept {
  FamilyRoutines json;
  json.in = &json_input;
  set_family_routines(Family::Json, json);

  FamilyRoutines jsonb;
  jsonb.out = &jsonb_output;
  jsonb.in = &jsonb_input;
  jsonb.send = &jsonb_send;
  jsonb.compare = &jsonb_compare;
  jsonb.cast = &jsonb_cast;
  set_family_routines(Family::Jsonb, jsonb);

  FamilyRoutines jsonpath;
  jsonpath.out = &jsonpath_output;
  jsonpath.in = &jsonpath_input;
  jsonpath.send = &jsonpath_send;
  jsonpath.compare = &jsonpath_compare;
  set_family_routines(Family::Jsonpath, jsonpath);
}

}  // namespace pg_library
