// The method of an INNER or LEFT join onto a table with a usable index: a
// probe of the index per outer row, or (the index path left unplanned) one
// hash table of the table's rows probed per outer row. Once a query's WHERE
// is bound and its outer joins reduced, a join whose outer side is one table
// estimated at as many rows as the joined table or more, and that has an
// integer equality between the two sides for a key, hashes: the index's
// descents would then cost more than reading the joined table once. The
// estimates count each table's stored rows under fixed selectivities of the
// WHERE conjuncts that read that table alone. A join onto a table whose
// outer side is small, or a filtered key, keeps its index probe. A join
// onto a table without such an index, estimated at four times the rows of
// its outer side or more, is turned around (f_ex_hash_smaller_side).
#include <cstdint>
#include <vector>

#include "sql/binder/internal/common.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;
namespace j = bound::from_join;

// The least estimated outer rows that hash. A descent of the index and the
// read of its row cost about what hashing one row and probing for one do,
// so the outer side hashes from as many rows as the joined table has.
constexpr int64_t kLeastOuterRows = 1000;
// Selectivities in units of 1/10000: an equality, another comparison,
// anything else.
constexpr int64_t kWhole = 10000, kEqualSel = 50, kRangeSel = 3333, kOtherSel = 5000;

// The entries of this query's level that an expression reads; `sub` is set
// when it holds a sublink (whose reads are not followed).
std::vector<int64_t> reads_of(const Value& expression, bool& sub) {
  std::vector<int64_t> out;
  std::vector<Value> stack{expression};
  sub = false;
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (binder::tag_is(top, bound::sublink::kTag)) {
      sub = true;
      continue;
    }
    if (binder::tag_is(top, bound::var::kTag) || binder::tag_is(top, bound::wholerow::kTag)) {
      bool var = binder::tag_is(top, bound::var::kTag);
      const Value& levels = var ? bound::var::levels_up(top) : bound::wholerow::levels_up(top);
      const Value& entry = var ? bound::var::rte(top) : bound::wholerow::rte(top);
      if (int_of(levels) == 0) out.push_back(int_of(entry));
      continue;
    }
    f_ex_operands(top, stack);
  }
  return out;
}

bool only(const std::vector<int64_t>& reads, int64_t entry) {
  if (reads.empty()) return false;
  for (int64_t r : reads) {
    if (r != entry) return false;
  }
  return true;
}

int64_t selectivity(const Value& c) {
  if (!binder::tag_is(c, bound::cmp::kTag)) return kOtherSel;
  const Value& op = rt::item_at(c, bound::cmp::kOp);
  return op.is_text() && op.text_view() == "=" ? kEqualSel : kRangeSel;
}

// The width rank of an integer type (int2, int4, int8), 0 for another type.
int integer_rank(const Value& type) {
  if (!type.is_native()) return 0;
  switch (type.as_native()) {
    case oid::kInt2: return 1;
    case oid::kInt4: return 2;
    case oid::kInt8: return 3;
    default: return 0;
  }
}

bool level_column(const Value& e) {
  return binder::tag_is(e, bound::var::kTag) && e.items().size() == bound::var::kSize &&
         bound::var::levels_up(e).is_native() && bound::var::levels_up(e).as_native() == 0;
}

// A column of this level or a constant, of an integer type, widened at
// most to `type`.
bool plain_integer(const Value& e, const Value& type) {
  if (!e.is_list() || e.items().empty()) return false;
  const Value* at = &e;
  if (binder::tag_is(e, bound::retype::kTag)) {
    if (e.items().size() != bound::retype::kSize || integer_rank(bound::retype::type(e)) != integer_rank(type)) {
      return false;
    }
    at = &bound::retype::operand(e);
    if (!at->is_list() || at->items().empty() ||
        integer_rank(rt::item_at(*at, bound::const_node::kType)) > integer_rank(type)) {
      return false;
    }
  } else if (!rt::eq(rt::item_at(e, bound::const_node::kType), type)) {
    return false;
  }
  if (binder::tag_is(*at, bound::const_node::kTag)) return integer_rank(bound::const_node::type(*at)) > 0;
  return level_column(*at) && integer_rank(bound::var::type(*at)) > 0;
}

// A type other than the integers whose comparisons raise nothing for any
// two values of it.
bool failless_type(const Value& type) {
  if (!type.is_native()) return false;
  switch (type.as_native()) {
    case oid::kBool: case oid::kText: case oid::kVarchar: case oid::kName: case oid::kFloat4: case oid::kFloat8:
    case oid::kNumeric: case oid::kDate: case oid::kTimestamp: case oid::kTimestamptz:
      return true;
    default:
      return false;
  }
}

// A column of this level or a constant, of exactly `type`.
bool plain_operand(const Value& e, const Value& type) {
  if (!e.is_list() || e.items().empty() || !rt::eq(rt::item_at(e, bound::const_node::kType), type)) return false;
  return binder::tag_is(e, bound::const_node::kTag) || level_column(e);
}

