// Fuzzes COPY FROM STDIN data in text, CSV and binary formats with random
// options. The first two bytes choose the format and the options, the third
// the size of the CopyData pieces; the rest is the data, sent in pieces of
// that size and ended by CopyDone. Whatever the data, the copy ends with
// exactly one CommandComplete "COPY n" or one ErrorResponse, then
// ReadyForQuery; a finished copy's n rows are all in the table, a failed
// one leaves none; nothing raises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/sql_server/wire.h"
#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace {

using rt::Value;

using fuzz_wire::check;
using fuzz_wire::startup;

void be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

std::string frame(char type, const std::string& body) {
  std::string s(1, type);
  be32(s, uint32_t(body.size() + 4));
  return s + body;
}

std::string query(const std::string& sql) { return frame('Q', sql + std::string(1, '\0')); }

using Msg = fuzz_wire::Frame;

std::vector<Msg> step(const Value& state, const char* event, const Value& data) {
  static const Value entropy = Value::bytes(std::string(32, '\x11'));
  Value answer = pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(1), data, Value::integer(1765000000000000), entropy}));
  return fuzz_wire::frames(answer);
}

std::vector<Msg> send(const Value& state, const std::string& bytes) { return step(state, "data", Value::bytes(bytes)); }

std::string options(uint8_t a, uint8_t b) {
  static const char* formats[] = {"text", "csv", "binary"};
  std::string format = formats[a % 3];
  std::string out = "(FORMAT " + format;
  if (format != "binary") {
    if (a & 0x04) out += ", HEADER";
    if (a & 0x08) out += ", HEADER match";
    if (a & 0x10) out += ", DELIMITER '|'";
    if (a & 0x20) out += ", NULL 'NULL'";
    if (a & 0x40) out += ", DEFAULT '\\D'";
  }
  if (format == "csv") {
    if (b & 0x01) out += ", QUOTE ''''";
    if (b & 0x02) out += ", ESCAPE '\\'";
    if (b & 0x04) out += ", FORCE_NOT_NULL (b)";
    if (b & 0x08) out += ", FORCE_NULL (c)";
  }
  if (b & 0x10) out += ", FREEZE";
  return out + ")";
}

// The count a "SELECT count(*) FROM t" answers.
std::string count(const Value& state) {
  for (const Msg& m : send(state, query("SELECT count(*) FROM t"))) {
    if (m.type == 'D' && m.body.size() > 6) return m.body.substr(6);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  try {
    Value init = pg_library::f_pg_server(Value::list({Value::text("init"), Value(), Value::list()}));
    Value state = pg_library::get(init, pg_library::server_answer::kState);
    step(state, "connect", Value::integer(1));
    send(state, startup());
    send(state, query("CREATE TABLE t (a int, b text, c numeric(6,2), d bool DEFAULT true, e timestamp)"));
    std::vector<Msg> start = send(state, query("COPY t (a, b, c, d, e) FROM STDIN " + options(data[0], data[1])));
    check(!start.empty());
    if (start.back().type != 'G') {
      check(start.back().type == 'Z');
      return 0;
    }
    size_t piece = 1 + data[2] % 64;
    std::vector<Msg> end;
    for (size_t at = 3; at < size; at += piece) {
      std::string chunk(reinterpret_cast<const char*>(data + at), std::min(piece, size - at));
      std::vector<Msg> got = send(state, frame('d', chunk));
      end.insert(end.end(), got.begin(), got.end());
    }
    std::vector<Msg> done = send(state, frame('c', ""));
    end.insert(end.end(), done.begin(), done.end());
    std::vector<char> kinds;
    for (const Msg& m : end) {
      if (m.type != 'N') kinds.push_back(m.type);
    }
    check(kinds.size() == 2 && kinds[1] == 'Z' && (kinds[0] == 'C' || kinds[0] == 'E'));
    std::string rows = count(state);
    if (kinds[0] == 'E') {
      check(rows == "0");
    } else {
      for (const Msg& m : end) {
        if (m.type == 'C') check(m.body == "COPY " + rows + std::string(1, '\0'));
      }
    }
    step(state, "disconnect", Value());
  } catch (...) {
    std::abort();
  }
  return 0;
}
