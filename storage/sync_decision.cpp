/*
 * Turns the two copies of an item and its last agreed revisions into one action plus two merge
 * flags. The document library picks the action by name; decideSync then overrides it for removals
 * and derives the flags from the copies alone, without I/O or kept state.
 */
#include "storage/sync_decision.h"

#include <string_view>

#include "document/velmar.h"
#include "value/value.h"

namespace storage {

namespace {

rt::Value revisionValue(const std::optional<std::string>& revision) {
  return revision ? rt::Value::text(*revision) : rt::Value();
}

SyncAction actionNamed(std::string_view name) {
  if (name == "download") return SyncAction::Download;
  if (name == "upload") return SyncAction::Upload;
  if (name == "acknowledge") return SyncAction::Acknowledge;
  if (name == "unavailable") return SyncAction::Unavailable;
  if (name == "conflict") return SyncAction::Conflict;
  // Any other answer, not just a skip, lands here, and syncItem then clears the item's pending and
  // conflict marks.
  return SyncAction::Skip;
}

// The library's revision rule over the four revisions and the agreement of
// the two copies.
SyncAction revisionRule(const SyncInputs& in) {
  // Compares content, not revisions; false when either copy is absent.
  const bool same =
      in.local && in.server && in.local->source == in.server->source && in.local->deleted == in.server->deleted;
  // The rule reads these by position, so the order must stay.
  const rt::Value arguments =
      rt::Value::list({revisionValue(in.local ? std::optional(in.local->revision) : std::nullopt),
                       revisionValue(in.server ? std::optional(in.server->revision) : std::nullopt),
                       revisionValue(in.agreedRevision), revisionValue(in.agreedParent), rt::Value::boolean(same)});
  const rt::Value decision =
      velmar::f_velmar(rt::Value::list({rt::Value::text("sync-decision"), rt::Value(), arguments}));
  return actionNamed(decision.text_view());
}

}  // namespace

SyncDecision decideSync(const SyncInputs& in) {
  SyncDecision out;
  out.action = revisionRule(in);
  const bool localRemoved = in.local && in.local->deleted;
  const bool serverRemoved = in.server && in.server->deleted;
  // A tombstone is final: a server edit is not written over a local removal.
  if (out.action == SyncAction::Download && localRemoved && !serverRemoved) out.action = SyncAction::Conflict;
  const bool removed = localRemoved || serverRemoved;
  // Callers passing hasBase false, as the pass does, always get false here; mergeIndependent asks
  // again with the real base.
  out.mergeable = in.hasBase && !removed;
  out.mergeMovesItem = removed;
  return out;
}

}  // namespace storage
