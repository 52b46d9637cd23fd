// The storage layer under the loads the engine must carry: bulk inserts of
// (integer, text) rows with a primary-key index in one transaction, point
// lookups through the index (one at a time, and 1,024 keys at a time as an
// index nested loop hands them over), and a TPC-B-shaped transaction mix (three
// updates by key, one select, one insert, commit). Rows, versions and index
// entries are written the way the row-write stage writes them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "sql/storage/storage.h"

namespace {

// A bench row's values: [key, payload]; the TPC-B tables keep a balance as payload.
constexpr size_t kKey = 0, kBalance = 1;

// The allocator thresholds of the program's entry (workspace/app/main.cpp), set
// before the benchmarks run.
[[maybe_unused]] const bool allocator_tuned = [] {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  return true;
}();

using rt::Value;
using namespace pg_library;


struct Table {
  Value relation;
  Value index;  // primary key on column 0
};

struct Bench {
  Value server = blank_record(20);
  Value db = f_mv_new_db(Value::text("postgres"));
  Value session = blank_record(sess::kSize);
  Value ctx = blank_record(ctx::kSize);

  Bench() {
    put(server, server::kDatabases, Value::list({db}));
    put(server, server::kSessions, Value::list({session}));
    put(server, server::kTouchedSequences, Value::list());
    put(session, sess::kPid, Value::integer(10000));
    put(session, sess::kDatabase, Value::text("postgres"));
    put(session, sess::kSettings, Value::list());
    for (size_t slot : {sess::kWriteLog, sess::kDeferredEvents, sess::kCursors, sess::kSeqValues}) {
      put(session, slot, Value::list());
    }
    put(session, sess::kIsolation, Value::text("read committed"));
    put(session, sess::kLastSequence, Value::integer(0));
    put(ctx, ctx::kServer, server);
    put(ctx, ctx::kDatabase, db);
    put(ctx, ctx::kSession, session);
  }

  Table table(const char* name) {
    Value r = blank_record(rel::kSize);
    put(r, rel::kOid, f_mv_next_oid(db));
    put(r, rel::kName, Value::text(name));
    put(r, rel::kRows, Value::list());
    put(r, rel::kConstraints, Value::list());
    put(r, rel::kStamps.xmin, Value::integer(2));
    for (size_t i : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, Value::integer(0));
    put(r, rel::kNextCtid, Value::integer(1));
    put(r, rel::kDeadCount, Value::integer(0));
    list_items(db, db::kRelations).push_back(r);
    return {r, f_bt_new(Value::list({Value::integer(23)}))};
  }

  void begin() { f_mv_txn_start(session, Value::text("read committed")); }
  void statement() { put(ctx, ctx::kSnapshot, f_mv_statement_snapshot(ctx)); }
  void after_statement() { put(session, sess::kCommand, Value::integer(int_at(session, sess::kCommand) + 1)); }
  void commit() { f_mv_finish(db, session, true); }

  Value insert(Table& t, Value values) {
    int64_t ctid = int_at(t.relation, rel::kNextCtid);
    put(t.relation, rel::kNextCtid, Value::integer(ctid + 1));
    Value key = Value::list({rt::item_at(values, kKey)});
    Value v = Value::list({f_mv_write_xid(ctx), get(session, sess::kCommand), Value::integer(0), Value::integer(0),
                           Value::integer(ctid), std::move(values)});
    list_items(t.relation, rel::kRows).push_back(v);
    list_items(session, sess::kWriteLog).push_back(Value::list({db, t.relation, v, Value::boolean(true)}));
    f_bt_insert(t.index, key, v);
    return v;
  }

  // The visible version of a key, or null. Like the row-write stage, a
  // probe that meets two or more versions drops the index entries of those
  // no snapshot can see any more.
  Value lookup(Table& t, const Value& key) {
    Probe probe{&ctx};
    f_bt_visit_equal(t.index, key, 1, &Probe::visit, &probe);
    if (probe.seen >= 2 && probe.seen <= Probe::kKept) {
      Value held = f_mv_held_snapshots(ctx);
      for (size_t i = 0; i < probe.seen; ++i) {
        if (f_mv_dead_to_all(db, held, probe.kept[i])) f_bt_delete(t.index, key, get(probe.kept[i], row::kCtid));
      }
    } else if (probe.seen >= 2) {
      prune(t, key);
    }
    return probe.visible;
  }

