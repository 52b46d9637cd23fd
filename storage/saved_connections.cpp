/*
 * Stores a connection as a record within a record: the item's source is itself a record text,
 * whose parent slot holds the server origin and whose source holds the database slug. Saving and
 * forgetting go through rewrite(), which reads the item's current revision and writes over it;
 * reading goes through clientOf(), which unpacks the inner record into a fresh client. The base
 * address text decides the key, the list order and whether two clients are the same connection.
 */
#include "storage/saved_connections.h"

#include <algorithm>
#include <optional>

#include "platform/future.h"
#include "platform/json_value.h"
#include "storage/records.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Task;

namespace {

constexpr const char* kKeyPrefix = "connection-";

std::string baseText(const KelvantoClient& client) { return client.baseUri().toString().toStdString(); }

// The client of a stored connection record; null for a forgotten one.
std::shared_ptr<KelvantoClient> clientOf(const std::optional<StoredItem>& item) {
  if (!item || item->deleted) return nullptr;
  const StoredItem inner = readRecord(item->source);
  // Two marks can end a connection: a tombstone of the item itself, caught above, and the deleted
  // flag of the inner record, which remove() sets while the item stays live.
  if (inner.deleted) return nullptr;
  if (!inner.parent) throw ui::UiError("A saved connection has no server address.");
  return std::make_shared<KelvantoClient>(*inner.parent, inner.source);
}

// Writes the inner record under `id` over whatever is stored there now.
Task<Done> rewrite(QObject* context, WorkspaceStore& store, std::string id, const KelvantoClient& client,
                   bool forgotten) {
  // The client is held by reference across the waits below, so a caller must keep it alive until
  // the task ends; save() and remove() hold its shared pointer in their own frames.
  Task<std::optional<StoredItem>> reading = store.read(id);
  const std::optional<StoredItem> current = co_await after(context, reading);
  if (current && current->deleted) throw ui::UiError("The saved connection “" + id + "” cannot be written again.");
  const std::string inner = record(id, "1", connectionOrigin(client), connectionSlug(client), forgotten);
  std::optional<std::string> expected;
  if (current) expected = current->revision;
  Task<std::string> written = store.write(id, inner, expected);
  co_await after(context, written);
}

}  // namespace

std::string connectionOrigin(const KelvantoClient& client) {
  return client.baseUri().adjusted(QUrl::RemovePath).toString().toStdString();
}

std::string connectionSlug(const KelvantoClient& client) {
  const QStringList segments = client.baseUri().path().split('/');  // "", "api", "db", slug, ""
  // A path of "/api/db/notes/" splits into five segments with the slug at index 3; "/api/db" gives
  // only three, and the slug is then empty.
  return segments.size() > 3 ? QUrl::fromPercentEncoding(segments[3].toUtf8()).toStdString() : std::string();
}

SavedConnections::SavedConnections(WorkspaceStore& bookkeeping, QObject* parent)
    : QObject(parent), bookkeeping_(bookkeeping) {}

std::string SavedConnections::key(const KelvantoClient& client) {
  // The prefix has 11 characters and the digest 64, so a key has 75 and fits checkId's limit of
  // 80.
  return kKeyPrefix + revisionOf(baseText(client));
}

Task<std::vector<std::shared_ptr<KelvantoClient>>> SavedConnections::list() {
  // The lambda captures nothing: it is gone once this call returns, while its parameters live on
  // in the coroutine's frame.
  return [](SavedConnections* self) -> Task<std::vector<std::shared_ptr<KelvantoClient>>> {
    std::vector<std::shared_ptr<KelvantoClient>> found;
    const std::vector<std::string> ids = co_await after(self, self->bookkeeping_.list());
    for (const std::string& id : ids) {
      // Other items share this store, "last-connection" among them; only a match at position 0
      // passes.
      if (id.rfind(kKeyPrefix, 0) != 0) continue;
      const std::optional<StoredItem> item = co_await after(self, self->bookkeeping_.read(id));
      if (auto client = clientOf(item)) found.push_back(std::move(client));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return baseText(*a) < baseText(*b); });
    co_return found;
  }(this);
}

Task<std::shared_ptr<KelvantoClient>> SavedConnections::last() {
  return [](SavedConnections* self) -> Task<std::shared_ptr<KelvantoClient>> {
    const std::string id = kLastConnection;
    const std::optional<StoredItem> item = co_await after(self, self->bookkeeping_.read(id));
    co_return clientOf(item);
  }(this);
}

Task<Done> SavedConnections::save(std::shared_ptr<KelvantoClient> client) {
  return [](SavedConnections* self, std::shared_ptr<KelvantoClient> client) -> Task<Done> {
    // The connection record first, so that the mark never names an unsaved one.
    Task<Done> saved = rewrite(self, self->bookkeeping_, key(*client), *client, false);
    co_await after(self, saved);
    Task<Done> marked = rewrite(self, self->bookkeeping_, kLastConnection, *client, false);
    co_await after(self, marked);
  }(this, std::move(client));
}

Task<Done> SavedConnections::remove(std::shared_ptr<KelvantoClient> client) {
  return [](SavedConnections* self, std::shared_ptr<KelvantoClient> client) -> Task<Done> {
    const std::string id = key(*client);
    const std::optional<StoredItem> saved = co_await after(self, self->bookkeeping_.read(id));
    // A connection never saved gets no record here, and a tombstone is left alone because
    // rewrite() would throw on it.
    if (saved && !saved->deleted) {
      Task<Done> forgotten = rewrite(self, self->bookkeeping_, id, *client, true);
      co_await after(self, forgotten);
    }
    const std::shared_ptr<KelvantoClient> last = co_await after(self, self->last());
    // clientOf() makes a new client for each read, so the addresses are compared, not the
    // pointers.
    if (last && baseText(*last) == baseText(*client)) {
      Task<Done> unmarked = rewrite(self, self->bookkeeping_, kLastConnection, *client, true);
      co_await after(self, unmarked);
    }
  }(this, std::move(client));
}

}  // namespace storage
