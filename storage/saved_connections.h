// SavedConnections: the storage-server connections this device has reached,
// kept in the sync bookkeeping store beside the synced workspace's records.
//
//   "connection-<sha256 of the base address>"  inner record (key, "1", origin, slug)
//   "last-connection"                           the same for the one used last
//
// A forgotten connection is not removed from the store (a tombstone could
// never be written again): its record stays live with the inner record
// marked deleted, so the same connection can be saved again later. The
// connection record is written before "last-connection", which thus never
// names a connection that is not saved.
#pragma once

#include <QtCore/QObject>

#include <memory>
#include <string>
#include <vector>

#include "storage/client.h"
#include "storage/workspace_store.h"

namespace storage {

inline constexpr const char* kLastConnection = "last-connection";

// The origin of a client's base address: scheme, "://", host and a port
// that is not the scheme's default.
std::string connectionOrigin(const KelvantoClient& client);
// The database slug of a client's base address.
std::string connectionSlug(const KelvantoClient& client);

class SavedConnections : public QObject {
 public:
  explicit SavedConnections(WorkspaceStore& bookkeeping, QObject* parent = nullptr);

  static std::string key(const KelvantoClient& client);
  // One client per saved connection, by the text of the base address.
  platform::Task<std::vector<std::shared_ptr<KelvantoClient>>> list();
  // The connection used last; null when none is saved.
  platform::Task<std::shared_ptr<KelvantoClient>> last();
  // Saves the connection and marks it as the last one.
  platform::Task<platform::Done> save(std::shared_ptr<KelvantoClient> client);
  // Forgets the connection, and the last-connection mark when it names it.
  platform::Task<platform::Done> remove(std::shared_ptr<KelvantoClient> client);

 private:
  WorkspaceStore& bookkeeping_;
};

}  // namespace storage
