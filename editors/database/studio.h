// DatabaseStudio: the screen of the one database the shared
// DatabaseWorkspace has open, drawn by the surface builder from the studio's
// interface document. It keeps no database state of its own beyond a few
// display flags and the texts of its SQL editor and filter value (both in
// the document's state): on each change notice of the workspace it writes
// what is to be shown into the document's state, and every intent of the
// document runs through DatabaseWorkspace::perform (one at a time, its
// failure left in the workspace's error).
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editors/database/database_workspace.h"
#include "editors/host/host.h"
#include "interface/interface.h"
#include "interface/surface.h"
#include "platform/task.h"

class QDialog;

namespace editors {

// The studio's interface document (state and surface), decoded once.
const ui::Document& databaseStudioInterface();

class DatabaseStudio : public EditorControl {
  Q_OBJECT

 public:
  using UseResults = std::function<platform::Task<platform::Done>(DatabaseResults)>;
  using OpenItem = std::function<platform::Task<platform::Done>(std::string)>;
  // (item id, title) of every open database item.
  using Items = std::vector<std::pair<std::string, std::string>>;

  DatabaseStudio(DatabaseWorkspace& db, UseResults onUseResults, OpenItem onOpenItem, Items databaseItems,
                 QWidget* parent = nullptr);
  ~DatabaseStudio() override;

  void setDatabaseItems(Items items);
  void flush(Completion done) override { done(Outcome::success()); }
  bool holdsInput() const override { return false; }

  // Publishes the workspace's state and draws it now.
  void rebuild();
  ui::UiRuntime& runtime() const { return *runtime_; }
  ui::UiPanel& panel() const { return *panel_; }
  bool busy() const;
  bool wide() const { return width() >= 800; }
  // The results area's width decides between the grid and the cards.
  void resultsResized(int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Writes the workspace's state, as the document shows it, into the
  // runtime; the panel draws it on the next turn of the event loop.
  void publish();
  void intent(const std::string& name, const ui::Json& payload);
  std::string sqlText() const;
  ui::Json typedTexts() const;
  void run(std::function<platform::Task<platform::Done>()> operation);
  // Shows the dialog (owned by the studio) without blocking; its result
  // code once it closed, Rejected when it went with the studio.
  platform::Task<int> present(QDialog* dialog);
  platform::Task<platform::Done> refresh();
  platform::Task<platform::Done> closeDatabase();
  platform::Task<platform::Done> record(std::optional<DatabaseWorkspace::Row> row);
  platform::Task<platform::Done> removeRecord(DatabaseWorkspace::Row row);
  platform::Task<platform::Done> sortBy(std::string column);
  platform::Task<platform::Done> applyFilter();
  platform::Task<platform::Done> saveView();
  platform::Task<platform::Done> createTable();
  void scheduleRebuild();
  // Follows the width of the results area, which decides between the grid
  // and the cards.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void watchResults();

  DatabaseWorkspace& db_;
  UseResults onUseResults_;
  OpenItem onOpenItem_;
  Items databaseItems_;
  std::unique_ptr<ui::UiRuntime> runtime_;
  ui::UiPanel* panel_ = nullptr;
  // The rows and views as last published: an intent names them by position.
  std::vector<DatabaseWorkspace::Row> shownRows_;
  std::vector<DatabaseWorkspace::View> shownViews_;
  QPointer<QWidget> resultsArea_;
  ui::Json typed_;  // the typed texts as the last change notice found them
  bool showSql_ = false;
  bool showFilters_ = false;
  bool gridFits_ = true;  // the results area is at least 560 wide
  bool presenting_ = false;
  bool viewsMenu_ = false;
  bool dark_ = false;
  bool scheduled_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace editors
