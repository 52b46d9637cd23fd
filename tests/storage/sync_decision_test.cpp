// The sync decision as one table: the library's revision rule, the
// tombstone rule over it, and what a merge of the two copies may do.
#include <gtest/gtest.h>

#include "storage/sync_decision.h"

namespace {

using storage::decideSync;
using storage::StoredItem;
using storage::SyncAction;
using storage::SyncInputs;

// Every copy has the same identifier and no parent, so rows differ only in revision, source and
// deletion. The revisions are plain labels, not computed from the source, which lets a row pair
// any text with any revision.
StoredItem copy(const char* revision, const char* source, bool deleted = false) {
  return StoredItem{"item-1", revision, std::nullopt, source, deleted};
}

struct Case {
  const char* name;
  // In order: the local copy, the server copy, the local and server revisions last agreed on, and
  // whether the agreed base text is kept.
  SyncInputs inputs;
  SyncAction action;
  // True wherever a base is kept and neither copy is a tombstone, even when the action is Skip, so
  // it does not mean that a merge is needed.
  bool mergeable;
  // True in the rows with a tombstone on either side, where mergeable is false.
  bool mergeMovesItem;
};

TEST(SyncDecision, DecidesEveryItemFromItsTwoCopiesAndTheLastAgreement) {
  const std::optional<StoredItem> none;
  // With l1 and s1 agreed, l2 against s1 is an upload, l1 against s2 a download, and l2 against s2
  // a conflict unless text and deletion both match. "In step" has differing texts on purpose:
  // unchanged revisions alone give Skip.
  const Case cases[] = {
      {"known to neither side", {none, none, std::nullopt, std::nullopt, false}, SyncAction::Skip, false, false},
      {"new on the server", {none, copy("s1", "a"), std::nullopt, std::nullopt, false}, SyncAction::Download, false,
       false},
      {"new on this device", {copy("l1", "a"), none, std::nullopt, std::nullopt, false}, SyncAction::Upload, false,
       false},
      {"agreed once, now missing on the server", {copy("l1", "a"), none, "l1", "s1", true}, SyncAction::Unavailable,
       true, false},
      {"both copies read alike", {copy("l2", "a"), copy("s2", "a"), "l1", "s1", true}, SyncAction::Acknowledge, true,
       false},
      {"in step", {copy("l1", "a"), copy("s1", "b"), "l1", "s1", true}, SyncAction::Skip, true, false},
      {"edited on the server only", {copy("l1", "a"), copy("s2", "b"), "l1", "s1", true}, SyncAction::Download, true,
       false},
      {"edited here only", {copy("l2", "a"), copy("s1", "b"), "l1", "s1", true}, SyncAction::Upload, true, false},
      {"edited on both sides", {copy("l2", "a"), copy("s2", "b"), "l1", "s1", true}, SyncAction::Conflict, true, false},
      {"edited on both sides, no base kept", {copy("l2", "a"), copy("s2", "b"), "l1", "s1", false},
       SyncAction::Conflict, false, false},
      // A tombstone is final: the server's edit does not bring a removed item back.
      {"removed here, edited on the server", {copy("l2", "a", true), copy("s2", "b"), "l1", "s1", true},
       SyncAction::Conflict, false, true},
      {"removed here, unchanged on the server", {copy("l2", "a", true), copy("s1", "a"), "l1", "s1", true},
       SyncAction::Upload, false, true},
      {"removed on the server, unchanged here", {copy("l1", "a"), copy("s2", "a", true), "l1", "s1", true},
       SyncAction::Download, false, true},
      {"removed on the server, edited here", {copy("l2", "b"), copy("s2", "a", true), "l1", "s1", true},
       SyncAction::Conflict, false, true},
      {"removed on both sides", {copy("l2", "a", true), copy("s2", "a", true), "l1", "s1", true},
       SyncAction::Acknowledge, false, true},
  };
  for (const Case& c : cases) {
    // The name is printed with each check because all rows fail at the same lines, and EXPECT lets
    // the remaining rows run.
    const storage::SyncDecision d = decideSync(c.inputs);
    EXPECT_EQ(d.action, c.action) << c.name;
    EXPECT_EQ(d.mergeable, c.mergeable) << c.name;
    EXPECT_EQ(d.mergeMovesItem, c.mergeMovesItem) << c.name;
  }
}

}  // namespace
