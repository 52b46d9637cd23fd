// Saved connections and the connection dialog against the storage server.
#include <gtest/gtest.h>

#include "interface/toolbar.h"
#include "tests/workspace/account/account_support.h"

namespace {

using namespace account_test;
using storage::ConnectionDialog;
using storage::KelvantoClient;
using storage::SavedConnections;

// Holds the record packed inside a stored item's source, as innerOf unpacks it. An absent parent
// is kept as "", so a record without one can't be told from one with an empty parent.
struct Inner {
  std::string revision, parent, source;
  bool deleted;
};

// The store's item is only a wrapper: its source text is parsed a second time by readRecord, and
// the inner record must repeat the outer id. A missing item fails the expectation and gives an
// empty Inner, so the caller's own checks on revision, parent and source fail as well instead of
// the test reading through an empty optional.
Inner innerOf(storage::WorkspaceStore& store, const std::string& id) {
  const std::optional<storage::StoredItem> item = await(store.read(id));
  EXPECT_TRUE(item && !item->deleted) << id;
  if (!item) return {};
  const storage::StoredItem inner = storage::readRecord(item->source);
  EXPECT_EQ(inner.id, id);
  return {inner.revision, inner.parent.value_or(""), inner.source, inner.deleted};
}

TEST(SavedConnections, RecordsStayRewritableAfterForgetting) {
  Workspace workspace;
  storage::WorkspaceStore& store = workspace.synced->bookkeeping();
  SavedConnections saved(store);
  // One address has no closing slash and the other has one. The addresses listed below show that
  // both end up in the same form, server address plus /api/db/name/.
  auto beta = std::make_shared<KelvantoClient>("http://localhost:8100", "beta");
  auto alpha = std::make_shared<KelvantoClient>("http://127.0.0.1:8200/", "alpha");
  awaitVoid(saved.save(beta));
  awaitVoid(saved.save(alpha));

  // The key is worked out here from the complete base address, database included, so two databases
  // on one server get separate records. Changing how the key is derived breaks this line, and
  // records already stored would no longer be found under their keys.
  const std::string key = "connection-" + storage::revisionOf("http://127.0.0.1:8200/api/db/alpha/");
  EXPECT_EQ(SavedConnections::key(*alpha), key);
  // The mark "last-connection" is not a pointer to the other record but carries its own copy:
  // server address in parent, database name in source. That is why forgetting a connection has to
  // deal with both records.
  for (const std::string& id : {key, std::string("last-connection")}) {
    const Inner inner = innerOf(store, id);
    EXPECT_EQ(inner.revision, "1");
    EXPECT_EQ(inner.parent, "http://127.0.0.1:8200");
    EXPECT_EQ(inner.source, "alpha");
    EXPECT_FALSE(inner.deleted);
  }
  // Listed by base address, not in the order saved.
  std::vector<std::string> listed;
  for (const auto& client : await(saved.list())) listed.push_back(client->baseUri().toString().toStdString());
  EXPECT_EQ(listed, (std::vector<std::string>{"http://127.0.0.1:8200/api/db/alpha/", "http://localhost:8100/api/db/beta/"}));

  // Forgetting another connection leaves the last one; forgetting the last
  // one forgets the mark too.
  awaitVoid(saved.remove(beta));
  ASSERT_NE(await(saved.last()), nullptr);
  awaitVoid(saved.remove(alpha));
  EXPECT_EQ(await(saved.last()), nullptr);
  EXPECT_TRUE(await(saved.list()).empty());

  // The same connection saves again over its forgotten records.
  awaitVoid(saved.save(alpha));
  // Exactly one entry: saving over a forgotten record revives it under the same key, and beta
  // stays forgotten.
  ASSERT_EQ(await(saved.list()).size(), 1u);
  ASSERT_NE(await(saved.last()), nullptr);
  // Compared by address, not by pointer, since it is the stored connection that matters and not
  // which client object stands for it.
  EXPECT_EQ(await(saved.last())->baseUri(), alpha->baseUri());
}

// Forwards to a store, keeping the order of its writes; while `refuse` holds,
// writes of connection records fail.
class WatchedStore : public storage::WorkspaceStore {
 public:
  // Keeps a reference and owns nothing, so the wrapped store must outlive this one.
  explicit WatchedStore(storage::WorkspaceStore& inner) : inner_(inner) {}
  // Ids in the order the writes were attempted, refused ones included. Reads and removals leave no
  // trace here.
  std::vector<std::string> writes;
  bool refuse = false;

