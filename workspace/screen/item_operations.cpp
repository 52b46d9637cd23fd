// New item, rename and remove. `busy` keeps them from overlapping with each
// other and with the screen's other item operations; it is cleared on every
// way out. A dialog's outcome is read when it finishes, and the dialog is
// released afterwards.
#include "workspace/screen/item_operations.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <optional>

#include "document/records/generated/database.h"
#include "document/records/state.h"
#include "editors/database/database.h"
#include "editors/host/host.h"
#include "value/runtime.h"
#include "platform/future.h"
#include "workspace/hosting/hosting.h"
#include "workspace/screen/new_document_dialog.h"
#include "interface/toolbar.h"
#include "workspace/state/state.h"

namespace workspace {

using rt::Value;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

// How long a rename stays in its closing phase: renameItem waits this long after the steps end,
// then releases the dialog and clears `busy`.
constexpr int kRenameReleaseMs = 300;

// Ends when the dialog finishes, with its result code.
platform::Task<int> finished(QDialog* dialog) {
  // The promise is resolved from the dialog's own signal, connected before open() so that no
  // result can be missed. open() returns at once, so the interface keeps running while the caller
  // waits. The dialog is also the connection's context, so the handler goes away with it.
  platform::Promise<int> done;
  QObject::connect(dialog, &QDialog::finished, dialog, [done](int result) mutable { done.resolve(result); });
  dialog->open();
  return done.future();
}

platform::Task<platform::Done> after(int ms) {
  platform::Promise<platform::Done> done;
  // The timer has no owner and fires even when the screen has gone, so the callback touches
  // nothing but the promise.
  QTimer::singleShot(ms, [done]() mutable { done.resolve({}); });
  return done.future();
}

// Ends on the next turn of the event loop, once the current frame is drawn.
platform::Task<platform::Done> nextFrame() {
  platform::Promise<platform::Done> done;
  platform::postToLoop([done]() mutable { done.resolve({}); });
  return done.future();
}

// Null when there is no editor or its observation is not a list yet, so callers test is_list() or
// is_null() before they walk the result.
Value subjectsOf(const EditorPtr& editor) {
  return editor && editor->observation().is_list() ? observation::subjects(editor->observation()) : Value();
}

Value firstSubject(const EditorPtr& editor) {
  Value subjects = subjectsOf(editor);
  // A missing or empty subject list gives a null value instead of reading front() of an empty
  // list.
  return subjects.is_list() && !subjects.items().empty() ? subjects.items().front() : Value();
}

// Opens a new item's editor, lets `prepare` change its document, saves it
// under a new id and makes it active; the new id, or "" when the screen
// went meanwhile. A failure closes the new editor again.
platform::Task<std::string> createSavedItem(WorkspaceState& state, std::string kind, std::string title,
                                            std::function<platform::Task<Value>(const EditorPtr&)> prepare) {
  const std::string id = randomIdentity("item-");
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  Value source = EditorSession::newSource(Value::text(kind), Value::text(title), Value::text(creationTime(now.count())));
  EditorPtr editor = co_await platform::guarded(state.life(), LiveEditor::open(source, Value()));
  // `prepare` runs before the first save, so what it puts into the document is part of the first
  // stored state. A plain new item passes nullptr and skips this step.
  if (prepare) {
    // outcome() turns a failure into a value here, so the editor can be closed before the failure
    // is thrown on to the caller.
    platform::Result<Value> prepared = co_await platform::outcome(platform::guarded(state.life(), prepare(editor)));
    if (!prepared.ok()) {
      editor->close();
      throw prepared.failure();
    }
  }
  platform::Result<Value> saved = co_await platform::outcome(platform::guarded(state.life(), editor->save(state.writerFor(id))));
  // Two cases end here: a failed save and a screen that went while the save ran. Both close the
  // editor, but only the first is an error; the second answers "".
  if (!saved.ok() || !state.shown()) {
    editor->close();
    if (!saved.ok()) throw saved.failure();
    co_return std::string();
  }
  // The item enters the document list only after its save has succeeded, so a failed creation
  // leaves no row behind. It must be registered before select() is asked to make it active.
  state.documents.putEditor(id, editor);
  state.documents.list(id, firstSubject(editor));
  co_await platform::guarded(state.life(), state.select(id));
  co_return id;
}

platform::Task<platform::Done> createItem(WorkspaceState& state, std::string kind, std::string title) {
  co_await platform::guarded(state.life(), state.flushEditors());
  state.busy = true;
  state.rebuild();
  // A scope object, because the steps below can end in several ways: the database branch returns
  // early, an empty id returns early, and any awaited step may throw.
  BusyScope clear{&state, state.life()};

  // A database is created through the screen's one database workspace, not through
  // createSavedItem. The workspace is disconnected from its present item first, and the title is
  // set before create(), which takes no arguments. The new item's id is then read from openItemId.
  if (kind == "database") {
    co_await platform::guarded(state.life(), state.database.disconnect());
    state.database.title = title;
    co_await platform::guarded(state.life(), state.database.create());
    co_await platform::guarded(state.life(), state.select(state.database.openItemId));
    co_return;
  }
  std::string id = co_await platform::guarded(state.life(), createSavedItem(state, kind, title, nullptr));
  if (id.empty()) co_return;
  state.message("Created and saved on this device");
  // The new item is typed into at once.
  if (editors::EditorControl* shown = state.view() ? state.view()->shownEditor() : nullptr) shown->takeKeyboard();
}

// Gets a live editor for the item, then shows the dialog with a callback that does the renaming.
// The dialog calls it, perhaps more than once if a save fails, so the callback carries all it
// needs and no reference to this coroutine's frame.
platform::Task<platform::Done> renameSteps(WorkspaceState& state, std::string itemId, std::string title,
                        std::shared_ptr<QPointer<RenameDialog>> shownDialog) {
  if (itemId == state.activeItem()) co_await platform::guarded(state.life(), state.flushEditors());
  // The rename is a command on the live editor, so an item that is not open is opened first. If
  // there is still no editor afterwards, the rename ends without a dialog.
  if (!state.editorFor(itemId)) co_await platform::guarded(state.life(), state.openItem(itemId));
  EditorPtr editor = state.editorFor(itemId);
  if (!editor) co_return;
  Value subject = WorkspaceState::primarySubject(subjectsOf(editor));
  if (subject.is_null()) throw platform::Failure::state("No document to rename");

  WorkspaceState* screen = &state;
  std::weak_ptr<void> life = state.life();
  Value subjectId = subject_row::id(subject);
  // `screen` is a plain pointer and is valid only while `life` has not expired, so each use is
  // preceded by that test. `editor` is held by value and keeps the live editor alive until the
  // save has answered.
  auto save = [screen, life, editor, itemId, subjectId](const QString& newTitle) -> platform::Task<platform::Done> {
    if (life.expired()) return platform::Task<platform::Done>::failed(platform::Failure::state("The workspace has closed"));
    Value arguments = Value::list({subjectId, Value::text(newTitle.toStdString())});
    platform::Promise<platform::Done> done;
    editor->saveCommand(arguments, screen->writerFor(itemId))
        .then([screen, life, editor, itemId, newTitle, done](const platform::Result<Value>& r) mutable {
          if (!r.ok()) return done.reject(r.failure());
          // By now the new title is stored. If the screen has gone, only the updates of its title,
          // row and message are skipped; the rename still counts as done.
          if (!life.expired() && screen->shown()) {
            screen->documents.setTitle(itemId, newTitle.toStdString());
            // Only an item that already has a row gets a new one, built from the editor's subjects
            // after the command. An unlisted item must not appear in the list because of a rename.
            if (screen->documents.listed(itemId))
              screen->documents.list(itemId, WorkspaceState::primarySubject(subjectsOf(editor)));
            screen->sync();
            screen->message("Renamed and saved on this device");
          }
          done.resolve({});
        });
    return done.future();
  };
  auto* dialog = new RenameDialog(QString::fromStdString(state.itemTitle(itemId, title)), save, &state);
  *shownDialog = dialog;
  // The result code is not needed: the dialog accepts only after a successful save, and dismissing
  // it changes nothing. The dialog is not released here but by renameItem, which finds it through
  // `shownDialog` even when these steps fail.
  co_await platform::guarded(state.life(), finished(dialog));
}

platform::Task<platform::Done> removeSteps(WorkspaceState& state, std::string itemId, std::string title) {
  EditorPtr editor = state.editorFor(itemId);
  Value expected;
  // Without a live editor there is nobody to supply the item's revision, so it is read from the
  // store before the question is asked. When no record is found, `expected` stays null. With a
  // live editor, the editor hands the revision to the remover below.
  if (!editor) {
    std::optional<storage::StoredItem> record = co_await platform::guarded(state.life(), state.readItem(itemId));
    if (record) expected = Value::text(record->revision);
  }
  if (!state.shown()) co_return;
  // The dialog is a child of the screen and can be destroyed with it during the wait, hence the
  // QPointer and the test before deleteLater().
  QPointer<RemoveDialog> dialog = new RemoveDialog(QString::fromStdString(title), &state);
  int answer = co_await platform::guarded(state.life(), finished(dialog));
  if (dialog) dialog->deleteLater();
  if (answer != QDialog::Accepted || !state.shown()) co_return;

  // The database workspace lets go of the item before the item is taken out of the store.
  if (state.database.openItemId == itemId) co_await platform::guarded(state.life(), state.database.disconnect());
  if (editor) {
    WorkspaceState* screen = &state;
    // The live editor runs this callback and supplies the revision. andThen only changes the
    // result type, from Done to the null value that a remover answers.
    LiveEditor::Remover remover = [screen, itemId](const Value& revision) {
      return screen->removeItemFromStore(itemId, revision).andThen<Value>([](const platform::Done&) {
        return platform::Task<Value>::resolved(Value());
      });
    };
    platform::Task<Value> removed = editor->remove(std::move(remover));
    co_await platform::guarded(state.life(), std::move(removed));
  } else {
    co_await platform::guarded(state.life(), state.removeItemFromStore(itemId, expected));
  }
  if (!state.shown()) co_return;
  // The item is marked, unlisted and taken from the open editors before another one is activated,
  // so the choice of the next item no longer finds it there.
  state.documents.setRemoved(itemId, true);
  state.documents.unlist(itemId);
  state.documents.takeEditor(itemId);
  if (state.activeItem() == itemId) co_await platform::guarded(state.life(), state.activateFirst());
  if (!state.shown()) co_return;
  state.message("Removed “" + title + "” from this workspace");
  // `editor` still holds the live editor after takeEditor(). Closing it waits for one turn of the
  // event loop, so that the screen can first show the newly activated item.
  co_await platform::guarded(state.life(), nextFrame());
  if (editor) editor->close();
  co_await platform::guarded(state.life(), state.forgetOrganisationItem(itemId));
}

// Where results can go: a new report or spreadsheet, every open document
// or spreadsheet subject, and every snapshot of these very rows (same
// query, same database) for a refresh in place.
std::vector<UseResultsDialog::Target> resultTargets(const WorkspaceState& state, const editors::DatabaseResults& results) {
  namespace link = velmar::db_args::link_row;
  // The fields are item, subject, snapshot and label. An empty item means a new one, and its
  // subject then names the sort to create; useDatabaseResults reads it that way.
  std::vector<UseResultsDialog::Target> targets = {{"", "report", "", "New report"},
                                                   {"", "spreadsheet", "", "New spreadsheet"}};
  std::vector<UseResultsDialog::Target> refreshes;
  for (const auto& [id, editor] : state.documents.openEditors()) {
    if (state.documents.removed(id)) continue;
    const std::string item = state.itemTitle(id, "Untitled");
    Value subjects = subjectsOf(editor);
    if (!subjects.is_list()) continue;
    for (const Value& row : subjects.items()) {
      std::string kind(rt::r_text(subject_row::kind(row)).text_view());
      if (kind != "document" && kind != "spreadsheet") continue;
      std::string subject(rt::r_text(subject_row::id(row)).text_view());
      std::string title(rt::r_text(subject_row::title(row)).text_view());
      // The subject's title is added only when it tells more than the item's own. In the item
      // "Budget", a subject "Costs" is shown as "Budget · Costs", while a subject "Budget" or one
      // without a title is shown as "Budget".
      std::string label = title.empty() || title == item ? item : item + " · " + title;
      targets.push_back({id, subject, "", QString::fromStdString(label)});
    }
    if (!editor->databaseLinks().is_list()) continue;
    for (const Value& row : editor->databaseLinks().items()) {
      // Both the query text and the database must be equal. The same query on another database
      // gives other rows and must not overwrite this snapshot.
      if (rt::r_text(link::query(row)).text_view() != results.query ||
          rt::r_text(link::database(row)).text_view() != results.database)
        continue;
      std::string title(rt::r_text(link::title(row)).text_view());
      // A filled snapshot field is what marks a target as a refresh, both for the dialog and for
      // useDatabaseResults.
      refreshes.push_back({id, std::string(rt::r_text(link::subject(row)).text_view()),
                           std::string(rt::r_text(link::snapshot(row)).text_view()),
                           QString::fromStdString("Refresh “" + title + "” in " + item)});
    }
  }
  // Refreshes are collected apart so that they come after all the insert targets, whatever order
  // the open items have.
  targets.insert(targets.end(), refreshes.begin(), refreshes.end());
  return targets;
}

}  // namespace

