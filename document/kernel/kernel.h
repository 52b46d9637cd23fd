// The document kernel: the dispatcher's route table and history rule
// (routes.h, dispatch.cpp), the application state of an open document with
// its undo history and save protocol (state.h), edit paths (paths.h), value
// input and display (display.h), diagnostic texts (diagnostics.h), shared
// map edits (maps.h), workspace folders (folders.h), new items
// (new_item.h) and the merge commands (merge_commands.h). Everything here is a pure
// function over runtime values.
#pragma once

#include "document/kernel/diagnostics.h"
#include "document/kernel/display.h"
#include "document/kernel/folders.h"
#include "document/kernel/maps.h"
#include "document/kernel/merge_commands.h"
#include "document/kernel/new_item.h"
#include "document/kernel/paths.h"
#include "document/kernel/routes.h"
#include "document/kernel/state.h"
