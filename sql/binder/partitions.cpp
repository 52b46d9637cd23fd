// The partitions of a partitioned table and the read-only proxy through
// which a query reads it: one relation record whose row versions are those
// of every visible partition, in relation order, with no constraints or
// indexes of its own, so it is always read by a full scan. With the table
// OID each version is a copy whose values end with the OID of the partition
// holding it, for the tableoid column; without, the partitions' own
// versions are shared and visibility is judged on each as for any table.
#include "digest/values.h"
#include "sql/binder/binder.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/budget.h"

namespace pg_library {

using namespace binder;

namespace {

using rt::Value;
namespace ip = image_partition;

// Reads the tag that opens a stored bound; f_ex_bound_holds and f_ex_prune_proxy choose the kind
// of test by it.
std::string_view form_of(const Value& v) { return rt::r_text(get(v, tree::kTagSlot)).text_view(); }

const Value& column_of(const Value& relation, const Value& number) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(number)));
}

// Picks the key columns out of a full row in key order, which may differ from column order, so
// that position i lines up with entry i of f_ex_part_key_types.
Value key_values(const Value& parent, const Value& values) {
  Value key = Value::list();
  for (const Value& n : list_items(get(parent, rel::kPartition), ip::kKeys)) {
    key.items().push_back(f_mv_value_at(values, static_cast<size_t>(int_of(n))));
  }
  return key;
}

int datum_cmp(const Value& type, const Value& a, const Value& b) {
  int ra = f_ex_bound_rank(a), rb = f_ex_bound_rank(b);
  // Values are compared only when both sides are finite (rank 1). Otherwise the ranks decide:
  // MINVALUE against 5 gives -1, and two MAXVALUEs give 0.
  if (ra != rb || ra != 1) return ra < rb ? -1 : ra > rb ? 1 : 0;
  return compare_values(type, get(a, bound_datum::kValue), get(b, bound_datum::kValue));
}

uint64_t u64(const Value& v) {
  uint64_t out = 0;
  rt::to_uint64(v, out);
  return out;
}

// One key value's hash under the partition seed, as the type's extended
// hash function gives it.

Value value_hash(int64_t type, const Value& v, const Value& seed) {
  switch (type) {
    case oid::kInt8: {
      int64_t n = int_of(v);
      uint64_t u = static_cast<uint64_t>(n);
      uint32_t lo = uint32_t(u), hi = uint32_t(u >> 32);
      // Folding the high half this way makes an int8 hash like the equal int4. For 5 the high half
      // is 0 and k is 5; for -5 it is all ones, its complement is 0, and k is 0xFFFFFFFB, the same
      // word the int4 case passes.
      uint32_t k = n >= 0 ? lo ^ hi : lo ^ ~hi;
      return f_hs_lookup3_uint32(num(int64_t(k)), seed);
    }
    case oid::kBool:
      return f_hs_lookup3_uint32(num(v.as_bool() ? 1 : 0), seed);
    case oid::kInt2:
    case oid::kInt4:
    case oid::kDate:
      return f_hs_lookup3_uint32(num(int64_t(uint32_t(int_of(v)))), seed);
    case oid::kUuid:
      return f_hs_lookup3_bytes(v, seed);
    default:
      break;
  }
  // The remaining types are hashed over the bytes of their text. For bpchar the trailing blanks go
  // first, so 'ab' and 'ab  ' hash alike and reach the same partition.
  std::string_view s = rt::r_text(v).text_view();
  if (type == oid::kBpchar) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  }
  return f_hs_lookup3_bytes(Value::bytes(s), seed);
}

uint64_t row_hash(const Value& types, const Value& key) {
  Value seed = rt::unsigned_integer(kHashPartitionSeed);
  Value h = num(0);
  for (size_t i = 0; i < record_items(key).size(); ++i) {
    const Value& v = rt::item_at(key, i);
    // A null adds nothing to the hash but still uses up its position, so later values keep their
    // own types. A key of nulls alone hashes to 0 and so belongs to remainder 0 under every
    // modulus.
    if (v.is_null()) continue;
    h = f_hs_combine64(h, value_hash(int_of(rt::item_at(types, i)), v, seed));
  }
  return u64(h);
}

}  // namespace

