// The vector studio's widgets behind its main header: the canvas and the
// control rows.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "editors/vector/vector.h"

class QAccessibleInterface;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;
class QScrollArea;
class QMenu;
class QToolButton;

namespace editors::vector {

// The drawing area: paints the studio's painter and hands pointer, wheel and
// key input to the studio. While marks are dragged it keeps a picture of
// everything else and repaints only the dragged marks and their connectors.
class Canvas : public QWidget {
  Q_OBJECT

 public:
  explicit Canvas(VectorStudio& studio);
  ~Canvas() override;
  // Forgets the picture of the still marks (after a change of the model or view).
  void invalidate() { still_ = QImage(); }
  // The accessibility nodes of the marks in view, for the present state.
  std::vector<CanvasNode> nodes() const;
  // The accessibility interface of one mark's node, kept while the canvas lives.
  QAccessibleInterface* accessibleNode(const std::string& id);
  // A node's press: selects that mark alone.
  void select(const std::string& id);
  static void installAccessibility();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  VectorStudio& studio_;
  QImage still_;
  // The frame of a scene painted in bands.
  QImage frame_;
  TextCache texts_;
  std::set<std::string> moving_;
  std::map<std::string, unsigned> accessibleIds_;
};

// The tool and action rows, the palette strip, the inspector and the
// compact toolbar, rebuilt when what they show changes.
class StudioControls : public QObject {
  Q_OBJECT

 public:
  explicit StudioControls(VectorStudio& studio);
  void sync(bool force = false);
  // Silences the callbacks of the appearance panel's runtime controls: a control
  // that is torn down (a field losing the focus as it goes) commits nothing.
  void retire() { *built_ = false; }
  QWidget* banner = nullptr;
  QWidget* tools = nullptr;
  QWidget* actions = nullptr;
  QWidget* palette = nullptr;
  QWidget* side = nullptr;
  QWidget* inspector = nullptr;
  QLabel* hint = nullptr;
  QWidget* compactBar = nullptr;
  QWidget* compactRow = nullptr;

 private:
  QWidget* row(int index);
  // The toolbar menu of one enabled shape library, in both layouts.
  QWidget* libraryMenu(const Json& library);
  void fillInspector(QVBoxLayout* column, bool sheet);
  void fillPalette(QHBoxLayout* strip);
  void fillCompact(QHBoxLayout* bar);
  // Rebuilds the appearance sheet's settings in place: the sheet is a menu
  // that stays open while the user picks, so its button outlives the rows.
  void fillSheet();
  // What the shown controls were built from; without the options, what
  // stays the same while the user types into a text setting.
  std::string signature(bool withOptions = true) const;
  // True while a text setting of the panel or the sheet has the focus.
  bool typingInSetting() const;
  VectorStudio& studio_;
  std::string shown_, shownFrame_;
  std::shared_ptr<bool> built_ = std::make_shared<bool>(true);  // the shown appearance panel's liveness
  QToolButton* sheetButton_ = nullptr;
  QMenu* sheetMenu_ = nullptr;
  QWidget* sheet_ = nullptr;
};

// The small dialogs: a colour chooser and the swatch of one colour.
QIcon swatchIcon(const std::string& colour, int size = 24);
QColor paletteColour(const std::string& colour);
// Opens the custom colour dialog over `parent`; `done` gets the chosen
// colour in lower case, or nothing when it was closed.
QWidget* pickVectorColour(QWidget* parent, const std::string& initial,
                          std::function<void(std::optional<std::string>)> done);
// Opens the UML class dialog; `done` gets the class text, or nothing.
QWidget* umlClassDialog(QWidget* parent, const std::string& caption,
                        std::function<void(std::optional<std::string>)> done);

// The studio's numbers as command texts: four fraction digits.
std::string fixed(double v);
rt::Value T(const std::string& text);
inline constexpr const char* kCanvasLimit = "The canvas is limited to 32 million square units.";
// A refusal of the studio itself, as the status line shows it.
Outcome refusal(const std::string& message);

}  // namespace editors::vector
