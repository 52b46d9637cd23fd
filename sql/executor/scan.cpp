// The rows of one range-table entry. A table scan walks the relation's
// stored versions in place (or an index path's candidates) and emits a
// combined row per visible version holding that version itself, never a
// copy of its values; the pushed-conjunct scan tests its conditions on one
// shared row and copies only the rows that pass. Subqueries, function calls
// and work tables give value lists. A WITH query is run once per plan run
// (once per outer row when it reads one) and its rows shared by every
// reference (ctx slot once, keyed by its query record), as PostgreSQL
// computes it once per statement; other entries are run at every scan.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

const Value& entry_of(const Value& query, int64_t index) {
  return get(get(query, bound::query_record::kRangeTable), size_t(index));
}

bool kind_is(const Value& entry, std::string_view kind) {
  const Value& k = get(entry, bound::range_table_entry::kKind);
  return k.is_text() && k.text_view() == kind;
}

// The candidate versions of a table entry: the path's, its keys evaluated
// over a blank combined row in `row_env`, or every stored one.
Value entry_candidates(const Value& ctx, const Value& entry, const Value& row_env) {
  const Value& path = get(entry, bound::range_table_entry::kAccessPath);
  if (path.is_null()) return f_ex_proxy_rows(ctx, get(entry, bound::range_table_entry::kSource));
  return f_ex_index_candidates(ctx, path, row_env);
}

Value table_candidates(const Value& ctx, const Value& entry, const Value& environment, int64_t width) {
  if (get(entry, bound::range_table_entry::kAccessPath).is_null()) return entry_candidates(ctx, entry, Value());
  return entry_candidates(ctx, entry, row_environment(f_ex_blank_row(width), environment));
}

// The visibility, row-security and SSI filter of a table entry's scan. An
// ordered walk of a whole index reads as a scan of the table does.
TableFilter table_filter(const Value& ctx, const Value& entry) {
  const Value& relation = get(entry, bound::range_table_entry::kSource);
  const Value& path = get(entry, bound::range_table_entry::kAccessPath);
  bool narrowed = !path.is_null() && !f_ex_ordered_path(path);
  return TableFilter{ctx, relation, get(entry, bound::range_table_entry::kSecurityFilter),
                     f_ex_ssi_scan(ctx, relation, narrowed ? path : Value()), narrowed};
}

Value table_rows(const Value& ctx, const Value& entry, const Value& environment, int64_t index, int64_t width) {
  Value candidates = table_candidates(ctx, entry, environment, width);
  TableFilter filter = table_filter(ctx, entry);
  RowSink out(ctx);
  for (const Value& version : record_items(candidates)) {
    out.budget.spend();
    if (filter.keeps(version) && !out.push(single_row(width, index, version))) return Value::list();
  }
  return out.take();
}

// Adds the equalities of a catalogue key path, [column, value] each, the
// values evaluated in the row environment.
void add_key(const Value& ctx, const Value& path, const Value& row_env, Value& key) {
  if (path.is_null()) return;
  if (key.is_null()) key = Value::list();
  for (const Value& equality : list_items(path, bound::catalog_key::kEqualities)) {
    key.items().push_back(Value::list({get(equality, bound::catalog_equality::kColumn),
                                           ex_eval(ctx, get(equality, bound::catalog_equality::kValue), row_env)}));
    if (f_ex_failed(ctx)) return;
  }
}

// A catalogue entry's key: its WHERE equalities, evaluated once for the
// scan; null without one.
Value catalog_key(const Value& ctx, const Value& entry, const Value& environment, int64_t width) {
  Value key;
  add_key(ctx, get(entry, bound::range_table_entry::kAccessPath), row_environment(f_ex_blank_row(width), environment),
          key);
  return key;
}

// A list of values no one else holds gives them over to the rows.
Value value_rows(const Value& ctx, Value values, int64_t index, int64_t width) {
  RowSink out(ctx);
  bool sole = rt::is_sole_open_list(values);
  for (Value& v : record_items(values)) {
    Value row = f_ex_blank_row(width);
    if (sole) {
      ref(row, size_t(index)) = std::move(v);
    } else {
      ref(row, size_t(index)) = v;
    }
    if (!out.push(std::move(row))) return Value::list();
  }
  return out.take();
}

Value lateral_environment(const Value& outer_row, const Value& environment, int64_t width) {
  return row_environment(outer_row.is_null() ? f_ex_blank_row(width) : outer_row, environment);
}

