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

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace {

using rt::Value;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string startup() {
  std::string body;
  for (int s = 24; s >= 0; s -= 8) body.push_back(char(196608 >> s));
  for (const char* p : {"user", "postgres", "database", "postgres", ""}) {
    body += p;
    body.push_back('\0');
  }
  std::string out;
  uint32_t len = uint32_t(body.size() + 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(len >> s));
  return out + body;
}

Value step(const Value& state, const char* event, int64_t connection, const Value& data) {
  static const Value entropy = Value::bytes(std::string(32, '\x11'));
  return pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(connection), data, Value::integer(1765000000000000), entropy}));
}

void check_frames(const Value& answer) {
  for (const Value& out : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
    int64_t connection = pg_library::int_at(out, pg_library::output_entry::kConnection);
    check(connection == 1 || connection == 2);
    std::string_view b = pg_library::get(out, pg_library::output_entry::kBytes).bytes_view();
    size_t at = 0;
    while (at < b.size()) {
      check(b.size() - at >= 5);
      uint32_t len = (uint32_t(uint8_t(b[at + 1])) << 24) | (uint32_t(uint8_t(b[at + 2])) << 16) |
                     (uint32_t(uint8_t(b[at + 3])) << 8) | uint8_t(b[at + 4]);
      check(len >= 4 && len <= b.size() - at - 1);
      at += 1 + len;
    }
  }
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
