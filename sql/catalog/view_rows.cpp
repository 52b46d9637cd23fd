// The rows of the languages, extensions and sequences catalogues, the views'
// rewrite rules and the convenience views pg_tables, pg_indexes, pg_views,
// pg_matviews and pg_sequences: projections of the records the statement
// sees, built at each scan. Owners the convenience views name are the
// bootstrap superuser's name, as those views have always shown here.
//
// relhastriggers (pg_class) and hastriggers (pg_tables) come from one
// function, f_ca_triggered, which walks the foreign keys and triggers of
// the database once per scan, whatever the scan lists.
#include <string>
#include <unordered_set>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
Value B(bool b) { return Value::boolean(b); }
Value T(std::string_view s) { return Value::text(s); }

Value public_name() { return Value::text("public"); }
Value bootstrap_name() { return Value::text("postgres"); }
constexpr int64_t kPgClassOid = 1259;

bool has_index(const Value& ctx, const Value& relation) {
  Value constraints = f_ca_constraints(ctx, relation);
  for (const Value& c : constraints.items()) {
    if (f_ca_is_index(c)) return true;
  }
  return false;
}

bool row_security(const Value& relation) {
  const Value& security = get(relation, rel::kRowSecurity);
  return security.is_list() && !security.items().empty() && rt::truth(security.items().front());
}

Value pg_language() {
  auto row = [](int64_t oid, const char* name, bool pl, bool trusted, int64_t call, int64_t inline_oid,
                int64_t validator) {
    return Value::list(
        {num(oid), T(name), num(10), B(pl), B(trusted), num(call), num(inline_oid), num(validator), Value()});
  };
  return Value::list({row(lang_oid::kInternal, "internal", false, false, 0, 0, 2246),
                      row(13, "c", false, false, 0, 0, 2247), row(lang_oid::kSql, "sql", false, true, 0, 0, 2248),
                      row(lang_oid::kPlpgsql, "plpgsql", true, true, 13580, 13581, 13582)});
}

Value extension_row(const Value& oid, const Value& name, const Value& version) {
  return Value::list({oid, name, num(10), num(nsp_oid::kCatalog), B(false), version, Value(), Value()});
}

Value pg_extension(const Value& ctx) {
  Value out = Value::list({extension_row(num(ext::kPlpgsqlOid), T("plpgsql"), T("1.0"))});
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kExtensions)) {
    budget.spend();
    if (!stamped_visible(ctx, e, ext::kStamps)) continue;
    out.items().push_back(extension_row(get(e, ext::kOid), get(e, ext::kName), get(e, ext::kVersion)));
  }
  return out;
}

Value pg_sequence(const Value& ctx) {
  Value out = Value::list();
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : sequences.items()) {
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    out.items().push_back(Value::list({get(s, seq::kOid), r[0], num(1), get(s, seq::kIncrement), r[2], r[1],
                                       num(1), r[3]}));
  }
  return out;
}

Value pg_sequences(const Value& ctx) {
  Value out = Value::list();
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : sequences.items()) {
    Value last = bool_at(s, seq::kCalled) ? get(s, seq::kLast) : Value();
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    out.items().push_back(Value::list({public_name(), get(s, seq::kName), bootstrap_name(), r[0], num(1), r[1], r[2],
                                       get(s, seq::kIncrement), r[3], num(1), last}));
  }
  return out;
}

// The dependencies clients ask about: each sequence a serial column's
// default draws from depends automatically ("a") on that column, as psql's
// \d of a sequence shows it ("Owned by").
Value pg_depend(const Value& ctx) {
  Value out = Value::list();
  Value sequences = f_ca_sequences(ctx);
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    const rt::ValueList& columns = list_items(r, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (rt::truth(get(columns[i], column::kDropped))) continue;
      Value name = f_ca_owned_sequence(columns[i]);
      if (!name.is_text()) continue;
      for (const Value& s : sequences.items()) {
        if (!rt::eq(get(s, seq::kName), name)) continue;
        out.items().push_back(Value::list({num(kPgClassOid), get(s, seq::kOid), num(0), num(kPgClassOid),
                                           get(r, rel::kOid), num(int64_t(i) + 1), T("a")}));
        break;
      }
    }
  }
  return out;
}

Value pg_tablespace() {
  Value out = Value::list();
  for (auto [oid, name] : {std::pair<int64_t, const char*>{1663, "pg_default"}, {1664, "pg_global"}}) {
    out.items().push_back(Value::list({num(oid), T(name), num(10), Value(), Value()}));
  }
  return out;
}

