// The bound-expression walk (see walk.h).
#include "sql/planner/walk.h"

#include <algorithm>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/planner/limits.h"
#include "value/budget.h"

namespace pg_library {

// Visits depth-first, a node before its operands; a null or other non-list expression never
// reaches the visitor and yields true.
bool walk_nodes(const rt::Value& expression, const std::function<Visit(const rt::Value& node)>& visit) {
  std::vector<rt::Value> stack{expression};
  rt::Budget budget(planner_limits::kSteps, planner_limits::kStepsMessage);
  while (!stack.empty()) {
    // Every popped value costs a step, plain lists and non-list values included, not just visited
    // nodes.
    budget.spend();
    // Taken off the stack before anything is pushed, since a push may reallocate the vector and
    // leave a reference into it dangling.
    rt::Value e = std::move(stack.back());
    stack.pop_back();
    if (!e.is_list()) continue;
    if (!f_ex_is_node(e)) {
      const rt::ValueList& items = e.items();
      for (size_t i = items.size(); i-- > 0;) stack.push_back(items[i]);
      continue;
    }
    Visit v = visit(e);
    if (v == Visit::kStop) return false;
    if (v == Visit::kSkip) continue;
    // Operands go on the stack reversed, so the first is walked first.
    size_t base = stack.size();
    f_ex_operands(e, stack);
    // Only the part from base on is turned round, so siblings still waiting keep their place: [x]
    // plus operands a, b becomes [x, b, a], and a is popped next.
    std::reverse(stack.begin() + std::ptrdiff_t(base), stack.end());
  }
  return true;
}

}  // namespace pg_library
