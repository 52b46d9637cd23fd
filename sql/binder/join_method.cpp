// The method of an INNER or LEFT join onto a table with a usable index: a
// probe of the index per outer row, or (the index path left unplanned) one
// hash table of the table's rows probed per outer row. Once a query's WHERE
// is bound and its outer joins reduced, a join whose outer side is one table
// estimated at as many rows as the joined table or more, and that has an
// integer equality between the two sides for a key, hashes: the index's
// descents would then cost more than reading the joined table once. The
// estimates count each table's stored rows under fixed selectivities of the
// WHERE conjuncts that read that table alone. A join onto a table whose
// outer side is small, or a filtered key, keeps its index probe.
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

// An ON conjunct `outer column = joined column` of one integer type: a key
// every row can be hashed on.
bool has_integer_key(const Value& condition, int64_t outer, int64_t inner) {
  Value on = f_ex_conjuncts(condition);
  for (const Value& c : on.items()) {
    if (!binder::tag_is(c, bound::cmp::kTag)) continue;
    const Value& op = rt::item_at(c, bound::cmp::kOp);
    const Value& type = rt::item_at(c, bound::cmp::kComparisonType);
    if (!op.is_text() || op.text_view() != "=" || !integer_key_type(type)) continue;
    const Value& a = rt::item_at(c, bound::cmp::kLeft);
    const Value& b = rt::item_at(c, bound::cmp::kRight);
    if ((plain_column(a, outer, type) && plain_column(b, inner, type)) ||
        (plain_column(a, inner, type) && plain_column(b, outer, type))) {
      return true;
    }
  }
  return false;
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

}  // namespace pg_library
