// One DDL statement through the library entry, as a database item runs it,
// for callgrind: a table of ROWS rows is loaded and checkpointed, then the
// instrumentation runs around the one statement, the durable note of its
// step included.
//
//   ddl_instructions ROWS index|table
//
// "index" is CREATE INDEX over the loaded table, "table" a CREATE TABLE
// beside it.
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ddl_instructions ROWS index|table\n");
    return 1;
  }
  const long long rows = std::strtoll(argv[1], nullptr, 10);
  const std::string what = argv[2];
  if (what != "index" && what != "table") {
    std::fprintf(stderr, "ddl_instructions: unknown statement %s\n", argv[2]);
    return 1;
  }
  Value opened = pg_library::f_pg_library(
      Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(), now(), entropy()}));
  Value state = pg_library::get(opened, pg_library::library_result::kState);
  const std::string n = std::to_string(rows);
  for (const std::string& sql : {std::string("CREATE TABLE t (id int, k int, pad text)"),
                                 "INSERT INTO t SELECT g, (g::bigint * 7919) % " + n + ", 'pad ' || g FROM generate_series(1, " +
                                     n + ") g"}) {
    if (failed(query(state, sql))) {
      std::fprintf(stderr, "ddl_instructions: %s failed\n", sql.c_str());
      return 1;
    }
  }
  pg_library::f_pg_library(Value::list({Value::text("checkpoint"), state}));
  const std::string statement = what == "index" ? "CREATE INDEX t_k ON t (k)" : "CREATE TABLE other (x int)";
  COUNT_START();
  Value result = query(state, statement);
  COUNT_STOP();
  if (failed(result)) {
    std::fprintf(stderr, "ddl_instructions: %s failed\n", statement.c_str());
    return 1;
  }
  return 0;
}
