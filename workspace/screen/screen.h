// The workspace screen: the screen itself, the item tree, the editor area,
// the item operations and their dialogs, the start-up logo, and the window
// that makes the state with the screen as its view.
#pragma once

#include "workspace/screen/editor_area.h"
#include "workspace/screen/item_operations.h"
#include "workspace/screen/new_document_dialog.h"
#include "workspace/screen/startup_logo.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_tree.h"
#include "workspace/screen/workspace_window.h"
