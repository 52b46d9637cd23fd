// CREATE INDEX, ALTER INDEX ... RENAME and the keys of index structures. An
// index is a constraint record of kind "i" on its table: one entry per key,
// the column number or -1 for an expression key whose parse tree sits in the
// record's expression list. Expression keys are bound once per record (the
// bound list is cached in the record until a rewrite clears it) and
// evaluated per row. Building an index sorts the keys of every stored row
// version once (by key, then identifier) and fills the tree bottom up. A
// UNIQUE index over columns finds duplicates side by side in its live
// versions' sorted keys (the build's own sort when every version is live);
// over expressions it probes a growing tree row by row. Either way building
// costs O(n log n).
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/ddl/ddl.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/buried.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ci = tree::create_index;
namespace ie = tree::index_element;
namespace ri = tree::rename_index;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

bool is_kind(const Value& c, std::string_view kind) { return rt::r_text(get(c, cons::kKind)).text_view() == kind; }

bool has_structure(const Value& c) { return !get(c, cons::kIndex).is_null(); }

int64_t node_type(const Value& node) { return int_of(get(node, bound::const_node::kType)); }

Value row_env(const Value& values) {
  Value version = f_mv_unstamped_row(values);
  return f_ex_env(Value::list({version}), Value(), Value());
}

}  // namespace

Value f_dm_key_types(const Value& ctx, const Value& relation, const Value& c) {
  Value bound = f_dm_con_bound(ctx, relation, c);
  Value types = Value::list();
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  for (size_t k = 0; k < columns.size(); ++k) {
    int64_t n = int_of(columns[k]);
    if (n >= 0) {
      types.items().push_back(get(rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n)), column::kType));
    } else {
      const Value& node = bound.is_list() ? rt::item_at(bound, k) : Value();
      types.items().push_back(node.is_null() ? num(oid::kText) : num(node_type(node)));
    }
  }
  return types;
}

namespace {

}  // namespace

namespace {

// A version whose inserting transaction aborted: no snapshot ever sees it,
// so no index holds it (its key may not even compute, as when the failed
// insert was the one whose index expression overflowed).
bool never_visible(const Value& ctx, const Value& version) {
  return xid_status(get(ctx, ctx::kDatabase), int_of(f_mv_xmin(version))) == xact::kAborted;
}


}  // namespace

namespace {

// The keys of an index's rows, flat (each row's key columns, then its tie
// breaker), and the order that sorts them as the index's tree does: by key,
// nulls last in each column, then by the version's identifier (or, for the
// unique check, by the row's position). When a version lacks an integer
// identifier nothing is sorted (by_identifier false), and the tree's own
// inserts place the rows. While every row read so far has its key, the
// versions are the rows themselves, read in place rather than copied; once
// one is passed over (or when an expression key runs code on each row) they
// are copied into `kept`.
struct SortedKeys {
  size_t width = 0;
  rt::ValueList flat;
  std::vector<Value> kept;
  const Value* versions = nullptr;
  size_t count = 0;
  std::vector<size_t> order;
  bool by_identifier = true;

  SortedKeys() = default;
  SortedKeys(const SortedKeys&) = delete;
  SortedKeys& operator=(const SortedKeys&) = delete;
  // A cancel unwinds through here: the keys are freed later, where the
  // host may serve other sessions (free_sorted frees them otherwise).
  ~SortedKeys() { rt::bury_on_unwind(flat); }

