// The server's records that every stage of the engine shares: the engine
// configuration, server_state, session_record and statement_context. The
// server stage builds them; their slots are named in the generated header
// below (tools/shapes/sql_session.shapes), so that each stage reads them by
// name.
#pragma once

#include <cstddef>

#include "sql/base/generated/session.h"
#include "value/runtime.h"

namespace pg_library {

// The host value that the statement's server state holds in a slot (the
// calls the library entry gives each server for later stages), or null when
// the context has no server or the slot no host value: a context built
// without a server finds nothing and never raises.
inline const rt::HostObject* server_host(const rt::Value& ctx, size_t slot) noexcept {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kServer) return nullptr;
  const rt::Value& server_state = ctx.items()[ctx::kServer];
  if (!server_state.is_list() || server_state.items().size() <= slot) return nullptr;
  const rt::Value& held = server_state.items()[slot];
  return held.is_host() ? &held.host_object() : nullptr;
}

}  // namespace pg_library
