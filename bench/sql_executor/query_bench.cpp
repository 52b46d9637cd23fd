// SELECT through the library entry (parse, bind, execute, encode and decode
// the rows): a point lookup by primary key, a filtered scan of 1,000,000
// rows, an equality join of 100,000 x 100,000 rows without an index, a
// GROUP BY of 1,000,000 rows into 1,000 groups, a recursive query of
// 1,000,000 rows, a top-10 ORDER BY, a full sort and the last page of the
// sort over 1,000,000 rows, a full sort of 1,000,000 texts; the join again
// under EXPLAIN ANALYZE; over a 10,000-row table with indexes, an
// uncorrelated IN over a join, a NOT IN over 1,000 values and a correlated
// scalar subquery per row; a count over a cross join of two series; page 1
// of a browse ordered by the primary key over 100,000 and 1,000,000 rows; a
// correlated NOT IN beside a LATERAL subquery over views of float joins.
// postgres_ratio.sh runs the same queries on PostgreSQL 15 for the ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace {

using rt::Value;
using namespace pg_library;

// The id column, which the primary key indexes.
constexpr size_t kIdColumn = 0;

Value entropy() { return Value::bytes(std::string(32, '\x07')); }
Value clock() { return Value::integer(1765000000000000); }

Value column(const char* name) {
  return Value::list({Value::text(name), num(oid::kInt4), num(-1), Value::boolean(false), Value(),
                      Value::boolean(false), num(0)});
}

// A committed table (id, k, v) of n rows: id = i, k = i, v = i % 1000.
Value add_table(const Value& db, const char* name, int64_t n) {
  Value r = blank_record(rel::kSize);
  put(r, rel::kOid, f_mv_next_oid(db));
  put(r, rel::kName, Value::text(name));
  put(r, rel::kColumns, Value::list({column("id"), column("k"), column("v")}));
  put(r, rel::kConstraints, Value::list());
  for (size_t i : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, num(0));
  put(r, rel::kStamps.xmin, num(xact::kFrozen));
  rt::ValueList rows;
  rows.reserve(size_t(n));
  Value frozen = Value::list({num(xact::kFrozen), num(0), num(0), num(0)});
  for (int64_t i = 1; i <= n; ++i) {
    rows.push_back(f_mv_make_row(frozen, num(i), Value::list({num(i), num(i), num(i % 1000)})));
  }
  put(r, rel::kRows, Value::list(std::move(rows)));
  put(r, rel::kNextCtid, num(n + 1));
  put(r, rel::kDeadCount, num(0));
  list_items(db, db::kRelations).push_back(r);
  return r;
}

void add_primary_key(const Value& relation) {
  Value c = blank_record(cons::kSize);
  put(c, cons::kKind, Value::text("p"));
  put(c, cons::kName, Value::text("pk"));
  put(c, cons::kColumns, Value::list({num(0)}));
  put(c, cons::kUnique, Value::boolean(true));
  for (size_t s : {cons::kStamps.cmin, cons::kStamps.xmax, cons::kStamps.cmax}) put(c, s, num(0));
  put(c, cons::kStamps.xmin, num(xact::kFrozen));
  Value tree = f_bt_new(Value::list({num(oid::kInt4)}));
  for (const Value& v : list_items(relation, rel::kRows)) {
    f_bt_insert(tree, Value::list({get(v, kRowFirstValue + kIdColumn)}), v, compare_values);
  }
  put(c, cons::kIndex, tree);
  list_items(relation, rel::kConstraints).push_back(c);
}

struct Engine {
  Value state;
  Value db;
  Engine() {
    state = get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                          clock(), entropy()})),
                library_result::kState);
    db = list_items(state, server::kDatabases).front();
  }
  size_t query(const char* sql) {
    Value r = f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), clock(),
                                        entropy()}));
    const Value& report_value = get(r, library_result::kPayload);
    if (!get(report_value, report::kError).is_null()) std::abort();
    return list_items(report_value, report::kRows).size();
  }
};

void BM_PointSelectByPrimaryKey(benchmark::State& s) {
  Engine e;
  add_primary_key(add_table(e.db, "t", 10000));
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT v FROM t WHERE id = 4321"));
}
BENCHMARK(BM_PointSelectByPrimaryKey);