  size_t size() const { return count; }
  const Value* row(size_t i) const { return flat.data() + i * (width + 1); }
  Value key(size_t i) const { return Value::list(rt::ValueList(row(i), row(i) + width)); }
};

// Frees what a sort held between probes: at millions of rows each key's
// count is a cache miss of its own. (Not in a destructor: a probe may
// unwind.)
void free_sorted(SortedKeys& sorted) {
  truncate_probing(sorted.flat, 0);
  while (!sorted.kept.empty()) {
    rt::pause_point();
    sorted.kept.pop_back();
  }
}

bool sort_keys(const Value& ctx, const Value& relation, const Value& c, const Value& types,
               const rt::ValueList& rows, bool unique_check, rt::Budget& budget, SortedKeys& out) {
  size_t width = record_items(types).size();
  out.width = width;
  out.flat.reserve(rows.size() * (width + 1));
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  bool plain = std::all_of(columns.begin(), columns.end(), [](const Value& n) { return int_of(n) >= 0; });
  bool copied = !plain;
  if (copied) out.kept.reserve(rows.size());
  auto pass_over = [&](size_t at) {
    if (copied) return;
    out.kept.reserve(rows.size());
    out.kept.assign(rows.begin(), rows.begin() + ptrdiff_t(at));
    copied = true;
  };
  for (size_t at = 0; at < rows.size(); ++at) {
    const Value& v = rows[at];
    budget.spend();
    if (!unique_check && never_visible(ctx, v)) {
      pass_over(at);
      continue;
    }
    size_t from = out.flat.size();
    if (plain) {
      std::span<const Value> values = f_mv_values(v);
      for (const Value& n : columns) out.flat.push_back(f_mv_column_value(relation, values, size_t(int_of(n))));
    } else {
      Value key = f_dm_con_key(ctx, relation, c, f_mv_values_list(v));
      if (key.is_null()) return false;
      for (const Value& column : record_items(key)) out.flat.push_back(column);
    }
    if (unique_check && std::any_of(out.flat.begin() + ptrdiff_t(from), out.flat.end(),
                                    [](const Value& x) { return x.is_null(); })) {
      out.flat.resize(from);
      pass_over(at);
      continue;
    }
    Value tie = unique_check ? num(int64_t(out.count)) : rt::item_at(v, bt::row_value::kIdentifier);
    out.by_identifier = out.by_identifier && tie.is_native();
    out.flat.push_back(std::move(tie));
    if (copied) out.kept.push_back(v);
    ++out.count;
  }
  out.versions = copied ? out.kept.data() : rows.data();
  if (!out.by_identifier || out.count == 0) return true;
  Value rules = Value::list();
  for (const Value& type : record_items(types)) {
    rules.items().push_back(
        bound::sort_key::make(T("expr"), Value(), type, Value::boolean(false), Value::boolean(false)));
  }
  rules.items().push_back(
      bound::sort_key::make(T("expr"), Value(), num(oid::kInt8), Value::boolean(false), Value::boolean(false)));
  out.order = f_ex_sort_flat(out.flat, rules, ctx);
  return !f_ex_failed(ctx);
}

// Rows already stored in the index's order (by key, nulls last, then by
// identifier), as a serial key's are when an image restores them, each seen
// by some snapshot and holding the key's columns side by side: the tree is
// filled from the rows themselves, no key copied and nothing sorted. One
// pass finds it, stopping at the first row out of order; `first` is then
// the slot of the key's first column in each row's list.
bool rows_in_key_order(const Value& ctx, const Value& c, const Value& types, const rt::ValueList& rows,
                       rt::Budget& budget, size_t& first) {
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  const rt::ValueList& type_list = record_items(types);
  if (columns.empty() || columns.size() != type_list.size()) return false;
  const int64_t start = int_of(columns.front());
  if (start < 0) return false;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (int_of(columns[k]) != start + int64_t(k)) return false;
  }
  for (const Value& type : type_list) {
    if (!type.is_native() || type.as_native() == oid::kUnknown || f_ty_has_records(type)) return false;
  }
  const size_t width = columns.size(), end = size_t(start) + width;
  first = kRowFirstValue + size_t(start);
  auto after = [&](const Value& a, const Value& b) {
    const Value* x = record_items(a).data() + first;
    const Value* y = record_items(b).data() + first;
    for (size_t k = 0; k < width; ++k) {
      if (x[k].is_null() || y[k].is_null()) {
        if (x[k].is_null() && y[k].is_null()) continue;
        return x[k].is_null();
      }
      int order = compare_values(type_list[k], x[k], y[k]);
      if (order != 0) return order > 0;
    }
    return rt::item_at(a, bt::row_value::kIdentifier).as_native() >
           rt::item_at(b, bt::row_value::kIdentifier).as_native();
  };
  const Value* before = nullptr;
  for (const Value& v : rows) {
    budget.spend();
    if (f_mv_values(v).size() < end || !rt::item_at(v, bt::row_value::kIdentifier).is_native() ||
        never_visible(ctx, v)) {
      return false;
    }
    if (before && after(*before, v)) return false;
    before = &v;
  }
  return true;
}

}  // namespace

