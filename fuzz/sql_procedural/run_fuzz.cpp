// Fuzzes procedural bodies end to end: each input is the body of a DO block
// run through the library entry against a small table, under a statement
// timeout that a watchdog raises after a quarter second, so a body that
// loops without end is cancelled like any long statement. Whatever the
// body, the entry raises nothing, a failure comes back as an SQL error that
// is no internal error (XX000), and the engine answers the next statement.
// Inputs with NUL, malformed UTF-8 or the block's own quote are skipped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"
#include "value/statement_cancel.h"

namespace {

using rt::Value;
using namespace pg_library;

void check(bool condition) {
  if (!condition) std::abort();
}

bool plain_text(std::string_view s) {
  size_t points = 0;
  return s.find('\0') == std::string_view::npos && rt::utf8_valid(s, &points);
}

const Value& clock_value() {
  static const Value clock = Value::integer(1765000000000000);
  return clock;
}
const Value& entropy() {
  static const Value bytes = Value::bytes(std::string(32, '\x2a'));
  return bytes;
}

// The report of one statement.
Value query(const Value& state, const std::string& sql) {
  Value result =
      f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), clock_value(), entropy()}));
  return get(result, library_result::kPayload);
}

std::string sqlstate(const Value& report_value) {
  const Value& error = get(report_value, report::kError);
  return error.is_null() ? std::string() : std::string(get(error, report_error::kSqlstate).text_view());
}

// Raises the statement flag after the timeout unless the run ends first.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) { rt::set_statement_cancellation(&flag_, &reason_); }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    rt::set_statement_cancellation(nullptr, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) flag_.store(true);
  }
  std::atomic<bool> flag_{false};
  std::atomic<int> reason_{int(rt::CancelReason::kStatementTimeout)};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (size > 4096 || !plain_text(body) || body.find("$fz$") != std::string_view::npos) return 0;
  Value opened = f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                           clock_value(), entropy()}));
  Value state = get(opened, library_result::kState);
  check(sqlstate(query(state, "CREATE TABLE t (id int PRIMARY KEY, x int)")).empty());
  check(sqlstate(query(state, "INSERT INTO t SELECT i, i % 3 FROM generate_series(1, 5) i")).empty());
  std::string code;
  {
    Watchdog watchdog;
    code = sqlstate(query(state, "DO $fz$" + std::string(body) + "$fz$"));
  }
  check(code != "XX000");
  Value next = query(state, "SELECT count(*) FROM t");
  check(sqlstate(next).empty());
  return 0;
}
