// The procedural language's bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library::pl_limits {

// Statements and loop iterations of one run of procedural code. A body may
// loop as long as the session lets it; the bound only keeps a runaway loop
// from running for ever where nothing cancels it (about an hour of work).
inline constexpr int64_t kStepBudget = int64_t{1} << 34;

// Nesting steps of a body's statements and blocks: each statement takes
// one and each block one more, so a block nested in another (BEGIN ...
// EXCEPTION ... END inside a block) takes two, and 1023 of them nest in the
// outer block. A nested block costs about 1.1 KB of stack to parse and
// 0.9 KB to run in a debug build, about four times that under
// AddressSanitizer: 1023 levels need under 5 MB of the 8 MB the engine's
// worker, the bridge's and the tests' threads get from the default stack
// limit, beside the statement that runs the body. A smaller stack (2 MB,
// glibc's default for threads when the limit is unlimited) ends a deep body
// at the stack check with the same 54001. PostgreSQL's grammar stops at
// about 3300 such blocks; the SQL parser's own budget, which bounded bodies
// before, stopped them at 127. Past it: 54001 "stack depth limit exceeded".
inline constexpr int32_t kNestingSteps = 2048;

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
