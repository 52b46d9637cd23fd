// INSERT planning: the write target, its target columns, the VALUES rows
// bound and coerced to their columns (or the source query, checked by type
// and cast per row at run time), the bound defaults and CHECK conditions,
// and RETURNING bound over the target like a select list. All binding
// happens here, once per statement; the row writer only evaluates.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ins = tree::insert;
namespace icol = tree::insert_column;
namespace qr = bound::query_record;
namespace cfl = tree::conflict;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

// `clause` names what is bound where an aggregate is refused ("VALUES").
Value scope_over(const Value& ctx, const Value& entries, const Value& clause = Value()) {
  return f_ex_scope(entries, Value(), clause, get(ctx, ctx::kParamTypes));
}

// Whether a RETURNING list reads xmin, xmax, cmin or cmax of the new row: a
// row routed into a partition has them only in that partition.
bool reads_version_column(const Value& returning) {
  if (returning.is_null()) return false;
  for (const Value& output : list_items(returning, qr::kOutputs)) {
    bool found = !walk_nodes(output, [](const Value& e) {
      if (!e.is_list() || record_items(e).size() <= bound::var::kLevelsUp ||
          !rt::eq(record_items(e).front(), Value::text(bound::var::kTag)) || int_of(bound::var::levels_up(e)) != 0) {
        return Visit::kDescend;
      }
      int64_t column = int_of(bound::var::column(e));
      return column <= -2 && column >= -5 ? Visit::kStop : Visit::kDescend;
    });
    if (found) return true;
  }
  return false;
}

bool is_default_item(const Value& item) {
  return item.is_list() && !item.items().empty() && item.items().front().is_text() &&
         item.items().front().text_view() == tree::default_value::kTag;
}

const Value& column_at(const Value& relation, int64_t n) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n));
}

// The target column numbers, or null after the error.
Value target_columns(const Value& ctx, const Value& tree, const Value& relation) {
  Value targets = Value::list();
  const Value& list = ins::columns(tree);
  if (list.is_null()) {
    const rt::ValueList& columns = list_items(relation, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!bool_at(columns[i], column::kDropped)) targets.items().push_back(num(static_cast<int64_t>(i)));
    }
    return targets;
  }
  // A column may be named again only when every naming has subscripts.
  std::vector<bool> partial;
  for (const Value& item : record_items(list)) {
    const Value& name = icol::name(item);
    bool subscripted = !icol::subscripts(item).is_null();
    int64_t n = f_dm_column_index(relation, name);
    if (n < 0) {
      f_ex_fail(ctx, T("42703"),
                T("column " + quoted(name) + " of relation " + quoted(get(relation, rel::kName)) + " does not exist"),
                icol::position(item));
      return Value();
    }
    size_t k = 0;
    for (const Value& t : record_items(targets)) {
      if (int_of(t) == n && !(subscripted && partial[k])) {
        f_ex_fail(ctx, T("42701"), T("column " + quoted(name) + " specified more than once"), icol::position(item));
        return Value();
      }
      ++k;
    }
    targets.items().push_back(num(n));
    partial.push_back(subscripted);
  }
  return targets;
}

// Folds the subscripted targets of one row into their columns: each
// assignment stores into the column's value built so far (NULL at first),
// so targets become one per column, in first-named order.
void fold_subscripted(const Value& ctx, const Value& tree, const Value& relation, Value& targets, Value& row,
                      const Value& scope) {
  const rt::ValueList& items = record_items(ins::columns(tree));
  Value columns = Value::list(), values = Value::list();
  for (size_t j = 0; j < items.size(); ++j) {
    int64_t n = int_of(rt::item_at(targets, j));
    size_t at = 0;
    while (at < columns.items().size() && int_of(columns.items()[at]) != n) ++at;
    const Value& subscripts = icol::subscripts(items[j]);
    const Value& node = rt::item_at(row, j);
    if (subscripts.is_null()) {
      columns.items().push_back(num(n));
      values.items().push_back(node);
      continue;
    }
    if (is_default_item(node)) {
      f_ex_fail(ctx, T("0A000"), T("cannot set an array element to DEFAULT"), icol::position(items[j]));
      return;
    }
    const Value& column = column_at(relation, n);
    bool first = at == columns.items().size();
    Value base = first ? f_ex_const(int_at(column, column::kType), Value()) : values.items()[at];
    Value assigned = f_ex_bind_subassign(ctx, scope, base, subscripts, node, int_of(icol::position(items[j])));
    if (f_ex_failed(ctx)) return;
    if (first) {
      columns.items().push_back(num(n));
      values.items().push_back(assigned);
    } else {
      values.items()[at] = assigned;
    }
  }
  for (size_t k = 0; k < values.items().size(); ++k) {
    const Value& column = column_at(relation, int_of(columns.items()[k]));
    values.items()[k] = f_dm_assign(ctx, values.items()[k], column, 0);
    if (f_ex_failed(ctx)) return;
  }
  targets = columns;
  row = values;
}

