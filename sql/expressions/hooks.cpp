// The seams later stages fill for the statements of a server: the query
// runner, the planner and executor of function bodies, the procedural call
// and the settings. They are held by the server state as one host value, so
// two engines in one process may run with different ones and no statement
// reads a process-wide pointer; the state is written once when the library
// entry starts it and only read afterwards.
#include <typeinfo>

#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

struct HooksHost final : rt::HostObject {
  explicit HooksHost(const EvalHooks& h) : hooks(h) {}
  EvalHooks hooks;
};

const EvalHooks kNoHooks{};

}  // namespace

void set_eval_hooks(const rt::Value& server_state, const EvalHooks& hooks) {
  put(server_state, server::kEvalHooks, rt::Value::host(new HooksHost(hooks)));
}

const EvalHooks& eval_hooks(const rt::Value& ctx) noexcept {
  // HooksHost is final: comparing the type is the cast, without its search.
  const rt::HostObject* host = server_host(ctx, server::kEvalHooks);
  if (host == nullptr || typeid(*host) != typeid(HooksHost)) return kNoHooks;
  return static_cast<const HooksHost*>(host)->hooks;
}

}  // namespace pg_library
