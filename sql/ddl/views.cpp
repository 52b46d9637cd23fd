// CREATE [OR REPLACE] VIEW, CREATE MATERIALIZED VIEW and REFRESH
// MATERIALIZED VIEW. A view is a relation record with a view definition and
// no rows; the binder expands its stored query wherever it is named. A
// materialized view keeps the rows its query gave, as a table does. Each
// statement appends a new relation version after every test has passed
// (OR REPLACE and REFRESH stamp the old one), so the transaction undoes it.
// The relations a definition names directly are collected by the binder
// while the query is analysed and kept as the view's dependencies for DROP.
#include <algorithm>
#include <string>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/executor/executor.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cv = tree::create_view;
namespace rf = tree::refresh;
namespace qr = bound::query_record;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

Value done(const std::string& tag) { return Value::list({Value::list(), T(tag)}); }

// The query analysed outside the statement's WITH queries, with the
// relations it names collected into deps (when deps is a list).
Value analyse(const Value& ctx, const Value& query_tree, const Value& deps) {
  Value saved_with = get(ctx, ctx::kWith), saved_deps = get(ctx, ctx::kViewDeps);
  put(ctx, ctx::kWith, Value::list());
  put(ctx, ctx::kViewDeps, deps);
  Value query = f_ex_analyze_query(ctx, query_tree, Value());
  put(ctx, ctx::kWith, saved_with);
  put(ctx, ctx::kViewDeps, saved_deps);
  return f_ex_failed(ctx) ? Value() : query;
}

// The relation OIDs of the collected entries, each once (routine entries
// are not kept: DROP FUNCTION finds its views by analysing them again).
Value unique_oids(const Value& oids) {
  Value out = Value::list();
  for (const Value& o : record_items(oids)) {
    if (o.is_list()) continue;
    bool seen = false;
    for (const Value& p : record_items(out)) seen = seen || rt::eq(p, o);
    if (!seen) out.items().push_back(o);
  }
  return out;
}

// The column records of the query's outputs under the given names; null
// after 42601 or 42701.
Value view_columns(const Value& ctx, const Value& query, const Value& names, bool materialized) {
  const rt::ValueList& outputs = list_items(query, qr::kNames);
  const rt::ValueList& types = list_items(query, qr::kTypes);
  const rt::ValueList& typmods = list_items(query, qr::kTypmods);
  const rt::ValueList& given = names.is_list() ? record_items(names) : rt::ValueList();
  if (given.size() > outputs.size()) {
    ex_fail(ctx, "42601", std::string("CREATE ") + (materialized ? "MATERIALIZED VIEW" : "VIEW") +
                              " specifies more column names than columns");
    return Value();
  }
  Value columns = Value::list();
  for (size_t i = 0; i < outputs.size(); ++i) {
    Value name = i < given.size() ? given[i] : outputs[i];
    for (const Value& earlier : record_items(columns)) {
      if (!rt::eq(get(earlier, column::kName), name)) continue;
      ex_fail(ctx, "42701", "column " + quoted(name) + " specified more than once");
      return Value();
    }
    int64_t type = int_of(types[i]);
    if (type == oid::kUnknown) type = oid::kText;
    columns.items().push_back(Value::list({name, num(type), i < typmods.size() ? typmods[i] : num(-1),
                                           Value::boolean(false), Value(), Value::boolean(false), num(0), Value()}));
  }
  return columns;
}

// The replaced view's columns must lead the new ones unchanged in name and type.
bool replacement_fits(const Value& ctx, const Value& old, const Value& columns) {
  const rt::ValueList& before = list_items(old, rel::kColumns);
  const rt::ValueList& after = record_items(columns);
  if (after.size() < before.size()) {
    ex_fail(ctx, "42P16", "cannot drop columns from view");
    return false;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    const Value& was = get(before[i], column::kName);
    const Value& now = get(after[i], column::kName);
    if (!rt::eq(was, now)) {
      f_ex_fail_full(ctx, T("42P16"), T("cannot change name of view column " + quoted(was) + " to " + quoted(now)),
                     num(0), Value(), T("Use ALTER VIEW ... RENAME COLUMN ... to change name of view column instead."));
      return false;
    }
    if (rt::eq(get(before[i], column::kType), get(after[i], column::kType))) continue;
    ex_fail(ctx, "42P16",
            "cannot change data type of view column " + quoted(was) + " from " +
                text_of(f_ty_display(get(before[i], column::kType), get(before[i], column::kTypmod))) + " to " +
                text_of(f_ty_display(get(after[i], column::kType), get(after[i], column::kTypmod))));
    return false;
  }
  return true;
}

