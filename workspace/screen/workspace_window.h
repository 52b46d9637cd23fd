// WorkspaceWindow: the workspace as the program and the tests open it, the
// state with the screen that shows it. The state knows the screen only as
// its view; this is where the two are made and joined, and where the tree's
// and dialogs' item operations are given to the state, before it starts.
#pragma once

#include <QtWidgets/QWidget>

#include "workspace/state/state.h"

namespace workspace {

class WorkspaceScreen;

class WorkspaceWindow : public WorkspaceState {
 public:
  explicit WorkspaceWindow(QWidget* parent = nullptr);
  explicit WorkspaceWindow(Options options, QWidget* parent = nullptr);

  WorkspaceScreen* screen() const { return screen_; }

 private:
  WorkspaceScreen* screen_ = nullptr;
};

}  // namespace workspace
