// KelvantoStore: the signed-in user's items on a storage server, as a
// WorkspaceStore. One server record of the collection "velmar_documents" per
// item; removals stay as records flagged "deleted". The store caches the
// last record it saw of each item (listed fields after a listing, the whole
// answer after a read, write or removal): the cache gives each item its
// server record id and lets a stale write fail before any request.
//
// What the store accepts from the server: a listed record must name a valid
// item id, a text record id and a text "_revision"; a record whose "identity"
// is another account's is skipped and reported in refused(); an item id
// listed twice is a server failure (502). A read answer must be the item's
// own record with a text "source".
//
// A read returns a StoredItem with only `revision`, `source` and `deleted`.
// All calls need the event loop of the thread that made the store; the
// client must outlive the store.
#pragma once

#include <QtCore/QObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "storage/client.h"
#include "storage/workspace_store.h"

namespace storage {

inline constexpr const char* kRecordsPath = "collections/velmar_documents/records";
inline constexpr const char* kStaleWrite = "Conflict: your edits are retained. Reopen the server document.";
inline constexpr const char* kRemoveUnknown = "Reopen the document before removing it.";

// 16 lower-case hexadecimal digits from 8 bytes of the secure random source.
std::string secureHexDigits();

class KelvantoStore : public QObject, public WorkspaceStore {
 public:
  // The client's user must hold a text "id"; otherwise raises ui::UiError.
  explicit KelvantoStore(KelvantoClient& client, QObject* parent = nullptr);

  const std::string& userId() const { return userId_; }
  // The record identity of an item: user id, ":", item id.
  std::string key(const std::string& id) const { return userId_ + ":" + id; }

  platform::Task<std::vector<std::string>> list() override;
  // Lists first when the item is not cached.
  platform::Task<std::optional<StoredItem>> read(const std::string& id) override;
  // As read, but a cache miss answers none without listing: for a caller
  // that has just listed.
  virtual platform::Task<std::optional<StoredItem>> readCached(const std::string& id);
  platform::Task<std::string> write(const std::string& id, std::string source,
                                    const std::optional<std::string>& expectedRevision) override;
  // As write, but a cache miss is a new item without listing.
  virtual platform::Task<std::string> writeCached(const std::string& id, const std::string& source,
                                                  const std::optional<std::string>& expectedRevision);
  platform::Task<platform::Done> remove(const std::string& id,
                                        const std::optional<std::string>& expectedRevision) override;
  platform::Task<platform::Done> close() override;  // holds nothing; ends at once

  // The cached record of the item, or null.
  const ui::Json* cached(const std::string& id) const;
  // Item ids the last listing skipped because another account owns them.
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  platform::Task<std::optional<StoredItem>> fetch(std::string id, bool listOnMiss);
  platform::Task<std::string> store(std::string id, std::string source, std::optional<std::string> expected,
                                    bool listOnMiss);
  std::string recordPath(const std::string& id) const;

  KelvantoClient* client_;
  std::string userId_;
  std::map<std::string, ui::Json> cache_;
  std::vector<std::string> refused_;
};

}  // namespace storage