Value f_dm_build_index(const Value& ctx, const Value& relation, const Value& c) {
  rt::Budget budget(limits::kCatalogueSteps, "index build too long");
  if (f_dm_is_gin(c)) {
    // The entries go into the record's own trees: swap them in, fill, and
    // hand them back, leaving the record as it was.
    Value old = get(c, cons::kIndex);
    Value trees = f_dm_gin_new(ctx, relation, c);
    put(c, cons::kIndex, trees);
    for (const Value& v : list_items(relation, rel::kRows)) {
      budget.spend();
      if (never_visible(ctx, v)) continue;
      if (f_dm_gin_insert(ctx, relation, c, v).is_null()) {
        put(c, cons::kIndex, old);
        return Value();
      }
    }
    put(c, cons::kIndex, old);
    return trees;
  }
  Value types = f_dm_key_types(ctx, relation, c);
  const rt::ValueList& rows = list_items(relation, rel::kRows);
  size_t first = 0;
  if (rows_in_key_order(ctx, c, types, rows, budget, first)) {
    return f_bt_build_from_rows(types, rows.data(), first, rows.size(), budget);
  }
  SortedKeys sorted;
  if (!sort_keys(ctx, relation, c, types, rows, false, budget, sorted)) return Value();
  Value tree;
  if (sorted.by_identifier) {
    tree = f_bt_build(types, sorted.flat.data(), sorted.width + 1, sorted.order.data(), sorted.versions,
                      sorted.size(), budget);
  } else {
    tree = f_bt_new(types);
    for (size_t i = 0; i < sorted.size(); ++i) {
      budget.spend();
      f_bt_insert(tree, sorted.key(i), sorted.versions[i], compare_values);
    }
  }
  free_sorted(sorted);
  return tree;
}

namespace {

std::string key_text(const Value& names, const Value& types, const Value& key) {
  std::string left, right;
  for (size_t i = 0; i < record_items(key).size(); ++i) {
    if (i > 0) {
      left += ", ";
      right += ", ";
    }
    left += text_of(rt::item_at(names, i));
    const Value& v = rt::item_at(key, i);
    right += v.is_null() ? std::string("null") : text_of(f_ty_out(rt::item_at(types, i), v));
  }
  return "(" + left + ")=(" + right + ")";
}

// The name of each key: the column's, or the expression's output name.
Value key_names(const Value& relation, const Value& c) {
  Value names = Value::list();
  const Value& expressions = get(c, cons::kCheck);
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  for (size_t k = 0; k < columns.size(); ++k) {
    int64_t n = int_of(columns[k]);
    if (n >= 0) {
      names.items().push_back(get(rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n)), column::kName));
    } else {
      Value name = f_ex_figure_name(rt::item_at(expressions, k));
      names.items().push_back(name.is_text() && name.text_view() != "?column?" ? name : T("expr"));
    }
  }
  return names;
}

}  // namespace

namespace {

bool key_has_null(const Value& key) {
  for (const Value& v : record_items(key)) {
    if (v.is_null()) return true;
  }
  return false;
}

// Keys with expressions are checked row by row against the rows before, so
// that an expression failing at a later row leaves the first duplicate the
// answer, as the stored order has it.
bool expression_rows_unique(const Value& ctx, const Value& relation, const Value& c, const Value& names,
                            const Value& types, const Value& live) {
  Value seen = f_bt_new(types);
  Value n = num(static_cast<int64_t>(record_items(types).size()));
  Value yes = Value::boolean(true);
  for (const Value& v : record_items(live)) {
    Value key = f_dm_version_key(ctx, relation, c, v);
    if (key.is_null()) return false;
    if (key_has_null(key)) continue;
    const Value found = f_bt_range(seen, key, n, yes, key, n, yes, compare_values);
    if (!record_items(found).empty()) {
      f_ex_fail_full(ctx, T("23505"), T("could not create unique index " + quoted(get(c, cons::kName))), num(0),
                     T("Key " + key_text(names, types, key) + " is duplicated."), Value());
      return false;
    }
    f_bt_insert(seen, key, v, compare_values);
  }
  return true;
}

}  // namespace

namespace {

// The position of the first row whose key an earlier row already holds, or
// sorted.size() when none does: in each run of equal keys without a null,
// the second least position, whatever order the run's ties took.
size_t first_repeat(const SortedKeys& sorted, const Value& types, rt::Budget& budget) {
  const rt::ValueList& type_list = record_items(types);
  auto has_null = [&](size_t a) {
    return std::any_of(sorted.row(a), sorted.row(a) + sorted.width, [](const Value& x) { return x.is_null(); });
  };
  auto equal = [&](size_t a, size_t b) {
    for (size_t i = 0; i < type_list.size(); ++i) {
      if (compare_values(type_list[i], sorted.row(a)[i], sorted.row(b)[i]) != 0) return false;
    }
    return true;
  };
  size_t first = sorted.size();
  const std::vector<size_t>& order = sorted.order;
  for (size_t i = 0, j = 1; i < order.size(); i = j++) {
    budget.spend();
    if (has_null(order[i])) continue;
    size_t least = order[i], second = sorted.size();
    for (; j < order.size() && !has_null(order[j]) && equal(order[i], order[j]); ++j) {
      budget.spend();
      size_t at = order[j];
      if (at < least) std::swap(at, least);
      second = std::min(second, at);
    }
    first = std::min(first, second);
  }
  return first;
}

void fail_repeat(const Value& ctx, const Value& relation, const Value& c, const Value& types, const Value& key) {
  f_ex_fail_full(ctx, T("23505"), T("could not create unique index " + quoted(get(c, cons::kName))), num(0),
                 T("Key " + key_text(key_names(relation, c), types, key) + " is duplicated."), Value());
}

bool plain_columns(const Value& c) {
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  return std::all_of(columns.begin(), columns.end(), [](const Value& n) { return int_of(n) >= 0; });
}

// Whether every stored version is live, told at the first that is not.
bool all_live(const Value& ctx, const rt::ValueList& rows) {
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : rows) {
    probes.spend();
    if (rt::r_text(f_mv_state(ctx, f_mv_xmin(v), f_mv_xmax(v))).text_view() != "live") return false;
  }
  return true;
}

}  // namespace

