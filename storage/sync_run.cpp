// The sync run: passes over every item that either side knows, each decided
// by decideSync (storage/sync_decision.h). Each item is carried out whole by
// one of kPassLanes lanes, which take the items in order, so that the server
// exchanges of a few items overlap; the items share nothing but the pass's
// bookkeeping, which changes only on this thread between awaits.
//
// What a failure ends, told apart by its platform::Failure kind (a failure
// reaches the pass as a plain Failure once it has crossed a step):
//   - a server refusal of a write or removal (409, 412): that item is decided
//     again after a fresh listing, and is not retried in this pass;
//   - a local conflict (a newer local save came first): the item stays
//     pending for the next pass;
//   - a failure of the server as a whole (any other answer, no connection, a
//     time limit): the pass, with a message that says which;
//   - anything else belongs to the item (a local file that does not read, a
//     server record that does not make sense): it is recorded on that item,
//     and the pass goes on with the others.
//
// An item whose listed server revision is the checkpoint's parent and whose
// local revision is the checkpoint's revision is in step: the pass skips its
// server read and leaves its checkpoint alone. After the pass has listed, a
// server item missing from the listing is absent; nothing lists again.
#include <QtCore/QTimer>

#include <exception>
#include <optional>

#include "document/velmar.h"
#include "platform/json_value.h"
#include "storage/records.h"
#include "storage/server_http.h"
#include "storage/sync_decision.h"
#include "storage/synced_workspace.h"
#include "value/runtime.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Failure;
using platform::Task;

namespace {

enum class FailureKind { Rejected, LocalConflict, EndsPass, Item };

// A server failure is a refusal of this item (409, 412) or ends the pass, as
// a connection failure does; a local conflict is a state failure whose
// message is marked "CONFLICT"; anything else belongs to the item.
FailureKind kindOf(const Failure& failure) {
  switch (failure.kind()) {
    case Failure::Kind::Server:
      return failure.status() == 409 || failure.status() == 412 ? FailureKind::Rejected : FailureKind::EndsPass;
    case Failure::Kind::Connection:
      return FailureKind::EndsPass;
    case Failure::Kind::State:
      return failure.message().find("CONFLICT") != std::string::npos ? FailureKind::LocalConflict : FailureKind::Item;
    default:
      return FailureKind::Item;
  }
}

std::string endingMessage(const Failure& failure) {
  switch (failure.kind()) {
    case Failure::Kind::Server:
      if (failure.status() == 401) return "Saved on this device · sign in to sync";
      if (failure.status() == 403) return "Saved on this device · account does not allow syncing";
      return "Saved on this device · sync unavailable (" + std::to_string(failure.status()) + ")";
    case Failure::Kind::Connection:
      return "Saved on this device · waiting for connection";
    default:
      return "Saved on this device · sync failed: " + failure.displayText();
  }
}

// `agreed` is the checkpoint, whole or without its source.
template <typename Checkpoint>
SyncDecision decide(const std::optional<StoredItem>& local, const std::optional<StoredItem>& server,
                    const std::optional<Checkpoint>& agreed, bool hasBase) {
  return decideSync(SyncInputs{local, server, agreed ? std::optional(agreed->revision) : std::nullopt,
                               agreed ? agreed->parent : std::nullopt, hasBase});
}

// A task that ends on the next turn of the event loop.
Task<Done> nextTurn(QObject* context) {
  platform::Promise<Done> turn;
  QTimer::singleShot(0, context, [turn]() mutable { turn.resolve({}); });
  return turn.future();
}

}  // namespace

struct SyncedWorkspace::Pass {
  std::shared_ptr<KelvantoClient> client;
  std::shared_ptr<KelvantoStore> server;
  std::set<std::string> downloaded;
  std::vector<std::string> order;  // the items of the pass, local ones first
  size_t next = 0;                 // the first item no lane has taken yet
  std::optional<Failure> ending;   // the failure that ends the pass, once one has
};

void SyncedWorkspace::kick() {
  if (!closed_ && accountId_ && (!client_ || !client_->token())) {
    (void)restoreSession();
    return;
  }
  if (closed_) return;
  if (!slotBusy()) {
    (void)synchronize();
    return;
  }
  rerun_ = true;
  // The slot stays taken for a moment after a drain's last check of rerun_,
  // and other work (a merge) never reads it: the slot's release runs a pass
  // for this request instead of leaving it to the timer.
  if (!draining_) followUp_ = true;
}