  platform::Task<std::vector<std::string>> list() override { return inner_.list(); }
  platform::Task<std::optional<storage::StoredItem>> read(const std::string& id) override { return inner_.read(id); }
  platform::Task<std::string> write(const std::string& id, std::string source,
                             const std::optional<std::string>& expected) override {
    // Noted before the refusal is decided, so a test can tell a write that failed from one that
    // was never tried.
    writes.push_back(id);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    // "last-connection" does not begin with "connection-", so the mark could still be written
    // during a refusal, and its absence from the list means that save did not try.
    if (!refuse || id.rfind("connection-", 0) != 0) return inner_.write(id, source, expected);
    return platform::Task<std::string>::failed(ui::UiError("The disk is full."));
  }
  platform::Task<platform::Done> remove(const std::string& id, const std::optional<std::string>& expected) override {
    return inner_.remove(id, expected);
  }
  // Leaves the wrapped store open, because the workspace that owns it closes it in its own
  // destructor.
  platform::Task<platform::Done> close() override { return platform::Task<platform::Done>::resolved({}); }

 private:
  storage::WorkspaceStore& inner_;
};

TEST(SavedConnections, TheMarkIsWrittenOnlyAfterItsConnection) {
  Workspace workspace;
  WatchedStore store(workspace.synced->bookkeeping());
  SavedConnections saved(store);
  auto alpha = std::make_shared<KelvantoClient>("http://localhost:8100", "alpha");
  awaitVoid(saved.save(alpha));
  // The order is the point: were the mark written first, a failure on the second write would leave
  // it naming a connection that has no record.
  EXPECT_EQ(store.writes, (std::vector<std::string>{SavedConnections::key(*alpha), "last-connection"}));

  // A connection record that cannot be written leaves the mark where it was.
  store.refuse = true;
  // Drops the two ids of alpha's save, so that the list below holds beta's attempt alone.
  store.writes.clear();
  auto beta = std::make_shared<KelvantoClient>("http://localhost:8200", "beta");
  EXPECT_EQ(storage_test::failureOf<platform::Failure>(saved.save(beta)).displayText(), "Bad state: The disk is full.");
  // One id: beta's record was tried and refused, and the save stopped there without touching the
  // mark.
  EXPECT_EQ(store.writes, (std::vector<std::string>{SavedConnections::key(*beta)}));
  ASSERT_NE(await(saved.last()), nullptr);
  EXPECT_EQ(await(saved.last())->baseUri(), alpha->baseUri());
}

TEST(ConnectionDialog, RefusesAddressesBeforeAnyRequest) {
  ServerProcess server;
  Workspace workspace;
  SavedConnections saved(workspace.synced->bookkeeping());
  // Each row breaks a single rule. The rows about the database use the running server's own
  // address, so the address passes and only the slug can be refused; a database of blanks counts
  // as no slug.
  const struct {
    std::string server, database, message;
  } cases[] = {
      {"http://example.com", "velmar", "Invalid argument(s): Use an HTTPS server address (HTTP is allowed on localhost)"},
      {server.address(), "a.b", "Invalid argument(s): Enter a database slug"},
      {server.address(), "  ", "Invalid argument(s): Enter a database slug"},
      {server.address() + "/kelvanto", "velmar", std::string("Invalid argument(s): ") + storage::kAddressWithPath},
      {"https://user@example.com", "velmar",
       "Invalid argument(s): Use an HTTPS server address (HTTP is allowed on localhost)"},
  };
  ConnectionDialog dialog(nullptr, &saved, nullptr);
  dialog.show();
  // One dialog takes all the rows in turn, so a refusal must also leave it usable for the next
  // try. Both fields are overwritten each round and nothing carries over.
  for (const auto& c : cases) {
    type(&dialog, "Server URL", QString::fromStdString(c.server));
    type(&dialog, "Database", QString::fromStdString(c.database));
    control<QLineEdit>(&dialog, "Database")->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); }));
    EXPECT_EQ(dialog.message(), c.message) << c.server << " " << c.database;
    EXPECT_TRUE(dialog.isOpen());
  }
  // The running server would have logged a request from the rows that use its address, so an empty
  // log shows the refusal came from the dialog itself.
  EXPECT_TRUE(server.log().empty());
  EXPECT_TRUE(await(saved.list()).empty());
}

