// Controls the surface builder places that the toolkit does not offer in the
// needed form: UiCombobox, a text field with a filtered list of suggestions
// under it, and UiGridLayout with UiGridRow, the fixed-width columns of a
// table. They know nothing of interface documents; the builder gives them
// their inputs.
#pragma once

#include <QFont>
#include <QFrame>
#include <QString>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "interface/values.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QLabel;

namespace ui {

class UiTextController;

// One suggestion: the value committed and the label shown.
struct UiChoice {
  QString label;
  std::string text;  // display text of the choice's value
};

// Choices from a list of maps with "value" and "label".
std::vector<UiChoice> choicesFrom(const Json& list);

// The keys of the combobox's suggestion list, as a pure step: what a key
// does to the highlight while `count` suggestions show.
struct ComboboxKeyResult {
  bool handled = false;  // the key does not go on to the field
  bool hide = false;     // suggestions stop showing
  int highlight = -1;
  int accept = -1;       // position of the suggestion to accept, or -1
};
ComboboxKeyResult comboboxKey(int key, int highlight, int count);

// The suggestions shown for a text: all choices, or with `filter` those whose
// label contains the text (both lower-cased); at most the first 12.
std::vector<int> matchingChoices(const std::vector<UiChoice>& choices, const QString& text, bool filter);

class UiCombobox : public QWidget {
  Q_OBJECT

 public:
  using TextCallback = std::function<void(const QString&)>;

  UiCombobox(UiTextController* controller, const QString& label, std::optional<QString> placeholder,
             std::vector<UiChoice> choices, bool enabled, bool fill, bool filter, int lines, const QFont& style,
             TextCallback onInput, TextCallback onCommit, QWidget* parent = nullptr);

  // Positions (in the choices given) of the suggestions shown now.
  std::vector<int> choices() const;
  void accept(int choice);
  bool showing() const { return showing_; }
  int highlight() const { return highlight_; }
  QWidget* field() const;
  QListWidget* suggestionList() const { return list_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString fieldText() const;
  void setFieldText(const QString& text);
  void userEdited();
  void selectionChanged();
  void focusChanged(bool focused);
  void rebuild();

  UiTextController* controller_;
  std::vector<UiChoice> choices_;
  bool enabled_;
  bool filter_;
  int lines_;
  TextCallback onInput_;
  TextCallback onCommit_;
  QLabel* label_ = nullptr;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QListWidget* list_ = nullptr;
  bool showing_ = false;
  int highlight_ = -1;
  bool syncing_ = false;
};

// The column width and count that the rows under it read; rows are laid out
// again when either changes.
class UiGridLayout : public QWidget {
  Q_OBJECT

 public:
  UiGridLayout(qreal columnWidth, int columns, QWidget* parent = nullptr);
  qreal columnWidth() const { return columnWidth_; }
  int columns() const { return columns_; }
  void setGrid(qreal columnWidth, int columns);
  // The table role's choice: the most cells in a row (at least 1), and the
  // larger of 180 and (offered width - 2) / columns, 180 when unbounded.
  static qreal tableColumnWidth(std::optional<qreal> offeredWidth, int columns);

 signals:
  void gridChanged();

 private:
  qreal columnWidth_;
  int columns_;
};

// One row of fixed-width cells: the nearest UiGridLayout above it decides the
// number of cells and their width (else every cell shows, 180 wide); missing
// cells are empty boxes, extra ones are not shown.
class UiGridRow : public QWidget {
  Q_OBJECT

 public:
  explicit UiGridRow(std::vector<QWidget*> cells, QWidget* parent = nullptr);
  // A cell of selectable, wrapping text cut after 4 lines.
  static QWidget* textCell(const QString& text);
  // The row's text cells show one line each, ending in an ellipsis; what
  // its other cells hold stands in the middle of the row's height.
  void setOneLineCells();
  int shownCells() const;
  qreal cellWidth() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void relayout();
  UiGridLayout* grid() const;

  std::vector<QWidget*> cells_;
  std::vector<QFrame*> boxes_;
  QPointer<UiGridLayout> watched_;
};

}  // namespace ui
