// One DDL statement through the library entry, as a database item runs it,
// for callgrind: a table of ROWS rows is loaded and checkpointed, then the
// instrumentation runs around the one statement, the durable note of its
// step included.
//
//   ddl_instructions ROWS CASE [CYCLES]
//
// The cases over a plain table t: "index" (CREATE INDEX over t), "table"
// (a CREATE TABLE beside it) and the ALTERs that change t's metadata only:
// "options", "rename", "statistics", "column" (ADD COLUMN of a
// nullable column without default), "indexed_options" (SET of the storage
// options of t with an index over it). The cases over a partitioned table pt
// whose partition pt_1 holds the rows: "partition" (CREATE TABLE ...
// PARTITION OF pt), "attach" (ATTACH PARTITION of an empty table) and
// "partition_options" (SET of pt_1's storage options). The cases "add_key"
// (ADD PRIMARY KEY) and "add_index" (CREATE INDEX) over t follow CYCLES
// committed create/drop pairs of the same key and index on t, so that the
// history the table's catalogue keeps shows in their cost; "default"
// (ADD COLUMN with a constant default) costs what "column" does; "tables"
// is a CREATE TABLE beside ROWS other tables of one row each, each with a
// primary key (the cost must not grow with the catalogue).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/callgrind.h"
#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace {

using rt::Value;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value now() { return Value::integer(1765000000000000); }

Value query(const Value& state, const std::string& sql) {
  return pg_library::f_pg_library(
      Value::list({Value::text("query"), state, Value::text(sql), Value::list(), now(), entropy()}));
}

bool failed(const Value& result) {
  using pg_library::get;
  return !get(get(result, pg_library::library_result::kPayload), pg_library::report::kError).is_null();
}

struct Case {
  const char* name;
  bool partitioned;  // over pt and its loaded partition pt_1, else over t
  const char* setup;  // run before the checkpoint, or null
  const char* statement;
};

const Case kCases[] = {
    {"index", false, nullptr, "CREATE INDEX t_k ON t (k)"},
    {"table", false, nullptr, "CREATE TABLE other (x int)"},
    {"options", false, nullptr, "ALTER TABLE t SET (fillfactor = 70)"},
    {"rename", false, nullptr, "ALTER TABLE t RENAME TO t_renamed"},
    {"statistics", false, nullptr, "ALTER TABLE t ALTER COLUMN k SET STATISTICS 100"},
    {"column", false, nullptr, "ALTER TABLE t ADD COLUMN extra int"},
    {"indexed_options", false, "CREATE INDEX t_k ON t (k)", "ALTER TABLE t SET (fillfactor = 70)"},
    {"partition", true, nullptr, "CREATE TABLE pt_2 PARTITION OF pt FOR VALUES FROM (0) TO (1)"},
    {"attach", true, "CREATE TABLE pt_2 (id int, k int, pad text)",
     "ALTER TABLE pt ATTACH PARTITION pt_2 FOR VALUES FROM (0) TO (1)"},
    {"partition_options", true, nullptr, "ALTER TABLE pt_1 SET (parallel_workers = 0)"},
    {"add_key", false, nullptr, "ALTER TABLE t ADD PRIMARY KEY (id)"},
    {"add_index", false, nullptr, "CREATE INDEX t_k ON t (k)"},
    {"default", false, nullptr, "ALTER TABLE t ADD COLUMN extra int DEFAULT 5"},
    {"tables", false, nullptr, "CREATE TABLE other (x int)"},
};

const char* const kCycle[] = {"ALTER TABLE t ADD PRIMARY KEY (id)", "ALTER TABLE t DROP CONSTRAINT t_pkey",
                              "CREATE INDEX t_k ON t (k)", "DROP INDEX t_k"};

}  // namespace

int main(int argc, char** argv) {
  const Case* chosen = nullptr;
  for (const Case& c : kCases) {
    if ((argc == 3 || argc == 4) && std::string(argv[2]) == c.name) chosen = &c;
  }
  if (!chosen) {
    std::fprintf(stderr, "usage: ddl_instructions ROWS CASE [CYCLES] (cases:");
    for (const Case& c : kCases) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, ")\n");
    return 1;
  }
  const long long rows = std::strtoll(argv[1], nullptr, 10);
  Value opened = pg_library::f_pg_library(
      Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(), now(), entropy()}));
  Value state = pg_library::get(opened, pg_library::library_result::kState);
  const std::string n = std::to_string(rows);
  const std::string load = " SELECT g, (g::bigint * 7919) % " + n + ", 'pad ' || g FROM generate_series(1, " + n + ") g";
  std::vector<std::string> setup;
  if (chosen->partitioned) {
    setup = {"CREATE TABLE pt (id int, k int, pad text) PARTITION BY RANGE (id)",
             "CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (1) TO (" + std::to_string(rows + 1) + ")",
             "INSERT INTO pt" + load};
  } else if (std::string(chosen->name) == "tables") {
    for (long long i = 0; i < rows; ++i) {
      const std::string name = "t" + std::to_string(i);
      setup.push_back("CREATE TABLE " + name + " (id int PRIMARY KEY, v text)");
      setup.push_back("INSERT INTO " + name + " VALUES (1, 'one')");
    }
  } else {
    setup = {"CREATE TABLE t (id int, k int, pad text)", "INSERT INTO t" + load};
  }
  if (chosen->setup) setup.push_back(chosen->setup);
  const long long cycles = argc == 4 ? std::strtoll(argv[3], nullptr, 10) : 0;
  for (long long i = 0; i < cycles; ++i) setup.insert(setup.end(), std::begin(kCycle), std::end(kCycle));
  for (const std::string& sql : setup) {
    if (failed(query(state, sql))) {
      std::fprintf(stderr, "ddl_instructions: %s failed\n", sql.c_str());
      return 1;
    }
  }
  pg_library::f_pg_library(Value::list({Value::text("checkpoint"), state}));
  COUNT_START();
  Value result = query(state, chosen->statement);
  COUNT_STOP();
  if (failed(result)) {
    std::fprintf(stderr, "ddl_instructions: %s failed\n", chosen->statement);
    return 1;
  }
  return 0;
}
