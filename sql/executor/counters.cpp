// The EXPLAIN ANALYZE counters the executor adds to; a query that is not
// instrumented holds null and costs one test.
#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/explain/explain.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"

namespace pg_library {

// The counter list is reached through the query record and changed in place, so successive calls
// with that record add to one total. The slot must hold a number in the list itself, not one of
// its nested lists.
void count_add(const rt::Value& query, size_t slot, int64_t n) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  ref(c, slot) = num(int_at(c, slot) + n);
}

// The entry is used as an index without a range check, unlike the item in count_item, so the
// caller must pass a place the list has. Starting from zeros, calls with 3 and then 4 rows leave 7
// and 2, since the second number grows by one per call.
void count_scan(const rt::Value& query, int64_t entry, int64_t rows) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  const rt::Value& pair = get(get(c, bound::explain_counters::kEntries), size_t(entry));
  ref(pair, counter_pair::kFirst) = num(int_at(pair, counter_pair::kFirst) + rows);
  ref(pair, counter_pair::kSecond) = num(int_at(pair, counter_pair::kSecond) + 1);
}

namespace {

void add_to(const rt::Value& record, size_t slot, int64_t n) { ref(record, slot) = num(int_at(record, slot) + n); }

}  // namespace

bool counted(const rt::Value& query) { return !get(query, bound::query_record::kExplainCounters).is_null(); }

// Joins have no fixed place: the record is searched by the item's key and appended on the first
// run. A hashed run of 5 rows followed by an unhashed one of 2 leaves rows 7, loops 2, hashed 1.
void count_join(const rt::Value& query, const rt::Value& item, int64_t rows, bool hashed) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  rt::Value key = f_ex_item_key(item);
  rt::ValueList& joins = list_items(c, bound::explain_counters::kJoins);
  for (const rt::Value& entry : joins) {
    if (!rt::eq(get(entry, explain::join_count::kKey), key)) continue;
    add_to(entry, explain::join_count::kRows, rows);
    add_to(entry, explain::join_count::kLoops, 1);
    add_to(entry, explain::join_count::kHashed, hashed ? 1 : 0);
    return;
  }
  joins.push_back(explain::join_count::make(key, num(rows), num(1), num(hashed ? 1 : 0)));
}

void count_item(const rt::Value& query, size_t item, int64_t rows_in, int64_t rows_out) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  const rt::ValueList& items = list_items(c, bound::explain_counters::kItems);
  // A place past the end of the list is ignored rather than treated as an error.
  if (item >= items.size()) return;
  add_to(items[item], explain::item_count::kRowsIn, rows_in);
  add_to(items[item], explain::item_count::kRowsOut, rows_out);
}

void count_hashed_item(const rt::Value& query, size_t item) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  const rt::ValueList& items = list_items(c, bound::explain_counters::kItems);
  if (item < items.size()) add_to(items[item], explain::item_count::kHashed, 1);
}

// Zero is also the answer when there are no counters; counted tells that apart from a scan that
// found no rows.
int64_t scanned_rows(const rt::Value& query, int64_t entry) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return 0;
  return int_at(get(get(c, bound::explain_counters::kEntries), size_t(entry)), explain::entry_count::kRows);
}

}  // namespace pg_library
