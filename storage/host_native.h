// WorkspaceHost: a WorkspaceStore over one directory of the local disk.
//
//   owner.lock           empty; an exclusive flock on it marks the store as
//                        owned by one running program, held from open to close
//   <id>.tvrl            one record text per item
//   <id>.tvrl.pending    transient: each write goes here, is flushed, and is
//                        renamed over the record file; the directory is then
//                        flushed, so a crash or power loss leaves the whole
//                        old record or the whole new one
//
// A batch of writes is checked whole before any file is touched: one stale
// revision or a repeated identifier fails it and nothing is written. Its
// pending files are then written and flushed together, renamed one by one,
// and the directory flushed once: a crash on the way leaves each record
// whole, old or new, and the tasks end only when all are durable.
//
// Writes and removals run one at a time, in the order asked for, on the
// store's own writer thread (the write queue); a failed step never blocks the
// next. Reads and listings run at once on the caller's thread and keep
// nothing in memory: every read goes to the disk. The tasks of writes,
// removals and the close settle on the event loop of the thread that asked
// for them, once the writer thread has done the step.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "storage/workspace_store.h"

namespace storage {

// The store's own durable steps, for other files written the same way: the
// whole data written and flushed to the disk, and a directory flushed after
// a rename inside it. Both fail with ui::UiError.
void writeFileFlushed(const std::string& path, std::string_view data);
void flushDirectoryAt(const std::string& directory);

class WorkspaceHost final : public WorkspaceStore {
 public:
  // Opens the store in the directory (made with its parents when missing).
  // Fails with ui::UiError when the directory or lock file cannot be made or
  // another running program holds the lock; nothing is left open then.
  static std::unique_ptr<WorkspaceHost> openDirectory(const std::string& path);
  // The sub-directory `name` of the per-user application data directory.
  static std::unique_ptr<WorkspaceHost> open(const std::string& name = "velmar-workspace");

  ~WorkspaceHost() override;  // closes and waits, as close() does
  WorkspaceHost(const WorkspaceHost&) = delete;
  WorkspaceHost& operator=(const WorkspaceHost&) = delete;

  platform::Task<std::vector<std::string>> list() override;
  platform::Task<std::optional<StoredItem>> read(const std::string& id) override;
  // From the revision last read or written for the record file, while the
  // file is that same one (device, inode, size and times alike); else the
  // record is read again.
  platform::Task<std::optional<ItemRevision>> readRevision(const std::string& id) override;
  platform::Task<std::string> write(const std::string& id, std::string source,
                                    const std::optional<std::string>& expectedRevision) override;
  platform::Task<std::vector<std::string>> writeBatch(std::vector<BatchWrite> writes) override;
  platform::Task<platform::Done> remove(const std::string& id,
                                        const std::optional<std::string>& expectedRevision) override;
  platform::Task<platform::Done> close() override;

  const std::string& directory() const noexcept;

  struct State;

 private:
  explicit WorkspaceHost(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace storage
