// Fuzzes the server step with client frame streams after a valid startup.
// The input is cut into chunks (a leading byte gives each chunk's length),
// each one "data" step on one of two connections, so frames split across
// steps and sessions interleave. Whatever arrives, a step raises nothing:
// every outcome is an SQL error or a protocol error on the wire; each output
// entry names a connection that was open and carries whole frames.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/sql_server/wire.h"
#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace {

using rt::Value;

using fuzz_wire::check;
using fuzz_wire::startup;

Value step(const Value& state, const char* event, int64_t connection, const Value& data) {
  static const Value entropy = Value::bytes(std::string(32, '\x11'));
  return pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(connection), data, Value::integer(1765000000000000), entropy}));
}

void check_frames(const Value& answer) {
  for (const fuzz_wire::Frame& f : fuzz_wire::frames(answer)) check(f.connection == 1 || f.connection == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Value init = pg_library::f_pg_server(Value::list({Value::text("init"), Value(), Value::list()}));
    Value state = pg_library::get(init, pg_library::server_answer::kState);
    for (int64_t c : {1, 2}) {
      step(state, "connect", c, Value::integer(c));
      check_frames(step(state, "data", c, Value::bytes(startup())));
    }
    size_t at = 0;
    while (at < size) {
      uint8_t head = data[at++];
      int64_t connection = 1 + (head >> 7);
      size_t len = std::min<size_t>(head & 0x7F, size - at);
      Value chunk = Value::bytes(std::string_view(reinterpret_cast<const char*>(data + at), len));
      at += len;
      check_frames(step(state, "data", connection, chunk));
    }
    step(state, "disconnect", 1, Value());
    step(state, "disconnect", 2, Value());
  } catch (...) {
    std::abort();
  }
  return 0;
}
