// SessionCredentials: where a sign-in could be remembered between runs. The
// program's only implementation keeps nothing, so no token reaches the disk
// and every run starts signed out.
#pragma once

#include "platform/task.h"

#include <memory>
#include <optional>
#include <string>

namespace storage {

class SessionCredentials {
 public:
  virtual ~SessionCredentials() = default;
  virtual platform::Task<std::optional<std::string>> read() = 0;
  virtual void write(const std::string& token) = 0;
  virtual void clear() = 0;
};

std::unique_ptr<SessionCredentials> createSessionCredentials();

}  // namespace storage
