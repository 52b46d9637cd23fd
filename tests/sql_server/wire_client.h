// A small protocol client over f_sv_step for the server tests: builds
// frontend messages, drives steps, and splits the step output into backend
// messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace server_test {

using rt::Value;

// One backend message after framing is removed: the type byte and the payload, without the length
// word.
struct Msg {
  char type;
  std::string body;
};

// Big-endian, high byte first: 196608 (0x00030000) goes out as 00 03 00 00.
inline void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
// Only the low 16 bits are written, so a count above 65535 would wrap.
inline void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}
inline void cstr(std::string& s, const std::string& t) {
  s += t;
  s.push_back('\0');
}

// The length word counts its own four bytes but not the type byte, so a Sync with no body is 'S'
// followed by 00 00 00 04.
inline std::string frame(char type, const std::string& body) {
  std::string s(1, type);
  put32(s, static_cast<uint32_t>(body.size() + 4));
  return s + body;
}

// A startup packet has no type byte, so it can't go through frame and writes its length here.
inline std::string startup(const std::vector<std::pair<std::string, std::string>>& params,
                           uint32_t code = 196608) {
  std::string body;
  put32(body, code);
  for (const auto& [k, v] : params) {
    cstr(body, k);
    cstr(body, v);
  }
  // An empty name ends the parameter list; it is the lone zero byte after the last value.
  body.push_back('\0');
  std::string s;
  put32(s, static_cast<uint32_t>(body.size() + 4));
  return s + body;
}

inline std::string query(const std::string& sql) {
  std::string b;
  cstr(b, sql);
  return frame('Q', b);
}

// With no types given the count is 0, which leaves the parameter types for the server to infer.
inline std::string parse(const std::string& name, const std::string& sql, std::vector<uint32_t> types = {}) {
  std::string b;
  cstr(b, name);
  cstr(b, sql);
  put16(b, static_cast<uint32_t>(types.size()));
  for (uint32_t t : types) put32(b, t);
  return frame('P', b);
}

// Text parameters (null for SQL NULL); result formats as given.
inline std::string bind(const std::string& portal, const std::string& stmt, const std::vector<const char*>& params,
                        const std::vector<int>& result_formats = {}) {
  std::string b;
  cstr(b, portal);
  cstr(b, stmt);
  // Zero parameter format codes means that every parameter is in text format.
  put16(b, 0);
  put16(b, static_cast<uint32_t>(params.size()));
  for (const char* p : params) {
    if (p == nullptr) {
      // A length of -1 marks NULL and no value bytes follow; an empty string has length 0 instead.
      put32(b, 0xFFFFFFFFu);
    } else {
      put32(b, static_cast<uint32_t>(std::string(p).size()));
      b += p;
    }
  }
  // No codes means text for all result columns, one code applies to all of them, and otherwise
  // there is one per column.
  put16(b, static_cast<uint32_t>(result_formats.size()));
  for (int f : result_formats) put16(b, static_cast<uint32_t>(f));
  return frame('B', b);
}

inline std::string describe(char kind, const std::string& name) {
  std::string b(1, kind);
  cstr(b, name);
  return frame('D', b);
}

// A limit of 0 asks for all rows.
inline std::string execute(const std::string& portal, uint32_t limit = 0) {
  std::string b;
  cstr(b, portal);
  put32(b, limit);
  return frame('E', b);
}

inline std::string sync() { return frame('S', ""); }

// Fewer than five bytes left at the end can't hold a header and are dropped.
inline std::vector<Msg> split(const std::string& bytes) {
  std::vector<Msg> out;
  size_t at = 0;
  while (at + 5 <= bytes.size()) {
    // Each byte goes through uint8_t first, as a signed char of 0x80 or more would otherwise
    // extend its sign over the higher bytes.
    uint32_t len = (static_cast<uint8_t>(bytes[at + 1]) << 24) | (static_cast<uint8_t>(bytes[at + 2]) << 16) |
                   (static_cast<uint8_t>(bytes[at + 3]) << 8) | static_cast<uint8_t>(bytes[at + 4]);
    out.push_back({bytes[at], bytes.substr(at + 5, len - 4)});
    // The length leaves out the type byte, hence the extra one: a ReadyForQuery has length 5 and
    // takes 6 bytes.
    at += len + 1;
  }
  return out;
}

