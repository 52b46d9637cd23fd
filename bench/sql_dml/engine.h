// An engine opened through the library entry for the write benchmarks: one
// session, statements by the "query" operation, transactions by "begin" and
// "commit"; parameters are [value text or null, type OID] pairs. A statement
// that fails aborts the benchmark.
#pragma once

#include <cstdlib>
#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace sql_bench {

using rt::Value;
using namespace pg_library;

inline Value entropy() { return Value::bytes(std::string(32, '\x07')); }
inline Value clock() { return Value::integer(1765000000000000); }

struct Engine {
  Value state;
  Engine() {
    state = get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                          clock(), entropy()})),
                library_result::kState);
  }
  // The statement's report; aborts on an error.
  Value query(const std::string& sql, const Value& parameters = Value::list()) {
    Value r = f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), parameters, clock(),
                                        entropy()}));
    Value report = get(r, library_result::kPayload);
    if (!get(report, report::kError).is_null()) std::abort();
    return report;
  }
  void begin() { transaction("begin"); }
  void commit() { transaction("commit"); }

 private:
  void transaction(const char* op) {
    f_pg_library(Value::list({Value::text(op), state, Value::text(""), Value::list(), clock(), entropy()}));
  }
};

}  // namespace sql_bench
