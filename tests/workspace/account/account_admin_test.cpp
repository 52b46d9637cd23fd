// Tenant administration against the storage server: paging, search, the
// user editor, revoking sessions, deleting and the sign-up switch.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>

#include "tests/workspace/account/account_support.h"

namespace {

using namespace account_test;
using storage::TenantAdminDialog;
using storage::UserEditor;

// The server is declared before the client because members are initialised in that order and
// signing in needs the server. The admin is a user of the tenant as well and counts in every list.
struct Tenant {
  ServerProcess server;
  std::shared_ptr<storage::KelvantoClient> admin = signedIn(server, "admin@example.com", true);

  // `count` more users, "user-00@example.com" onwards, with no name.
  void addUsers(int count) {
    for (int i = 0; i < count; ++i) {
      char email[32];
      std::snprintf(email, sizeof email, "user-%02d@example.com", i);
      // Each request is awaited before the next, so the users are created one after another in the
      // order of their numbers. The password is the one a later sign-in uses.
      await(admin->request("POST", "admin/users", true,
                           Json{{"email", email}, {"name", ""}, {"password", "password-1"}, {"verified", false}, {"role", "user"}}));
    }
  }
};

// Returns the dialog once its first load has ended. A wait that runs out is recorded as a failure
// but the dialog is still returned, since ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<TenantAdminDialog> openAdmin(Tenant& tenant) {
  auto dialog = std::make_unique<TenantAdminDialog>(tenant.admin, nullptr);
  dialog->show();
  EXPECT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  return dialog;
}

// Needs at least one logged request, as back() on an empty log is undefined.
std::string lastTarget(const ServerProcess& server) { return server.log().back()["target"].get<std::string>(); }

TEST(TenantAdmin, PagesSearchesAndKeepsThePageWhenALoadFails) {
  Tenant tenant;
  tenant.addUsers(29);  // 30 users: two pages
  // Signing in and adding the users are logged too, so requests are counted from here. Opening the
  // dialog must add exactly two: the first page of users and the sign-up setting.
  const size_t before = tenant.server.log().size();
  auto dialog = openAdmin(tenant);
  const std::vector<Json> log = tenant.server.log();
  ASSERT_EQ(log.size(), before + 2);
  EXPECT_EQ(log[before]["target"], "/api/db/velmar/admin/users?page=1&perPage=25&search=");
  EXPECT_EQ(log[before + 1]["target"], "/api/db/velmar/admin/auth/registration");
  EXPECT_EQ(dialog->users().size(), 25u);
  EXPECT_EQ(dialog->totalPages(), 2);
  EXPECT_TRUE(dialog->signUpOpen());
  EXPECT_FALSE(control(dialog.get(), "Previous page")->isEnabled());
  screenshot(dialog.get(), "account-users");

  press(dialog.get(), "Next page");
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  EXPECT_EQ(dialog->pageNumber(), 2);
  // 30 users at 25 a page leave 5 for the second, which is also the last.
  EXPECT_EQ(dialog->users().size(), 5u);
  EXPECT_FALSE(control(dialog.get(), "Next page")->isEnabled());

  // The search text is sent as typed, spaces as "+", from page 1.
  type(dialog.get(), "Find users", " user 0");
  press(dialog.get(), "Search users");
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  EXPECT_EQ(tenant.server.last("GET", "&search=+user+0")["status"], 200);
  EXPECT_EQ(dialog->pageNumber(), 1);

  // Clearing the search brings back the full first page, with a second one to go to. That is the
  // state the failed load below must leave as it was.
  type(dialog.get(), "Find users", "");
  press(dialog.get(), "Search users");
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  // With the server gone the request for page 2 fails. The dialog shows a message but keeps page 1
  // and its 25 rows, so the page number may only change once a load succeeds.
  tenant.server.stop();
  press(dialog.get(), "Next page");
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  EXPECT_FALSE(dialog->message().empty());
  EXPECT_EQ(dialog->pageNumber(), 1);
  EXPECT_EQ(dialog->users().size(), 25u);
}

