// The statement memory budget measured from the process's own peak: each
// growing value (aggregate states, built texts and arrays, recursive
// working tables, a protocol message) is refused with 54000 while the
// process stays under statement_mem_limit plus a small constant, and the
// session answers its next statement. Each case runs in a child process,
// whose peak resident size is reset before the statement and read after
// it, so one case's garbage never counts against another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsMeasured = false;  // shadow memory and quarantines count too
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPeakIsMeasured = false;
#else
constexpr bool kPeakIsMeasured = true;
#endif
#else
constexpr bool kPeakIsMeasured = true;
#endif

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kLimit = 64 * kMiB;
// What the process may hold past the limit: the engine's own tables, the
// test binary, one value being refused.
constexpr int64_t kSlack = 256 * kMiB;

int64_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size())) * 1024;
  }
  return -1;
}

// What a child reports: the summary of the answer, the summary of the
// statement after it, and the peak resident bytes while the case ran.
struct Outcome {
  std::string answer, next;
  int64_t peak = -1;
};

// Runs `work` in a fresh child over an open session whose limit is kLimit.
// The child's address space is capped, so a regression fails this test
// instead of the machine.
Outcome in_child(const std::function<std::string(Harness&)>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (kPeakIsMeasured) {
      rlimit cap{size_t(8) << 30, size_t(8) << 30};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    std::string report;
    {
      Harness h;
      h.open(1);
      h.send(1, query("SET statement_mem_limit = '" + std::to_string(kLimit / kMiB) + "MB'"));
      std::ofstream("/proc/self/clear_refs") << "5";
      std::string answer = work(h);
      int64_t peak = status_bytes("VmHWM:");
      std::string next = summary(h.send(1, query("SELECT 1")));
      report = answer + "\n" + next + "\n" + std::to_string(peak) + "\n";
    }
    ssize_t ignored = ::write(fds[1], report.data(), report.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome out;
  size_t a = text.find('\n'), b = a == std::string::npos ? a : text.find('\n', a + 1);
  if (b == std::string::npos) {
    out.answer = "child ended with status " + std::to_string(status);
    return out;
  }
  out.answer = text.substr(0, a);
  out.next = text.substr(a + 1, b - a - 1);
  out.peak = std::stoll(text.substr(b + 1));
  return out;
}

// The error's code and message, else the types and first values.
std::string error_summary(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return field(m, 'C') + " " + field(m, 'M');
  }
  return first_values(ms);
}

void expect_bounded(const Outcome& o, const std::string& what, const std::string& want) {
  EXPECT_EQ(o.answer, want) << what;
  EXPECT_EQ(o.next, "T:29 D:7 C:SELECT 1 Z:I") << what;
  if (kPeakIsMeasured) {
    EXPECT_LT(o.peak, kLimit + kSlack) << what << ": peak " << o.peak / kMiB << " MiB";
  }
}

constexpr const char* kOutOfMemory = "54000 out of memory";

TEST(StatementMemoryPeak, GrowingValuesAreRefusedWithinTheLimit) {
  struct Case {
    const char* sql;
    const char* want;
  };
  const Case kCases[] = {
      {"SELECT cardinality(array_agg(g)) FROM generate_series(1, 50000000) g", kOutOfMemory},
      {"SELECT length(string_agg(repeat('x', 10000000), '')) FROM generate_series(1, 200)", kOutOfMemory},
      {"WITH RECURSIVE r(n, p) AS (SELECT 1, ARRAY[1] UNION ALL SELECT n + 1, p || (n + 1) FROM r "
       "WHERE n < 100000) SELECT max(cardinality(p)) FROM r",
       kOutOfMemory},
      {"WITH RECURSIVE r(n, t) AS (SELECT 1, 'x' UNION ALL SELECT n + 1, t || repeat('x', 1000) FROM r "
       "WHERE n < 100000) SELECT max(length(t)) FROM r",
       kOutOfMemory},
      {"SELECT length(repeat('x', 1000000000))", kOutOfMemory},
      {"SELECT length(repeat('x', 100000000) || repeat('y', 100000000))", kOutOfMemory},
      // Operands that each fit alone, held together while the value is built.
      {"SELECT length(concat(repeat('a', 50000000), repeat('b', 50000000), repeat('c', 50000000), "
       "repeat('d', 50000000), repeat('e', 50000000), repeat('f', 50000000), repeat('g', 50000000)))",
       kOutOfMemory},
      {"SELECT cardinality(ARRAY[repeat('a', 50000000), repeat('b', 50000000), repeat('c', 50000000), "
       "repeat('d', 50000000), repeat('e', 50000000), repeat('f', 50000000), repeat('g', 50000000)])",
       kOutOfMemory},
      {"SELECT length(repeat('a', 40000000) || repeat('b', 40000000) || repeat('c', 40000000))", kOutOfMemory},
      // A recursive descent over a deep document yields each level's items
      // again for every later descent.
      {"SELECT count(*) FROM jsonb_path_query((repeat('[', 900) || repeat(']', 900))::jsonb, 'lax $.**.**.**')",
       kOutOfMemory},
      // Work under the limit runs to its end: each row's value is given back.
      {"SELECT count(*), max(length(repeat('x', 1000000) || 'y')) FROM generate_series(1, 300)", "T D:300 C Z"},
      {"SELECT length(string_agg(repeat('x', 100000), ',')) FROM generate_series(1, 200)",
       "T D:20000199 C Z"},
  };
  for (const Case& c : kCases) {
    Outcome o = in_child([&](Harness& h) { return error_summary(h.send(1, query(c.sql))); });
    expect_bounded(o, c.sql, c.want);
  }
}

// The messages of a header claiming `body` bytes and that many bytes sent
// in chunks of 1 MB, followed by `after`.
std::vector<Msg> send_long(Harness& h, char type, int64_t body, const std::string& after) {
  std::string header(1, type);
  put32(header, uint32_t(body + 4));
  std::vector<Msg> out = h.send(1, header);
  const std::string chunk(size_t{1} << 20, 'x');
  for (int64_t sent = 0; sent < body;) {
    size_t n = size_t(std::min<int64_t>(body - sent, int64_t(chunk.size())));
    std::vector<Msg> ms = h.send(1, chunk.substr(0, n));
    out.insert(out.end(), ms.begin(), ms.end());
    sent += int64_t(n);
  }
  std::vector<Msg> ms = h.send(1, after);
  out.insert(out.end(), ms.begin(), ms.end());
  return out;
}

// A message whose copies would pass the limit is dropped as it arrives and
// answered once it is through: the Query with its error and ReadyForQuery,
// an extended-protocol message with its error and a skip to the Sync, a
// CopyData with the end of its COPY.
TEST(StatementMemoryPeak, MessagesAboveTheLimitAreDroppedAsTheyArrive) {
  const int64_t body = 3 * kLimit;
  Outcome q = in_child([&](Harness& h) { return summary(send_long(h, 'Q', body, "")); });
  expect_bounded(q, "a Query of 3 times the limit", "E:54000 Z:I");
  Outcome p = in_child([&](Harness& h) { return summary(send_long(h, 'P', body, describe('S', "") + sync())); });
  expect_bounded(p, "a Parse of 3 times the limit", "E:54000 Z:I");
  Outcome copy = in_child([&](Harness& h) {
    h.send(1, query("CREATE TABLE t (a text)"));
    h.send(1, query("COPY t FROM STDIN"));
    return summary(send_long(h, 'd', body, frame('c', "")));
  });
  expect_bounded(copy, "a CopyData of 3 times the limit", "E:54000 Z:I");
  // A statement's text is held several times over on its road: one whose
  // copies would pass the limit is refused, a shorter one runs.
  auto text_query = [](int64_t bytes) {
    return [bytes](Harness& h) {
      return first_values(h.send(1, query("SELECT length('" + std::string(size_t(bytes), 'x') + "')")));
    };
  };
  expect_bounded(in_child(text_query(kLimit / 2)), "a Query of half the limit", "E:54000 Z");
  expect_bounded(in_child(text_query(kLimit / 16)), "a Query of a sixteenth of the limit",
                 "T D:" + std::to_string(kLimit / 16) + " C Z");
  Outcome detail = in_child([&](Harness& h) {
    std::vector<Msg> ms = send_long(h, 'Q', body, "");
    return ms.empty() ? std::string() : field(ms[0], 'D');
  });
  EXPECT_EQ(detail.answer, "Failed on request of size " + std::to_string(5 * body) +
                               " in a statement limited to " + std::to_string(kLimit / kMiB) + "MB.");
}

}  // namespace
}  // namespace server_test
