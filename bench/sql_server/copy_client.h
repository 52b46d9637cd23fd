// A client of the server step for the COPY benches: a connected session,
// simple queries, and data cut into CopyData messages as clients send it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace copy_bench {

using rt::Value;

inline void be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

inline std::string frame(char type, std::string_view body) {
  std::string s(1, type);
  be32(s, uint32_t(body.size() + 4));
  s.append(body);
  return s;
}

inline std::string query(const std::string& sql) { return frame('Q', sql + std::string(1, '\0')); }

inline Value step(const Value& state, const char* event, const Value& data) {
  static const Value entropy = Value::bytes(std::string(32, '\x5c'));
  return pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(1), data, Value::integer(1765000000000000), entropy}));
}

inline std::string output(const Value& answer) {
  std::string out;
  for (const Value& o : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
    out += pg_library::get(o, pg_library::output_entry::kBytes).bytes_view();
  }
  return out;
}

inline Value connected_server() {
  Value state = pg_library::get(pg_library::f_pg_server(Value::list({Value::text("init"), Value(), Value::list()})),
                                pg_library::server_answer::kState);
  step(state, "connect", Value::integer(1));
  std::string body;
  be32(body, 196608);
  for (const char* p : {"user", "postgres", "database", "postgres", ""}) {
    body += p;
    body.push_back('\0');
  }
  std::string packet;
  be32(packet, uint32_t(body.size() + 4));
  step(state, "data", Value::bytes(packet + body));
  return state;
}

// The data cut into CopyData messages of 64 KB, ended by CopyDone.
inline std::vector<Value> messages(const std::string& data) {
  std::vector<Value> out;
  for (size_t at = 0; at < data.size(); at += 65536) {
    out.push_back(Value::bytes(frame('d', std::string_view(data).substr(at, 65536))));
  }
  out.push_back(Value::bytes(frame('c', "")));
  return out;
}

// pgbench_accounts as pgbench loads it at scale rows / 100,000: aid, bid,
// abalance 0 and an empty filler.
constexpr const char* kAccountsTable =
    "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))";
constexpr const char* kAccountsCopy = "COPY pgbench_accounts FROM STDIN";
inline std::string accounts_data(int64_t rows) {
  std::string data;
  for (int64_t aid = 1; aid <= rows; ++aid) {
    data += std::to_string(aid) + "\t" + std::to_string(1 + aid / 100000) + "\t0\t\n";
  }
  return data;
}

}  // namespace copy_bench
