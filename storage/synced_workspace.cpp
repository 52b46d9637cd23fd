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

#include "platform/json_value.h"
#include "storage/records.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Result;
using platform::Task;

namespace {

// Keeps local saves independent of the server: a write or removal goes to the local store first,
// marks the item pending and then asks for sync. What counts as synced is decided by comparing an
// item's local revision with its checkpoint, read through a queue of unwritten agreements, then a
// memory cache, then the bookkeeping store. Sign-in flows from restoration into the connection
// step, which checks the bound account before it publishes the client and server store. Closing
// and signing out first wait for a restoration and for the slot's work, because both use that
// shared state.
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
  // The last marker is the split point, so "<server>/team/api/db/notes/" gives "<server>/team" and
  // "notes"; trailing slashes are dropped from the slug.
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
  // The credentials and both factories are public members, so a caller can replace these defaults
  // before initialize() or a connection uses them.
  credentials = createSessionCredentials();
  clientFactory = [](const std::string& address, const std::string& slug) {
    return std::make_shared<KelvantoClient>(address, slug);
  };
  serverFactory = [](KelvantoClient& client) { return std::make_shared<KelvantoStore>(client); };
  timer_.setInterval(kSyncIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { kick(); });
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryHeldItemMs);
  QObject::connect(&retry_, &QTimer::timeout, this, [this] { kick(); });
}

SyncedWorkspace::~SyncedWorkspace() = default;

void SyncedWorkspace::changed() const {
  if (onChanged) onChanged();
}

// After a start with a bound account the client exists but has no token and no server store, so
// all three are tested.
bool SyncedWorkspace::signedIn() const { return client_ && client_->token() && server_; }

Task<Done> SyncedWorkspace::initialize() {
  const std::optional<StoredItem> account = co_await after(this, bookkeeping_->read(kAccountRecord));
  if (account) {
    const StoredItem inner = readRecord(account->source);
    // The account record borrows the item fields: revision carries the user id and parent the base
    // address, matching the record that connect() writes.
    accountId_ = inner.revision;
    accountBase_ = inner.parent;
    if (accountBase_) {
      const auto [address, slug] = splitBase(*accountBase_);
      // This client has no session yet. The server store stays unset until connect() succeeds, so
      // signedIn() is false here.
      client_ = clientFactory(address, slug);
    }
  }
  // The pending set has no record of its own; it is worked out again from the stores at each
  // start.
  co_await after(this, refreshPending());
  // A close may have arrived during the waits above, and starting the timer then would bring
  // passes back to a closed workspace.
  if (!closed_ && !timerOff_) timer_.start();
}

void SyncedWorkspace::setSyncInterval(int ms) {
  // Remembered as well as applied, so that a stop requested before initialize() ends keeps it from
  // starting the timer.
  timerOff_ = ms <= 0;
  if (timerOff_) return timer_.stop();
  timer_.setInterval(ms);
}

Task<Done> SyncedWorkspace::refreshPending() {
  // The scan collects into a set of its own, so a listing that fails leaves pending_ as it was.
  std::set<std::string> found;
  const std::vector<std::string> ids = co_await after(this, local_->list());
  for (const std::string& id : ids) {
    if (!isValidId(id)) continue;  // a stray file name; no store operation takes it
    // Only the revision crosses back, not the item's source.
    std::optional<ItemRevision> stored;
    try {
      stored = co_await after(this, local_->readRevision(id));
    } catch (const std::exception&) {
      // An unreadable file is the run's to report (itemFailures).
      found.insert(id);
      continue;
    }
    // The item can disappear between the listing and this read; it is then skipped.
    if (!stored) continue;
    const std::optional<Agreed> agreed = co_await after(this, agreement(id));
    // An item is pending when it has no agreement or has moved past it: agreed at revision A and
    // now stored at B, it still has to be synced.
    if (!agreed || agreed->revision != stored->revision) found.insert(id);
  }
  pending_ = std::move(found);
}

// The order of the tests is the priority of the texts. A conflict shows even when signed out, and
// the general message reaches pending items only, so an item already agreed still reads as saved
// while the connection has trouble.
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

Task<std::vector<std::string>> SyncedWorkspace::list() { return local_->list(); }

Task<std::optional<StoredItem>> SyncedWorkspace::read(const std::string& id) { return local_->read(id); }

