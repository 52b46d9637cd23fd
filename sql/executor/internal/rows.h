// Row lists as the executor builds them: a sink that appends under the
// statement's row budget and charges each row it keeps to the statement's
// memory budget, a combined row with one slot set, and the
// EXPLAIN ANALYZE counters a scan adds to when the query is instrumented.
#pragma once

#include <cstdint>

#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library {

// Visibility, serializable read marks and row security for the candidate
// versions of one table. The security filter reads each candidate through
// one shared one-entry row made when the filter is, so a policy costs a
// test per row, never an allocation.
class TableFilter {
 public:
  TableFilter(const rt::Value& ctx, const rt::Value& relation, const rt::Value& security, bool serializable,
              bool through_index);
  bool keeps(const rt::Value& version);

 private:
  const rt::Value& ctx_;
  const rt::Value& relation_;
  const rt::Value& security_;
  bool serializable_;
  bool through_index_;
  rt::Value security_env_;
  rt::Value* security_slot_ = nullptr;
};

struct RowSink {
  rt::ValueList rows;
  rt::Budget budget{executor_limits::kRows, executor_limits::kRowsMessage};
  MemoryMeter memory;
  // The empty sort values its entries share when the query sorts by nothing.
  rt::Value no_keys;

  explicit RowSink(const rt::Value& ctx) : memory(ctx) {}

  // The row's own list and its slot here; false once the statement is out
  // of memory (the row is dropped).
  bool push(rt::Value row) {
    budget.spend();
    if (!memory.charge(16 + (row.is_list() ? f_ex_mem_list_bytes(row.items().size()) : 0))) return false;
    rt::make_room_probing(rows);
    rows.push_back(std::move(row));
    return true;
  }
  // The same, counting everything the row holds (values a producer made).
  bool push_value(rt::Value row) {
    budget.spend();
    if (!memory.charge_value(row, 16)) return false;
    rt::make_room_probing(rows);
    rows.push_back(std::move(row));
    return true;
  }
  rt::Value take() { return rt::Value::list(std::move(rows)); }
};

// A blank combined row of the width with `value` in slot `index`.
rt::Value single_row(int64_t width, int64_t index, const rt::Value& value);

// An entry's [rows, scans] pair of the explain counters.
namespace counter_pair {
inline constexpr size_t kFirst = 0, kSecond = 1;
}

// Adds rows and one scan to the entry's pair, when the query is instrumented.
void count_scan(const rt::Value& query, int64_t entry, int64_t rows);
// Adds to slot `slot` of the query's counters, when instrumented.
void count_add(const rt::Value& query, size_t slot, int64_t n);
// Adds one evaluation of an explicit join and its rows to the join's
// [key, rows, loops, hashed] entry, made at its first evaluation.
void count_join(const rt::Value& query, const rt::Value& item, int64_t rows, bool hashed);
// Adds the rows reaching FROM item `item` and the rows left after the
// conditions placed there.
void count_item(const rt::Value& query, size_t item, int64_t rows_in, int64_t rows_out);
// Notes that FROM item `item` was joined by hashing its rows.
void count_hashed_item(const rt::Value& query, size_t item);
// The rows the entry's scans have produced so far (0 when not instrumented).
int64_t scanned_rows(const rt::Value& query, int64_t entry);
// Whether the query carries counters.
bool counted(const rt::Value& query);

}  // namespace pg_library
