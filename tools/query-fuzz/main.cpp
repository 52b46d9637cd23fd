// velmar-query-fuzz: a randomized tester for logic faults of the SQL engine,
// run in-process through the library entry. Each case is a fresh engine with
// a random schema and rows; its checks are queries whose rows must agree by
// an oracle that needs no second database:
//
//   tlp    ternary logic partitioning: a query's rows are the union of its
//          rows under WHERE P, WHERE NOT P and WHERE P IS NULL; the same for
//          an inner join's ON, for DISTINCT and GROUP BY (as sets), HAVING,
//          and count/sum/min/max/bool_and/bool_or, with or without FILTER,
//          recombined over the three
//   norec  the rows WHERE P keeps are the rows whose (P) IS TRUE, computed
//          in the select list without a filter; count(*) WHERE P is the
//          number of those rows
//   index  a query over tables with keys, indexes and partitions gives the
//          rows of the same query over plain twins with the same rows
//
// A failing case is cut down (setup groups left out while it still fails)
// and printed as a self-contained SQL script; the exit status is 1.
//
//   velmar-query-fuzz --oracle tlp|norec|index [--seed N] [--cases N]
//                     [--seconds S] [--known-faults] [--quiet] [--slow-ms N]
//   velmar-query-fuzz --oracle postgres --emit [--seed N] [--cases N]
//   velmar-query-fuzz --replay FILE
//
// --cases bounds the cases drawn (seeds N, N+1, ...) and --seconds the time;
// whichever ends first stops the run. --known-faults also draws constructs
// whose faults are known and mended elsewhere (outer columns in a lateral
// subquery's select list); --show-void N prints the first N refused queries
// and setup statements, --slow the checks over 0.2 s. --slow-ms N prints each
// query that takes longer than N ms with its time, after its case's setup
// (once per case), as a script for --replay or psql; a slow query is no
// finding. --emit prints the cases
// instead (lines "G" starting a setup group, "S sql" its statements, "Q sql"
// and "O sql" unordered and ordered queries, "E" ending a case) for
// tools/query-fuzz/postgres.py, which runs them beside PostgreSQL 15.
//
// The tests run `--seed 1 --cases 12` of each in-process oracle. A long
// run, one process per oracle:
//   for o in tlp norec index; do nice -n 10 build/tools/query-fuzz/velmar-query-fuzz
//     --oracle $o --seed 1 --seconds 3600 > fuzz-$o.log & done
// Numbers compare without their scale's trailing zeros and zero's sign:
// DISTINCT, GROUP BY, min and max may keep any of equal numbers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/base/slots.h"
#include "sql/library/library.h"
#include "sql/types/types.h"
#include "tools/query-fuzz/generator.h"

namespace {

using rt::Value;
using namespace pg_library;
using namespace query_fuzz;

// A statement's outcome: its rows as texts (a value "\x01" for NULL, values
// separated by "\x1f") or its error.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> rows;
};

constexpr char kNull = '\x01', kSeparator = '\x1f';

class Engine {
 public:
  Engine() {
    Value r = f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                        clock(), entropy()}));
    state_ = get(r, library_result::kState);
  }
  Outcome run(const std::string& sql) {
    Value r = f_pg_library(
        Value::list({Value::text("query"), state_, Value::text(sql), Value::list(), clock(), entropy()}));
    state_ = get(r, library_result::kState);
    const Value& report = get(r, library_result::kPayload);
    Outcome out;
    const Value& error = get(report, report::kError);
    if (!error.is_null()) {
      out.error = std::string(get(error, report_error::kSqlstate).text_view()) + " " +
                  std::string(get(error, report_error::kMessage).text_view());
      return out;
    }
    out.ok = true;
    // A character(n) value's trailing spaces do not count: '' and ' ' are
    // one value to DISTINCT and GROUP BY, which keep either.
    std::vector<bool> padded;
    const std::string bpchar = std::to_string(oid::kBpchar);
    for (const Value& column : list_items(report, report::kColumns)) {
      const Value& type = get(column, report_column::kTypeOid);  // its number as text
      padded.push_back(type.is_text() && type.text_view() == bpchar);
    }
    for (const Value& row : list_items(report, report::kRows)) {
      std::string text;
      size_t at = 0;
      for (const Value& v : record_items(row)) {
        if (at > 0) text += kSeparator;
        const bool trim = at < padded.size() && padded[at];
        ++at;
        if (v.is_null()) {
          text += kNull;
        } else if (v.is_text()) {
          std::string_view t = v.text_view();
          if (trim) t = t.substr(0, t.find_last_not_of(' ') + 1);
          text += t;
        } else {
          text += std::to_string(int_of(v));
        }
      }
      out.rows.push_back(std::move(text));
    }
    return out;
  }

 private:
  static Value clock() { return Value::integer(1765000000000000); }
  static Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
  Value state_;
};

