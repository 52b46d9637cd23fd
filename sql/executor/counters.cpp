// The EXPLAIN ANALYZE counters the executor adds to; a query that is not
// instrumented holds null and costs one test.
#include "sql/binder/binder.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"

namespace pg_library {

void count_add(const rt::Value& query, size_t slot, int64_t n) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  ref(c, slot) = num(int_at(c, slot) + n);
}

void count_scan(const rt::Value& query, int64_t entry, int64_t rows) {
  const rt::Value& c = get(query, bound::query_record::kExplainCounters);
  if (c.is_null()) return;
  const rt::Value& pair = get(get(c, bound::explain_counters::kEntries), size_t(entry));
  ref(pair, counter_pair::kFirst) = num(int_at(pair, counter_pair::kFirst) + rows);
  ref(pair, counter_pair::kSecond) = num(int_at(pair, counter_pair::kSecond) + 1);
}

}  // namespace pg_library
