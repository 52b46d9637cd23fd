// The synced workspace and its sync run against the real storage server:
// two devices on one account, a second account, the failure table with the
// local record files compared byte for byte, the decisions at the edges, and
// the application of merges.
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "storage/storage.h"
#include "tests/storage/server_support.h"

namespace {

using storage::KelvantoClient;
using storage::KelvantoStore;
using storage::StoredItem;
using storage::SyncedWorkspace;
using storage::WorkspaceHost;
using storage::WorkspaceStore;
using storage_test::await;
using storage_test::awaitVoid;
using storage_test::failureOf;
using storage_test::Json;
using storage_test::ServerProcess;

constexpr const char* kPassword = "correct horse";

std::shared_ptr<KelvantoClient> signIn(const ServerProcess& server, const std::string& email, bool registering) {
  auto client = std::make_shared<KelvantoClient>(server.address(), "velmar");
  awaitVoid(client->signIn(email, kPassword, registering ? std::optional<std::string>("Someone") : std::nullopt));
  return client;
}

// One device: its two stores in a folder of its own, and a workspace over
// them. write() and remove() go through the workspace and wait for the run
// they ask for; edit() saves below it, as an edit the run has not heard of,
// so that two devices can both change an item before either syncs.
struct Device {
  QTemporaryDir folder;
  std::unique_ptr<SyncedWorkspace> workspace;
  WorkspaceHost* local = nullptr;
  std::vector<std::set<std::string>> downloads;

  Device() { open(); }
  ~Device() {
    if (workspace) awaitVoid(workspace->close());
  }

  void open() {
    workspace.reset();
    auto store = WorkspaceHost::openDirectory(workspacePath().toStdString());
    local = store.get();
    workspace = std::make_unique<SyncedWorkspace>(std::move(store),
                                                  WorkspaceHost::openDirectory(folder.path().toStdString() + "/velmar-sync"));
    awaitVoid(workspace->initialize());
    workspace->onDownloaded = [this](const std::set<std::string>& ids) {
      downloads.push_back(ids);
      return platform::Task<platform::Done>::resolved({});
    };
  }

  QString workspacePath() const { return folder.path() + "/velmar-workspace"; }
  void connect(std::shared_ptr<KelvantoClient> client) { awaitVoid(workspace->connect(std::move(client))); }
  void sync() { awaitVoid(workspace->synchronize()); }
  std::string write(const std::string& id, const std::string& source) {
    std::string revision = await(workspace->write(id, source, revisionOf(id)));
    sync();
    return revision;
  }
  void remove(const std::string& id) {
    awaitVoid(workspace->remove(id, revisionOf(id)));
    sync();
  }
  void edit(const std::string& id, const std::string& source) {
    (void)await(local->write(id, source, revisionOf(id)));
    awaitVoid(workspace->refreshPending());
  }
  std::optional<std::string> revisionOf(const std::string& id) {
    const std::optional<StoredItem> now = item(id);
    return now ? std::optional(now->revision) : std::nullopt;
  }
  std::optional<StoredItem> item(const std::string& id) { return await(workspace->read(id)); }

