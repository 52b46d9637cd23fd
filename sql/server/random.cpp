// The server's draws from the step's random stream (salts and nonces of
// authentication). A step without entropy that needs random bytes is a
// misuse of the engine by its host, never something a client causes: the
// draw raises. Statements that need a verifier record 0A000 instead
// (f_ro_encrypt).
#include "digest/random_stream.h"
#include "sql/roles/roles.h"
#include "sql/server/server.h"

namespace pg_library {

rt::Value f_sv_random(const rt::Value& state, const rt::Value&, const rt::Value& count) {
  rt::Value stream = f_ro_step_stream(state);
  if (stream.is_null()) rt::fail("the server step needs entropy for random bytes, and the host supplied none");
  return f_rs_bytes(stream, count);
}

}  // namespace pg_library
