// The query generator of velmar-query-fuzz: random schemas (typed columns,
// char(n) among them, keys, checks, indexes, range, list and hash
// partitions, views over tables and joins, row policies, a last column added
// with a constant default after rows are stored), random rows with nulls,
// NaN, equal numerics at different scales, infinities, empty and long
// texts, and random queries over them
// (joins of every kind, on a condition or USING, LATERAL, subqueries,
// grouping, aggregates with FILTER or DISTINCT, set operations, WITH,
// materialized or not, WITH RECURSIVE, ORDER BY and LIMIT), each drawn as a
// check of one oracle.
//
// A case is self-contained: its setup is a list of groups, each run in order
// until its first error (a row refused by the main table is not written to
// its twin either), and its check names the queries whose rows must agree.
// The same seed always draws the same case.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace query_fuzz {

enum class Oracle { kTlp, kNorec, kIndex, kPostgres };

// How a check's queries must agree with its base query.
enum class Agreement {
  kMultiset,     // base rows = the union of every other query's rows
  kSet,          // distinct base rows = distinct union of the others
  kList,         // base rows = the first other query's rows, in order
  kFilterTrue,   // base rows = the other's rows whose last column is true, less it
  kCountTrue,    // base's one value = the other's rows whose only column is true
};

struct Check {
  Agreement agreement = Agreement::kMultiset;
  std::string base;
  std::vector<std::string> others;
  bool ordered = false;  // every query's order is decided by its ORDER BY
};

struct Case {
  std::vector<std::vector<std::string>> setup;
  std::vector<Check> checks;
};

// What the generator may draw. Constructs of faults mended elsewhere are off
// unless `known_faults` is set.
struct Options {
  Oracle oracle = Oracle::kTlp;
  bool known_faults = false;
  int checks_per_case = 24;
};

Case draw_case(uint64_t seed, const Options& options);

}  // namespace query_fuzz