bool f_dm_rows_unique(const Value& ctx, const Value& relation, const Value& c) {
  Value types = f_dm_key_types(ctx, relation, c);
  Value live = f_dm_live_versions(ctx, relation);
  if (!plain_columns(c)) return expression_rows_unique(ctx, relation, c, key_names(relation, c), types, live);
  rt::Budget budget(limits::kCatalogueSteps, "index build too long");
  SortedKeys sorted;
  if (!sort_keys(ctx, relation, c, types, record_items(live), true, budget, sorted)) return false;
  size_t first = first_repeat(sorted, types, budget);
  if (first == sorted.size()) {
    free_sorted(sorted);
    release_probing(live);
    return true;
  }
  fail_repeat(ctx, relation, c, types, sorted.key(first));
  return false;
}

Value f_dm_build_unique_index(const Value& ctx, const Value& relation, const Value& c) {
  const rt::ValueList& rows = list_items(relation, rel::kRows);
  bool one_sort = !f_dm_is_gin(c) && plain_columns(c) && all_live(ctx, rows);
  if (one_sort) {
    // Every stored version is live: the build's sort serves the check.
    Value types = f_dm_key_types(ctx, relation, c);
    rt::Budget budget(limits::kCatalogueSteps, "index build too long");
    SortedKeys sorted;
    if (!sort_keys(ctx, relation, c, types, rows, false, budget, sorted)) return Value();
    if (sorted.by_identifier) {
      size_t first = first_repeat(sorted, types, budget);
      if (first < sorted.size()) {
        fail_repeat(ctx, relation, c, types, sorted.key(first));
        return Value();
      }
      Value tree = f_bt_build(types, sorted.flat.data(), sorted.width + 1, sorted.order.data(), sorted.versions,
                              sorted.size(), budget);
      free_sorted(sorted);
      return tree;
    }
  }
  if (!f_dm_rows_unique(ctx, relation, c)) return Value();
  return f_dm_build_index(ctx, relation, c);
}

namespace {

// The generated index name: table, name parts and "idx", then "idx1",
// "idx2", ... (f_dm_object_name).
Value index_name(const Value& ctx, const Value& relation, const Value& parts) {
  std::string joined;
  for (const Value& p : record_items(parts)) {
    if (!joined.empty()) joined += "_";
    joined += text_of(p);
  }
  const std::string table = text_of(get(relation, rel::kName));
  // The relation's own entries count too: a new partition is not yet in
  // the catalogue while its indexes are copied onto it. An entry dropped
  // for good, or made by a transaction that aborted, holds no name.
  auto free = [&](const std::string& name) {
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (rt::r_text(get(c, cons::kName)).text_view() != name) continue;
      if (rt::r_text(stamped_state(ctx, c, cons::kStamps)).text_view() != "dead") return false;
    }
    return rt::r_text(f_mv_relation_state(ctx, f_dm_scoped_name(relation, T(name)))).text_view() == "dead";
  };
  return T(f_dm_free_object_name(table, joined, "idx", [&](const std::string& name) { return !free(name); }));
}

bool check_method(const Value& ctx, const Value& tree, std::string_view method) {
  int64_t position = int_of(ci::position(tree));
  if (method == "gin") {
    if (rt::truth(ci::unique(tree))) {
      ex_fail(ctx, "0A000", "access method \"gin\" does not support unique indexes", position);
      return false;
    }
    return true;
  }
  if (method == "gist" || method == "spgist" || method == "brin" || method == "hash") {
    ex_fail(ctx, "0A000", "access method \"" + std::string(method) + "\" is not supported by this engine", position);
    return false;
  }
  if (method != "btree") {
    ex_fail(ctx, "42704", "access method \"" + std::string(method) + "\" does not exist", position);
    return false;
  }
  return true;
}

