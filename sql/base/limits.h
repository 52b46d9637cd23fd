// The bounds of the storage layer, each with why it is what it is.
#pragma once

#include <cstdint>

namespace pg_library::limits {

// Entries of one B-tree leaf and separators of one internal node; a node
// that reaches one more is split at once. 48 keeps a node's search within
// six halvings and a split's copy within one small list.
inline constexpr int64_t kBtreeNodeMax = 48;

// Steps of one B-tree operation: descents, in-node searches and leaf walks.
// A tree of n entries has height under log24(n) + 1, so only the walks of
// ranges and of runs of equal keys are long; they are bounded by the entries
// a tree can hold in memory.
inline constexpr int64_t kBtreeSteps = int64_t{1} << 40;

// Steps of one walk over a database's catalogue lists, row versions,
// lock tables or a session's lists. Every such list lives in memory, so the
// bound only keeps a corrupted record from looping; the budget's probe keeps
// a cancelled worker responsive.
inline constexpr int64_t kCatalogueSteps = int64_t{1} << 40;

// Code points, bytes or list items one utility call walks: a text is at most
// 2^31 - 1 bytes (value/value.h) and a list of a statement fits in memory.
inline constexpr int64_t kUtilitySteps = int64_t{1} << 40;

// The longest integer a big-endian form or a power may produce: 2^20 bytes
// keeps a hostile length or exponent from exhausting memory.
inline constexpr int64_t kByteFormMax = int64_t{1} << 20;
inline constexpr int64_t kPowerStepsMax = int64_t{1} << 20;

// Nested evaluations of one statement: calls of user functions inside
// function bodies, and views expanded inside views. Each level runs the
// planner, executor and evaluator again on the native stack, a few hundred
// kilobytes at the deepest; 100 levels stay far inside a worker's 8 MB stack
// and far beyond any real nesting. One budget serves binder, evaluator and
// executor, so a function that expands a view that calls the function still
// stops at the same depth.
inline constexpr int64_t kNestingDepth = 100;
inline constexpr const char* kNestingSqlstate = "54001";
inline constexpr const char* kNestingMessage = "stack depth limit exceeded";

}  // namespace pg_library::limits