// Whether the query only lists values without FROM: a VALUES list or a
// SELECT of expressions with at most a WHERE (no sort, LIMIT, DISTINCT,
// grouping, set-returning call or row lock).
bool listed(const Value& q) {
  namespace qr = bound::query_record;
  const rt::ValueList& slots = record_items(q);
  auto empty = [](const Value& v) { return v.is_null() || (v.is_list() && v.items().empty()); };
  return slots.size() == qr::kSize && empty(slots[qr::kFrom]) && empty(slots[qr::kSetOperation]) &&
         slots[qr::kExplainCounters].is_null() && !rt::truth(slots[qr::kGrouped]) &&
         !rt::truth(slots[qr::kDistinct]) && empty(slots[qr::kLockTargets]) && slots[qr::kLimit].is_null() &&
         slots[qr::kOffset].is_null() && empty(slots[qr::kSortKeys]) && empty(slots[qr::kSrfCalls]) &&
         empty(slots[qr::kAggregates]) && empty(slots[qr::kGroupBy]) && slots[qr::kHaving].is_null() &&
         (slots[qr::kValuesRows].is_null() || slots[qr::kWhere].is_null());
}

// The rows of such a query: each row's expressions evaluated in order, as
// the query driver would, without its set-up. A LATERAL item of this kind
// runs for every outer row, so its rows come straight from the outer row's
// values, as if pulled up into the join. Null for any other query.
Value listed_rows(const Value& ctx, const Value& q, const Value& parent) {
  namespace qr = bound::query_record;
  if (!listed(q)) return Value();
  const rt::ValueList& slots = record_items(q);
  Value environment = empty_environment(parent);
  RowSink out(ctx);
  if (slots[qr::kValuesRows].is_null()) {
    if (!slots[qr::kWhere].is_null() && !ex_true(ctx, slots[qr::kWhere], environment)) {
      return f_ex_failed(ctx) ? Value::list() : out.take();
    }
    if (!out.push(ex_eval_args(ctx, slots[qr::kOutputs], environment)) || f_ex_failed(ctx)) return Value::list();
    return out.take();
  }
  for (const Value& row : record_items(slots[qr::kValuesRows])) {
    Value values = ex_eval_args(ctx, row, environment);
    if (f_ex_failed(ctx) || !out.push(std::move(values))) return Value::list();
  }
  return out.take();
}

}  // namespace

TableFilter::TableFilter(const Value& ctx, const Value& relation, const Value& security, bool serializable,
                         bool through_index)
    : ctx_(ctx), relation_(relation), security_(security), serializable_(serializable), through_index_(through_index) {
  if (security_.is_null()) return;
  // A policy is bound in a scope that holds its table alone, as entry 0.
  constexpr size_t kPolicyEntry = 0;
  security_env_ = row_environment(f_ex_blank_row(kPolicyEntry + 1), Value());
  security_slot_ = &ref(ref(security_env_, bound::row_environment::kRow), kPolicyEntry);
}

bool TableFilter::keeps(const Value& version) {
  bool visible = f_mv_version_visible(ctx_, version);
  if (serializable_) f_mv_ssi_read(ctx_, relation_, version, visible, through_index_);
  if (!visible) return false;
  if (security_.is_null()) return true;
  *security_slot_ = version;
  return ex_true(ctx_, security_, security_env_);
}

Value single_row(int64_t width, int64_t index, const Value& value) {
  Value row = f_ex_blank_row(width);
  ref(row, size_t(index)) = value;
  return row;
}

Value f_ex_blank_row(int64_t n) { return blank_record(size_t(n)); }

bool f_ex_ssi_scan(const Value& ctx, const Value& relation, const Value& path) {
  if (get(get(ctx, ctx::kSession), sess::kSerializable).is_null()) return false;
  f_mv_ssi_lock(ctx, Value::list({Value::text(path.is_null() ? "r" : "i"), get(relation, rel::kOid)}));
  return true;
}

namespace {

// The kept entry [query, rows, enclosing rows] of this plan run for a WITH
// query, made at its first scan (null outside a plan run): rows false until
// they are run; the enclosing rows null when the query reads none, else
// those its kept rows were run over, so that it runs again for another
// outer row. A query that reads the work table of a recursion around it
// keeps nothing (rows null): that table changes at each iteration.
Value* kept_cte(const Value& ctx, const Value& cte) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return nullptr;
  rt::ValueList& entries = f_ex_once_entries(slot);
  if (int64_t at = f_ex_once_find(entries, cte); at >= 0) return &entries[size_t(at)];
  OuterReads reads = f_ex_outer_reads(cte);
  Value rows = reads == OuterReads::kWorkTable ? Value() : Value::boolean(false);
  Value enclosing = reads == OuterReads::kEnclosingRows ? Value::boolean(false) : Value();
  slot.items().push_back(Value::list({cte, std::move(rows), std::move(enclosing)}));
  return &slot.items().back();
}

