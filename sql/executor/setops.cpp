// Set operations and recursive queries. Both branches run as whole queries
// and their rows are converted to the result column types at the session's
// zone, so duplicates compare in the result types (nulls equal). UNION
// appends; INTERSECT and EXCEPT count the right rows once through a key
// index and walk the left rows against the counts; without ALL only first
// occurrences stay. A recursive query appends each iteration's new rows to
// its result and hands exactly those rows to the next run of its recursive
// term through the shared work table, up to kRecursiveRows rows.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/key_index.h"
#include "sql/executor/limits.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"

namespace pg_library {

using rt::Value;
namespace qr = bound::query_record;
namespace so = bound::set_operation;

namespace {

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

Value branch_rows(const Value& ctx, const Value& branch, const Value& parent, const Value& result_types) {
  Value rows = f_ex_run_query(ctx, branch, parent);
  if (f_ex_failed(ctx)) return Value::list();
  return f_ex_convert_rows(ctx, rows, get(branch, qr::kTypes), result_types);
}

// Without ORDER BY every entry shares one empty key list.
Value entries_of(const Value& query, const rt::ValueList& rows) {
  rt::ValueList entries;
  entries.reserve(rows.size());
  bool keyed = !list_items(query, qr::kSortKeys).empty();
  Value none = Value::list();
  for (const Value& row : rows) entries.push_back(Value::list({row, keyed ? f_ex_out_keys(query, row) : none}));
  return Value::list(std::move(entries));
}

// INTERSECT and EXCEPT: the right rows counted, the left rows walked.
rt::ValueList counted(const Value& types, const rt::ValueList& left, const rt::ValueList& right, bool intersect,
                      bool all) {
  KeyIndex index(types);
  std::vector<int64_t> counts;
  std::string encoded;
  for (const Value& row : right) {
    int64_t at = index.find(row, encoded);
    if (at >= 0) {
      ++counts[size_t(at)];
      continue;
    }
    index.add(row, encoded, int64_t(counts.size()));
    counts.push_back(1);
  }
  rt::ValueList out;
  for (const Value& row : left) {
    int64_t at = index.find(row, encoded);
    int64_t* c = at >= 0 ? &counts[size_t(at)] : nullptr;
    if (intersect) {
      if (c == nullptr || *c == 0) continue;
      out.push_back(row);
      if (all) --*c;
    } else if (c == nullptr || *c == 0) {
      out.push_back(row);
    } else if (all) {
      --*c;
    }
  }
  return out;
}

}  // namespace

Value f_ex_convert_rows(const Value& ctx, const Value& rows, const Value& branch_types, const Value& result_types) {
  const rt::ValueList& from = record_items(branch_types);
  const rt::ValueList& to = record_items(result_types);
  std::vector<size_t> differing;
  for (size_t j = 0; j < from.size() && j < to.size(); ++j) {
    if (int_of(from[j]) != int_of(to[j])) differing.push_back(j);
  }
  if (differing.empty()) return rows;
  rt::ValueList out;
  for (const Value& row : record_items(rows)) {
    rt::ValueList values = record_items(row);
    for (size_t j : differing) {
      if (j < values.size() && !values[j].is_null()) values[j] = ex_convert(ctx, values[j], from[j], to[j], false);
    }
    out.push_back(Value::list(std::move(values)));
  }
  return Value::list(std::move(out));
}

Value f_ex_distinct_rows(const Value& rows, const Value& types) {
  KeyIndex index(types);
  std::string encoded;
  rt::ValueList out;
  for (const Value& row : record_items(rows)) {
    if (index.find(row, encoded) >= 0) continue;
    index.add(row, encoded, 0);
    out.push_back(row);
  }
  return Value::list(std::move(out));
}

Value f_ex_run_setop(const Value& ctx, const Value& query, const Value& parent) {
  const Value& setop = get(query, qr::kSetOperation);
  const Value& op = get(setop, so::kOp);
  if (text_is(op, "recursive")) return f_ex_run_recursive(ctx, query, parent);
  const Value& types = get(query, qr::kTypes);
  Value left = branch_rows(ctx, get(setop, so::kLeft), parent, types);
  Value right = f_ex_failed(ctx) ? Value::list() : branch_rows(ctx, get(setop, so::kRight), parent, types);
  if (f_ex_failed(ctx)) return Value::list();
  bool all = bool_at(setop, so::kAll);
  rt::ValueList combined;
  if (text_is(op, "union")) {
    combined = record_items(left);
    for (const Value& row : record_items(right)) combined.push_back(row);
  } else {
    combined = counted(types, record_items(left), record_items(right), text_is(op, "intersect"), all);
  }
  Value rows = Value::list(std::move(combined));
  if (!all) rows = f_ex_distinct_rows(rows, types);
  return entries_of(query, record_items(rows));
}

Value f_ex_run_recursive(const Value& ctx, const Value& query, const Value& parent) {
  const Value& setop = get(query, qr::kSetOperation);
  const Value& types = get(query, qr::kTypes);
  const Value& work = get(setop, so::kWorkTable);
  bool all = bool_at(setop, so::kAll);
  Value newest = branch_rows(ctx, get(setop, so::kLeft), parent, types);
  if (!all) newest = f_ex_distinct_rows(newest, types);
  KeyIndex seen(types);
  std::string encoded;
  if (!all) {
    for (const Value& row : record_items(newest)) {
      seen.find(row, encoded);
      seen.add(row, encoded, 0);
    }
  }
  rt::ValueList result = record_items(newest);
  while (!record_items(newest).empty() && !f_ex_failed(ctx)) {
    put(work, bound::work_table::kRows, newest);
    Value produced = branch_rows(ctx, get(setop, so::kRight), parent, types);
    if (f_ex_failed(ctx)) break;
    if (!all) {
      rt::ValueList fresh;
      for (const Value& row : record_items(produced)) {
        if (seen.find(row, encoded) >= 0) continue;
        seen.add(row, encoded, 0);
        fresh.push_back(row);
      }
      produced = Value::list(std::move(fresh));
    }
    for (const Value& row : record_items(produced)) result.push_back(row);
    newest = produced;
    if (result.size() > size_t(executor_limits::kRecursiveRows)) {
      ex_fail(ctx, "54001",
              "recursive query exceeded this engine's limit of " + std::to_string(executor_limits::kRecursiveRows) +
                  " rows");
    }
  }
  put(work, bound::work_table::kRows, Value::list());
  if (f_ex_failed(ctx)) return Value::list();
  return entries_of(query, result);
}

}  // namespace pg_library