// Asks for a target, then takes one of three ways: a new item, a new snapshot in an open subject,
// or a refresh of an old snapshot. Failures are thrown, not turned into a message, since the
// studio shows them.
platform::Task<platform::Done> useDatabaseResults(WorkspaceState& state, editors::DatabaseResults results) {
  if (!state.store) throw platform::Failure::state("Open workspace storage first");
  QPointer<UseResultsDialog> dialog =
      new UseResultsDialog(QString::fromStdString(results.title), resultTargets(state, results), &state);
  int answer = co_await platform::guarded(state.life(), finished(dialog));
  // The choice and title are copied out before the dialog is released. If the dialog was destroyed
  // meanwhile, there is no target and the next test ends the operation.
  std::optional<UseResultsDialog::Target> target = dialog ? dialog->choice() : std::nullopt;
  const std::string title = dialog ? dialog->snapshotTitle().toStdString() : std::string();
  if (dialog) dialog->deleteLater();
  if (answer != QDialog::Accepted || !target || !state.shown()) co_return;

  if (target->item.empty()) {
    const std::string subject = target->subject;
    Value arguments = results.arguments(subject, title);
    // Passed to createSavedItem as `prepare`, so the rows are embedded before the item is first
    // saved. The arguments are captured by value because the callback runs inside another
    // coroutine.
    auto embed = [arguments](const EditorPtr& editor) { return editor->command("db-embed", arguments); };
    co_await platform::guarded(state.life(), state.flushEditors());
    std::string id = co_await platform::guarded(
        state.life(), createSavedItem(state, subject == "report" ? "document" : "spreadsheet", title, embed));
    if (!id.empty()) state.message("Snapshot created and saved on this device");
    co_return;
  }
  // Looked up only now: the item may have been closed while the dialog was open, although it was
  // open when the targets were gathered.
  EditorPtr editor = state.editorFor(target->item);
  if (!editor) throw platform::Failure::state("The document was closed");
  const bool refresh = !target->snapshot.empty();
  // The second argument has two meanings. A refresh passes the id of the snapshot to replace, and
  // the title from the dialog is ignored; an insertion passes that title for the new snapshot.
  Value arguments = results.arguments(target->subject, refresh ? target->snapshot : title);
  co_await platform::guarded(state.life(), editor->command(refresh ? "db-refresh" : "db-embed", arguments));
  // The change is stored before the item is made active, so a failed save goes to the studio
  // without switching away from it.
  co_await platform::guarded(state.life(), state.persist(target->item, editor));
  co_await platform::guarded(state.life(), state.select(target->item));
  state.message(refresh ? "Snapshot refreshed" : "Snapshot inserted");
}

