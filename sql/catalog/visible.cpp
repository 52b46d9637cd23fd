// The catalogue as the current statement sees it: the relations, sequences
// and user types of its database whose stamps pass the statement's
// visibility test (the records themselves, in list order), the database's
// name and OID, and a scratch context in which a catalogue routine may bind
// or print without touching the calling statement's error and notices.
// Also the services the roles stage installs here at start-up.
#include "sql/catalog/catalog.h"
#include "sql/parser/trees.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

CatalogServices installed{};

Value visible_of(const Value& ctx, size_t slot, const StampSlots& stamps) {
  Value out = Value::list();
  const Value& database = get(ctx, ctx::kDatabase);
  if (!database.is_list()) return out;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& record : list_items(database, slot)) {
    budget.spend();
    if (stamped_visible(ctx, record, stamps)) out.items().push_back(record);
  }
  return out;
}

bool same_key(const Value& identity, const Value& key) {
  int64_t a = 0, b = 0;
  if (key.is_text()) return identity.is_text() && identity.text_view() == key.text_view();
  return identity.is_int() && rt::to_int64(identity, a) && rt::to_int64(key, b) && a == b;
}

// Whether the relation has a row whose column `column` can equal the value.
bool meets(const Value& relation, int64_t column, const Value& value, const RelationKeyColumns& c) {
  if (!value.is_text() && !value.is_int()) return true;
  bool own = column == c.own, index = column == c.index, name = column == c.name, index_name = column == c.index_name;
  if (!own && !index && !name && !index_name) return true;
  if (own && same_key(get(relation, rel::kOid), value)) return true;
  if (name && same_key(get(relation, rel::kName), value)) return true;
  if (!index && !index_name) return false;
  for (const Value& constraint : list_items(relation, rel::kConstraints)) {
    if (!f_ca_is_index(constraint)) continue;
    if (index && same_key(get(constraint, cons::kIndexOid), value)) return true;
    if (index_name && same_key(get(constraint, cons::kName), value)) return true;
  }
  return false;
}

}  // namespace

bool f_ca_key_meets(const Value& relation, const Value& key, const RelationKeyColumns& columns) {
  if (key.is_null()) return true;
  for (const Value& equality : record_items(key)) {
    if (!meets(relation, int_at(equality, key_equality::kColumn), get(equality, key_equality::kValue), columns)) return false;
  }
  return true;
}

void set_catalog_services(const CatalogServices& services) noexcept { installed = services; }
const CatalogServices& catalog_services() noexcept { return installed; }

Value f_ca_tables(const Value& ctx) { return visible_of(ctx, db::kRelations, rel::kStamps); }
Value f_ca_sequences(const Value& ctx) { return visible_of(ctx, db::kSequences, seq::kStamps); }
Value f_ca_user_types(const Value& ctx) { return visible_of(ctx, db::kTypes, type::kStamps); }

Value f_ca_current_db(const Value& ctx) { return get(get(ctx, ctx::kDatabase), db::kName); }

Value f_ca_db_oid(const Value& server, const Value& name) {
  for (const Value& database : list_items(server, server::kDatabases)) {
    if (rt::eq(get(database, db::kName), name)) return get(database, db::kOid);
  }
  return num(0);
}

bool f_ca_is_index(const Value& constraint) {
  const Value& kind = get(constraint, cons::kKind);
  if (!kind.is_text()) return false;
  std::string_view k = kind.text_view();
  return k == "p" || k == "u" || k == "i";
}

Value f_ca_probe(const Value& ctx) {
  Value probe = blank_record(ctx::kSlots);
  for (size_t shared : {ctx::kServer, ctx::kDatabase, ctx::kSession, ctx::kParams, ctx::kSnapshot, ctx::kWith,
                        ctx::kRoleOverride}) {
    put(probe, shared, get(ctx, shared));
  }
  put(probe, ctx::kNotices, Value::list());
  put(probe, ctx::kParamTypes, Value::list());
  put(probe, ctx::kReported, Value::list());
  return probe;
}

Value f_ca_pairs(const Value& list) {
  const rt::ValueList& items = record_items(list);
  Value out = Value::list();
  for (size_t i = 0; i + 1 < items.size(); i += 2) out.items().push_back(Value::list({items[i], items[i + 1]}));
  return out;
}

Value f_ca_owned_sequence(const Value& column) {
  const Value& d = get(column, column::kDefault);
  if (!d.is_list() || record_items(d).size() < tree::func::kSize) return Value();
  const Value& tag = get(d, kTagSlot);
  if (!tag.is_text() || tag.text_view() != tree::func::kTag) return Value();
  if (!rt::eq(tree::func::name(d), Value::text("nextval")) || int_of(tree::func::position(d)) != 0) return Value();
  const rt::ValueList& args = record_items(tree::func::arguments(d));
  if (args.empty()) return Value();
  return tree::lit::value(args.front());
}

Value f_ca_serial_sequence(const Value& ctx, const Value& table, const Value& column) {
  Value name = f_ca_strip_schema(f_ca_ident_input(table));
  Value wanted = f_u_lower(column);
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    if (!rt::eq(get(relation, rel::kName), name)) continue;
    for (const Value& c : list_items(relation, rel::kColumns)) {
      if (rt::truth(get(c, column::kDropped)) || !rt::eq(get(c, column::kName), wanted)) continue;
      Value sequence = f_ca_owned_sequence(c);
      return sequence.is_text() ? Value::text("public." + std::string(sequence.text_view())) : Value();
    }
    return Value();
  }
  return Value();
}

}  // namespace pg_library
