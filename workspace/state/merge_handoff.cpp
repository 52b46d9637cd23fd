// The merge hand-off. The review runs for the item and the synced store as
// they were when it starts; after each wait it checks again that the screen
// is shown and that the item is still active and still conflicting. An item
// that stays conflicting after the review is deactivated, so the review does
// not open again until the user selects it again.
#include "workspace/state/merge_handoff.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QDialog>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

#include "interface/values.h"
#include "viewer/source/source.h"
#include "workspace/state/app_assets.h"
#include "platform/future.h"
#include "viewer/viewer.h"
#include "workspace/state/workspace_state.h"

namespace workspace {

namespace {

// Asked afresh after each wait, because the user can select another item, or the conflict can end,
// in the meantime.
bool stillConflicting(const WorkspaceState& state, const storage::SyncedWorkspace& synced, const std::string& id) {
  return state.shown() && state.activeItem() == id && synced.conflicts().count(id) > 0;
}

// `id` is taken by value because a coroutine keeps its own copy of it across the waits, while a
// reference could outlive the caller's string.
platform::Task<platform::Done> handOff(WorkspaceState& state, storage::SyncedWorkspace& synced, std::string id) {
  const std::shared_ptr<void> life = state.life();
  co_await platform::guarded(life, state.flushEditors());
  // Saves only when an edit is pending, no save is running and none has failed. An item whose save
  // has already failed is not tried again here; its failure is raised below.
  if (EditorPtr editor = state.editorFor(id); editor && !state.documents.saving(id) && state.hasPendingSave(id) &&
                                              !state.documents.saveFailure(id)) {
    co_await platform::guarded(life, state.persist(id, editor));
  }
  // Ending here counts as success, so the item stays active and no message appears.
  if (!stillConflicting(state, synced, id) || state.documents.saving(id)) co_return;
  if (std::optional<std::string> failure = state.documents.saveFailure(id)) {
    throw platform::Failure::state(*failure);
  }
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  co_await platform::guarded(life, platform::fromFuture(editors::showDocumentMerge(
                                       state.dialogParent(), synced, id, mergeAssets(), mergePreview(), sourceViewMaker())));
  if (stillConflicting(state, synced, id)) state.activateItem("");
}

}  // namespace

editors::TextViewMaker sourceViewMaker() {
  return [](const QString& text, QWidget* parent) -> QWidget* { return new velmar::viewer::SourceView(text, parent); };
}

editors::PreviewOpener mergePreview() {
  return [](QWidget* over, const std::string& source, std::function<void()> closed) {
    const QString folder = QFileInfo(QString::fromStdString(assetPath("tavrel-default.tvrl"))).absolutePath();
    QDialog* page = velmar::viewer::openPreview(over, source, folder);
    // `finished` comes for an accepted and a rejected dialog alike, so `closed` runs either way.
    // With the page as context, the connection ends with the page.
    QObject::connect(page, &QDialog::finished, page, [closed = std::move(closed)](int) { closed(); });
  };
}

editors::AssetReader mergeAssets() {
  return [](const std::string& name) {
    QFile file(QString::fromStdString(assetPath(name)));
    // A file that cannot be opened throws, while an empty one gives an empty string. The file is
    // read anew on each call.
    if (!file.open(QIODevice::ReadOnly)) throw ui::UiError("The asset " + name + " could not be loaded.");
    return file.readAll().toStdString();
  };
}

void installAutomaticMerge(storage::SyncedWorkspace& synced) {
  // Shared because std::function needs a target it can copy; every copy of the callback then runs
  // the same merger.
  auto merger = std::make_shared<editors::AutomaticMerge>(mergeAssets());
  synced.automaticMerge = [merger](const storage::ConflictSnapshot& snapshot) { return (*merger)(snapshot); };
}

void scheduleDocumentMerge(WorkspaceState& state, storage::SyncedWorkspace* synced) {
  // `mergeScheduled` keeps this to one review at a time: it is set below and cleared only when the
  // hand-off ends. While the active item is being saved nothing is scheduled, and a later call has
  // to try again.
  if (!synced || state.mergeScheduled || state.loading() || !state.welcomed() || !state.documentBlocked() ||
      state.documents.saving(state.activeItem())) {
    return;
  }
  state.mergeScheduled = true;
  const std::weak_ptr<void> life = state.life();
  const std::string id = state.activeItem();
  // A delay of zero runs the hand-off from the event loop, after the caller has returned, so no
  // dialog opens in the middle of a rebuild. `life` is held weakly, so the waiting callback does
  // not prolong it.
  QTimer::singleShot(0, &state, [&state, synced, id, life] {
    if (life.expired()) return;
    handOff(state, *synced, id).then([&state, id, life](const platform::Result<platform::Done>& ended) {
      if (life.expired()) return;
      if (!ended.ok() && state.shown() && state.activeItem() == id) {
        // Left active, the blocked item would be scheduled again by the rebuild below and could
        // fail the same way each time.
        state.activateItem("");
        state.message("Could not open the comparison: " + ended.failure().displayText());
      }
      // Cleared before the rebuild, which may schedule the next review; with the flag still set
      // that call would return at once.
      state.mergeScheduled = false;
      if (state.shown()) state.rebuild();
    });
  });
}

}  // namespace workspace