// The default B-tree classes, which order as a key without a class does, and
// the key types each takes (its own and those that read as it unchanged).
struct DefaultClass {
  std::string_view name;
  std::initializer_list<int64_t> types;
};
const DefaultClass kDefaultClasses[] = {
    {"text_ops", {25, 1043}},   {"varchar_ops", {25, 1043}},  {"bpchar_ops", {1042, 25, 1043}},
    {"int2_ops", {21}},         {"int4_ops", {23}},           {"int8_ops", {20}},
    {"float4_ops", {700}},      {"float8_ops", {701}},        {"numeric_ops", {1700}},
    {"bool_ops", {16}},         {"date_ops", {1082}},         {"time_ops", {1083}},
    {"timestamp_ops", {1114}},  {"timestamptz_ops", {1184}},  {"interval_ops", {1186}},
    {"uuid_ops", {2950}},       {"bytea_ops", {17}},          {"oid_ops", {26}},
    {"name_ops", {19}},         {"char_ops", {18}},
};

// An operator class on a B-tree key: a default class of the key's type, or
// a pattern class of the string types.
bool check_opclass(const Value& ctx, const Value& opclass, int64_t type, const Value& position) {
  if (opclass.is_null()) return true;
  std::string name = text_of(opclass);
  for (const DefaultClass& d : kDefaultClasses) {
    if (d.name != name) continue;
    if (std::find(d.types.begin(), d.types.end(), type) != d.types.end()) return true;
    f_ex_fail(ctx, T("42804"),
              T("operator class \"" + name + "\" does not accept data type " + text_of(f_ex_type_label(ctx, type))),
              position);
    return false;
  }
  if (name != "text_pattern_ops" && name != "varchar_pattern_ops" && name != "bpchar_pattern_ops") {
    f_ex_fail(ctx, T("42704"), T("operator class \"" + name + "\" does not exist for access method \"btree\""),
              position);
    return false;
  }
  if (!f_ty_is_string(num(type))) {
    f_ex_fail(ctx, T("42804"),
              T("operator class \"" + name + "\" does not accept data type " +
                text_of(f_ty_display(num(type), num(-1)))),
              position);
    return false;
  }
  return true;
}

// The operator class of a GIN key: jsonb_ops (the default) or
// jsonb_path_ops for jsonb, array_ops (the default) for arrays. Sets the
// class to keep, null for a default one, as the index definition omits it.
bool check_gin_opclass(const Value& ctx, const Value& opclass, int64_t type, const Value& position, Value& kept) {
  bool jsonb = type == oid::kJsonb;
  bool array = f_ty_is_array(num(type));
  std::string type_name = text_of(f_ty_display(num(type), num(-1)));
  if (opclass.is_null()) {
    if (jsonb || array) return true;
    f_ex_fail_full(ctx, T("42704"),
                   T("data type " + type_name + " has no default operator class for access method \"gin\""), position,
                   Value(),
                   T("You must specify an operator class for the index or define a default operator class for the "
                     "data type."));
    return false;
  }
  std::string name = text_of(opclass);
  bool for_jsonb = name == "jsonb_ops" || name == "jsonb_path_ops";
  if (!for_jsonb && name != "array_ops") {
    f_ex_fail(ctx, T("42704"), T("operator class \"" + name + "\" does not exist for access method \"gin\""),
              position);
    return false;
  }
  if (for_jsonb ? !jsonb : !array) {
    f_ex_fail(ctx, T("42804"), T("operator class \"" + name + "\" does not accept data type " + type_name), position);
    return false;
  }
  if (name == "jsonb_path_ops") kept = opclass;
  return true;
}

// The operator class of one key under the index's method.
bool check_key_class(const Value& ctx, std::string_view method, const Value& opclass, int64_t type,
                     const Value& position, Value& kept) {
  if (method == "gin") return check_gin_opclass(ctx, opclass, type, position, kept);
  if (opclass.is_null() && !f_dm_has_btree_class(type)) {
    f_ex_fail_full(ctx, T("42704"),
                   T("data type " + text_of(f_ex_type_label(ctx, type)) +
                     " has no default operator class for access method \"btree\""),
                   position, Value(),
                   T("You must specify an operator class for the index or define a default operator class for the "
                     "data type."));
    return false;
  }
  return check_opclass(ctx, opclass, type, position);
}

}  // namespace

bool f_dm_has_btree_class(int64_t type) {
  return !f_ty_is_geo(num(type)) && type != oid::kJson;
}

Value f_dm_bare_ctx(const Value& database) {
  Value c = blank_record(ctx::kSize);
  put(c, ctx::kDatabase, database);
  put(c, ctx::kNotices, Value::list());
  put(c, ctx::kParams, Value::list());
  put(c, ctx::kParamTypes, Value::list());
  put(c, ctx::kReported, Value::list());
  put(c, ctx::kWith, Value::list());
  put(c, ctx::kRoleOverride, num(-1));
  return c;
}

