// Records: the value of record and of every composite type, [field types,
// field values, field names], with its text form, PostgreSQL's binary record
// form and the engine's order of records. A record carries its own field
// types; nothing here reads the catalogue entry of its composite type.
// Records have no text input in this layer: the expression layer reads
// composite literals. Output, send and comparison descend into nested
// records and arrays within one walk (internal/common.h), so a value nested
// past limits::kValueNesting is a fault, not a deep native stack.
#include <algorithm>
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

const Value& types_of(const Value& r) { return rt::item_at(r, record_slot::kTypes); }
const rt::ValueList& values_of(const Value& r) { return rt::r_list(rt::item_at(r, record_slot::kValues)).items(); }

bool needs_quotes(std::string_view t) {
  bool quote = t.empty();
  for (size_t i = 0; !quote && i < t.size(); ++i) {
    char c = t[i];
    quote = c == '"' || c == '\\' || c == '(' || c == ')' || c == ',' || c == ' ' || (c >= 9 && c <= 13);
  }
  return quote;
}

// The bytes quote_field appends for t.
size_t quoted_size(std::string_view t) {
  if (!needs_quotes(t)) return t.size();
  size_t doubled = 0;
  for (char c : t) doubled += c == '"' || c == '\\';
  return t.size() + doubled + 2;
}

// Copies runs between the characters to double, so that a text of many
// nested levels costs one pass; the statement's cancel is probed between
// runs and every kProbeBytes, since nested quoting grows texts towards the
// largest value.
void quote_field(std::string_view t, std::string& out) {
  if (!needs_quotes(t)) {
    out += t;
    return;
  }
  out.reserve(out.size() + quoted_size(t));
  out += '"';
  size_t probed = 0;
  for (size_t i = 0; i < t.size();) {
    size_t stop = std::min(t.find_first_of("\"\\", i), t.size());
    out.append(t, i, stop - i);
    if (stop < t.size()) out.append(2, t[stop]);
    i = stop + 1;
    if (i - probed >= detail::kProbeBytes) {
      probed = i;
      rt::cancellation_point();
    }
  }
  out += '"';
}

std::string type_name(const Value& type) { return std::string(f_ty_display(type, Value::native(-1)).text_view()); }

}  // namespace

namespace detail {

Value record_out_walk(const Value& record, const Value& zone, Walk& walk) {
  if (!walk.enter()) return Value::text("");
  const Value& types = rt::item_at(record, record_slot::kTypes);
  const rt::ValueList& values = values_of(record);
  rt::Budget budget = text_budget();
  std::string out = "(";
  for (size_t i = 0; i < values.size() && !walk.failed(); ++i) {
    budget.spend();
    if (i > 0) out += ',';
    if (values[i].is_null()) continue;
    Value field = out_walk(rt::item_at(types, i), values[i], zone, walk);
    // Quoting doubles the quotes of every nested level, so a record a few
    // dozen levels deep would print gigabytes: past PostgreSQL's largest
    // value the output ends as PostgreSQL's does, before the text grows.
    if (out.size() + quoted_size(field.text_view()) + 1 > size_t(limits::kMaxAllocBytes)) {
      walk.note("54000", "out of memory");
      break;
    }
    quote_field(field.text_view(), out);
  }
  out += ')';
  walk.leave();
  return Value::text(std::move(out));
}

Value record_send_walk(const Value& record, Walk& walk) {
  if (!walk.enter()) return Value::bytes("");
  const rt::ValueList& values = values_of(record);
  rt::Budget budget = text_budget();
  std::string out;
  put_be(out, Value::integer(static_cast<int64_t>(values.size())), 4);
  for (size_t i = 0; i < values.size() && !walk.failed(); ++i) {
    budget.spend();
    const Value& type = rt::item_at(types_of(record), i);
    put_be(out, type, 4);
    if (values[i].is_null()) {
      put_be(out, Value::native(-1), 4);
      continue;
    }
    Value b = send_walk(type, values[i], walk);
    std::string_view bytes = rt::r_bytes(b).bytes_view();
    put_be(out, Value::integer(static_cast<int64_t>(bytes.size())), 4);
    out += bytes;
  }
  walk.leave();
  return Value::bytes(std::move(out));
}

// Column by column, each pair of the same type, as PostgreSQL compares
// rows: two columns of different types, or records of different widths
// that agree on their common columns, are a fault. The order given then
// (by type OID, by width) keeps the comparison a total order, so that a
// structure built with it stays sound until the fault is reported.
int record_cmp_walk(const Value& a, const Value& b, Walk& walk) {
  if (!walk.enter()) return 0;
  const rt::ValueList& x = values_of(a);
  const rt::ValueList& y = values_of(b);
  rt::Budget budget = text_budget();
  size_t common = x.size() < y.size() ? x.size() : y.size();
  int c = 0;
  for (size_t i = 0; i < common && c == 0; ++i) {
    budget.spend();
    const Value& t = rt::item_at(types_of(a), i);
    const Value& u = rt::item_at(types_of(b), i);
    if (rt::compare_integers(t, u) != 0) {
      walk.note("42804", "cannot compare dissimilar column types " + type_name(t) + " and " + type_name(u) +
                             " at record column " + std::to_string(i + 1));
      c = rt::compare_integers(t, u);
      break;
    }
    c = x[i].is_null() ? (y[i].is_null() ? 0 : 1) : (y[i].is_null() ? -1 : compare_walk(t, x[i], y[i], walk));
  }
  if (c == 0 && x.size() != y.size()) {
    walk.note("42804", "cannot compare record types with different numbers of columns");
    c = x.size() < y.size() ? -1 : 1;
  }
  walk.leave();
  return c;
}

}  // namespace detail

Value f_ty_record_out(const Value& record, const Value& zone) {
  detail::Walk walk;
  return detail::record_out_walk(record, zone, walk);
}

Value f_ty_record_send(const Value& record) {
  detail::Walk walk;
  return detail::record_send_walk(record, walk);
}

Value f_ty_record_cmp(const Value& a, const Value& b) {
  detail::Walk walk;
  return Value::native(detail::record_cmp_walk(a, b, walk));
}

}  // namespace pg_library