// The rows of every enclosing level of the environment, each slot as it is
// now (a combined row is reused from one outer row to the next).
Value enclosing_rows(const Value& environment) {
  rt::ValueList levels;
  for (const Value* at = &environment; at->is_list(); at = &get(*at, bound::row_environment::kParent)) {
    const Value& row = get(*at, bound::row_environment::kRow);
    levels.push_back(row.is_list() ? Value::list(rt::ValueList(row.items())) : row);
  }
  return Value::list(std::move(levels));
}

bool same_enclosing(const Value& kept, const Value& environment) {
  const rt::ValueList& levels = record_items(kept);
  size_t k = 0;
  for (const Value* at = &environment; at->is_list(); at = &get(*at, bound::row_environment::kParent), ++k) {
    if (k >= levels.size()) return false;
    const Value& row = get(*at, bound::row_environment::kRow);
    const Value& was = levels[k];
    if (!row.is_list() || !was.is_list()) {
      if (!row.same(was)) return false;
      continue;
    }
    const rt::ValueList& now = row.items();
    const rt::ValueList& then = was.items();
    if (now.size() != then.size()) return false;
    for (size_t i = 0; i < now.size(); ++i) {
      if (!now[i].same(then[i])) return false;
    }
  }
  return k == levels.size();
}

// The rows this plan run holds for the WITH query in this environment, or
// null.
const Value* kept_rows(const Value& ctx, const Value& cte, const Value& environment) {
  Value* kept = kept_cte(ctx, cte);
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_list()) return nullptr;
  const Value& enclosing = get(*kept, once_entry::kProbe);
  if (!enclosing.is_null() && !same_enclosing(enclosing, environment)) return nullptr;
  return &get(*kept, once_entry::kRows);
}

void keep_rows(const Value& ctx, const Value& cte, const Value& environment, const Value& rows) {
  Value* kept = kept_cte(ctx, cte);
  if (kept == nullptr || get(*kept, once_entry::kRows).is_null()) return;
  put(*kept, once_entry::kRows, rows);
  if (!get(*kept, once_entry::kProbe).is_null()) put(*kept, once_entry::kProbe, enclosing_rows(environment));
}

}  // namespace

bool f_ex_is_cte_reference(const Value& entry) {
  return record_items(entry).size() == bound::range_table_entry::kLongSize && kind_is(entry, "sub");
}

Value f_ex_cte_environment(const Value& entry, const Value& environment) {
  const Value* at = &environment;
  for (int64_t n = int_at(entry, bound::range_table_entry::kCteLevels); n > 0 && at->is_list(); --n) {
    at = &get(*at, bound::row_environment::kParent);
  }
  return *at;
}

namespace {

bool recursive_cte(const Value& entry) {
  if (!f_ex_is_cte_reference(entry)) return false;
  const Value& setop = get(get(entry, bound::range_table_entry::kPayload), bound::query_record::kSetOperation);
  if (!setop.is_list()) return false;
  const Value& op = get(setop, bound::set_operation::kOp);
  return op.is_text() && op.text_view() == "recursive";
}

}  // namespace

Value f_ex_cte_rows(const Value& ctx, const Value& entry, const Value& environment) {
  const Value& cte = get(entry, bound::range_table_entry::kPayload);
  Value reads_in = f_ex_cte_environment(entry, environment);
  if (const Value* kept = kept_rows(ctx, cte, reads_in)) return *kept;
  Value rows = f_ex_run_query(ctx, cte, reads_in);
  if (f_ex_failed(ctx)) return Value::list();
  keep_rows(ctx, cte, reads_in, rows);
  return rows;
}

Value f_ex_scan_rows(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                     const Value& outer_row) {
  const Value& entry = entry_of(query, index);
  if (kind_is(entry, "table")) return table_rows(ctx, entry, environment, index, width);
  const Value& payload = get(entry, bound::range_table_entry::kPayload);
  if (kind_is(entry, "func")) {
    return value_rows(ctx, f_ex_function_rows(ctx, payload, lateral_environment(outer_row, environment, width)), index,
                      width);
  }
  if (kind_is(entry, "latsub")) {
    Value lateral = lateral_environment(outer_row, environment, width);
    Value rows = listed_rows(ctx, payload, lateral);
    if (rows.is_null()) rows = f_ex_correlated_rows(ctx, payload, lateral);
    return value_rows(ctx, std::move(rows), index, width);
  }
  if (kind_is(entry, "work")) return value_rows(ctx, get(payload, bound::work_table::kRows), index, width);
  if (kind_is(entry, "virtual")) {
    Value key = catalog_key(ctx, entry, environment, width);
    if (f_ex_failed(ctx)) return Value::list();
    return value_rows(ctx, f_ca_rows(ctx, get(entry, bound::range_table_entry::kSource), key), index, width);
  }
  if (f_ex_is_cte_reference(entry)) return value_rows(ctx, f_ex_cte_rows(ctx, entry, environment), index, width);
  return value_rows(ctx, f_ex_run_query(ctx, payload, environment), index, width);
}

