// The seams later stages fill at start-up: the query runner, the planner
// and executor of function bodies, the procedural call and the settings.
// (The evaluators of node families built elsewhere register in eval.cpp.)
// Written once before any statement runs and only read afterwards.
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/dispatch.h"

namespace pg_library {
namespace {

EvalHooks installed{};

}  // namespace

void set_eval_hooks(const EvalHooks& hooks) noexcept { installed = hooks; }
const EvalHooks& eval_hooks() noexcept { return installed; }

}  // namespace pg_library
