/*
 * Answers reads with an already settled task holding no token and ignores writes and clears, so a
 * read after a write still finds nothing.
 */
#include "storage/server_credentials.h"

namespace storage {

namespace {

class MemoryOnly : public SessionCredentials {
 public:
  platform::Task<std::optional<std::string>> read() override {
    return platform::Task<std::optional<std::string>>::resolved(std::nullopt);
  }
  void write(const std::string&) override {}
  void clear() override {}
};

}  // namespace

std::unique_ptr<SessionCredentials> createSessionCredentials() { return std::make_unique<MemoryOnly>(); }

}  // namespace storage
