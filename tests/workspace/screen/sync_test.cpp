// Two workspaces, each on a profile of its own, signed in to one account of
// the storage server on the loopback address (over TLS with a certificate
// the clients trust): an item made on either arrives on the other after a
// sync, opens there and is listed in its tree, and a folder placement made
// on one reaches the other's organisation. The status line follows the
// synced store.
#include <QtNetwork/QSslCertificate>
#include <QtWidgets/QApplication>

#include "storage/storage.h"
#include "tests/workspace/screen/support.h"
#include "tests/storage/server_support.h"
#include "workspace/state/workspace_organisation.h"

namespace shell_test {
namespace {

std::shared_ptr<storage::KelvantoClient> signIn(const storage_test::ServerProcess& server,
                                                const storage_test::Certificate& certificate, bool registering) {
  auto client = std::make_shared<storage::KelvantoClient>(server.address("localhost"), "velmar");
  client->setTrustedCertificates(QSslCertificate::fromPath(certificate.cert));
  storage_test::awaitVoid(client->signIn("ada@example.com", "correct horse",
                                         registering ? std::optional<std::string>("Ada") : std::nullopt));
  return client;
}

TEST(Sync, TwoWorkspacesOnOneAccountSeeEachOthersItems) {
  QTemporaryDir keys;
  const storage_test::Certificate certificate = storage_test::makeCertificate(keys.path());
  storage_test::ServerProcess server(certificate);

  Profile first;
  auto a = start();
  Profile second;
  auto b = start();
  ASSERT_TRUE(a->syncedStore() && b->syncedStore());
  EXPECT_EQ(a->syncStatus("report"), "Saved on this device") << "bound to no account yet";
  storage_test::awaitVoid(a->syncedStore()->connect(signIn(server, certificate, true)));
  storage_test::awaitVoid(b->syncedStore()->connect(signIn(server, certificate, false)));

  // A new item on A is uploaded by the sync its save asks for.
  const std::string fromA = createDocument(*a);
  ASSERT_FALSE(fromA.empty());
  EXPECT_TRUE(waitUntil([&] { return statusOf(*a) == "Saved to Kelvanto"; })) << statusOf(*a);

  // B's next sync downloads it and lists it (it opens when selected).
  storage_test::awaitVoid(b->syncedStore()->synchronize());
  ASSERT_TRUE(waitUntil([&] { return b->documents.listed(fromA) && b->screen()->tree()->rowOf(fromA); }));
  EXPECT_EQ(rowTitle(*b->screen()->tree(), fromA), "Untitled document");
  EXPECT_EQ(b->activeItem(), "report") << "a download does not change the active item";

  // And the other way round.
  const std::string fromB = createDocument(*b);
  ASSERT_FALSE(fromB.empty());
  EXPECT_TRUE(waitUntil([&] { return !b->syncedStore()->pending().count(fromB) && !b->syncedStore()->isRunning(); }));
  storage_test::awaitVoid(a->syncedStore()->synchronize());
  ASSERT_TRUE(waitUntil([&] { return a->documents.listed(fromB) && a->screen()->tree()->rowOf(fromB); }));

  // A folder made on A, with B's item in it, reaches B's organisation.
  const std::string folder = workspace::WorkspaceOrganisation::newIdentity();
  ASSERT_TRUE(await(a->organisation->edit("create", folder, "", "Shared")).ok());
  ASSERT_TRUE(await(a->organisation->edit("move-item", fromB, folder, "")).ok());
  EXPECT_TRUE(waitUntil([&] { return a->syncedStore()->pending().empty() && !a->syncedStore()->isRunning(); }));
  storage_test::awaitVoid(b->syncedStore()->synchronize());
  ASSERT_TRUE(waitUntil([&] { return b->organisation->parentOf(fromB) == folder; }));
  EXPECT_TRUE(waitUntil([&] { return b->screen()->tree()->rowOf(folder) != nullptr; }));

  for (WorkspaceState* state : {a.get(), b.get()})
    EXPECT_TRUE(waitUntil([&] { return !state->syncedStore()->isRunning(); }));
}

}  // namespace
}  // namespace shell_test
