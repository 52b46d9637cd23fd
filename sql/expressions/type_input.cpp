// Text and binary input that needs the current database's catalogue: enum
// labels, composite (record) literals and arrays of user types. Every other
// type goes straight to the type layer. Failures are returned as conversion
// results, never recorded here; the caller decides what becomes the
// statement's error. The nested inputs (array elements, record fields) are
// bounded by the text itself: an element or field is a strict part of its
// literal, so the recursion is as deep as the type's nesting of arrays and
// composites, which the catalogue keeps finite and acyclic.
#include <string>

#include "sql/base/generated/errors.h"
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/catalog/catalog.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/storage/storage.h"
#include "sql/types/generated/builders.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

Value ok(Value v) { return Value::list({Value::boolean(true), std::move(v)}); }

Value failure(std::string_view sqlstate, std::string message) {
  return Value::list({Value::boolean(false), Value::list({Value::text(sqlstate), Value::text(std::move(message))})});
}

Value failure(std::string_view sqlstate, std::string message, std::string_view detail) {
  return Value::list({Value::boolean(false), Value::list({Value::text(sqlstate), Value::text(std::move(message)),
                                                          Value::text(detail)})});
}

std::string type_label(const Value& ctx, const Value& type) {
  return std::string(rt::r_text(f_ex_type_label(ctx, expr::small(type))).text_view());
}

// [names, types, typmods] of a composite type's attributes, or null.
Value type_fields(const Value& ctx, const Value& type) {
  // A table's row type has the table's live columns as its fields, as a
  // row cast to it has.
  Value relation = f_ca_table_of_type(ctx, type);
  if (relation.is_list() && rt::eq(get(get(relation, rel::kRowTypes), image_types::kRowType), type)) {
    rt::ValueList names, types, typmods;
    for (const Value& c : list_items(relation, rel::kColumns)) {
      if (rt::truth(get(c, column::kDropped))) continue;
      names.push_back(get(c, column::kName));
      types.push_back(get(c, column::kType));
      typmods.push_back(get(c, column::kTypmod));
    }
    return Value::list({Value::list(std::move(names)), Value::list(std::move(types)), Value::list(std::move(typmods))});
  }
  Value user = f_mv_type_by_oid(ctx, type);
  if (!user.is_list() || !rt::eq(get(user, type::kOid), type) || get(user, type::kKind).text_view() != "c") {
    return Value();
  }
  rt::ValueList names, types, typmods;
  for (const Value& a : list_items(user, type::kFields)) {
    names.push_back(get(a, composite_attribute::kName));
    types.push_back(get(a, composite_attribute::kType));
    typmods.push_back(get(a, composite_attribute::kTypmod));
  }
  return Value::list({Value::list(std::move(names)), Value::list(std::move(types)), Value::list(std::move(typmods))});
}

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The record literal's reader: a position in the code points of the text.
struct RecordReader {
  std::u32string_view s;
  size_t i = 0;
  bool next_is(char32_t c) const { return i < s.size() && s[i] == c; }
  void skip_space() {
    while (i < s.size() && is_space(s[i])) ++i;
  }
};

constexpr std::string_view kUnexpectedEnd = "Unexpected end of input.";

// One field's text up to an unquoted "," or ")"; false at the end of input.
bool field_text(RecordReader& r, std::u32string& out) {
  bool quoted = false;
  rt::Budget budget = rt::Budget::unbounded();
  while (true) {
    budget.spend();
    if (r.i >= r.s.size()) return false;
    char32_t c = r.s[r.i];
    if (!quoted && (c == U',' || c == U')')) return true;
    ++r.i;
    if (c == U'\\') {
      if (r.i >= r.s.size()) return false;
      out += r.s[r.i++];
    } else if (c == U'"') {
      if (!quoted) {
        quoted = true;
      } else if (r.next_is(U'"')) {
        out += U'"';
        ++r.i;
      } else {
        quoted = false;
      }
    } else {
      out += c;
    }
  }
}

Value text_of(const std::u32string& points) {
  std::basic_string<uint32_t> wide(points.begin(), points.end());
  return Value::text_points(wide.data(), wide.size());
}

Value array_of_user_type(const Value& ctx, const Value& type, const Value& text) {
  Value parsed = f_ty_in_tz(Value::integer(1009), Value::integer(-1), text, Value());
  if (!expr::converted(parsed)) {
    return failure("22P02", "malformed array literal: " + expr::quoted(rt::r_text(text).text_view()));
  }
  const Value& array = rec::conversion::value(parsed);
  Value element_type = Value::integer(expr::small(type) - oid::kUserArrayBase);
  rt::ValueList elements;
  for (const Value& e : record_items(rt::item_at(array, array_slot::kElements))) {
    if (e.is_null()) {
      elements.push_back(e);
      continue;
    }
    Value r = f_ex_type_in(ctx, element_type, Value::integer(-1), e);
    if (!expr::converted(r)) return r;
    elements.push_back(rec::conversion::value(r));
  }
  return ok(Value::list({rt::item_at(array, array_slot::kLengths), rt::item_at(array, array_slot::kLowerBounds),
                         Value::list(std::move(elements))}));
}

}  // namespace

