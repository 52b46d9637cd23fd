// SyncedWorkspace: the WorkspaceStore the workspace screen uses. It wraps the
// local item store, so every item is saved on this device first, and keeps
// beside it which items the server has not acknowledged (pending), which are
// in conflict, and the bookkeeping records of the "velmar-sync" store:
//
//   "account"         inner record ("account", user id, base address, "")
//   "sync-<rev(id)>"  the checkpoint: inner record (id, local revision last
//                     acknowledged or "merge-pending", server revision then,
//                     server source then, deleted when the server removed it)
//   "mine-<hash>", "theirs-<hash>"  the two inputs of an applied merge
//
// Every bookkeeping record is an outer record whose source is the inner
// record text. The workspace binds to one account on one server database at
// its first connection, for good. A sync run (or a merge application) holds
// the one `running` slot; requests for sync during a run make exactly one
// more pass. Everything runs on the event loop of the thread that made the
// workspace.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/future.h"
#include "platform/task.h"
#include "storage/client.h"
#include "storage/server_credentials.h"
#include "storage/server_store.h"
#include "storage/workspace_store.h"

namespace storage {

// One item in conflict, as the merge review sees it.
struct ConflictSnapshot {
  std::string itemId;
  StoredItem mine;                  // this device's copy
  StoredItem theirs;                // the server's copy: revision, source, deleted
  std::optional<std::string> base;  // the source both last agreed on
};

inline constexpr const char* kMergePending = "merge-pending";
inline constexpr int kSyncIntervalMs = 30'000;
// The wait before a pass looks again at an item an unfinished save held back.
inline constexpr int kRetryHeldItemMs = 1'000;
inline constexpr int kServerStepMs = 15'000;  // each listing, read, write and removal of a pass
// Agreements a pass keeps in memory before it writes their checkpoints with
// one flush of the bookkeeping store.
inline constexpr size_t kCheckpointBatch = 256;
// Items a pass works on at once, each in its own lane: a server exchange of
// one overlaps the local steps and exchanges of the others (as many as the
// HTTP client keeps connections to one host).
inline constexpr int kPassLanes = 6;

class SyncedWorkspace : public QObject, public WorkspaceStore {
 public:
  using ClientFactory =
      std::function<std::shared_ptr<KelvantoClient>(const std::string& serverAddress, const std::string& slug)>;
  using ServerFactory = std::function<std::shared_ptr<KelvantoStore>(KelvantoClient& client)>;
  // The merged source when the document merge resolved the conflict alone;
  // none when it did not.
  using AutomaticMerge = std::function<platform::Task<std::optional<std::string>>(const ConflictSnapshot&)>;

  SyncedWorkspace(std::unique_ptr<WorkspaceStore> local, std::unique_ptr<WorkspaceStore> bookkeeping,
                  QObject* parent = nullptr);
  ~SyncedWorkspace() override;

  // Loads the account and the pending set and starts the 30 s timer.
  platform::Task<platform::Done> initialize();
  platform::Task<platform::Done> refreshPending();
  // The item's sync status text.
  std::string status(const std::string& id) const;

  platform::Task<std::vector<std::string>> list() override;
  platform::Task<std::optional<StoredItem>> read(const std::string& id) override;
  platform::Task<std::optional<ItemRevision>> readRevision(const std::string& id) override;
  platform::Task<std::string> write(const std::string& id, std::string source,
                                    const std::optional<std::string>& expectedRevision) override;
  platform::Task<platform::Done> remove(const std::string& id,
                                        const std::optional<std::string>& expectedRevision) override;
  // Stops the timer, waits for a restoration and a run in progress, then
  // closes both stores.
  platform::Task<platform::Done> close() override;

  // Asks for sync and returns at once.
  void kick();
  // The period of the timer's passes (kSyncIntervalMs); zero or less stops
  // the timer, for a caller that starts every pass itself.
  void setSyncInterval(int ms);
  // The run in progress or a new one; ends at once when sync is not possible.
  platform::Task<platform::Done> synchronize();

  // Binds a signed-in client: the first connection binds the account.
  platform::Task<platform::Done> connect(std::shared_ptr<KelvantoClient> client);
  platform::Task<platform::Done> restoreSession();
  platform::Task<platform::Done> signOut();

  static std::string checkpointId(const std::string& id);
  // The checkpoint as a StoredItem: revision C, parent P, the server source
  // then and deleted; none before the first agreement.
  platform::Task<std::optional<StoredItem>> checkpoint(const std::string& id);
  // Writes the checkpoint at once, with any the pass has not written yet.
  platform::Task<platform::Done> acknowledge(const std::string& id, const std::string& localRevision,
                                             const std::optional<std::string>& serverRevision,
                                             const std::string& serverSource, bool serverDeleted);

  // The two copies of an item in conflict, for the merge review.
  platform::Task<ConflictSnapshot> inspectConflict(const std::string& id);
  // Applies the review's outcome; none stands for removing the item.
  platform::Task<platform::Done> applyMerge(const ConflictSnapshot& snapshot,
                                            const std::optional<std::string>& merged);

