// DatabaseWorkspace: the state of the database studio for the one open
// database item. The studio and its engine worker are not part of the
// program yet, so no engine ever runs here: opening an item records nothing,
// disconnecting only resets, and the screen shows its fallback view for
// database items. The fields are those the workspace reads and sets, so that
// the start sequence, saving and the refresh after sync treat a database
// item as they will once the engine host is wired in.
#pragma once

#include <functional>
#include <string>

#include "platform/task.h"

namespace storage {
class WorkspaceStore;
}

namespace workspace {

class DatabaseWorkspace {
 public:
  storage::WorkspaceStore* store = nullptr;
  std::function<platform::Task<platform::Done>(const std::string& itemId)> itemWritten;
  std::string openItemId;
  std::string title = "Records";
  bool engineRunning = false;
  bool checkpointPending = false;
  bool operationRunning = false;
  bool queryRunning = false;

  platform::Task<platform::Done> openItem(const std::string& itemId);
  platform::Task<platform::Done> disconnect();
  platform::Task<platform::Done> saveCheckpoint();
  void dispose();
  bool disposed() const { return disposed_; }

  // The prefix, "-" and 16 lower-case hexadecimal digits from 8 secure
  // random bytes.
  static std::string uniqueId(const std::string& prefix);

 private:
  bool disposed_ = false;
};

}  // namespace workspace
