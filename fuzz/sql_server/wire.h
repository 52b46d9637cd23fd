// What the server fuzz targets share: the startup packet of user and
// database "postgres", and the backend frames of a step's output, each
// checked to be whole (a broken frame aborts).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace fuzz_wire {

inline void check(bool condition) {
  if (!condition) std::abort();
}

inline std::string startup() {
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

struct Frame {
  int64_t connection;
  char type;
  std::string body;
};

// Every backend frame of a server answer, in order.
inline std::vector<Frame> frames(const rt::Value& answer) {
  std::vector<Frame> out;
  for (const rt::Value& entry : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
    int64_t connection = pg_library::int_at(entry, pg_library::output_entry::kConnection);
    std::string_view b = pg_library::get(entry, pg_library::output_entry::kBytes).bytes_view();
    size_t at = 0;
    while (at < b.size()) {
      check(b.size() - at >= 5);
      uint32_t len = (uint32_t(uint8_t(b[at + 1])) << 24) | (uint32_t(uint8_t(b[at + 2])) << 16) |
                     (uint32_t(uint8_t(b[at + 3])) << 8) | uint8_t(b[at + 4]);
      check(len >= 4 && len <= b.size() - at - 1);
      out.push_back({connection, b[at], std::string(b.substr(at + 5, len - 4))});
      at += 1 + len;
    }
  }
  return out;
}

}  // namespace fuzz_wire
