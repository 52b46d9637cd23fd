// An engine opened through the library entry for the write benchmarks: one
// session, statements by the "query" operation, transactions by "begin" and
// "commit"; parameters are [value text or null, type OID] pairs. A statement
// that fails aborts the benchmark.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

#include "sql/base/slots.h"
#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace sql_bench {

using rt::Value;
using namespace pg_library;

inline Value entropy() { return Value::bytes(std::string(32, '\x07')); }
inline Value clock() { return Value::integer(1765000000000000); }

// The host's own words, clock reading and entropy are values it makes once,
// as a host keeps its statement texts, and so is its request: the entry
// reads a request and keeps none of it, so each call replaces the word, text
// and parameters in place. What the engine does with them is counted whole.
struct Engine {
  Value state;
  Value query_word = Value::text("query"), begin_word = Value::text("begin"), commit_word = Value::text("commit"),
        no_text = Value::text(""), no_parameters = Value::list(), now = clock(), drawn = entropy();
  Value request;
  Engine() {
    state = get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                          clock(), entropy()})),
                library_result::kState);
    request = Value::list({query_word, state, no_text, no_parameters, now, drawn});
  }
  // The statement's report; aborts on an error.
  Value query(const std::string& sql, const Value& parameters = Value::list()) {
    return query(Value::text(sql), parameters);
  }
  Value query(const Value& sql, const Value& parameters) {
    Value& word = ref(request, library_request::kWord);
    if (!word.same(query_word)) word = query_word;
    put(request, library_request::kSql, sql);
    put(request, library_request::kParameters, parameters);
    // A result only the host holds gives its report over.
    Value r = f_pg_library(request);
    Value report = rt::is_sole_open_list(r) ? std::move(ref(r, library_result::kPayload))
                                            : get(r, library_result::kPayload);
    if (!get(report, report::kError).is_null()) std::abort();
    return report;
  }
  void begin() { transaction(begin_word); }
  void commit() { transaction(commit_word); }

 private:
  // The other words read no text or parameters: the last query's stay.
  void transaction(const Value& op) {
    put(request, library_request::kWord, op);
    f_pg_library(request);
  }
};

}  // namespace sql_bench