Value f_ex_part_key_types(const Value& parent) {
  Value types = Value::list();
  for (const Value& n : list_items(get(parent, rel::kPartition), ip::kKeys)) {
    types.items().push_back(get(column_of(parent, n), column::kType));
  }
  return types;
}

// Gives 0 for MINVALUE, 1 for a finite value and 2 for MAXVALUE, so comparing ranks orders the
// infinite ends around all values. Any tag other than the two infinite ones counts as finite.
int f_ex_bound_rank(const Value& datum) {
  std::string_view r = rt::r_text(get(datum, tree::kTagSlot)).text_view();
  return r == bound_datum::kTagMin ? 0 : r == bound_datum::kTagMax ? 2 : 1;
}

// Compares two bound tuples column by column, the first difference deciding: (1, 10) sorts before
// (1, MAXVALUE). The length of a sets the loop, so b and types must be at least as long.
int f_ex_bound_tuple_cmp(const Value& types, const Value& a, const Value& b) {
  for (size_t i = 0; i < record_items(a).size(); ++i) {
    int c = datum_cmp(rt::item_at(types, i), rt::item_at(a, i), rt::item_at(b, i));
    if (c != 0) return c;
  }
  return 0;
}

// Two nulls count as equal here, unlike in SQL comparison, so that a list bound naming NULL
// accepts a row whose key is null. A null never equals a non-null value.
bool f_ex_list_value_eq(const Value& type, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  return compare_values(type, a, b) == 0;
}

