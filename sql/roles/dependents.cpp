// What still depends on a role that DROP ROLE is asked to remove: the
// objects it owns or holds or has granted privileges on, named as
// PostgreSQL's messages name them, in ascending oid order, then a count of
// what it owns in each other database. An entry whose object has gone gives
// no line.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/roles/internal/text.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;
using namespace roles_text;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

Value named(std::string_view noun, const Value& name) { return Value::text(std::string(noun) + " " + str(name)); }

Value sequence_name(const Value& ctx, const Value& oid) {
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : record_items(sequences)) {
    if (rt::eq(get(s, seq::kOid), oid)) return named("sequence", get(s, seq::kName));
  }
  return Value();
}

// "function " and the signature: the name and its input argument types.
Value function_name(const Value& ctx, const Value& oid) {
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    if (!rt::eq(get(p, proc::kOid), oid)) continue;
    std::string out = "function " + str(get(p, proc::kName)) + "(";
    bool first = true;
    for (const Value& a : record_items(get(p, proc::kArgs))) {
      const Value& mode = get(a, arg::kMode);
      if (mode.is_text() && (mode.text_view() == "o" || mode.text_view() == "t")) continue;
      if (!first) out += ", ";
      first = false;
      out += str(f_ty_name(get(a, arg::kType)));
    }
    return Value::text(out + ")");
  }
  return Value();
}

Value column_name(const Value& ctx, std::string_view kind, const Value& oid) {
  Value relation = f_mv_table_by_oid(ctx, oid);
  if (relation.is_null()) return Value();
  int64_t number = 0;
  for (char c : kind.substr(1)) {
    if (c < '0' || c > '9' || number > (int64_t{1} << 40)) return Value();
    number = number * 10 + (c - '0');
  }
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  if (number < 1 || static_cast<size_t>(number) > columns.size()) return Value();
  const Value& column = columns[static_cast<size_t>(number - 1)];
  const Value& name = get(column, column::kName);
  if (!name.is_text()) return Value();
  return Value::text("column " + str(name) + " of table " + str(get(relation, rel::kName)));
}

using Lines = std::vector<std::pair<int64_t, Value>>;

// Keeps the lines in ascending oid order, equal oids in insertion order.
void insert_line(Lines& lines, const Value& oid, const Value& text) {
  auto at = std::upper_bound(lines.begin(), lines.end(), int_of(oid),
                             [](int64_t o, const std::pair<int64_t, Value>& line) { return o < line.first; });
  lines.insert(at, {int_of(oid), text});
}

bool names_role(const Value& items, const Value& role) {
  if (!items.is_list()) return false;
  for (const Value& i : items.items()) {
    if (rt::eq(get(i, acl_item_slot::kGrantee), role) || rt::eq(get(i, acl_item_slot::kGrantor), role)) return true;
  }
  return false;
}

bool committed_elsewhere(const Value& database, const Value& entry) {
  int64_t xmin = int_of(get(entry, privilege::kStamps.xmin));
  int64_t xmax = int_of(get(entry, privilege::kStamps.xmax));
  if (xid_status(database, xmin) != xact::kCommitted) return false;
  return xmax == 0 || xid_status(database, xmax) != xact::kCommitted;
}

}  // namespace

Value f_ro_object_name(const Value& ctx, const Value& kind, const Value& oid) {
  std::string_view k = rt::r_text(kind).text_view();
  if (k == "r") {
    Value relation = f_mv_table_by_oid(ctx, oid);
    return relation.is_null() ? Value() : named(rt::r_text(f_ro_rel_kind(relation)).text_view(), get(relation, rel::kName));
  }
  if (k == "s") return sequence_name(ctx, oid);
  if (k == "f") return function_name(ctx, oid);
  if (k == "T") {
    Value type = f_mv_type_by_oid(ctx, oid);
    return type.is_null() ? Value() : named("type", get(type, type::kName));
  }
  if (k == "n") return Value::text("schema public");
  if (k == "d") return named("database", get(get(ctx, ctx::kDatabase), db::kName));
  if (!k.empty() && k[0] == 'c') return column_name(ctx, k, oid);
  return Value();
}

Value f_ro_dependents(const Value& ctx, const Value& role_oid) {
  Lines lines;
  rt::Budget budget = walk();
  const Value& database = get(ctx, ctx::kDatabase);
  for (const Value& entry : list_items(database, db::kPrivileges)) {
    budget.spend();
    if (!f_ro_entry_visible(ctx, entry)) continue;
    Value name = f_ro_object_name(ctx, get(entry, privilege::kKindKey), get(entry, privilege::kObject));
    if (name.is_null()) continue;
    // A column's entry carries its table's owner, who owns the table, not
    // the column.
    bool column = rt::r_text(get(entry, privilege::kKindKey)).text_view().starts_with("c");
    bool owner = rt::eq(get(entry, privilege::kOwner), role_oid);
    // The owner's own column grants go with the table's owner line.
    if (column && owner) continue;
    if (owner) {
      insert_line(lines, get(entry, privilege::kObject), Value::text("owner of " + str(name)));
    } else if (names_role(get(entry, privilege::kAccess), role_oid)) {
      insert_line(lines, get(entry, privilege::kObject), Value::text("privileges for " + str(name)));
    }
  }
  // Event triggers keep their owner in their own record: a role that owns
  // one may not go, or the trigger would run as no role.
  for (const Value& trigger : list_items(database, db::kEventTriggers)) {
    budget.spend();
    if (!rt::eq(event_trigger_slot::owner(trigger), role_oid) || !stamped_visible(ctx, trigger, event_trigger::kStamps)) {
      continue;
    }
    insert_line(lines, event_trigger_slot::oid(trigger),
                Value::text("owner of event trigger " + str(event_trigger_slot::name(trigger))));
  }
  Value out = Value::list();
  for (const auto& line : lines) out.items().push_back(line.second);
  for (const Value& other : list_items(get(ctx, ctx::kServer), server::kDatabases)) {
    if (rt::eq(get(other, db::kName), get(database, db::kName))) continue;
    int64_t count = 0;
    for (const Value& entry : list_items(other, db::kPrivileges)) {
      budget.spend();
      if (rt::eq(get(entry, privilege::kOwner), role_oid) && committed_elsewhere(other, entry)) ++count;
    }
    if (count > 0) {
      out.items().push_back(Value::text(std::to_string(count) + " objects in database " + str(get(other, db::kName))));
    }
  }
  return out;
}

}  // namespace pg_library
