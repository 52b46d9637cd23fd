// The server item store. Every operation is a task over the client's
// requests; the cache changes only after an answer was accepted whole, so a
// failed request leaves the item's previous entry in place.
#include "storage/server_store.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

#include <algorithm>
#include <cstdio>

#include "platform/future.h"
#include "platform/json_value.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Task;

namespace {

constexpr int kPerPage = 200;

bool hasText(const ui::Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

std::string encodeComponent(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

ui::Json answerObject(const HttpResponse& response) {
  ui::Json answer = ui::decodeJson(response.body);
  if (!answer.is_object() || !hasText(answer, "_revision")) {
    throw ui::UiError("The server answered without the record's revision.");
  }
  return answer;
}

// Whether a record says it is deleted: only a boolean true does.
bool isDeleted(const ui::Json& record) {
  const auto deleted = record.find("deleted");
  return deleted != record.end() && deleted->is_boolean() && deleted->get<bool>();
}

StoredItem storedItemOf(const ui::Json& record) {
  StoredItem item;
  item.revision = record["_revision"].get<std::string>();
  item.source = record["source"].get<std::string>();
  item.deleted = isDeleted(record);
  return item;
}

// Collects the pages in local containers and hands them over only at the end, so a failure on a
// later page leaves the cache and the refused list as they were. A finished listing replaces the
// whole cache: ids no longer listed vanish, and full records fetched earlier give way to rows
// requested without a source.
Task<std::vector<std::string>> listAll(KelvantoStore* store, KelvantoClient* client, std::map<std::string, ui::Json>* cache,
                                       std::vector<std::string>* refused) {
  std::map<std::string, ui::Json> found;
  std::vector<std::string> skipped;
  for (long page = 1;; ++page) {
    const ui::Json answer = co_await after(
        store, client->request("GET", std::string(kRecordsPath) + "?page=" + std::to_string(page) + "&perPage=" +
                                          std::to_string(kPerPage) + "&fields=id,item_id,_revision,deleted"));
    const auto items = answer.is_object() ? answer.find("items") : answer.end();
    if (items == answer.end() || !items->is_array()) throw ui::UiError("The server sent a listing without items.");
    for (const ui::Json& element : *items) {
      if (!element.is_object() || !hasText(element, "item_id") ||
          !isValidId(element["item_id"].get_ref<const std::string&>())) {
        throw ui::UiError("Invalid item identifier", ui::UiError::Kind::Argument);
      }
      const std::string itemId = element["item_id"].get<std::string>();
      if (hasText(element, "identity") && element["identity"] != store->key(itemId)) {
        skipped.push_back(itemId);
        continue;
      }
      // recordPath() needs the server's own id and store() the revision, and both read them from
      // the cache without another check.
      if (!hasText(element, "id") || !hasText(element, "_revision")) {
        throw ui::UiError("The server listed “" + itemId + "” without its record id or revision.");
      }
      // emplace leaves an earlier entry alone and reports false; since the map spans all pages, a
      // repeat on a later page is caught too.
      if (!found.emplace(itemId, element).second) {
        throw KelvantoError(502, "The server listed “" + itemId + "” more than once.");
      }
    }
    // An empty page also ends the listing, whatever "totalPages" claims.
    const auto total = answer.find("totalPages");
    // With 450 records and a totalPages of 3, the loop ends after page 3; without an integer
    // totalPages the first page is the last.
    if (items->empty() || total == answer.end() || !total->is_number_integer() || page >= total->get<long>()) break;
  }
  *cache = std::move(found);
  *refused = std::move(skipped);
  std::vector<std::string> ids;
  ids.reserve(cache->size());
  for (const auto& entry : *cache) ids.push_back(entry.first);
  co_return ids;  // a map keeps them ascending
}

}  // namespace

std::string secureHexDigits() {
  quint32 words[2];
  QRandomGenerator::system()->fillRange(words);
  // Two 32-bit words padded to eight digits each give exactly 16, plus the terminating zero: 0x1f
  // and 0xabc become "0000001f00000abc".
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08x%08x", words[0], words[1]);
  return digits;
}

// Only the client's address is kept, so the client must outlive the store. It must already be
// signed in, because the user's id is copied here once.
KelvantoStore::KelvantoStore(KelvantoClient& client, QObject* parent) : QObject(parent), client_(&client) {
  if (!client.user().is_object() || !hasText(client.user(), "id")) throw ui::UiError("Sign in first.");
  userId_ = client.user()["id"].get<std::string>();
}

std::string KelvantoStore::recordPath(const std::string& id) const {
  // The server addresses a record by its own id, which is known here only from a cached entry.
  // fetch(), store() and remove() each make sure of an entry before they use this path.
  const ui::Json* entry = cached(id);
  return std::string(kRecordsPath) + "/" + encodeComponent(entry ? (*entry)["id"].get<std::string>() : id);
}

// The pointer leads into the map: a new listing or an erase ends its life, so it must not be kept
// across a wait that may do either.
const ui::Json* KelvantoStore::cached(const std::string& id) const {
  const auto it = cache_.find(id);
  return it == cache_.end() ? nullptr : &it->second;
}

Task<std::vector<std::string>> KelvantoStore::list() { return listAll(this, client_, &cache_, &refused_); }

Task<std::optional<StoredItem>> KelvantoStore::read(const std::string& id) { return fetch(id, true); }

// Also asks the server for the record; it differs from read() only for an id not in the cache,
// which gives nothing instead of starting a listing.
Task<std::optional<StoredItem>> KelvantoStore::readCached(const std::string& id) { return fetch(id, false); }

Task<std::optional<StoredItem>> KelvantoStore::fetch(std::string id, bool listOnMiss) {
  return [](KelvantoStore* self, std::string id, bool listOnMiss) -> Task<std::optional<StoredItem>> {
    checkId(id);
    if (!self->cached(id) && listOnMiss) co_await after(self, self->list());
    if (!self->cached(id)) co_return std::nullopt;
    ui::Json answer;
    try {
      answer = co_await after(self, self->client_->request("GET", self->recordPath(id)));
    } catch (const platform::Failure& failure) {
      // A 404 means the record went away after it was cached, so the entry is dropped and the item
      // counts as absent; other failures pass on and leave the entry.
      if (failure.kind() != platform::Failure::Kind::Server || failure.status() != 404) throw;
      self->cache_.erase(id);
      co_return std::nullopt;
    }
    if (!answer.is_object() || !hasText(answer, "id") || !hasText(answer, "_revision") || !hasText(answer, "source") ||
        answer.value("item_id", ui::Json()) != id) {
      throw ui::UiError("The server sent an unreadable record for “" + id + "”.");
    }
    if (hasText(answer, "identity") && answer["identity"] != self->key(id)) {
      self->cache_.erase(id);
      throw ui::UiError("The server sent another account’s record for “" + id + "”.");
    }
    // The full record takes the listed row's place, so the next write is compared with the
    // revision just read.
    self->cache_[id] = answer;
    co_return storedItemOf(answer);
  }(this, std::move(id), listOnMiss);
}

Task<std::string> KelvantoStore::write(const std::string& id, std::string source,
                                       const std::optional<std::string>& expectedRevision) {
  return store(id, std::move(source), expectedRevision, true);
}

Task<std::string> KelvantoStore::writeCached(const std::string& id, const std::string& source,
                                             const std::optional<std::string>& expectedRevision) {
  return store(id, source, expectedRevision, false);
}

Task<std::string> KelvantoStore::store(std::string id, std::string source, std::optional<std::string> expected,
                                       bool listOnMiss) {
  return [](KelvantoStore* self, std::string id, std::string source, std::optional<std::string> expected,
            bool listOnMiss) -> Task<std::string> {
    checkId(id);
    if (!self->cached(id) && listOnMiss) co_await after(self, self->list());
    const ui::Json* entry = self->cached(id);
    const std::optional<std::string> current =
        entry ? std::optional((*entry)["_revision"].get<std::string>()) : std::nullopt;
    // Refuses a stale write before sending it. No entry and no expected revision goes on to a
    // create, and "r1" against a live "r1" to an update; "r1" against "r2", one of the two
    // missing, or a tombstone even at the right revision gives 409.
    if (current != expected || (entry && isDeleted(*entry))) {
      throw KelvantoError(409, kStaleWrite);
    }
    RawOptions options;
    std::string path = kRecordsPath;
    std::string method = "POST";
    if (!entry) {
      const std::string boundary = "velmar-" + secureHexDigits();
      const ui::Json fields{{"item_id", id}, {"identity", self->key(id)}, {"source", source}, {"deleted", false}};
      options.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"@json\"\r\n\r\n" + fields.dump() +
                     "\r\n--" + boundary + "--\r\n";
      options.type = "multipart/form-data; boundary=" + boundary;
    } else {
      method = "PUT";
      // An update sends the bare source as text, without JSON quoting, and the expected revision
      // with it; past the check above, that revision is known to be present.
      path = self->recordPath(id) + "/tvrl/source";
      options.body = std::move(source);
      options.type = "text/plain; charset=utf-8";
      options.revision = expected;
    }
    ui::Json answer = answerObject(co_await after(self, self->client_->raw(method, path, std::move(options))));
    answer["item_id"] = id;
    // The entry must say it is live, since the next store() reads the flag from the cache and
    // refuses a tombstone.
    answer["deleted"] = false;
    std::string revision = answer["_revision"].get<std::string>();
    self->cache_[id] = std::move(answer);
    co_return revision;
  }(this, std::move(id), std::move(source), std::move(expected), listOnMiss);
}

Task<Done> KelvantoStore::remove(const std::string& id, const std::optional<std::string>& expectedRevision) {
  return [](KelvantoStore* self, std::string id, std::optional<std::string> expected) -> Task<Done> {
    checkId(id);
    // Unlike write(), a removal starts no listing: the id must already be cached and a revision
    // given. That revision is not compared with the cached one here but goes with the request.
    if (!self->cached(id) || !expected) throw KelvantoError(409, kRemoveUnknown);
    RawOptions options;
    options.value = ui::Json{{"deleted", true}};
    options.revision = expected;
    ui::Json answer = answerObject(co_await after(self, self->client_->raw("PATCH", self->recordPath(id), options)));
    answer["item_id"] = id;
    self->cache_[id] = std::move(answer);
  }(this, id, expectedRevision);
}

// The task of a write ends only once the server has answered, so nothing is left to flush here.
Task<Done> KelvantoStore::close() { return Task<Done>::resolved({}); }

}  // namespace storage
