// One walk over a bound expression for the planner and the placement of
// WHERE conjuncts: nodes in order, through their operand slots only (never
// into constants, name lists or the queries of sublinks), on an explicit
// stack with a step budget. A plain list of nodes is walked item by item.
#pragma once

#include <functional>

#include "value/runtime.h"

namespace pg_library {

enum class Visit { kDescend, kSkip, kStop };

// False when the visitor stopped the walk.
bool walk_nodes(const rt::Value& expression, const std::function<Visit(const rt::Value& node)>& visit);

}  // namespace pg_library
