// The workspace shell's engine room: every open document runs in an editor
// worker of its own (workspace/editor_transport.h), whose EditorService
// (workspace/editor_service.h) keeps the document's state; the interface
// thread holds one LiveEditor per document (workspace/live_editor.h) and
// reads its results as platform::Task values delivered on its event loop
// (workspace/async.h). The folders live in one item of the store
// (workspace/workspace_organisation.h), shown by the workspace tree
// (workspace/workspace_tree.h); the toolbar controls are in
// interface/toolbar.h, the item dialogs and the item operations in
// workspace/new_document_dialog.h and workspace/item_operations.h.
#pragma once

#include "platform/task.h"
#include "workspace/editor_service.h"
#include "workspace/editor_transport.h"
#include "platform/failure.h"
#include "workspace/identity.h"
#include "platform/keyed.h"
#include "workspace/live_editor.h"
#include "platform/port.h"
#include "workspace/workspace_organisation.h"
