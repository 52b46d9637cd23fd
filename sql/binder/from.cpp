// The range table and the FROM clause: each FROM item appends one entry per
// relation or subquery it meets to its query level's range table and gives
// back the FROM tree item the executor walks. Entries are only appended,
// never removed or reordered, so an index names an entry for the whole
// statement; after appending, only the column names (aliases), the hidden
// and merged lists (USING columns of a later join) and the access path change.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"
#include "sql/roles/roles.h"
#include "value/list_moving.h"

namespace pg_library {

using namespace binder;
namespace rte = bound::range_table_entry;
namespace qr = bound::query_record;

namespace {

bool text_eq(const Value& a, const Value& b) { return a.is_text() && b.is_text() && a.text_view() == b.text_view(); }

Value copy_list(const Value& list) {
  Value out = empty_list();
  if (list.is_list()) out.items().reserve(list.items().size());
  if (list.is_list()) {
    for (const Value& item : list.items()) out.items().push_back(item);
  }
  return out;
}

Value minus_ones(size_t n) {
  Value out = empty_list();
  for (size_t i = 0; i < n; ++i) out.items().push_back(I(-1));
  return out;
}

Value leaf_of_last(const Value& query) {
  return bound::from_rte::make(I(int64_t(qr::range_table(query).items().size()) - 1));
}

// How many query levels the scope of a reference lies below the scope its
// WITH query was analysed in: the enclosing environments the WITH query's
// outer columns skip at run time.
int64_t cte_levels(const Value& scope, const Value& analysed_in) {
  int64_t levels = 0;
  for (Value at = bound::bind_scope::parent(scope); !at.is_null(); at = bound::bind_scope::parent(at)) {
    if (!analysed_in.is_null() && at.same(analysed_in)) return levels;
    ++levels;
  }
  return analysed_in.is_null() ? levels : 0;
}

Value bind_cte(const Value& ctx, const Value& query, const Value& scope, const Value& item, const Value& cte) {
  namespace r = tree::rel;
  namespace c = bound::cte_entry;
  Value alias = r::alias(item).is_null() ? r::name(item) : r::alias(item);
  if (f_ex_check_alias(ctx, query, alias, int_of(r::position(item))).is_null()) return Value();
  Value names = copy_list(c::names(cte));
  size_t count = names.items().size();
  Value types = copy_list(c::types(cte));
  // The work table of a recursive query is read, never run.
  if (text_of(c::kind(cte)) == "work") {
    qr::range_table(query).items().push_back(rte::make(alias, c::kind(cte), Value(), names, types, minus_ones(count),
                                                       c::payload(cte), empty_list(), Value(), Value(), Value(),
                                                       Value()));
    return leaf_of_last(query);
  }
  // A WITH query's columns keep the typmods its outputs have.
  const Value& payload = c::payload(cte);
  bool typed = payload.is_list() && record_items(payload).size() == qr::kSize &&
               record_items(qr::typmods(payload)).size() == count;
  Value typmods = typed ? copy_list(qr::typmods(payload)) : minus_ones(count);
  // The source of a WITH query's reference is its name, for EXPLAIN.
  qr::range_table(query).items().push_back(rte::make_long(alias, c::kind(cte), c::name(cte), names, types,
                                                          typmods, c::payload(cte), empty_list(), Value(),
                                                          Value(), Value(), Value(),
                                                          I(cte_levels(scope, c::scope(cte)))));
  return leaf_of_last(query);
}

// A registered system relation: a "virtual" entry whose columns come from
// the registry; its rows are built by the catalogue at each scan.
Value bind_system_relation(const Value& ctx, const Value& query, const Value& item) {
  namespace r = tree::rel;
  int64_t position = int_of(r::position(item));
  const Value& name = r::name(item);
  if (f_ro_catalog_denied(ctx, name)) return Value();
  Value alias = r::alias(item).is_null() ? f_ca_base_name(name) : r::alias(item);
  if (f_ex_check_alias(ctx, query, alias, position).is_null()) return Value();
  Value names = empty_list(), types = empty_list();
  Value columns = f_ca_columns(name);
  for (const Value& column : record_items(columns)) {
    names.items().push_back(get(column, catalog_column_slot::kName));
    types.items().push_back(get(column, catalog_column_slot::kType));
  }
  size_t count = names.items().size();
  Value entry = rte::make(alias, T("virtual"), name, names, types, minus_ones(count), Value(), empty_list(), Value(),
                          Value(), Value(), Value());
  qr::range_table(query).items().push_back(entry);
  if (f_ex_rename_columns(ctx, entry, r::columns(item), position).is_null()) return Value();
  return leaf_of_last(query);
}

Value bind_relation(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  namespace r = tree::rel;
  int64_t position = int_of(r::position(item));
  Value cte = f_ex_find_cte(ctx, r::name(item));
  if (!cte.is_null()) return bind_cte(ctx, query, scope, item, cte);
  if (f_ca_is_relation(r::name(item))) return bind_system_relation(ctx, query, item);
  Value relation = f_ex_find_relation(ctx, r::name(item));
  if (relation.is_null()) {
    return fail(ctx, "42P01", "relation \"" + text_of(r::name(item)) + "\" does not exist", position);
  }
  // The columns the role may not read: null when it may read them all, and
  // then the table's check passes without being made again.
  Value denied = f_ro_denied(ctx, relation, T("r"));
  if (!denied.is_null() && !f_ro_check_table(ctx, relation, Value::list({T("r")}))) return Value();
  const Value& deps = get(ctx, ctx::kViewDeps);
  if (deps.is_list()) deps.items().push_back(get(relation, rel::kOid));
  const Value& view = get(relation, rel::kView);
  if (view.is_list() && text_of(get(view, view::kKind)) != "m") return f_ex_bind_view(ctx, query, relation, item);
  if (view.is_list() && !rt::truth(get(view, view::kPopulated))) {
    return fail_hint(ctx, "55000", "materialized view \"" + text_of(r::name(item)) + "\" has not been populated",
                     position, "Use the REFRESH MATERIALIZED VIEW command.");
  }
  Value alias = r::alias(item).is_null() ? r::name(item) : r::alias(item);
  if (f_ex_check_alias(ctx, query, alias, position).is_null()) return Value();
  bool partitioned = get(relation, rel::kPartition).is_list() &&
                     rt::eq(get(get(relation, rel::kPartition), image_partition::kForm), T("parent"));
  Value entry = f_ex_table_rte(partitioned ? f_ex_partition_proxy(ctx, relation, false) : relation, alias);
  // Without SELECT on the table, only the columns granted may be read.
  put(entry, rte::kDenied, denied);
  if (f_ro_rls_applies_to(ctx, relation)) {
    if (f_ex_failed(ctx)) return Value();
    Value filter = f_ro_rls_using(ctx, relation, Value::list({T("r")}));
    if (f_ex_failed(ctx)) return Value();
    put(entry, rte::kSecurityFilter, filter);
  }
  qr::range_table(query).items().push_back(entry);
  if (f_ex_rename_columns(ctx, entry, r::columns(item), position).is_null()) return Value();
  return leaf_of_last(query);
}

Value bind_subquery(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  namespace s = tree::from_subquery;
  bool lateral = rt::truth(s::lateral(item));
  Value parent = lateral ? scope : bound::bind_scope::parent(scope);
  Value sub = f_ex_analyze_query(ctx, s::query(item), parent);
  if (f_ex_failed(ctx)) return Value();
  int64_t position = int_of(s::position(item));
  if (f_ex_check_alias(ctx, query, s::alias(item), position).is_null()) return Value();
  Value entry = rte::make(s::alias(item), T(lateral ? "latsub" : "sub"), Value(), copy_list(qr::names(sub)),
                          copy_list(qr::types(sub)), copy_list(qr::typmods(sub)), sub, empty_list(), Value(),
                          Value(), Value(), Value());
  qr::range_table(query).items().push_back(entry);
  if (f_ex_rename_columns(ctx, entry, s::columns(item), position).is_null()) return Value();
  return leaf_of_last(query);
}

// The alias of the first entry under a FROM tree item.
Value first_alias(const Value& query, const Value& item) {
  Value set = f_ex_rte_set(item);
  if (set.items().empty()) return T("");
  return rte::alias(rt::item_at(qr::range_table(query), size_t(int_of(set.items().front()))));
}

// The first entry an ON condition reads at its own level that is on
// neither side of its join (an earlier comma-separated item), or -1.
int64_t entry_outside(const Value& condition, const Value& left, const Value& right) {
  Value inside = f_ex_rte_set(left), right_entries = f_ex_rte_set(right);
  for (const Value& e : right_entries.items()) inside.items().push_back(e);
  std::vector<Value> stack{condition};
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::var::kTag) || tag_is(top, bound::wholerow::kTag)) {
      const Value& levels = tag_is(top, bound::var::kTag) ? bound::var::levels_up(top) : bound::wholerow::levels_up(top);
      const Value& entry = tag_is(top, bound::var::kTag) ? bound::var::rte(top) : bound::wholerow::rte(top);
      if (int_of(levels) != 0) continue;
      bool found = false;
      for (const Value& e : inside.items()) found = found || int_of(e) == int_of(entry);
      if (!found) return int_of(entry);
      continue;
    }
    f_ex_operands(top, stack);
  }
  return -1;
}