TEST(TenantAdmin, EditsWithoutPasswordRevokesDeletesAndSwitchesSignUp) {
  Tenant tenant;
  tenant.addUsers(1);
  auto dialog = openAdmin(tenant);
  ASSERT_EQ(dialog->users().size(), 2u);
  // A copy, not a reference: the dialog's list changes below, while this user's id is needed up to
  // the deletion.
  const Json user = dialog->users()[1];
  ASSERT_EQ(user["email"], "user-00@example.com");

  // Editing with the password left empty leaves it out of the request.
  dialog->editUser(user);
  UserEditor* editor = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (editor = shownDialog<UserEditor>()) != nullptr; }));
  EXPECT_NE(control(editor, "New password (optional)"), nullptr);
  // The spaces around the name are removed before it is sent: "  Una  " arrives as "Una".
  type(editor, "Name", "  Una  ");
  screenshot(editor, "account-user-editor");
  press(editor, "Save user");
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  const Json patch = tenant.server.last("PATCH", "/admin/users/" + user["id"].get<std::string>());
  // The whole body is compared, so a password key, even an empty one, would fail here.
  EXPECT_EQ(patch["json"], (Json{{"email", "user-00@example.com"}, {"name", "Una"}, {"verified", false}, {"role", "user"}}));
  EXPECT_EQ(patch["status"], 200);
  EXPECT_EQ(dialog->users()[1]["name"], "Una");
  // The user can still sign in with the old password.
  storage::KelvantoClient old(tenant.server.address(), "velmar");
  awaitVoid(old.signIn("user-00@example.com", "password-1"));

  // A refused save keeps the editor open with its message.
  dialog->editUser(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return (editor = shownDialog<UserEditor>()) != nullptr; }));
  type(editor, "Email", "new@example.com");
  press(editor, "Save user");
  // Waits on the editor and not on the dialog, because a refused save leaves the editor open.
  // Without a given user the editor creates one, and then the password cannot be left out as it
  // can in an edit.
  ASSERT_TRUE(waitUntil([&] { return !editor->saving(); }));
  EXPECT_EQ(editor->message(), "Missing \"password\".");
  editor->reject();
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));

  // Answers the visible question with the given title, whose confirming button carries the same
  // text as the title. Hidden dialogs are passed over. A failed ASSERT in here leaves only the
  // lambda, so the test itself goes on.
  const auto answer = [&](const QString& title, bool yes) {
    QDialog* question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QDialog* shown : dialog->findChildren<QDialog*>())
        if (shown->isVisible() && shown->windowTitle() == title) question = shown;
      return question != nullptr;
    }));
    if (yes) {
      press(question, title);
    } else {
      question->reject();
    }
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  };
  size_t before = tenant.server.log().size();
  dialog->revokeSessions(user);
  answer("Revoke sessions", true);
  EXPECT_EQ(lastTarget(tenant.server), "/api/db/velmar/admin/users/" + user["id"].get<std::string>() + "/sessions/revoke");
  // One request more and no second one: revoking changes nothing the list shows.
  EXPECT_EQ(tenant.server.log().size(), before + 1);  // not reloaded
  EXPECT_TRUE(dialog->message().empty());

  // Turning the question down must send nothing. The same deletion is then asked for again and
  // confirmed, which leaves only the admin in the list.
  before = tenant.server.log().size();
  dialog->deleteUser(user);
  answer("Delete user", false);
  EXPECT_EQ(tenant.server.log().size(), before);
  dialog->deleteUser(user);
  answer("Delete user", true);
  EXPECT_EQ(tenant.server.last("DELETE", user["id"].get<std::string>())["status"], 204);
  EXPECT_EQ(dialog->users().size(), 1u);

  // The click flips the box, and the request goes out at once, with no separate save. Sign-up
  // starts open, so the value sent is "closed".
  control<QCheckBox>(dialog.get(), "Allow sign-up")->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
  EXPECT_EQ(tenant.server.last("PUT", "/admin/auth/registration")["json"], (Json{{"registration", "closed"}}));
  EXPECT_FALSE(dialog->signUpOpen());
}

}  // namespace
