// DatabaseWorkspace's steps. Every await goes through `life_`, so a step
// whose workspace has gone is dropped instead of resumed. The store is
// reached only through storeRead, storeRevision and storeWrite.
#include "editors/database/database_workspace.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtGlobal>

#include <cstdio>
#include <utility>

#include "editors/database/database_model.h"
#include "platform/future.h"
#include "storage/storage.h"
#include "value/runtime.h"

namespace editors {

namespace {

using platform::Done;
using platform::Failure;
using platform::Task;

constexpr const char* kNoDatabase = "No database is open";

Task<std::optional<storage::StoredItem>> storeRead(storage::WorkspaceStore* store, const std::string& id) {
  if (!store) return Task<std::optional<storage::StoredItem>>::failed(Failure::state("Open workspace storage first"));
  return store->read(id);
}

Task<std::optional<storage::ItemRevision>> storeRevision(storage::WorkspaceStore* store, const std::string& id) {
  if (!store) return Task<std::optional<storage::ItemRevision>>::failed(Failure::state("Open workspace storage first"));
  return store->readRevision(id);
}

Task<std::string> storeWrite(storage::WorkspaceStore* store, const std::string& id, std::string source,
                             const std::optional<std::string>& expected) {
  if (!store) return Task<std::string>::failed(Failure::state("Open workspace storage first"));
  return store->write(id, std::move(source), expected);
}

// The title, the decoded image and the frame of an item's source, from one
// parse; the parse and the image's text are let go before the engine gets
// the bytes.
struct StoredImage {
  std::string title;
  rt::Value image;
  std::string frame;
};
StoredImage storedImage(const std::string& source) {
  rt::Value read = DatabaseModel::readItemImage(source);
  return {DatabaseModel::titleOf(read), DatabaseModel::imageBytesOf(read), *DatabaseModel::frameOf(read)};
}

bool isConflict(const Failure& failure) { return failure.message().rfind("CONFLICT: ", 0) == 0; }

// While it lives, the statements of a step that has just read or written
// the stored item do not read it again; the flag is given back as it was,
// also when the step fails, unless the workspace has gone (a dropped step's
// frame may end after it).
class StoreLooked {
 public:
  StoreLooked(bool& flag, const std::shared_ptr<int>& life) : flag_(flag), before_(flag), life_(life) { flag_ = true; }
  StoreLooked(const StoreLooked&) = delete;
  StoreLooked& operator=(const StoreLooked&) = delete;
  ~StoreLooked() {
    if (!life_.expired()) flag_ = before_;
  }

