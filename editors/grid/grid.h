// The spreadsheet grid editor: one sheet of a spreadsheet subject at a
// time as a scrolling, custom-painted grid with a pinned column header and
// row gutter, a toolbar, a formula bar, sheet tabs with the summary of the
// selection, a band of the sheet's single cells and a status line.
//
// The editor never changes a document. Edits leave as commands through the
// workspace's callback ("cell", "grid-paste", "undo", "redo", "formula");
// the selection moves, the summary and the copied text come from the
// document library's stateless grid queries, called on the spot. At most
// one command is in flight (`busy`) and at most one draft commit; callers
// that arrive meanwhile share that commit's answer. Every step that waits
// checks afterwards that the editor still exists.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/grid/access.h"
#include "editors/grid/model.h"
#include "editors/grid/painter.h"
#include "editors/host/host.h"

class QDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class QStackedLayout;
class QWidget;

namespace ui {
class BusyStrip;
class EditorColumn;
}

namespace editors {

namespace grid {
class GridView;
class ColumnFormulaDialog;
class StatusLine;
}  // namespace grid

class SpreadsheetGrid : public EditorControl, public grid::GridAccess {
  Q_OBJECT

 public:
  using Answer = std::function<void(bool)>;

  SpreadsheetGrid(rt::Value grids, std::string subjectId, std::optional<std::string> initialSheet,
                  CommandCallback onCommand, QWidget* parent = nullptr);
  ~SpreadsheetGrid() override;

  // A new grid model after a command: the sheet and the selection are
  // clamped to it; the same list object changes nothing.
  void setGrids(const rt::Value& grids);
  // Commits an open draft; fails while it cannot be committed or a command
  // is in flight.
  void flush(Completion done) override;
  // An open draft does not count: it stays in the grid and goes to whichever
  // live editor is shown when it is committed.
  bool holdsInput() const override { return busy_ || committing_ != nullptr; }
  // The command callback of the live editor the workspace shows now.
  void rebind(CommandCallback onCommand) { onCommand_ = std::move(onCommand); }

  // ---- State --------------------------------------------------------------
  const std::string& subjectId() const { return subjectId_; }
  const rt::Value& grids() const { return grids_; }
  // The GridSheet shown (null without sheets).
  rt::Value sheet() const;
  int sheetIndex() const { return sheetIndex_; }
  const grid::Selection& selection() const override { return selection_; }
  int64_t storedRows() const override;
  int64_t rows() const override;
  std::vector<double> edges() const;
  double left() const override;
  double top() const override;
  QSizeF viewport() const;
  bool editing() const { return editing_; }
  bool busy() const { return busy_; }
  bool dragging() const { return dragging_; }
  const QString& status() const { return status_; }
  bool failed() const { return failed_; }
  QString address() const;
  QString content() const;
  QString summary();
  bool compact() const;
  const grid::TextCache& textCache() const { return painters_; }
  // The sheet shown, as read from the model (null without sheets).
  const grid::SheetView* shownSheet() const override;
  std::vector<grid::CellNode> cellNodes() const override;

  // ---- Widgets of the screen, for the host and the tests ------------------
  QLineEdit* draftField() const { return draft_; }
  void takeKeyboard() override;
  grid::GridView* gridView() const { return view_; }
  QWidget* sheetTab(int index) const;
  QLabel* statusLabel() const;
  QDialog* formulaDialog() const;

  // ---- Operations ---------------------------------------------------------
  void select(const QString& move, int64_t row = 0, int64_t column = 0, bool extend = false) override;
  void reveal();
  void begin(std::optional<QString> initial = std::nullopt);
  void commit(Answer done);
  void commitDraft(Answer done);
  void commitAndMove(const QString& move);
  void cancel();
  void dispatch(const std::string& command, const rt::Value& arguments, Answer done);
  void report(const std::string& failure);
  void clearFailure();
  void copy();
  void paste();
  // Opens the column formula dialog; `closed` runs when it has closed (at
  // once when it does not open).
  void formula(std::function<void()> closed = {});
  void showSheet(int index);
  // The key handler of the whole editor; true when handled.
  bool key(QKeyEvent* event);
  // A pointer hit at a content position; `then` runs after a hit that went
  // on (an open draft committed first).
  void hit(QPointF position, bool extend = false, std::function<void()> then = {});
  // A drag of column `column`'s right border by `delta` pixels.
  void dragBorder(size_t column, double delta);
  void setDragging(bool dragging) { dragging_ = dragging; }
  // Brings the whole screen up to date with the state.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class grid::GridView;
  rt::Value query(const char* command, rt::Value arguments);
  rt::Value selectionValue() const;
  void clampSelection();
  void buildScreen();
  void rebuildTabs();
  void rebuildCells();
  void refreshDraft();
  void paintGrid(QPainter& painter, const QRect& dirty);
  void arrangeColumn();
  void explainRefusal(const std::string& cell, size_t column, const std::string& takes);
  int64_t pageHeight() const;

  rt::Value grids_;
  std::vector<grid::SheetView> sheets_;
  std::string subjectId_;
  CommandCallback onCommand_;
  std::map<std::string, double> widths_;
  grid::TextCache painters_;
  grid::Selection selection_{0, 0, 0, 0};
  int sheetIndex_ = 0;
  bool editing_ = false;
  bool dragging_ = false;
  bool busy_ = false;
  bool composing_ = false;
  std::shared_ptr<std::vector<Answer>> committing_;
  QString status_;
  bool failed_ = false;
  std::string summaryKey_;
  rt::Value summaryGrids_;
  rt::Value summary_;
  grid::PaintInputs painted_;
  // What assistive technology was last told.
  grid::Selection announcedSelection_{-1, -1, -1, -1};
  QString announcedStatus_;

  QStackedLayout* pages_ = nullptr;
  ui::EditorColumn* column_ = nullptr;
  ui::BusyStrip* progress_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* content_ = nullptr;
  grid::GridView* view_ = nullptr;
  QLineEdit* draft_ = nullptr;
  QWidget* tabs_ = nullptr;
  QHBoxLayout* tabRow_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QWidget* band_ = nullptr;
  QHBoxLayout* bandRow_ = nullptr;
  grid::StatusLine* statusLabel_ = nullptr;
  QPointer<QDialog> formulaDialog_;
  // What the tab row and the cell band were last built from: rebuilt only
  // when that changes, since new widgets lay out the whole window again.
  std::vector<std::string> tabsFor_;
  int tabsIndex_ = -1;
  std::vector<std::pair<std::string, std::string>> cellsFor_;
  bool cellsBuilt_ = false;
  bool failedStyle_ = false, styled_ = false;  // the status line's colour as last set
  int docked_ = -1;
};

}  // namespace editors
