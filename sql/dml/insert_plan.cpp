// INSERT planning: the write target, its target columns, the VALUES rows
// bound and coerced to their columns (or the source query, checked by type
// and cast per row at run time), the bound defaults and CHECK conditions,
// and RETURNING bound over the target like a select list. All binding
// happens here, once per statement; the row writer only evaluates.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ins = tree::insert;
namespace icol = tree::insert_column;
namespace qr = bound::query_record;

Value T(std::string_view s) { return Value::text(s); }
// Copies the characters into a string of its own, so the result does not depend on how long the
// converted value lives.
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

// Only the entries and the statement's parameter types feed the scope. With an empty entries list,
// as bind_rows passes, no table column is offered to the expressions, but parameter types still
// are.
Value scope_over(const Value& ctx, const Value& entries) {
  return f_ex_scope(entries, Value(), Value(), get(ctx, ctx::kParamTypes));
}

// The tests run in this order for a reason: front() is reached only on a list that has an item,
// and text_view() only on text.
bool is_default_item(const Value& item) {
  return item.is_list() && !item.items().empty() && item.items().front().is_text() &&
         item.items().front().text_view() == "default";
}

// The number indexes the relation's full column list, dropped columns included, so a number from
// target_columns must never be renumbered to skip the dropped ones.
const Value& column_at(const Value& relation, int64_t n) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n));
}

// The target column numbers, or null after the error, and beside them the
// subscripts of each target (null for a whole column). A column may be
// named more than once only when every naming assigns to an element of it.
Value target_columns(const Value& ctx, const Value& tree, const Value& relation, Value& subscripts) {
  Value targets = Value::list();
  subscripts = Value::list();
  const Value& list = ins::columns(tree);
  if (list.is_null()) {
    const rt::ValueList& columns = list_items(relation, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (bool_at(columns[i], column::kDropped)) continue;
      targets.items().push_back(num(static_cast<int64_t>(i)));
      subscripts.items().push_back(Value());
    }
    return targets;
  }
  for (const Value& item : record_items(list)) {
    const Value& name = icol::name(item);
    int64_t n = f_dm_column_index(relation, name);
    if (n < 0) {
      f_ex_fail(ctx, T("42703"),
                T("column " + quoted(name) + " of relation " + quoted(get(relation, rel::kName)) + " does not exist"),
                icol::position(item));
      return Value();
    }
    bool element = !icol::subscripts(item).is_null();
    // Each new name is compared with all earlier targets. For (a[1], a[2]) both sides have
    // subscripts and pass; (a, a[1]) and (a, a) fail, because one whole-column assignment is
    // enough to make the pair a conflict.
    for (size_t k = 0; k < record_items(targets).size(); ++k) {
      bool both_elements = element && !get(subscripts, k).is_null();
      if (int_of(get(targets, k)) == n && !both_elements) {
        f_ex_fail(ctx, T("42701"), T("column " + quoted(name) + " specified more than once"), icol::position(item));
        return Value();
      }
    }
    targets.items().push_back(num(n));
    subscripts.items().push_back(icol::subscripts(item));
  }
  return targets;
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

// Shortens only. A count of zero or one not below the current length leaves the targets alone, and
// the callers' width checks then deal with it. It is used only without a column list, where all
// subscripts are null, so the longer subscripts list still lines up by index.
void cut(Value& targets, size_t n) {
  if (n > 0 && n < record_items(targets).size()) targets.items().resize(n);
}

// The VALUES rows bound and coerced to the targets, DEFAULT as ["default"].
// The value of a target that assigns to an element: the column's earlier
// element assignments of the row (or null) with this one applied.
Value element_assignment(const Value& ctx, const Value& scope, const Value& column, const Value& row,
                         const Value& targets, size_t j, const Value& subscripts, const Value& value,
                         int64_t position) {
  // The first assignment to a column starts from a null constant of the column's type.
  Value base = f_ex_const(int_at(column, column::kType), Value());
  // Walks back from j-1 to 0 and stops at the nearest earlier target on the same column, whose
  // node already contains the ones before it. For (a[1], a[2]) the targets are [0, 0]: at j = 1
  // the base is row[0], so row[1] carries both elements. When j is 0 the body never runs.
  for (size_t k = j; k-- > 0;) {
    if (int_of(get(targets, k)) == int_of(get(targets, j))) {
      base = get(row, k);
      break;
    }
  }
  return f_ex_bind_subassign(ctx, scope, base, subscripts, value, position);
}

Value bind_rows(const Value& ctx, const Value& tree, const Value& relation, Value& targets,
                const Value& subscripts) {
  const rt::ValueList& rows = record_items(ins::rows(tree));
  const Value& position = ins::position(tree);
  // Without a column list the first row sets the width, so the rows must agree with each other
  // before targets are cut. With three live columns, VALUES (1, 2) leaves the first two as
  // targets.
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
  Value scope = scope_over(ctx, Value::list());
  Value out = Value::list();
  out.items().reserve(rows.size());
  for (const Value& r : rows) {
    const rt::ValueList& items = record_items(r);
    if (items.size() > width) {
      // The error points at items[width], the first expression that has no target.
      f_ex_fail(ctx, T("42601"), T("INSERT has more expressions than target columns"), num(f_ex_pos(items[width])));
      return Value();
    }
    // An empty row is let through whatever the width and becomes an empty bound row.
    if (!items.empty() && items.size() < width) {
      f_ex_fail(ctx, T("42601"), T("INSERT has more target columns than expressions"), position);
      return Value();
    }
    Value row = Value::list();
    row.items().reserve(items.size());
    for (size_t j = 0; j < items.size(); ++j) {
      if (is_default_item(items[j])) {
        // DEFAULT still takes up a slot, so row[j] keeps matching targets[j], which
        // element_assignment relies on. Skipping the rest also lets a GENERATED ALWAYS column
        // accept DEFAULT.
        row.items().push_back(Value::list({T("default")}));
        continue;
      }
      Value node = f_ex_bind(ctx, scope, items[j]);
      if (node.is_null()) return Value();
      const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
      if (always_generated(ctx, column)) return Value();
      const Value& element = get(subscripts, j);
      // A whole-column target is coerced to the column directly, while an element target is folded
      // into the row built so far, so items must be bound from left to right.
      node = element.is_null() ? f_dm_assign(ctx, node, column, f_ex_pos(items[j]))
                               : element_assignment(ctx, scope, column, row, targets, j, element, node,
                                                    f_ex_pos(items[j]));
      if (node.is_null()) return Value();
      row.items().push_back(node);
    }
    out.items().push_back(row);
  }
  return out;
}

// The returned query is unchanged by the column checks; only targets may be shortened, to the
// number of output columns when no column list was given. A source with fewer outputs than the
// table is then accepted, while one with more still fails the width test.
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
  for (size_t j = 0; j < width; ++j) {
    const Value& column = column_at(relation, int_of(rt::item_at(targets, j)));
    // A query has no way to say DEFAULT for one column, so any GENERATED ALWAYS column among the
    // targets rejects the statement.
    if (always_generated(ctx, column)) return Value();
    // A null constant of the source type stands in for the row value. Its coerced node is thrown
    // away, and only an error raised for the type pair matters.
    f_dm_assign(ctx, f_ex_const(int_of(types[j]), Value()), column, int_of(position));
    if (f_ex_failed(ctx)) return Value();
  }
  return query;
}

