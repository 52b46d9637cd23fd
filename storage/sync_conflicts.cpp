// Conflicts and the application of merges. Every application re-reads both
// copies and refuses when either changed since the snapshot, keeps both
// inputs in the bookkeeping store, and leaves the item pending with the
// checkpoint revision "merge-pending", which never equals a local revision:
// the next pass uploads the result while the server copy is the one merged,
// and finds a conflict again when it changed.
#include <exception>

#include "platform/json_value.h"
#include "storage/records.h"
#include "storage/sync_decision.h"
#include "storage/synced_workspace.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Task;
using platform::toFuture;

namespace {

constexpr const char* kVersionChanged = "A version changed while you were reviewing. Refresh the comparison.";

std::string newItemId() { return "item-" + secureHexDigits(); }

}  // namespace

Task<bool> SyncedWorkspace::mergeIndependent(std::string id, StoredItem local, StoredItem server,
                                             std::optional<StoredItem> agreed) {
  if (canReplace) {
    const bool replaceable = co_await after(this, canReplace(id));
    if (!replaceable) {
      // A save of this item has yet to settle: decided again by a pass soon,
      // not left for the sync timer (which may be off).
      if (!closed_) retry_.start();
      co_return true;
    }
  }
  const SyncDecision decision = decideSync(SyncInputs{local, server, agreed ? std::optional(agreed->revision) : std::nullopt,
                                                     agreed ? agreed->parent : std::nullopt, agreed.has_value()});
  if (!decision.mergeable || !automaticMerge) co_return false;
  ConflictSnapshot snapshot{id, local, server, agreed->source};
  std::optional<std::string> merged;
  try {
    merged = co_await after(this, automaticMerge(snapshot));
  } catch (const std::exception&) {
    co_return false;  // a refused or failed merge waits for the user
  }
  if (!merged) co_return false;
  co_await after(this, applyMergeNow(std::move(snapshot), std::move(merged)));
  rerun_ = true;
  co_return true;
}

QFuture<ConflictSnapshot> SyncedWorkspace::inspectConflict(const std::string& id) { return toFuture(inspectTask(id)); }

Task<ConflictSnapshot> SyncedWorkspace::inspectTask(std::string id) {
  co_await after(this, waitForSlot());
  if (!signedIn()) throw ui::UiError("Sign in to compare versions.");
  const std::optional<StoredItem> local = co_await after(this, local_->read(id));
  const std::optional<StoredItem> server = co_await after(this, limited(this, server_->read(id), kServerStepMs));
  if (!server || !local) {
    conflicts_.erase(id);
    changed();
    if (!server) {
      throw ui::UiError(
          "There is no accessible server copy to compare. Your local document is retained; retry syncing to see the "
          "server response.");
    }
    throw ui::UiError("There is no local copy to compare. Retry syncing to download the server document.");
  }
  const std::optional<StoredItem> agreed = co_await after(this, checkpoint(id));
  co_return ConflictSnapshot{id, *local, *server, agreed ? std::optional(agreed->source) : std::nullopt};
}

QFuture<void> SyncedWorkspace::applyMerge(const ConflictSnapshot& snapshot, const std::optional<std::string>& merged) {
  return toFuture(applyMergeTask(snapshot, merged));
}

Task<Done> SyncedWorkspace::applyMergeTask(ConflictSnapshot snapshot, std::optional<std::string> merged) {
  co_await after(this, waitForSlot());
  co_await after(this, occupySlot(toFuture(applyMergeNow(std::move(snapshot), std::move(merged)))));
  kick();
}

Task<Done> SyncedWorkspace::applyMergeNow(ConflictSnapshot snapshot, std::optional<std::string> merged) {
  if (!signedIn()) throw ui::UiError("Sign in before applying this merge.");
  const std::string& id = snapshot.itemId;
  if (canReplace) {
    const bool replaceable = co_await after(this, canReplace(id));
    if (!replaceable) throw ui::UiError("Save your open edits, then refresh this comparison.");
  }
  const std::optional<StoredItem> local = co_await after(this, local_->read(id));
  const std::optional<StoredItem> server = co_await after(this, limited(this, server_->read(id), kServerStepMs));
  if (!local || !server || local->revision != snapshot.mine.revision || server->revision != snapshot.theirs.revision) {
    throw ui::UiError(kVersionChanged);
  }
  const std::string hash = revisionOf(id + "|" + local->revision + "|" + server->revision);
  co_await after(this, writeBookkeeping("mine-" + hash,
                                        record(id, local->revision, std::nullopt, local->source, local->deleted)));
  co_await after(this, writeBookkeeping("theirs-" + hash,
                                        record(id, server->revision, std::nullopt, server->source, server->deleted)));
  std::set<std::string> reload{id};
  std::optional<std::string> movedTo;
  if (merged && decideSync(SyncInputs{local, server, std::nullopt, std::nullopt, true}).mergeMovesItem) {
    // The removal is final on the side that made it: the result lives on
    // under a new identifier, in the conflicted item's folder.
    movedTo = newItemId();
    co_await after(this, local_->write(*movedTo, *merged, std::nullopt));
    pending_.insert(*movedTo);
    reload.insert(*movedTo);
    merged.reset();
  }
  if (!merged) {
    if (!local->deleted) co_await after(this, local_->remove(id, local->revision));
  } else {
    co_await after(this, local_->write(id, *merged, local->revision));
  }
  queueAgreement(id, kMergePending, server->revision, server->source, server->deleted);
  co_await after(this, flushAgreements());
  pending_.insert(id);
  conflicts_.erase(id);
  if (movedTo && placeLike) co_await after(this, placeLike(id, *movedTo));
  if (onDownloaded) co_await after(this, onDownloaded(reload));
  changed();
}

}  // namespace storage