// The fields of an ErrorResponse or NoticeResponse body by code.
inline std::string field(const Msg& m, char code) {
  size_t at = 0;
  while (at < m.body.size() && m.body[at] != '\0') {
    char c = m.body[at];
    // Each field is a code byte and a zero-terminated string, so the search starts after the code
    // and the next field starts after the terminator.
    size_t end = m.body.find('\0', at + 1);
    if (c == code) return m.body.substr(at + 1, end - at - 1);
    at = end + 1;
  }
  return "";
}

// The types of a message list, as a string ("RSSK...Z").
inline std::string types(const std::vector<Msg>& ms) {
  std::string s;
  for (const Msg& m : ms) s.push_back(m.type);
  return s;
}

// For a ParameterStatus this gives the parameter's name and leaves out its value.
inline std::string tag(const Msg& m) { return m.body.substr(0, m.body.find('\0')); }

// "C:BEGIN Z:T"-style summary: tags, error codes and statuses.
inline std::string summary(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) {
    if (!out.empty()) out += ' ';
    switch (m.type) {
      case 'C': out += "C:" + tag(m); break;
      case 'E': out += "E:" + field(m, 'C'); break;
      case 'N': out += "N:" + field(m, 'C'); break;
      case 'Z': out += "Z:" + m.body; break;
      case 'S': out += "S:" + tag(m); break;
      case 'T':
      // Row descriptions and data rows are shown by body size alone, as in "D:11".
      case 'D': out += std::string(1, m.type) + ":" + std::to_string(m.body.size()); break;
      default: out += m.type;
    }
  }
  return out;
}

// Message types, with an error's SQLSTATE and each data row's first value.
inline std::string first_values(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) {
    if (!out.empty()) out += ' ';
    if (m.type == 'E') {
      out += "E:" + field(m, 'C');
    } else if (m.type == 'D') {
      // A DataRow body starts with a two-byte column count, so the first value's length is at
      // bytes 2 to 5 and its data at 6. The row must have at least one column.
      uint32_t len = (uint8_t(m.body[2]) << 24) | (uint8_t(m.body[3]) << 16) | (uint8_t(m.body[4]) << 8) |
                     uint8_t(m.body[5]);
      out += "D:" + (len == 0xFFFFFFFFu ? std::string("null") : m.body.substr(6, len));
    } else {
      out += m.type;
    }
  }
  return out;
}

// A server state with sessions driven through steps.
struct Harness {
  // Passed to every step and never reassigned here, so successive steps work on the same value.
  Value state;
  // Steps don't advance it; time stands still until a test changes this field.
  int64_t clock = 946684800000000;  // 2000-01-01 in Unix microseconds

  explicit Harness(Value config = Value::list()) : state(pg_library::f_sv_init(config)) {}

  // The same bytes at every step, so results that depend on them repeat from run to run.
  static Value entropy() { return Value::bytes(std::string(32, '\x07')); }

  // The step's output for every connection, as [connection, bytes] pairs.
  Value step(const char* op, int64_t conn, const Value& data) {
    return pg_library::f_sv_step(state, Value::text(op), Value::integer(conn), data, Value::integer(clock),
                                 entropy());
  }
  // The bytes one connection received in the step.
  static std::string bytes_for(const Value& result, int64_t conn) {
    // Entries for the connection are joined in output order before split sees them, so a message
    // may span two entries.
    std::string out;
    for (const Value& entry : rt::item_at(result, pg_library::step_result::kOutput).items()) {
      if (rt::item_at(entry, pg_library::output_entry::kConnection).as_native() == conn) {
        out += rt::item_at(entry, pg_library::output_entry::kBytes).bytes_view();
      }
    }
    return out;
  }
  std::vector<Msg> send(int64_t conn, const std::string& bytes) {
    // The whole result is kept, not just this connection's part, so that others can read what the
    // same step sent elsewhere.
    last = step("data", conn, Value::bytes(bytes));
    return split(bytes_for(last, conn));
  }
  std::vector<Msg> others(int64_t conn) const { return split(bytes_for(last, conn)); }
  std::vector<Msg> open(int64_t conn, const std::string& user = "postgres") {
    // This step's output is dropped and doesn't reach last; the caller gets only the reply to the
    // startup packet.
    step("connect", conn, Value::integer(conn * 7));
    return send(conn, startup({{"user", user}, {"database", "postgres"}}));
  }
  // The result of the latest send; a direct call to step leaves it unchanged.
  Value last;
};

}  // namespace server_test