Value bind_join(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  namespace j = tree::join;
  Value left = f_ex_bind_from(ctx, query, scope, j::left(item));
  Value right = f_ex_failed(ctx) ? Value() : f_ex_bind_from(ctx, query, scope, j::right(item));
  if (f_ex_failed(ctx)) return Value();
  std::string kind = text_of(j::kind(item));
  if ((kind == "right" || kind == "full") && f_ex_item_lateral(query, right)) {
    f_ex_fail_full(ctx, T("42P01"),
                   T("invalid reference to FROM-clause entry for table \"" + text_of(first_alias(query, left)) + "\""),
                   I(0), T("The combining JOIN type must be INNER or LEFT for a LATERAL reference."), Value());
    return Value();
  }
  if (kind == "cross") return bound::from_join::make(T("inner"), left, right, Value(), Value());
  const Value& condition_tree = j::condition(item);
  Value condition = tag_is(condition_tree, tree::join_using::kTag)
                        ? f_ex_bind_using(ctx, query, left, right, tree::join_using::names(condition_tree), kind)
                        : f_ex_bind_bool(ctx, scope, condition_tree, "JOIN/ON");
  if (f_ex_failed(ctx)) return Value();
  // As PostgreSQL, an ON condition reads only the two sides of its join.
  int64_t outside = tag_is(condition_tree, tree::join_using::kTag) ? -1 : entry_outside(condition, left, right);
  if (outside >= 0) {
    std::string alias = text_of(rte::alias(rt::item_at(qr::range_table(query), size_t(outside))));
    return fail_hint(ctx, "42P01", "invalid reference to FROM-clause entry for table \"" + alias + "\"", 0,
                     "There is an entry for table \"" + alias +
                         "\", but it cannot be referenced from this part of the query.");
  }
  Value join = bound::from_join::make(T(kind), left, right, condition, Value());
  if ((kind == "inner" || kind == "left") && tag_is(right, bound::from_rte::kTag)) {
    note_access(ctx, join, bound::from_join::kAccessPath, qr::range_table(query),
                size_t(int_of(bound::from_rte::index(right))), f_ex_conjuncts(condition), f_ex_rte_set(left));
  }
  return join;
}

}  // namespace