Value f_dm_con_bound(const Value& ctx, const Value& relation, const Value& c) {
  const Value& expressions = get(c, cons::kCheck);
  if (!is_kind(c, "i") || !expressions.is_list()) return Value();
  const Value& cached = get(c, cons::kBound);
  if (cached.is_list()) return cached;
  Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, get(relation, rel::kName))}), Value(), Value(),
                           get(ctx, ctx::kParamTypes));
  Value bound = Value::list();
  for (const Value& e : record_items(expressions)) {
    bound.items().push_back(e.is_null() ? Value() : f_ex_bind(ctx, scope, e));
    if (f_ex_failed(ctx)) return Value();
  }
  put(c, cons::kBound, bound);
  return bound;
}

Value f_dm_con_key(const Value& ctx, const Value& relation, const Value& c, const Value& values) {
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  Value key = Value::list();
  key.items().reserve(columns.size());
  Value bound;
  for (size_t k = 0; k < columns.size(); ++k) {
    int64_t n = int_of(columns[k]);
    if (n >= 0) {
      key.items().push_back(f_mv_column_value(relation, values, static_cast<size_t>(n)));
      continue;
    }
    if (bound.is_null()) bound = f_dm_con_bound(ctx, relation, c);
    if (bound.is_null()) return Value();
    key.items().push_back(f_ex_eval(ctx, rt::item_at(bound, k), row_env(values)));
    if (f_ex_failed(ctx)) return Value();
  }
  return key;
}

Value f_dm_version_key(const Value& ctx, const Value& relation, const Value& c, const Value& version) {
  const rt::ValueList& columns = list_items(c, cons::kColumns);
  for (const Value& n : columns) {
    if (int_of(n) < 0) return f_dm_con_key(ctx, relation, c, f_mv_values_list(version));
  }
  std::span<const Value> values = f_mv_values(version);
  Value key = Value::list();
  key.items().reserve(columns.size());
  for (const Value& n : columns) key.items().push_back(f_mv_column_value(relation, values, static_cast<size_t>(int_of(n))));
  return key;
}

Value f_dm_con_key_text(const Value& ctx, const Value& relation, const Value& c, const Value& key) {
  return T(key_text(key_names(relation, c), f_dm_key_types(ctx, relation, c), key));
}

Value f_dm_rebuild_keys(const Value& ctx, const Value& relation) {
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    put(c, cons::kBound, Value());
    if (!has_structure(c) || f_dm_index_retired(ctx, c)) continue;
    Value tree = f_dm_build_index(ctx, relation, c);
    if (tree.is_null()) return Value();
    // The tree it replaces is freed between probes, unless another
    // version of the table holds it too.
    f_bt_release(get(c, cons::kIndex));
    put(c, cons::kIndex, tree);
  }
  return relation;
}

void f_dm_rebuild_indexes(const Value& database, const Value& relation) {
  f_dm_rebuild_keys(f_dm_bare_ctx(database), relation);
}