  // Every record file's bytes.
  std::map<QString, QByteArray> files() const {
    std::map<QString, QByteArray> found;
    QDir dir(workspacePath());
    for (const QString& name : dir.entryList({"*.tvrl"}, QDir::Files)) {
      QFile file(dir.filePath(name));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      found[name] = file.readAll();
    }
    return found;
  }
};

TEST(SyncedWorkspaceTest, TwoDevicesOnOneAccountAndASecondAccount) {
  ServerProcess server;
  Device a;
  EXPECT_EQ(a.workspace->status("anything"), "Saved on this device");  // never connected
  a.write("letter", "one");
  a.write("list", "milk");
  a.connect(signIn(server, "ada@example.com", true));
  a.sync();
  EXPECT_EQ(a.workspace->status("letter"), "Saved to Kelvanto");
  EXPECT_TRUE(a.workspace->pending().empty());

  Device b;
  b.connect(signIn(server, "ada@example.com", false));
  b.sync();
  EXPECT_EQ(b.item("letter")->source, "one");
  EXPECT_EQ(b.item("list")->source, "milk");
  ASSERT_EQ(b.downloads.size(), 1u);
  EXPECT_EQ(b.downloads[0], (std::set<std::string>{"letter", "list"}));

  // An edit, a new item and a removal on B arrive on A.
  const std::string agreed = (*b.workspace->server()->cached("letter"))["_revision"].get<std::string>();
  b.edit("letter", "two");
  EXPECT_EQ(b.workspace->status("letter"), "Saved on this device · waiting to sync");
  b.write("recipe", "flour");
  b.remove("list");
  EXPECT_EQ(server.last("PUT", "/tvrl/source")["headers"]["If-Match"], agreed);
  EXPECT_EQ(b.workspace->status("letter"), "Saved to Kelvanto");
  a.sync();
  EXPECT_EQ(a.item("letter")->source, "two");
  EXPECT_EQ(a.item("recipe")->source, "flour");
  EXPECT_TRUE(a.item("list")->deleted);
  EXPECT_EQ(a.item("list")->source, "milk");
  EXPECT_TRUE(a.workspace->pending().empty());
  EXPECT_TRUE(a.workspace->conflicts().empty());

  // A second user of the server sees none of it.
  Device c;
  auto other = signIn(server, "bob@example.com", true);
  c.connect(other);
  c.sync();
  EXPECT_TRUE(await(c.workspace->list()).empty());
  EXPECT_TRUE(await(c.workspace->server()->list()).empty());

  // A device bound to Ada refuses Bob and signs his client out.
  auto bob = signIn(server, "bob@example.com", false);
  EXPECT_EQ(failureOf<platform::Failure>(a.workspace->connect(bob)).displayText(),
            "Bad state: Sign in with the account that owns this workspace.");
  EXPECT_FALSE(bob->token().has_value());
}

TEST(SyncedWorkspaceTest, AnIdlePassListsOnceAndReadsNothing) {
  ServerProcess server;
  Device a;
  for (const char* id : {"a", "b", "c"}) a.write(id, id);
  a.connect(signIn(server, "ada@example.com", true));
  a.sync();
  const size_t before = server.log().size();
  a.sync();
  const std::vector<Json> log = server.log();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back()["method"], "GET");
  EXPECT_NE(log.back()["target"].get<std::string>().find("?page=1&perPage=200"), std::string::npos);

  // After a restart the pending set comes from the checkpoints.
  awaitVoid(a.workspace->close());
  a.open();
  EXPECT_TRUE(a.workspace->pending().empty());
  EXPECT_EQ(a.workspace->status("a"), "Saved on this device · sign in to sync");
}

// A server item store that lets another device change the item's server copy
// just before this device's write goes out.
class RacedStore : public KelvantoStore {
 public:
  RacedStore(KelvantoClient& client, std::shared_ptr<KelvantoClient> rival)
      : KelvantoStore(client), rival_(std::move(rival)) {}

  platform::Task<std::string> writeCached(const std::string& id, const std::string& source,
                                   const std::optional<std::string>& expected) override {
    KelvantoStore theirs(*rival_);
    const std::optional<StoredItem> now = await(theirs.read(id));
    (void)await(theirs.write(id, "rival edit", now->revision));
    return KelvantoStore::writeCached(id, source, expected);
  }

 private:
  std::shared_ptr<KelvantoClient> rival_;
};

