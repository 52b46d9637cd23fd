#include "workspace/database_workspace.h"

#include <QtCore/QRandomGenerator>

#include <cstdint>

namespace workspace {

Async<Done> DatabaseWorkspace::openItem(const std::string&) { return Async<Done>::resolved({}); }

Async<Done> DatabaseWorkspace::disconnect() {
  openItemId.clear();
  engineRunning = false;
  checkpointPending = false;
  return Async<Done>::resolved({});
}

Async<Done> DatabaseWorkspace::saveCheckpoint() {
  checkpointPending = false;
  return Async<Done>::resolved({});
}

void DatabaseWorkspace::dispose() {
  disposed_ = true;
  engineRunning = false;
}

std::string DatabaseWorkspace::uniqueId(const std::string& prefix) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint8_t bytes[8];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(QRandomGenerator::system()->bounded(256));
  std::string id = prefix + "-";
  for (uint8_t b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace workspace