Value f_dm_create_index(const Value& ctx, const Value& tree) {
  // The statement pauses only while it builds the index aside, before it
  // changes the catalogue.
  rt::PauseHold hold;
  bool concurrently = rt::truth(ci::concurrently(tree));
  if (concurrently && bool_at(get(ctx, ctx::kSession), sess::kBlock)) {
    ex_fail(ctx, "25001", "CREATE INDEX CONCURRENTLY cannot run inside a transaction block");
    return Value();
  }
  Value relation = f_dm_find_table(ctx, ci::table(tree), ci::position(tree));
  if (relation.is_null()) return Value();
  if (concurrently && f_dm_is_partitioned(relation)) {
    ex_fail(ctx, "0A000", "cannot create index on partitioned table " + quoted(get(relation, rel::kName)) +
                              " concurrently");
    return Value();
  }
  const Value& view = get(relation, rel::kView);
  if (view.is_list() && rt::r_text(get(view, view::kKind)).text_view() == "v") {
    f_ex_fail_full(ctx, T("42809"), T("cannot create index on relation " + quoted(get(relation, rel::kName))), num(0),
                   T("This operation is not supported for views."), Value());
    return Value();
  }
  std::string method = ci::method(tree).is_null() ? "btree" : text_of(ci::method(tree));
  if (!check_method(ctx, tree, method)) return Value();
  // The parameters are checked before the keys and the name, as PostgreSQL checks them.
  Value options;
  if (const Value& written = late_slot(tree, ci::kOptions); !written.is_null()) {
    options = f_dm_storage_options(ctx, Value(), written, method, false);
    if (f_ex_failed(ctx)) return Value();
  }
  Value columns = Value::list(), expressions = Value::list(), parts = Value::list(), descending = Value::list(),
        classes = Value::list();
  bool any_expression = false;
  Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, get(relation, rel::kName))}), Value(),
                           T("index expressions"), get(ctx, ctx::kParamTypes));
  for (const Value& item : record_items(ci::elements(tree))) {
    const Value& position = ie::position(item);
    Value opclass;
    if (method == "gin" && rt::truth(ie::descending(item))) {
      ex_fail(ctx, "0A000", "access method \"gin\" does not support ASC/DESC options", int_of(position));
      return Value();
    }
    if (ie::expression(item).is_null()) {
      int64_t n = f_dm_column_index(relation, ie::column(item));
      if (n < 0 && !f_ex_system_column(ie::column(item)).is_null()) {
        f_ex_fail(ctx, T("0A000"), T("index creation on system columns is not supported"), Value());
        return Value();
      }
      if (n < 0) {
        f_ex_fail(ctx, T("42703"), T("column " + quoted(ie::column(item)) + " does not exist"), position);
        return Value();
      }
      const Value& column = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n));
      if (!check_key_class(ctx, method, ie::opclass(item), int_at(column, column::kType), position, opclass)) {
        return Value();
      }
      columns.items().push_back(num(n));
      expressions.items().push_back(Value());
      parts.items().push_back(get(column, column::kName));
    } else {
      if (!f_dm_system_column_used(relation, ie::expression(item), true).is_null()) {
        f_ex_fail(ctx, T("0A000"), T("index creation on system columns is not supported"), Value());
        return Value();
      }
      Value node = f_ex_bind(ctx, scope, ie::expression(item));
      if (node.is_null()) return Value();
      if (f_ex_holds_subquery(node)) {
        f_ex_fail(ctx, T("0A000"), T("cannot use subquery in index expression"), position);
        return Value();
      }
      if (!f_ex_immutable(ctx, node)) {
        f_ex_fail(ctx, T("42P17"), T("functions in index expression must be marked IMMUTABLE"), position);
        return Value();
      }
      Value name = f_ex_figure_name(ie::expression(item));
      if (!name.is_text() || name.text_view() == "?column?") name = T("expr");
      // An anonymous row has no stored shape to compare keys by.
      if (node_type(node) == oid::kRecord) {
        f_ex_fail(ctx, T("42P16"), T("column " + quoted(name) + " has pseudo-type record"), Value());
        return Value();
      }
      if (!check_key_class(ctx, method, ie::opclass(item), node_type(node), position, opclass)) return Value();
      columns.items().push_back(num(-1));
      expressions.items().push_back(ie::expression(item));
      parts.items().push_back(name);
      any_expression = true;
    }
    descending.items().push_back(Value::boolean(rt::truth(ie::descending(item))));
    classes.items().push_back(opclass);
  }
  Value name = ci::name(tree);
  if (name.is_null()) {
    name = index_name(ctx, relation, parts);
  } else if (!f_dm_name_free(ctx, f_dm_scoped_name(relation, name), rt::truth(ci::if_not_exists(tree)),
                             int_of(ci::position(tree)))) {
    return f_ex_failed(ctx) ? Value() : Value::list({Value::list(), T("CREATE INDEX")});
  }
  bool unique = rt::truth(ci::unique(tree));
  if (unique && !f_dm_key_covers_partitioning(ctx, relation, "UNIQUE", columns, ci::position(tree))) return Value();
  Value c = f_dm_new_con(ctx, "i", name, columns, any_expression ? expressions : Value(), Value(), unique);
  put(c, cons::kDescending, descending);
  put(c, cons::kOptions, options);
  if (method == "gin") put(c, cons::kMethod, Value::list({T("gin"), classes}));
  Value built;
  {
    rt::PauseLift lift;
    built = unique ? f_dm_build_unique_index(ctx, relation, c) : f_dm_build_index(ctx, relation, c);
  }
  if (built.is_null()) return Value();
  put(c, cons::kIndex, built);
  list_items(relation, rel::kConstraints).push_back(c);
  // ON ONLY leaves the partitions that exist now without the index; those
  // made or attached later get their copy.
  if (!rt::truth(ci::only(tree)) && !f_dm_index_partitions(ctx, relation, c)) return Value();
  return Value::list({Value::list(), T("CREATE INDEX")});
}

bool f_dm_index_partitions(const Value& ctx, const Value& relation, const Value& index) {
  if (!f_dm_is_partitioned(relation)) return true;
  Value parts = f_dm_partitions(ctx, relation);
  for (const Value& part : record_items(parts)) {
    if (f_dm_clone_index(ctx, part, index).is_null()) return false;
  }
  return true;
}