bool has_subscripts(const Value& tree) {
  if (!ins::columns(tree).is_list()) return false;
  for (const Value& item : record_items(ins::columns(tree))) {
    if (!icol::subscripts(item).is_null()) return true;
  }
  return false;
}

// GENERATED ALWAYS AS IDENTITY takes no value of the statement's own.
bool always_generated(const Value& ctx, const Value& column) {
  if (record_items(column).size() <= column::kIdentity) return false;
  const Value& identity = get(column, column::kIdentity);
  if (!identity.is_text() || identity.text_view() != "a") return false;
  const Value& name = get(column, column::kName);
  f_ex_fail_full(ctx, T("428C9"), T("cannot insert a non-DEFAULT value into column " + quoted(name)), num(0),
                 T("Column " + quoted(name) + " is an identity column defined as GENERATED ALWAYS."),
                 T("Use OVERRIDING SYSTEM VALUE to override."));
  return true;
}

void cut(Value& targets, size_t n) {
  if (n > 0 && n < record_items(targets).size()) targets.items().resize(n);
}

// The VALUES rows bound and coerced to the targets, DEFAULT as ["default"].
Value bind_rows(const Value& ctx, const Value& tree, const Value& relation, Value& targets) {
  const rt::ValueList& rows = record_items(ins::rows(tree));
  const Value& position = ins::position(tree);
  if (ins::columns(tree).is_null() && !rows.empty()) {
    size_t n = record_items(rows.front()).size();
    for (const Value& r : rows) {
      if (record_items(r).size() != n) {
        f_ex_fail(ctx, T("42601"), T("VALUES lists must all be the same length"), position);
        return Value();
      }
    }
    cut(targets, n);
  }
  size_t width = record_items(targets).size();
  bool subscripted = has_subscripts(tree);
  Value scope = scope_over(ctx, Value::list(), T("VALUES"));
  Value out = Value::list();
  out.items().reserve(rows.size());
  // Binding a statement's hundreds of thousands of rows takes long: the
  // statement's probe is met between them.
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& r : rows) {
    const rt::ValueList& items = record_items(r);
    probes.spend(static_cast<int64_t>(items.size()) + 1);
    if (items.size() > width) {
      f_ex_fail(ctx, T("42601"), T("INSERT has more expressions than target columns"), num(f_ex_pos(items[width])));
      return Value();
    }
    if (!items.empty() && items.size() < width) {
      f_ex_fail(ctx, T("42601"), T("INSERT has more target columns than expressions"), position);
      return Value();
    }
    Value row = Value::list();
    row.items().reserve(items.size());
    for (size_t j = 0; j < items.size(); ++j) {
      if (is_default_item(items[j])) {
        row.items().push_back(Value::list({T("default")}));
        continue;
      }
      Value node = f_ex_bind(ctx, scope, items[j]);
      if (node.is_null()) return Value();
      const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
      if (always_generated(ctx, column)) return Value();
      if (!subscripted) node = f_dm_assign(ctx, node, column, f_ex_pos(items[j]));
      if (node.is_null()) return Value();
      row.items().push_back(node);
    }
    out.items().push_back(row);
  }
  if (!subscripted) return out;
  // Every row folds the same targets; the folded target list is the first's.
  Value folded_targets = targets;
  for (Value& row : out.items()) {
    Value row_targets = targets;
    fold_subscripted(ctx, tree, relation, row_targets, row, scope);
    if (f_ex_failed(ctx)) return Value();
    folded_targets = row_targets;
  }
  targets = folded_targets;
  return out;
}