namespace {

// A bound's datum against a row's key value of that type: MINVALUE below and
// MAXVALUE above every value.
int datum_vs_value(const Value& type, const Value& datum, const Value& value) {
  int rank = f_ex_bound_rank(datum);
  if (rank != 1) return rank == 0 ? -1 : 1;
  return compare_values(type, get(datum, bound_datum::kValue), value);
}

// One side of a range bound against the row's key, column by column; the
// key holds no null.
int side_vs_key(const Value& parent, const rt::ValueList& keys, const Value& side, const Value& values) {
  // The side is indexed by position in the key, the row by column number. With bound (10,
  // MINVALUE) and row key (10, 3) the first column ties and the second gives -1, so the bound lies
  // below the row.
  for (size_t i = 0; i < keys.size(); ++i) {
    const Value& type = get(column_of(parent, keys[i]), column::kType);
    int c = datum_vs_value(type, rt::item_at(side, i), f_mv_value_at(values, static_cast<size_t>(int_of(keys[i]))));
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

// Negative or zero means the lower bound is at or below the row's key. No null test is made here,
// so the key columns must already be known to be non-null.
int f_ex_range_lower_vs_key(const Value& parent, const Value& bound, const Value& values) {
  return side_vs_key(parent, list_items(get(parent, rel::kPartition), ip::kKeys), get(bound, stored_range::kLower),
                     values);
}

bool f_ex_bound_holds(const Value& parent, const Value& bound, const Value& values) {
  std::string_view form = form_of(bound);
  const rt::ValueList& keys = list_items(get(parent, rel::kPartition), ip::kKeys);
  if (form == stored_range::kTag) {
    for (const Value& n : keys) {
      // A null key column fits no range, not even one from MINVALUE to MAXVALUE. The test also
      // meets the no-null precondition of side_vs_key.
      if (f_mv_value_at(values, static_cast<size_t>(int_of(n))).is_null()) return false;
    }
    // The lower end is inclusive and the upper end exclusive. For a range from 10 to 20, key 10
    // gives 0 and 1 and is held; key 20 gives 0 on the upper side and is left to the next range.
    return side_vs_key(parent, keys, get(bound, stored_range::kLower), values) <= 0 &&
           side_vs_key(parent, keys, get(bound, stored_range::kUpper), values) > 0;
  }
  if (form == stored_list::kTag) {
    // A list bound is tested against the first key column alone.
    const Value& type = get(column_of(parent, keys.front()), column::kType);
    const Value& key = f_mv_value_at(values, static_cast<size_t>(int_of(keys.front())));
    for (const Value& v : list_items(bound, stored_list::kValues)) {
      if (f_ex_list_value_eq(type, v, key)) return true;
    }
    return false;
  }
  if (form == stored_hash::kTag) {
    uint64_t m = static_cast<uint64_t>(int_at(bound, stored_hash::kModulus));
    Value key = key_values(parent, values);
    // The hash is reduced as an unsigned 64-bit number, so the result lies in 0 to m - 1 and can
    // match the stored remainder directly.
    return row_hash(f_ex_part_key_types(parent), key) % m == static_cast<uint64_t>(int_at(bound, stored_hash::kRemainder));
  }
  // A default bound also ends here: it cannot be judged on its own, since it takes what no sibling
  // holds. Callers must handle it apart, as f_ex_prune_proxy does.
  return false;
}


Value f_ex_partitions(const Value& ctx, const Value& table) {
  Value out = empty_list();
  // The budget is charged for each relation in the database, not only for the partitions found,
  // because the whole list is scanned.
  rt::Budget budget(limits::kCatalogueSteps, "too many relations");
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    budget.spend();
    const Value& info = get(relation, rel::kPartition);
    // Ordinary tables have no list here, and a shorter list has no parent slot to read, so both
    // are skipped before the slots are compared.
    if (!info.is_list() || record_items(info).size() <= image_partition::kParent) continue;
    if (!rt::eq(get(info, image_partition::kForm), Value::text("child"))) continue;
    if (!rt::eq(get(info, image_partition::kParent), get(table, rel::kOid))) continue;
    if (stamped_visible(ctx, relation, rel::kStamps)) out.items().push_back(relation);
  }
  return out;
}

namespace {

Value proxy_over(const Value& table, const Value& partitions, bool with_oid) {
  Value rows = empty_list();
  size_t total = 0;
  for (const Value& partition : record_items(partitions)) total += list_items(partition, rel::kRows).size();
  rows.items().reserve(total);
  rt::Budget budget(limits::kCatalogueSteps, "too many row versions");
  for (const Value& partition : record_items(partitions)) {
    for (const Value& v : list_items(partition, rel::kRows)) {
      if (!with_oid) {
        rows.items().push_back(v);
        continue;
      }
      budget.spend();
      Value stored = f_mv_row_values(partition, v);
      // The OID is appended to a fresh list, so the one f_mv_row_values returned keeps its length.
      // The new version keeps the stamps and ctid of the original, so visibility is judged as in
      // the partition.
      Value values = Value::list(rt::ValueList(record_items(stored)));
      values.items().push_back(get(partition, rel::kOid));
      rows.items().push_back(f_mv_make_row(f_mv_row_stamps(v), get(v, row::kCtid), values));
    }
  }
  // The record's slots are copied before any is replaced, so the partitioned table itself is left
  // unchanged; slots not replaced below, such as the columns, still hold the table's values.
  Value proxy = Value::list(rt::ValueList(record_items(table)));
  put(proxy, rel::kRows, rows);
  put(proxy, rel::kConstraints, empty_list());
  put(proxy, rel::kNextCtid, I(0));
  put(proxy, rel::kDeadCount, I(0));
  put(proxy, rel::kView, Value());
  // This replaces the table's key description, so code needing the partition keys must go through
  // the table kept in the last slot. f_ex_prune_proxy may append a fourth slot with the chosen
  // partitions.
  put(proxy, rel::kPartition, Value::list({Value::text(proxy_info::kTag), Value::boolean(with_oid), table}));
  return proxy;
}

}  // namespace

Value f_ex_partition_proxy(const Value&, const Value& table, bool with_oid) {
  Value proxy = proxy_over(table, empty_list(), with_oid);
  // Null rows, as opposed to an empty list, mark the proxy as not yet filled; f_ex_proxy_rows
  // builds the rows when it sees them.
  put(proxy, rel::kRows, Value());
  return proxy;
}

Value f_ex_proxy_rows(const Value& ctx, const Value& relation) {
  const Value& rows = get(relation, rel::kRows);
  if (!rows.is_null() || !f_ex_is_proxy(relation)) return rows;
  const Value& info = get(relation, rel::kPartition);
  const Value& table = get(info, proxy_info::kTable);
  // A pruned proxy carries its own partition list, which may be empty and then yields no rows.
  // Without that slot the visible partitions are looked up now. The rows are not stored back, so
  // each call builds them again.
  Value partitions = record_items(info).size() > proxy_info::kPartitions ? get(info, proxy_info::kPartitions)
                                                                          : f_ex_partitions(ctx, table);
  return get(proxy_over(table, partitions, rt::truth(get(info, proxy_info::kWithOid))), rel::kRows);
}

void f_ex_prune_proxy(const Value& ctx, const Value& entry, const Value& equalities) {
  const Value& proxy = get(entry, bound::range_table_entry::kSource);
  const Value& info = get(proxy, rel::kPartition);
  const Value& table = get(info, proxy_info::kTable);
  // A row standing for every row the equalities allow: the key columns.
  Value values = Value::list(rt::ValueList(record_items(get(table, rel::kColumns)).size()));
  for (const Value& n : list_items(get(table, rel::kPartition), ip::kKeys)) {
    bool known = false;
    for (const Value& e : record_items(equalities)) {
      if (!rt::eq(get(e, prune_key::kColumn), n)) continue;
      values.items()[static_cast<size_t>(int_of(n))] = get(e, prune_key::kValue);
      known = true;
    }
    // Every key column needs a known value, since the bound tests read the whole key. With keys
    // (a, b) and only a = 1 given, the entry stays as it was and all partitions are read.
    if (!known) return;
  }
  Value partitions = f_ex_partitions(ctx, table);
  Value kept = empty_list(), fallback;
  for (const Value& p : record_items(partitions)) {
    const Value& bound = get(get(p, rel::kPartition), ip::kBound);
    if (form_of(bound) == stored_default::kTag) {
      // The default is only remembered, because a partition later in the list may still hold the
      // key.
      fallback = p;
    } else if (f_ex_bound_holds(table, bound, values)) {
      kept.items().push_back(p);
      // The search stops at the first match, which relies on sibling bounds not overlapping.
      break;
    }
  }
  // The default is read only when no other bound took the key. With no default either, kept stays
  // empty and the narrowed proxy below reads nothing.
  if (record_items(kept).empty() && !fallback.is_null()) kept.items().push_back(fallback);
  bool with_oid = rt::truth(get(info, proxy_info::kWithOid));
  // One partition without tableoid is read as itself, through its indexes;
  // its columns are the partitioned table's, number for number.
  if (record_items(kept).size() == 1 && !with_oid) {
    put(entry, bound::range_table_entry::kSource, record_items(kept).front());
    return;
  }
  Value narrowed = f_ex_partition_proxy(ctx, table, with_oid);
  // Appending the list makes the info record long enough for f_ex_proxy_rows to use it instead of
  // searching the catalogue.
  list_items(narrowed, rel::kPartition).push_back(kept);
  put(entry, bound::range_table_entry::kSource, narrowed);
}

bool f_ex_is_proxy(const Value& relation) {
  // A partition's record and a proxy's share this slot, and the tag in it tells them apart; a
  // table without partition info fails the list test.
  const Value& info = get(relation, rel::kPartition);
  return info.is_list() && rt::eq(get(info, image_partition::kForm), Value::text(proxy_info::kTag));
}

}  // namespace pg_library
