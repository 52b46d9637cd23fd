// Table scans as EXPLAIN shows them, and the integer formulas of its
// estimates. There are no statistics: a table's rows are estimated from its
// width and page count (never fewer than 10 pages, as for a table never
// analysed), conditions by fixed selectivities per operator, in units of
// 1/10000. A sequential page costs 10000, a row 100, an operator 25.
#include <limits>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/explain/internal/plan.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library::explain {
namespace {

namespace path_slot = bound::access_path;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kKeep = 10000;
// The page size less its header, and each row's header and line pointer.
constexpr int64_t kPageBytes = 8168, kRowOverhead = 28;


int64_t f_xp_live_rows(const Value& ctx, const Value& relation) {
  int64_t n = 0;
  Value rows = f_ex_proxy_rows(ctx, relation);
  for (const Value& version : record_items(rows)) {
    if (f_mv_version_visible(ctx, version)) ++n;
  }
  return n;
}

bool unique_index(const Value& index) {
  std::string kind = text_of(get(index, cons::kKind));
  return kind == "p" || kind == "u" || on(get(index, cons::kUnique));
}

// A column of the current level among the index's columns, seen through casts.
bool f_xp_key_var(const Value& expression, const rt::ValueList& columns) {
  Value at = expression;
  for (int guard = 0; guard < 64; ++guard) {
    if (tag_is(at, bound::cast::kTag)) {
      at = bound::cast::operand(at);
    } else if (tag_is(at, bound::retype::kTag)) {
      at = bound::retype::operand(at);
    } else {
      break;
    }
  }
  if (!tag_is(at, bound::var::kTag) || int_of(bound::var::levels_up(at)) != 0) return false;
  int64_t column = int_of(bound::var::column(at));
  for (const Value& c : columns) {
    if (int_of(c) == column) return true;
  }
  return false;
}

bool f_xp_on_columns(const Value& condition, const rt::ValueList& columns) {
  if (tag_is(condition, bound::cmp::kTag)) {
    std::string op = text_of(bound::cmp::op(condition));
    if (op != "=" && op != "<" && op != ">" && op != "<=" && op != ">=") return false;
    return f_xp_key_var(bound::cmp::left(condition), columns) || f_xp_key_var(bound::cmp::right(condition), columns);
  }
  if (tag_is(condition, bound::in_list::kTag)) {
    return !on(bound::in_list::negated(condition)) && f_xp_key_var(bound::in_list::operand(condition), columns);
  }
  return false;
}

std::string parts_text(const std::vector<std::string>& parts) {
  if (parts.empty()) return "(true)";
  if (parts.size() == 1) return parts.front();
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? " AND " : "") + parts[i];
  return out + ")";
}

// The Index Cond of an access path alone: its equality keys, then the bounds
// of the next index column.
std::vector<std::string> f_xp_index_cond(Context& x, const Levels& levels, const Value& relation, const Value& path,
                                    bool qualify) {
  std::vector<std::string> parts;
  const rt::ValueList& columns = list_items(path_slot::index(path), cons::kColumns);
  const rt::ValueList& table_columns = list_items(relation, rel::kColumns);
  auto column_name = [&](size_t i) {
    int64_t c = int_of(columns[i]);
    if (c < 0 || size_t(c) >= table_columns.size()) return std::string("?");
    return quoted(get(table_columns[size_t(c)], column::kName));
  };
  const rt::ValueList& keys = record_items(path_slot::keys(path));
  size_t i = 0;
  for (; i < keys.size() && i < columns.size(); ++i) {
    const Value& key = keys[i];
    if (tag_is(key, bound::in_key::kTag)) {
      // The values of an OR of equalities, or a subquery's.
      const Value& values = bound::in_key::values(key);
      bool listed = values.is_list() && (values.items().empty() || !values.items().front().is_text());
      std::string array = "...";
      if (listed) {
        array = "ARRAY[";
        for (size_t v = 0; v < values.items().size(); ++v) {
          array += (v ? ", " : "") + f_xp_text_of(x, levels, values.items()[v], qualify);
        }
        array += "]";
      }
      parts.push_back("(" + column_name(i) + " = ANY (" + array + "))");
    } else if (key.is_list() && !key.items().empty() && key.items().front().is_text()) {
      parts.push_back("(" + column_name(i) + " = " + f_xp_text_of(x, levels, key, qualify) + ")");
    }
  }
  if (path.items().size() > path_slot::kUpperInclusive && keys.size() < columns.size()) {
    std::string c = column_name(keys.size());
    const Value& lower = path_slot::lower(path);
    const Value& upper = path_slot::upper(path);
    if (!lower.is_null()) {
      parts.push_back("(" + c + (on(path_slot::lower_inclusive(path)) ? " >= " : " > ") +
                      f_xp_text_of(x, levels, lower, qualify) + ")");
    }
    if (!upper.is_null()) {
      parts.push_back("(" + c + (on(path_slot::upper_inclusive(path)) ? " <= " : " < ") +
                      f_xp_text_of(x, levels, upper, qualify) + ")");
    }
  }
  return parts;
}

