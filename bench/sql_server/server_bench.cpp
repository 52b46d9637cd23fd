// The server step of one Query frame of a statement already in the parse
// cache, twice: an empty statement, whose answer (EmptyQueryResponse and
// ReadyForQuery) involves no planning or execution, so that the step shows
// the protocol's own cost; and a SHOW, planned and executed in its implicit
// transaction (a settings lookup) and answered with RowDescription,
// DataRow, CommandComplete and ReadyForQuery. Then a whole SCRAM-SHA-256
// login at 4096 iterations, the client's PBKDF2 included.
#include <benchmark/benchmark.h>

#include <string>

#include "digest/values.h"
#include "sql/library/library.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"

namespace {

using rt::Value;

std::string frame(char type, std::string_view body) {
  return std::string(pg_library::f_pl_packet(Value::text(std::string_view(&type, 1)), Value::bytes(body)).bytes_view());
}

std::string startup(std::string_view user) {
  std::string body;
  for (int s = 24; s >= 0; s -= 8) body.push_back(char(196608 >> s));
  for (std::string_view p : {std::string_view("user"), user, std::string_view("database"), std::string_view("postgres")}) {
    body.append(p);
    body.push_back('\0');
  }
  body.push_back('\0');
  std::string out;
  uint32_t len = uint32_t(body.size() + 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(len >> s));
  return out + body;
}

const Value& entropy() {
  static const Value e = Value::bytes(std::string(32, '\x5c'));
  return e;
}

Value step(const Value& state, const char* event, int64_t connection, const Value& data) {
  return pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(connection), data, Value::integer(1765000000000000), entropy()}));
}

// The bytes of all output of a step.
std::string output(const Value& answer) {
  std::string out;
  for (const Value& o : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
    out += pg_library::get(o, pg_library::output_entry::kBytes).bytes_view();
  }
  return out;
}

Value new_server(Value config) {
  return pg_library::get(pg_library::f_pg_server(Value::list({Value::text("init"), Value(), config})),
                         pg_library::server_answer::kState);
}

// The step alone, as the library entry calls it (without the durable
// record, which the host asks for after the step), for a Query frame of
// `sql` once the first run has put it in the parse cache.
void query_step(benchmark::State& st, std::string sql, std::string_view expect) {
  Value state = new_server(Value::list());
  step(state, "connect", 1, Value::integer(1));
  step(state, "data", 1, Value::bytes(startup("postgres")));
  sql.push_back('\0');
  Value query = Value::bytes(frame('Q', sql));
  std::string first = output(step(state, "data", 1, query));
  if (first.find(expect) == std::string::npos) st.SkipWithError("unexpected answer");
  Value data = Value::text("data"), connection = Value::integer(1), clock = Value::integer(1765000000000000);
  for (auto _ : st) benchmark::DoNotOptimize(pg_library::f_sv_step(state, data, connection, query, clock, entropy()));
}

void BM_QueryStepCachedEmptyStatement(benchmark::State& st) {
  query_step(st, ";", std::string("I\0\0\0\x04Z\0\0\0\x05I", 11));
}
BENCHMARK(BM_QueryStepCachedEmptyStatement)->Unit(benchmark::kMicrosecond);

void BM_QueryStepCachedShowWithExecution(benchmark::State& st) {
  query_step(st, "SHOW TimeZone", "SHOW");
}
BENCHMARK(BM_QueryStepCachedShowWithExecution)->Unit(benchmark::kMicrosecond);

void BM_ScramLogin4096(benchmark::State& st) {
  Value state = new_server(Value::list({Value::list({Value::text("auth"), Value::text("scram-sha-256")}),
                                        Value::list({Value::text("user"), Value::text("alice"), Value::text("pencil")})}));
  int64_t connection = 0;
  for (auto _ : st) {
    ++connection;
    step(state, "connect", connection, Value::integer(connection));
    step(state, "data", connection, Value::bytes(startup("alice")));
    std::string first = "n,,n=,r=clientnonce";
    std::string init = "SCRAM-SHA-256";
    init.push_back('\0');
    for (int s = 24; s >= 0; s -= 8) init.push_back(char(uint32_t(first.size()) >> s));
    init += first;
    std::string cont = output(step(state, "data", connection, Value::bytes(frame('p', init))));
    std::string server_first = cont.substr(9);
    size_t r = server_first.find("r="), s = server_first.find(",s="), i = server_first.find(",i=");
    std::string nonce = server_first.substr(r + 2, s - r - 2);
    Value salt = pg_library::f_hs_unbase64(Value::text(server_first.substr(s + 3, i - s - 3)));
    std::string without_proof = "c=biws,r=" + nonce;
    std::string auth = first.substr(3) + "," + server_first + "," + without_proof;
    Value sha = Value::text("sha256");
    Value salted = pg_library::f_hs_pbkdf2_sha256(Value::bytes("pencil"), salt, Value::integer(4096));
    Value client_key = pg_library::f_hs_hmac(sha, salted, Value::bytes("Client Key"));
    Value stored_key = pg_library::f_hs_sha256(client_key);
    Value signature = pg_library::f_hs_hmac(sha, stored_key, Value::bytes(auth));
    std::string final_message =
        without_proof + ",p=" + std::string(pg_library::f_hs_base64(pg_library::f_hs_xor(client_key, signature)).text_view());
    std::string done = output(step(state, "data", connection, Value::bytes(frame('p', final_message))));
    if (done.find("Z\0\0\0\x05I", 0, 6) == std::string::npos) st.SkipWithError("login failed");
    step(state, "disconnect", connection, Value());
  }
}
BENCHMARK(BM_ScramLogin4096)->Unit(benchmark::kMillisecond);

}  // namespace
