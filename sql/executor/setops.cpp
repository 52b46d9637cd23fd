// Set operations and recursive queries. Both branches run as whole queries
// and their rows are converted to the result column types at the session's
// zone, so duplicates compare in the result types (nulls equal). UNION
// appends; INTERSECT and EXCEPT count the right rows once through a key
// index and walk the left rows against the counts; without ALL only first
// occurrences stay. A recursive query appends each iteration's new rows to
// its result and hands exactly those rows to the next run of its recursive
// term through the shared work table, up to kRecursiveRows rows. A term
// that maps each work-table row on its own to at most one row runs as a
// queue over the rows in the order they are produced instead: that yields
// every iteration's rows in turn, in the same order, without running the
// term as a whole query once per iteration.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/key_index.h"
#include "sql/executor/limits.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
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
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : rows) {
    probes.spend();
    entries.push_back(Value::list({row, keyed ? f_ex_out_keys(query, row) : none}));
  }
  return Value::list(std::move(entries));
}

// INTERSECT and EXCEPT: the right rows counted, the left rows walked.
rt::ValueList counted(const Value& ctx, const Value& types, const rt::ValueList& left, const rt::ValueList& right,
                      bool intersect, bool all) {
  KeyIndex index(ctx, types);
  std::vector<int64_t> counts;
  std::string encoded;
  // Each lookup is a cache miss or two at millions of rows: the loops probe.
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : right) {
    probes.spend();
    int64_t at = index.find(row, encoded);
    if (at >= 0) {
      ++counts[size_t(at)];
      continue;
    }
    if (!index.add(row, encoded, int64_t(counts.size()))) return {};
    counts.push_back(1);
  }
  rt::ValueList out;
  for (const Value& row : left) {
    probes.spend();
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
  if (!index.report(ctx)) return {};
  return out;
}

// The values of one row converted where the branch and result types differ.
Value convert_row(const Value& ctx, const Value& row, const rt::ValueList& from, const rt::ValueList& to,
                  const std::vector<size_t>& differing) {
  if (differing.empty()) return row;
  rt::ValueList values = record_items(row);
  for (size_t j : differing) {
    if (j < values.size() && !values[j].is_null()) values[j] = ex_convert(ctx, values[j], from[j], to[j], false);
  }
  return Value::list(std::move(values));
}

std::vector<size_t> differing_columns(const rt::ValueList& from, const rt::ValueList& to) {
  std::vector<size_t> differing;
  for (size_t j = 0; j < from.size() && j < to.size(); ++j) {
    if (int_of(from[j]) != int_of(to[j])) differing.push_back(j);
  }
  return differing;
}

bool reads_no_query(const Value& expression) { return !f_ex_conjunct_rtes(expression).is_null(); }

// Whether the recursive term reads the work table row by row: a plain
// SELECT whose one FROM entry is this work table, without grouping,
// set-returning calls, sorting, limits, DISTINCT, locking, subqueries or
// EXPLAIN counters.
bool row_wise(const Value& term, const Value& work) {
  if (!get(term, qr::kSetOperation).is_null() || !get(term, qr::kValuesRows).is_null()) return false;
  if (bool_at(term, qr::kGrouped) || bool_at(term, qr::kDistinct)) return false;
  if (!list_items(term, qr::kAggregates).empty() || !list_items(term, qr::kSrfCalls).empty()) return false;
  if (!list_items(term, qr::kSortKeys).empty() || !get(term, qr::kLimit).is_null()) return false;
  if (!get(term, qr::kOffset).is_null() || !get(term, qr::kLockTargets).is_null()) return false;
  if (!get(term, qr::kExplainCounters).is_null()) return false;
  const rt::ValueList& range_table = list_items(term, qr::kRangeTable);
  const rt::ValueList& from = list_items(term, qr::kFrom);
  if (range_table.size() != 1 || from.size() != 1) return false;
  if (!text_is(get(from[0], tree::kTagSlot), bound::from_rte::kTag)) return false;
  const Value& entry = range_table[0];
  if (!text_is(get(entry, bound::range_table_entry::kKind), "work")) return false;
  if (!get(entry, bound::range_table_entry::kPayload).same(work)) return false;
  const Value& where = get(term, qr::kWhere);
  if (!where.is_null() && !reads_no_query(where)) return false;
  for (const Value& output : list_items(term, qr::kOutputs)) {
    if (!reads_no_query(output)) return false;
  }
  return true;
}

}  // namespace