Value f_ex_type_fields(const Value& ctx, const Value& type) { return type_fields(ctx, type); }

Value f_ex_enum_labels(const Value& ctx, const Value& type) {
  Value record = f_mv_type_by_oid(ctx, type);
  if (!record.is_list() || !get(record, type::kFields).is_list()) return Value::list();
  return get(record, type::kFields);
}

namespace {

// Whether a stamp of a type record is an xid of the session's open
// transaction (its live subtransactions included).
bool own_stamp(const Value& session, const Value& record, size_t slot) {
  const Value& stamp = get(record, slot);
  int64_t xid = 0;
  return stamp.is_int() && rt::to_int64(stamp, xid) && xid != 0 && own_xid(session, xid);
}

// The labels of the type's version the open transaction started from: the
// committed version it replaced or, for a type it made, the first version
// it wrote. Null when the visible version is not the transaction's own.
Value base_labels(const Value& ctx, const Value& type) {
  Value visible = f_mv_type_by_oid(ctx, type);
  const Value& session = get(ctx, ctx::kSession);
  if (!visible.is_list() || !session.is_list() || !own_stamp(session, visible, type::kStamps.xmin)) return Value();
  const Value& oid = get(visible, type::kOid);
  Value first_own;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& record : list_items(get(ctx, ctx::kDatabase), db::kTypes)) {
    budget.spend();
    if (!rt::eq(get(record, type::kOid), oid)) continue;
    bool made_here = own_stamp(session, record, type::kStamps.xmin);
    if (!made_here && own_stamp(session, record, type::kStamps.xmax)) return get(record, type::kFields);
    if (made_here && first_own.is_null()) first_own = record;
  }
  return first_own.is_null() ? Value() : get(first_own, type::kFields);
}

}  // namespace

Value f_ex_enum_uncommitted(const Value& ctx, const Value& type, const rt::ValueList& entries) {
  Value base = base_labels(ctx, type);
  if (!base.is_list()) return Value();
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& entry : entries) {
    bool known = false;
    for (const Value& old : record_items(base)) {
      budget.spend();
      known = known || rt::eq(erec::enum_entry::oid(old), erec::enum_entry::oid(entry));
    }
    if (known) continue;
    std::string label(rt::r_text(erec::enum_entry::label(entry)).text_view());
    return Value::list({Value::text("55P04"),
                        Value::text("unsafe use of new value " + expr::quoted(label) + " of enum type " +
                                    type_label(ctx, type)),
                        Value(), Value::text("New enum values must be committed before they can be used.")});
  }
  return Value();
}

Value f_ex_enum_in(const Value& ctx, const Value& type, const Value& text) {
  std::string_view wanted = rt::r_text(text).text_view();
  Value labels = f_ex_enum_labels(ctx, type);
  for (const Value& entry : record_items(labels)) {
    const Value& label = erec::enum_entry::label(entry);
    if (label.is_text() && label.text_view() == wanted) {
      Value unsafe = f_ex_enum_uncommitted(ctx, type, rt::ValueList{entry});
      if (!unsafe.is_null()) return Value::list({Value::boolean(false), unsafe});
      return ok(rec::enum_value::make(erec::enum_entry::order(entry), label));
    }
  }
  return failure("22P02", "invalid input value for enum " + type_label(ctx, type) + ": " + expr::quoted(wanted));
}

namespace {

// The statement's stored error as a conversion failure (its first error
// stays the statement's).
Value error_of(const Value& ctx) {
  const Value& e = get(ctx, ctx::kError);
  if (!e.is_list()) return failure("XX000", "domain check of a record field failed");
  std::string_view sqlstate = get(e, sql_error::kSqlstate).text_view();
  std::string message(get(e, sql_error::kMessage).text_view());
  const Value& detail = get(e, sql_error::kDetail);
  return detail.is_text() ? failure(sqlstate, std::move(message), detail.text_view())
                          : failure(sqlstate, std::move(message));
}

// A value of the domain's base type, as the domain accepts it.
Value domain_checked(const Value& ctx, const Value& base, const Value& value, const Value& domain) {
  Value check = f_ex_domain_wrap(ctx, bound::const_node::make(bound::resolved_type::oid(base), value),
                                 expr::small(domain));
  if (check.is_null() || f_ex_failed(ctx)) return error_of(ctx);
  Value checked = f_ex_eval(ctx, check, f_ex_env(Value::list(), Value(), Value()));
  return f_ex_failed(ctx) ? error_of(ctx) : ok(checked);
}

// A field's text as its type reads it (null for an empty field); a domain's
// field reads as the base type and must satisfy the domain, whose failure
// is the statement's.
Value field_in(const Value& ctx, const Value& type, const Value& typmod, const Value* text) {
  if (!f_ty_is_domain(type)) return text ? f_ex_type_in(ctx, type, typmod, *text) : ok(Value());
  Value base = f_ex_domain_base(ctx, expr::small(type));
  if (base.is_null()) return error_of(ctx);
  if (!text) return domain_checked(ctx, base, Value(), type);
  Value converted = f_ex_type_in(ctx, bound::resolved_type::oid(base), bound::resolved_type::typmod(base), *text);
  if (!expr::converted(converted)) return converted;
  return domain_checked(ctx, base, rec::conversion::value(converted), type);
}

}  // namespace

