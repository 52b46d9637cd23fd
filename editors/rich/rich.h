// The rich-document editor: one page of blocks built from the subject's
// DocumentView, whose editable texts send every change at once as
// "doc-edit" through the workspace's command callback, and a toolbar whose
// formatting, list, alignment, indent, table and history actions are
// commands too. The editor never changes a document itself; a new view
// replaces only the blocks that differ, so one keystroke repaints one block.
// Also here: the text styles of the editor's runs and the column fitting of
// its tables.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/host/host.h"
#include "value/value.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;
class QToolButton;

namespace ui {
class BusyStrip;
}

namespace editors {

class RichDocument;

// ---- Text styles -------------------------------------------------------------

// 17 divided by the document's default size (12 when it has none or it is
// not a positive number).
double pointScale(const rt::Value& view);
// The default family word; "serif" when the view sets none.
std::string documentFamily(const rt::Value& view);
// The font of a run view over a block's base font.
QFont proseRunFont(const rt::Value& run, double scale, const QFont& base);
// The run's colour, when it is "#" and six hexadecimal digits.
std::optional<QColor> runColour(const rt::Value& run);
// The base font of a block's text, editable or read-only.
QFont blockFont(const rt::Value& view, const std::string& kind, bool editable);

// ---- Tables ------------------------------------------------------------------

struct ColumnMeasures {
  std::vector<double> minimum, preferred;
};
// Column widths for an available width (infinite or NaN: the minimum).
std::vector<double> fitColumns(const ColumnMeasures& measures, double width);
// The minimum and preferred widths of each column of the table's rows.
ColumnMeasures measureColumns(const rt::Value& rows, const QFont& font);
// Path keys of the table cells from which Enter at the end leaves the table.
std::vector<std::string> tableExits(const rt::Value& blocks);

// The JSON text of a block path.
std::string pathKey(const rt::Value& path);
// The concatenated texts of a block's runs.
QString proseText(const rt::Value& block);

// ---- PDF ----------------------------------------------------------------------

// The file of an asset by its name below "assets/" ("fonts/NotoSerif-Regular.ttf").
using AssetLocator = std::function<std::string(const std::string& name)>;
// The PDF file of a DocumentView; `pictures` holds the stored bytes of its
// figures by resource key. The six fonts are read here, the layout runs once
// in the background on its own copy of the view. A document the PDF cannot
// show faithfully fails the future with a ui::UiError naming why; the
// document itself is never touched.
QFuture<QByteArray> documentPdf(const rt::Value& view, std::map<std::string, QByteArray> pictures,
                                const AssetLocator& assets);

// ---- The editor -------------------------------------------------------------

// The editable text of one block: every change of its text goes out at
// once as "doc-edit" [path, old text, new text]; Enter and Backspace at the
// edges become splits and joins, arrows at the edges move between blocks. A
// refused edit keeps the user's text (the field turns read-only) until the
// editor copies or discards the draft. Qt's text layout shapes the text,
// orders bidirectional runs and carries the input method's composition.
class ProseField : public QTextEdit {
  Q_OBJECT

 public:
  ProseField(RichDocument* editor, const rt::Value& block, QWidget* parent);
  ~ProseField() override;

  // A newer view of the same block: its runs, and its text when nothing is
  // in flight, composing or retained.
  void takeBlock(const rt::Value& block);
  const rt::Value& block() const { return block_; }
  rt::Value path() const { return blockPath(); }
  rt::Value blockPath() const;
  std::string kind() const;
  QString text() const;
  QString staged() const { return staged_; }
  int selectionStart() const;
  int selectionEnd() const;
  void setSelection(int start, int end);
  // The caret stays where the selection ended.
  void collapseSelection();
  bool composing() const { return composing_; }
  bool retained() const { return retained_; }
  int pending() const { return pending_; }
  void setLocked(bool locked);
  void setExitsTable(bool exits) { exitsTable_ = exits; }
  // The retained draft is let go: the view's text comes back.
  void release();
  void flush(Completion done);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void changed();
  void applyRuns(const QString& text, int anchor, int position);
  void fitHeight();
  void structuralEdit(bool split);
  void updateReadOnly();
  void settle();
  bool onFirstLine() const;
  bool onLastLine() const;

  RichDocument* editor_;
  rt::Value block_;
  QString staged_;
  int pending_ = 0;
  std::vector<Completion> waiting_;
  bool applying_ = false;
  bool retained_ = false;
  bool restructuring_ = false;
  bool locked_ = false;
  bool composing_ = false;
  bool exitsTable_ = false;
  bool shiftHeld_ = false;
  std::shared_ptr<bool> alive_;
};


class RichDocument : public EditorControl {
  Q_OBJECT

 public:
  RichDocument(const rt::Value& view, std::string subjectId, CommandCallback onCommand, ResourceLoader loadResource,
               QWidget* parent = nullptr);
  ~RichDocument() override;

  // A newer view of the same subject; blocks that did not change keep their
  // widgets.
  void setView(const rt::Value& view);
  const rt::Value& view() const { return view_; }
  const std::string& subjectId() const { return subjectId_; }
  void flush(Completion done) override;
  bool holdsInput() const override;
  void takeKeyboard() override { toDocumentEdge(false); }
  // The callbacks of the live editor the workspace shows now; edits from
  // here on reach it.
  void rebind(CommandCallback onCommand, ResourceLoader loadResource);