Value f_ex_convert_rows(const Value& ctx, const Value& rows, const Value& branch_types, const Value& result_types) {
  const rt::ValueList& from = record_items(branch_types);
  const rt::ValueList& to = record_items(result_types);
  std::vector<size_t> differing = differing_columns(from, to);
  if (differing.empty()) return rows;
  rt::ValueList out;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    probes.spend();
    out.push_back(convert_row(ctx, row, from, to, differing));
  }
  return Value::list(std::move(out));
}

Value f_ex_distinct_rows(const Value& ctx, const Value& rows, const Value& types) {
  // The rows it keys are kept, unchanged, until the index ends.
  KeyIndex index(ctx, types, true);
  std::string encoded;
  rt::ValueList out;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    probes.spend();
    if (index.find(row, encoded) >= 0) continue;
    if (!index.add(row, encoded, 0)) return Value::list();
    out.push_back(row);
  }
  if (!ctx.is_null() && !index.report(ctx)) return Value::list();
  return Value::list(std::move(out));
}

Value f_ex_run_setop(const Value& ctx, const Value& query, const Value& parent) {
  Value rows = f_ex_setop_rows(ctx, query, parent);
  if (f_ex_failed(ctx)) return Value::list();
  return entries_of(query, record_items(rows));
}

Value f_ex_setop_rows(const Value& ctx, const Value& query, const Value& parent) {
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
    if (!f_ex_mem_charge(ctx, 16 * int64_t(record_items(left).size() + record_items(right).size()))) {
      return Value::list();
    }
    // The rows move over from a branch's list that nothing else holds.
    combined.reserve(record_items(left).size() + record_items(right).size());
    rt::Budget probes = rt::Budget::unbounded();
    for (Value* branch : {&left, &right}) {
      if (rt::is_sole_open_list(*branch)) {
        for (Value& row : branch->items()) {
          probes.spend();
          combined.push_back(std::move(row));
        }
        continue;
      }
      for (const Value& row : record_items(*branch)) {
        probes.spend();
        combined.push_back(row);
      }
    }
  } else {
    combined = counted(ctx, types, record_items(left), record_items(right), text_is(op, "intersect"), all);
  }
  // The branches' lists go between pause points: at millions of rows each
  // count is a cache miss of its own.
  release_probing(left);
  release_probing(right);
  Value rows = Value::list(std::move(combined));
  if (!all) {
    Value distinct = f_ex_distinct_rows(ctx, rows, types);
    release_probing(rows);
    rows = std::move(distinct);
  }
  if (f_ex_failed(ctx)) return Value::list();
  return rows;
}

namespace {

void fail_recursive_rows(const Value& ctx) {
  ex_fail(ctx, "54001",
          "recursive query exceeded this engine's limit of " + std::to_string(executor_limits::kRecursiveRows) +
              " rows");
}

// Without ALL, whether the row is new (and marks it seen); with ALL, true.
struct Admission {
  bool all;
  KeyIndex seen;
  std::string encoded;

  bool admit(const Value& row) {
    if (all) return true;
    if (seen.find(row, encoded) >= 0) return false;
    return seen.add(row, encoded, 0);
  }
};

// Hands each row the recursion adds to the consumer, when there is one:
// false when it wants no more.
struct Emitter {
  const RowVisitor* visit;
  bool stopped = false;