Value f_ex_find_relation(const Value& ctx, const Value& name) { return f_mv_find_table(ctx, name); }

namespace {

// The kind of every table entry, one shared immortal text.
const Value& table_kind() {
  static const Value made = [] {
    Value v = T("table");
    rt::make_immortal(v);
    return v;
  }();
  return made;
}

}  // namespace

Value f_ex_table_rte(const Value& relation, const Value& alias) {
  const rt::ValueList& columns = get(relation, rel::kColumns).items();
  // The three lists per column are made at their size, each in one block.
  Value names = rt::list_of_nulls(columns.size()), types = rt::list_of_nulls(columns.size()),
        typmods = rt::list_of_nulls(columns.size()), hidden = empty_list();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& c = columns[i];
    names.items()[i] = get(c, column::kName);
    types.items()[i] = get(c, column::kType);
    typmods.items()[i] = get(c, column::kTypmod);
    if (rt::truth(get(c, column::kDropped))) hidden.items().push_back(get(c, column::kName));
  }
  return rte::make(alias, table_kind(), relation, names, types, typmods, Value(), hidden, Value(), Value(), Value(),
                   Value());
}

Value f_ex_check_alias(const Value& ctx, const Value& query, const Value& alias, int64_t position) {
  for (const Value& entry : qr::range_table(query).items()) {
    if (text_eq(rte::alias(entry), alias)) {
      return fail(ctx, "42712", "table name \"" + text_of(alias) + "\" specified more than once", position);
    }
  }
  return query;
}

