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

// The nesting of one statement, in levels: a binding step (an expression
// inside an expression, a query or FROM item inside a query) and a query
// the executor runs inside another (a subquery, a WITH query read by
// another, a set operation's branch) each take one level for as long as they
// last, a call of a user function or the expansion of a view
// kCallLevels. A level is a handful of native frames, about 2 KB (a few
// times that under AddressSanitizer), so 1000 levels stay inside a worker's
// 8 MB stack; a call runs binder, executor and evaluator again beneath it,
// hence its ten levels. One budget serves binder and executor alike: a
// chain of WITH queries each reading the one before is as deep when it runs
// as a query nested as often, and a function that expands a view that calls
// the function stops at the same depth. On a thread of a larger stack the
// calls' levels have as many more as its size is 8 MB's multiple
// (sql/base/nesting.cpp), while the others keep to kNestingDepth: they
// bound the depth of one statement's trees, which images store.
inline constexpr int64_t kNestingDepth = 1000;
inline constexpr int64_t kCallLevels = 10;
inline constexpr const char* kNestingSqlstate = "54001";
inline constexpr const char* kNestingMessage = "stack depth limit exceeded";
// PostgreSQL's hint, naming its default max_stack_depth.
inline constexpr const char* kNestingHint =
    "Increase the configuration parameter \"max_stack_depth\" (currently 2048kB), after ensuring the platform's "
    "stack depth limit is adequate.";

// The memory one statement may hold (statement_mem_limit), as the setting
// shows it. 2GB by default: PostgreSQL builds single values up to 1GB, and
// the engine's values take up to about twice their PostgreSQL size, so a
// statement that builds one such value still fits, while a few sessions at
// their limit stay well inside a desktop machine. The range, in kB, is that
// of PostgreSQL's memory settings (work_mem).
inline constexpr const char* kMemoryDefault = "2GB";
inline constexpr int64_t kMemoryMinKb = 64;
inline constexpr int64_t kMemoryMaxKb = 2147483647;

// Bytes a statement holds before its first look at the setting: the least
// limit there can be, so that a statement below it never reads its session.
inline constexpr int64_t kMemoryFirstLook = kMemoryMinKb * 1024;

// PostgreSQL's largest single allocation (MaxAllocSize): no value the
// engine builds is larger, as none of PostgreSQL's is.
inline constexpr int64_t kMaxAllocBytes = 0x3fffffff;

// The columns of one table, dropped ones included, as PostgreSQL bounds
// them (MaxHeapAttributeNumber). Past it: 54011 "tables can have at most
// 1600 columns".
inline constexpr int64_t kMaxTableColumns = 1600;

// The output columns of one query level or RETURNING list, as PostgreSQL
// bounds its target lists: a RowDescription counts columns in 16 bits. Past
// it: 54011 "target lists can have at most 1664 entries".
inline constexpr int64_t kMaxTargetEntries = 1664;

}  // namespace pg_library::limits