// Only constraints of kind "c" are kept, each as a pair of the constraint record and its bound
// condition. No such constraints gives an empty list, so null means failure.
Value bind_checks(const Value& ctx, const Value& relation, const Value& entry) {
  Value checks = Value::list();
  Value scope = scope_over(ctx, Value::list({entry}));
  Value visible = f_dm_cons(ctx, relation);
  for (const Value& c : record_items(visible)) {
    if (rt::r_text(get(c, cons::kKind)).text_view() != "c") continue;
    Value condition = f_ex_bind_bool(ctx, scope, get(c, cons::kCheck), "CHECK");
    if (condition.is_null()) return Value();
    checks.items().push_back(Value::list({c, condition}));
  }
  return checks;
}

Value bind_returning(const Value& ctx, const Value& entry, const Value& targets) {
  // Null here means there is no RETURNING clause and is not an error, so the caller has to ask
  // f_ex_failed rather than test the result.
  if (targets.is_null()) return Value();
  Value query = f_ex_new_query();
  // The table entry has to be in the range table before the scope is built from it, or the
  // RETURNING items could not see the table's columns.
  list_items(query, qr::kRangeTable).push_back(entry);
  Value scope = scope_over(ctx, get(query, qr::kRangeTable));
  for (const Value& item : record_items(targets)) {
    f_ex_bind_target(ctx, query, scope, item);
    if (f_ex_failed(ctx)) return Value();
  }
  return query;
}

