// Saving without the user asking: each open item with unsaved changes is
// saved 500 ms after the first refresh that saw it so (a timer is never
// restarted by later edits); a failed save is retried every 5 s while the
// item stays open, except a conflict, which no retry can mend: that item is
// marked conflicted and keeps its edits in its live editor for the merge
// review, and a download may then replace it. A running save keeps a
// second save of one item from starting.
#include "workspace/state/workspace_state.h"

#include <algorithm>

#include "document/records/state.h"
#include "value/runtime.h"
#include "editors/host/host.h"
#include "workspace/state/workspace_organisation.h"

namespace workspace {

using rt::Value;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

constexpr int kAutosaveDelayMs = 500;
constexpr int kRetryDelayMs = 5000;
constexpr std::string_view kConflictPrefix = "CONFLICT: ";

std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

bool hasObservation(const EditorPtr& editor) {
  return editor && editor->observation().is_list() && editor->observation().items().size() > observation::kStoredRevision;
}

std::string statusOf(const EditorPtr& editor) {
  return hasObservation(editor) ? textOf(observation::status(editor->observation())) : std::string();
}

bool isTrue(const Value& v) { return v.is_bool() && v.as_bool(); }

// The editor's flush as a task. Only the editor holds its promise: a
// coroutine awaiting it is dropped, not kept, when the editor goes first.
platform::Task<platform::Done> flushOf(editors::EditorControl& shown) {
  platform::Promise<platform::Done> flushed;
  shown.flush([flushed](const editors::Outcome& outcome) mutable {
    if (outcome.ok())
      flushed.resolve(platform::Done{});
    else
      flushed.settle(platform::Result<platform::Done>(platform::Failure(platform::Failure::Kind::Other, *outcome.failure)));
  });
  return flushed.future();
}

}  // namespace

void WorkspaceState::sync() {
  if (!shown()) return;
  scheduleAutosaves();
  EditorPtr editor = session();
  bool observed = hasObservation(editor);
  std::string status;
  std::optional<std::string> failure = documents.saveFailure(activeItem_);
  if (documents.saving(activeItem_)) {
    status = "Saving…";
  } else if (failure) {
    status = *failure;
  } else if (observed && syncOn() && statusOf(editor) == "Saved locally") {
    status = observation::stored_revision(editor->observation()).is_null() ? "Not saved" : syncStatus(activeItem_);
  } else {
    status = observed ? statusOf(editor) : "Ready";
  }
  bool canUndo = observed && isTrue(observation::can_undo(editor->observation()));
  bool canRedo = observed && isTrue(observation::can_redo(editor->observation()));
  commandBar_->applyHostState({{"canUndo", canUndo}, {"canRedo", canRedo}, {"status", status}});
}

void WorkspaceState::scheduleAutosaves() {
  if (!store) return;
  for (const auto& [id, editor] : documents.openEditors()) {
    const OpenItem& record = documents.item(id);
    if (!record.save.unsaved || record.save.running || record.save.timer || record.sync.conflict) continue;
    startSaveTimer(id, editor, kAutosaveDelayMs);
  }
}

void WorkspaceState::startSaveTimer(const std::string& id, EditorPtr editor, int ms) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(ms);
  connect(timer, &QTimer::timeout, this, [this, id, editor] { persist(id, editor); });
  documents.item(id).save.timer = timer;
  timer->start();
}

platform::Task<platform::Done> WorkspaceState::persist(std::string id, EditorPtr editor) {
  if (QTimer*& timer = documents.item(id).save.timer) {
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
  }
  if (!shown() || !store) co_return;
  if (documents.saving(id)) co_return;
  if (editorFor(id) != editor) co_return;
  if (documents.removed(id)) co_return;
  documents.item(id).save.running = true;
  documents.item(id).save.failure.reset();
  sync();
  platform::Result<Value> saved = co_await platform::outcome(platform::guarded(life_, editor->save(writerFor(id))));
  if (!saved.ok() && shown() && editorFor(id) == editor) {
    if (saved.failure().message().rfind(kConflictPrefix, 0) == 0) {
      documents.item(id).sync.conflict = true;
    } else {
      documents.item(id).save.failure = "Not saved · retrying: " + saved.failure().displayText();
      startSaveTimer(id, editor, kRetryDelayMs);
    }
  }
  documents.item(id).save.running = false;
  if (shown()) sync();
}

bool WorkspaceState::hasPendingSave(const std::string& id) const {
  if (database.openItemId == id && database.checkpointPending) return true;
  // Keystrokes on their way count as edits: the live editor that is to take
  // them must stay.
  if (id == activeItem_ && view_ && view_->shownEditor() && view_->shownEditor()->holdsInput()) return true;
  const OpenItem* record = documents.find(id);
  if (!record) return false;
  if (record->save.running || record->save.timer || record->save.failure) return true;
  // A refused save is no pending work: the edits wait for the merge review,
  // and the download that resolves the conflict must be let through.
  if (record->sync.conflict) return false;
  return record->save.unsaved;
}

platform::Task<platform::Done> WorkspaceState::flushEditors() {
  editors::EditorControl* shown = view_ ? view_->shownEditor() : nullptr;
  if (!shown) co_return;
  co_await platform::guarded(life_, flushOf(*shown));
}