  // What tests and the workspace read.
  QString status() const;
  bool compact() const { return compact_; }
  bool busy() const { return busy_; }
  bool readOnlyPage() const { return emptyPage_; }
  ProseField* field(const rt::Value& path) const;
  std::vector<ProseField*> fields() const;
  QWidget* toolbar() const { return toolbar_; }
  // Retained drafts by path key: the user's text of refused edits, kept
  // until copied or discarded.
  const std::map<std::string, QString>& retainedDrafts() const { return drafts_; }
  void copyDrafts();
  void discardDrafts();

  // Actions of the toolbar, also run by the fields' shortcuts.
  void format(const std::string& word);
  void history(const std::string& word);
  void align(const std::string& word);
  void list(const std::string& kind);
  void indent(int delta);
  void colour(const std::string& value);
  void insertTable(int rows, int columns, const std::string& name, bool header);
  void editTable(const std::string& operation);

  // One command through the flush and the busy flags.
  void perform(const std::string& command, const rt::Value& arguments, Completion done = {});

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ProseField;
  // A table on the page: its grid and the box of each cell with the column
  // it starts in, so that new texts fit the columns again in place.
  struct DrawnTable {
    QPointer<QWidget> grid;
    QPointer<QScrollArea> scroller;  // only when it scrolls sideways
    std::vector<std::pair<size_t, QPointer<QWidget>>> cells;
  };

  void keepSheet();
  void rebuildPage();
  // Takes a new view of one top-level block in place when only texts of its
  // fields changed; false when the block must be drawn again.
  bool updateTexts(const rt::Value& before, const rt::Value& after);
  bool refitTable(const rt::Value& table);
  std::vector<double> columnWidths(const rt::Value& table) const;
  double tableWidth() const;
  // Takes the focus off a field inside the blocks about to be drawn again.
  QPointer<ProseField> holdFocus(const std::vector<QWidget*>& moving);
  void giveFocusBack(const QPointer<ProseField>& field);
  void rebuildToolbar();
  void applyLayout();
  void refreshTools();
  void setStatus(const QString& text);
  void runAction(std::function<void(Completion)> action);
  void selectField(ProseField* field);
  // Scrolls the page so that the field's caret shows, once the page's
  // layout has taken the field's present height.
  void revealCaret(ProseField* field);
  ProseField* selectedField() const;
  rt::Value selectedBlock() const;
  rt::Value selectedTable() const;
  rt::Value tableFor(const rt::Value& path) const;
  std::vector<rt::Value> editableBlocks() const;
  bool navigate(ProseField* field, int key);
  // Tab and Shift+Tab: the next or previous block's field; the first and
  // the last keep the focus.
  bool tabFrom(ProseField* field, bool forward);
  // Only the focused field keeps a selection.
  void keepOneSelection(ProseField* focused);
  void restore(const rt::Value& path, int start, int end = -1);
  // Ends the focus watch of the last caret placement: a new command places
  // its own caret.
  void endCaretWatch();
  void split(ProseField* field, Completion done);
  void join(ProseField* field, Completion done);
  // Keys typed while a block splits or joins wait until the caret has its
  // new place, so they land after the break in the order typed.
  void holdKeys() { holdingKeys_ = true; }
  bool holdKey(const QKeyEvent& event);
  void replayKeys(QWidget* target);
  // Ctrl+Home and Ctrl+End: the start of the first or the end of the last
  // editable block.
  bool toDocumentEdge(bool end);
  void afterTable(const rt::Value& table, Completion done);
  void retained(ProseField* field, const std::string& failure);
  void fieldsLocked(bool locked);
  QWidget* renderBlock(const rt::Value& block, const QString& marker, bool readOnly, QWidget* parent);
  ProseField* fieldFor(const rt::Value& block, QWidget* parent);
  void openReference(const std::string& target);
  void tableDialog(bool rename);
  void colourDialog();
  bool confirmDelete(const std::string& noun);
  QWidget* renderTable(const rt::Value& table, bool readOnly, QWidget* parent);
  QWidget* renderFigure(const rt::Value& block, bool readOnly, QWidget* parent);
  QWidget* displayText(const rt::Value& block, QWidget* parent);

  rt::Value view_;
  std::string subjectId_;
  CommandCallback onCommand_;
  ResourceLoader loadResource_;
  bool emptyPage_ = true;
  bool compact_ = false;
  bool busy_ = false;
  bool structural_ = false;
  bool sheetPending_ = false;
  std::string selectedKey_;
  std::map<std::string, ProseField*> fields_;       // by path key, in the page
  std::map<std::string, ProseField*>* fieldsPool_ = nullptr;  // fields free for reuse while rebuilding
  std::vector<std::string> fieldOrder_;             // insertion order for flush
  std::vector<QWidget*> topBlocks_;                 // one widget per top-level block
  std::vector<std::string> exits_;
  std::map<std::string, DrawnTable> tables_;        // by table path key
  std::map<std::string, QString> drafts_;
  std::shared_ptr<bool> alive_;
  // The focus watch of the last caret placement; a newer placement ends it.
  std::shared_ptr<QMetaObject::Connection> restoreWatch_;
  bool holdingKeys_ = false;
  std::vector<std::unique_ptr<QKeyEvent>> heldKeys_;

  QWidget* toolbar_ = nullptr;
  QWidget* toolbarHolder_ = nullptr;
  QWidget* toolbarScroll_ = nullptr;
  QWidget* bottomHolder_ = nullptr;
  ui::BusyStrip* progress_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* pageLayout_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* copyDraft_ = nullptr;
  QToolButton* discardDraft_ = nullptr;
  std::vector<std::function<void()>> toolRefresh_;
};

}  // namespace editors
