/*
 * Joins the workspace state to the screen that shows it, and keeps every dialog opened over the
 * window centred and the widget below it shaded. One event filter on the whole application sees
 * dialogs as they show, hide or resize, so code that opens a dialog registers nothing. The filter
 * keeps the open dialogs in a list and one shade per host, the host being the top-level widget the
 * dialog's parent belongs to. It must be installed before the state starts, so that a dialog
 * opened during the start is caught too.
 */
#include "workspace/screen/workspace_window.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <map>
#include <vector>

#include "interface/toolbar.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// The shade laid over a window while a dialog stands over it.
class DialogShade final : public QWidget {
 public:
  explicit DialogShade(QWidget* host) : QWidget(host) {
    setObjectName("dialogShade");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(host->rect());
    raise();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138)); }
};

// Every dialog shown over the workspace window stands centred on it, and
// follows it when the window or the dialog changes size; the window, or the
// dialog below, is shaded while it is open.
class DialogFrame final : public QObject {
 public:
  explicit DialogFrame(QWidget* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Resize) return false;
    if (watched == window_ && type == QEvent::Resize) {
      for (const QPointer<QDialog>& dialog : dialogs_)
        if (dialog) centre(dialog);
    }
    // Comes before the dialog test, because a shaded host is often the main window, which is no
    // QDialog and would leave at that test.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && type == QEvent::Resize)
      if (auto shade = shades_.find(widget); shade != shades_.end() && shade->second)
        shade->second->setGeometry(widget->rect());
    auto* dialog = qobject_cast<QDialog*>(watched);
    // A dialog that passes over() has a parent, so the parentWidget() calls below need no null
    // check.
    if (!dialog || !dialog->isWindow() || !over(dialog)) return false;
    if (type == QEvent::Show) {
      if (std::find(dialogs_.begin(), dialogs_.end(), dialog) == dialogs_.end()) dialogs_.push_back(dialog);
      QWidget* host = dialog->parentWidget()->window();
      // A second dialog on the same host finds the shade in place, so the dark layers do not add
      // up.
      if (!shades_[host]) shades_[host] = new DialogShade(host);
      centre(dialog);
    } else if (type == QEvent::Hide) {
      // Emptied pointers go out together with the hidden dialog, so the search below can
      // dereference every entry left.
      std::erase_if(dialogs_, [dialog](const QPointer<QDialog>& d) { return !d || d == dialog; });
      QWidget* host = dialog->parentWidget()->window();
      const bool shared = std::any_of(dialogs_.begin(), dialogs_.end(), [host](const QPointer<QDialog>& d) {
        return d->isVisible() && d->parentWidget()->window() == host;
      });
      if (auto shade = shades_.find(host); !shared && shade != shades_.end()) {
        delete shade->second;
        shades_.erase(shade);
      }
    } else {
      centre(dialog);
    }
    // False lets the event go on to its receiver; the filter only watches.
    return false;
  }

 private:
  // Whether the dialog stands, through its parents, over the window.
  bool over(const QWidget* dialog) const {
    for (const QWidget* at = dialog->parentWidget(); at; at = at->parentWidget())
      if (at == window_) return true;
    return false;
  }

  void centre(QDialog* dialog) const { ui::centreOverWindow(dialog, window_); }

  QWidget* window_;
  std::vector<QPointer<QDialog>> dialogs_;
  std::map<QWidget*, QPointer<DialogShade>> shades_;
};

}  // namespace

WorkspaceWindow::WorkspaceWindow(QWidget* parent) : WorkspaceWindow(Options{}, parent) {}

WorkspaceWindow::WorkspaceWindow(Options options, QWidget* parent)
    : WorkspaceState(std::move(options), parent), screen_(new WorkspaceScreen(this)) {
  new DialogFrame(this);
  start(screen_);
}

}  // namespace workspace
