// WorkspaceOrganisation: the interface side's handle on the workspace's
// folders. The folders and the item placements are kept as one item of
// their own in the workspace store ("workspace-organisation"), whose source
// is a notation document holding the organisation value; the document
// library builds and checks that value ("organisation-new", "-edit",
// "-view").
//
// Every reload and edit is one operation on a chain: it starts when the one
// before it has ended, whatever its outcome, so an edit always reads what
// the previous edit wrote. An edit reads the item, lets the library compute
// the new value, writes it back at the revision it read and only then
// publishes the new view, so a failed edit leaves the view as it was.
//
// A removed organisation item stays a tombstone for good (the store refuses
// every later write of that id). Such a tombstone counts as no organisation:
// the live copy moves on to the successor id "workspace-organisation-2",
// then "-3", …, the first one that is not a tombstone, so every device that
// follows the same rule finds the same copy. Everything runs on the
// interface thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task.h"

namespace storage {
class WorkspaceStore;
}

namespace workspace {

inline constexpr const char* kOrganisationItem = "workspace-organisation";
inline constexpr const char* kOrganisationHeader = "%tavrel 0 velmar/organisation/v0";
// Successor ids tried past tombstoned copies: each removal of the
// organisation item on any device uses up one, and each costs a read.
inline constexpr int kMaxOrganisationCopies = 64;

// One folder of the view: [folder id, name, parent id] ("" at the top level).
struct OrganisationFolder {
  std::string id;
  std::string name;
  std::string parent;
  bool operator==(const OrganisationFolder&) const = default;
};

class WorkspaceOrganisation {
 public:
  // Does not read the store; the view is empty until the first publish.
  explicit WorkspaceOrganisation(storage::WorkspaceStore& store);
  ~WorkspaceOrganisation();
  WorkspaceOrganisation(const WorkspaceOrganisation&) = delete;
  WorkspaceOrganisation& operator=(const WorkspaceOrganisation&) = delete;

  // The store id of the n-th copy (0 is "workspace-organisation").
  static std::string copyId(int n);
  // Whether a store id is one of the organisation's copies.
  static bool holds(std::string_view id);

  platform::Task<platform::Done> reload();
  // command: "create", "rename", "move-folder", "move-item", "forget-item",
  // "remove"; unused arguments are empty. Fails with the change's failure.
  platform::Task<platform::Done> edit(const std::string& command, const std::string& identity, const std::string& folder,
                   const std::string& name);

  const std::vector<OrganisationFolder>& folders() const;
  const std::map<std::string, std::string>& itemFolders() const;
  // The item's folder, "" when it has no placement.
  std::string parentOf(const std::string& itemId) const;
  // "folder-" and 16 lower-case hex digits from a secure random source.
  static std::string newIdentity();

  // Called after every publish until dispose.
  void listen(std::function<void()> listener);
  void dispose();
  bool disposed() const;
  // The store id of the copy the last read found live.
  std::string liveId() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// How the screen answers the tree's change requests. While the organisation
// item is in conflict the user first reviews it (`review`), the handle is
// reloaded, and when it is still in conflict the request fails with
// kFolderChangeDropped instead of ending as if the change had been made.
struct FolderChangeSeams {
  std::function<bool(const std::string& id)> inConflict;  // the item awaits a merge review
  std::function<platform::Task<platform::Done>(const std::string& id)> review;  // ends when the review is closed
};
inline constexpr const char* kFolderChangeDropped =
    "Folders not changed · the folder organisation is still in conflict; review it first";
platform::Task<platform::Done> changeFolders(const std::shared_ptr<WorkspaceOrganisation>& organisation, const FolderChangeSeams& seams,
                          const std::string& command, const std::string& identity, const std::string& folder,
                          const std::string& name);

}  // namespace workspace