Value f_ex_catalog_scan(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                        const Value& path, const Value& left_row) {
  const Value& entry = entry_of(query, index);
  Value key = catalog_key(ctx, entry, environment, width);
  if (!f_ex_failed(ctx)) add_key(ctx, path, row_environment(left_row, environment), key);
  if (f_ex_failed(ctx)) return Value::list();
  Value rows = f_ca_rows(ctx, get(entry, bound::range_table_entry::kSource), key);
  count_scan(query, index, int64_t(record_items(rows).size()));
  return rows;
}

Value f_ex_scan(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                const Value& outer_row) {
  Value rows = f_ex_scan_rows(ctx, query, environment, index, width, outer_row);
  count_scan(query, index, int64_t(record_items(rows).size()));
  return rows;
}

bool f_ex_one_listed_row(const Value& query, const Value& item) {
  if (!f_ex_is_node(item) || node_tag(item) != bound::from_rte::kTag) return false;
  const Value& entry = entry_of(query, int_at(item, bound::from_rte::kIndex));
  if (!kind_is(entry, "latsub")) return false;
  const Value& q = get(entry, bound::range_table_entry::kPayload);
  if (!listed(q)) return false;
  const Value& values = get(q, bound::query_record::kValuesRows);
  return values.is_null() || record_items(values).size() == 1;
}

Value f_ex_scan_versions(const Value& ctx, const Value& query, const Value& environment, int64_t index,
                         int64_t width) {
  const Value& entry = entry_of(query, index);
  if (!kind_is(entry, "table")) return Value();
  Value candidates = table_candidates(ctx, entry, environment, width);
  TableFilter filter = table_filter(ctx, entry);
  RowSink out(ctx);
  for (const Value& version : record_items(candidates)) {
    out.budget.spend();
    if (filter.keeps(version) && !out.push(version)) return Value::list();
  }
  count_scan(query, index, int64_t(out.rows.size()));
  return out.take();
}

namespace {

// The WHERE conjuncts of a scan, each `column op constant` (either way
// round) over the scanned entry's own stored column, of an integer or
// date/time type or of text, compared on the version without the evaluator
// as the evaluator compares them; any other conjunct, and a value of
// another form, goes through the evaluator. Tested in order, so a
// conjunct's error comes where it came.
class ScanTests {
 public:
  ScanTests(const rt::ValueList& conditions, int64_t index) : conditions_(conditions) {
    tests_.reserve(conditions.size());
    for (const Value& c : conditions) tests_.push_back(test_of(c, index));
  }

  bool pass(const Value& ctx, const Value& version, const Value& env) const {
    constexpr size_t kLongList = 64;  // as ex_all_true: probes between many conditions
    const bool probes = conditions_.size() > kLongList;
    for (size_t i = 0; i < tests_.size(); ++i) {
      if (probes) rt::cancellation_point();
      const Test& t = tests_[i];
      if (t.kind != Kind::kEval) {
        const rt::ValueList& items = record_items(version);
        const Value& v = t.at < items.size() ? items[t.at] : t.missing;
        if (v.is_null()) return false;
        if (t.kind == Kind::kInteger && v.is_native() && t.constant.is_native()) {
          const int64_t a = v.as_native(), b = t.constant.as_native();
          if (!f_ex_cmp_coded(t.code, (a > b) - (a < b))) return false;
          continue;
        }
        if (t.kind == Kind::kText && v.is_text()) {
          if (!f_ex_cmp_coded(t.code, rt::text_compare(v, t.constant))) return false;
          continue;
        }
      }
      if (!ex_true(ctx, conditions_[i], env)) return false;
    }
    return true;
  }

 private:
  enum class Kind : uint8_t { kEval, kInteger, kText };
  struct Test {
    Kind kind = Kind::kEval;
    int code = 0;   // of the comparison with the column on the left, as over texts (f_ex_cmp_code)
    size_t at = 0;  // the column's place in a version
    Value constant;
    Value missing;  // a shorter version's value of the column
  };

  static const Value& text_type() {
    static const Value made = Value::integer(oid::kText);
    return made;
  }

  static Kind kind_of(const Value& type) {
    if (!type.is_native()) return Kind::kEval;
    switch (type.as_native()) {
      case oid::kInt2: case oid::kInt4: case oid::kInt8: case oid::kDate: case oid::kTimestamp:
      case oid::kTimestamptz:
        return Kind::kInteger;
      case oid::kText: case oid::kVarchar: case oid::kName:
        return Kind::kText;
      default:
        return Kind::kEval;
    }
  }

