// The editor the document area shows for the active subject, chosen from
// the active item's last observation in this order: the database studio,
// the pixel studio, the drawing studio, the spreadsheet grid, the
// rich-document editor, else the read-only fallback view. Editors edit only
// through the command callback made here, which runs the command on the
// item's live editor and then refreshes the command bar.
#pragma once

#include <memory>
#include <string>

#include "editors/host/host.h"

namespace workspace {

class LiveEditor;
class WorkspaceState;

enum class EditorChoice { Database, Pixel, Drawing, Grid, RichDocument, Fallback };

EditorChoice chooseEditor(const WorkspaceState& state);

// The command callback for the active item's live editor as it is now.
editors::CommandCallback editorCallback(WorkspaceState& state);

// The shown editor control: kept while it shows the same item and subject
// (brought up to date with the item's newest view), made anew otherwise;
// null for the fallback view. `current` is the control shown before.
editors::EditorControl* editorControl(WorkspaceState& state, editors::EditorControl* current);

}  // namespace workspace