Task<std::optional<ItemRevision>> SyncedWorkspace::readRevision(const std::string& id) {
  return local_->readRevision(id);
}

Task<std::string> SyncedWorkspace::write(const std::string& id, std::string source,
                                         const std::optional<std::string>& expectedRevision) {
  // The coroutine takes its arguments by value: a reference parameter would dangle if the caller's
  // string went away while the task was suspended.
  return writeTask(id, std::move(source), expectedRevision);
}

Task<std::string> SyncedWorkspace::writeTask(std::string id, std::string source, std::optional<std::string> expected) {
  // If the local store refuses the write, for instance over the expected revision, the exception
  // leaves here and the item is neither marked pending nor announced.
  std::string revision = co_await after(this, local_->write(id, std::move(source), expected));
  pending_.insert(id);
  changed();
  kick();
  co_return revision;
}

Task<Done> SyncedWorkspace::remove(const std::string& id, const std::optional<std::string>& expectedRevision) {
  return removeTask(id, expectedRevision);
}

Task<Done> SyncedWorkspace::removeTask(std::string id, std::optional<std::string> expected) {
  co_await after(this, local_->remove(id, expected));
  // The id stays in the pending set although the item is gone locally, because the removal still
  // has to reach the server.
  pending_.insert(id);
  changed();
  kick();
}

Task<Done> SyncedWorkspace::close() {
  // The first call's task is kept, so a repeated close waits for the same shutdown and does not
  // start a second one.
  if (!closing_) closing_ = closeTask();
  return *closing_;
}

Task<Done> SyncedWorkspace::closeTask() {
  // Set before the first wait, so that a connection or restoration still under way sees it on
  // resuming and stops, and occupySlot() starts no follow-up run.
  closed_ = true;
  timer_.stop();
  retry_.stop();
  if (restoring_) {
    try {
      co_await after(this, *restoring_);
    } catch (const std::exception&) {
      // a restoration reports its own failures in message()
    }
  }
  // The stores close after the slot is free, since the work in it still reads and writes them.
  co_await after(this, waitForSlot());
  co_await after(this, local_->close());
  co_await after(this, bookkeeping_->close());
}