// Runs the query and appends each result row as a new row version; the
// number of rows, or -1 after the error.
int64_t fill(const Value& ctx, const Value& relation, const Value& query) {
  Value rows = f_ex_run_query(ctx, query, Value());
  if (f_ex_failed(ctx)) return -1;
  size_t width = list_items(relation, rel::kColumns).size();
  const Value& session = get(ctx, ctx::kSession);
  int64_t count = 0;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& r : record_items(rows)) {
    probes.spend();
    const rt::ValueList& values = record_items(r);
    Value kept = Value::list(rt::ValueList(values.begin(), values.begin() + std::min(width, values.size())));
    Value stamps = f_mv_new_row_stamps(get(relation, rel::kRows), f_mv_write_xid(ctx), get(session, sess::kCommand));
    Value version = f_mv_make_row(std::move(stamps), num(0), kept);
    if (f_dm_heap_append(ctx, relation, version).is_null()) return -1;
    ++count;
  }
  release_probing(rows);
  return count;
}

// True when one of the OIDs a view's query depends on is a temporary
// relation's.
bool reads_temp(const Value& ctx, const Value& deps) {
  if (f_mv_own_temp(ctx).is_null()) return false;
  for (const Value& oid : record_items(deps)) {
    Value relation = f_mv_table_by_oid(ctx, oid);
    if (!relation.is_null() && !late_slot(relation, rel::kTempNamespace).is_null()) return true;
  }
  return false;
}

}  // namespace

Value f_dm_create_view(const Value& ctx, const Value& tree) {
  // A materialized view pauses only while its query runs and its rows are
  // stored in its new relation, which no other session sees before the
  // commit.
  rt::PauseHold hold;
  const Value& name = cv::name(tree);
  bool materialized = is_text(cv::kind(tree), "m");
  std::string tag = materialized ? "CREATE MATERIALIZED VIEW" : "CREATE VIEW";
  int64_t position = int_of(cv::position(tree));
  if (materialized && rt::truth(cv::or_replace(tree))) {
    ex_fail(ctx, "42601", "syntax error at or near \"MATERIALIZED\"");
    return Value();
  }
  Value old;
  if (rt::truth(cv::or_replace(tree))) {
    old = f_mv_find_table(ctx, name);
    if (!old.is_null() && !is_text(f_dm_relkind(old), "v")) {
      ex_fail(ctx, "42809", quoted(name) + " is not a view", position);
      return Value();
    }
    if (!old.is_null() && !f_dm_relation_lock(ctx, old, name, num(position))) return Value();
  }
  const Value& temp_flag = late_slot(tree, cv::kTemp);
  bool temp = temp_flag.is_bool() && temp_flag.as_bool();
  Value scoped = temp ? T(std::string(kTempPrefix) + text_of(name)) : name;
  if (old.is_null() && !f_dm_name_free(ctx, scoped, rt::truth(cv::if_not_exists(tree)), position)) {
    return f_ex_failed(ctx) ? Value() : done(tag);
  }
  Value deps = Value::list();
  // As in PostgreSQL, a plain view's query is checked for privileges and
  // row security when the view is read, not when it is made; a
  // materialized view's query runs now, as its creator.
  Value saved_role = get(ctx, ctx::kRoleOverride);
  if (!materialized) put(ctx, ctx::kRoleOverride, num(-1));
  Value query = analyse(ctx, cv::query(tree), deps);
  put(ctx, ctx::kRoleOverride, saved_role);
  if (query.is_null()) return Value();
  // A view over a temporary relation is temporary itself, as in PostgreSQL:
  // it must not outlive what it reads.
  if (!temp && reads_temp(ctx, deps)) {
    if (materialized) {
      ex_fail(ctx, "0A000", "materialized views must not use temporary tables or views");
      return Value();
    }
    temp = true;
    if (old.is_null() && !f_dm_name_free(ctx, T(std::string(kTempPrefix) + text_of(name)), false, position)) {
      return Value();
    }
    ex_notice(ctx, "NOTICE", "00000", "view " + quoted(name) + " will be a temporary view");
  }
  Value columns = view_columns(ctx, query, cv::columns(tree), materialized);
  if (columns.is_null()) return Value();
  if (!old.is_null() && !replacement_fits(ctx, old, columns)) return Value();
  rt::ValueList definition(6);
  definition[view::kKind] = T(materialized ? "m" : "v");
  definition[view::kQuery] = cv::query_text(tree);
  definition[view::kParsed] = cv::query(tree);
  definition[view::kPopulated] = Value::boolean(!materialized || rt::truth(cv::with_data(tree)));
  definition[view::kCheckOption] = cv::check_option(tree);
  definition[view::kDepends] = unique_oids(deps);
  Value relation;
  if (old.is_null()) {
    relation = f_dm_new_table(ctx, name);
  } else {
    // The new version keeps the view's OID, name, row types and row
    // security, and nothing else of the old one.
    relation = Value::list(rt::ValueList(record_items(old)));
    put(relation, rel::kRows, Value::list());
    put(relation, rel::kConstraints, Value::list());
    put(relation, rel::kNextCtid, num(0));
    put(relation, rel::kDeadCount, num(0));
    put(relation, rel::kPartition, Value());
    put(relation, rel::kStamps.xmin, f_mv_write_xid(ctx));
    put(relation, rel::kStamps.cmin, get(get(ctx, ctx::kSession), sess::kCommand));
    put(relation, rel::kStamps.xmax, num(0));
    put(relation, rel::kStamps.cmax, num(0));
    put(old, rel::kStamps.xmax, get(relation, rel::kStamps.xmin));
    put(old, rel::kStamps.cmax, get(relation, rel::kStamps.cmin));
  }
  put(relation, rel::kColumns, columns);
  put(relation, rel::kView, Value::list(std::move(definition)));
  if (temp && old.is_null()) {
    put(relation, rel::kTempNamespace, f_mv_take_temp(ctx));
    put(relation, rel::kOnCommit, T("p"));
  }
  list_items(get(ctx, ctx::kDatabase), db::kRelations).push_back(relation);
  if (!materialized || !rt::truth(cv::with_data(tree))) return done(tag);
  rt::PauseLift lift;
  int64_t count = fill(ctx, relation, query);
  if (count < 0) return Value();
  return done("SELECT " + std::to_string(count));
}