Value f_ex_rename_columns(const Value& ctx, const Value& entry, const Value& aliases, int64_t position) {
  if (!aliases.is_list()) return entry;
  // Aliases name the visible columns in order: a table's dropped columns
  // keep their place and their hidden name.
  std::vector<size_t> visible;
  const rt::ValueList& current = rte::names(entry).items();
  for (size_t k = 0; k < current.size(); ++k) {
    bool hidden = false;
    if (rte::hidden(entry).is_list()) {
      for (const Value& h : rte::hidden(entry).items()) hidden = hidden || text_eq(h, current[k]);
    }
    if (!hidden) visible.push_back(k);
  }
  size_t available = visible.size();
  if (aliases.items().size() > available) {
    return fail(ctx, "42P10",
                "table \"" + text_of(rte::alias(entry)) + "\" has " + std::to_string(available) +
                    " columns available but " + std::to_string(aliases.items().size()) + " columns specified",
                position);
  }
  Value names = copy_list(rte::names(entry));
  for (size_t i = 0; i < aliases.items().size(); ++i) names.items()[visible[i]] = tree::coldef::name(aliases.items()[i]);
  entry.items()[rte::kNames] = names;
  return entry;
}

namespace {

// The column as an unqualified reference at its own level sees it.
Value using_side(const Value& entry, size_t index, int64_t column) {
  Value merged = merged_column(entry, column, 0);
  return merged.is_null() ? f_ex_var(entry, index, column, 0) : merged;
}

// After a RIGHT join the merged column is the right column; after a FULL join
// it is the first non-null of the two; after a LEFT join it is the left
// column, and after an INNER join whichever of the two needs no conversion,
// the left one first. Either way it has the pair's common type, and stands
// in the left entry's place.
bool merge_using(const Value& ctx, const Value& left_entry, int64_t left_column, const Value& left,
                 const Value& right, std::string_view kind, int64_t position) {
  int64_t common = f_ex_common_type(ctx, {left, right}, "JOIN/USING", position);
  if (f_ex_failed(ctx)) return false;
  // Copies: the join condition holds the originals.
  bool from_left = kind == "left" || (kind != "right" && kind != "full" && type_of(left) == common);
  Value node = f_ex_coerce(ctx, rt::message_copy(from_left ? left : right), common, -1, false, position);
  if (kind == "full") {
    Value first = f_ex_coerce(ctx, rt::message_copy(left), common, -1, false, position);
    node = bound::coalesce::make(I(common), Value::list({first, node}));
  }
  if (f_ex_failed(ctx)) return false;
  Value merged = rte::merged(left_entry);
  if (!merged.is_list()) {
    merged = empty_list();
    left_entry.items()[rte::kMerged] = merged;
  }
  for (const Value& item : merged.items()) {
    if (int_of(bound::merged_column::column(item)) != left_column) continue;
    item.items()[bound::merged_column::kNode] = node;
    return true;
  }
  merged.items().push_back(bound::merged_column::make(I(left_column), node));
  return true;
}

}  // namespace

namespace {

// The one entry of the join side (its own items only, never an earlier
// comma-separated item) whose visible columns hold the name, and that
// column; false after the error when none does or the name is there twice.
bool using_column(const Value& ctx, const Value& table, const Value& side, const Value& name, std::string_view which,
                  int64_t position, int64_t& index, int64_t& column) {
  index = -1;
  Value entries = f_ex_rte_set(side);
  for (const Value& e : entries.items()) {
    const Value& entry = rt::item_at(table, size_t(int_of(e)));
    int64_t c = f_ex_rte_column(entry, name, false);
    if (c == kNoColumn || c < 0) continue;
    int64_t same = 0;
    for (const Value& n : rte::names(entry).items()) same += n.is_text() && n.text_view() == name.text_view();
    if (index >= 0 || same > 1) {
      fail(ctx, "42702",
           "common column name \"" + text_of(name) + "\" appears more than once in " + std::string(which) + " table",
           position);
      return false;
    }
    index = int_of(e);
    column = c;
  }
  if (index >= 0) return true;
  // The same text whichever side lacks the column.
  fail(ctx, "42703", "column \"" + text_of(name) + "\" specified in USING clause does not exist in left table",
       position);
  return false;
}

}  // namespace