platform::Task<platform::Done> WorkspaceState::saveBeforeSuspension() {
  platform::Result<platform::Done> result = co_await platform::outcome(platform::guarded(life_, saveEverything()));
  if (!result.ok()) message("Could not save the current draft: " + result.failure().displayText());
}

platform::Task<platform::Done> WorkspaceState::saveEverything() {
  if (database.checkpointPending && !database.queryRunning) co_await platform::guarded(life_, database.saveCheckpoint());
  co_await platform::guarded(life_, flushEditors());
  if (!shown()) co_return;
  scheduleAutosaves();
  std::vector<std::pair<std::string, EditorPtr>> due;
  for (const std::string& id : documents.timed())
    if (EditorPtr editor = editorFor(id)) due.emplace_back(id, editor);
  std::vector<platform::Task<platform::Done>> running;
  for (const auto& [id, editor] : due) running.push_back(persist(id, editor));
  for (const platform::Task<platform::Done>& save : running) co_await platform::guarded(life_, save);
}

platform::Task<bool> WorkspaceState::canReplace(std::string id) {
  co_await platform::guarded(life_, flushEditors());
  if (hasPendingSave(id)) co_return false;
  if (database.openItemId != id) co_return true;
  if (database.operationRunning) co_return false;
  co_return !database.queryRunning;
}

platform::Task<platform::Done> WorkspaceState::refreshSyncedDocuments(std::vector<std::string> ids, bool reloadDatabase) {
  co_await platform::guarded(life_, flushEditors());
  for (const std::string& id : ids) co_await platform::guarded(life_, refreshOne(id));
  const bool openDatabaseChanged = std::find(ids.begin(), ids.end(), database.openItemId) != ids.end();
  if (reloadDatabase && database.engineRunning && openDatabaseChanged && !database.operationRunning &&
      !database.queryRunning && !(syncOn() && conflicted(database.openItemId))) {
    co_await platform::guarded(life_, database.refreshFromWorkspace());
    co_await platform::guarded(life_, database.loadTables());
    database.changed();
  }
  if (shown()) sync();
}

platform::Task<platform::Done> WorkspaceState::forgetOrganisationItem(std::string itemId) {
  if (!organisation || !organisation->itemFolders().count(itemId)) co_return;
  platform::Result<platform::Done> forgotten =
      co_await platform::outcome(platform::guarded(life_, organisation->edit("forget-item", itemId, "", "")));
  if (!forgotten.ok()) {
    message("Document removed; folder organisation could not be updated: " + forgotten.failure().displayText());
  }
}

platform::Task<platform::Done> WorkspaceState::refreshOne(std::string id) {
  if (WorkspaceOrganisation::holds(id)) {
    if (organisation) co_await platform::guarded(life_, organisation->reload());
    co_return;
  }
  if (hasPendingSave(id)) co_return;
  // A database's checkpoint just written is the stored record: not read back.
  std::optional<storage::StoredItem> record;
  Value source;
  if (std::optional<editors::DatabaseWorkspace::Written> written = database.takeWritten(id)) {
    record = std::move(written->record);
    source = std::move(written->source);
  } else {
    record = co_await platform::guarded(life_, readItem(id));
  }
  if (!shown() || !record) co_return;
  EditorPtr before = editorFor(id);
  if (record->deleted) {
    if (database.openItemId == id) co_await platform::guarded(life_, database.disconnect());
    documents.setRemoved(id, true);
    documents.takeEditor(id);
    documents.unlist(id);
    if (activeItem_ == id) co_await platform::guarded(life_, activateFirst());
    if (shown()) sync();
    if (before) co_await platform::guarded(life_, before->close());
    co_await platform::guarded(life_, forgetOrganisationItem(id));
    co_return;
  }
  if (!before) {
    // An item not opened yet only changes its row; it opens from the new
    // record when selected.
    if (source.is_text()) record->source = std::string(source.text_view());
    Value primary = recordSubject(*record);
    documents.setRemoved(id, false);
    documents.item(id).sync.conflict = false;
    if (!primary.is_null()) {
      documents.list(id, primary);
      documents.setTitle(id, textOf(subject_row::title(primary)));
    }
    sync();
    rebuild();
    co_return;
  }
  // The record's copy of the source goes before the editor parses its own.
  if (!source.is_text()) source = Value::text(record->source);
  std::string().swap(record->source);
  EditorPtr opened = co_await platform::guarded(life_, LiveEditor::open(std::move(source), Value::text(record->revision)));
  if (!shown() || editorFor(id) != before || hasPendingSave(id)) {
    opened->close();
    co_return;
  }
  documents.putEditor(id, opened);
  documents.setRemoved(id, false);
  documents.item(id).sync.conflict = false;
  Value primary = primarySubject(observation::subjects(opened->observation()));
  if (!primary.is_null()) {
    documents.list(id, primary);
    documents.setTitle(id, textOf(subject_row::title(primary)));
  }
  sync();
  rebuild();
  if (before) before->close();
}

bool WorkspaceState::documentBlocked() const { return syncOn() && conflicted(activeItem_); }

}  // namespace workspace