std::string printable(const std::string& row) {
  std::string out;
  for (char c : row) {
    if (c == kNull) {
      out += "NULL";
    } else if (c == kSeparator) {
      out += " | ";
    } else {
      out += c;
    }
  }
  return out;
}

// Setup statements refused, by their first words and error, for --stats.
std::map<std::string, long>* setup_refusals = nullptr;
bool show_setup = false;

void run_setup(Engine& e, const std::vector<std::vector<std::string>>& setup) {
  for (const auto& group : setup) {
    for (const std::string& sql : group) {
      Outcome o = e.run(sql);
      if (o.ok) continue;
      if (setup_refusals) ++(*setup_refusals)[sql.substr(0, sql.find(' ', 7)) + ": " + o.error.substr(0, 70)];
      if (show_setup && o.error.substr(0, 5) != "23505" && o.error.substr(0, 5) != "23502") {
        std::printf("-- setup refused: %s\n%s\n", o.error.c_str(), sql.c_str());
      }
      break;
    }
  }
}

// A number's text without the trailing zeros of its scale, and zero without
// its sign: equal numbers that print differently (1.5 and 1.50, 0 and -0)
// are one value to DISTINCT, GROUP BY, min and max, which keep either.
std::string canonical_number(const std::string& v) {
  size_t i = v[0] == '-' ? 1 : 0, digits = 0, dot = std::string::npos;
  for (size_t j = i; j < v.size(); ++j) {
    if (v[j] == '.' && dot == std::string::npos) {
      dot = j;
    } else if (v[j] >= '0' && v[j] <= '9') {
      ++digits;
    } else {
      return v;
    }
  }
  if (!digits) return v;
  std::string out = v;
  if (dot != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

std::string canonical(const std::string& row) {
  std::string out, value;
  for (size_t i = 0; i <= row.size(); ++i) {
    if (i == row.size() || row[i] == kSeparator) {
      out += canonical_number(value);
      if (i < row.size()) out += kSeparator;
      value.clear();
    } else {
      value += row[i];
    }
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> distinct(std::vector<std::string> v) {
  v = sorted(std::move(v));
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// What a check found: nothing, a query refused (the check is void) or a
// disagreement, with the rows each side gave.
struct Verdict {
  enum Kind { kAgree, kVoid, kDisagree } kind = kAgree;
  std::string why, sql;
  size_t base_rows = 0;
  std::vector<std::string> expected, actual;
};

// --slow-ms: the bound, and the setup of the case being judged, printed
// before its first slow query.
long slow_ms = -1;
const std::vector<std::vector<std::string>>* slow_setup = nullptr;

Outcome timed_run(Engine& e, const std::string& sql) {
  if (slow_ms < 0) return e.run(sql);
  auto began = std::chrono::steady_clock::now();
  Outcome o = e.run(sql);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  if (ms > double(slow_ms)) {
    if (slow_setup) {
      std::printf("-- slow case setup:\n");
      for (const auto& group : *slow_setup) {
        for (const std::string& s : group) std::printf("%s;\n", s.c_str());
      }
      slow_setup = nullptr;
    }
    std::printf("-- slow %.0f ms%s:\n%s;\n", ms, o.ok ? "" : (" (" + o.error.substr(0, 5) + ")").c_str(), sql.c_str());
    std::fflush(stdout);
  }
  return o;
}

Verdict judge(Engine& e, const Check& c) {
  Verdict v;
  Outcome base = timed_run(e, c.base);
  if (!base.ok) {
    v.kind = Verdict::kVoid;
    v.why = base.error;
    v.sql = c.base;
    return v;
  }
  std::vector<std::string> combined;
  for (const std::string& sql : c.others) {
    Outcome o = timed_run(e, sql);
    if (!o.ok) {
      v.kind = Verdict::kVoid;
      v.why = o.error;
      v.sql = sql;
      return v;
    }
    combined.insert(combined.end(), o.rows.begin(), o.rows.end());
  }
  v.base_rows = base.rows.size();
  std::vector<std::string> expected, actual;
  for (const std::string& row : base.rows) expected.push_back(canonical(row));
  for (const std::string& row : combined) actual.push_back(canonical(row));
  switch (c.agreement) {
    case Agreement::kMultiset:
      expected = sorted(expected);
      actual = sorted(actual);
      break;
    case Agreement::kSet:
      expected = sorted(expected);
      actual = distinct(actual);
      break;
    case Agreement::kList:
      break;
    case Agreement::kFilterTrue: {
      std::vector<std::string> kept;
      for (const std::string& row : actual) {
        size_t cut = row.rfind(kSeparator);
        if (row.substr(cut + 1) == "t") kept.push_back(row.substr(0, cut));
      }
      expected = sorted(expected);
      actual = sorted(kept);
      break;
    }
    case Agreement::kCountTrue: {
      int64_t n = std::count(actual.begin(), actual.end(), std::string("t"));
      actual = {std::to_string(n)};
      break;
    }
  }
  if (expected != actual) {
    v.kind = Verdict::kDisagree;
    v.expected = expected;
    v.actual = actual;
  }
  return v;
}

bool still_fails(const std::vector<std::vector<std::string>>& setup, const Check& c) {
  Engine e;
  run_setup(e, setup);
  return judge(e, c).kind == Verdict::kDisagree;
}

// Leaves out setup groups, halves first, then one at a time, while the
// check still disagrees.
std::vector<std::vector<std::string>> minimise(std::vector<std::vector<std::string>> setup, const Check& c) {
  for (size_t chunk = std::max<size_t>(1, setup.size() / 2);; chunk /= 2) {
    for (size_t i = 0; i < setup.size();) {
      std::vector<std::vector<std::string>> fewer = setup;
      fewer.erase(fewer.begin() + long(i), fewer.begin() + long(std::min(setup.size(), i + chunk)));
      if (still_fails(fewer, c)) {
        setup = std::move(fewer);
      } else {
        i += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return setup;
}

void print_rows(const char* title, const std::vector<std::string>& rows) {
  std::printf("-- %s (%zu rows):\n", title, rows.size());
  for (size_t i = 0; i < rows.size() && i < 40; ++i) std::printf("--   %s\n", printable(rows[i]).c_str());
}

const char* agreement_name(Agreement a) {
  switch (a) {
    case Agreement::kMultiset:
      return "the base rows equal the union of the others' rows";
    case Agreement::kSet:
      return "the distinct base rows equal the distinct union of the others' rows";
    case Agreement::kList:
      return "the base rows equal the other's rows in order";
    case Agreement::kFilterTrue:
      return "the base rows equal the other's rows whose last column is true";
    case Agreement::kCountTrue:
      return "the base count equals the number of the other's rows that are true";
  }
  return "";
}

void report_finding(const char* oracle, uint64_t seed, const std::vector<std::vector<std::string>>& setup,
                    const Check& c) {
  long bound = slow_ms;
  slow_ms = -1;  // the cut-down runs report no slow queries
  std::vector<std::vector<std::string>> small = minimise(setup, c);
  Engine e;
  run_setup(e, small);
  Verdict v = judge(e, c);
  std::printf("-- finding: oracle %s, case seed %llu: %s\n", oracle, static_cast<unsigned long long>(seed),
              agreement_name(c.agreement));
  for (const auto& group : small) {
    for (const std::string& sql : group) std::printf("%s;\n", sql.c_str());
  }
  std::printf("-- base:\n%s;\n", c.base.c_str());
  for (const std::string& o : c.others) std::printf("-- other:\n%s;\n", o.c_str());
  print_rows("expected", v.expected);
  print_rows("actual", v.actual);
  std::printf("\n");
  slow_ms = bound;
  std::fflush(stdout);
}

void emit(const Case& c) {
  for (const auto& group : c.setup) {
    std::printf("G\n");
    for (const std::string& sql : group) std::printf("S %s\n", sql.c_str());
  }
  for (const Check& check : c.checks) {
    std::printf("%c %s\n", check.ordered ? 'O' : 'Q', check.base.c_str());
    for (const std::string& o : check.others) {
      if (o != check.base) std::printf("%c %s\n", check.ordered ? 'O' : 'Q', o.c_str());
    }
  }
  std::printf("E\n");
}

// Runs a script (statements ending with ";" at a line's end, "--" lines
// skipped) and prints each statement's rows or error: a finding replayed.
int replay(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return 2;
  std::string text, line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  std::fclose(f);
  Engine e;
  std::string sql;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("--", 0) == 0 || line.empty()) continue;
    sql += (sql.empty() ? "" : "\n") + line;
    if (sql.back() != ';') continue;
    sql.pop_back();
    Outcome o = e.run(sql);
    std::printf("%s\n", sql.c_str());
    if (!o.ok) std::printf("  error %s\n", o.error.c_str());
    for (const std::string& row : o.rows) std::printf("  %s\n", printable(row).c_str());
    sql.clear();
  }
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: velmar-query-fuzz --oracle tlp|norec|index|postgres [--seed N] [--cases N] [--seconds S]\n"
               "                         [--known-faults] [--emit] [--quiet]\n"
               "                         [--slow] [--slow-ms N] [--show-void N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string oracle = "tlp";
  uint64_t seed = 1;
  long cases = -1;
  double seconds = -1;
  bool emitting = false, quiet = false;
  long show_void = 0;
  bool show_slow = false;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (flag == "--replay") {
      return replay(next().c_str());
    } else if (flag == "--oracle") {
      oracle = next();
    } else if (flag == "--seed") {
      seed = std::strtoull(next().c_str(), nullptr, 10);
    } else if (flag == "--cases") {
      cases = std::strtol(next().c_str(), nullptr, 10);
    } else if (flag == "--seconds") {
      seconds = std::strtod(next().c_str(), nullptr);
    } else if (flag == "--known-faults") {
      options.known_faults = true;
    } else if (flag == "--emit") {
      emitting = true;
    } else if (flag == "--show-void") {
      show_void = std::strtol(next().c_str(), nullptr, 10);
      show_setup = true;
    } else if (flag == "--slow") {
      show_slow = true;
    } else if (flag == "--slow-ms") {
      slow_ms = std::strtol(next().c_str(), nullptr, 10);
    } else if (flag == "--quiet") {
      quiet = true;
    } else {
      usage();
    }
  }
  static const std::map<std::string, Oracle> oracles = {
      {"tlp", Oracle::kTlp}, {"norec", Oracle::kNorec}, {"index", Oracle::kIndex}, {"postgres", Oracle::kPostgres}};
  auto found = oracles.find(oracle);
  if (found == oracles.end()) usage();
  options.oracle = found->second;
  if (cases < 0 && seconds < 0) cases = 100;
  if (options.oracle == Oracle::kPostgres && !emitting) usage();

  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  long drawn = 0, queries = 0, agreed = 0, voided = 0, findings = 0, empty = 0;
  std::map<std::string, long> refusals, setup_stats;
  if (!quiet) setup_refusals = &setup_stats;
  for (uint64_t s = seed;; ++s) {
    if (cases >= 0 && drawn >= cases) break;
    if (seconds >= 0 && elapsed() >= seconds) break;
    Case c = draw_case(s, options);
    ++drawn;
    if (emitting) {
      emit(c);
      continue;
    }
    Engine e;
    run_setup(e, c.setup);
    slow_setup = &c.setup;
    for (const Check& check : c.checks) {
      queries += 1 + long(check.others.size());
      auto began = elapsed();
      Verdict v = judge(e, check);
      if (show_slow && elapsed() - began > 0.2) std::printf("-- slow %.2f s: %s\n", elapsed() - began, check.base.c_str());
      if (v.kind == Verdict::kAgree) {
        ++agreed;
        if (v.base_rows == 0) ++empty;
      } else if (v.kind == Verdict::kVoid) {
        ++voided;
        if (show_void-- > 0) std::printf("-- void: %s\n%s\n", v.why.c_str(), v.sql.c_str());
        ++refusals[v.why.substr(0, v.why.find(' ', 6) == std::string::npos ? v.why.size() : 60)];
      } else {
        ++findings;
        report_finding(oracle.c_str(), s, c.setup, check);
      }
    }
  }
  if (emitting) return 0;
  std::printf("-- %s: %ld cases, %ld queries, %ld checks agreed (%ld over no rows), %ld void, %ld findings, %.1f s\n",
              oracle.c_str(), drawn, queries, agreed, empty, voided, findings, elapsed());
  if (!quiet) {
    for (const auto& [why, n] : setup_stats) std::printf("--   %6ld setup refused: %s\n", n, why.c_str());
    std::vector<std::pair<long, std::string>> top;
    for (const auto& [why, n] : refusals) top.push_back({n, why});
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < top.size() && i < 25; ++i) std::printf("--   %6ld void: %s\n", top[i].first, top[i].second.c_str());
  }
  return findings ? 1 : 0;
}
