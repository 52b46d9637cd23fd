// Query analysis: a SELECT tree becomes a query_record, clause by clause in
// a fixed order (FROM, WHERE, select list, GROUP BY, HAVING, ORDER BY, the
// grouping check, LIMIT/OFFSET, FOR). Each clause is bound in the scope the
// analysis builds for it; every scope holds the query's own lists, so what
// binding appends (range-table entries, aggregates, set-returning calls)
// lands in the query_record. The first error stops the analysis at its next
// check; nothing is raised.
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"
#include "sql/roles/roles.h"

namespace pg_library {

using namespace binder;
namespace qr = bound::query_record;
namespace sel = tree::select;
namespace rte = bound::range_table_entry;

namespace {

// Swaps the message of a stored 42803 for one naming the clause and keeps its position. With no
// error, or one of another code, nothing changes, so callers may run it after any failure.
void rewrite_grouping_error(const Value& ctx, std::string_view message) {
  const Value& error = get(ctx, ctx::kError);
  if (!error.is_list() || text_of(get(error, sql_error::kSqlstate)) != "42803") return;
  put(error, sql_error::kMessage, T(message));
}

// Writes into the scope it is given and returns that same scope. The caller passes a newly built
// one, so HAVING's scope does not get the list as well.
Value scope_with_srf(const Value& scope, const Value& srf) {
  put(scope, bound::bind_scope::kSrfContext, srf);
  return scope;
}


// Tries each item as an ordinal, then as an output name, then as an expression over the input. The
// first two become "out" keys through add_out_key, the last an "expr" key. The query's distinct
// slot must be set before this runs, since it decides whether an expression is accepted.
Value bind_sorts(const Value& ctx, const Value& query, const Value& scope, const Value& items) {
  namespace o = tree::order_item;
  for (const Value& item : items.items()) {
    const Value& expression = o::expression(item);
    int64_t index = -1;
    if (f_ex_is_other_lit(expression)) {
      return fail(ctx, "42601", "non-integer constant in ORDER BY", int_of(tree::lit::position(expression)));
    }
    if (f_ex_is_int_lit(expression)) {
      index = output_position(ctx, query, expression, "ORDER BY");
      if (index < 0) return Value();
    } else if (tag_is(expression, tree::col::kTag) && tree::col::qualifier(expression).is_null()) {
      // An output name wins over an input column: in SELECT a AS b FROM t ORDER BY b the key is
      // output 0, even if t has a column b. With no such output the index stays -1 and the name is
      // bound as a column below.
      index = output_named(query, tree::col::name(expression));
    }
    if (index >= 0) {
      add_out_key(query, index, item);
      continue;
    }
    Value node = f_ex_bind(ctx, scope, expression);
    if (f_ex_failed(ctx)) return Value();
    if (rt::truth(qr::distinct(query))) {
      return fail(ctx, "42P10", "for SELECT DISTINCT, ORDER BY expressions must appear in select list",
                  f_ex_pos(expression));
    }
    int64_t type = type_of(node) == oid::kUnknown ? oid::kText : type_of(node);
    bool descending = rt::truth(o::descending(item));
    qr::sort_keys(query).items().push_back(
        bound::sort_key::make(T("expr"), node, I(type), B(descending), B(nulls_first(item))));
  }
  return query;
}

// Every output, HAVING, set-returning argument and ORDER BY expression of a
// grouped query, in that order; the first violation is the one reported.
void check_grouping(const Value& ctx, const Value& query) {
  for (const Value& output : qr::outputs(query).items()) f_ex_check_grouped(ctx, query, output);
  f_ex_check_grouped(ctx, query, qr::having(query));
  for (const Value& call : qr::srf_calls(query).items()) {
    for (const Value& argument : bound::srf_call::arguments(call).items()) f_ex_check_grouped(ctx, query, argument);
  }
  for (const Value& key : qr::sort_keys(query).items()) {
    // An "out" key's target is an index, not a tree, and the output it points at was checked in
    // the first loop.
    if (text_of(bound::sort_key::form(key)) == "expr") f_ex_check_grouped(ctx, query, bound::sort_key::target(key));
  }
}

}  // namespace

namespace binder {

// Without NULLS FIRST or LAST the direction decides, as nulls sort above all values: DESC puts
// them first, ascending last.
bool nulls_first(const Value& order_item) {
  std::string nulls = text_of(tree::order_item::nulls(order_item));
  return nulls == "first" ? true : nulls == "last" ? false : rt::truth(tree::order_item::descending(order_item));
}

// Turns a 1-based ordinal into a 0-based output index, or stores 42P10 and returns -1. With three
// outputs, 3 gives 2, while 0 and 4 fail, as does a literal too large for int64.
int64_t output_position(const Value& ctx, const Value& query, const Value& literal, std::string_view clause) {
  // ORDER BY 1 and ORDER BY 2 have one shape but sort by different outputs, so a plan made here
  // must not be shared between them.
  f_ex_note_value_read(ctx);
  int64_t n = 0;
  bool small = rt::to_int64(tree::lit::value(literal), n);
  int64_t count = int64_t(qr::names(query).items().size());
  if (small && n >= 1 && n <= count) return n - 1;
  fail(ctx, "42P10",
       std::string(clause) + " position " + rt::integer_text(tree::lit::value(literal)) + " is not in select list",
       int_of(tree::lit::position(literal)));
  return -1;
}

// Returns the leftmost output of that name. A result of -1 is no error: the caller goes on to
// other readings of the name.
int64_t output_named(const Value& query, const Value& name) {
  const Value& names = qr::names(query);
  for (size_t i = 0; i < names.items().size(); ++i) {
    if (text_of(names.items()[i]) == text_of(name)) return int64_t(i);
  }
  return -1;
}

// The key refers to the output by index and takes its type from the query's types, so the
// expression is not bound a second time. The index must be that of an existing output, as
// output_position and output_named return it.
void add_out_key(const Value& query, int64_t index, const Value& order_item) {
  qr::sort_keys(query).items().push_back(
      bound::sort_key::make(T("out"), I(index), rt::item_at(qr::types(query), size_t(index)),
                            B(rt::truth(tree::order_item::descending(order_item))), B(nulls_first(order_item))));
}

Value bind_limits(const Value& ctx, const Value& query, const Value& scope, const Value& limit,
                  const Value& offset) {
  // The range table is empty, so LIMIT and OFFSET cannot name this query's columns, yet the parent
  // is kept, so columns of enclosing queries still resolve. The null aggregate list makes an
  // aggregate call fail here.
  Value limit_scope = f_ex_scope(empty_list(), bound::bind_scope::parent(scope), Value(), get(ctx, ctx::kParamTypes));
  auto one = [&](const Value& item, size_t slot) {
    // An absent clause leaves its slot as the new query had it, and a failed LIMIT keeps OFFSET
    // from being bound.
    if (item.is_null() || f_ex_failed(ctx)) return;
    Value node = f_ex_bind(ctx, limit_scope, item);
    if (f_ex_failed(ctx)) return;
    put(query, slot, f_ex_coerce(ctx, node, oid::kInt8, -1, false, f_ex_pos(item)));
  };
  one(limit, qr::kLimit);
  one(offset, qr::kOffset);
  return query;
}

}  // namespace binder

namespace {

const char* strength_word(const Value& strength) {
  std::string s = text_of(strength);
  if (s == "nk") return "NO KEY UPDATE";
  if (s == "s") return "SHARE";
  if (s == "ks") return "KEY SHARE";
  return "UPDATE";
}

// Refuses the query shapes whose result rows do not stand for single table rows, then lists the
// tables to lock. It reads the query's finished lists, so it must follow every clause that can add
// an aggregate or a set-returning call. The refusals take their wording from the first clause,
// even when several are written.
Value bind_locks(const Value& ctx, const Value& query, const Value& clauses) {
  namespace lk = tree::locking;
  if (clauses.items().empty()) return query;
  const Value& first = clauses.items().front();
  std::string word = strength_word(lk::strength(first));
  int64_t position = int_of(lk::position(first));
  if (rt::truth(qr::distinct(query))) {
    return fail(ctx, "0A000", "FOR " + word + " is not allowed with DISTINCT clause", position);
  }
  if (!qr::group_by(query).items().empty()) {
    return fail(ctx, "0A000", "FOR " + word + " is not allowed with GROUP BY clause", position);
  }
  if (!qr::aggregates(query).items().empty()) {
    return fail(ctx, "0A000", "FOR " + word + " is not allowed with aggregate functions", position);
  }
  if (!qr::srf_calls(query).items().empty()) {
    return fail(ctx, "0A000", "FOR " + word + " is not allowed with set-returning functions in the target list", 0);
  }
  Value targets = empty_list();
  const Value& table = qr::range_table(query);
  // Locking a table's rows needs UPDATE on it or on one of its columns.
  bool allowed = true;
  // Entries that are not tables are passed over without an error, also when OF names them. After
  // one refused privilege no further table is checked. Each clause adds its own targets: FOR
  // UPDATE FOR SHARE over two tables gives four.
  auto add = [&](size_t j, const Value& clause) {
    if (text_of(rte::kind(table.items()[j])) != "table") return;
    if (allowed && !f_ro_check_table(ctx, rte::source(table.items()[j]), Value::list({T("w")}))) allowed = false;
    targets.items().push_back(bound::lock_target::make(I(int64_t(j)), lk::strength(clause), lk::wait(clause)));
  };
  for (const Value& clause : clauses.items()) {
    const Value& names = lk::of(clause);
    // A clause without OF covers every entry of the range table.
    if (!names.is_list()) {
      for (size_t j = 0; j < table.items().size(); ++j) add(j, clause);
      continue;
    }
    for (const Value& name : names.items()) {
      bool found = false;
      for (size_t j = 0; j < table.items().size(); ++j) {
        if (text_of(rte::alias(table.items()[j])) != text_of(name)) continue;
        found = true;
        add(j, clause);
      }
      if (!found) {
        return fail(ctx, "42P01",
                    "relation \"" + text_of(name) + "\" in FOR UPDATE clause not found in FROM clause",
                    int_of(lk::position(clause)));
      }
    }
  }
  if (!allowed) return Value();
  put(query, qr::kLockTargets, targets);
  return query;
}

// Fills one query record in place. The steps depend on each other's results, so their order
// matters: outputs come before GROUP BY and ORDER BY, which may refer to them, and the grouping
// check comes after every clause that can add an aggregate.
Value analyze_select(const Value& ctx, const Value& tree, const Value& parent) {
  Value query = f_ex_new_query();
  const Value& params = get(ctx, ctx::kParamTypes);
  // Has no aggregate list, so an aggregate in WHERE or GROUP BY fails with 42803, which is then
  // reworded for the clause.
  Value from_scope = f_ex_scope(qr::range_table(query), parent, Value(), params);
  for (const Value& item : sel::from(tree).items()) {
    Value bound_item = f_ex_bind_from(ctx, query, from_scope, item);
    if (!f_ex_failed(ctx)) qr::from(query).items().push_back(bound_item);
  }
  if (f_ex_failed(ctx)) return Value();

  if (!sel::where(tree).is_null()) {
    put(query, qr::kWhere, f_ex_bind_bool(ctx, from_scope, sel::where(tree), "WHERE"));
    if (f_ex_failed(ctx)) {
      rewrite_grouping_error(ctx, "aggregate functions are not allowed in WHERE");
      return Value();
    }
    put(query, qr::kPlaced, f_ex_lifted_conjuncts(qr::where(query)));
    Value conjuncts = f_ex_conjuncts(qr::where(query));
    Value keys = f_ex_full_join_keys(query, conjuncts);
    // The added equalities serve only the access requests below. For COALESCE(l.id, r.id) = 5 over
    // a full join they are l.id = 5 and r.id = 5, which let each side be narrowed.
    for (const Value& key : record_items(keys)) conjuncts.items().push_back(key);
    const Value& table = qr::range_table(query);
    for (size_t j = 0; j < table.items().size(); ++j) {
      const Value& entry = table.items()[j];
      std::string kind = text_of(rte::kind(entry));
      // An entry that already has an access path keeps it.
      if ((kind != "table" && kind != "virtual") || !rte::access_path(entry).is_null()) continue;
      note_access(ctx, entry, rte::kAccessPath, table, j, conjuncts, empty_list());
    }
  }

  // These run without a WHERE too, since the ON condition of an upper join can also reduce an
  // outer join below it. Join methods are chosen last because they depend on the reduced joins.
  f_ex_reduce_outer_joins(ctx, query);
  f_ex_push_conjuncts(ctx, query);
  f_ex_choose_join_methods(ctx, query);

  // Both scopes share the query's aggregate list, so calls from HAVING, the select list and ORDER
  // BY are numbered together. Only the second takes set-returning calls.
  Value having_scope = f_ex_scope(qr::range_table(query), parent, qr::aggregates(query), params);
  Value target_scope =
      scope_with_srf(f_ex_scope(qr::range_table(query), parent, qr::aggregates(query), params), qr::srf_calls(query));
  for (const Value& item : sel::targets(tree).items()) {
    f_ex_bind_target(ctx, query, target_scope, item);
    // Checked after each item, as a star can add many outputs at once; the stored error is picked
    // up after the loop.
    if (!f_ex_targets_fit(ctx, qr::outputs(query).items().size())) break;
  }
  if (f_ex_failed(ctx)) return Value();

  for (const Value& item : sel::group_by(tree).items()) {
    Value node = f_ex_bind_group(ctx, query, from_scope, item);
    if (!f_ex_failed(ctx)) qr::group_by(query).items().push_back(node);
  }
  if (f_ex_failed(ctx)) {
    rewrite_grouping_error(ctx, "aggregate functions are not allowed in GROUP BY");
    return Value();
  }
  if (!sel::having(tree).is_null()) {
    put(query, qr::kHaving, f_ex_bind_bool(ctx, having_scope, sel::having(tree), "HAVING"));
  }
  // Stored before ORDER BY is bound, because bind_sorts reads it.
  put(query, qr::kDistinct, B(rt::truth(sel::distinct(tree))));
  if (!f_ex_failed(ctx)) bind_sorts(ctx, query, target_scope, sel::order_by(tree));
  if (f_ex_failed(ctx)) return Value();
  // Decided only after ORDER BY, since SELECT 1 FROM t ORDER BY count(*) is grouped by that call
  // alone. A HAVING without any aggregate groups as well.
  bool grouped = !qr::aggregates(query).items().empty() || !qr::group_by(query).items().empty() ||
                 !qr::having(query).is_null();
  put(query, qr::kGrouped, B(grouped));
  if (grouped) check_grouping(ctx, query);
  if (f_ex_failed(ctx)) return Value();
  bind_limits(ctx, query, from_scope, sel::limit(tree), sel::offset(tree));
  if (f_ex_failed(ctx)) return Value();
  // A tree of just kSize items carries no locking clauses, so the length is tested before that
  // slot is read.
  if (tree.items().size() > sel::kSize) bind_locks(ctx, query, sel::locking(tree));
  if (f_ex_failed(ctx)) return Value();
  // Comes last because it turns a join around only where the query has no limit and no locks,
  // which must be known by now.
  f_ex_hash_smaller_side(ctx, query);
  return query;
}

}  // namespace

// Dispatches on the tree's tag and calls itself for the body of a WITH, spending nesting depth at
// each call.
Value f_ex_analyze_query(const Value& ctx, const Value& tree, const Value& parent) {
  if (f_ex_failed(ctx)) return Value();
  DepthGuard depth(ctx);
  if (!depth.ok()) return Value();
  std::string_view tag = tag_of(tree);
  if (tag == tree::with::kTag) {
    Value saved = f_ex_push_ctes(ctx, tree, parent);
    if (f_ex_failed(ctx)) return Value();
    Value body = f_ex_analyze_query(ctx, tree::with::main(tree), parent);
    // Popped before the failure test, so the WITH names go out of scope even when the body failed.
    f_ex_pop_ctes(ctx, saved);
    return f_ex_failed(ctx) ? Value() : body;
  }
  // A VALUES list or set operation whose ORDER BY or LIMIT failed is
  // dropped like any other failed query.
  if (tag == tree::setop::kTag || tag == tree::values::kTag) {
    Value query = tag == tree::setop::kTag ? analyze_setop(ctx, tree, parent) : analyze_values(ctx, tree, parent);
    return f_ex_failed(ctx) ? Value() : query;
  }
  if (tag != tree::select::kTag) {
    return fail(ctx, "0A000", "WITH over " + std::string(tag) + " is not supported by this engine yet", 0);
  }
  return analyze_select(ctx, tree, parent);
}

}  // namespace pg_library
