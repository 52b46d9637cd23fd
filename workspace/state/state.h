// The workspace's state and its store adapters: the state the screen shows,
// the record of each item the workspace knows and the document manager
// that owns them, the folder organisation, the database items, downloads and imported
// files, the merge hand-off and the bundled assets.
#pragma once

#include "workspace/state/app_assets.h"
#include "workspace/state/database_workspace.h"
#include "workspace/state/document_export.h"
#include "workspace/state/document_files.h"
#include "workspace/state/document_manager.h"
#include "workspace/state/merge_handoff.h"
#include "workspace/state/workspace_organisation.h"
#include "workspace/state/workspace_state.h"