std::string creationTime(int64_t microseconds) {
  // Rounds down for times before 1970, since plain division rounds towards zero. For -1 this gives
  // (-1 - 999999) / 1000000 = -1 second and a fraction of 999999, which is
  // 1969-12-31T23:59:59.999999Z. The fraction is thus between 0 and 999999 and never negative.
  const int64_t seconds = microseconds >= 0 ? microseconds / 1000000 : (microseconds - 999999) / 1000000;
  const int64_t fraction = microseconds - seconds * 1000000;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char digits[32];
  // Three digits when nothing is lost by it, otherwise six. A fraction of 500000 is written ".500"
  // and one of 500001 is written ".500001"; the zero padding keeps 5000 as ".005".
  if (fraction % 1000 == 0) {
    std::snprintf(digits, sizeof digits, ".%03lld", static_cast<long long>(fraction / 1000));
  } else {
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
  }
  return std::string(stamp) + digits + "Z";
}

// Only asks for kind and title; createItem does the work. `busy` is not raised while this dialog
// is open, but by createItem once it starts.
platform::Task<platform::Done> newItem(WorkspaceState& state) {
  if (!state.store || state.busy) co_return;
  QPointer<NewDocumentDialog> dialog = new NewDocumentDialog(&state);
  int answer = co_await platform::guarded(state.life(), finished(dialog));
  std::optional<std::pair<std::string, QString>> choice = dialog ? dialog->choice() : std::nullopt;
  if (dialog) dialog->deleteLater();
  if (answer != QDialog::Accepted || !choice || !state.shown()) co_return;
  std::string kind = choice->first;
  std::string title = choice->second.toStdString();
  WorkspaceState* screen = &state;
  // Named first: a temporary made inside the awaited expression is not
  // destroyed reliably by every compiler.
  std::function<platform::Task<platform::Done>()> action = [screen, kind, title] { return createItem(*screen, kind, title); };
  platform::Task<platform::Done> done = state.attempt(std::move(action));
  // Handed over, not kept: the frame must not hold the task whose callback
  // holds the frame, or a step dropped with its owner keeps both.
  co_await platform::guarded(state.life(), std::move(done));
}