// The stored rows of a plain table entry times the selectivity of the
// conjuncts that read it alone, or -1 for an entry of another kind.
int64_t estimated_rows(const Value& query, int64_t entry, const rt::ValueList& conjuncts) {
  const rt::ValueList& table = qr::range_table(query).items();
  if (entry < 0 || size_t(entry) >= table.size()) return -1;
  const Value& e = table[size_t(entry)];
  if (binder::text_of(rte::kind(e)) != "table") return -1;
  const Value& relation = rte::source(e);
  if (f_ex_is_proxy(relation) || !get(relation, rel::kRows).is_list()) return -1;
  int64_t rows = int64_t(get(relation, rel::kRows).items().size());
  for (const Value& c : conjuncts) {
    bool sub = false;
    if (only(reads_of(c, sub), entry) && !sub) rows = rows * selectivity(c) / kWhole;
  }
  return rows;
}

bool integer_key_type(const Value& type) {
  if (!type.is_native()) return false;
  int64_t t = type.as_native();
  return t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8 || t == oid::kOid;
}

bool plain_column(const Value& e, int64_t entry, const Value& type) {
  return binder::tag_is(e, bound::var::kTag) && int_of(bound::var::levels_up(e)) == 0 &&
         int_of(bound::var::rte(e)) == entry && rt::eq(rt::item_at(e, bound::var::kType), type);
}

// The columns of the `inner` table that an ON conjunct `outer column =
// inner column` of one integer type keys.
std::vector<int64_t> integer_key_columns(const Value& condition, int64_t outer, int64_t inner) {
  std::vector<int64_t> columns;
  Value on = f_ex_conjuncts(condition);
  for (const Value& c : on.items()) {
    if (!binder::tag_is(c, bound::cmp::kTag)) continue;
    const Value& op = rt::item_at(c, bound::cmp::kOp);
    const Value& type = rt::item_at(c, bound::cmp::kComparisonType);
    if (!op.is_text() || op.text_view() != "=" || !integer_key_type(type)) continue;
    const Value& a = rt::item_at(c, bound::cmp::kLeft);
    const Value& b = rt::item_at(c, bound::cmp::kRight);
    if (plain_column(a, outer, type) && plain_column(b, inner, type)) columns.push_back(int_of(bound::var::column(b)));
    if (plain_column(a, inner, type) && plain_column(b, outer, type)) columns.push_back(int_of(bound::var::column(a)));
  }
  return columns;
}

// Whether an ON conjunct `outer column = joined column` of one integer type
// gives a key every row can be hashed on.
bool has_integer_key(const Value& condition, int64_t outer, int64_t inner) {
  return !integer_key_columns(condition, outer, inner).empty();
}

bool hashes(const Value& query, const Value& join, const rt::ValueList& where) {
  const Value& left = j::left(join);
  const Value& right = j::right(join);
  if (!binder::tag_is(left, bound::from_rte::kTag) || !binder::tag_is(right, bound::from_rte::kTag)) return false;
  int64_t outer = int_of(bound::from_rte::index(left)), inner = int_of(bound::from_rte::index(right));
  if (!has_integer_key(j::condition(join), outer, inner)) return false;
  // A WHERE conjunct on the joined table of a LEFT join does not reduce
  // the rows hashed.
  bool left_join = binder::text_of(j::join_type(join)) == "left";
  int64_t outer_rows = estimated_rows(query, outer, where);
  int64_t inner_rows = estimated_rows(query, inner, left_join ? rt::ValueList() : where);
  if (outer_rows < 0 || inner_rows < 0) return false;
  return outer_rows >= kLeastOuterRows && outer_rows >= inner_rows;
}

// An INNER or LEFT join of the FROM list whose index path is still unplanned.
bool unplanned_join(const Value& item) {
  if (!binder::tag_is(item, j::kTag) || !j::access_path(item).is_null()) return false;
  std::string_view type = j::join_type(item).is_text() ? j::join_type(item).text_view() : "";
  return type == "inner" || type == "left";
}

// The place of the pending request for the join's index path, or the
// number of requests when there is none.
size_t request_of(const rt::ValueList& pending, const Value& item) {
  for (size_t n = 0; n < pending.size(); ++n) {
    if (bound::access_request::target(pending[n]).object() == item.object() &&
        int_of(bound::access_request::slot(pending[n])) == int64_t(j::kAccessPath)) {
      return n;
    }
  }
  return pending.size();
}

}  // namespace

void f_ex_choose_join_methods(const Value& ctx, const Value& query) {
  Value requests = get(ctx, ctx::kAccessRequests);
  if (requests.is_null() || f_ex_failed(ctx)) return;
  Value conjuncts;
  // The FROM list's joins, each a join of two table entries.
  for (const Value& item : qr::from(query).items()) {
    if (!unplanned_join(item)) continue;
    if (conjuncts.is_null()) conjuncts = f_ex_conjuncts(qr::where(query));
    if (!hashes(query, item, conjuncts.items())) continue;
    // The join's path is not planned: the join hashes its table.
    rt::ValueList& pending = requests.items();
    size_t n = request_of(pending, item);
    if (n < pending.size()) pending.erase(pending.begin() + std::ptrdiff_t(n));
  }
}