bool tagged(const Value& tree, std::string_view tag) {
  return tree.is_list() && !tree.items().empty() && tree.items().front().is_text() &&
         tree.items().front().text_view() == tag;
}

// The select-list items of a source query whose untyped literals (a quoted
// text or NULL) take their column's type, as PostgreSQL leaves them
// unresolved for INSERT: those of a plain SELECT, under WITH too, without
// a star. Null for any other source (VALUES rows coerce on their own; set
// operations and subqueries resolve theirs to text first).
Value literal_targets(const Value& source) {
  Value select = tagged(source, tree::with::kTag) ? tree::with::main(source) : source;
  if (!tagged(select, tree::select::kTag)) return Value();
  const Value& items = tree::select::targets(select);
  for (const Value& item : record_items(items)) {
    if (!tagged(item, tree::target::kTag)) return Value();
  }
  return items;
}

bool untyped_literal(const Value& expression) {
  if (!tagged(expression, tree::lit::kTag)) return false;
  const Value& kind = tree::lit::kind(expression);
  return kind.is_text() && (kind.text_view() == "str" || kind.text_view() == "null");
}

// Each output of the query that is an untyped literal becomes the literal
// coerced to its column, with the column's type and modifier.
void type_literals(const Value& ctx, const Value& tree, const Value& query, const Value& relation,
                   const Value& targets) {
  Value items = literal_targets(ins::query(tree));
  rt::ValueList& outputs = list_items(query, qr::kOutputs);
  if (items.is_null() || record_items(items).size() != outputs.size()) return;
  for (size_t j = 0; j < outputs.size() && j < record_items(targets).size(); ++j) {
    const Value& item = record_items(items)[j];
    const Value& expression = tree::target::expression(item);
    if (!untyped_literal(expression)) continue;
    const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
    Value typed = f_dm_assign(ctx, f_ex_bind_literal(expression), column, f_ex_pos(item));
    if (f_ex_failed(ctx)) return;
    outputs[j] = typed;
    list_items(query, qr::kTypes)[j] = get(column, column::kType);
    list_items(query, qr::kTypmods)[j] = get(column, column::kTypmod);
  }
}

Value bind_query(const Value& ctx, const Value& tree, const Value& relation, Value& targets) {
  Value query = f_ex_analyze_query(ctx, ins::query(tree), Value());
  if (query.is_null() || f_ex_failed(ctx)) return Value();
  const rt::ValueList& types = list_items(query, qr::kTypes);
  if (ins::columns(tree).is_null()) cut(targets, types.size());
  size_t width = record_items(targets).size();
  const Value& position = ins::position(tree);
  if (types.size() != width) {
    f_ex_fail(ctx, T("42601"),
              T(types.size() > width ? "INSERT has more expressions than target columns"
                                     : "INSERT has more target columns than expressions"),
              position);
    return Value();
  }
  if (has_subscripts(tree)) return query;
  type_literals(ctx, tree, query, relation, targets);
  if (f_ex_failed(ctx)) return Value();
  for (size_t j = 0; j < width; ++j) {
    const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
    if (always_generated(ctx, column)) return Value();
    f_dm_assign(ctx, f_ex_const(int_of(types[j]), Value()), column, int_of(position));
    if (f_ex_failed(ctx)) return Value();
  }
  return query;
}

