// The workspace shell's engine room: every open document runs in an editor
// worker of its own (workspace/hosting/editor_transport.h), whose
// EditorService (workspace/hosting/editor_service.h) keeps the document's
// state; the interface thread holds one LiveEditor per document
// (workspace/hosting/live_editor.h) and reads its results as platform::Task
// values delivered on its event loop (platform/task.h). The folders live in
// one item of the store (workspace/state/workspace_organisation.h), shown by
// the workspace tree (workspace/screen/workspace_tree.h); the toolbar
// controls are in interface/toolbar.h, the item dialogs and the item
// operations in workspace/screen/new_document_dialog.h and
// workspace/screen/item_operations.h.
#pragma once

#include "platform/failure.h"
#include "platform/keyed.h"
#include "platform/port.h"
#include "platform/task.h"
#include "workspace/hosting/hosting.h"
#include "workspace/state/state.h"