Task<Done> SyncedWorkspace::synchronize() {
  if (closed_ || !signedIn()) {
    if (slotBusy()) return *running_;
    return Task<Done>::resolved({});
  }
  if (!slotBusy()) {
    draining_ = true;
    return occupySlot(drain());
  }
  return *running_;
}

Task<Done> SyncedWorkspace::drain() {
  const struct Ended {
    bool& draining;
    ~Ended() { draining = false; }
  } ended{draining_};
  co_await after(this, nextTurn(this));  // the slot is taken before the first pass starts
  do {
    rerun_ = false;
    co_await after(this, pass());
  } while (rerun_ && !closed_ && signedIn());
}

Task<Done> SyncedWorkspace::pass() {
  Pass run;
  run.client = client_;
  run.server = server_;
  std::optional<Failure> ending;
  try {
    const std::vector<std::string> localIds = co_await after(this, local_->list());
    const std::vector<std::string> serverIds =
        co_await after(this, limited(this, run.server->list(), kServerStepMs));
    message_.reset();
    itemFailures_.clear();
    run.order.reserve(localIds.size() + serverIds.size());
    const std::set<std::string> localSet(localIds.begin(), localIds.end());
    for (const std::string& id : localIds) {
      if (isValidId(id)) run.order.push_back(id);
    }
    for (const std::string& id : serverIds) {
      if (!localSet.count(id)) run.order.push_back(id);
    }
    std::vector<Task<Done>> lanes;
    for (int i = 0; i < kPassLanes; ++i) lanes.push_back(lane(run));
    for (Task<Done>& running : lanes) co_await after(this, std::move(running));
    if (run.ending) throw *run.ending;
  } catch (const std::exception& e) {
    ending = Failure::of(e);
  }
  if (ending) message_ = endingMessage(*ending);
  co_await after(this, flushPassAgreements());  // also after a failure: what was agreed stays agreed
  if (closed_) co_return;
  if (!run.downloaded.empty() && onDownloaded) {
    bool reloaded = true;
    try {
      co_await after(this, onDownloaded(run.downloaded));
    } catch (const std::exception&) {
      reloaded = false;
    }
    if (!reloaded) message_ = "Documents are saved · reopen to see incoming changes";
  }
  changed();
}

// One lane of a pass: it takes the next item of the order until none is
// left or the pass has ended. A failure that ends the pass is kept for the
// pass to raise once every lane has stopped; the other lanes finish the item
// they hold and take no more.
Task<Done> SyncedWorkspace::lane(Pass& run) {
  while (!run.ending && run.next < run.order.size()) {
    if (closed_ || !run.client->token()) break;
    const std::string id = run.order[run.next++];
    std::optional<Failure> failure;
    try {
      co_await after(this, syncItem(run, id));
    } catch (const std::exception& e) {
      failure = Failure::of(e);
    }
    if (!failure) {
      if (queued_.size() >= kCheckpointBatch) co_await after(this, flushPassAgreements());
      continue;
    }
    FailureKind kind = kindOf(*failure);
    if (kind == FailureKind::Rejected) {
      const std::string rejection = failure->displayText();
      failure.reset();
      try {
        co_await after(this, reconsider(run, id, rejection));
      } catch (const std::exception& e) {
        failure = Failure::of(e);
      }
      if (!failure) continue;
      kind = kindOf(*failure);
      if (kind == FailureKind::Rejected) kind = FailureKind::EndsPass;
    }
    if (kind == FailureKind::EndsPass) {
      if (!run.ending) run.ending = std::move(failure);
      break;
    }
    pending_.insert(id);
    if (kind == FailureKind::Item) itemFailures_[id] = failure->displayText();
  }
}

Task<Done> SyncedWorkspace::flushPassAgreements() {
  std::vector<std::string> ids;
  for (const auto& entry : queued_) ids.push_back(entry.first);
  try {
    co_await after(this, flushAgreements());
  } catch (const std::exception& e) {
    const std::string text = Failure::of(e).displayText();
    for (const std::string& id : ids) itemFailures_[id] = text;
  }
}

