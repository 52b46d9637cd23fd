// The storage server's HTTP face: every endpoint lives under
// "/api/db/<tenant>/", answers JSON, and checks the bearer token, the owner of
// each record and the admin role itself. With a certificate and key it
// answers HTTPS, otherwise plain HTTP, which it offers on loopback only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace storage_server {

struct Options {
  int port = 0;
  std::filesystem::path data;
  std::vector<std::string> tenants;
  std::optional<std::filesystem::path> cert;
  std::optional<std::filesystem::path> key;
  std::optional<std::filesystem::path> log;  // raw requests, secrets masked
  std::string listen = "127.0.0.1";
  // Tests only: while this file holds a status number, every request to the
  // records collection is answered with that status (403 with a JSON message,
  // any other with a plain-text body).
  std::optional<std::filesystem::path> testFault;
  bool help = false;
};

// The --help text.
extern const char* const kUsage;

// Parses the command line; throws std::invalid_argument with the usage
// problem.
Options parseOptions(const std::vector<std::string>& arguments);

// Serves until the process is stopped; returns an exit status on a failure
// to start.
int serve(const Options& options);

}  // namespace storage_server
