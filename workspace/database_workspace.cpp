/*
 * The asynchronous methods return already resolved results after changing at most a few in-memory
 * fields, so callers have nothing to wait for.
 */
#include "workspace/database_workspace.h"

#include "workspace/identity.h"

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

// Unlike disconnect, this leaves openItemId and checkpointPending as they were.
void DatabaseWorkspace::dispose() {
  disposed_ = true;
  engineRunning = false;
}

std::string DatabaseWorkspace::uniqueId(const std::string& prefix) { return randomIdentity(prefix + "-"); }

}  // namespace workspace
