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
#include <string>
#include <utility>
#include <vector>

#include "editors/database/database_workspace.h"
#include "editors/host/host.h"
#include "interface/toolbar.h"
#include "platform/task.h"

class QVBoxLayout;
class QAbstractButton;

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

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* header();
  QWidget* welcome();
  QWidget* navigation();
  QWidget* selector();
  QWidget* toolbar();
  QWidget* sqlEditor();
  QWidget* results();
  QWidget* emptyTable();
  QWidget* footer();
  QAbstractButton* action(const QString& tooltip, ui::IconRole icon, std::function<platform::Task<platform::Done>()> operation);
  void run(std::function<platform::Task<platform::Done>()> operation);
  bool confirm(const QString& title, const QString& text, ui::IconRole icon, const QString& answer);
  platform::Task<platform::Done> refresh();
  platform::Task<platform::Done> closeDatabase();
  void scheduleRebuild();

  DatabaseWorkspace& db_;
  UseResults onUseResults_;
  OpenItem onOpenItem_;
  Items databaseItems_;
  std::string sqlText_ = "SELECT 'North' AS region, 12.50::numeric AS amount";
  bool showSql_ = false;
  bool presenting_ = false;
  bool wideBuilt_ = false;
  bool scheduled_ = false;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> content_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace editors