Value f_ex_record_in(const Value& ctx, const Value& type, const Value& text) {
  Value fields = expr::small(type) == oid::kRecord ? Value() : type_fields(ctx, type);
  if (fields.is_null()) return failure("0A000", "input of anonymous composite types is not implemented");
  std::string whole(rt::r_text(text).text_view());
  auto malformed = [&](std::string_view detail) {
    return failure("22P02", "malformed record literal: " + expr::quoted(whole), detail);
  };
  std::u32string points = rt::text_code_points(text);
  RecordReader r{points};
  r.skip_space();
  if (!r.next_is(U'(')) return malformed("Missing left parenthesis.");
  ++r.i;
  const rt::ValueList& names = record_items(erec::type_fields::names(fields));
  const rt::ValueList& types = record_items(erec::type_fields::types(fields));
  const rt::ValueList& typmods = record_items(erec::type_fields::typmods(fields));
  rt::ValueList values;
  for (size_t f = 0; f < types.size(); ++f) {
    if (f > 0) {
      if (!r.next_is(U',')) return malformed("Too few columns.");
      ++r.i;
    }
    if (r.next_is(U',') || r.next_is(U')')) {
      Value none = field_in(ctx, types[f], Value::integer(-1), nullptr);
      if (!expr::converted(none)) return none;
      values.push_back(Value());
      continue;
    }
    std::u32string field;
    if (!field_text(r, field)) return malformed(kUnexpectedEnd);
    Value field_text = text_of(field);
    Value converted = field_in(ctx, types[f], f < typmods.size() ? typmods[f] : Value::integer(-1), &field_text);
    if (!expr::converted(converted)) return converted;
    values.push_back(rec::conversion::value(converted));
  }
  // The record holds a domain field's value as one of the base type.
  rt::ValueList held;
  for (const Value& t : types) {
    Value h = f_ex_held_type(ctx, t);
    held.push_back(h.is_null() ? t : h);
  }
  if (!r.next_is(U')')) return malformed("Too many columns.");
  ++r.i;
  r.skip_space();
  if (r.i < points.size()) return malformed("Junk after right parenthesis.");
  return ok(Value::list({Value::list(std::move(held)), Value::list(std::move(values)),
                         Value::list(rt::ValueList(names.begin(), names.end()))}));
}

Value f_ex_type_in(const Value& ctx, const Value& type, const Value& typmod, const Value& text) {
  int64_t t = expr::small(type);
  if (t >= oid::kUserArrayBase && rt::is_negative(f_ty_ur_kind(type))) return array_of_user_type(ctx, type, text);
  if (f_ty_is_enum(type)) return f_ex_enum_in(ctx, type, text);
  if (t >= oid::kFirstUser && t < oid::kEnumBase) return f_ex_record_in(ctx, type, text);
  Value zone = t == oid::kTimestamptz ? f_ex_offset(ctx) : Value();
  return f_ty_in_tz(type, typmod, text, zone);
}

Value f_ex_type_recv(const Value& ctx, const Value& type, const Value& typmod, const Value& bytes) {
  int64_t t = expr::small(type);
  if (f_ty_is_enum(type)) {
    std::string_view b = rt::r_bytes(bytes).bytes_view();
    if (!rt::utf8_valid(b)) return failure("22021", "invalid byte sequence for encoding \"UTF8\"");
    return f_ex_enum_in(ctx, type, Value::text(b));
  }
  bool composite = t >= oid::kFirstUser && t < oid::kEnumBase;
  if (t >= oid::kFirstUser && !composite && rt::is_negative(f_ty_ur_kind(type))) {
    return failure("0A000", "binary input of type " + type_label(ctx, type) + " is not supported by this engine");
  }
  return f_ty_recv(type, typmod, bytes);
}

}  // namespace pg_library
