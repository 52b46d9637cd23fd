// Records: the value of record and of every composite type, [field types,
// field values, field names], with its text form, PostgreSQL's binary record
// form and the engine's order of records. A record carries its own field
// types; nothing here reads the catalogue entry of its composite type.
// Records have no text input in this layer: the expression layer reads
// composite literals.
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

const Value& types_of(const Value& r) { return rt::item_at(r, record_slot::kTypes); }
const rt::ValueList& values_of(const Value& r) { return rt::r_list(rt::item_at(r, record_slot::kValues)).items(); }

void quote_field(std::string_view t, std::string& out) {
  bool quote = t.empty();
  for (size_t i = 0; !quote && i < t.size(); ++i) {
    char c = t[i];
    quote = c == '"' || c == '\\' || c == '(' || c == ')' || c == ',' || c == ' ' || (c >= 9 && c <= 13);
  }
  if (!quote) {
    out += t;
    return;
  }
  out += '"';
  for (char c : t) {
    if (c == '"' || c == '\\') out += c;
    out += c;
  }
  out += '"';
}

Value record_out_routine(const Value&, const Value& record, const Value& zone) { return f_ty_record_out(record, zone); }
Value record_send_routine(const Value&, const Value& record) { return f_ty_record_send(record); }
int record_cmp_routine(const Value&, const Value& a, const Value& b) {
  return static_cast<int>(f_ty_record_cmp(a, b).as_native());
}

}  // namespace

Value f_ty_record_out(const Value& record, const Value& zone) {
  const Value& types = rt::item_at(record, record_slot::kTypes);
  const rt::ValueList& values = values_of(record);
  rt::Budget budget = detail::text_budget();
  std::string out = "(";
  for (size_t i = 0; i < values.size(); ++i) {
    budget.spend();
    if (i > 0) out += ',';
    if (values[i].is_null()) continue;
    quote_field(f_ty_out_tz(rt::item_at(types, i), values[i], zone).text_view(), out);
  }
  out += ')';
  return Value::text(std::move(out));
}

Value f_ty_record_send(const Value& record) {
  const rt::ValueList& values = values_of(record);
  rt::Budget budget = detail::text_budget();
  std::string out;
  detail::put_be(out, Value::integer(static_cast<int64_t>(values.size())), 4);
  for (size_t i = 0; i < values.size(); ++i) {
    budget.spend();
    const Value& type = rt::item_at(types_of(record), i);
    detail::put_be(out, type, 4);
    if (values[i].is_null()) {
      detail::put_be(out, Value::native(-1), 4);
      continue;
    }
    Value b = f_ty_send(type, values[i]);
    std::string_view bytes = rt::r_bytes(b).bytes_view();
    detail::put_be(out, Value::integer(static_cast<int64_t>(bytes.size())), 4);
    out += bytes;
  }
  return Value::bytes(std::move(out));
}

Value f_ty_record_cmp(const Value& a, const Value& b) {
  const rt::ValueList& x = values_of(a);
  const rt::ValueList& y = values_of(b);
  rt::Budget budget = detail::text_budget();
  size_t common = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < common; ++i) {
    budget.spend();
    int c = x[i].is_null() ? (y[i].is_null() ? 0 : 1)
                           : (y[i].is_null() ? -1 : compare_values(rt::item_at(types_of(a), i), x[i], y[i]));
    if (c != 0) return Value::native(c);
  }
  if (x.size() == y.size()) return Value::native(0);
  return Value::native(x.size() < y.size() ? -1 : 1);
}

void install_record_routines() noexcept {
  FamilyRoutines record;
  record.out = record_out_routine;
  record.send = record_send_routine;
  record.compare = record_cmp_routine;
  set_family_routines(Family::Record, record);
}

}  // namespace pg_library
