// The database studio inside the workspace: a database item created from
// the welcome panel, tables made and filled through the SQL editor, the
// table browsed in pages of 200, a refused statement in the error line,
// and the rows again after a restart.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <string>

#include "editors/database/database.h"
#include "tests/workspace/screen/support.h"

namespace {

using editors::DatabaseStudio;
using shell_test::Profile;
using shell_test::waitUntil;

DatabaseStudio* studioOf(workspace::WorkspaceState& state) {
  return dynamic_cast<DatabaseStudio*>(state.screen()->shownEditor());
}

// The studio's own controls of the present build (the replaced build is
// hidden until it goes).
QAbstractButton* button(DatabaseStudio& studio, const QString& tooltip) {
  for (QAbstractButton* b : studio.findChildren<QAbstractButton*>())
    if (b->toolTip() == tooltip && b->isVisibleTo(&studio)) return b;
  return nullptr;
}
QString text(DatabaseStudio& studio, const QString& name) {
  for (QLabel* l : studio.findChildren<QLabel*>(name))
    if (l->isVisibleTo(&studio)) return l->text();
  return "(none)";
}
bool enabled(DatabaseStudio& studio, const QString& tooltip) {
  QAbstractButton* b = button(studio, tooltip);
  return b && b->isEnabled();
}

// Presses the action once it is enabled and waits until the workspace is
// idle again and the studio has been built from its state.
void press(workspace::WorkspaceState& state, const QString& tooltip) {
  ASSERT_TRUE(waitUntil([&] { return studioOf(state) && enabled(*studioOf(state), tooltip); })) << tooltip.toStdString();
  button(*studioOf(state), tooltip)->click();
  ASSERT_TRUE(waitUntil([&] {
    DatabaseStudio* studio = studioOf(state);
    return studio && !studio->busy() && !state.database.operationRunning && !state.database.checkpointPending;
  }, 60000));
  shell_test::drain(30);
}

void runSql(workspace::WorkspaceState& state, const std::string& sql) {
  DatabaseStudio* studio = studioOf(state);
  ASSERT_NE(studio, nullptr);
  auto* editor = studio->findChild<QPlainTextEdit*>("sql");
  if (!editor || !editor->isVisibleTo(studio)) {
    press(state, "SQL editor");
    editor = studioOf(state)->findChild<QPlainTextEdit*>("sql");
  }
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(QString::fromStdString(sql));
  press(state, "Run query");
}

TEST(DatabaseStudio, CreateFillBrowseInPagesAndFindTheRowsAfterARestart) {
  Profile profile;
  std::string itemId;
  {
    auto state = shell_test::start();
    ASSERT_TRUE(shell_test::await(state->select("database")).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }));
    DatabaseStudio* studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "title"), "A place for your records");
    EXPECT_EQ(button(*studio, "Close database"), nullptr);
    EXPECT_EQ(button(*studio, "Next page"), nullptr) << "no footer before a database is open";

    press(*state, "Create database");
    studio = studioOf(*state);
    ASSERT_NE(studio, nullptr);
    itemId = state->database.openItemId;
    ASSERT_EQ(itemId.rfind("item-", 0), 0u) << itemId;
    EXPECT_EQ(text(*studio, "title"), "Records, made useful.");
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Your tables");
    EXPECT_FALSE(enabled(*studio, "Use results"));

    runSql(*state, R"(CREATE TABLE "stock" ("id" bigserial PRIMARY KEY, "name" text, "count" integer))");
    runSql(*state, R"(INSERT INTO "stock" ("name", "count") SELECT 'item ' || g, g FROM generate_series(1, 201) g)");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Query results");
    EXPECT_EQ(text(*studio, "status").toStdString().rfind("INSERT 0 201", 0), 0u) << text(*studio, "status").toStdString();
    EXPECT_FALSE(enabled(*studio, "Next page")) << "SQL results do not page";

    press(*state, "Refresh records");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "stock");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
    EXPECT_EQ(text(*studio, "page"), "1");
    EXPECT_FALSE(enabled(*studio, "Previous page"));

    press(*state, "Next page");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "status"), "1 records · page 2");
    EXPECT_EQ(text(*studio, "page"), "2");
    EXPECT_FALSE(enabled(*studio, "Next page"));
    EXPECT_TRUE(enabled(*studio, "Previous page"));

    // A statement the engine refuses leaves what is shown and says why;
    // the next action clears it.
    runSql(*state, "SELECT * FROM missing");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "error").toStdString().rfind("SQL 42P01", 0), 0u) << text(*studio, "error").toStdString();
    EXPECT_EQ(text(*studio, "toolbarTitle"), "stock");
    EXPECT_EQ(text(*studio, "status"), "1 records · page 2");
    press(*state, "Previous page");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "error"), "(none)");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
  }

  // The rows were checkpointed into the item: a new start finds them.
  auto state = shell_test::start();
  ASSERT_TRUE(shell_test::await(state->select(itemId), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr && state->database.host; }, 60000));
  press(*state, "Refresh records");
  EXPECT_EQ(text(*studioOf(*state), "status"), "200 records · page 1");
  EXPECT_TRUE(enabled(*studioOf(*state), "Next page"));
}

}  // namespace
