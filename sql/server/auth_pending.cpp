// Authentication until the credential exchanges land: the configured
// method is read, salts come from the step's random stream, and a
// password message is refused, so no session is admitted without the
// method the configuration names.
#include "digest/random_stream.h"
#include "sql/roles/roles.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"

namespace pg_library {

rt::Value f_sv_auth_method(const rt::Value& state) {
  rt::Value entries = f_sv_config_values(get(state, server::kConfig), rt::Value::text("auth"));
  if (entries.items().empty()) return rt::Value::text("trust");
  return get(entries.items()[0], config::kValue);
}

bool f_sv_stored_scram(const rt::Value&, const rt::Value&) { return false; }

rt::Value f_sv_password(const rt::Value& state, const rt::Value& session, const rt::Value&) {
  return f_sv_fatal(state, session, rt::Value::text("28P01"),
                    rt::Value::text("password authentication is not supported by this engine"));
}

rt::Value f_sv_random(const rt::Value& state, const rt::Value&, const rt::Value& count) {
  rt::Value stream = f_ro_step_stream(state);
  rt::r_assert(rt::Value::boolean(!stream.is_null()), rt::Value::text("the step supplies no entropy"));
  return f_rs_bytes(stream, count);
}

}  // namespace pg_library
