// The bounds of the query executor, each with why it holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library::executor_limits {

// Rows one statement may hold at once in a FROM result, a join's output or a
// query's entries. Every row lives in memory; the bound turns a runaway
// cross product into an error instead of exhausting memory.
inline constexpr int64_t kRows = int64_t{1} << 28;
inline constexpr const char* kRowsMessage = "query result row limit exceeded";

// Candidate versions, probes and key comparisons of one scan or sort: the
// tables are in memory, so this only keeps a corrupted structure from
// looping while the budget's probe keeps a cancelled worker responsive.
inline constexpr int64_t kSteps = int64_t{1} << 40;
inline constexpr const char* kStepsMessage = "query step limit exceeded";

// Result rows of one recursive query: a recursion without an end is easy to
// write and would otherwise run until the row limit above. Past it: 54001
// "recursive query exceeded this engine's limit of 1000000 rows".
inline constexpr int64_t kRecursiveRows = 1000000;

// Nodes read to tell whether a recursive WITH query may give other rows on
// a second run: a query past it counts as one that may, and is read whole.
inline constexpr size_t kVolatileWalkSteps = 100000;

// Joined rows up to which a catalogue entry joined to them is built once per
// row with the key that row fixes; past it, once for all, its rows hashed
// or looped over.
inline constexpr size_t kKeyedCatalogueRows = 16;

}  // namespace pg_library::executor_limits
