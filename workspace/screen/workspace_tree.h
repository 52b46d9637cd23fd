// WorkspaceTree: the side panel of the workspace screen. It lists the
// folders of the folder organisation as an expandable tree with the
// workspace's items placed in them, opens an item when its row is pressed,
// and lets the user create, rename, move and remove folders and move items
// by menu, by the move dialog or by drag and drop. It never changes the
// organisation itself: every change is a request of four texts (command,
// identity, folder, name) given to the screen's onChange, one at a time;
// while one runs the tree's controls, drags and drop targets are off and
// further requests are dropped. A failed request shows its text in a snack
// bar for 4 seconds.
//
// The rows are a list of plain entries; widgets exist only for the entries
// in and near the viewport (kOverscanRows either side), for the row that
// holds the focus or is dragged, and for rows a caller asked for by rowOf
// until the next rebuild. Every row is kRowHeight high, so an entry's place
// is its index times that height below the heading.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/task.h"
#include "interface/toolbar.h"
#include "workspace/state/state.h"

class QDialog;
class QLabel;
class QMimeData;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace workspace {

class TreeRow;

// One item row's data, made by the screen.
struct WorkspaceTreeItem {
  std::string id;
  QString title;
  ui::IconRole icon = ui::IconRole::Document;
  std::function<void()> onOpen;
  // The row's trailing controls (rename, remove), or none.
  std::function<QWidget*(QWidget* parent)> actions;
};

// What a drag or the move dialog carries.
struct TreeMove {
  std::string id;
  QString name;
  bool isFolder = false;
};

class WorkspaceTree : public QWidget {
  Q_OBJECT

 public:
  using OnChange = std::function<platform::Task<platform::Done>(const std::string& command, const std::string& identity,
                                             const std::string& folder, const std::string& name)>;

  static constexpr const char* kMoveMime = "application/x-velmar-tree-move";
  static constexpr int kDragScrollEdge = 48;
  static constexpr int kDragScrollStep = 12;
  static constexpr int kDragScrollTick = 30;
  static constexpr int kSnackMs = 4000;
  static constexpr int kLongPressMs = 500;
  static constexpr int kWideDrag = 740;
  static constexpr int kRowHeight = 40;
  static constexpr int kOverscanRows = 8;

  WorkspaceTree(std::shared_ptr<WorkspaceOrganisation> organisation, OnChange onChange, QWidget* parent = nullptr);
  ~WorkspaceTree() override;

  // New inputs from the screen: reveals the active item, then rebuilds.
  void setInputs(std::vector<WorkspaceTreeItem> items, const std::string& activeItem);
  // Rebuilds the rows from the organisation's current view.
  void rebuild();
  // The organisation the tree shows; none shows every item at the top level.
  void setOrganisation(std::shared_ptr<WorkspaceOrganisation> organisation);
  const std::vector<OrganisationFolder>& folders() const;
  std::string parentOf(const std::string& itemId) const;

  // The drop rule, the folder path and the request step, as the rows use them.
  bool accepts(const TreeMove& move, const std::string& folderId) const;
  QString path(const std::string& folderId) const;
  void change(const std::string& command, const std::string& identity, const std::string& folder,
              const std::string& name = {});
  void nameFolder(const std::string& parent, const std::optional<OrganisationFolder>& folder = std::nullopt);
  void chooseMove(const TreeMove& move);

  // Drag support: the data a drag carries, and its reading.
  static QMimeData* moveData(const TreeMove& move);
  static std::optional<TreeMove> readMove(const QMimeData* data);
  // The drag-scroll step for a pointer at `y` in the tree's coordinates.
  void dragScroll(int y);
  void stopScroll();

  // What tests and the screen read.
  bool busy() const { return busy_; }
  const std::set<std::string>& expanded() const { return expanded_; }
  int scrollStep() const { return scrollStep_; }
  QString snackText() const;
  QScrollArea* scrollArea() const { return scroll_; }
  // The row of a folder or an item (the top level row for ""), or null when
  // none is shown. A row off screen is made for the caller and kept until
  // the next rebuild.
  QWidget* rowOf(const std::string& id) const;
  // Scrolls a shown row into view; the row, or null.
  QWidget* scrollToRow(const std::string& id);
  // Ids of the rows in the order shown ("" is the top level row).
  std::vector<std::string> shownRows() const;

 protected:
  // A new palette (a theme change) redraws the rows' icons in its colours.
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TreeRow;
  friend class DragScrollBody;
  struct ShownRow;

  bool revealActive();
  void showSnack(const QString& text);
  void listRows();
  TreeRow* makeRow(size_t index) const;
  TreeRow* rowAt(size_t index) const;
  void placeRows();
  void placeRowsOnce();
  int rowsTop() const;
  bool keeps(const TreeRow* row) const;
  bool focusNextRow(bool next);
  void toggle(const std::string& folderId);
  void startDrag(const TreeMove& move, QWidget* row, const QPoint& grabbed);
  std::vector<OrganisationFolder> childFolders(const std::string& parent) const;

  std::shared_ptr<WorkspaceOrganisation> organisation_;
  OnChange onChange_;
  std::vector<WorkspaceTreeItem> items_;
  std::string activeItem_;
  std::set<std::string> expanded_;
  QTimer* scrollTimer_ = nullptr;
  int scrollStep_ = 0;
  std::string revealed_;
  bool busy_ = false;
  bool dragging_ = false;
  mutable bool placing_ = false;
  mutable bool placeAgain_ = false;
  std::shared_ptr<bool> alive_;

  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
  QLabel* heading_ = nullptr;
  QSpacerItem* rowsRoom_ = nullptr;
  QLabel* snack_;
  QTimer* snackTimer_;
  std::vector<ShownRow> shown_;
  // The rows that have widgets, by index into shown_; rowOf's are pinned.
  mutable std::map<size_t, QPointer<TreeRow>> made_;
  mutable std::set<size_t> pinned_;
  QPointer<QWidget> dragged_;
};

}  // namespace workspace