TEST(SyncedWorkspaceTest, FailuresKeepEveryLocalFile) {
  ServerProcess server;
  auto first = signIn(server, "ada@example.com", true);
  const struct Row {
    const char* name;
    std::function<void(Device&, std::shared_ptr<KelvantoClient>)> fault;
    const char* status;
  } rows[] = {
      {"412, the server copy changed",
       [&](Device& device, std::shared_ptr<KelvantoClient> client) {
         auto rival = signIn(server, "ada@example.com", false);
         device.workspace->serverFactory = [rival](KelvantoClient& own) {
           return std::make_shared<RacedStore>(own, rival);
         };
         device.connect(client);  // a new connection takes the raced store
       },
       "Saved on this device · review conflicting changes"},
      {"401",
       [&](Device&, std::shared_ptr<KelvantoClient> client) {
         KelvantoClient same(server.address(), "velmar");
         awaitVoid(same.acceptSession(*client->token()));
         awaitVoid(same.signOut());  // ends that session on the server
       },
       "Saved on this device · sign in to sync"},
      {"403", [&](Device&, std::shared_ptr<KelvantoClient>) { server.setFault(403); },
       "Saved on this device · account does not allow syncing"},
      {"503, not JSON", [&](Device&, std::shared_ptr<KelvantoClient>) { server.setFault(503); },
       "Saved on this device · sync unavailable (503)"},
      {"server stopped", [&](Device&, std::shared_ptr<KelvantoClient>) { server.stop(); },
       "Saved on this device · waiting for connection"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string doc = "doc-" + std::to_string(index++);
    Device device;
    device.write(doc, "first");
    auto client = signIn(server, "ada@example.com", false);
    device.connect(client);
    device.sync();
    ASSERT_EQ(device.workspace->status(doc), "Saved to Kelvanto");
    const size_t logged = server.log().size();
    row.fault(device, client);
    device.edit(doc, "second");
    const auto files = device.files();
    device.sync();
    EXPECT_EQ(device.workspace->status(doc), row.status);
    EXPECT_EQ(device.files(), files);
    const std::vector<Json> log = server.log();
    if (std::string(row.name) == "412, the server copy changed") {
      bool refused = false;
      for (size_t i = logged; i < log.size(); ++i) refused |= log[i]["method"] == "PUT" && log[i]["status"] == 412;
      EXPECT_TRUE(refused);
      EXPECT_TRUE(device.workspace->conflicts().count(doc));
    }
    if (std::string(row.name) == "401") {
      device.write(doc, "third");  // asks for sync again
      const std::vector<Json> later = server.log();
      size_t refusal = logged;
      while (refusal < later.size() && later[refusal]["status"] != 401) ++refusal;
      ASSERT_LT(refusal, later.size());
      for (size_t i = refusal + 1; i < later.size(); ++i) EXPECT_FALSE(later[i]["headers"].contains("Authorization"));
      EXPECT_FALSE(client->token().has_value());
    }
    server.setFault(0);
  }
}

TEST(SyncedWorkspaceTest, EdgesOfTheDecision) {
  ServerProcess server;
  auto ada = signIn(server, "ada@example.com", true);
  Device a;
  a.write("gone", "kept");
  a.write("good", "fine");
  a.connect(ada);
  a.sync();

  // A server copy brought back over a local removal is a conflict for
  // review, every pass, and never a failure.
  a.remove("gone");
  a.sync();
  KelvantoStore raw(*ada);
  const std::optional<StoredItem> removed = await(raw.read("gone"));
  ASSERT_TRUE(removed && removed->deleted);
  storage::RawOptions undo;
  undo.value = Json{{"deleted", false}};
  undo.revision = removed->revision;
  (void)await(ada->raw("PATCH", std::string(storage::kRecordsPath) + "/" + (*raw.cached("gone"))["id"].get<std::string>(),
                       undo));
  for (int pass = 0; pass < 2; ++pass) {
    a.sync();
    EXPECT_EQ(a.workspace->status("gone"), "Saved on this device · review conflicting changes");
    EXPECT_TRUE(a.workspace->itemFailures().empty());
  }

  // A local file that does not read fails only its own item.
  QFile broken(a.workspacePath() + "/broken.tvrl");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("{ not a record");
  broken.close();
  a.write("fresh", "new");
  a.sync();
  EXPECT_EQ(a.workspace->status("fresh"), "Saved to Kelvanto");
  EXPECT_EQ(a.workspace->status("good"), "Saved to Kelvanto");
  ASSERT_TRUE(a.workspace->itemFailures().count("broken"));
  EXPECT_EQ(a.workspace->status("broken").rfind("Saved on this device · could not sync: ", 0), 0u);
  EXPECT_FALSE(a.workspace->message().has_value());
}

TEST(SyncedWorkspaceTest, MergesAreAppliedAndUploaded) {
  ServerProcess server;
  auto ada = signIn(server, "ada@example.com", true);
  Device a;
  Device b;
  a.write("plan", "base");
  a.write("old", "draft");
  a.connect(ada);
  a.sync();
  b.connect(signIn(server, "ada@example.com", false));
  b.sync();
  a.edit("plan", "mine");
  a.edit("old", "draft 2");
  b.write("plan", "theirs");
  b.remove("old");

  // Without the document merge every conflict waits for review.
  a.sync();
  EXPECT_EQ(a.workspace->conflicts(), (std::set<std::string>{"old", "plan"}));

  // An automatic merge that resolves is applied, then uploaded by the next pass.
  std::vector<storage::ConflictSnapshot> asked;
  a.workspace->automaticMerge = [&asked](const storage::ConflictSnapshot& snapshot) {
    asked.push_back(snapshot);
    return platform::Task<std::optional<std::string>>::resolved(snapshot.mine.source + "+" + snapshot.theirs.source);
  };
  a.sync();
  ASSERT_EQ(asked.size(), 1u);  // "old" is removed on one side: never automatic
  EXPECT_EQ(asked[0].base, std::optional<std::string>("base"));
  EXPECT_EQ(a.item("plan")->source, "mine+theirs");
  EXPECT_EQ(await(a.workspace->server()->read("plan"))->source, "mine+theirs");
  EXPECT_EQ(await(a.workspace->checkpoint("plan"))->revision, a.item("plan")->revision);

  // A reviewed merge of an item removed on the server lives on under a new
  // identifier, placed where the old one was.
  std::vector<std::pair<std::string, std::string>> placed;
  a.workspace->placeLike = [&placed](const std::string& from, const std::string& to) {
    placed.emplace_back(from, to);
    return platform::Task<platform::Done>::resolved({});
  };
  const storage::ConflictSnapshot snapshot = await(a.workspace->inspectConflict("old"));
  EXPECT_TRUE(snapshot.theirs.deleted);
  EXPECT_EQ(snapshot.mine.source, "draft 2");
  EXPECT_EQ(snapshot.mine.revision, a.item("old")->revision);
  EXPECT_EQ(snapshot.theirs.revision, await(a.workspace->server()->read("old"))->revision);
  awaitVoid(a.workspace->applyMerge(snapshot, std::string("draft 3")));
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].first, "old");
  EXPECT_TRUE(std::regex_match(placed[0].second, std::regex("^item-[0-9a-f]{16}$")));
  EXPECT_TRUE(a.item("old")->deleted);
  EXPECT_EQ(a.item(placed[0].second)->source, "draft 3");
  EXPECT_EQ(failureOf<platform::Failure>(a.workspace->applyMerge(snapshot, std::string("again"))).displayText(),
            "Bad state: A version changed while you were reviewing. Refresh the comparison.");
  a.sync();
  EXPECT_TRUE(a.workspace->conflicts().empty());
  EXPECT_TRUE(a.workspace->pending().empty());
  b.sync();
  EXPECT_EQ(b.item(placed[0].second)->source, "draft 3");
  EXPECT_EQ(b.item("plan")->source, "mine+theirs");
}