Value f_ex_bind_using(const Value& ctx, const Value& query, const Value& left_item, const Value& right_item,
                      const Value& names, std::string_view kind) {
  const Value& table = qr::range_table(query);
  Value condition;
  for (const Value& item : names.items()) {
    const Value& name = tree::name_item::name(item);
    int64_t position = int_of(tree::name_item::position(item));
    int64_t left_index = -1, left_column = kNoColumn, right_index = -1, right_column = kNoColumn;
    if (!using_column(ctx, table, left_item, name, "left", position, left_index, left_column) ||
        !using_column(ctx, table, right_item, name, "right", position, right_index, right_column)) {
      return Value();
    }
    const Value& left_entry = table.items()[size_t(left_index)];
    const Value& right_entry = table.items()[size_t(right_index)];
    if (f_ex_col_denied(ctx, left_entry, left_column) || f_ex_col_denied(ctx, right_entry, right_column)) {
      return Value();
    }
    Value left = using_side(left_entry, size_t(left_index), left_column);
    Value right = using_side(right_entry, size_t(right_index), right_column);
    Value comparison = f_ex_bind_op(ctx, "=", left, right, position);
    if (f_ex_failed(ctx)) return Value();
    // Numbers of two types meet in the wider one (an integer column joined
    // to a numeric one reads as numeric on either side of the join).
    bool widened = type_of(left) != type_of(right) && f_ty_is_numberish(I(type_of(left))) &&
                   f_ty_is_numberish(I(type_of(right)));
    if ((kind == "right" || kind == "full" || widened) &&
        !merge_using(ctx, left_entry, left_column, left, right, kind, position)) {
      return Value();
    }
    rte::hidden(right_entry).items().push_back(name);
    condition = condition.is_null() ? comparison : bound::and_node::make(I(oid::kBool), condition, comparison);
  }
  return condition;
}

Value f_ex_rte_set(const Value& item) {
  Value out = empty_list();
  std::vector<Value> stack{item};
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::from_rte::kTag)) {
      out.items().push_back(bound::from_rte::index(top));
    } else if (tag_is(top, bound::from_join::kTag)) {
      stack.push_back(bound::from_join::right(top));
      stack.push_back(bound::from_join::left(top));
    }
  }
  return out;
}

namespace {

bool entry_lateral(const Value& query, const Value& index) {
  const Value& entry = rt::item_at(qr::range_table(query), size_t(int_of(index)));
  const Value& kind = rte::kind(entry);
  if (!kind.is_text()) return false;
  if (kind.text_view() == "latsub") return true;
  return kind.text_view() == "func" && rt::truth(bound::function_payload::lateral(rte::payload(entry)));
}

}  // namespace

bool f_ex_item_lateral(const Value& query, const Value& item) {
  if (tag_is(item, bound::from_rte::kTag)) return entry_lateral(query, bound::from_rte::index(item));
  Value indexes = f_ex_rte_set(item);
  for (const Value& index : indexes.items()) {
    if (entry_lateral(query, index)) return true;
  }
  return false;
}

Value f_ex_bind_from(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  if (f_ex_failed(ctx)) return Value();
  DepthGuard depth(ctx);
  if (!depth.ok()) return Value();
  std::string_view tag = tag_of(item);
  if (tag == tree::rel::kTag) return bind_relation(ctx, query, scope, item);
  if (tag == tree::from_subquery::kTag) return bind_subquery(ctx, query, scope, item);
  if (tag == tree::join::kTag) return bind_join(ctx, query, scope, item);
  if (tag == tree::from_function::kTag) return f_ex_bind_function_rte(ctx, query, scope, item);
  return fail(ctx, "XX000", "unrecognized FROM item " + std::string(tag), 0);
}

}  // namespace pg_library
