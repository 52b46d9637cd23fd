// The workspace screen's item and folder operations: new item, rename and
// remove with their dialogs, forgetting a removed item's folder placement,
// the item rows' rename and remove buttons, answering the tree's change
// requests, and where
// the database studio's results go. Only the last fails towards its caller
// (the studio shows why); the others end their failures in the message
// line. Each runs on the interface thread and stops when the screen has gone.
#pragma once

#include <string>

#include "platform/task.h"
#include "workspace/screen/workspace_tree.h"

class QWidget;

namespace editors {
struct DatabaseResults;
}

namespace workspace {

class WorkspaceState;

platform::Task<platform::Done> newItem(WorkspaceState& state);
platform::Task<platform::Done> renameItem(WorkspaceState& state, std::string itemId, std::string title);
platform::Task<platform::Done> removeItem(WorkspaceState& state, std::string itemId, std::string title);

// The "Use results" dialog over the database studio's results: copies them
// into a new report or spreadsheet (created and saved first), into an open
// document or spreadsheet subject, or over an earlier copy of the same
// query; then makes that item active. Dismissing it does nothing; a
// failure passes to the caller (the studio's error line).
platform::Task<platform::Done> useDatabaseResults(WorkspaceState& state, editors::DatabaseResults results);

// The tree's change callback: the organisation's edit, after a review of
// the organisation item while it is in conflict.
WorkspaceTree::OnChange treeChange(WorkspaceState& state);

// The rename and remove buttons of an item row ("Rename …", "Remove …"),
// disabled while busy or while the store is not open; none for "database".
QWidget* itemActions(WorkspaceState& state, const std::string& itemId, const std::string& title, QWidget* parent);

// The item's creation time: ISO 8601 in UTC, to the millisecond, or to the
// microsecond when the microseconds are not zero.
std::string creationTime(int64_t microsecondsSinceEpoch);

}  // namespace workspace