void BM_FilteredScanOfAMillionRows(benchmark::State& s) {
  Engine e;
  add_table(e.db, "t", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT id FROM t WHERE v = 7"));
}
BENCHMARK(BM_FilteredScanOfAMillionRows)->Unit(benchmark::kMillisecond);

void BM_HashJoinOfTwoHundredThousandRows(benchmark::State& s) {
  Engine e;
  add_table(e.db, "a", 100000);
  add_table(e.db, "b", 100000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT a.id FROM a JOIN b ON a.k = b.k WHERE b.v = 7"));
}
BENCHMARK(BM_HashJoinOfTwoHundredThousandRows)->Unit(benchmark::kMillisecond);

void BM_HashJoinOfAMillionRowsWithItself(benchmark::State& s) {
  Engine e;
  add_table(e.db, "m", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT count(*) FROM m a JOIN m b ON a.k = b.k"));
}
BENCHMARK(BM_HashJoinOfAMillionRowsWithItself)->Unit(benchmark::kMillisecond);

// The same join under EXPLAIN ANALYZE, which runs it on counters: its
// time over BM_HashJoinOfTwoHundredThousandRows' is the cost of counting
// (the target is at most 1.2).
void BM_ExplainAnalyzeOfTheHashJoin(benchmark::State& s) {
  Engine e;
  add_table(e.db, "a", 100000);
  add_table(e.db, "b", 100000);
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query("EXPLAIN ANALYZE SELECT a.id FROM a JOIN b ON a.k = b.k WHERE b.v = 7"));
  }
}
BENCHMARK(BM_ExplainAnalyzeOfTheHashJoin)->Unit(benchmark::kMillisecond);

void BM_GroupByOfAMillionRowsIntoAThousandGroups(benchmark::State& s) {
  Engine e;
  add_table(e.db, "t", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT v, sum(k), count(*) FROM t GROUP BY v"));
}
BENCHMARK(BM_GroupByOfAMillionRowsIntoAThousandGroups)->Unit(benchmark::kMillisecond);

void BM_RecursiveQueryOfAMillionRows(benchmark::State& s) {
  Engine e;
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000000) SELECT count(*) FROM r"));
  }
}
BENCHMARK(BM_RecursiveQueryOfAMillionRows)->Unit(benchmark::kMillisecond);

void BM_TopTenOfAMillionRows(benchmark::State& s) {
  Engine e;
  add_table(e.db, "t", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT id, v FROM t ORDER BY v DESC, id LIMIT 10"));
}
BENCHMARK(BM_TopTenOfAMillionRows)->Unit(benchmark::kMillisecond);

// A full sort of 1,000,000 rows by one integer key, and the last page of
// the same order (LIMIT 10 OFFSET 999,990), whose bound is no smaller
// than the input, so it is a plain sort too.
void BM_FullSortOfAMillionRows(benchmark::State& s) {
  Engine e;
  add_table(e.db, "t", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT count(*) FROM (SELECT v FROM t ORDER BY v OFFSET 0) s"));
}
BENCHMARK(BM_FullSortOfAMillionRows)->Unit(benchmark::kMillisecond);

void BM_LastPageOfAMillionRows(benchmark::State& s) {
  Engine e;
  add_table(e.db, "t", 1000000);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT id FROM t ORDER BY v DESC LIMIT 10 OFFSET 999990"));
}
BENCHMARK(BM_LastPageOfAMillionRows)->Unit(benchmark::kMillisecond);

// A full sort of 1,000,000 rows by a text key of 32 hexadecimal digits
// (md5 of the row number), whose order is unrelated to the input's.
void BM_FullSortOfAMillionTexts(benchmark::State& s) {
  Engine e;
  e.query("CREATE TABLE h (id int, h text)");
  e.query("INSERT INTO h SELECT i, md5(i::text) FROM generate_series(1, 1000000) i");
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT count(*) FROM (SELECT h FROM h ORDER BY h OFFSET 0) s"));
}
BENCHMARK(BM_FullSortOfAMillionTexts)->Unit(benchmark::kMillisecond);

// Page 1 of the database studio's browse of a table keyed by id, over
// 100,000 and 1,000,000 rows: the walk of the key's index stops after the
// page, so the two sizes should cost alike (the target is at most 1.5x).
// The sorted variant reads the table through a subquery that no index
// serves, as every browse did before the walk: its cost grows with the table.
void BM_BrowsePageOneByPrimaryKey(benchmark::State& s) {
  Engine e;
  add_primary_key(add_table(e.db, "t", s.range(0)));
  for (auto _ : s) benchmark::DoNotOptimize(e.query(R"(SELECT * FROM "t" ORDER BY "id" LIMIT 201 OFFSET 0)"));
  s.counters["rows"] = double(s.range(0));
}
BENCHMARK(BM_BrowsePageOneByPrimaryKey)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_BrowsePageOneSorted(benchmark::State& s) {
  Engine e;
  add_primary_key(add_table(e.db, "t", s.range(0)));
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query(R"(SELECT * FROM (SELECT * FROM "t" OFFSET 0) t ORDER BY "id" LIMIT 201 OFFSET 0)"));
  }
  s.counters["rows"] = double(s.range(0));
}
BENCHMARK(BM_BrowsePageOneSorted)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The 10,000-row table of the subquery benchmarks, with its two indexes.
void add_tenk(Engine& e) {
  e.query("CREATE TABLE tenk (unique1 int, unique2 int, ten int)");
  e.query("INSERT INTO tenk SELECT i, (i * 7919) % 10000, i % 10 FROM generate_series(0, 9999) i");
  e.query("CREATE INDEX ON tenk (unique1)");
  e.query("CREATE INDEX ON tenk (unique2)");
}