  // The visible versions of many keys, as an index nested loop or a key
  // check over a batch of rows probes: the descents run side by side.
  void lookup_many(Table& t, const std::vector<Value>& keys, std::vector<Value>& out) {
    Probes probes{&ctx, &out, std::vector<uint8_t>(keys.size())};
    out.assign(keys.size(), Value());
    f_bt_visit_equal_many(t.index, keys.data(), keys.size(), 1, &Probes::visit, &probes);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (probes.seen[i] >= 2) prune(t, keys[i]);
    }
  }

  // The versions met are kept while they are few, for the pruning.
  struct Probe {
    static constexpr size_t kKept = 4;
    explicit Probe(const Value* context) : ctx(context) {}
    const Value* ctx;
    Value visible;
    size_t seen = 0;
    Value kept[kKept];
    static bool visit(void* self, const Value& v) {
      auto& p = *static_cast<Probe*>(self);
      if (p.seen < kKept) p.kept[p.seen] = v;
      ++p.seen;
      if (p.visible.is_null() && f_mv_version_visible(*p.ctx, v)) p.visible = v;
      return true;
    }
  };

  struct Probes {
    const Value* ctx;
    std::vector<Value>* out;
    std::vector<uint8_t> seen;
    static bool visit(void* self, size_t at, const Value& v) {
      auto& p = *static_cast<Probes*>(self);
      if (p.seen[at] < 2) ++p.seen[at];
      Value& found = (*p.out)[at];
      if (found.is_null() && f_mv_version_visible(*p.ctx, v)) found = v;
      return true;
    }
  };

  void prune(Table& t, const Value& key) {
    Value held = f_mv_held_snapshots(ctx);
    Value found = f_bt_range(t.index, key, Value::integer(1), Value::boolean(true), key, Value::integer(1),
                             Value::boolean(true));
    for (const Value& v : found.items()) {
      if (f_mv_dead_to_all(db, held, v)) f_bt_delete(t.index, key, get(v, row::kCtid));
    }
  }

  // UPDATE t SET column 1 = column 1 + delta WHERE key.
  void update(Table& t, const Value& key, int64_t delta) {
    Value old = lookup(t, key);
    if (old.is_null()) return;
    if (!list_items(db, db::kRowLocks).empty()) f_mv_row_blocker(ctx, t.relation, old, Value::text("nk"), true);
    f_mv_end_row(old, f_mv_write_xid(ctx), get(session, sess::kCommand));
    list_items(session, sess::kWriteLog).push_back(Value::list({db, t.relation, old, Value::boolean(false)}));
    Value next = Value::list({get(old, kRowFirstValue + kKey), rt::r_add(get(old, kRowFirstValue + kBalance), Value::integer(delta))});
    insert(t, std::move(next));
  }
};

// Page faults so far: each is the system's first touch of a page, which on
// a virtual machine can cost more than the rows written into it.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void insert_rows(Bench& b, Table& t, int64_t rows, const std::vector<Value>& texts) {
  b.begin();
  b.statement();
  for (int64_t i = 0; i < rows; ++i) {
    b.insert(t, Value::list({Value::integer(i), texts[static_cast<size_t>(i % 1000)]}));
  }
  b.commit();
}

// Argument 1 set: one untimed pass first, so the timed one runs on memory
// the process has used before, as a long-lived engine worker does; unset,
// every page the rows take is fresh from the system: the allocator hands
// the pages an earlier pass freed back first, so that a later iteration or
// repetition does not reuse them. "faults" counts the pages a timed pass
// touched first, averaged over the passes.
void BM_InsertMillionRows(benchmark::State& state) {
  const int64_t rows = state.range(0);
  std::vector<Value> texts;
  for (int64_t i = 0; i < 1000; ++i) texts.push_back(Value::text("row text " + std::to_string(i)));
  if (state.range(1) != 0) {
    auto b = std::make_unique<Bench>();
    Table t = b->table("t");
    insert_rows(*b, t, rows, texts);
  }
  const bool cold = state.range(1) == 0;
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) malloc_trim(0);
    auto b = std::make_unique<Bench>();
    Table t = b->table("t");
    const long before = minor_faults();
    state.ResumeTiming();
    insert_rows(*b, t, rows, texts);
    state.PauseTiming();
    faults += minor_faults() - before;
    state.ResumeTiming();
    benchmark::DoNotOptimize(t.index);
    state.PauseTiming();
    b.reset();
    t = Table{};
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_InsertMillionRows)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