  bool more(const Value& row) {
    if (visit != nullptr && !(*visit)(row)) stopped = true;
    return !stopped;
  }
};

// The row-wise term over `result` as a queue: each row, from the first,
// gives at most one further row, appended at the end.
void run_row_wise(const Value& ctx, const Value& term, const Value& parent, const Value& types, Admission& rows,
                  rt::ValueList& result, Emitter& emit) {
  const Value& where = get(term, qr::kWhere);
  const Value& outputs = get(term, qr::kOutputs);
  const rt::ValueList& from = list_items(term, qr::kTypes);
  const rt::ValueList& to = record_items(types);
  std::vector<size_t> differing = differing_columns(from, to);
  // One combined row serves every step; nothing the term evaluates keeps it.
  Value combined = Value::list({Value()});
  Value environment = row_environment(combined, parent);
  Value& slot = ref(combined, bound::single_row::kRow);
  rt::Budget probes = rt::Budget::unbounded();
  for (size_t i = 0; i < result.size(); ++i) {
    probes.spend();
    slot = result[i];
    if (!where.is_null() && !ex_true(ctx, where, environment)) {
      if (f_ex_failed(ctx)) return;
      continue;
    }
    Value row = convert_row(ctx, ex_eval_args(ctx, outputs, environment), from, to, differing);
    if (f_ex_failed(ctx)) return;
    if (!rows.admit(row)) {
      if (f_ex_failed(ctx)) return;
      continue;
    }
    if (!f_ex_mem_charge_value(ctx, row, 16)) return;
    rt::make_room_probing(result);  // moving millions of rows takes long too
    result.push_back(row);
    if (!emit.more(row) || f_ex_failed(ctx)) return;
    if (result.size() > size_t(executor_limits::kRecursiveRows)) return fail_recursive_rows(ctx);
  }
}

// Whether a set operation passes its branches' rows through in order: a
// plain UNION ALL with nothing to sort, cut or count.
bool appends_branches(const Value& query) {
  const Value& setop = get(query, qr::kSetOperation);
  if (!setop.is_list() || !text_is(get(setop, so::kOp), "union") || !bool_at(setop, so::kAll)) return false;
  return list_items(query, qr::kSortKeys).empty() && get(query, qr::kLimit).is_null() &&
         get(query, qr::kOffset).is_null() && get(query, qr::kLockTargets).is_null() &&
         get(query, qr::kExplainCounters).is_null();
}

bool leaf_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit);

// One conversion on a branch's way up a chain of unions: the columns whose
// type changes from one union's types to its parent's.
struct Conversion {
  const rt::ValueList* from;
  const rt::ValueList* to;
  std::vector<size_t> differing;
};

// A branch that is not itself a plain UNION ALL, with the conversions its
// rows take to the outermost union's types, innermost first.
struct Branch {
  const Value* query;
  std::vector<Conversion> path;
};

// The branches under a chain of plain UNION ALLs, left to right. A chain
// of n unions is walked flat: nested visitors would hand each row of the
// first branch through every union above it.
std::vector<Branch> chain_branches(const Value& query) {
  std::vector<Branch> branches;
  std::vector<Branch> pending{{&query, {}}};
  while (!pending.empty()) {
    Branch next = std::move(pending.back());
    pending.pop_back();
    if (next.query != &query && !appends_branches(*next.query)) {
      branches.push_back(std::move(next));
      continue;
    }
    const Value& setop = get(*next.query, qr::kSetOperation);
    const rt::ValueList& to = list_items(*next.query, qr::kTypes);
    for (const Value* side : {&get(setop, so::kRight), &get(setop, so::kLeft)}) {
      Branch branch{side, {}};
      const rt::ValueList& from = list_items(*side, qr::kTypes);
      std::vector<size_t> differing = differing_columns(from, to);
      if (!differing.empty()) branch.path.push_back({&from, &to, std::move(differing)});
      branch.path.insert(branch.path.end(), next.path.begin(), next.path.end());
      pending.push_back(std::move(branch));
    }
  }
  return branches;
}

// The rows of a UNION's branches, the left's first, each converted to the
// union's result types and handed to `visit` as they are made. False when
// `visit` stopped or the statement failed.
bool branches_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  NestingLevel level(ctx);
  if (!level.entered()) return false;
  for (const Branch& branch : chain_branches(query)) {
    bool more = leaf_each(ctx, *branch.query, parent, [&](const Value& row) {
      if (branch.path.empty()) return visit(row);
      Value converted = row;
      for (const Conversion& step : branch.path) {
        converted = convert_row(ctx, converted, *step.from, *step.to, step.differing);
        if (f_ex_failed(ctx)) return false;
      }
      return visit(converted);
    });
    if (!more) return false;
  }
  return !f_ex_failed(ctx);
}

// The rows of a recursion's term in its own result types, handed to
// `visit` as they are made where the term streams (a plain SELECT block, a
// UNION ALL of such), else from the term run whole: a consumer that stops
// leaves the rest unmade. False when `visit` stopped or the statement
// failed.
bool term_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  if (appends_branches(query)) return branches_each(ctx, query, parent, visit);
  return leaf_each(ctx, query, parent, visit);
}

bool leaf_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  bool stopped = false;
  bool streamed = f_ex_select_each(ctx, query, parent, [&](const Value& row) {
    stopped = !visit(row);
    return !stopped;
  });
  if (streamed) return !stopped && !f_ex_failed(ctx);
  Value rows = f_ex_run_query(ctx, query, parent);
  if (f_ex_failed(ctx)) return false;
  for (const Value& row : record_items(rows)) {
    if (!visit(row) || f_ex_failed(ctx)) return false;
  }
  return true;
}