// A pass that meets a conflict while the item's save has yet to settle
// leaves the item alone; another pass decides it soon after, with the sync
// timer off.
TEST(SyncedWorkspaceTest, AnItemAnUnsettledSaveHeldBackIsDecidedAgainSoon) {
  ServerProcess server;
  auto ada = signIn(server, "ada@example.com", true);
  Device a;
  Device b;
  a.write("plan", "base");
  a.connect(ada);
  a.sync();
  b.connect(signIn(server, "ada@example.com", false));
  b.sync();
  a.workspace->setSyncInterval(0);
  a.edit("plan", "mine");
  b.write("plan", "theirs");

  int asked = 0;
  a.workspace->canReplace = [&asked](const std::string&) {
    return platform::Task<bool>::resolved(++asked > 1);
  };
  a.sync();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(a.workspace->conflicts().empty()) << "held back, not decided";
  const QDeadlineTimer deadline(10'000);
  while (a.workspace->conflicts().empty() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(a.workspace->conflicts(), (std::set<std::string>{"plan"}));
  EXPECT_EQ(asked, 2);
}

// A bookkeeping store whose batches fail after their first record was
// replaced, as a crash between the renames of a batch would leave them.
class FailingBatches : public WorkspaceStore {
 public:
  explicit FailingBatches(std::unique_ptr<WorkspaceStore> inner) : inner_(std::move(inner)) {}

  platform::Task<std::vector<std::string>> list() override { return inner_->list(); }
  platform::Task<std::optional<StoredItem>> read(const std::string& id) override { return inner_->read(id); }
  platform::Task<std::string> write(const std::string& id, std::string source,
                             const std::optional<std::string>& expected) override {
    return inner_->write(id, source, expected);
  }
  platform::Task<std::vector<std::string>> writeBatch(std::vector<storage::BatchWrite> writes) override {
    if (!writes.empty()) (void)await(inner_->write(writes[0].id, writes[0].source, writes[0].expectedRevision));
    return platform::Task<std::vector<std::string>>::failed(ui::UiError("Could not flush the bookkeeping"));
  }
  platform::Task<platform::Done> remove(const std::string& id, const std::optional<std::string>& expected) override {
    return inner_->remove(id, expected);
  }
  platform::Task<platform::Done> close() override { return inner_->close(); }

 private:
  std::unique_ptr<WorkspaceStore> inner_;
};

// The checkpoints of a pass are written after its uploads: when that write
// fails after its first record, each item is at its old checkpoint or its
// new one and stays pending, and the next pass records the agreements
// without sending anything again.
TEST(SyncedWorkspaceTest, AFailedCheckpointWriteLosesNoAgreement) {
  ServerProcess server;
  auto ada = signIn(server, "ada@example.com", true);
  QTemporaryDir folder;
  const std::string local = folder.path().toStdString() + "/velmar-workspace";
  const std::string bookkeeping = folder.path().toStdString() + "/velmar-sync";
  const std::vector<std::string> ids = {"a", "b", "c"};
  {
    SyncedWorkspace failing(WorkspaceHost::openDirectory(local),
                            std::make_unique<FailingBatches>(WorkspaceHost::openDirectory(bookkeeping)));
    awaitVoid(failing.initialize());
    for (const std::string& id : ids) (void)await(failing.write(id, "text of " + id, std::nullopt));
    awaitVoid(failing.connect(ada));
    awaitVoid(failing.synchronize());
    for (const std::string& id : ids) {
      EXPECT_EQ(await(failing.server()->read(id))->source, "text of " + id);
      EXPECT_EQ(failing.status(id), "Saved on this device · could not sync: Bad state: Could not flush the bookkeeping");
    }
    EXPECT_EQ(failing.pending(), std::set<std::string>(ids.begin(), ids.end()));
    awaitVoid(failing.close());
  }
  const size_t uploaded = server.log().size();
  Device again;
  again.workspace.reset();
  again.workspace = std::make_unique<SyncedWorkspace>(WorkspaceHost::openDirectory(local),
                                                      WorkspaceHost::openDirectory(bookkeeping));
  awaitVoid(again.workspace->initialize());
  size_t written = 0;
  for (const std::string& id : ids) {
    const std::optional<StoredItem> agreed = await(again.workspace->checkpoint(id));
    if (agreed) {
      EXPECT_EQ(agreed->revision, again.item(id)->revision) << id;
      ++written;
    }
  }
  EXPECT_EQ(written, 1u);
  again.connect(ada);
  again.sync();
  EXPECT_TRUE(again.workspace->pending().empty());
  for (const std::string& id : ids) {
    EXPECT_EQ(again.workspace->status(id), "Saved to Kelvanto") << id;
    EXPECT_EQ(await(again.workspace->checkpoint(id))->revision, again.item(id)->revision) << id;
  }
  const std::vector<Json> log = server.log();
  for (size_t i = uploaded; i < log.size(); ++i) EXPECT_EQ(log[i]["method"], "GET") << log[i]["target"];
}

// A server item store whose server starts refusing every request (503)
// just before the write of the `from`th item goes out. It counts the writes
// that start once a failed write has come back to the client.
class FailingFrom : public KelvantoStore {
 public:
  FailingFrom(KelvantoClient& client, const ServerProcess& server, int from, int& startedAfterFailure)
      : KelvantoStore(client), server_(server), from_(from), startedAfterFailure_(startedAfterFailure) {}

  platform::Task<std::string> writeCached(const std::string& id, const std::string& source,
                                          const std::optional<std::string>& expected) override {
    if (++writes_ == from_) server_.setFault(503);
    if (failed_) ++startedAfterFailure_;
    try {
      co_return co_await KelvantoStore::writeCached(id, source, expected);
    } catch (...) {
      failed_ = true;
      throw;
    }
  }

 private:
  const ServerProcess& server_;
  int from_;
  int& startedAfterFailure_;
  int writes_ = 0;
  bool failed_ = false;
};

// The items of a pass overlap in lanes: a failure that ends the pass stops
// every lane after the item it holds, and loses no item: each is agreed or
// pending, and the next pass uploads the rest, each once.
TEST(SyncedWorkspaceTest, APassEndedMidwayLosesNothingAndResumes) {
  ServerProcess server;
  Device device;
  std::set<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "item-" + std::to_string(100 + i);
    (void)await(device.workspace->write(id, "text of " + id, std::nullopt));
    ids.insert(id);
  }
  auto client = signIn(server, "ada@example.com", true);
  int startedAfterFailure = 0;
  device.workspace->serverFactory = [&server, &startedAfterFailure](KelvantoClient& own) {
    return std::make_shared<FailingFrom>(own, server, 10, startedAfterFailure);
  };
  const size_t before = server.log().size();
  device.connect(client);
  device.sync();
  std::vector<Json> log = server.log();
  size_t firstRefusal = before;
  while (firstRefusal < log.size() && log[firstRefusal]["status"] != 503) ++firstRefusal;
  ASSERT_LT(firstRefusal, log.size());
  // The server logs a refusal before the client reads it, and the failure
  // crosses a few awaits before it ends the pass: meanwhile each other lane
  // may still write the item it took, and takes no further one.
  EXPECT_LT(startedAfterFailure, storage::kPassLanes) << "the lanes take no new item";
  size_t agreed = 0;
  for (const std::string& id : ids) {
    const std::string status = device.workspace->status(id);
    if (status == "Saved to Kelvanto") ++agreed;
    else EXPECT_TRUE(device.workspace->pending().count(id)) << id << ": " << status;
  }
  EXPECT_GT(agreed, 0u);
  EXPECT_LT(agreed, ids.size());

  server.setFault(0);
  device.sync();
  EXPECT_TRUE(device.workspace->pending().empty());
  for (const Json& entry : server.log()) EXPECT_NE(entry["status"], 409) << entry["target"] << ": an item written twice";
  const std::vector<std::string> listed = await(device.workspace->server()->list());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), ids);
  for (const std::string& id : ids) {
    EXPECT_EQ(device.workspace->status(id), "Saved to Kelvanto") << id;
    EXPECT_EQ(await(device.workspace->server()->read(id))->source, "text of " + id);
  }
}

}  // namespace