Value pg_rewrite(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    std::string kind = f_ca_relkind(r);
    if (kind != "v" && kind != "m") continue;
    const Value& oid = get(r, rel::kOid);
    out.items().push_back(Value::list({oid, T("_RETURN"), oid, T("1"), T("O"), B(true), Value(), Value()}));
  }
  return out;
}

Value pg_views(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    if (f_ca_relkind(r) != "v") continue;
    out.items().push_back(Value::list({public_name(), get(r, rel::kName), bootstrap_name(), f_ca_viewdef(ctx, r)}));
  }
  return out;
}

Value pg_matviews(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    if (f_ca_relkind(r) != "m") continue;
    const Value& definition = get(r, rel::kView);
    out.items().push_back(
        Value::list({public_name(), get(r, rel::kName), bootstrap_name(), Value(), B(has_index(ctx, r)),
                     B(rt::truth(get(definition, view::kPopulated))), f_ca_viewdef(ctx, r)}));
  }
  return out;
}

Value pg_tables(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  Value triggered = f_ca_triggered(ctx, tables);
  for (size_t i = 0; i < tables.items().size(); ++i) {
    const Value& r = tables.items()[i];
    std::string kind = f_ca_relkind(r);
    if (kind != "r" && kind != "p") continue;
    out.items().push_back(Value::list({public_name(), get(r, rel::kName), bootstrap_name(), Value(),
                                       B(has_index(ctx, r)), B(false), triggered.items()[i], B(row_security(r))}));
  }
  Value system = f_ca_relations();
  for (const Value& r : system.items()) {
    if (!text_is(get(r, catalog_relation_slot::kKind), "r")) continue;
    out.items().push_back(
        Value::list({f_ca_nsp_name(get(r, catalog_relation_slot::kNamespace)), get(r, catalog_relation_slot::kName),
                     bootstrap_name(), Value(), B(false), B(false), B(false), B(false)}));
  }
  return out;
}

Value pg_indexes(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    Value constraints = f_ca_constraints(ctx, r);
    for (const Value& c : constraints.items()) {
      if (!f_ca_is_index(c)) continue;
      out.items().push_back(
          Value::list({public_name(), get(r, rel::kName), get(c, cons::kName), Value(), f_ca_indexdef(ctx, r, c)}));
    }
  }
  return out;
}

}  // namespace

Value f_ca_triggered(const Value& ctx, const Value& tables) {
  std::unordered_set<int64_t> referenced, own_key;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  // Every visible relation's foreign keys count, not only those of the
  // listed ones: a keyed scan lists one table, which others may reference.
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    bool visible = false, checked = false;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      budget.spend();
      if (!text_is(get(c, cons::kKind), "f")) continue;
      if (!checked) visible = stamped_visible(ctx, relation, rel::kStamps);
      checked = true;
      if (!visible || !stamped_visible(ctx, c, cons::kStamps)) continue;
      own_key.insert(int_of(get(relation, rel::kOid)));
      const Value& reference = get(c, cons::kReferences);
      if (reference.is_list() && !reference.items().empty()) referenced.insert(int_of(get(reference, fk_ref::kTable)));
    }
  }
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    budget.spend();
    if (stamped_visible(ctx, t, trigger::kStamps)) referenced.insert(int_of(get(t, trigger::kTable)));
  }
  Value out = Value::list();
  for (const Value& relation : tables.items()) {
    int64_t oid = int_of(get(relation, rel::kOid));
    out.items().push_back(B(own_key.count(oid) > 0 || referenced.count(oid) > 0));
  }
  return out;
}

Value f_ca_view_rows(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  std::string_view n = name.text_view();
  if (n == "pg_language") return pg_language();
  if (n == "pg_extension") return pg_extension(ctx);
  if (n == "pg_sequence") return pg_sequence(ctx);
  if (n == "pg_sequences") return pg_sequences(ctx);
  if (n == "pg_rewrite") return pg_rewrite(ctx);
  if (n == "pg_depend") return pg_depend(ctx);
  if (n == "pg_tablespace") return pg_tablespace();
  if (n == "pg_views") return pg_views(ctx);
  if (n == "pg_matviews") return pg_matviews(ctx);
  if (n == "pg_tables") return pg_tables(ctx);
  if (n == "pg_indexes") return pg_indexes(ctx);
  return Value();
}

}  // namespace pg_library
