#include "workspace/screen/workspace_window.h"

#include "workspace/screen/workspace_screen.h"

namespace workspace {

WorkspaceWindow::WorkspaceWindow(QWidget* parent) : WorkspaceWindow(Options{}, parent) {}

WorkspaceWindow::WorkspaceWindow(Options options, QWidget* parent)
    : WorkspaceState(std::move(options), parent), screen_(new WorkspaceScreen(this)) {
  start(screen_);
}

}  // namespace workspace
