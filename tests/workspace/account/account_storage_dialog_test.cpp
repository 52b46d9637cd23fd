// The storage dialog against the storage server: opening states, sign-in,
// registration, reset, the owner check, sign-out and who may manage users.
#include <gtest/gtest.h>

#include "interface/toolbar.h"
#include "tests/workspace/account/account_support.h"

namespace {

using namespace account_test;
using storage::StorageDialog;

// A workspace whose last saved connection is the server.
void rememberServer(Workspace& workspace, const ServerProcess& server) {
  // A short-lived object is enough, because the connection is kept in the workspace's bookkeeping
  // store and a dialog opened later reads it from there.
  storage::SavedConnections saved(workspace.synced->bookkeeping());
  awaitVoid(saved.save(std::make_shared<storage::KelvantoClient>(server.address(), "velmar")));
}

// Returns once the opening work has ended, so callers can look at the controls straight away.
// Opening may involve requests to the server, and before they finish the page and its buttons are
// not settled.
std::unique_ptr<StorageDialog> openDialog(Workspace& workspace) {
  auto dialog = std::make_unique<StorageDialog>(workspace.synced.get(), nullptr);
  dialog->show();
  EXPECT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  return dialog;
}

QString title(StorageDialog& dialog) { return dialog.findChild<ui::DialogHeading*>()->titleLabel()->text(); }

TEST(StorageDialog, OpensWithoutConnectionAndOnTheLastOne) {
  ServerProcess server;
  Workspace workspace;
  {
    // This dialog is destroyed before the connection is saved, so the second one has to find the
    // connection on opening.
    auto dialog = openDialog(workspace);
    EXPECT_EQ(dialog->client(), nullptr);
    EXPECT_NE(control<QLabel>(dialog.get(), "Connect to your Kelvanto server to sign in."), nullptr);
    ASSERT_NE(control(dialog.get(), "Connection settings"), nullptr);
    EXPECT_TRUE(control(dialog.get(), "Connection settings")->isEnabled());
  }
  rememberServer(workspace, server);
  auto dialog = openDialog(workspace);
  ASSERT_NE(dialog->client(), nullptr);
  EXPECT_EQ(dialog->client()->baseUri().toString().toStdString(), server.address() + "/api/db/velmar/");
  server.last("GET", "/auth/registration");
  server.last("GET", "/auth/oauth");
  // A fresh tenant is open for registration and the workspace is not owned.
  EXPECT_NE(control(dialog.get(), "Create account"), nullptr);
  screenshot(dialog.get(), "account-sign-in");
}

TEST(StorageDialog, IncompleteFieldsSendNothing) {
  ServerProcess server;
  Workspace workspace;
  rememberServer(workspace, server);
  auto dialog = openDialog(workspace);
  // Taken after the dialog's own opening requests, so any growth from here on comes from
  // submitting.
  const size_t before = server.log().size();
  // Each row leaves out one required field: the password, the e-mail, the name, and the e-mail
  // again on the reset page. Blanks count as empty.
  const struct {
    std::string page, name, email, password;
  } cases[] = {
      {"login", "", "ann@example.com", ""},
      {"login", "", "   ", "pw"},
      {"register", "   ", "ann@example.com", "pw"},
      {"reset", "", " ", ""},
  };
  for (const auto& c : cases) {
    dialog->showPage(c.page);
    // The helper finds visible controls only and fails when there is none, so a field is typed
    // into just on the pages that show it.
    if (c.page == "register") type(dialog.get(), "Display name", QString::fromStdString(c.name));
    type(dialog.get(), "Email", QString::fromStdString(c.email));
    if (c.page != "reset") type(dialog.get(), "Password", QString::fromStdString(c.password));
    dialog->submit();
    // Checked without waiting, as the refusal is decided inside submit() before any request.
    EXPECT_EQ(dialog->message(), "Please complete the fields above.") << c.page;
  }
  // Enter in the e-mail field submits only on the reset page.
  dialog->showPage("login");
  // Changing the page clears the old message; otherwise the check after Enter below would read the
  // text left by the loop.
  EXPECT_TRUE(dialog->message().empty());
  type(dialog.get(), "Email", "ann@example.com");
  control<QLineEdit>(dialog.get(), "Email")->returnPressed();
  EXPECT_TRUE(dialog->message().empty());
  EXPECT_EQ(server.log().size(), before);

  dialog->showPage("reset");
  EXPECT_EQ(title(*dialog), "Reset password");
  // The address typed on the sign-in page comes along to the reset page.
  EXPECT_EQ(control<QLineEdit>(dialog.get(), "Email")->text(), "ann@example.com");
  type(dialog.get(), "Email", "  ann@example.com ");
  control<QLineEdit>(dialog.get(), "Email")->returnPressed();
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  // No such account was registered on this server, and the reply reads the same as it would for
  // one that exists, so it does not give away who has an account.
  EXPECT_EQ(dialog->message(), "If the account exists, a password reset email is on its way.");
  // The blanks typed around the address are gone from what was sent.
  EXPECT_EQ(server.last("POST", "/auth/request-password-reset")["json"], (Json{{"email", "ann@example.com"}}));
}

TEST(StorageDialog, RegistersSignsInAsOwnerOnlyAndSignsOut) {
  ServerProcess server;
  Workspace workspace;
  rememberServer(workspace, server);
  {
    auto dialog = openDialog(workspace);
    press(dialog.get(), "Create account");
    EXPECT_EQ(title(*dialog), "Create account");
    type(dialog.get(), "Display name", " Ann ");
    type(dialog.get(), "Email", " ann@example.com ");
    type(dialog.get(), "Password", " long password ");
    control<QLineEdit>(dialog.get(), "Password")->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isOpen(); }));
    // Name and e-mail arrive trimmed. The log masks the password, so this line can't tell whether
    // its blanks were kept.
    EXPECT_EQ(server.last("POST", "/auth/register")["json"],
              (Json{{"email", "ann@example.com"}, {"password", "********"}, {"name", "Ann"}}));
  }
  // From here the workspace has an owner, which the rest of the test relies on: the owner remains
  // after signing out.
  ASSERT_TRUE(workspace.synced->accountId().has_value());
  {
    // Signed in: the account view; the first user of a tenant is its admin.
    auto dialog = openDialog(workspace);
    EXPECT_EQ(title(*dialog), "Your account");
    EXPECT_NE(control(dialog.get(), "Manage users"), nullptr);
    // An owned workspace is tied to its server, so the connection can't be changed; the same holds
    // further down after signing out.
    EXPECT_FALSE(control(dialog.get(), "Connection settings")->isEnabled());
    screenshot(dialog.get(), "account-signed-in");
    press(dialog.get(), "Send verification email");
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->message(), "Verification email requested.");
    press(dialog.get(), "Sign out");
    ASSERT_TRUE(waitUntil([&] { return !dialog->isOpen(); }));
  }
  // Signing out drops the token but keeps the client, so the next dialog still opens on the same
  // server.
  EXPECT_EQ(workspace.synced->client()->token(), std::nullopt);
  // Bob registers through a client of his own, so his password is right and only the check on the
  // owner can turn him away.
  signedIn(server, "bob@example.com", true);
  {
    // Another account may not take over the workspace.
    auto dialog = openDialog(workspace);
    // Registering would make yet another account, which could not own this workspace, so the
    // button is hidden.
    EXPECT_EQ(control(dialog.get(), "Create account"), nullptr);
    EXPECT_FALSE(control(dialog.get(), "Connection settings")->isEnabled());
    type(dialog.get(), "Email", "bob@example.com");
    type(dialog.get(), "Password", "secret-bob@example.com");
    press(dialog.get(), "Sign in");
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->message(), "Bad state: Sign in with the account that owns this workspace.");
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_FALSE(dialog->signedIn());
    EXPECT_TRUE(control<QLineEdit>(dialog.get(), "Password")->text().isEmpty());
    // The server had already accepted Bob when the owner check failed, so the dialog has to end
    // that new session as well; 204 shows that it did.
    EXPECT_EQ(server.last("POST", "/auth/logout")["status"], 204);
  }
}

