// Catalogue scans through the library entry on a database of 1,000 and of
// 10,000 tables, each (id int PRIMARY KEY, name text, qty int):
// SELECT * FROM pg_class, and the four queries psql's \d t sends first (the
// name lookup, the class row by OID, the columns with their defaults, the
// indexes with their definitions). The cost of a scan grows with the
// catalogue, so the ratio of the 10,000-table to the 1,000-table run is
// the figure to read: about 10 means linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace {

using rt::Value;
using namespace pg_library;

Value entropy() { return Value::bytes(std::string(32, '\x07')); }
Value clock() { return Value::integer(1765000000000000); }

void frozen(const Value& record, const StampSlots& stamps) {
  for (size_t i : {stamps.cmin, stamps.xmax, stamps.cmax}) put(record, i, num(0));
  put(record, stamps.xmin, num(xact::kFrozen));
}

Value column(const char* name, int64_t type, bool not_null, const Value& default_tree) {
  return Value::list({Value::text(name), num(type), num(-1), Value::boolean(not_null), default_tree,
                      Value::boolean(false), num(0)});
}

// A committed table tN with its primary key, built as CREATE TABLE leaves it.
void add_table(const Value& db, int64_t n) {
  std::string name = "t" + std::to_string(n);
  Value r = blank_record(rel::kSize);
  put(r, rel::kOid, f_mv_next_oid(db));
  put(r, rel::kName, Value::text(name));
  put(r, rel::kColumns, Value::list({column("id", oid::kInt4, true, Value()), column("name", oid::kText, false, Value()),
                                     column("qty", oid::kInt4, false, Value())}));
  put(r, rel::kRows, Value::list());
  put(r, rel::kNextCtid, num(1));
  put(r, rel::kDeadCount, num(0));
  frozen(r, rel::kStamps);
  Value key = blank_record(cons::kSize);
  put(key, cons::kKind, Value::text("p"));
  put(key, cons::kName, Value::text(name + "_pkey"));
  put(key, cons::kColumns, Value::list({num(0)}));
  put(key, cons::kOid, f_mv_next_oid(db));
  put(key, cons::kIndexOid, f_mv_next_oid(db));
  put(key, cons::kUnique, Value::boolean(true));
  frozen(key, cons::kStamps);
  put(r, rel::kConstraints, Value::list({key}));
  list_items(db, db::kRelations).push_back(r);
}

struct Engine {
  Value state;
  Value db;
  std::string middle_oid;
  explicit Engine(int64_t tables) {
    state = get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                          clock(), entropy()})),
                library_result::kState);
    db = list_items(state, server::kDatabases).front();
    for (int64_t n = 0; n < tables; ++n) add_table(db, n);
    const Value& middle = list_items(db, db::kRelations)[size_t(tables / 2)];
    middle_oid = std::string(rt::r_integer_text(get(middle, rel::kOid)).text_view());
  }
  size_t query(const std::string& sql) {
    Value r = f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), clock(),
                                        entropy()}));
    const Value& report_value = get(r, library_result::kPayload);
    if (!get(report_value, report::kError).is_null()) std::abort();
    return list_items(report_value, report::kRows).size();
  }
};

void BM_SelectAllOfPgClass(benchmark::State& s) {
  Engine e(s.range(0));
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT * FROM pg_class"));
}
BENCHMARK(BM_SelectAllOfPgClass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The four queries of \d t for the table in the middle of the catalogue.
std::vector<std::string> describe_queries(const Engine& e, int64_t tables) {
  std::string name = "t" + std::to_string(tables / 2);
  const std::string& oid = e.middle_oid;
  std::string lookup =
      "SELECT c.oid, n.nspname, c.relname FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_namespace n "
      "ON n.oid = c.relnamespace WHERE c.relname OPERATOR(pg_catalog.~) '^(" + name + ")$' COLLATE "
      "pg_catalog.default AND pg_catalog.pg_table_is_visible(c.oid) ORDER BY 2, 3";
  std::string class_row =
      "SELECT c.relchecks, c.relkind, c.relhasindex, c.relhasrules, c.relhastriggers, c.relrowsecurity, "
      "c.relforcerowsecurity, false AS relhasoids, c.relispartition, '', c.reltablespace, CASE WHEN c.reloftype = 0 "
      "THEN '' ELSE c.reloftype::pg_catalog.regtype::pg_catalog.text END, c.relpersistence, c.relreplident, "
      "am.amname FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_class tc ON (c.reltoastrelid = tc.oid) "
      "LEFT JOIN pg_catalog.pg_am am ON (c.relam = am.oid) WHERE c.oid = '" + oid + "'";
  std::string columns =
      "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), (SELECT "
      "pg_catalog.pg_get_expr(d.adbin, d.adrelid, true) FROM pg_catalog.pg_attrdef d WHERE d.adrelid = a.attrelid "
      "AND d.adnum = a.attnum AND a.atthasdef), a.attnotnull, (SELECT c.collname FROM pg_catalog.pg_collation c, "
      "pg_catalog.pg_type t WHERE c.oid = a.attcollation AND t.oid = a.atttypid AND a.attcollation <> "
      "t.typcollation) AS attcollation, a.attidentity, a.attgenerated FROM pg_catalog.pg_attribute a WHERE "
      "a.attrelid = '" + oid + "' AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
  std::string indexes =
      "SELECT c2.relname, i.indisprimary, i.indisunique, i.indisclustered, i.indisvalid, "
      "pg_catalog.pg_get_indexdef(i.indexrelid, 0, true), pg_catalog.pg_get_constraintdef(con.oid, true), contype, "
      "condeferrable, condeferred, i.indisreplident, c2.reltablespace FROM pg_catalog.pg_class c, "
      "pg_catalog.pg_class c2, pg_catalog.pg_index i LEFT JOIN pg_catalog.pg_constraint con ON (conrelid = "
      "i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x')) WHERE c.oid = '" + oid + "' AND "
      "c.oid = i.indrelid AND i.indexrelid = c2.oid ORDER BY i.indisprimary DESC, c2.relname";
  return {lookup, class_row, columns, indexes};
}

void BM_DescribeOneTable(benchmark::State& s) {
  Engine e(s.range(0));
  std::vector<std::string> queries = describe_queries(e, s.range(0));
  if (e.query(queries[0]) != 1 || e.query(queries[1]) != 1 || e.query(queries[2]) != 3 || e.query(queries[3]) != 1) {
    std::abort();
  }
  for (auto _ : s) {
    size_t rows = 0;
    for (const std::string& q : queries) rows += e.query(q);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_DescribeOneTable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Each query of \d t alone, to see which one the catalogue size weighs on.
void BM_DescribeQuery(benchmark::State& s) {
  Engine e(s.range(1));
  std::string q = describe_queries(e, s.range(1))[size_t(s.range(0))];
  for (auto _ : s) benchmark::DoNotOptimize(e.query(q));
}
BENCHMARK(BM_DescribeQuery)->ArgsProduct({{0, 1, 2, 3}, {1000, 10000}})->Unit(benchmark::kMillisecond);

}  // namespace
