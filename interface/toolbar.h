// The small controls shared by the workspace screen, its dialogs and the
// editors: the program's icon buttons, the dialog title row
// (DialogHeading), the divider between toolbar groups (ToolbarDivider), the
// row that scrolls sideways without covering its controls (ScrollingRow), the
// popup menu of a toolbar (ToolbarMenu), the labelled menu that gathers a
// row of icon buttons (ActionMenu) with the tile behind each entry's icon
// (MenuIcon), and the column that moves one editor section into a bottom
// toolbar (EditorColumn with the BottomToolbar marker). A menu whose button
// sits inside the bottom toolbar opens upwards. None of them keeps state
// beyond what it shows; a menu builds its entries each time it opens.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ui {

// The pictures of the icons, by role, drawn in the given colour.
enum class IconRole {
  Close, Check, ChevronDown, ChevronUp, FolderClosed, FolderOpen, NewFolder, Pencil, MoveToFolder, MoreDots,
  Document, Table, Drawing, Storage, Grid, Home, Bin, Add, Download, Copy, Paste, Formula, Link,
  // The text tools of the rich-document editor.
  Bold, Italic, Underline, Strikethrough, TextColour, AlignStart, AlignCenter, AlignEnd, AlignJustify,
  BulletList, NumberedList, RemoveList, IndentMore, IndentLess,
  // The tools and canvas actions of the pixel studio.
  Eraser, FloodFill, Eyedropper, Pan, ZoomIn, ZoomOut, FitScreen, AspectRatio, Sweep,
  // The database studio's actions.
  Power, AddBox, AddCircle, Filter, Refresh, Bookmark, AddBookmark, Bookmarks, Output, Code, Play, Stop,
  ChevronLeft, ChevronRight
};
// The picture in `colour`, with a disabled picture of its own in
// disabledInk(colour).
QIcon roleIcon(IconRole role, const QColor& colour);

// The ink of a disabled control: the given ink at the theme's disabled
// opacity (0.38), so that it recedes into the background in light and dark
// schemes alike. The style's own greying of an icon keeps a light picture
// light, which on a dark background reads as enabled.
QColor disabledInk(const QColor& ink);
// The outline of a disabled control over a background.
QColor disabledOutline(const QColor& outline, const QColor& background);
// An icon drawn by `draw` in `ink`, and in disabledInk(ink) for the disabled
// state.
QIcon inkedIcon(const std::function<QIcon(const QColor&)>& draw, const QColor& ink);

// A menu button's picture: the icon at 20 pixels, then a 16-pixel chevron.
QIcon menuPicture(IconRole icon, IconRole chevron, const QColor& ink);

// Sizes a dialog to fit inside the window of `over` (with a margin) and
// centres it over that window; called whenever the dialog is shown or its
// size changes, so that it never reaches out of the window.
void centreOverWindow(QWidget* dialog, const QWidget* over);

// The program's icon button: padding 8, at least 40 by 40, icon 21, a
// rounded rectangle (radius 9) with a 0.8 outline drawn inside the edge,
// 0xFF789087, faded over the window while disabled. Filled buttons take the accent as
// background, tonal ones a light accent tone that deepens while selected;
// the small style is round and exactly 28 by 28. The tooltip is also the
// accessible name.
class IconButton : public QToolButton {
  Q_OBJECT

 public:
  enum class Look { Standard, Filled, Tonal, Outlined, Small };
  IconButton(IconRole role, const QString& tooltip, Look look = Look::Standard, QWidget* parent = nullptr);

  void setRole(IconRole role);
  IconRole role() const { return role_; }
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  Look look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QColor iconColour() const;
  IconRole role_;
  Look look_;
  bool selected_ = false;
};

// Whether a widget lies inside the docked bottom toolbar.
bool insideBottomToolbar(const QWidget* widget);

// The marker around the docked section of an EditorColumn.
class BottomToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit BottomToolbar(QWidget* parent = nullptr);
};

// The title row of a dialog: the title and a close button ("Close dialog"),
// always present, enabled only while closable; it rejects the dialog.
class DialogHeading : public QWidget {
  Q_OBJECT

 public:
  DialogHeading(const QString& title, bool closable, QWidget* parent = nullptr);
  void setClosable(bool closable);
  QLabel* titleLabel() const { return title_; }
  IconButton* closeButton() const { return close_; }