  static bool own_column(const Value& e, int64_t index, const Value& type) {
    if (!node_is(e) || node_tag(e) != bound::var::kTag) return false;
    const rt::ValueList& v = record_items(e);
    return v.size() >= bound::var::kSize && v[bound::var::kLevelsUp].is_native() &&
           v[bound::var::kLevelsUp].as_native() == 0 && v[bound::var::kRte].is_native() &&
           v[bound::var::kRte].as_native() == index && v[bound::var::kColumn].is_native() &&
           v[bound::var::kColumn].as_native() >= 0 && v[bound::var::kFromTable].is_bool() &&
           v[bound::var::kFromTable].as_bool() && rt::eq(v[bound::var::kType], type);
  }

  static bool constant_of(const Value& e, const Value& type) {
    return node_is(e) && node_tag(e) == bound::const_node::kTag && rt::eq(get(e, bound::const_node::kType), type) &&
           !get(e, bound::const_node::kValue).is_null();
  }

  static Test test_of(const Value& c, int64_t index) {
    Test t;
    if (!node_is(c) || node_tag(c) != bound::cmp::kTag || record_items(c).size() < bound::cmp::kSize) return t;
    const Value& type = get(c, bound::cmp::kComparisonType);
    const Value& op = get(c, bound::cmp::kOp);
    const Kind kind = kind_of(type);
    if (kind == Kind::kEval || !op.is_text()) return t;
    const Value& left = get(c, bound::cmp::kLeft);
    const Value& right = get(c, bound::cmp::kRight);
    const bool column_left = own_column(left, index, type) && constant_of(right, type);
    const bool column_right = !column_left && own_column(right, index, type) && constant_of(left, type);
    if (!column_left && !column_right) return t;
    std::string_view o = op.text_view();
    if (column_right) o = o == "<" ? ">" : o == ">" ? "<" : o == "<=" ? ">=" : o == ">=" ? "<=" : o;
    if (o != "=" && o != "<>" && o != "<" && o != ">" && o != "<=" && o != ">=") return t;
    const Value& var = column_left ? left : right;
    const rt::ValueList& v = record_items(var);
    t.kind = kind;
    t.code = f_ex_cmp_code(o, text_type());
    t.at = kRowFirstValue + static_cast<size_t>(v[bound::var::kColumn].as_native());
    t.constant = get(column_left ? right : left, bound::const_node::kValue);
    if (v.size() > bound::var::kMissing) t.missing = v[bound::var::kMissing];
    if (kind == Kind::kText && !t.constant.is_text()) t.kind = Kind::kEval;
    return t;
  }

  const rt::ValueList& conditions_;
  std::vector<Test> tests_;
};

}  // namespace

Value f_ex_scan_versions_where(const Value& ctx, const Value& query, const Value& environment, int64_t index,
                               int64_t width, const rt::ValueList& conditions) {
  const Value& entry = entry_of(query, index);
  if (!kind_is(entry, "table")) return Value();
  Value candidates = table_candidates(ctx, entry, environment, width);
  TableFilter filter = table_filter(ctx, entry);
  Value env = row_environment(f_ex_blank_row(width), environment);
  Value& slot = ref(ref(env, bound::row_environment::kRow), size_t(index));
  const ScanTests tests(conditions, index);
  RowSink out(ctx);
  int64_t scanned = 0;
  for (const Value& version : record_items(candidates)) {
    out.budget.spend();
    if (!filter.keeps(version)) continue;
    ++scanned;
    slot = version;
    const bool passes = tests.pass(ctx, version, env);
    if (f_ex_failed(ctx)) return Value::list();
    if (passes && !out.push(version)) return Value::list();
  }
  count_scan(query, index, scanned);
  return out.take();
}

Value f_ex_listed_row(const Value& ctx, const Value& query, const Value& item, const Value& listed_env) {
  namespace qr = bound::query_record;
  const Value& q = get(entry_of(query, int_at(item, bound::from_rte::kIndex)), bound::range_table_entry::kPayload);
  const rt::ValueList& slots = record_items(q);
  if (!slots[qr::kValuesRows].is_null()) return ex_eval_args(ctx, record_items(slots[qr::kValuesRows])[0], listed_env);
  if (!slots[qr::kWhere].is_null() && !ex_true(ctx, slots[qr::kWhere], listed_env)) return Value();
  return ex_eval_args(ctx, slots[qr::kOutputs], listed_env);
}

Value f_ex_filter_rows(const Value& ctx, const Value& rows, const Value& condition, const Value& environment) {
  Value row_env = row_environment(Value(), environment);
  Value& slot = ref(row_env, bound::row_environment::kRow);
  RowSink out(ctx);
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    probes.spend();
    slot = row;
    if (ex_true(ctx, condition, row_env) && !out.push(row)) return Value::list();
    if (f_ex_failed(ctx)) return Value::list();
  }
  return out.take();
}