TEST(ConnectionDialog, ConnectsSavesForgetsAndSavesAgain) {
  ServerProcess server;
  Workspace workspace;
  SavedConnections saved(workspace.synced->bookkeeping());
  // Runs a whole connection through a dialog of its own, which is gone when the lambda returns.
  // What later steps see has therefore passed through the saved records.
  const auto connectOnce = [&] {
    ConnectionDialog dialog(nullptr, &saved, nullptr);
    dialog.show();
    // Enter in "Server URL" does nothing.
    type(&dialog, "Server URL", QString::fromStdString(server.address()));
    control<QLineEdit>(&dialog, "Server URL")->returnPressed();
    EXPECT_FALSE(dialog.busy());
    type(&dialog, "Database", "velmar");
    press(&dialog, "Connect");
    EXPECT_TRUE(waitUntil([&] { return !dialog.isOpen(); }));
    EXPECT_NE(dialog.result(), nullptr);
  };
  connectOnce();
  // Connecting asks the database for its registration setting, and that answer serves as proof
  // that the server and database exist.
  EXPECT_EQ(server.last("GET", "/api/db/velmar/auth/registration")["status"], 200);
  ASSERT_EQ(await(saved.list()).size(), 1u);

  {
    ConnectionDialog dialog(nullptr, &saved, nullptr);
    dialog.show();
    // The saved connections arrive after the dialog is shown, so the chip can't be looked up
    // before the list is filled.
    ASSERT_TRUE(waitUntil([&] { return dialog.shown().size() == 1; }));
    // The chip names host and database without the port. Two servers on one host would read alike,
    // and the tooltip with the full address tells them apart.
    const QString chip = "127.0.0.1 / velmar";
    ASSERT_NE(control(&dialog, chip), nullptr);
    EXPECT_EQ(control(&dialog, chip)->toolTip().toStdString(), server.address() + "/api/db/velmar/");
    screenshot(&dialog, "account-connection");
    // The action that connects shows a link, not the check mark that applies a dialog.
    auto* connectButton = control<ui::IconButton>(&dialog, "Connect");
    ASSERT_NE(connectButton, nullptr);
    EXPECT_EQ(connectButton->role(), ui::IconRole::Link);
    // Pressing the chip fills both fields and sends nothing.
    type(&dialog, "Server URL", "");
    // Counted after the dialog has opened and just before the press, so that only requests caused
    // by the chip could change it.
    const size_t before = server.log().size();
    press(&dialog, chip);
    EXPECT_EQ(control<QLineEdit>(&dialog, "Server URL")->text().toStdString(), server.address());
    EXPECT_EQ(control<QLineEdit>(&dialog, "Database")->text(), "velmar");
    EXPECT_EQ(server.log().size(), before);
    press(&dialog, "Forget connection");
    ASSERT_TRUE(waitUntil([&] { return dialog.shown().empty(); }));
    EXPECT_TRUE(dialog.message().empty());
  }
  // The forgotten connection was also the last one, so its mark has to go with it.
  EXPECT_EQ(await(saved.last()), nullptr);

  connectOnce();
  EXPECT_EQ(await(saved.list()).size(), 1u);
  EXPECT_NE(await(saved.last()), nullptr);
}

TEST(ConnectionDialog, ServerRefusalKeepsDialogOpenAndSavesNothing) {
  ServerProcess server;
  Workspace workspace;
  SavedConnections saved(workspace.synced->bookkeeping());
  ConnectionDialog dialog(nullptr, &saved, nullptr);
  dialog.show();
  type(&dialog, "Server URL", QString::fromStdString(server.address()));
  // A well-formed slug, so it passes the dialog's own check and the refusal has to come from the
  // server.
  type(&dialog, "Database", "nosuchdb");
  press(&dialog, "Connect");
  // Waits for the work to end and not for the dialog to close, since staying open is the expected
  // outcome.
  ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); }));
  EXPECT_EQ(dialog.message(), "No database “nosuchdb” on this server.");
  EXPECT_TRUE(dialog.isOpen());
  EXPECT_TRUE(await(saved.list()).empty());
}

}  // namespace