// Whether a condition is one the GIN path answers (its operand is one of
// the path's).
bool gin_answers(const Value& path, const Value& condition) {
  if (tag_is(condition, bound::jpop::kTag)) {
    for (const Value& g : list_items(path, path_slot::kGin)) {
      if (bound::gin_condition::operand(g).same(bound::jpop::path(condition))) return true;
    }
    return false;
  }
  bool jsonb = tag_is(condition, bound::jbop::kTag);
  if (!jsonb && !tag_is(condition, bound::arrset::kTag)) return false;
  for (const Value& g : list_items(path, path_slot::kGin)) {
    const Value& operand = bound::gin_condition::operand(g);
    if (jsonb ? (operand.same(bound::jbop::right(condition)) || operand.same(bound::jbop::left(condition)))
              : (operand.same(bound::arrset::right(condition)) || operand.same(bound::arrset::left(condition)))) {
      return true;
    }
  }
  return false;
}

// A GIN path reads as a bitmap scan: the index scan under a heap scan that
// tests the index's conditions again on every row it fetches.
Value gin_scan(Context& x, const Value& relation, const Value& alias, const Value& path, const Levels& levels,
               const rt::ValueList& conditions, bool qualify, Estimate e) {
  const Value& name = get(relation, rel::kName);
  const Value& index_name = get(path_slot::index(path), cons::kName);
  std::vector<std::string> parts;
  rt::ValueList filter;
  for (const Value& c : conditions) {
    if (gin_answers(path, c)) {
      parts.push_back(f_xp_text_of(x, levels, c, qualify));
    } else {
      filter.push_back(c);
    }
  }
  // The index's own conditions read with the key column on the left, as
  // the planner turned them.
  std::vector<std::string> keys;
  const Value& index = path_slot::index(path);
  const Value& table_columns = get(relation, rel::kColumns);
  for (const Value& g : list_items(path, path_slot::kGin)) {
    const Value& column = rt::item_at(get(index, cons::kColumns), size_t(int_of(bound::gin_condition::position(g))));
    keys.push_back("(" + quoted(get(rt::item_at(table_columns, size_t(int_of(column))), column::kName)) + " " +
                   text_of(bound::gin_condition::op(g)) + " " +
                   f_xp_text_of(x, levels, bound::gin_condition::operand(g), qualify) + ")");
  }
  Value cond = Value::text(parts_text(parts));
  Value heap = f_xp_node("Bitmap Heap Scan", f_xp_rel_head(x, name, alias));
  f_xp_rel_fields(x, heap, name, alias);
  add_shown(heap, "Recheck Cond", cond);
  f_xp_props_text(x, levels, heap, "Filter", filter, qualify);
  Value scan = f_xp_node("Bitmap Index Scan", " on " + quoted(index_name));
  add_structured(scan, "Index Name", index_name);
  add_shown(scan, "Index Cond", Value::text(parts_text(keys)));
  int64_t fetched = std::max<int64_t>(e.rows, 1);
  store_estimate(scan, {0, add(1200, mul(fetched, 100)), fetched, 0});
  store_estimate(heap, {add(1200, mul(fetched, 100)), add(add(1200, mul(fetched, 100)), mul(fetched, 10000)),
                        e.rows, e.width});
  f_xp_child(heap, scan, "Outer");
  return heap;
}

}  // namespace

int64_t add(int64_t a, int64_t b) { return a > kMax - b ? kMax : a + b; }
int64_t mul(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMax / b ? kMax : a * b;
}

int64_t f_xp_sel(const Value& condition) {
  if (tag_is(condition, bound::and_node::kTag)) {
    return f_xp_sel(bound::and_node::left(condition)) * f_xp_sel(bound::and_node::right(condition)) / kKeep;
  }
  if (tag_is(condition, bound::or_node::kTag)) {
    int64_t a = f_xp_sel(bound::or_node::left(condition)), b = f_xp_sel(bound::or_node::right(condition));
    return a + b - a * b / kKeep;
  }
  if (tag_is(condition, bound::cmp::kTag)) {
    std::string op = text_of(bound::cmp::op(condition));
    return op == "=" ? 50 : op == "<>" ? 9950 : 3333;
  }
  if (tag_is(condition, bound::isnull::kTag) || tag_is(condition, bound::like::kTag)) return 50;
  return 5000;
}

