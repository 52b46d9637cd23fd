// The canvas as assistive technology sees it: one button per visible mark
// (the painter's semantics), labelled with the mark's text or role, marked
// selected with the selection, whose press selects that mark alone. The
// nodes are made fresh from the studio's state on every question, so they
// never describe an older drawing or view; one interface is kept per mark
// id while the canvas lives.
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleInterface>
#include <QtWidgets/QAccessibleWidget>

#include "editors/vector/studio_internal.h"

namespace editors::vector {

namespace {

// Holds a weak pointer to the canvas and a mark id, and no copy of the mark itself. Each answer
// looks the mark up again through node(), so once the canvas is gone or the id has left the
// drawing, the node reports itself invalid and gives empty values.
class MarkNode : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MarkNode(Canvas* canvas, std::string id) : canvas_(canvas), id_(std::move(id)) {}

  bool isValid() const override { return canvas_ && node(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(canvas_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // Name is the one text answered; a description, value or help request gets an empty string, as
  // does a mark that no longer exists.
  QString text(QAccessible::Text t) const override {
    const std::optional<CanvasNode> n = node();
    return n && t == QAccessible::Name ? QString::fromStdString(n->label) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Corner and size are rounded separately. A mark at (10.4, 20.6) of size 30.6 by 12.2 becomes a
  // 31 by 12 rectangle whose corner is (10, 21) mapped to the screen.
  QRect rect() const override {
    const std::optional<CanvasNode> n = node();
    if (!n) return QRect();
    return QRect(canvas_->mapToGlobal(n->rect.topLeft().toPoint()), n->rect.size().toSize());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const std::optional<CanvasNode> n = node();
    if (!n) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = n->selected;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && canvas_ && node()) canvas_->select(id_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Asks for the whole node list again and searches it in order. The match is returned by value
  // because the list is a temporary that ends with this call.
  std::optional<CanvasNode> node() const {
    if (!canvas_) return std::nullopt;
    for (const CanvasNode& n : canvas_->nodes())
      if (n.id == id_) return n;
    return std::nullopt;
  }
  QPointer<Canvas> canvas_;
  std::string id_;
};

class CanvasNodes : public QAccessibleWidget {
 public:
  explicit CanvasNodes(Canvas* canvas) : QAccessibleWidget(canvas, QAccessible::Canvas), canvas_(canvas) {}
  int childCount() const override { return static_cast<int>(canvas_->nodes().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<CanvasNode> nodes = canvas_->nodes();
    if (index < 0 || static_cast<size_t>(index) >= nodes.size()) return nullptr;
    return canvas_->accessibleNode(nodes[static_cast<size_t>(index)].id);
  }
  // Comparing pointers works because accessibleNode() hands back the same interface for the same
  // id. The search also registers an interface for any mark it passes that had none yet.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<CanvasNode> nodes = canvas_->nodes();
    for (size_t i = 0; i < nodes.size(); ++i)
      if (canvas_->accessibleNode(nodes[i].id) == child) return static_cast<int>(i);
    return -1;
  }
  // x and y are screen coordinates, while the mark rectangles are in the canvas's own, hence the
  // mapping first.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = canvas_->mapFromGlobal(QPoint(x, y));
    const std::vector<CanvasNode> nodes = canvas_->nodes();
    // The topmost mark first: the scene is drawn bottom-most first.
    for (size_t i = nodes.size(); i > 0; --i)
      if (nodes[i - 1].rect.contains(local)) return canvas_->accessibleNode(nodes[i - 1].id);
    return nullptr;
  }

 private:
  Canvas* canvas_;
};

// Null for any other object leaves it to Qt's remaining factories.
QAccessibleInterface* canvasFactory(const QString&, QObject* object) {
  if (auto* canvas = qobject_cast<Canvas*>(object)) return new CanvasNodes(canvas);
  return nullptr;
}

}  // namespace

void Canvas::installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(canvasFactory);
    return true;
  }();
  (void)installed;
}

std::vector<CanvasNode> Canvas::nodes() const { return studio_.painter().semantics(QSizeF(size())); }

// Qt's registry holds the interface and accessibleIds_ keeps its handle. The entry stays when the
// mark is removed, so if the id comes back, the same interface answers for it again.
QAccessibleInterface* Canvas::accessibleNode(const std::string& id) {
  auto found = accessibleIds_.find(id);
  if (found != accessibleIds_.end()) return QAccessible::accessibleInterface(found->second);
  auto* node = new MarkNode(this, id);
  accessibleIds_.emplace(id, QAccessible::registerAccessibleInterface(node));
  return node;
}

void Canvas::select(const std::string& id) { studio_.selectObject(id); }

Canvas::~Canvas() {
  // Registered interfaces belong to Qt's registry and do not go with the canvas, so they are
  // deleted here by handle.
  for (const auto& [id, handle] : accessibleIds_) QAccessible::deleteAccessibleInterface(handle);
}

}  // namespace editors::vector
