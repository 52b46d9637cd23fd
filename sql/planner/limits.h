// The bounds of the planner, each with why it holds.
#pragma once

#include <cstdint>

namespace pg_library::planner_limits {

// Nodes one walk over a bound expression visits: a bound tree lives in
// memory, so this only keeps a corrupted tree from looping while the
// budget's probe keeps a cancelled worker responsive. The message is the
// executor's, whose walks share this one.
inline constexpr int64_t kSteps = int64_t{1} << 40;
inline constexpr const char* kStepsMessage = "query step limit exceeded";

// Trigger versions one search for a view's INSTEAD OF trigger visits: a
// bound on the loop itself, as the row writers' trigger walks have.
inline constexpr int64_t kTriggerScanSteps = int64_t{1} << 32;
inline constexpr const char* kTriggerScanMessage = "trigger walk budget exceeded";

}  // namespace pg_library::planner_limits