// The subscripted targets of a source query folded into their columns over
// one row of that query (range-table entry 0): the folded target columns
// replace `targets`, and the result is the expression per column.
Value fold_query_targets(const Value& ctx, const Value& tree, const Value& relation, const Value& query,
                         Value& targets) {
  // An untyped literal takes the element's type (the array's for a slice),
  // as it would a whole column's.
  const rt::ValueList& items = record_items(ins::columns(tree));
  Value literals = literal_targets(ins::query(tree));
  rt::ValueList& outputs = list_items(query, qr::kOutputs);
  std::vector<int64_t> wanted(items.size(), 0);
  for (size_t j = 0; j < items.size() && j < outputs.size(); ++j) {
    const Value& subscripts = icol::subscripts(items[j]);
    if (subscripts.is_null()) continue;
    int64_t type = int_at(column_at(relation, int_of(rt::item_at(targets, j))), column::kType);
    bool slice = false;
    for (const Value& sub : record_items(subscripts)) slice = slice || rt::truth(tree::subscript_item::slice(sub));
    wanted[j] = slice || !f_ty_is_array(num(type)) ? type : int_of(f_ty_elem(num(type)));
    if (literals.is_null() || record_items(literals).size() != outputs.size()) continue;
    const Value& expression = tree::target::expression(record_items(literals)[j]);
    if (!untyped_literal(expression)) continue;
    outputs[j] = f_ex_coerce(ctx, f_ex_bind_literal(expression), wanted[j], -1, false, f_ex_pos(items[j]));
    if (f_ex_failed(ctx)) return Value();
    list_items(query, qr::kTypes)[j] = num(wanted[j]);
    list_items(query, qr::kTypmods)[j] = num(-1);
  }
  Value entry = bound::range_table_entry::make(T("*SELECT*"), T("sub"), Value(), Value::list(rt::ValueList(list_items(query, qr::kNames))),
                                               Value::list(rt::ValueList(list_items(query, qr::kTypes))),
                                               Value::list(rt::ValueList(list_items(query, qr::kTypmods))), query, Value::list(),
                                               Value(), Value(), Value(), Value());
  Value row = Value::list();
  const rt::ValueList& types = list_items(query, qr::kTypes);
  const rt::ValueList& typmods = list_items(query, qr::kTypmods);
  for (size_t j = 0; j < types.size(); ++j) {
    Value var = bound::var::make(types[j], num(0), num(static_cast<int64_t>(j)), num(0), typmods[j],
                                 Value::boolean(false));
    if (j < items.size() && wanted[j] != 0) {
      const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
      var = f_dm_assign_to(ctx, var, wanted[j], -1, get(column, column::kName), true,
                           int_of(icol::position(items[j])));
      if (f_ex_failed(ctx)) return Value();
    }
    row.items().push_back(var);
  }
  fold_subscripted(ctx, tree, relation, targets, row, scope_over(ctx, Value::list({entry})));
  if (f_ex_failed(ctx)) return Value();
  return row;
}

Value plan_table(const Value& ctx, const Value& tree, const Value& relation) {
  Value targets = target_columns(ctx, tree, relation);
  if (targets.is_null()) return Value();
  // A role with INSERT on some columns only may fill just those.
  if (!f_ro_check_columns(ctx, relation, targets, T("a"))) return Value();
  Value rows, query, subscripts;
  if (ins::query(tree).is_null()) {
    rows = bind_rows(ctx, tree, relation, targets);
  } else {
    query = bind_query(ctx, tree, relation, targets);
    if (!f_ex_failed(ctx) && has_subscripts(tree)) subscripts = fold_query_targets(ctx, tree, relation, query, targets);
  }
  if (f_ex_failed(ctx)) return Value();
  Value alias = ins::alias(tree).is_null() ? get(relation, rel::kName) : ins::alias(tree);
  Value entry = f_ex_table_rte(relation, alias);
  Value returning = f_dm_returning(ctx, entry, ins::returning(tree));
  if (f_ex_failed(ctx)) return Value();
  const Value& partitioning = get(relation, rel::kPartition);
  if (partitioning.is_list() && rt::eq(get(partitioning, image_partition::kForm), T("parent")) &&
      reads_version_column(returning)) {
    f_ex_fail(ctx, T("0A000"), T("cannot retrieve a system column in this context"), num(0));
    return Value();
  }
  Value checks = f_dm_bind_checks(ctx, relation, entry);
  if (f_ex_failed(ctx)) return Value();
  checks = f_dm_rls_checks_first(ctx, relation, checks, "a", !returning.is_null());
  if (f_ex_failed(ctx)) return Value();
  Value conflict;
  if (!ins::conflict(tree).is_null()) {
    conflict = f_dm_plan_conflict(ctx, relation, ins::conflict(tree), alias);
    if (conflict.is_null()) return Value();
  }
  Value defaults = f_dm_bind_defaults(ctx, relation);
  if (f_ex_failed(ctx)) return Value();
  Value plan = blank_record(insert_slot::kSize);
  put(plan, insert_slot::kTarget, relation);
  put(plan, insert_slot::kColumns, targets);
  put(plan, insert_slot::kRows, rows);
  put(plan, insert_slot::kQuery, query);
  put(plan, insert_slot::kReturning, returning);
  put(plan, insert_slot::kDefaults, defaults);
  put(plan, insert_slot::kChecks, checks);
  put(plan, insert_slot::kConflict, conflict);
  put(plan, insert_slot::kEntry, entry);
  put(plan, insert_slot::kSubscripts, subscripts);
  Value columns = returning.is_null() ? Value::list() : f_dm_query_cols(returning);
  return Value::list({T("insert"), columns, plan, T("INSERT")});
}