namespace {

// A concurrent refresh matches old and new rows by a unique index over plain
// columns, and needs rows to match against.
bool concurrent_refresh_allowed(const Value& ctx, const Value& relation, bool populate) {
  const Value& name = get(relation, rel::kName);
  if (!populate) {
    ex_fail(ctx, "42601", "CONCURRENTLY and WITH NO DATA options cannot be used together");
    return false;
  }
  if (!rt::truth(get(get(relation, rel::kView), view::kPopulated))) {
    ex_fail(ctx, "0A000", "CONCURRENTLY cannot be used when the materialized view is not populated");
    return false;
  }
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    const StampSlots& at = cons::kStamps;
    if (!f_mv_visible(ctx, get(c, at.xmin), get(c, at.cmin), get(c, at.xmax), get(c, at.cmax))) continue;
    if (f_dm_is_unique(c) && get(c, cons::kCheck).is_null()) return true;
  }
  f_ex_fail_full(ctx, T("55000"), T("cannot refresh materialized view \"public." + text_of(name) + "\" concurrently"),
                 num(0), Value(),
                 T("Create a unique index with no WHERE clause on one or more columns of the materialized view."));
  return false;
}

}  // namespace

Value f_dm_refresh(const Value& ctx, const Value& tree) {
  // Pauses come only while the view's new version is filled.
  rt::PauseHold hold;
  const Value& name = rf::name(tree);
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    ex_fail(ctx, "42P01", "relation " + quoted(name) + " does not exist", int_of(rf::position(tree)));
    return Value();
  }
  if (!is_text(f_dm_relkind(relation), "m")) {
    ex_fail(ctx, "42809", quoted(name) + " is not a materialized view");
    return Value();
  }
  if (rt::truth(rf::concurrently(tree)) && !concurrent_refresh_allowed(ctx, relation, rt::truth(rf::populate(tree)))) {
    return Value();
  }
  f_dm_table_in_use(ctx, relation);
  if (f_ex_failed(ctx) || !f_dm_relation_lock(ctx, relation, name, rf::position(tree))) return Value();
  Value query = analyse(ctx, f_ex_view_ast(relation), Value());
  if (query.is_null()) return Value();
  // The stored query is read again, so a SELECT * over a table that gained
  // a column gives more columns: the stored ones lead and are kept, as
  // PostgreSQL keeps the columns its star stood for at creation. Fewer
  // columns, or another type, would store rows of another shape: refused.
  const rt::ValueList& stored = list_items(relation, rel::kColumns);
  const rt::ValueList& types = list_items(query, qr::kTypes);
  bool same = types.size() >= stored.size();
  for (size_t i = 0; same && i < stored.size(); ++i) {
    int64_t type = int_of(types[i]);
    same = (type == oid::kUnknown ? oid::kText : type) == int_at(stored[i], column::kType);
  }
  if (!same) {
    ex_fail(ctx, "42P16", "materialized view " + quoted(name) + " no longer has the columns it was created with");
    return Value();
  }
  bool populate = rt::truth(rf::populate(tree));
  Value fresh = f_dm_clone_table(ctx, relation);
  rt::PauseLift lift;
  f_dm_own_rows(ctx, fresh);
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : list_items(fresh, rel::kRows)) {
    probes.spend();
    if (!f_mv_version_visible(ctx, v)) continue;
    f_mv_end_row(v, f_mv_write_xid(ctx), get(get(ctx, ctx::kSession), sess::kCommand));
  }
  Value definition = Value::list(rt::ValueList(list_items(relation, rel::kView)));
  put(definition, view::kPopulated, Value::boolean(populate));
  put(fresh, rel::kView, definition);
  if (populate && fill(ctx, fresh, query) < 0) return Value();
  return done("REFRESH MATERIALIZED VIEW");
}

}  // namespace pg_library
