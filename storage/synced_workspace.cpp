// The synced workspace's own state: the account binding, the pending set,
// the checkpoints and the sign-in. The sync run lives in sync_run.cpp, the
// conflicts and merge application in sync_conflicts.cpp.
//
// pending and conflicts change only on this thread, in the steps below and
// in the run; the bookkeeping store's write queue orders every rewrite of a
// record, and each rewrite names the outer revision it replaces.
#include "storage/synced_workspace.h"

#include <QtCore/QPointer>

#include <exception>
#include <utility>

#include "interface/values.h"
#include "storage/records.h"

namespace storage {

namespace {

constexpr const char* kAccountRecord = "account";
constexpr const char* kNotBound = "Saved on this device";
constexpr const char* kConflicting = "Saved on this device · review conflicting changes";
constexpr const char* kSignInToSync = "Saved on this device · sign in to sync";
constexpr const char* kSaved = "Saved to Kelvanto";
constexpr const char* kWaiting = "Saved on this device · waiting to sync";

// The server address and the slug of a base address "<server>/api/db/<slug>/".
// The server address keeps any path it had, so a server below a path on its
// host is reached again at the same place.
std::pair<std::string, std::string> splitBase(const std::string& base) {
  constexpr std::string_view marker = "/api/db/";
  const size_t at = base.rfind(marker);
  if (at == std::string::npos) throw ui::UiError("The bound server address is not a database address: " + base);
  std::string slug = base.substr(at + marker.size());
  while (!slug.empty() && slug.back() == '/') slug.pop_back();
  return {base.substr(0, at), slug};
}

}  // namespace

SyncedWorkspace::SyncedWorkspace(std::unique_ptr<WorkspaceStore> local, std::unique_ptr<WorkspaceStore> bookkeeping,
                                 QObject* parent)
    : QObject(parent), local_(std::move(local)), bookkeeping_(std::move(bookkeeping)) {
  credentials = createSessionCredentials();
  clientFactory = [](const std::string& address, const std::string& slug) {
    return std::make_shared<KelvantoClient>(address, slug);
  };
  serverFactory = [](KelvantoClient& client) { return std::make_shared<KelvantoStore>(client); };
  timer_.setInterval(kSyncIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { kick(); });
}

SyncedWorkspace::~SyncedWorkspace() = default;

void SyncedWorkspace::changed() const {
  if (onChanged) onChanged();
}

bool SyncedWorkspace::signedIn() const { return client_ && client_->token() && server_; }

QFuture<void> SyncedWorkspace::initialize() { return initializeTask(); }

Task<void> SyncedWorkspace::initializeTask() {
  const std::optional<StoredItem> account = co_await after(this, bookkeeping_->read(kAccountRecord));
  if (account) {
    const StoredItem inner = readRecord(account->source);
    accountId_ = inner.revision;
    accountBase_ = inner.parent;
    if (accountBase_) {
      const auto [address, slug] = splitBase(*accountBase_);
      client_ = clientFactory(address, slug);
    }
  }
  co_await after(this, refreshPending());
  if (!closed_) timer_.start();
}

QFuture<void> SyncedWorkspace::refreshPending() { return refreshPendingTask(); }

Task<void> SyncedWorkspace::refreshPendingTask() {
  std::set<std::string> found;
  const std::vector<std::string> ids = co_await after(this, local_->list());
  for (const std::string& id : ids) {
    if (!isValidId(id)) continue;  // a stray file name; no store operation takes it
    std::optional<StoredItem> item;
    try {
      item = co_await after(this, local_->read(id));
    } catch (const std::exception&) {
      // An unreadable file is the run's to report (itemFailures).
      found.insert(id);
      continue;
    }
    if (!item) continue;
    const std::optional<StoredItem> agreed = co_await after(this, checkpoint(id));
    if (!agreed || agreed->revision != item->revision) found.insert(id);
  }
  pending_ = std::move(found);
}

std::string SyncedWorkspace::status(const std::string& id) const {
  if (!accountId_) return kNotBound;
  if (conflicts_.count(id)) return kConflicting;
  if (!client_ || !client_->token()) return kSignInToSync;
  if (const auto failed = itemFailures_.find(id); failed != itemFailures_.end()) {
    return "Saved on this device · could not sync: " + failed->second;
  }
  if (!pending_.count(id)) return kSaved;
  if (message_) return *message_;
  return kWaiting;
}

QFuture<std::vector<std::string>> SyncedWorkspace::list() { return local_->list(); }

QFuture<std::optional<StoredItem>> SyncedWorkspace::read(const std::string& id) { return local_->read(id); }

QFuture<std::string> SyncedWorkspace::write(const std::string& id, const std::string& source,
                                            const std::optional<std::string>& expectedRevision) {
  return writeTask(id, source, expectedRevision);
}

Task<std::string> SyncedWorkspace::writeTask(std::string id, std::string source, std::optional<std::string> expected) {
  std::string revision = co_await after(this, local_->write(id, source, expected));
  pending_.insert(id);
  changed();
  kick();
  co_return revision;
}

QFuture<void> SyncedWorkspace::remove(const std::string& id, const std::optional<std::string>& expectedRevision) {
  return removeTask(id, expectedRevision);
}

Task<void> SyncedWorkspace::removeTask(std::string id, std::optional<std::string> expected) {
  co_await after(this, local_->remove(id, expected));
  pending_.insert(id);
  changed();
  kick();
}

QFuture<void> SyncedWorkspace::close() {
  if (!closing_) closing_ = closeTask().future();
  return *closing_;
}

Task<void> SyncedWorkspace::closeTask() {
  closed_ = true;
  timer_.stop();
  if (restoring_) {
    try {
      co_await after(this, *restoring_);
    } catch (const std::exception&) {
      // a restoration reports its own failures in message()
    }
  }
  co_await after(this, waitForSlot());
  co_await after(this, local_->close());
  co_await after(this, bookkeeping_->close());
}

Task<void> SyncedWorkspace::waitForSlot() {
  while (slotBusy()) {
    const unsigned long generation = slotGeneration_;
    const QFuture<void> run = *running_;
    try {
      co_await after(this, run);
    } catch (const std::exception&) {
      // the run's own failures are in message()
    }
    if (slotGeneration_ == generation) {
      running_.reset();
      break;
    }
  }
}

// The slot holds a future that ends with the work and never fails: the
// work's own caller reports its failures, and those who only wait for the
// slot (a close, a sign-out, a later run) must not receive them.
QFuture<void> SyncedWorkspace::occupySlot(QFuture<void> work) {
  const unsigned long generation = ++slotGeneration_;
  running_ = work.then(this, [this, generation](QFuture<void> ended) {
    if (slotGeneration_ == generation) running_.reset();
    try {
      ended.waitForFinished();
    } catch (const std::exception&) {
      // reported to the work's caller
    }
  });
  return work;
}

bool SyncedWorkspace::slotBusy() {
  if (running_ && running_->isFinished()) running_.reset();
  return running_.has_value();
}

std::string SyncedWorkspace::checkpointId(const std::string& id) { return "sync-" + revisionOf(id); }

QFuture<std::optional<StoredItem>> SyncedWorkspace::checkpoint(const std::string& id) {
  return bookkeeping_->read(checkpointId(id)).then([](std::optional<StoredItem> outer) -> std::optional<StoredItem> {
    if (!outer) return std::nullopt;
    return readRecord(outer->source);
  });
}

Task<void> SyncedWorkspace::writeBookkeeping(std::string id, std::string inner) {
  const std::optional<StoredItem> current = co_await after(this, bookkeeping_->read(id));
  // No conditional expression inside co_await: GCC 12 ends its temporaries early.
  std::optional<std::string> expected;
  if (current) expected = current->revision;
  co_await after(this, bookkeeping_->write(id, inner, expected));
}

QFuture<void> SyncedWorkspace::acknowledge(const std::string& id, const std::string& localRevision,
                                           const std::optional<std::string>& serverRevision,
                                           const std::string& serverSource, bool serverDeleted) {
  return acknowledgeTask(id, localRevision, serverRevision, serverSource, serverDeleted);
}

Task<void> SyncedWorkspace::acknowledgeTask(std::string id, std::string localRevision,
                                            std::optional<std::string> serverRevision, std::string serverSource,
                                            bool serverDeleted) {
  co_await after(this, writeBookkeeping(checkpointId(id),
                                        record(id, localRevision, serverRevision, serverSource, serverDeleted)));
  const std::optional<StoredItem> now = co_await after(this, local_->read(id));
  if (now && now->revision == localRevision) pending_.erase(id);
}

QFuture<void> SyncedWorkspace::connect(std::shared_ptr<KelvantoClient> client) { return connectTask(std::move(client)); }

Task<void> SyncedWorkspace::connectTask(std::shared_ptr<KelvantoClient> client) {
  if (!client || !client->token() || !client->user().is_object() || !client->user().contains("id") ||
      !client->user()["id"].is_string()) {
    throw ui::UiError("Sign in first.");
  }
  const std::string userId = client->user()["id"].get<std::string>();
  const std::string base = client->baseUri().toString().toStdString();
  if (accountId_ && (userId != *accountId_ || base != accountBase_.value_or(""))) {
    try {
      co_await after(this, client->signOut());
    } catch (const std::exception&) {
      // the client has dropped its token either way
    }
    throw ui::UiError("Sign in with the account that owns this workspace.");
  }
  std::shared_ptr<KelvantoStore> store = serverFactory(*client);
  co_await after(this, store->list());
  if (closed_) co_return;
  if (!accountId_) co_await after(this, writeBookkeeping(kAccountRecord, record(kAccountRecord, userId, base, "")));
  accountId_ = userId;
  accountBase_ = base;
  QPointer<SyncedWorkspace> self(this);
  client->onSignedOut = [self] {
    if (self && self->credentials) self->credentials->clear();
    return doneFuture();
  };
  if (credentials) credentials->write(*client->token());
  client_ = std::move(client);
  server_ = std::move(store);
  message_.reset();
  changed();
  kick();
}

QFuture<void> SyncedWorkspace::restoreSession() {
  if (restoring_) return *restoring_;
  QFuture<void> work = restoreTask();
  if (work.isFinished()) return work;
  restoring_ = work;
  work.then(this, [this](QFuture<void>) { restoring_.reset(); });
  return work;
}

Task<void> SyncedWorkspace::restoreTask() {
  if (closed_ || (client_ && client_->token()) || !accountBase_ || !credentials) co_return;
  try {
    const std::optional<std::string> token = co_await after(this, credentials->read());
    if (!token || closed_) co_return;
    const auto [address, slug] = splitBase(*accountBase_);
    std::shared_ptr<KelvantoClient> fresh = clientFactory(address, slug);
    co_await after(this, fresh->acceptSession(*token));
    if (closed_ || (client_ && client_->token())) co_return;
    if (fresh->user().value("id", ui::Json()) != ui::Json(accountId_.value_or(""))) {
      credentials->clear();
      co_return;
    }
    co_await after(this, connect(fresh));
  } catch (const KelvantoError& failure) {
    if (failure.status() == 401) {
      credentials->clear();
      message_ = "Sign in to resume syncing";
    } else {
      message_ = "Waiting to restore sign-in";
    }
  } catch (const std::exception&) {
    message_ = "Waiting for connection to restore sign-in";
  }
  if (!closed_) changed();
}

QFuture<void> SyncedWorkspace::signOut() { return signOutTask(); }

Task<void> SyncedWorkspace::signOutTask() {
  if (restoring_) {
    try {
      co_await after(this, *restoring_);
    } catch (const std::exception&) {
      // reported in message()
    }
  }
  co_await after(this, waitForSlot());
  server_.reset();
  if (accountBase_ && credentials) credentials->clear();
  std::exception_ptr failure;
  if (client_) {
    try {
      co_await after(this, client_->signOut());
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  }
  message_.reset();
  changed();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace storage
