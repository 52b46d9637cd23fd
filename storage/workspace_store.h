// WorkspaceStore: the one interface through which the workspace keeps items,
// a flat set of identifiers each with a source and a revision. Writers name
// the revision they last read; a write or removal succeeds only when it is
// still the stored one (none matches only an absent item) and the item is
// not a tombstone, otherwise it fails as a conflict and changes nothing.
// Every operation is asynchronous: failures arrive through the task as
// platform::Failure of the kind they were raised with, a ui::UiError's state
// or argument kind (a local conflict's message begins "CONFLICT: ") or the
// record reader's program kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/task.h"
#include "storage/records.h"

namespace storage {

inline constexpr const char* kWriteConflict = "CONFLICT: Your edits are preserved";
inline constexpr const char* kRemoveConflict = "CONFLICT: The document changed; reopen it before removing it";

// What readRevision answers: an item's revision and whether it is a
// tombstone, without its source.
struct ItemRevision {
  std::string revision;
  bool deleted = false;

  bool operator==(const ItemRevision&) const = default;
};

// One write of a batch: as the arguments of write().
struct BatchWrite {
  std::string id;
  std::string source;
  std::optional<std::string> expectedRevision;
};

class WorkspaceStore {
 public:
  virtual ~WorkspaceStore() = default;

  // Every stored identifier, tombstones included, ascending by character code.
  virtual platform::Task<std::vector<std::string>> list() = 0;
  // The item or its tombstone; none when no record exists.
  virtual platform::Task<std::optional<StoredItem>> read(const std::string& id) = 0;
  // The revision and tombstone mark read() would give, for a caller that
  // only asks whether the item changed: a store may answer it without
  // reading the source again. The default reads the item.
  virtual platform::Task<std::optional<ItemRevision>> readRevision(const std::string& id);
  // Stores a new source; gives its revision.
  virtual platform::Task<std::string> write(const std::string& id, std::string source,
                                            const std::optional<std::string>& expectedRevision) = 0;
  // Stores every source of the batch and gives their revisions in order.
  // Each write follows the rule of write(); the default asks for them one by
  // one, so each is flushed on its own and a stale one fails alone.
  virtual platform::Task<std::vector<std::string>> writeBatch(std::vector<BatchWrite> writes);
  // Replaces the item by a tombstone that keeps its last source.
  virtual platform::Task<platform::Done> remove(const std::string& id,
                                                const std::optional<std::string>& expectedRevision) = 0;
  // Ends after every write and removal already asked for; the store is not
  // used afterwards.
  virtual platform::Task<platform::Done> close() = 0;
};

}  // namespace storage