// One run of a term over the work table: the rows it adds to `result`,
// each handed to the consumer as it is made. What the run charges is given
// back when it ends; the rows kept of it charge again.
rt::ValueList run_term(const Value& ctx, const Value& term, const Value& parent, const Value& types,
                       Admission& rows, rt::ValueList& result, Emitter& emit) {
  const rt::ValueList& from = list_items(term, qr::kTypes);
  const rt::ValueList& to = record_items(types);
  std::vector<size_t> differing = differing_columns(from, to);
  rt::ValueList fresh;
  int64_t kept = 0;
  {
    MemoryScope scope(ctx);
    term_each(ctx, term, parent, [&](const Value& made) {
      Value row = convert_row(ctx, made, from, to, differing);
      if (f_ex_failed(ctx)) return false;
      if (!rows.admit(row)) return !f_ex_failed(ctx);
      int64_t bytes = 16 + f_ex_mem_value_bytes(row, INT64_MAX);
      if (!f_ex_mem_charge(ctx, bytes)) return false;
      kept += bytes;
      fresh.push_back(row);
      result.push_back(row);
      if (result.size() > size_t(executor_limits::kRecursiveRows)) {
        fail_recursive_rows(ctx);
        return false;
      }
      return emit.more(row);
    });
  }
  if (!f_ex_failed(ctx)) f_ex_mem_charge(ctx, kept);
  return fresh;
}

// The recursion's rows in order; with a consumer, each is handed over as
// it is made and the recursion ends when the consumer wants no more, so a
// LIMIT over a recursion without end reads only what it needs, even when
// the term holds a recursion of its own.
Value run_recursive(const Value& ctx, const Value& query, const Value& parent, Emitter& emit) {
  const Value& setop = get(query, qr::kSetOperation);
  const Value& types = get(query, qr::kTypes);
  const Value& work = get(setop, so::kWorkTable);
  const Value& term = get(setop, so::kRight);
  Admission rows{bool_at(setop, so::kAll), KeyIndex(ctx, types), {}};
  // A consumer handed a row may run the same recursion whole (a condition's
  // subquery over it) while this run's term still reads the work table:
  // that run leaves the work table as it found it.
  Value outer_work = get(work, bound::work_table::kRows);
  rt::ValueList result;
  rt::ValueList newest = run_term(ctx, get(setop, so::kLeft), parent, types, rows, result, emit);
  if (f_ex_failed(ctx)) return Value::list();
  if (emit.stopped) return Value::list(std::move(result));
  if (row_wise(term, work)) {
    run_row_wise(ctx, term, parent, types, rows, result, emit);
    if (f_ex_failed(ctx) || !rows.seen.report(ctx)) return Value::list();
    return Value::list(std::move(result));
  }
  while (!newest.empty() && !f_ex_failed(ctx) && !emit.stopped) {
    put(work, bound::work_table::kRows, Value::list(std::move(newest)));
    newest = run_term(ctx, term, parent, types, rows, result, emit);
  }
  put(work, bound::work_table::kRows, outer_work);
  if (f_ex_failed(ctx) || !rows.seen.report(ctx)) return Value::list();
  return Value::list(std::move(result));
}

}  // namespace

bool f_ex_union_all_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  if (!appends_branches(query)) return false;
  term_each(ctx, query, parent, visit);
  return true;
}

Value f_ex_union_all_head(const Value& ctx, const Value& query, const Value& parent, size_t wanted) {
  rt::ValueList rows;
  if (wanted == 0) return Value::list();
  branches_each(ctx, query, parent, [&](const Value& row) {
    if (!f_ex_mem_charge_value(ctx, row, 16)) return false;
    rows.push_back(row);
    return rows.size() < wanted;
  });
  if (f_ex_failed(ctx)) return Value::list();
  return Value::list(std::move(rows));
}

Value f_ex_run_recursive(const Value& ctx, const Value& query, const Value& parent) {
  Emitter all{nullptr};
  return run_recursive(ctx, query, parent, all);
}

bool f_ex_recursive_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit,
                         Value& rows) {
  Emitter emit{&visit};
  rows = run_recursive(ctx, query, parent, emit);
  return !emit.stopped && !f_ex_failed(ctx);
}

}  // namespace pg_library
