// WorkspaceScreen: the widgets of the workspace screen, made once and brought
// up to date from WorkspaceState on every rebuild: the splash, the app bar
// with the item title and actions, the folder tree as a side panel or in a
// drawer, the document area and the status line.
//
// Window classes are decided on every rebuild from the window's size in
// logical pixels: docked above 760 wide and 500 high (the tree is a side
// panel), compact below 900 wide (actions in menus, status line above the
// document area).
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workspace/state/state.h"

class QIcon;
class QLabel;
class QStackedWidget;
class QToolButton;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QMenu;
class QProgressBar;
class QScrollArea;

namespace editors {
class EditorControl;
}

namespace workspace {

class WorkspaceOrganisation;
class WorkspaceTree;
class StartupLogo;
struct OrganisationFolder;

struct WindowClasses {
  bool docked = false;
  bool compact = false;
  static WindowClasses of(int width, int height) { return {width > 760 && height > 500, width < 900}; }
};

class WorkspaceScreen : public QWidget, public WorkspaceView {
  Q_OBJECT

 public:
  explicit WorkspaceScreen(WorkspaceState* state);

  void refresh() override;
  QWidget* widget() override { return this; }

  WindowClasses classes() const { return classes_; }
  bool drawerOpen() const { return drawerOpen_; }
  void setDrawerOpen(bool open);

  // For the tests: the widgets a user reads and presses.
  QString titleText() const;
  QString statusText() const;
  QString messageText() const;
  QString documentText() const;
  WorkspaceTree* tree() const { return tree_; }
  // The drawer that holds the tree in windows that are not docked.
  QWidget* drawer() const;
  // The editor control the document area shows; null for the fallback view.
  editors::EditorControl* shownEditor() const override { return editor_; }
  QToolButton* button(const QString& accessibleName) const;
  // Opens the document source dialog of the active item.
  void showSource();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildAppBar();
  void buildStatusLine();
  void refreshAppBar();
  void refreshTree();
  void refreshDocumentArea();
  void refreshStatusLine();
  void placePanels();
  QToolButton* actionButton(const QString& label, const QString& glyph, bool showText);
  QToolButton* commandButton(const std::string& intent);
  // Sets the button's icon in the present text colour, and again whenever
  // the palette changes.
  void paintIcon(QToolButton* button, std::function<QIcon(const QColor&)> icon);

  WorkspaceState* state_;
  std::vector<std::pair<QToolButton*, std::function<QIcon(const QColor&)>>> icons_;
  WindowClasses classes_;
  bool drawerOpen_ = false;

  QStackedWidget* pages_ = nullptr;
  QWidget* splash_ = nullptr;
  StartupLogo* logo_ = nullptr;
  QWidget* main_ = nullptr;

  QWidget* appBar_ = nullptr;
  QToolButton* drawerButton_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* newButton_ = nullptr;
  QToolButton* openFileButton_ = nullptr;
  QToolButton* filesMenu_ = nullptr;
  QToolButton* downloadMenu_ = nullptr;
  QFrame* actionDivider_ = nullptr;
  QToolButton* undoButton_ = nullptr;
  QToolButton* redoButton_ = nullptr;
  QToolButton* previewButton_ = nullptr;
  QToolButton* sourceButton_ = nullptr;
  QToolButton* documentMenu_ = nullptr;
  QToolButton* accountButton_ = nullptr;

  QWidget* sidePanel_ = nullptr;
  QFrame* sideDivider_ = nullptr;
  QFrame* drawer_ = nullptr;
  // The tree's place: a progress indicator until the organisation is
  // there and the start has read every item, then the tree; it moves
  // between the side panel and the drawer. Input given to it meanwhile
  // waits in heldTreeInput_ for the listed tree.
  QStackedWidget* treePlace_ = nullptr;
  QProgressBar* treeProgress_ = nullptr;
  class HeldTreeInput;
  QPointer<HeldTreeInput> heldTreeInput_;
  WorkspaceTree* tree_ = nullptr;
  // What the tree was last given, so that a rebuild that changes none of
  // it leaves the rows as they are.
  struct TreeInputs;
  std::shared_ptr<TreeInputs> treeInputs_;
  QVBoxLayout* column_ = nullptr;

  QStackedWidget* documentArea_ = nullptr;
  QWidget* centred_ = nullptr;
  QLabel* centredText_ = nullptr;
  QProgressBar* centredProgress_ = nullptr;
  QScrollArea* fallback_ = nullptr;
  editors::EditorControl* editor_ = nullptr;
  QWidget* chips_ = nullptr;
  QLabel* preserved_ = nullptr;

  QWidget* statusLine_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* message_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  // What the status line last showed: the copy icon in its ink, and its
  // place in the column (first when compact).
  int copyIconFor_ = -1;
  QRgb copyIconInk_ = 0;
  int statusLinePlace_ = -1;
};

}  // namespace workspace