// A table of `rows` committed rows, and a statement open to read it.
Table committed_rows(Bench& b, int64_t rows) {
  Table t = b.table("t");
  b.begin();
  b.statement();
  for (int64_t i = 0; i < rows; ++i) b.insert(t, Value::list({Value::integer(i), Value::text("x")}));
  b.commit();
  b.begin();
  b.statement();
  return t;
}

void BM_PointLookups(benchmark::State& state) {
  const int64_t rows = state.range(0);
  Bench b;
  Table t = committed_rows(b, rows);
  uint64_t x = 88172645463325252ull;
  for (auto _ : state) {
    int64_t found = 0;
    for (int64_t i = 0; i < rows; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      found += !b.lookup(t, Value::list({Value::integer(static_cast<int64_t>(x % static_cast<uint64_t>(rows)))})).is_null();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PointLookups)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same lookups handed to the index 1,024 keys at a time.
void BM_PointLookupsBatched(benchmark::State& state) {
  const int64_t rows = state.range(0);
  Bench b;
  Table t = committed_rows(b, rows);
  uint64_t x = 88172645463325252ull;
  std::vector<Value> keys(1024), found;
  for (auto _ : state) {
    int64_t visible = 0;
    for (int64_t i = 0; i < rows; i += static_cast<int64_t>(keys.size())) {
      for (Value& key : keys) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        key = Value::list({Value::integer(static_cast<int64_t>(x % static_cast<uint64_t>(rows)))});
      }
      b.lookup_many(t, keys, found);
      for (const Value& v : found) visible += !v.is_null();
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PointLookupsBatched)->Arg(1000000)->Unit(benchmark::kMillisecond);

// TPC-B: accounts, tellers, branches and history at scale 1 (100,000
// accounts, 10 tellers, 1 branch); each transaction updates one account,
// one teller and the branch, reads the account balance, appends a history
// row and commits.
struct Tpcb {
  static constexpr int64_t kAccounts = 100000, kTellers = 10;
  Bench b;
  Table accounts = b.table("pgbench_accounts");
  Table tellers = b.table("pgbench_tellers");
  Table branches = b.table("pgbench_branches");
  Table history = b.table("pgbench_history");
  uint64_t x = 88172645463325252ull;
  int64_t n = 0;

  Tpcb() {
    b.begin();
    b.statement();
    for (int64_t i = 1; i <= kAccounts; ++i) b.insert(accounts, Value::list({Value::integer(i), Value::integer(0)}));
    for (int64_t i = 1; i <= kTellers; ++i) b.insert(tellers, Value::list({Value::integer(i), Value::integer(0)}));
    b.insert(branches, Value::list({Value::integer(1), Value::integer(0)}));
    b.commit();
  }

  void transaction() {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    Value aid = Value::integer(static_cast<int64_t>(x % kAccounts) + 1);
    Value tid = Value::integer(static_cast<int64_t>((x >> 20) % kTellers) + 1);
    int64_t delta = static_cast<int64_t>((x >> 32) % 10001) - 5000;
    b.begin();
    b.statement();
    b.update(accounts, Value::list({aid}), delta);
    b.after_statement();
    b.statement();
    benchmark::DoNotOptimize(b.lookup(accounts, Value::list({aid})));
    b.after_statement();
    b.statement();
    b.update(tellers, Value::list({tid}), delta);
    b.after_statement();
    b.statement();
    b.update(branches, Value::list({Value::integer(1)}), delta);
    b.after_statement();
    b.statement();
    b.insert(history, Value::list({Value::integer(++n), tid, Value::integer(1), aid, Value::integer(delta)}));
    b.after_statement();
    b.commit();
  }
};

// Every transaction leaves its new versions and history row behind, so the
// mix keeps taking memory. Argument set: one untimed run of as many
// transactions first, as in the warm insert variant, so the timed one
// reuses memory the process has had before instead of first-touched pages;
// unset, the allocator first hands back what an earlier repetition freed.
// "faults" is per transaction, so repetitions of different lengths compare.
void BM_TpcbMix(benchmark::State& state) {
  if (state.range(0) != 0) {
    auto warm = std::make_unique<Tpcb>();
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) warm->transaction();
  } else {
    malloc_trim(0);
  }
  Tpcb t;
  const long faults = minor_faults();
  for (auto _ : state) t.transaction();
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(minor_faults() - faults), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TpcbMix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
