#include "storage/server_credentials.h"

#include <QtCore/QPromise>

namespace storage {

namespace {

class MemoryOnly : public SessionCredentials {
 public:
  QFuture<std::optional<std::string>> read() override {
    QPromise<std::optional<std::string>> promise;
    promise.start();
    promise.addResult(std::nullopt);
    promise.finish();
    return promise.future();
  }
  void write(const std::string&) override {}
  void clear() override {}
};

}  // namespace

std::unique_ptr<SessionCredentials> createSessionCredentials() { return std::make_unique<MemoryOnly>(); }

}  // namespace storage