void f_ex_rechoose_join_methods(const Value& ctx, const Value& query) {
  Value requests = get(ctx, ctx::kAccessRequests);
  if (requests.is_null() || f_ex_failed(ctx)) return;
  Value conjuncts;
  for (const Value& item : qr::from(query).items()) {
    if (!unplanned_join(item) || !binder::tag_is(j::right(item), bound::from_rte::kTag)) continue;
    if (request_of(requests.items(), item) < requests.items().size()) continue;
    if (conjuncts.is_null()) conjuncts = f_ex_conjuncts(qr::where(query));
    if (hashes(query, item, conjuncts.items())) continue;
    binder::note_access(ctx, item, j::kAccessPath, qr::range_table(query),
                        size_t(int_of(bound::from_rte::index(j::right(item)))), f_ex_conjuncts(j::condition(item)),
                        f_ex_rte_set(j::left(item)));
  }
}

bool f_ex_plain_comparison(const Value& c) {
  if (!binder::tag_is(c, bound::cmp::kTag) || c.items().size() < bound::cmp::kSize) return false;
  const Value& type = bound::cmp::comparison_type(c);
  const bool integers = integer_rank(type) > 0;
  if (!integers && !failless_type(type)) return false;
  const Value& op = bound::cmp::op(c);
  if (!op.is_text()) return false;
  std::string_view o = op.text_view();
  if (o != "=" && o != "<>" && o != "<" && o != "<=" && o != ">" && o != ">=") return false;
  if (integers) return plain_integer(bound::cmp::left(c), type) && plain_integer(bound::cmp::right(c), type);
  return plain_operand(bound::cmp::left(c), type) && plain_operand(bound::cmp::right(c), type);
}

namespace {

// Whether an index of the relation has one of `columns` first.
bool indexed_first(const Value& relation, const std::vector<int64_t>& columns) {
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    const Value& kind = get(c, cons::kKind);
    if (!kind.is_text() || (kind.text_view() != "p" && kind.text_view() != "u" && kind.text_view() != "i")) continue;
    const rt::ValueList& on = list_items(c, cons::kColumns);
    if (on.empty() || !on.front().is_native()) return true;  // an expression first: not read here
    for (int64_t column : columns) {
      if (on.front().as_native() == column) return true;
    }
  }
  return false;
}

}  // namespace

void f_ex_hash_smaller_side(const Value& ctx, const Value& query) {
  if (f_ex_failed(ctx) || binder::displayed(ctx) || !binder::is_query(query)) return;
  const rt::ValueList& from = qr::from(query).items();
  if (from.size() != 1) return;
  const Value& join = from.front();
  if (!binder::tag_is(join, j::kTag) || binder::text_of(j::join_type(join)) != "inner" ||
      !j::access_path(join).is_null() || j::condition(join).is_null()) {
    return;
  }
  const Value& left = j::left(join);
  const Value& right = j::right(join);
  if (!binder::tag_is(left, bound::from_rte::kTag) || !binder::tag_is(right, bound::from_rte::kTag)) return;
  if (!qr::limit(query).is_null() || !qr::offset(query).is_null() || !binder::empty_slot(qr::lock_targets(query)) ||
      !binder::empty_slot(qr::placed(query))) {
    return;
  }
  int64_t outer = int_of(bound::from_rte::index(left)), inner = int_of(bound::from_rte::index(right));
  std::vector<int64_t> keys = integer_key_columns(j::condition(join), outer, inner);
  if (keys.empty()) return;
  // Every condition is a comparison that raises nothing, so that testing
  // them in another order makes no error the join as written would not.
  Value where = f_ex_conjuncts(qr::where(query));
  for (const Value& c : {f_ex_conjuncts(j::condition(join)), where}) {
    for (const Value& conjunct : c.items()) {
      if (!f_ex_plain_comparison(conjunct)) return;
    }
  }
  int64_t outer_rows = estimated_rows(query, outer, where.items());
  int64_t inner_rows = estimated_rows(query, inner, where.items());
  if (outer_rows < 0 || inner_rows < kLeastOuterRows || inner_rows / 4 < outer_rows) return;
  for (int64_t e : {outer, inner}) {
    const Value& entry = qr::range_table(query).items()[size_t(e)];
    if (!rte::security_filter(entry).is_null()) return;
  }
  // The joined table's index, probed per outer row, reads less than the table.
  if (indexed_first(rte::source(qr::range_table(query).items()[size_t(inner)]), keys)) return;
  Value requests = get(ctx, ctx::kAccessRequests);
  if (requests.is_list()) {
    rt::ValueList& pending = requests.items();
    size_t n = request_of(pending, join);
    if (n < pending.size()) pending.erase(pending.begin() + std::ptrdiff_t(n));
  }
  Value turned = left;
  put(join, j::kLeft, right);
  put(join, j::kRight, turned);
}

}  // namespace pg_library
