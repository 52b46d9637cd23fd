// velmar-storage-server: a small storage server for Velmar's sync, with one
// SQLite file per tenant under the data folder.
//   velmar-storage-server --port PORT --data FOLDER [--tenant SLUG]...
//                         [--cert FILE --key FILE] [--log FILE] [--listen ADDRESS]
//                         [--test-fault FILE]       (see --help)
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/storage-server/server.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  storage_server::Options options;
  try {
    options = storage_server::parseOptions(arguments);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmar-storage-server: %s\n%s", error.what(), storage_server::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(storage_server::kUsage, stdout);
    return 0;
  }
  try {
    return storage_server::serve(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmar-storage-server: %s\n", error.what());
    return 1;
  }
}