platform::Task<platform::Done> renameItem(WorkspaceState& state, std::string itemId, std::string title) {
  if (!state.store || state.busy || itemId == "database") co_return;
  // Raised before the dialog appears and not only for the save, so no other item operation can
  // start while the question is open. The rebuild shows the row buttons disabled.
  state.busy = true;
  state.rebuild();
  // A slot shared with renameSteps, which creates the dialog and stores it here. The QPointer
  // inside becomes null if the dialog is destroyed with its parent, so the later release cannot
  // delete it twice.
  auto dialog = std::make_shared<QPointer<RenameDialog>>();
  WorkspaceState* screen = &state;
  std::function<platform::Task<platform::Done>()> action = [screen, itemId, title, dialog] {
    return renameSteps(*screen, itemId, title, dialog);
  };
  platform::Task<platform::Done> renamed = state.attempt(std::move(action));
  // A failure is kept as a value and dropped here, because the steps after this line must run in
  // either case: the dialog is released and `busy` is cleared.
  co_await platform::outcome(platform::guarded(state.life(), std::move(renamed)));
  co_await platform::guarded(state.life(), after(kRenameReleaseMs));
  if (*dialog) (*dialog)->deleteLater();
  if (!state.shown()) co_return;
  state.busy = false;
  state.rebuild();
}