Task<Done> SyncedWorkspace::syncItem(Pass& run, std::string id) {
  const std::optional<StoredItem> local = co_await after(this, local_->read(id));
  const std::optional<Agreed> agreed = co_await after(this, agreement(id));
  const ui::Json* listed = run.server->cached(id);
  if (listed && local && agreed && agreed->parent && (*listed)["_revision"] == *agreed->parent &&
      local->revision == agreed->revision) {
    conflicts_.erase(id);
    pending_.erase(id);
    co_return;
  }
  const std::optional<StoredItem> server =
      co_await after(this, limited(this, run.server->readCached(id), kServerStepMs));
  const SyncDecision decision = decide(local, server, agreed, false);
  if (decision.action == SyncAction::Skip) {
    conflicts_.erase(id);
    pending_.erase(id);
  } else if (decision.action == SyncAction::Unavailable) {
    conflicts_.erase(id);
    pending_.insert(id);
    message_ = "Saved on this device · server copy unavailable; sync will retry";
  } else if (decision.action == SyncAction::Acknowledge) {
    queueAgreement(id, local->revision, server->revision, server->source, server->deleted);
    conflicts_.erase(id);
  } else if (decision.action == SyncAction::Upload) {
    co_await after(this, upload(run, id, *local, server));
  } else if (decision.action == SyncAction::Download) {
    co_await after(this, download(run, id, local, *server));
  } else {
    const std::optional<StoredItem> base = co_await after(this, checkpoint(id));
    const bool handled = co_await after(this, mergeIndependent(id, *local, *server, base));
    if (!handled) conflicts_.insert(id);
  }
}

Task<Done> SyncedWorkspace::reconsider(Pass& run, std::string id, std::string rejection) {
  co_await after(this, limited(this, run.server->list(), kServerStepMs));
  const std::optional<StoredItem> local = co_await after(this, local_->read(id));
  const std::optional<StoredItem> server =
      co_await after(this, limited(this, run.server->readCached(id), kServerStepMs));
  const std::optional<StoredItem> agreed = co_await after(this, checkpoint(id));
  if (decide(local, server, agreed, false).action == SyncAction::Conflict) {
    const bool handled = co_await after(this, mergeIndependent(id, *local, *server, agreed));
    if (!handled) conflicts_.insert(id);
    co_return;
  }
  conflicts_.erase(id);
  pending_.insert(id);
  message_ = "Saved on this device · sync rejected: " + rejection;
}

Task<Done> SyncedWorkspace::upload(Pass& run, const std::string& id, const StoredItem& local,
                                   const std::optional<StoredItem>& server) {
  std::optional<std::string> revision = server ? std::optional(server->revision) : std::nullopt;
  if (local.deleted) {
    if (server && !server->deleted) {
      co_await after(this, limited(this, run.server->remove(id, server->revision), kServerStepMs));
      const std::optional<StoredItem> removed =
          co_await after(this, limited(this, run.server->readCached(id), kServerStepMs));
      revision = removed ? std::optional(removed->revision) : std::nullopt;
    }
  } else {
    revision = co_await after(this, limited(this, run.server->writeCached(id, local.source, revision), kServerStepMs));
  }
  queueAgreement(id, local.revision, revision, local.source, local.deleted);
  conflicts_.erase(id);
}

Task<Done> SyncedWorkspace::download(Pass& run, const std::string& id, const std::optional<StoredItem>& local,
                                     const StoredItem& server) {
  if (canReplace) {
    const bool replaceable = co_await after(this, canReplace(id));
    if (!replaceable) co_return;
  }
  const std::optional<std::string> expected = local ? std::optional(local->revision) : std::nullopt;
  std::string revision;
  if (server.deleted) {
    if (!local) co_await after(this, local_->write(id, server.source, std::nullopt));
    std::optional<StoredItem> now = co_await after(this, local_->read(id));
    if (now && !now->deleted) {
      const std::string current = local ? local->revision : now->revision;
      co_await after(this, local_->remove(id, current));
      now = co_await after(this, local_->read(id));
    }
    revision = now ? now->revision : std::string();
  } else {
    revision = co_await after(this, local_->write(id, server.source, expected));
  }
  queueAgreement(id, revision, server.revision, server.source, server.deleted);
  run.downloaded.insert(id);
  conflicts_.erase(id);
}

}  // namespace storage