  const std::set<std::string>& pending() const { return pending_; }
  const std::set<std::string>& conflicts() const { return conflicts_; }
  // Items whose last pass failed on their own (a bad local file, an
  // unreadable server record), with the failure's display text.
  const std::map<std::string, std::string>& itemFailures() const { return itemFailures_; }
  const std::optional<std::string>& message() const { return message_; }
  KelvantoClient* client() const { return client_.get(); }
  const std::shared_ptr<KelvantoClient>& sharedClient() const { return client_; }
  KelvantoStore* server() const { return server_.get(); }
  // The "velmar-sync" store, where the saved connections live beside the sync records.
  WorkspaceStore& bookkeeping() const { return *bookkeeping_; }
  const std::optional<std::string>& accountId() const { return accountId_; }
  const std::optional<std::string>& accountBase() const { return accountBase_; }
  bool isRunning() const { return running_.has_value(); }

  // Set by the workspace right after initialize().
  std::function<void()> onChanged;
  std::function<platform::Task<platform::Done>(const std::set<std::string>& ids)> onDownloaded;
  std::function<platform::Task<bool>(const std::string& id)> canReplace;
  // Unset until the document merge is wired in: every automatic merge is
  // then refused and the item waits in conflicts().
  AutomaticMerge automaticMerge;
  // Places a merge result that had to take a new identifier where the
  // conflicted item was (its folder); unset leaves it at the top level.
  std::function<platform::Task<platform::Done>(const std::string& from, const std::string& to)> placeLike;

  ClientFactory clientFactory;
  ServerFactory serverFactory;
  std::unique_ptr<SessionCredentials> credentials;

 private:
  platform::Task<std::string> writeTask(std::string id, std::string source, std::optional<std::string> expected);
  platform::Task<platform::Done> removeTask(std::string id, std::optional<std::string> expected);
  platform::Task<platform::Done> closeTask();
  platform::Task<platform::Done> restoreTask();
  platform::Task<platform::Done> acknowledgeTask(std::string id, std::string localRevision, std::optional<std::string> serverRevision,
                             std::string serverSource, bool serverDeleted);
  platform::Task<platform::Done> writeBookkeeping(std::string id, std::string inner);

  // A checkpoint without its source, as the decisions read it, with the
  // revision of its bookkeeping record; none before the first agreement.
  struct Agreed {
    std::string outerRevision;
    std::string revision;
    std::optional<std::string> parent;
    bool deleted = false;
  };
  platform::Task<std::optional<StoredItem>> checkpointTask(std::string id);
  platform::Task<std::optional<Agreed>> agreement(std::string id);
  // Queues an agreement of the pass; flushAgreements() writes the queue as
  // one batch and then drops from pending the items still at the agreed
  // local revision. A failed batch leaves its items pending and rethrows.
  void queueAgreement(const std::string& id, const std::string& localRevision,
                      const std::optional<std::string>& serverRevision, const std::string& serverSource,
                      bool serverDeleted);
  platform::Task<platform::Done> flushAgreements();
  platform::Task<platform::Done> waitForSlot();
  // Holds the slot until the work ends; gives the work.
  platform::Task<platform::Done> occupySlot(platform::Task<platform::Done> work);
  bool slotBusy();

  // The sync run.
  struct Pass;
  platform::Task<platform::Done> drain();
  platform::Task<platform::Done> pass();
  // Writes the pass's queued agreements; a failure is recorded on their items.
  platform::Task<platform::Done> flushPassAgreements();
  platform::Task<platform::Done> lane(Pass& pass);
  platform::Task<platform::Done> syncItem(Pass& pass, std::string id);
  platform::Task<platform::Done> reconsider(Pass& pass, std::string id, std::string rejection);
  platform::Task<platform::Done> upload(Pass& pass, const std::string& id, const StoredItem& local, const std::optional<StoredItem>& server);
  platform::Task<platform::Done> download(Pass& pass, const std::string& id, const std::optional<StoredItem>& local,
                      const StoredItem& server);
  bool signedIn() const;

  // Conflicts and merges.
  platform::Task<bool> mergeIndependent(std::string id, StoredItem local, StoredItem server, std::optional<StoredItem> checkpoint);
  platform::Task<ConflictSnapshot> inspectTask(std::string id);
  platform::Task<platform::Done> applyMergeTask(ConflictSnapshot snapshot, std::optional<std::string> merged);
  platform::Task<platform::Done> applyMergeNow(ConflictSnapshot snapshot, std::optional<std::string> merged);

  void changed() const;

  std::unique_ptr<WorkspaceStore> local_;
  std::unique_ptr<WorkspaceStore> bookkeeping_;
  std::shared_ptr<KelvantoClient> client_;
  std::shared_ptr<KelvantoStore> server_;
  std::optional<std::string> accountId_;
  std::optional<std::string> accountBase_;
  std::set<std::string> pending_;
  std::set<std::string> conflicts_;
  std::map<std::string, std::string> itemFailures_;
  std::optional<std::string> message_;
  // The bookkeeping store is this workspace's alone, so what it last wrote
  // or read of a checkpoint stays true: by item id.
  std::map<std::string, std::optional<Agreed>> agreed_;
  struct Queued {
    std::string localRevision;
    std::string text;  // the inner record
    StoredItem inner;
  };
  std::map<std::string, Queued> queued_;  // agreements not yet on disk, by item id
  QTimer timer_;
  QTimer retry_;  // a pass again soon, for an item an unfinished save held back
  bool timerOff_ = false;
  std::optional<platform::Task<platform::Done>> running_;
  unsigned long slotGeneration_ = 0;
  std::optional<platform::Task<platform::Done>> restoring_;
  std::optional<platform::Task<platform::Done>> closing_;
  bool rerun_ = false;
  bool draining_ = false;  // a drain is in the slot and has yet to check rerun_
  bool followUp_ = false;  // a request the work in the slot will not see
  bool closed_ = false;
};

}  // namespace storage