TEST(StorageDialog, OnlyAnAdministratorManagesUsers) {
  ServerProcess server;
  // The order of these two calls matters: the first account registered becomes the admin, so
  // swapping them would give Bob the rights this test says he lacks.
  signedIn(server, "ann@example.com", true);  // the tenant's admin
  const auto bob = signedIn(server, "bob@example.com", true);
  // A new workspace has no owner yet, so Bob may sign in here, unlike in the test above.
  Workspace workspace;
  rememberServer(workspace, server);
  auto dialog = openDialog(workspace);
  type(dialog.get(), "Email", "bob@example.com");
  type(dialog.get(), "Password", "secret-bob@example.com");
  press(dialog.get(), "Sign in");
  ASSERT_TRUE(waitUntil([&] { return !dialog->isOpen(); }));
  // Signing in closed the first dialog, and the account view is seen by opening another on the
  // same workspace.
  auto again = openDialog(workspace);
  EXPECT_EQ(title(*again), "Your account");
  EXPECT_EQ(control(again.get(), "Manage users"), nullptr);
  // A hidden button alone would not keep Bob out, so his client sends the requests directly: one
  // that reads the users and one that changes the registration setting. Both must be refused.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "admin/users?page=1&perPage=25&search="}, {"PUT", "admin/auth/registration"}}) {
    // Only the PUT carries a body; the GET passes none.
    const auto refused = storage_test::failureOf<storage::KelvantoError>(
        bob->request(method, path, true, method == "PUT" ? std::optional(Json{{"registration", "open"}}) : std::nullopt));
    EXPECT_EQ(refused.status(), 403);
    EXPECT_STREQ(refused.what(), "Only an administrator can manage users.");
  }
}

}  // namespace