bool unique_key(const Value& c) {
  std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
  return kind == "p" || kind == "u" || (kind == "i" && bool_at(c, cons::kUnique));
}

// Whether every partition of a partitioned table has a unique key over the
// key's columns. An index made ON ONLY the parent is inferred from no
// conflict target until then, as PostgreSQL infers none from an index that
// is not valid.
bool on_every_partition(const Value& ctx, const Value& relation, const Value& key) {
  const Value& partition = get(relation, rel::kPartition);
  if (!partition.is_list() || !rt::eq(get(partition, image_partition::kForm), T("parent"))) return true;
  if (!get(key, cons::kCheck).is_null()) return true;
  Value parts = f_ex_partitions(ctx, relation);
  for (const Value& part : record_items(parts)) {
    Value keys = f_ex_visible_constraints(ctx, part);
    bool found = false;
    for (const Value& c : record_items(keys)) {
      found = unique_key(c) && get(c, cons::kCheck).is_null() &&
              f_dm_same_set(get(c, cons::kColumns), get(key, cons::kColumns));
      if (found) break;
    }
    if (!found) return false;
  }
  return true;
}

// The unique keys named by the clause's column list or constraint name, or
// every one without either; null after the error.
Value arbiters(const Value& ctx, const Value& relation, const Value& clause) {
  Value visible = f_ex_visible_constraints(ctx, relation);
  Value out = Value::list();
  const Value& name = cfl::constraint(clause);
  if (!name.is_null()) {
    for (const Value& c : record_items(visible)) {
      if (!rt::eq(get(c, cons::kName), name)) continue;
      if (unique_key(c)) return Value::list({c});
      f_ex_fail(ctx, T("42809"), T("constraint in ON CONFLICT clause has no associated index"), num(0));
      return Value();
    }
    f_ex_fail(ctx, T("42704"),
              T("constraint " + quoted(name) + " for table " + quoted(get(relation, rel::kName)) + " does not exist"),
              num(0));
    return Value();
  }
  const Value& target = cfl::target(clause);
  Value columns = Value::list();
  if (!target.is_null()) {
    for (const Value& item : record_items(target)) {
      int64_t n = f_dm_column_index(relation, tree::name_item::name(item));
      if (n < 0) {
        f_ex_fail(ctx, T("42703"), T("column " + quoted(tree::name_item::name(item)) + " does not exist"),
                  tree::name_item::position(item));
        return Value();
      }
      // A column named twice counts once, as PostgreSQL infers.
      bool named = false;
      for (const Value& m : record_items(columns)) named = named || int_of(m) == n;
      if (!named) columns.items().push_back(num(n));
    }
  }
  for (const Value& c : record_items(visible)) {
    if (!unique_key(c)) continue;
    // Without a target each partition's copies arbitrate where it has them.
    if (!target.is_null() && !on_every_partition(ctx, relation, c)) continue;
    // An expression key matches no column name.
    if (!target.is_null() && (!get(c, cons::kCheck).is_null() || !f_dm_same_set(get(c, cons::kColumns), columns))) {
      continue;
    }
    out.items().push_back(c);
  }
  if (!target.is_null() && record_items(out).empty()) {
    f_ex_fail(ctx, T("42P10"), T("there is no unique or exclusion constraint matching the ON CONFLICT specification"),
              num(0));
    return Value();
  }
  return out;
}

}  // namespace