Value f_dm_clone_index(const Value& ctx, const Value& target, const Value& source) {
  Value parts = Value::list();
  for (const Value& n : list_items(source, cons::kColumns)) {
    parts.items().push_back(int_of(n) < 0 ? T("expr")
                                         : get(rt::item_at(get(target, rel::kColumns), size_t(int_of(n))), column::kName));
  }
  bool unique = rt::truth(get(source, cons::kUnique));
  Value c = f_dm_new_con(ctx, "i", index_name(ctx, target, parts), Value::list(rt::ValueList(list_items(source, cons::kColumns))),
                         get(source, cons::kCheck), Value(), unique);
  put(c, cons::kDescending, Value::list(rt::ValueList(list_items(source, cons::kDescending))));
  put(c, cons::kMethod, get(source, cons::kMethod));
  put(c, cons::kOptions, late_slot(source, cons::kOptions));
  // The partition holds the rows the parent's unique index promises apart.
  Value built = unique ? f_dm_build_unique_index(ctx, target, c) : f_dm_build_index(ctx, target, c);
  if (built.is_null()) return Value();
  put(c, cons::kIndex, built);
  list_items(target, rel::kConstraints).push_back(c);
  return c;
}

namespace {

// ALTER INDEX of an index that does not exist: skipped under IF EXISTS.
Value missing_index(const Value& ctx, const Value& name, bool if_exists) {
  std::string message = "relation " + quoted(name) + " does not exist";
  if (!if_exists) {
    ex_fail(ctx, "42P01", message);
    return Value();
  }
  ex_notice(ctx, "NOTICE", "00000", message + ", skipping");
  return Value::list({Value::list(), T("ALTER INDEX")});
}

}  // namespace

Value f_dm_rename_index(const Value& ctx, const Value& tree) {
  const Value& name = ri::name(tree);
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    if (!stamped_visible(ctx, relation, rel::kStamps) || f_mv_foreign_temp(ctx, relation, rel::kTempNamespace)) continue;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (!stamped_visible(ctx, c, cons::kStamps) || !rt::eq(get(c, cons::kName), name)) continue;
      if (!is_kind(c, "i") && !is_kind(c, "p") && !is_kind(c, "u")) continue;
      if (!f_dm_name_free(ctx, f_dm_scoped_name(relation, ri::new_name(tree)), false, 0)) return Value();
      if (!f_dm_relation_lock(ctx, relation, get(relation, rel::kName), num(0))) return Value();
      f_dm_table_in_use(ctx, relation);
      if (!f_ex_waiting(ctx).is_null()) return Value();
      Value fresh = f_dm_clone_table(ctx, relation);
      for (const Value& k : list_items(fresh, rel::kConstraints)) {
        if (rt::eq(get(k, cons::kOid), get(c, cons::kOid))) put(k, cons::kName, ri::new_name(tree));
      }
      return Value::list({Value::list(), T("ALTER INDEX")});
    }
  }
  return missing_index(ctx, name, late_slot(tree, ri::kIfExists).is_bool() && rt::truth(late_slot(tree, ri::kIfExists)));
}

Value f_dm_index_options(const Value& ctx, const Value& tree) {
  namespace so = tree::set_options;
  const Value& name = tree::index_options::name(tree);
  const Value& action = tree::index_options::action(tree);
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    if (!stamped_visible(ctx, relation, rel::kStamps) || f_mv_foreign_temp(ctx, relation, rel::kTempNamespace)) continue;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (!stamped_visible(ctx, c, cons::kStamps) || !rt::eq(get(c, cons::kName), name)) continue;
      if (!is_kind(c, "i") && !is_kind(c, "p") && !is_kind(c, "u")) continue;
      Value options = f_dm_storage_options(ctx, late_slot(c, cons::kOptions), so::options(action),
                                           f_ca_index_method(c), rt::r_text(get(action, tree::kTagSlot)).text_view() == so::kTagResetOptions);
      if (f_ex_failed(ctx)) return Value();
      if (!f_dm_relation_lock(ctx, relation, get(relation, rel::kName), num(0))) return Value();
      f_dm_table_in_use(ctx, relation);
      if (!f_ex_waiting(ctx).is_null()) return Value();
      Value fresh = f_dm_clone_table(ctx, relation);
      for (const Value& k : list_items(fresh, rel::kConstraints)) {
        if (rt::eq(get(k, cons::kOid), get(c, cons::kOid))) f_dm_put_late_slot(k, cons::kOptions, options);
      }
      return Value::list({Value::list(), T("ALTER INDEX")});
    }
  }
  return missing_index(ctx, name, rt::truth(tree::index_options::if_exists(tree)));
}

}  // namespace pg_library