namespace {

// The rows of a non-table entry that pass the conjuncts, built whole.
Value filtered_scan(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                    const Value& conjuncts) {
  Value rows = f_ex_scan(ctx, query, environment, index, width, Value());
  for (const Value& c : record_items(conjuncts)) {
    Value kept = f_ex_filter_rows(ctx, rows, c, environment);
    release_probing(rows);  // millions of rows take long to free too
    rows = std::move(kept);
  }
  return rows;
}

}  // namespace

namespace {

// The conjuncts a scan of the entry still tests: those its index path
// does not answer already. `kept` holds them when some are left out.
const rt::ValueList& conditions_to_test(const Value& path, int64_t index, const Value& conjuncts,
                                        rt::ValueList& kept) {
  const rt::ValueList& all = record_items(conjuncts);
  if (path.is_null()) return all;
  size_t i = 0;
  while (i < all.size() && !f_ex_path_implies(path, index, all[i])) ++i;
  if (i == all.size()) return all;
  for (size_t j = 0; j < i; ++j) kept.push_back(all[j]);
  for (++i; i < all.size(); ++i) {
    if (!f_ex_path_implies(path, index, all[i])) kept.push_back(all[i]);
  }
  return kept;
}

// A function entry's rows through one shared combined row, as its call
// makes them: a visitor that stops ends the call.
void function_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                   const Value& conjuncts, const RowVisitor& visit) {
  const Value& payload = get(entry_of(query, index), bound::range_table_entry::kPayload);
  Value shared = f_ex_blank_row(width);
  Value row_env = row_environment(shared, environment);
  Value& slot = ref(shared, size_t(index));
  const rt::ValueList& conditions = record_items(conjuncts);
  int64_t count = 0;
  // Streamed rows hold no memory, but every one spends a step, so a series
  // without end still probes cancellation and ends at the step bound.
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  f_ex_function_each(ctx, payload, lateral_environment(Value(), environment, width), [&](const Value& row) {
    budget.spend();
    ++count;
    slot = row;
    bool pass = ex_all_true(ctx, conditions, row_env);
    if (f_ex_failed(ctx)) return false;
    return !pass || (visit(shared) && !f_ex_failed(ctx));
  });
  count_scan(query, index, count);
}

// Whether a run of the query may give other rows than an earlier run in the
// same statement: it calls a built-in whose value may change between calls
// or a user routine, or it is too large to tell. Query records are read by
// their expressions and their entries' payloads, never the tables they
// name, nor a recursion's work table.
bool may_differ(const Value& query) {
  namespace qr = bound::query_record;
  namespace rte = bound::range_table_entry;
  std::vector<const Value*> stack{&query};
  size_t steps = 0;
  while (!stack.empty()) {
    if (++steps > executor_limits::kVolatileWalkSteps) return true;
    const Value& v = *stack.back();
    stack.pop_back();
    if (v.is_text() && v.text_view() == "#proc") return true;
    if (!v.is_list()) continue;
    const rt::ValueList& items = v.items();
    if (items.empty()) continue;
    if (items.size() == qr::kSize && items[qr::kRangeTable].is_list() && items[qr::kGrouped].is_bool()) {
      for (const Value& entry : items[qr::kRangeTable].items()) {
        std::string_view kind = entry.is_list() && entry.items().size() > rte::kPayload &&
                                        get(entry, rte::kKind).is_text()
                                    ? get(entry, rte::kKind).text_view()
                                    : std::string_view();
        if (kind == "sub" || kind == "latsub" || kind == "func") stack.push_back(&get(entry, rte::kPayload));
      }
      for (size_t i = 0; i < items.size(); ++i) {
        if (i != qr::kRangeTable && i != qr::kLockTargets && i != qr::kExplainCounters) stack.push_back(&items[i]);
      }
      continue;
    }
    std::string_view tag = items[0].is_text() ? items[0].text_view() : std::string_view();
    if (tag == bound::ufunc::kTag) return true;
    if (tag == bound::func::kTag && items.size() > bound::func::kName && items[bound::func::kName].is_text() &&
        f_ex_volatile_key(items[bound::func::kName].text_view())) {
      return true;
    }
    if (tag == "recursive" && items.size() > bound::set_operation::kRight) {
      stack.push_back(&items[bound::set_operation::kLeft]);
      stack.push_back(&items[bound::set_operation::kRight]);
      continue;
    }
    for (const Value& item : items) stack.push_back(&item);
  }
  return false;
}

// Whether this plan run holds the rows of the entry's WITH query already.
bool cte_kept(const Value& ctx, const Value& entry, const Value& environment) {
  return kept_rows(ctx, get(entry, bound::range_table_entry::kPayload), f_ex_cte_environment(entry, environment)) !=
         nullptr;
}