platform::Task<platform::Done> removeItem(WorkspaceState& state, std::string itemId, std::string title) {
  if (!state.store || state.busy || itemId == "database") co_return;
  // Also covers the time the confirmation is on screen, as for a rename.
  state.busy = true;
  state.rebuild();
  WorkspaceState* screen = &state;
  std::function<platform::Task<platform::Done>()> action = [screen, itemId, title] { return removeSteps(*screen, itemId, title); };
  platform::Task<platform::Done> removed = state.attempt(std::move(action));
  co_await platform::guarded(state.life(), std::move(removed));
  if (!state.shown()) co_return;
  state.busy = false;
  state.rebuild();
}

WorkspaceTree::OnChange treeChange(WorkspaceState& state) {
  WorkspaceState* screen = &state;
  std::weak_ptr<void> life = state.life();
  // The tree may keep this callback longer than the screen lives. `life` is tested first, and the
  // || keeps `screen` from being touched once it has expired. A closed screen and an organisation
  // that is not open answer with the same failure.
  return [screen, life](const std::string& command, const std::string& identity, const std::string& folder,
                        const std::string& name) {
    if (life.expired() || !screen->organisation) return platform::Task<platform::Done>::failed(platform::Failure::state("Open workspace storage first"));
    // The merge review is not part of the program yet: a conflicted
    // organisation item stays in conflict, and the change says so.
    FolderChangeSeams seams{[screen, life](const std::string& id) { return !life.expired() && screen->conflicted(id); },
                            [](const std::string&) { return platform::Task<platform::Done>::resolved(platform::Done{}); }};
    return changeFolders(screen->organisation, seams, command, identity, folder, name);
  };
}

QWidget* itemActions(WorkspaceState& state, const std::string& itemId, const std::string& title, QWidget* parent) {
  if (itemId == "database") return nullptr;
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const bool enabled = state.store && !state.busy;
  const QString name = QString::fromStdString(title);
  auto* rename = new ui::IconButton(ui::IconRole::Pencil, "Rename " + name, ui::IconButton::Look::Small, row);
  auto* remove = new ui::IconButton(ui::IconRole::Close, "Remove " + name, ui::IconButton::Look::Small, row);
  for (ui::IconButton* b : {rename, remove}) {
    b->setEnabled(enabled);
    layout->addWidget(b);
  }
  WorkspaceState* screen = &state;
  // The returned task is not kept; the operation runs on by itself. renameItem and removeItem take
  // id and title by value, so they do not depend on this row, which a rebuild may replace while
  // they wait. With `row` as context, the connection ends with the row.
  QObject::connect(rename, &QToolButton::clicked, row, [screen, itemId, title] { renameItem(*screen, itemId, title); });
  QObject::connect(remove, &QToolButton::clicked, row, [screen, itemId, title] { removeItem(*screen, itemId, title); });
  return row;
}

}  // namespace workspace
