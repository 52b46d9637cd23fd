// The sync decision: what a sync pass does with one item and how a merge of
// its two copies is carried out, decided in one place from named inputs.
//
// The revision rule is the document library's "sync-decision" (four
// revisions and whether the two copies agree); over it holds the tombstone
// rule: a removal is final on the side that made it, so a server edit over a
// local removal is not downloaded but left to the user, an automatic merge
// never resolves a removal, and a merged result over a removal lives on under
// a new identifier.
#pragma once

#include <optional>
#include <string>

#include "storage/records.h"

namespace storage {

struct SyncInputs {
  std::optional<StoredItem> local;   // this device's copy; a tombstone when removed here
  std::optional<StoredItem> server;  // the server's copy, as read in this pass
  std::optional<std::string> agreedRevision;  // the local revision at the last agreement
  std::optional<std::string> agreedParent;    // the server revision at the last agreement
  bool hasBase = false;                       // the agreed source is kept, so a merge has a base
};

enum class SyncAction { Skip, Download, Upload, Acknowledge, Unavailable, Conflict };

struct SyncDecision {
  SyncAction action = SyncAction::Skip;
  // Whether an automatic merge may resolve a conflict: both copies live,
  // with a base to merge from.
  bool mergeable = false;
  // A merged result that must live on under a new identifier (one side
  // removed the item).
  bool mergeMovesItem = false;
};

SyncDecision decideSync(const SyncInputs& inputs);

}  // namespace storage
