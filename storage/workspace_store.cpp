// The one-by-one batch of a store without a batched write of its own, and
// the revision read of a store that keeps no revisions apart.
#include "storage/workspace_store.h"

#include <utility>

namespace storage {

using platform::Result;
using platform::Task;

// Every write is asked for at once; the batch ends when all have ended, with
// the first failure in batch order.
Task<std::vector<std::string>> WorkspaceStore::writeBatch(std::vector<BatchWrite> writes) {
  std::vector<Task<std::string>> asked;
  asked.reserve(writes.size());
  for (BatchWrite& w : writes) asked.push_back(write(w.id, w.source, w.expectedRevision));
  return [](std::vector<Task<std::string>> asked) -> Task<std::vector<std::string>> {
    std::vector<Result<std::string>> ended;
    ended.reserve(asked.size());
    for (Task<std::string>& one : asked) ended.push_back(co_await platform::outcome(std::move(one)));
    std::vector<std::string> revisions;
    revisions.reserve(ended.size());
    for (const Result<std::string>& one : ended) {
      if (!one.ok()) throw one.failure();
      revisions.push_back(one.value());
    }
    co_return revisions;
  }(std::move(asked));
}

Task<std::optional<ItemRevision>> WorkspaceStore::readRevision(const std::string& id) {
  return [](Task<std::optional<StoredItem>> reading) -> Task<std::optional<ItemRevision>> {
    std::optional<StoredItem> item = co_await std::move(reading);
    if (!item) co_return std::nullopt;
    co_return ItemRevision{item->revision, item->deleted};
  }(read(id));
}

}  // namespace storage