 private:
  bool& flag_;
  bool before_;
  std::weak_ptr<int> life_;
};

}  // namespace

DatabaseWorkspace::DatabaseWorkspace()
    : opener([this] {
        DatabaseHost::Settings settings;
        settings.zonesPath = zonesPath;
        return DatabaseHost::open(true, false, std::move(settings));
      }) {}

// The store may already be gone when the owner did not dispose first, so
// only the engine is stopped here.
DatabaseWorkspace::~DatabaseWorkspace() {
  if (disposed_) return;
  store = nullptr;
  dispose();
}

bool DatabaseWorkspace::conflicted() const {
  auto* synced = dynamic_cast<storage::SyncedWorkspace*>(store);
  return synced && synced->conflicts().count(openItemId) > 0;
}

void DatabaseWorkspace::changed() {
  if (!disposed_ && onChanged) onChanged();
}

std::string DatabaseWorkspace::uniqueId(const std::string& prefix) {
  quint32 words[2];
  QRandomGenerator::system()->fillRange(words);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08x%08x", unsigned(words[0]), unsigned(words[1]));
  return prefix + "-" + digits;
}

Task<Done> DatabaseWorkspace::saveCheckpoint() {
  if (!host) co_return;
  if (host->closed()) {
    // A stopped engine has no image left to give: the item keeps the last
    // one written, and nothing more is owed.
    checkpointPending = false;
    co_return;
  }
  if (saveConflict) throw Failure::state(kDatabaseSaveConflict);
  checkpointPending = true;
  std::shared_ptr<DatabaseHost> engine = host;
  DatabaseHost::Checkpoint taken = co_await platform::guarded(life_, engine->checkpointNoting());
  if (frame && storedHoldsLast_ && taken.unchanged) {
    checkpointPending = false;
    unwrittenSource_.reset();
    co_return;
  }
  std::string next = DatabaseModel::itemSource(frame, openItemId, title, taken.imageText.text_view());
  taken.imageText = rt::Value();
  std::string nextFrame = DatabaseModel::itemSource(frame, openItemId, title, "=");
  // The one copy of the source, as the item's editor takes it: the store
  // takes the text itself.
  rt::Value nextText = rt::Value::text(next);
  // Until a write succeeds the stored item no longer holds the engine's
  // last image, which is now this one.
  storedHoldsLast_ = false;
  writing_ = true;
  platform::Result<std::string> written =
      co_await platform::outcome(platform::guarded(life_, storeWrite(store, openItemId, std::move(next), revision)));
  writing_ = false;
  if (!written.ok()) {
    // Kept for dispose, which hands an owed checkpoint to the store.
    unwrittenSource_ = std::string(nextText.text_view());
    if (isConflict(written.failure())) saveConflict = true;
    throw written.failure();
  }
  std::optional<std::string> replaced = std::move(revision);
  revision = written.value();
  frame = std::move(nextFrame);
  storedHoldsLast_ = true;
  unwrittenSource_.reset();
  checkpointPending = false;
  saveNotice.clear();
  if (itemWritten) {
    written_ = Written{storage::StoredItem{openItemId, *revision, std::move(replaced), std::string(), false},
                       std::move(nextText)};
    platform::Result<Done> told = co_await platform::outcome(platform::guarded(life_, itemWritten(openItemId)));
    written_.reset();
    if (!told.ok()) throw told.failure();
  }
  changed();
}

std::optional<DatabaseWorkspace::Written> DatabaseWorkspace::takeWritten(const std::string& itemId) {
  if (!written_ || written_->record.id != itemId) return std::nullopt;
  std::optional<Written> taken = std::move(written_);
  written_.reset();
  return taken;
}

Task<Done> DatabaseWorkspace::refreshFromWorkspace() {
  if (!host) co_return;
  if (conflicted()) throw Failure::state("Resolve this database conflict before editing.");
  if (saveConflict) throw Failure::state(kDatabaseSaveConflict);
  if (checkpointPending) co_await platform::guarded(life_, saveCheckpoint());
  // A studio action looks at the stored item once, before its first
  // statement: reading the whole item before each of its statements would
  // cost the image's size every time. A change stored while the action runs
  // is taken before the next action, and a checkpoint meanwhile meets it as
  // a stale revision.
  if (storeChecked_) co_return;
  // Only the revision is read unless it changed.
  std::optional<storage::ItemRevision> stored = co_await platform::guarded(life_, storeRevision(store, openItemId));
  if (!stored || stored->deleted) throw Failure::state("Database was removed");
  if (!revision || stored->revision != *revision) {
    std::optional<storage::StoredItem> record = co_await platform::guarded(life_, storeRead(store, openItemId));
    if (!record || record->deleted) throw Failure::state("Database was removed");
    co_await platform::guarded(life_, restoreFrom(std::move(record->source), record->revision));
  }
  storeChecked_ = operationRunning;
}

Task<Done> DatabaseWorkspace::restoreFrom(std::string storedSource, std::string storedRevision) {
  StoredImage stored = storedImage(storedSource);
  std::string().swap(storedSource);
  std::shared_ptr<DatabaseHost> engine = host;
  co_await platform::guarded(life_, engine->restore(std::move(stored.image)));
  frame = std::move(stored.frame);
  revision = storedRevision;
  title = stored.title;
  storedHoldsLast_ = true;
}

Task<QueryReport> DatabaseWorkspace::query(std::string sql) {
  if (queryRunning) throw Failure::state("Wait for the current database operation");
  if (!host) throw Failure::state(kNoDatabase);
  queryRunning = true;
  platform::Result<Done> refreshed = co_await platform::outcome(platform::guarded(life_, refreshFromWorkspace()));
  if (!refreshed.ok()) {
    queryRunning = false;
    changed();
    throw refreshed.failure();
  }
  std::shared_ptr<DatabaseHost> engine = host;
  platform::Result<QueryReport> ran = co_await platform::outcome(platform::guarded(life_, engine->query(sql)));
  if (!ran.ok() && engine->closed() && host == engine) {
    platform::Result<Done> reopened = co_await platform::outcome(platform::guarded(life_, reopenFromSave()));
    queryRunning = false;
    if (!reopened.ok()) {
      co_await platform::guarded(life_, disconnect());
      changed();
      throw Failure::state(ran.failure().message() + "; the database could not be opened again (" +
                           reopened.failure().message() + ") and is closed");
    }
    status = "Database opened again from its last save";
    changed();
    throw ran.failure();
  }
  // The statement's outcome stands whatever becomes of its checkpoint: an
  // INSERT that took effect reports success, and the owed checkpoint is
  // shown apart and retried before the next statement. A statement that
  // left the image as it was (a SELECT, a listing) needs no checkpoint, so
  // browsing does not cost a whole image per page.
  const bool unchanged = ran.ok() && !ran.value().changed && !checkpointPending;
  platform::Result<Done> saved{Done{}};
  if (!unchanged) saved = co_await platform::outcome(platform::guarded(life_, saveCheckpoint()));
  queryRunning = false;
  // Screens built while the statement ran show it busy; a statement that
  // wrote no checkpoint would otherwise leave them so.
  changed();
  if (!saved.ok()) {
    saveNotice = "The database is not saved yet: " + saved.failure().message();
    changed();
  }
  if (!ran.ok()) throw ran.failure();
  co_return ran.value();
}

bool DatabaseWorkspace::stopStatement() { return queryRunning && host && host->cancel(); }

// The engine that stopped answering took its unsaved changes with it; a
// new one starts from the image the stored item holds (a newer revision
// than the last one read is what the next statement would take anyway).
Task<Done> DatabaseWorkspace::reopenFromSave() {
  if (!frame || !revision) throw Failure::state("the database was never saved");
  std::optional<storage::StoredItem> record = co_await platform::guarded(life_, storeRead(store, openItemId));
  if (!record || record->deleted) throw Failure::state("Database was removed");
  StoredImage stored = storedImage(record->source);
  const std::string storedRevision = record->revision;
  record.reset();
  std::shared_ptr<DatabaseHost> opened = co_await platform::guarded(life_, opener());
  platform::Result<Done> restored =
      co_await platform::outcome(platform::guarded(life_, opened->restore(std::move(stored.image))));
  if (!restored.ok()) {
    opened->close();
    throw restored.failure();
  }
  host = opened;
  frame = std::move(stored.frame);
  revision = storedRevision;
  title = stored.title;
  storedHoldsLast_ = true;
  checkpointPending = false;
  unwrittenSource_.reset();
  saveNotice.clear();
}

Task<QueryReport> DatabaseWorkspace::execute(const std::string& action, const rt::Value& arguments) {
  return query(DatabaseModel::sql(action, arguments));
}

Task<Done> DatabaseWorkspace::reloadTables() {
  QueryReport listed = co_await platform::guarded(life_, execute("tables", rt::Value::list()));
  std::vector<std::string> names;
  for (const auto& row : listed.rows) {
    if (!row.empty() && row.front()) names.push_back(*row.front());
  }
  tables = std::move(names);
}

// The statement's outcome stands when the tables cannot be listed after it:
// a checkpoint still owed shows as saveNotice, anything else as the error.
Task<Done> DatabaseWorkspace::runSql(std::string sql) {
  QueryReport report = co_await platform::guarded(life_, query(sql));
  results = report;
  queryMode = true;
  resultTitle.clear();
  viewId.clear();
  lastQuery.clear();
  status = report.command + " · showing up to 200 rows";
  platform::Result<Done> listed = co_await platform::outcome(platform::guarded(life_, reloadTables()));
  if (!listed.ok() && !checkpointPending) error = listed.failure().message();
}

Task<Done> DatabaseWorkspace::openItem(std::string itemId, std::optional<storage::StoredItem> justRead,
                                       rt::Value itemRead) {
  if (itemId == openItemId && host) {
    // The running statement's action looks at the stored item itself;
    // waiting behind it here would hold the screen.
    if (queryRunning) co_return;
    co_await platform::guarded(life_, refreshFromWorkspace());
    co_return;
  }
  co_await platform::guarded(life_, disconnect());
  std::optional<storage::StoredItem> record = std::move(justRead);
  if (!record || record->id != itemId) {
    record = co_await platform::guarded(life_, storeRead(store, itemId));
    itemRead = rt::Value();
  }
  if (!record || record->deleted) throw Failure::state("Database is unavailable");
  // The image's text and bytes are let go as soon as the next form holds
  // them: for a large table each is tens of megabytes.
  if (itemRead.is_null()) itemRead = DatabaseModel::readItemImage(record->source);
  std::optional<std::string> itemFrame = DatabaseModel::frameOf(itemRead);
  if (!itemFrame) itemFrame = DatabaseModel::itemFrame(record->source);
  rt::Value image = DatabaseModel::imageBytesOf(itemRead);
  const std::string itemTitle = DatabaseModel::titleOf(itemRead);
  itemRead = rt::Value();
  // The frame stands for the source from here on.
  const std::string itemRevision = record->revision;
  record.reset();
  std::shared_ptr<DatabaseHost> opened = co_await platform::guarded(life_, opener());
  platform::Result<Done> restored =
      co_await platform::outcome(platform::guarded(life_, opened->restore(std::move(image))));
  if (!restored.ok()) {
    opened->close();
    throw restored.failure();
  }
  host = opened;
  engineRunning = true;
  openItemId = itemId;
  title = itemTitle;
  frame = std::move(itemFrame);
  revision = itemRevision;
  storedHoldsLast_ = true;
  StoreLooked looked(storeChecked_, life_);
  co_await platform::guarded(life_, loadTables());
  co_await platform::guarded(life_, loadViews());
  changed();
}

Task<Done> DatabaseWorkspace::create() {
  if (host) throw Failure::state("Close the current database first");
  if (!store) throw Failure::state("Open workspace storage first");
  std::shared_ptr<DatabaseHost> opened = co_await platform::guarded(life_, opener());
  if (disposed_) {
    opened->close();
    co_return;
  }
  host = opened;
  engineRunning = true;
  openItemId = uniqueId("item");
  revision.reset();
  frame.reset();
  storedHoldsLast_ = false;
  co_await platform::guarded(life_, saveCheckpoint());
  StoreLooked looked(storeChecked_, life_);
  co_await platform::guarded(life_, loadTables());
  co_await platform::guarded(life_, loadViews());
  status = "Database opened";
  changed();
}

Task<Done> DatabaseWorkspace::disconnect() {
  // A running statement is ended rather than waited for.
  if (host) host->cancel();
  if (checkpointPending) co_await platform::guarded(life_, saveCheckpoint());
  if (host) co_await platform::guarded(life_, host->close());
  host.reset();
  engineRunning = false;
  results.reset();
  tables.clear();
  tableColumns.clear();
  keyColumns.clear();
  views.clear();
  table.clear();
  openItemId.clear();
  revision.reset();
  frame.reset();
  storedHoldsLast_ = false;
  saveNotice.clear();
  status = "Database closed";
}

Task<Done> DatabaseWorkspace::reloadStored() {
  if (!host) co_return;
  std::optional<storage::StoredItem> record = co_await platform::guarded(life_, storeRead(store, openItemId));
  if (!record || record->deleted) throw Failure::state("Database was removed");
  co_await platform::guarded(life_, restoreFrom(record->source, record->revision));
  saveConflict = false;
  checkpointPending = false;
  unwrittenSource_.reset();
  saveNotice.clear();
  StoreLooked looked(storeChecked_, life_);
  co_await platform::guarded(life_, loadTables());
  changed();
}

Task<Done> DatabaseWorkspace::keepThisCopy() {
  if (!host) co_return;
  std::optional<storage::StoredItem> record = co_await platform::guarded(life_, storeRead(store, openItemId));
  if (record && record->deleted) throw Failure::state("Database was removed");
  // Written over the stored item's revision; the item's other subjects
  // are those of the stored source.
  revision = record ? std::optional<std::string>(record->revision) : std::nullopt;
  if (record) frame = DatabaseModel::itemFrame(record->source);
  storedHoldsLast_ = false;
  saveConflict = false;
  co_await platform::guarded(life_, saveCheckpoint());
  saveNotice.clear();
  changed();
}

void DatabaseWorkspace::dispose() {
  if (disposed_) return;
  disposed_ = true;
  onChanged = nullptr;
  // An owed checkpoint whose source is ready is handed to the store now, so
  // it is among the writes the store finishes before it closes; one that a
  // write of ours is already carrying needs nothing more.
  if (checkpointPending && !writing_) {
    if (unwrittenSource_ && store && !saveConflict) {
      const std::string id = openItemId;
      store->write(id, *unwrittenSource_, revision).then([id](const platform::Result<std::string>& r) {
        if (!r.ok()) qWarning("Database %s was not saved before closing: %s", id.c_str(), r.failure().message().c_str());
      });
    } else {
      qWarning("Database %s was not saved before closing: %s", openItemId.c_str(),
               saveNotice.empty() ? "its last checkpoint is missing" : saveNotice.c_str());
    }
  }
  if (host) host->close();
  host.reset();
  engineRunning = false;
  itemWritten = nullptr;
}

}  // namespace editors
