// The bounds of the expression stage, each with why it is what it is. The
// nesting of user function calls, view expansions, binding and nested
// queries shares the engine-wide budget of sql/base/limits.h
// (limits::kNestingDepth).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/base/base.h"

namespace pg_library::expr_limits {

// Levels of one walk over a bound expression. The parser bounds nesting,
// but an operator chain (a + b + ... or a AND b AND ...) is one loop of the
// parser and one level of the tree per operator. An evaluator level costs
// two small frames; 2000 levels stay well inside a worker's stack, also
// under AddressSanitizer. Past it: 54001 "stack depth limit exceeded".
inline constexpr int kEvalDepth = 2000;

// Fraction digits of a number an interval is multiplied or divided by that
// reach the calendar's exact scaling, which keeps as many itself; rounding
// first keeps the unscaled digits within 64 bits for ordinary factors.
inline constexpr int32_t kIntervalScaleDigits = 18;

// Bytes of one text or byte-string value that a function builds (repeat,
// lpad, concat and the like), checked before anything is allocated:
// PostgreSQL's bound for one value (its largest allocation, the value's
// four-byte header included), past which it answers 54000 "requested
// length too large".
inline constexpr size_t kMaxValueBytes = size_t(limits::kMaxAllocBytes) - 4;

// Elements of one array value, checked before an array is built or widened
// by a subscripted assignment: PostgreSQL's bound, past which it answers
// 54000 "array size exceeds the maximum allowed (134217727)".
inline constexpr int64_t kMaxArrayElements = 134217727;

// Evaluations of a correlated EXISTS that run its subquery for each outer
// row before its rows are hashed once by the equalities that correlate it.
// A few outer rows keep the per-row run, which an index on the correlated
// column makes cheap, instead of reading the whole subquery once; past
// this many the one read costs less than the runs still to come.
inline constexpr int64_t kHashedSublinkAfter = 16;
// A correlated subquery's memo of rows by enclosing values: dropped when
// fewer than one lookup in kMemoHitShare finds its rows after kMemoTrial
// lookups; it holds at most kMemoRows rows.
inline constexpr int64_t kMemoTrial = 64;
inline constexpr int64_t kMemoHitShare = 8;
inline constexpr size_t kMemoRows = 20000;

// Settings of one session: the table's rows and custom names. A client
// could otherwise grow the list without end by SET of ever new names.
inline constexpr int64_t kSessionSettings = 10000;
inline constexpr const char* kSessionSettingsMessage = "session settings limit exceeded";

// The largest statement_timeout and lock_timeout in milliseconds, as
// PostgreSQL's own (INT_MAX).
inline constexpr int64_t kTimeoutMaxMs = 2147483647;

}  // namespace pg_library::expr_limits
