// The workspace's side of the document merge: the synced store's automatic
// merge is the merge session's one round, and the review of an item that
// sync blocks opens from the screen's rebuild, after its unsaved edits are
// saved.
#pragma once

#include <string>

#include "editors/merge/review.h"
#include "storage/storage.h"

namespace workspace {

class WorkspaceState;

// The merge policy assets of the program's asset folder.
editors::AssetReader mergeAssets();
// The viewer's highlighted source view, for the review's details.
editors::TextViewMaker sourceViewMaker();
// The merge review's preview: the viewer's preview page over the merged source.
editors::PreviewOpener mergePreview();
// Sets `synced.automaticMerge` to the document merge's automatic round.
void installAutomaticMerge(storage::SyncedWorkspace& synced);
// Called at the start of every rebuild after the splash: schedules the
// review of the active item while sync blocks it, one at a time.
void scheduleDocumentMerge(WorkspaceState& state, storage::SyncedWorkspace* synced);

}  // namespace workspace