Value f_dm_rls_checks_first(const Value& ctx, const Value& relation, const Value& checks, std::string_view command,
                            bool reads) {
  if (!f_ro_rls_applies_to(ctx, relation) || f_ex_failed(ctx)) return checks;
  Value out = f_ro_rls_checks(ctx, relation, T(command), reads);
  for (const Value& c : record_items(checks)) out.items().push_back(c);
  return out;
}

bool f_dm_same_set(const Value& a, const Value& b) {
  auto within = [](const Value& x, const Value& y) {
    for (const Value& n : record_items(x)) {
      bool found = false;
      for (const Value& m : record_items(y)) found = found || rt::eq(n, m);
      if (!found) return false;
    }
    return true;
  };
  return record_items(a).size() == record_items(b).size() && within(a, b) && within(b, a);
}

Value f_dm_plan_conflict(const Value& ctx, const Value& relation, const Value& clause, const Value& alias) {
  if (clause.is_null()) return Value();
  bool updates = rt::r_text(get(clause, tree::kTagSlot)).text_view() == cfl::kTagUpdate;
  if (updates && cfl::target(clause).is_null() && cfl::constraint(clause).is_null()) {
    f_ex_fail_full(ctx, T("42601"), T("ON CONFLICT DO UPDATE requires inference specification or constraint name"),
                   num(0), Value(), T("For example, ON CONFLICT (column_name)."));
    return Value();
  }
  Value keys = arbiters(ctx, relation, clause);
  if (keys.is_null()) return Value();
  Value entry = f_ex_table_rte(relation, alias);
  Value scope = scope_over(ctx, Value::list({entry, f_ex_table_rte(relation, T("excluded"))}));
  // The inference predicate only chooses among partial indexes, which the
  // engine has none of; it is bound for its errors.
  if (!cfl::predicate(clause).is_null() && f_ex_bind_bool(ctx, scope, cfl::predicate(clause), "WHERE").is_null()) {
    return Value();
  }
  Value plan = blank_record(conflict_slot::kSize);
  put(plan, conflict_slot::kAction, get(clause, tree::kTagSlot));
  put(plan, conflict_slot::kArbiters, keys);
  if (!updates) return plan;
  Value sets = f_dm_bind_sets(ctx, relation, entry, scope, cfl::items(clause));
  if (sets.is_null()) return Value();
  Value columns = Value::list();
  for (const Value& s : record_items(sets)) columns.items().push_back(get(s, set_entry::kColumn));
  if (!f_ro_check_columns(ctx, relation, columns, T("w"))) return Value();
  Value condition;
  if (!cfl::condition(clause).is_null()) {
    condition = f_ex_bind_bool(ctx, scope, cfl::condition(clause), "WHERE");
    if (condition.is_null()) return Value();
  }
  put(plan, conflict_slot::kSets, sets);
  put(plan, conflict_slot::kCondition, condition);
  if (f_ro_rls_applies_to(ctx, relation) && !f_ex_failed(ctx)) {
    // The row replaced is read and written: it meets the SELECT and UPDATE
    // policies, and so does its new version.
    Value using_condition = f_ro_rls_using(ctx, relation, Value::list({T("w"), T("r")}));
    if (f_ex_failed(ctx)) return Value();
    Value checks = f_ro_rls_checks(ctx, relation, T("w"), true);
    if (f_ex_failed(ctx)) return Value();
    put(plan, conflict_slot::kPolicies, Value::list({using_condition, checks}));
  }
  if (f_ex_failed(ctx)) return Value();
  return plan;
}