int64_t f_xp_sel_list(const rt::ValueList& conditions) {
  int64_t s = kKeep;
  for (const Value& c : conditions) s = s * f_xp_sel(c) / kKeep;
  return s;
}

int64_t f_xp_width(const rt::ValueList& types) {
  int64_t w = 0;
  for (const Value& type : types) {
    int64_t length = int_of(f_ty_len(type));
    w = add(w, length > 0 ? length : 32);
  }
  return w;
}

int64_t f_xp_table_width(const Value& relation) {
  rt::ValueList types;
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (!on(get(c, column::kDropped))) types.push_back(get(c, column::kType));
  }
  return f_xp_width(types);
}

int64_t f_xp_log2(int64_t n) {
  if (n < 2) n = 2;
  int64_t k = 0;
  for (int64_t p = 1; p <= n / 2; p *= 2) ++k;
  const unsigned __int128 one = (unsigned __int128)1 << 30;
  unsigned __int128 m = (unsigned __int128)n * one >> k;
  int64_t f = 0;
  for (int i = 0; i < 20; ++i) {
    m = m * m / one;
    f *= 2;
    if (m >= 2 * one) {
      m /= 2;
      f += 1;
    }
  }
  return k * 1000000 + f * 1000000 / 1048576;
}

Value f_xp_table_scan(Context& x, const Value& relation, const Value& alias, const Value& path, const Levels& levels,
                      const rt::ValueList& conditions, bool qualify) {
  const Value& name = get(relation, rel::kName);
  int64_t w = f_xp_table_width(relation);
  // A row wider than a page still takes one page of its own.
  int64_t per_page = std::max<int64_t>(1, kPageBytes / (w + kRowOverhead));
  int64_t live = f_xp_live_rows(x.ctx, relation);
  int64_t pages = std::max<int64_t>(10, add(live, per_page - 1) / per_page);
  int64_t all = mul(per_page, pages);
  int64_t n = int64_t(conditions.size());
  int64_t rows = std::max<int64_t>(1, add(mul(all, f_xp_sel_list(conditions)), 5000) / kKeep);
  if (path.is_null()) {
    Value node = f_xp_node("Seq Scan", f_xp_rel_head(x, name, alias));
    f_xp_rel_fields(x, node, name, alias);
    f_xp_props_text(x, levels, node, "Filter", conditions, qualify);
    store_estimate(node, {0, add(add(mul(pages, 10000), mul(all, 100)), mul(mul(all, n), 25)), rows, w});
    return node;
  }
  if (path.items().size() > path_slot::kGin) return gin_scan(x, relation, alias, path, levels, conditions, qualify,
                                                            Estimate{0, 0, rows, w});
  const Value& index = path_slot::index(path);
  const rt::ValueList& columns = list_items(index, cons::kColumns);
  if (unique_index(index) && record_items(path_slot::keys(path)).size() == columns.size()) rows = 1;
  const Value& index_name = get(index, cons::kName);
  const bool backward = f_ex_backward_path(path);
  // The text says "Index Scan Backward using ..."; the structured forms keep
  // the node type and give the direction apart.
  Value node = f_xp_node("Index Scan", std::string(backward ? " Backward" : "") + " using " + quoted(index_name) +
                                           f_xp_rel_head(x, name, alias));
  add_structured(node, "Scan Direction", Value::text(backward ? "Backward" : "Forward"));
  add_structured(node, "Index Name", index_name);
  f_xp_rel_fields(x, node, name, alias);
  // An ordered walk of the whole index has no Index Cond: every condition
  // filters.
  bool ordered = f_ex_ordered_path(path);
  if (!ordered) {
    std::vector<std::string> parts;
    for (const Value& c : conditions) {
      if (f_xp_on_columns(c, columns)) parts.push_back(f_xp_text_of(x, levels, c, qualify));
    }
    if (parts.empty()) parts = f_xp_index_cond(x, levels, relation, path, qualify);
    add_shown(node, "Index Cond", Value::text(parts_text(parts)));
  }
  rt::ValueList filter;
  for (const Value& c : conditions) {
    // Printing again numbers no SubPlan twice: only conditions without one
    // reach an index.
    if (ordered || !f_xp_on_columns(c, columns)) filter.push_back(c);
  }
  f_xp_props_text(x, levels, node, "Filter", filter, qualify);
  store_estimate(node, {1500, rows == 1 ? 81700 : add(1500, mul(rows, 40100)), rows, w});
  return node;
}

}  // namespace pg_library::explain