void BM_UncorrelatedInOverAJoin(benchmark::State& s) {
  Engine e;
  add_tenk(e);
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query("SELECT count(*) FROM tenk a WHERE unique1 IN "
                                     "(SELECT unique1 FROM tenk b JOIN tenk c USING (unique1) WHERE b.unique2 = 42)"));
  }
}
BENCHMARK(BM_UncorrelatedInOverAJoin)->Unit(benchmark::kMillisecond);

void BM_NotInOfAThousandValues(benchmark::State& s) {
  Engine e;
  add_tenk(e);
  for (auto _ : s) {
    benchmark::DoNotOptimize(
        e.query("SELECT count(*) FROM tenk a WHERE unique1 NOT IN (SELECT unique2 FROM tenk b WHERE b.ten = 3)"));
  }
}
BENCHMARK(BM_NotInOfAThousandValues)->Unit(benchmark::kMillisecond);

void BM_CorrelatedScalarSubqueryPerRow(benchmark::State& s) {
  Engine e;
  add_tenk(e);
  for (auto _ : s) {
    benchmark::DoNotOptimize(
        e.query("SELECT sum((SELECT b.ten FROM tenk b WHERE b.unique1 = a.unique2)) FROM tenk a"));
  }
}
BENCHMARK(BM_CorrelatedScalarSubqueryPerRow)->Unit(benchmark::kMillisecond);

// 9,000,000 joined rows counted as the nested loop makes them.
void BM_CountOfACrossJoin(benchmark::State& s) {
  Engine e;
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query("SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b"));
  }
}
BENCHMARK(BM_CountOfACrossJoin)->Unit(benchmark::kMillisecond);

// Views of self-joins on equal floats, a LATERAL subquery over one of them
// and a correlated NOT IN over another, counted: 823,543 of 941,192 joined
// rows pass.
void add_float_views(Engine& e) {
  e.query("CREATE TABLE f0 (c1 double precision, c2 integer, c3 text)");
  e.query("INSERT INTO f0 VALUES (2, 9, repeat('x', 300)), (1e300, NULL, 'A'), (2, -10, 'A'), "
          "('-Infinity', -2147483648, '10'), (1e300, 4, NULL), (-1e-300, 2147483647, 'é'), (1e300, -5, 'a'), "
          "(1e300, 2147483647, 'ab'), (NULL, 3, ' a'), (2, 0, 'a%b'), (2, -6, 'b')");
  e.query("CREATE TABLE f1 (c0 double precision)");
  e.query("INSERT INTO f1 SELECT -0.5 FROM generate_series(1, 7)");
  e.query("CREATE VIEW fv0 AS SELECT a1.c0 FROM f1 a0 JOIN f1 a1 ON a0.c0 = a1.c0");
  e.query("CREATE VIEW fv1 AS SELECT a3.c0 FROM f1 a2 JOIN fv0 a3 ON a2.c0 = a3.c0");
}

void BM_NotInBesideALateralOverViews(benchmark::State& s) {
  Engine e;
  add_float_views(e);
  for (auto _ : s) {
    benchmark::DoNotOptimize(e.query(
        "SELECT count(*) FROM f0 a0 CROSS JOIN fv1 a1 CROSS JOIN LATERAL (SELECT a3.c0 FROM fv1 a3 "
        "WHERE NOT a0.c3 > 'ba') a2 WHERE a0.c1 NOT IN (SELECT a4.c0 FROM fv1 a4 WHERE a2.c0 NOT BETWEEN a0.c2 AND "
        "a4.c0)"));
  }
}
BENCHMARK(BM_NotInBesideALateralOverViews)->Unit(benchmark::kMillisecond);

}  // namespace