 private:
  QLabel* title_;
  IconButton* close_;
};

// A row of controls that scrolls sideways when they do not fit: `height`
// high, and higher by the scroll bar while one is shown, so that the bar
// never covers them.
class ScrollingRow : public QScrollArea {
 public:
  explicit ScrollingRow(int height, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();
  int height_;
};

// A box 12 wide and 24 high holding a 1-pixel vertical line.
class ToolbarDivider : public QWidget {
  Q_OBJECT

 public:
  explicit ToolbarDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One entry of a toolbar menu: what it shows and the value it answers.
struct ToolbarMenuEntry {
  QVariant value;
  QString label;
  QIcon icon;               // shown in a MenuIcon tile when set
  bool enabled = true;
  int height = 48;
  bool tile = true;         // the icon sits in a MenuIcon tile
  bool dividerBefore = false;  // a line between this entry and the one above
  QIcon trailing = QIcon();  // a small mark at the end of the row when set
};

class ToolbarMenuPopup;

// An outlined icon button that opens a popup of entries. The entries are
// built when the menu opens; a choice reaches onSelected only while the
// button is still shown, and dismissing the popup calls nothing.
class ToolbarMenu : public QToolButton {
  Q_OBJECT

 public:
  using Entries = std::function<std::vector<ToolbarMenuEntry>()>;
  using Selected = std::function<void(const QVariant&)>;

  ToolbarMenu(const QString& title, bool enabled, Selected onSelected, Entries entries, QWidget* parent = nullptr);

  // The popup opened last, while it shows.
  ToolbarMenuPopup* popup() const { return popup_; }
  void open();
  // Whether the popup opened (or would open) above the button.
  bool opensAbove() const;
  void setContent(const QIcon& icon, const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  Selected onSelected_;
  Entries entries_;
  QPointer<ToolbarMenuPopup> popup_;
};

// The popup itself: a heading, a divider and the entries.
class ToolbarMenuPopup : public QFrame {
  Q_OBJECT

 public:
  ToolbarMenuPopup(const QString& title, const std::vector<ToolbarMenuEntry>& entries, QWidget* parent);
  // The entry buttons in order (disabled entries included).
  const std::vector<QToolButton*>& entryButtons() const { return buttons_; }
  void choose(int index);

 signals:
  void chosen(const QVariant& value);

 private:
  std::vector<ToolbarMenuEntry> entries_;
  std::vector<QToolButton*> buttons_;
};

// One icon button gathered by an ActionMenu: no handler means disabled.
struct IconAction {
  IconRole icon;
  QString tooltip;
  std::function<void()> onPressed;
};

// A ToolbarMenu over entry indexes: the icon at 20 and a chevron of 16 (up
// inside the bottom toolbar); enabled when any action has a handler.
class ActionMenu : public ToolbarMenu {
  Q_OBJECT

 public:
  ActionMenu(const QString& title, IconRole icon, std::vector<IconAction> actions, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshContent();
  IconRole icon_;
  std::vector<IconAction> actions_;
};

// A 32 by 32 rounded tile (radius 9) on a light background with the icon at
// 19 in a dark accent colour.
class MenuIcon : public QWidget {
  Q_OBJECT

 public:
  explicit MenuIcon(const QIcon& icon, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon icon_;
};

// An editor's busy strip: an indeterminate progress bar while busy, an
// empty strip of the same height otherwise. It never shows or hides, so a
// command that starts or ends lays nothing out again; while busy a segment
// in the highlight colour runs along it, redrawn by its own timer.
class BusyStrip : public QProgressBar {
  Q_OBJECT

 public:
  explicit BusyStrip(int height, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool busy() const noexcept { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

// The editor's sections top to bottom; when docked, the section at the
// docked index moves into a BottomToolbar at the bottom. A section is the
// same widget wherever it shows, so it keeps its state when it moves.
class EditorColumn : public QWidget {
  Q_OBJECT

 public:
  EditorColumn(bool docked, int dockedIndex, std::vector<QWidget*> sections, QWidget* parent = nullptr);
  void setDocked(bool docked, int dockedIndex);
  BottomToolbar* bottomToolbar() const { return bottom_; }

 private:
  void arrange();
  bool docked_;
  int dockedIndex_;
  std::vector<QPointer<QWidget>> sections_;
  QVBoxLayout* layout_;
  BottomToolbar* bottom_;
};

}  // namespace ui