Task<Done> SyncedWorkspace::waitForSlot() {
  while (slotBusy()) {
    // The generation tells whether new work took the slot during the wait. If it is unchanged, the
    // ended task is cleared here; if it moved from 4 to 5, the loop goes round and waits for the
    // newer work too.
    const unsigned long generation = slotGeneration_;
    // A copy, because running_ may be reset or replaced while this task is suspended.
    const Task<Done> run = *running_;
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

// The slot holds a task that ends with the work and never fails: the work's
// own caller reports its failures, and those who only wait for the slot (a
// close, a sign-out, a later run) must not receive them.
Task<Done> SyncedWorkspace::occupySlot(Task<Done> work) {
  const unsigned long generation = ++slotGeneration_;
  platform::Promise<Done> slot;
  running_ = slot.future();
  // The work may end after the workspace is destroyed, hence the guarded pointer.
  work.then([self = QPointer<SyncedWorkspace>(this), generation, slot](const Result<Done>&) mutable {
    if (!self) return;
    // Only the latest occupant may empty the slot: work 4 ending after work 5 moved in must leave
    // running_ alone.
    if (self->slotGeneration_ == generation) self->running_.reset();
    // Started before those waiting for the slot wake, so they wait for it too.
    if (self->followUp_ && !self->running_) {
      self->followUp_ = false;
      if (self->rerun_ && !self->closed_) (void)self->synchronize();
    }
    // Resolved last, so that whoever waits on the slot wakes to its final state, including any
    // follow-up run just started.
    slot.resolve({});
  });
  return work;
}

bool SyncedWorkspace::slotBusy() {
  // A settled task no longer counts as occupying the slot, even if nobody has cleared it yet.
  if (running_ && running_->settled()) running_.reset();
  return running_.has_value();
}

// Derived from the item's id and not its content, so an item keeps the same checkpoint record
// through all its edits.
std::string SyncedWorkspace::checkpointId(const std::string& id) { return "sync-" + revisionOf(id); }


Task<Done> SyncedWorkspace::writeBookkeeping(std::string id, std::string inner) {
  // The current outer revision is read first because a replacement has to name it; a record that
  // does not exist yet is written with no expected revision.
  const std::optional<StoredItem> current = co_await after(this, bookkeeping_->read(id));
  // No conditional expression inside co_await: GCC 12 ends its temporaries early.
  std::optional<std::string> expected;
  if (current) expected = current->revision;
  co_await after(this, bookkeeping_->write(id, inner, expected));
}

Task<std::optional<StoredItem>> SyncedWorkspace::checkpoint(const std::string& id) { return checkpointTask(id); }

Task<std::optional<StoredItem>> SyncedWorkspace::checkpointTask(std::string id) {
  // A queued agreement is newer than the record on disk, so it answers first.
  if (const auto queued = queued_.find(id); queued != queued_.end()) co_return queued->second.inner;
  const std::optional<StoredItem> outer = co_await after(this, bookkeeping_->read(checkpointId(id)));
  if (!outer) co_return std::nullopt;
  StoredItem inner = readRecord(outer->source);
  agreed_[id] = Agreed{outer->revision, inner.revision, inner.parent, inner.deleted};
  co_return inner;
}

Task<std::optional<SyncedWorkspace::Agreed>> SyncedWorkspace::agreement(std::string id) {
  if (const auto queued = queued_.find(id); queued != queued_.end()) {
    const StoredItem& inner = queued->second.inner;
    // The outer revision is empty because this agreement has no bookkeeping record yet.
    co_return Agreed{std::string(), inner.revision, inner.parent, inner.deleted};
  }
  if (const auto kept = agreed_.find(id); kept != agreed_.end()) co_return kept->second;
  const std::optional<StoredItem> full = co_await after(this, checkpointTask(id));
  // Absence is cached too, so an item without a checkpoint does not cost a store read on each
  // question. When one was found, checkpointTask() has already filled the entry returned below.
  if (!full) agreed_[id] = std::nullopt;
  co_return agreed_[id];
}

Task<Done> SyncedWorkspace::acknowledge(const std::string& id, const std::string& localRevision,
                                        const std::optional<std::string>& serverRevision,
                                        const std::string& serverSource, bool serverDeleted) {
  // The arguments are copied into the queue before this returns, so the references need not
  // outlive the call.
  queueAgreement(id, localRevision, serverRevision, serverSource, serverDeleted);
  return flushAgreements();
}

void SyncedWorkspace::queueAgreement(const std::string& id, const std::string& localRevision,
                                     const std::optional<std::string>& serverRevision,
                                     const std::string& serverSource, bool serverDeleted) {
  std::string text = record(id, localRevision, serverRevision, serverSource, serverDeleted);
  // A later agreement for the same item replaces the queued one, and just the newest is written.
  queued_[id] = Queued{localRevision, std::move(text), StoredItem{id, localRevision, serverRevision, serverSource,
                                                                  serverDeleted}};
}

Task<Done> SyncedWorkspace::flushAgreements() {
  if (queued_.empty()) co_return;
  std::map<std::string, Queued> batch;
  // Emptied before the first wait. agreement() then looks past the queue and gives the outer
  // revision of the record being replaced, and agreements arriving during the write collect for
  // the next flush.
  batch.swap(queued_);
  std::vector<BatchWrite> writes;
  std::vector<std::string> revisions;
  std::exception_ptr failure;
  try {
    writes.reserve(batch.size());
    for (const auto& [id, queued] : batch) {
      const std::optional<Agreed> kept = co_await after(this, agreement(id));
      std::optional<std::string> expected;
      if (kept) expected = kept->outerRevision;
      writes.push_back(BatchWrite{checkpointId(id), queued.text, expected});
    }
    revisions = co_await after(this, bookkeeping_->writeBatch(std::move(writes)));
  } catch (const std::exception&) {
    // Held rather than rethrown at once, so that the items of the batch are first marked pending
    // again and lose their cached agreement.
    failure = std::current_exception();
  }
  size_t at = 0;
  for (const auto& [id, queued] : batch) {
    if (failure) {
      agreed_.erase(id);  // a batch may fail after some of its records were replaced
      pending_.insert(id);
      continue;
    }
    const StoredItem& inner = queued.inner;
    // The writes were built in the map's order and this loop walks the same order, so the
    // revisions are matched by position.
    agreed_[id] = Agreed{revisions[at++], inner.revision, inner.parent, inner.deleted};
  }
  if (failure) std::rethrow_exception(failure);
  for (const auto& [id, queued] : batch) {
    std::optional<StoredItem> now;
    try {
      now = co_await after(this, local_->read(id));
    } catch (const std::exception&) {
      continue;  // a local file that does not read stays pending
    }
    // The item may have been edited while the batch was written. Agreed at A but now at B, it
    // stays pending for another pass.
    if (now && now->revision == queued.localRevision) pending_.erase(id);
  }
}

Task<Done> SyncedWorkspace::connect(std::shared_ptr<KelvantoClient> client) {
  if (!client || !client->token() || !client->user().is_object() || !client->user().contains("id") ||
      !client->user()["id"].is_string()) {
    throw ui::UiError("Sign in first.");
  }
  const std::string userId = client->user()["id"].get<std::string>();
  const std::string base = client->baseUri().toString().toStdString();
  // Both user and server must match the binding: the same user id at another base address is
  // refused as well. Without a binding, any signed-in client passes.
  if (accountId_ && (userId != *accountId_ || base != accountBase_.value_or(""))) {
    try {
      co_await after(this, client->signOut());
    } catch (const std::exception&) {
      // the client has dropped its token either way
    }
    throw ui::UiError("Sign in with the account that owns this workspace.");
  }
  std::shared_ptr<KelvantoStore> store = serverFactory(*client);
  // The listing's result is dropped; it is a trial of the server. Nothing has been assigned yet,
  // so a failure leaves the binding and current client unchanged.
  co_await after(this, store->list());
  if (closed_) co_return;
  // The binding is stored before it is taken up in memory, so a failed write leaves the workspace
  // unbound.
  if (!accountId_) co_await after(this, writeBookkeeping(kAccountRecord, record(kAccountRecord, userId, base, "")));
  accountId_ = userId;
  accountBase_ = base;
  // The client is shared and may outlive the workspace, so its callback holds a guarded pointer.
  QPointer<SyncedWorkspace> self(this);
  client->onSignedOut = [self] {
    if (self && self->credentials) self->credentials->clear();
    return Task<Done>::resolved({});
  };
  if (credentials) credentials->write(*client->token());
  client_ = std::move(client);
  server_ = std::move(store);
  message_.reset();
  changed();
  kick();
}

Task<Done> SyncedWorkspace::restoreSession() {
  if (restoring_) return *restoring_;
  Task<Done> work = restoreTask();
  // An attempt that ended without waiting is returned directly; only one still under way is kept
  // for other callers to share.
  if (work.settled()) return work;
  restoring_ = work;
  work.then([self = QPointer<SyncedWorkspace>(this)](const Result<Done>&) {
    if (self) self->restoring_.reset();
  });
  return work;
}

Task<Done> SyncedWorkspace::restoreTask() {
  if (closed_ || (client_ && client_->token()) || !accountBase_ || !credentials) co_return;
  try {
    const std::optional<std::string> token = co_await after(this, credentials->read());
    if (!token || closed_) co_return;
    const auto [address, slug] = splitBase(*accountBase_);
    std::shared_ptr<KelvantoClient> fresh = clientFactory(address, slug);
    co_await after(this, fresh->acceptSession(*token));
    // Somebody may have signed in by hand while the saved session was being checked; that
    // connection wins.
    if (closed_ || (client_ && client_->token())) co_return;
    // A saved session of another user is of no use to this bound workspace, so it is forgotten.
    if (fresh->user().value("id", ui::Json()) != ui::Json(accountId_.value_or(""))) {
      credentials->clear();
      co_return;
    }
    co_await after(this, connect(fresh));
  } catch (const std::exception& e) {
    // A KelvantoError that crossed the connection step arrives as a server Failure.
    const platform::Failure failure = platform::Failure::of(e);
    // Only a 401 discards the saved session. Other failures, such as a lost connection or another
    // server status, keep it for a later attempt.
    if (failure.kind() != platform::Failure::Kind::Server) {
      message_ = "Waiting for connection to restore sign-in";
    } else if (failure.status() == 401) {
      credentials->clear();
      message_ = "Sign in to resume syncing";
    } else {
      message_ = "Waiting to restore sign-in";
    }
  }
  if (!closed_) changed();
}

Task<Done> SyncedWorkspace::signOut() {
  // A restoration left running could connect again after the sign-out, so it is waited for first,
  // then the slot's work, which may still need the server store.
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
      // Kept until the message is reset and the change announced, so the screen is updated even
      // when the server side of the sign-out fails.
      failure = std::current_exception();
    }
  }
  message_.reset();
  changed();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace storage