// On success exactly one of rows and query is filled, and the other stays null in the plan.
// Targets are stored only after binding, since bind_rows and bind_query may shorten them.
Value plan_table(const Value& ctx, const Value& tree, const Value& relation) {
  Value subscripts;
  Value targets = target_columns(ctx, tree, relation, subscripts);
  if (targets.is_null()) return Value();
  // A role with INSERT on some columns only may fill just those.
  if (!f_ro_check_columns(ctx, relation, targets, T("a"))) return Value();
  Value rows, query;
  if (ins::query(tree).is_null()) {
    rows = bind_rows(ctx, tree, relation, targets, subscripts);
  } else {
    // Element assignments are combined only in bind_rows, so one subscripted target is enough to
    // turn down the query form.
    for (const Value& element : record_items(subscripts)) {
      if (element.is_null()) continue;
      f_ex_fail(ctx, T("0A000"), T("assignment to array elements in INSERT ... SELECT is not supported by this engine yet"),
                ins::position(tree));
      return Value();
    }
    query = bind_query(ctx, tree, relation, targets);
  }
  if (f_ex_failed(ctx)) return Value();
  // An alias replaces the table's name in the entry. That same entry serves RETURNING, the CHECK
  // conditions and the plan itself.
  Value alias = ins::alias(tree).is_null() ? get(relation, rel::kName) : ins::alias(tree);
  Value entry = f_ex_table_rte(relation, alias);
  Value returning = bind_returning(ctx, entry, ins::returning(tree));
  if (f_ex_failed(ctx)) return Value();
  Value checks = bind_checks(ctx, relation, entry);
  if (f_ex_failed(ctx)) return Value();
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
  put(plan, insert_slot::kEntry, entry);
  // The result columns come from the RETURNING query; without one the statement reports an empty
  // column list.
  Value columns = returning.is_null() ? Value::list() : f_dm_query_cols(returning);
  return Value::list({T("insert"), columns, plan, T("INSERT")});
}

}  // namespace

// Null covers three outcomes: no such table, a wait on another transaction, or a serialization
// error. Callers must return at once on null.
Value f_dm_find_table(const Value& ctx, const Value& name, const Value& position) {
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    f_ex_fail(ctx, T("42P01"), T("relation " + quoted(name) + " does not exist"), position);
    return Value();
  }
  int64_t xmax = int_at(relation, rel::kStamps.xmax);
  // A zero xmax means no transaction has stamped this relation version, so the status lookup is
  // skipped.
  if (xmax == 0) return relation;
  int64_t status = xid_status(get(ctx, ctx::kDatabase), xmax);
  bool own = own_xid(get(ctx, ctx::kSession), xmax);
  // Take xmax 57: if 57 is another running transaction, the statement waits; if it is another that
  // committed, it fails with 40001; if it is the session's own, or neither running nor committed,
  // the relation is returned.
  if (status == xact::kRunning && !own) {
    f_ex_wait(ctx, num(xmax));
    return Value();
  }
  if (status == xact::kCommitted && !own) {
    f_ex_fail(ctx, T("40001"),
              T("could not serialize access: relation " + quoted(name) + " was changed by a concurrent transaction"),
              position);
    return Value();
  }
  return relation;
}

Value f_dm_plan_insert(const Value& ctx, const Value& tree) {
  if (!f_dm_check_writable(ctx, "INSERT")) return Value();
  Value relation = f_dm_find_table(ctx, ins::name(tree), ins::position(tree));
  if (relation.is_null()) return Value();
  if (!ins::conflict(tree).is_null()) {
    f_ex_fail(ctx, T("0A000"), T("INSERT ... ON CONFLICT is not supported by this engine yet"), ins::position(tree));
    return Value();
  }
  Value letters = Value::list({T("a")});
  // RETURNING hands table data back to the client, so it needs the read privilege "r" on top of
  // the insert privilege "a".
  if (!ins::returning(tree).is_null()) letters.items().push_back(T("r"));
  if (!f_ro_check_table(ctx, relation, letters)) return Value();
  const Value& view = get(relation, rel::kView);
  // A relation whose view slot holds a list is a view, and both kinds end here with an error, so
  // plan_table sees only relations without one.
  if (view.is_list()) {
    std::string_view kind = rt::r_text(get(view, view::kKind)).text_view();
    if (kind == "m") {
      f_ex_fail(ctx, T("42809"), T("cannot change materialized view " + quoted(get(relation, rel::kName))),
                ins::position(tree));
    } else {
      f_ex_fail(ctx, T("0A000"), T("INSERT into a view is not supported by this engine yet"), ins::position(tree));
    }
    return Value();
  }
  return plan_table(ctx, tree, relation);
}

}  // namespace pg_library
