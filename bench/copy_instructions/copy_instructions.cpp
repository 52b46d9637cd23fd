// The accounts COPY of copy_bench with ROWS rows, for callgrind: the
// instrumentation runs from the COPY query to its CopyDone's answer (the
// commit included), so count.sh takes the difference of two row
// counts as the instructions per row.
//
//   copy_instructions ROWS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/sql_server/copy_client.h"
#include "bench/support/callgrind.h"

int main(int argc, char** argv) {
  using namespace copy_bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: copy_instructions ROWS\n");
    return 1;
  }
  int64_t rows = std::strtoll(argv[1], nullptr, 10);
  std::vector<Value> input = messages(accounts_data(rows));
  Value server = connected_server();
  step(server, "data", Value::bytes(query(kAccountsTable)));
  Value copy = Value::bytes(query(kAccountsCopy));
  std::string last;
  COUNT_START();
  step(server, "data", copy);
  for (const Value& m : input) last = output(step(server, "data", m));
  COUNT_STOP();
  if (last.find("COPY " + std::to_string(rows)) == std::string::npos) {
    std::fprintf(stderr, "copy_instructions: the COPY did not load its rows\n");
    return 1;
  }
  return 0;
}
