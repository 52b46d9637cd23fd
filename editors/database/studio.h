// DatabaseStudio: the screen of the one database the shared
// DatabaseWorkspace has open. It keeps no database state of its own beyond
// a few display flags and the SQL editor's text: everything shown is read
// from the workspace, every change runs through DatabaseWorkspace::perform
// (one at a time, its failure left in the workspace's error), and the
// screen is built again on each change notice of the workspace.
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
#include "interface/toolbar.h"
#include "platform/task.h"

class QVBoxLayout;
class QAbstractButton;
class QDialog;

namespace editors {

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

  // The widgets are built anew on each change; their tooltips and texts
  // are what the tests look for.
  void rebuild();
  bool busy() const;
  bool wide() const { return width() >= 800; }
  // The results area's width decides between the grid and the cards.
  void resultsResized(int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* header();
  QWidget* welcome();
  QWidget* navigation();
  QWidget* selector();
  QWidget* toolbar();
  QWidget* sqlEditor();
  QWidget* filters();
  QWidget* results();
  QWidget* resultGrid();
  QWidget* recordCards();
  QWidget* emptyTable();
  QWidget* footer();
  QWidget* saveNotices();
  QAbstractButton* action(const QString& tooltip, ui::IconRole icon, std::function<platform::Task<platform::Done>()> operation);
  QWidget* dropdown(const QString& label, const std::string& value,
                    const std::vector<std::pair<std::string, QString>>& choices,
                    std::function<void(std::string)> onChanged, int width = 160);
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

  DatabaseWorkspace& db_;
  UseResults onUseResults_;
  OpenItem onOpenItem_;
  Items databaseItems_;
  std::string sqlText_ = "SELECT 'North' AS region, 12.50::numeric AS amount";
  std::string filterText_;
  bool showSql_ = false;
  bool showFilters_ = false;
  bool gridFits_ = true;  // the results area is at least 560 wide
  bool presenting_ = false;
  bool wideBuilt_ = false;
  bool scheduled_ = false;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> content_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace editors