// A recursive WITH query's rows as the recursion adds them, through one
// shared combined row: a consumer that wants a prefix (a LIMIT) ends the
// recursion there. Rows of a recursion run to its end are kept for the
// other references, as a whole run keeps them.
void recursive_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                    const Value& conjuncts, const RowVisitor& visit) {
  const Value& entry = entry_of(query, index);
  const Value& cte = get(entry, bound::range_table_entry::kPayload);
  Value shared = f_ex_blank_row(width);
  Value row_env = row_environment(shared, environment);
  Value& slot = ref(shared, size_t(index));
  const rt::ValueList& conditions = record_items(conjuncts);
  int64_t count = 0;
  Value rows;
  bool whole = f_ex_recursive_each(ctx, cte, f_ex_cte_environment(entry, environment), [&](const Value& row) {
    ++count;
    slot = row;
    bool pass = ex_all_true(ctx, conditions, row_env);
    if (f_ex_failed(ctx)) return false;
    return !pass || (visit(shared) && !f_ex_failed(ctx));
  }, rows);
  count_scan(query, index, count);
  if (whole) keep_rows(ctx, cte, f_ex_cte_environment(entry, environment), rows);
}

// A query's rows through slot `index` of one shared combined row as they
// are made, where its values stream (a plain SELECT block, a UNION ALL of
// such): each is tested on `conjuncts`, those that pass are handed to
// `visit`, and a consumer that stops (a LIMIT over it) leaves the rest
// unmade; `made`, when given, collects every row made, charged. False,
// with nothing visited, when the values do not stream; `stopped` tells
// whether `visit` ended the rows.
bool stream_entry(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                  const Value& conjuncts, const Value& payload, const Value& runs_in, const RowVisitor& visit,
                  rt::ValueList* made, bool& stopped) {
  Value shared = f_ex_blank_row(width);
  Value row_env = row_environment(shared, environment);
  Value& slot = ref(shared, size_t(index));
  const rt::ValueList& conditions = record_items(conjuncts);
  int64_t count = 0;
  stopped = false;
  auto each = [&](const Value& row) {
    if (made) {
      if (!f_ex_mem_charge_value(ctx, row, 16)) return false;
      made->push_back(row);
    }
    ++count;
    slot = row;
    bool pass = ex_all_true(ctx, conditions, row_env);
    if (f_ex_failed(ctx)) return false;
    stopped = pass && (!visit(shared) || f_ex_failed(ctx));
    return !stopped;
  };
  if (!f_ex_select_each(ctx, payload, runs_in, each) && !f_ex_union_all_each(ctx, payload, runs_in, each)) return false;
  count_scan(query, index, count);
  return true;
}

// A WITH query's rows as they are made (stream_entry). Read to its end,
// the rows are kept for the other references, as a whole run keeps them.
bool cte_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
              const Value& conjuncts, const RowVisitor& visit) {
  const Value& entry = entry_of(query, index);
  const Value& cte = get(entry, bound::range_table_entry::kPayload);
  Value reads_in = f_ex_cte_environment(entry, environment);
  rt::ValueList rows;
  bool stopped = false;
  if (!stream_entry(ctx, query, environment, index, width, conjuncts, cte, reads_in, visit, &rows, stopped)) {
    return false;
  }
  if (!stopped && !f_ex_failed(ctx)) keep_rows(ctx, cte, reads_in, Value::list(std::move(rows)));
  return true;
}

// A subquery entry's rows as its FROM rows make them (stream_entry).
bool subquery_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                   const Value& conjuncts, const RowVisitor& visit) {
  const Value& entry = entry_of(query, index);
  if (!kind_is(entry, "sub") || f_ex_is_cte_reference(entry)) return false;
  bool stopped = false;
  return stream_entry(ctx, query, environment, index, width, conjuncts, get(entry, bound::range_table_entry::kPayload),
                      environment, visit, nullptr, stopped);
}