Value f_dm_bind_checks(const Value& ctx, const Value& relation, const Value& entry) {
  Value checks = Value::list();
  Value scope;  // made for the first CHECK constraint: most tables have none
  Value visible = f_ex_visible_constraints(ctx, relation);
  for (const Value& c : record_items(visible)) {
    if (rt::r_text(get(c, cons::kKind)).text_view() != "c") continue;
    if (scope.is_null()) scope = scope_over(ctx, Value::list({entry}));
    Value condition = f_ex_bind_bool(ctx, scope, get(c, cons::kCheck), "CHECK");
    if (condition.is_null()) return Value();
    checks.items().push_back(Value::list({c, condition}));
  }
  return checks;
}

Value f_dm_returning(const Value& ctx, const Value& entry, const Value& targets) {
  if (targets.is_null()) return Value();
  Value query = f_ex_new_query();
  list_items(query, qr::kRangeTable).push_back(entry);
  Value scope = scope_over(ctx, get(query, qr::kRangeTable), T("RETURNING"));
  for (const Value& item : record_items(targets)) {
    f_ex_bind_target(ctx, query, scope, item);
    if (f_ex_failed(ctx)) return Value();
  }
  // PostgreSQL forms the returned rows before it refuses them, so its
  // message names the width rather than the target list.
  size_t width = qr::outputs(query).items().size();
  if (width > size_t(limits::kMaxTargetEntries)) {
    ex_fail(ctx, "54011", "number of columns (" + std::to_string(width) + ") exceeds limit (" +
                              std::to_string(limits::kMaxTargetEntries) + ")");
    return Value();
  }
  return query;
}

bool f_dm_writable(const Value& ctx, const Value& relation, std::string_view into, const Value& position) {
  const Value& view = get(relation, rel::kView);
  if (!view.is_list()) return true;
  std::string_view kind = rt::r_text(get(view, view::kKind)).text_view();
  if (kind == "m") {
    f_ex_fail(ctx, T("42809"), T("cannot change materialized view " + quoted(get(relation, rel::kName))), position);
  } else {
    f_ex_fail(ctx, T("0A000"), T(std::string(into) + " a view is not supported by this engine yet"), position);
  }
  return false;
}

Value f_dm_plan_insert(const Value& ctx, const Value& tree) { return f_dm_plan_insert_checked(ctx, tree, Value(), 0); }

Value f_dm_plan_insert_checked(const Value& ctx, const Value& tree, const Value& view_checks, int depth) {
  if (!f_dm_check_writable(ctx, "INSERT")) return Value();
  Value relation = f_dm_find_table(ctx, ins::name(tree), ins::position(tree));
  if (relation.is_null()) return Value();
  // An inferred conflict reads the target's keys; DO UPDATE also updates.
  const Value& conflict = ins::conflict(tree);
  bool updates = !conflict.is_null() && rt::r_text(get(conflict, tree::kTagSlot)).text_view() == cfl::kTagUpdate;
  bool reads = !ins::returning(tree).is_null() || updates ||
               (!conflict.is_null() && (!cfl::target(conflict).is_null() || !cfl::constraint(conflict).is_null()));
  Value letters = Value::list({T("a")});
  if (reads) letters.items().push_back(T("r"));
  if (updates) letters.items().push_back(T("w"));
  if (!f_ro_check_table(ctx, relation, letters)) return Value();
  if (f_dm_plain_view(relation)) {
    // A view with an INSTEAD OF INSERT trigger takes the rows itself; the
    // check options of views over it test the rows the trigger returns.
    if (!f_tg_has_instead(ctx, relation, "i")) return f_dm_view_insert_plan(ctx, relation, tree, view_checks, depth);
  } else if (!f_dm_writable(ctx, relation, "INSERT into", ins::position(tree))) {
    return Value();
  }
  Value plan = plan_table(ctx, tree, relation);
  if (plan.is_null() ||
      !f_dm_add_view_checks(ctx, plan, insert_slot::kTarget, insert_slot::kChecks, insert_slot::kEntry, view_checks)) {
    return Value();
  }
  return plan;
}

}  // namespace pg_library
