// The workspace shell's engine room: every open document runs in an editor
// worker of its own (workspace/editor_transport.h), whose EditorService
// (workspace/editor_service.h) keeps the document's state; the interface
// thread holds one LiveEditor per document (workspace/live_editor.h) and
// reads its results as Async values delivered on its event loop
// (workspace/async.h).
#pragma once

#include "workspace/async.h"
#include "workspace/editor_service.h"
#include "workspace/editor_transport.h"
#include "workspace/failure.h"
#include "workspace/keyed.h"
#include "workspace/live_editor.h"
#include "workspace/port.h"
