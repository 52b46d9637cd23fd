// The procedural language's bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library::pl_limits {

// Statements and loop iterations of one run of procedural code. A body may
// loop as long as the session lets it; the bound only keeps a runaway loop
// from running for ever where nothing cancels it (about an hour of work).
inline constexpr int64_t kStepBudget = int64_t{1} << 34;

// Levels of the engine's nesting budget a procedural call spends beside
// the ten of every routine call: its statements and blocks add native
// frames to each level of recursion.
inline constexpr int64_t kCallLevels = 10;

// The walk that tells whether a kept expression is pure: the lists it
// reads and those waiting on its stack. A larger expression is taken as
// impure and checked in full at each run.
inline constexpr size_t kPureNodes = 4096;
inline constexpr size_t kPureWalk = 256;

// A pure expression over integers and booleans that is computed straight
// from the variables: its nodes and their nesting. A larger one is
// computed by the expression evaluator.
inline constexpr size_t kFastNodes = 32;
inline constexpr size_t kFastDepth = 16;

}  // namespace pg_library::pl_limits