// A table entry's rows through one shared combined row, those that pass
// `conditions` handed to `visit`.
void table_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                const Value& entry, const rt::ValueList& conditions, const RowVisitor& visit,
                const ScanAhead* ahead = nullptr) {
  const Value& path = get(entry, bound::range_table_entry::kAccessPath);
  bool ordered = f_ex_ordered_path(path);
  // One shared row carries each candidate through the conditions and to the
  // visitor; while it is blank, the path's keys are evaluated over it.
  Value shared = f_ex_blank_row(width);
  Value row_env = row_environment(shared, environment);
  // An ordered walk reads the index as the rows are wanted.
  Value candidates = ordered ? Value::list() : entry_candidates(ctx, entry, row_env);
  TableFilter filter = table_filter(ctx, entry);
  Value& slot = ref(shared, size_t(index));
  rt::Budget budget(executor_limits::kRows, executor_limits::kRowsMessage);
  int64_t count = 0;
  bool failed = false;
  const ScanTests tests(conditions, index);
  auto each = [&](const Value& version) {
    budget.spend();
    if (!filter.keeps(version)) return true;
    ++count;
    slot = version;
    bool pass = tests.pass(ctx, version, row_env);
    failed = f_ex_failed(ctx);
    if (failed) return false;
    return !pass || (visit(shared) && !f_ex_failed(ctx));
  };
  if (ordered) {
    f_ex_index_walk(ctx, path, each);
  } else {
    // By position, up to the rows there were at the start: a statement that
    // writes while it reads (INSERT ... SELECT, a routine called per row)
    // may append to the very list scanned, and what it appends is its own.
    const rt::ValueList& versions = record_items(candidates);
    VersionsAhead read_ahead;
    for (size_t i = 0, n = versions.size(); i < n && i < versions.size(); ++i) {
      read_ahead(ctx, versions, i);
      if (ahead) (*ahead)(versions, i);
      if (!each(versions[i])) break;
    }
    release_probing(candidates);  // an index's millions take long to let go of too
  }
  if (failed) return;
  count_scan(query, index, count);
}

}  // namespace

void f_ex_scan_each(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                    const Value& conjuncts, const RowVisitor& visit, const ScanAhead* ahead) {
  const Value& entry = entry_of(query, index);
  // A table's entry, the usual one, is told first.
  bool table = kind_is(entry, "table");
  if (!table && kind_is(entry, "func")) return function_each(ctx, query, environment, index, width, conjuncts, visit);
  // A recursion read in part is not kept, so one whose rows may differ from
  // run to run is read whole and kept: every reference sees the same rows.
  if (!table && recursive_cte(entry) && !cte_kept(ctx, entry, environment) &&
      !may_differ(get(entry, bound::range_table_entry::kPayload))) {
    return recursive_each(ctx, query, environment, index, width, conjuncts, visit);
  }
  // A WITH query streams only where its reference runs once, in the
  // statement's own query or a FROM subquery of it: one read in part is
  // not kept, and a subquery run for each outer row would make it again
  // each time.
  if (!table && environment.is_null() && f_ex_is_cte_reference(entry) && !recursive_cte(entry) &&
      !cte_kept(ctx, entry, environment) && !may_differ(get(entry, bound::range_table_entry::kPayload)) &&
      cte_each(ctx, query, environment, index, width, conjuncts, visit)) {
    return;
  }
  if (!table && subquery_each(ctx, query, environment, index, width, conjuncts, visit)) return;
  if (!table) {
    Value rows = filtered_scan(ctx, query, environment, index, width, conjuncts);
    if (f_ex_failed(ctx)) return;
    rt::Budget probes = rt::Budget::unbounded();
    for (const Value& row : record_items(rows)) {
      probes.spend();
      if (!visit(row) || f_ex_failed(ctx)) return;
    }
    release_probing(rows);
    return;
  }
  const Value& path = get(entry, bound::range_table_entry::kAccessPath);
  rt::ValueList untested;
  table_each(ctx, query, environment, index, width, entry, conditions_to_test(path, index, conjuncts, untested), visit,
             ahead);
}

Value f_ex_scan_tests(const Value& query, int64_t index, const Value& conjuncts) {
  const Value& entry = entry_of(query, index);
  if (!kind_is(entry, "table")) return Value::boolean(false);
  const Value& path = get(entry, bound::range_table_entry::kAccessPath);
  Value places = Value::list();
  const rt::ValueList& all = record_items(conjuncts);
  for (size_t i = 0; i < all.size(); ++i) {
    if (path.is_null() || !f_ex_path_implies(path, index, all[i])) places.items().push_back(Value::integer(int64_t(i)));
  }
  return places;
}

void f_ex_scan_tested(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                      const rt::ValueList& conditions, const RowVisitor& visit) {
  table_each(ctx, query, environment, index, width, entry_of(query, index), conditions, visit);
}

Value f_ex_scan_where(const Value& ctx, const Value& query, const Value& environment, int64_t index, int64_t width,
                      const Value& conjuncts) {
  if (!kind_is(entry_of(query, index), "table")) return filtered_scan(ctx, query, environment, index, width, conjuncts);
  // Only rows that pass are copied out.
  RowSink out(ctx);
  f_ex_scan_each(ctx, query, environment, index, width, conjuncts, [&](const Value& row) {
    return out.push(single_row(width, index, get(row, size_t(index))));
  });
  if (f_ex_failed(ctx)) return Value::list();
  return out.take();
}

}  // namespace pg_library
