// The bounds of the row writers, each with why it holds.
#pragma once

#include <cstdint>

namespace pg_library::dml_limits {

// Referential actions nested inside one another: a row deleted by a
// cascade whose own children cascade, and so on. The chain is walked on an
// explicit stack; past this depth the statement fails as a native stack
// would, with 54001, instead of growing without end over a long chain of
// self-references.
inline constexpr int64_t kCascadeDepth = 1000;
inline constexpr const char* kCascadeSqlstate = "54001";
inline constexpr const char* kCascadeMessage = "stack depth limit exceeded";

// Row versions one UPDATE or DELETE may visit, and child versions its
// referential actions may visit: far beyond any table the engine holds in
// memory, a bound on the loops themselves.
inline constexpr int64_t kRowSteps = int64_t{1} << 40;
inline constexpr const char* kRowStepsMessage = "too many row versions visited by one statement";

// Triggers one walk of the database's trigger versions may visit (selection,
// lookup by name, the clones of a drop): a bound on the loops themselves.
inline constexpr int64_t kTriggerSteps = int64_t{1} << 32;

// Nodes one look over a bound expression may visit (whether a plan is a
// one-row expression): the binder's nesting budget keeps trees far smaller.
inline constexpr int64_t kExpressionSteps = int64_t{1} << 32;

// Passes of the deferred constraint triggers at one firing point: each pass
// fires the events the one before queued. A deferred trigger that queues
// itself again without end fails with 54001 here, as a nesting does.
inline constexpr int64_t kDeferredPasses = 1000;

// Event-trigger firings nested inside one another: a function that runs a
// DDL statement fires the event triggers of that statement inside its own
// firing. Past this depth the innermost firing fails with 54001 (the
// cascade's SQLSTATE and message), long before the engine-wide nesting
// budget is reached by the inventories and statements of each level.
inline constexpr int64_t kEventTriggerDepth = 32;

}  // namespace pg_library::dml_limits
