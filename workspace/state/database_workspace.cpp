/*
 * Settles its requests on the spot: flags and the open item's identity change in place, and the
 * tasks returned are already resolved.
 */
#include "workspace/state/database_workspace.h"

#include "workspace/hosting/hosting.h"

namespace workspace {

platform::Task<platform::Done> DatabaseWorkspace::openItem(const std::string&) { return platform::Task<platform::Done>::resolved({}); }

platform::Task<platform::Done> DatabaseWorkspace::disconnect() {
  openItemId.clear();
  engineRunning = false;
  checkpointPending = false;
  return platform::Task<platform::Done>::resolved({});
}

platform::Task<platform::Done> DatabaseWorkspace::saveCheckpoint() {
  checkpointPending = false;
  return platform::Task<platform::Done>::resolved({});
}

// Unlike disconnect, this leaves openItemId and checkpointPending as they are.
void DatabaseWorkspace::dispose() {
  disposed_ = true;
  engineRunning = false;
}

std::string DatabaseWorkspace::uniqueId(const std::string& prefix) { return randomIdentity(prefix + "-"); }

}  // namespace workspace
