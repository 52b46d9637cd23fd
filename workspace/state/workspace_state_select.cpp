// Selection and the workspace's commands: `select` makes an item active and
// opens its live editor on its first selection; `command` runs one command on the
// active item; the copy notice, the notes dialog, item titles and the tree's
// rows. A selection changes the active item only at its last step, so a
// failure anywhere leaves the previous item on screen with the failure in
// the message line.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "document/records/state.h"
#include "value/runtime.h"
#include "interface/toolbar.h"
#include "viewer/source/source.h"
#include "workspace/account/account.h"
#include "workspace/state/workspace_state.h"

namespace workspace {

using rt::Value;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

constexpr int kCopyNoticeMs = 2000;

// Anything but text gives an empty string, so a missing title or kind compares equal to "".
std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// One row of the tree that exists without a stored item. `title` is the tree's fallback and
// `appBarTitle` the bar's; they differ for "grid-demo", where the bar adds the row count.
struct BuiltInEntry {
  const char* id;
  const char* title;
  const char* icon;
  const char* appBarTitle;
};

// The order here is the order in the tree. The ids are also compared elsewhere: `select` and
// treeItems treat "database" specially, and demoMessage looks for "grid-demo".
constexpr BuiltInEntry kBuiltIns[] = {
    {"report", "Quarterly field notes", "document", "Quarterly field notes"},
    {"document-demo", "The considered workspace", "book", "The considered workspace"},
    {"sales", "Quarterly sales", "grid", "Quarterly sales"},
    {"grid-demo", "Atelier inventory", "dataset", "Atelier inventory · 10,000 rows"},
    {"vector-demo", "The ideas studio", "drawing", "The ideas studio"},
    {"meme-demo", "Small change, big plans", "picture", "Small change, big plans"},
    {"database", "Records database", "storage", "Records database"},
};

// Every id except "grid-demo" gets the writing message, so the caller tests isDemoItem first.
const char* demoMessage(const std::string& id) {
  return id == "grid-demo" ? "Opening the synthetic 10,000-row workbook…" : "Opening the writing demo…";
}

// False for a null editor or when the subjects are not a list, so callers can pass the result of a
// lookup directly.
bool hasSubjectOfKind(const EditorPtr& editor, std::string_view kind) {
  if (!editor) return false;
  Value subjects = observation::subjects(editor->observation());
  if (!subjects.is_list()) return false;
  for (const Value& row : subjects.items())
    if (textOf(subject_row::kind(row)) == kind) return true;
  return false;
}

// Kinds not named here, the empty one included, get the document icon.
std::string iconForKind(const std::string& kind) {
  if (kind == "graphic") return "drawing";
  if (kind == "spreadsheet") return "grid";
  if (kind == "database") return "storage";
  return "document";
}

}  // namespace

platform::Task<platform::Done> WorkspaceState::select(std::string id) {
  // The built-in "database" row stands for whichever database is open: if that item has a live
  // editor, its id is used from here on. Otherwise the id stays "database".
  if (id == "database" && !database.openItemId.empty() && documents.editorFor(database.openItemId))
    id = database.openItemId;
  if (documents.removed(id)) co_return;
  // Input is flushed while the previous item is still active. `outcome` turns a failure into a
  // value, so it can be shown and the selection given up.
  platform::Result<platform::Done> flushed = co_await platform::outcome(platform::guarded(life_, flushEditors()));
  if (!flushed.ok()) {
    message(flushed.failure().displayText());
    co_return;
  }
  // The record opening the editor read, so that the database is not read again.
  std::optional<storage::StoredItem> justRead;
  // An item whose editor is already live skips this block, and `justRead` stays empty, which tells
  // the database step below that no record was read.
  if (opensOnSelection(id) && !documents.editorFor(id)) {
    if (isDemoItem(id)) message(demoMessage(id));
    platform::Result<std::optional<storage::StoredItem>> opened =
        co_await platform::outcome(platform::guarded(life_, openItemReading(id)));
    if (!shown()) co_return;
    if (!opened.ok()) {
      message(opened.failure().displayText());
      co_return;
    }
    justRead = std::move(opened).value();
  }
  EditorPtr editor = editorFor(id);
  // With sync on, a conflicted database item is not opened in the database, but it still becomes
  // the active item at the end.
  if (hasSubjectOfKind(editor, "database") && !(syncOn() && conflicted(id))) {
    // The editor has just parsed the record's source: the database takes
    // its item from there instead of parsing the source again.
    Value itemRead;
    if (justRead) {
      platform::Result<Value> read = co_await platform::outcome(platform::guarded(life_, editor->databaseItem()));
      // A failure here is not reported: `itemRead` stays null and openItem is called all the same.
      if (read.ok()) itemRead = std::move(read).value();
    }
    platform::Result<platform::Done> opened = co_await platform::outcome(
        platform::guarded(life_, database.openItem(id, std::move(justRead), std::move(itemRead))));
    // Returning here leaves the previous item active, since activateItem has not run yet.
    if (!opened.ok()) {
      message(opened.failure().displayText());
      co_return;
    }
  }
  if (shown()) activateItem(id);
}

// Runs on the editor that is active at the call. Success clears the message line, so an earlier
// error does not linger, and `sync` then refreshes the undo state and status.
platform::Task<platform::Done> WorkspaceState::command(std::string name, Value arguments) {
  EditorPtr editor = session();
  // An if rather than a conditional: GCC 12 destroys the temporaries of a
  // conditional that holds a co_await twice.
  platform::Result<Value> ran = platform::Failure::state("Select a document first");
  if (editor) ran = co_await platform::outcome(platform::guarded(life_, editor->command(name, arguments)));
  if (!shown()) co_return;
  if (!ran.ok()) {
    message(ran.failure().displayText());
    co_return;
  }
  message("");
  sync();
}

// The returned function is tied to the editor active now, not to the one active when it is called.
// A control that keeps it goes on sending commands to its own document after the user selects
// another.
std::function<platform::Task<Value>(const std::string&, const Value&)> WorkspaceState::editorCommand() {
  EditorPtr bound = session();
  QPointer<WorkspaceState> self(this);
  return [self, bound](const std::string& name, const Value& arguments) {
    if (!bound) return platform::Task<Value>::failed(platform::Failure::state("Select a document first"));
    platform::Promise<Value> done;
    bound->command(name, arguments).then([self, done](const platform::Result<Value>& r) mutable {
      // Only success touches the workspace, and only while it exists and is shown. A failure is
      // left to the caller, who receives it through the returned task.
      if (r.ok() && self && self->shown()) {
        self->message("");
        self->sync();
      }
      // Settled outside the test above, so the caller gets its result even when the workspace is
      // gone.
      done.settle(r);
    });
    return done.future();
  };
}

platform::Task<platform::Done> WorkspaceState::copyNotice(std::string text) {
  // The clipboard is set before the shown test: the copy happens even if there is no window to put
  // the notice in.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  if (!shown()) co_return;
  copyNoticeShown_ = true;
  rebuild();
  // One timer is made on the first copy and kept for later ones.
  if (!copyNoticeTimer_) {
    copyNoticeTimer_ = new QTimer(this);
    copyNoticeTimer_->setSingleShot(true);
    connect(copyNoticeTimer_, &QTimer::timeout, this, [this] {
      if (!shown()) return;
      copyNoticeShown_ = false;
      rebuild();
    });
  }
  // Starting a running timer restarts it. A second copy 1500 ms after the first keeps the notice
  // up until 3500 ms, with no flicker between.
  copyNoticeTimer_->start(kCopyNoticeMs);
}

// The task finishes when the user closes the dialog, so a caller that awaits it goes on only
// afterwards.
platform::Task<platform::Done> WorkspaceState::showNotes(std::string title, std::string lead, std::vector<std::string> notes) {
  platform::Promise<platform::Done> closed;
  auto* dialog = new QDialog(this);
  // The dialog deletes itself on closing, so nothing may use the pointer after the await below.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(title));
  dialog->setAccessibleName(QString::fromStdString(title));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new ui::DialogHeading(QString::fromStdString(title), true, dialog));
  // Made without a parent; adding it to the dialog's layout gives it one, and it is deleted with
  // the dialog.
  auto* leadText = new QLabel(QString::fromStdString(lead));
  leadText->setWordWrap(true);
  layout->addWidget(leadText);
  layout->addSpacing(8);
  for (const std::string& note : notes) {
    auto* line = new QLabel(QString::fromStdString("• " + note));
    line->setWordWrap(true);
    line->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(line);
  }
  // With the width fixed, the wrapped labels decide the height.
  dialog->setFixedWidth(520);
  // `finished` is emitted for accepting and rejecting alike, so no way of closing the dialog
  // leaves the coroutine waiting.
  connect(dialog, &QDialog::finished, this, [closed](int) mutable { closed.resolve({}); });
  // `open` returns at once and keeps the event loop free, unlike `exec`; the waiting is done by
  // the await.
  dialog->open();
  co_await closed.future();
}

// A live editor's primary subject decides the title, because it carries unsaved renames. The known
// title is used only when there is no such subject. An empty live title therefore gives the
// fallback, not the known title.
std::string WorkspaceState::itemTitle(const std::string& id, const std::string& fallback) const {
  std::string title;
  EditorPtr editor = editorFor(id);
  Value primary = editor ? primarySubject(observation::subjects(editor->observation())) : Value();
  if (!primary.is_null()) {
    title = textOf(subject_row::title(primary));
  } else if (std::optional<std::string> known = documents.knownTitle(id)) {
    title = *known;
  }
  return title.empty() ? fallback : title;
}

// Input is flushed before the storage dialog opens, and `sync` runs afterwards so that the status
// reflects what was chosen there.
platform::Task<platform::Done> WorkspaceState::storageAccount() {
  co_await platform::guarded(life_, flushEditors());
  if (!shown() || !store) co_return;
  co_await platform::guarded(life_, platform::fromFuture(storage::chooseStorage(this, store)));
  if (shown()) sync();
}

// Listed items come first, then the built-in entries that are neither removed nor listed. A demo
// that has been listed thus appears once, in the upper part, under its own title.
std::vector<TreeEntry> WorkspaceState::treeItems() const {
  std::vector<TreeEntry> rows;
  for (const auto& [id, row] : documents.listedItems())
    rows.push_back({id, itemTitle(id, textOf(subject_row::title(row))), iconForKind(textOf(subject_row::kind(row))),
                    true});
  for (const BuiltInEntry& entry : kBuiltIns) {
    if (documents.removed(entry.id) || documents.listed(entry.id)) continue;
    // Among the built-in rows the last field is false for "database" alone; listed rows have true
    // throughout.
    rows.push_back({entry.id, itemTitle(entry.id, entry.title), entry.icon, std::string(entry.id) != "database"});
  }
  return rows;
}

std::string WorkspaceState::appBarTitle() const {
  if (activeItem_.empty()) return "Workspace";
  std::string fallback = "Records database";
  // A listed item falls back to the title in its row. Other ids are looked up among the built-in
  // entries, and one found in neither place keeps "Records database".
  if (const OpenItem* item = documents.find(activeItem_); item && documents.listed(activeItem_)) {
    fallback = textOf(subject_row::title(item->view.subject));
  } else {
    for (const BuiltInEntry& entry : kBuiltIns)
      if (activeItem_ == entry.id) fallback = entry.appBarTitle;
  }
  return itemTitle(activeItem_, fallback);
}

bool WorkspaceState::isDatabase() const { return hasSubjectOfKind(session(), "database"); }

// Covers open editors only: a database item in the tree that has not been opened yet is not
// included.
std::vector<std::pair<std::string, std::string>> WorkspaceState::databaseItems() const {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [id, editor] : documents.openEditors())
    if (hasSubjectOfKind(editor, "database")) items.emplace_back(id, itemTitle(id, "Database"));
  return items;
}

// Looks up the subject being shown, not the primary one, so the kind can change within one item.
// No editor or no matching row gives an empty string.
std::string WorkspaceState::activeSubjectKind() const {
  EditorPtr editor = session();
  if (!editor) return {};
  Value subjects = observation::subjects(editor->observation());
  if (!subjects.is_list()) return {};
  for (const Value& row : subjects.items())
    if (textOf(subject_row::id(row)) == activeSubject_) return textOf(subject_row::kind(row));
  return {};
}

}  // namespace workspace

namespace workspace {

namespace {

// The first button of the command bar whose activation begins by emitting
// the intent.
const ui::Json* commandNode(const ui::UiRuntime& bar, const std::string& intent) {
  const ui::Json& surface = bar.document()["surface"];
  if (!surface.contains("children") || surface["children"].empty()) return nullptr;
  const ui::Json& first = surface["children"][0];
  if (!first.contains("children")) return nullptr;
  for (const ui::Json& node : first["children"]) {
    if (!node.contains("on") || !node["on"].contains("activate")) continue;
    const ui::Json& effects = node["on"]["activate"];
    if (!effects.is_array() || effects.empty()) continue;
    // Only the first effect counts; a button that emits the intent as a later effect is not found.
    const ui::Json& effect = effects[0];
    // The pointer leads into the bar's own document, so callers use it at once and do not keep it.
    if (effect.is_object() && effect.contains("intent") && effect["intent"] == intent) return &node;
  }
  return nullptr;
}

}  // namespace

// Reads back the status text that `sync` hands to the command bar; empty when no document is
// active.
std::string WorkspaceState::statusText() const {
  if (!session()) return {};
  const ui::Json& S = commandBar_->S();
  if (!S.contains("status") || !S["status"].is_string()) return {};
  return S["status"].get<std::string>();
}

std::string WorkspaceState::workspaceCommandName(const std::string& intent) const {
  const ui::Json* node = commandNode(*commandBar_, intent);
  return node && node->contains("name") && (*node)["name"].is_string() ? (*node)["name"].get<std::string>() : std::string();
}

// The workspace's own conditions come first: a document, no sync conflict on it and no file work
// running. A button without "enabled-when" is then enabled, while a condition that gives anything
// but a boolean counts as disabled.
bool WorkspaceState::workspaceCommandEnabled(const std::string& intent) const {
  const ui::Json* node = commandNode(*commandBar_, intent);
  if (!node || !session() || documentBlocked() || busy) return false;
  if (!node->contains("enabled-when")) return true;
  ui::Json value = commandBar_->ev((*node)["enabled-when"], {});
  return value.is_boolean() && value.get<bool>();
}

void WorkspaceState::runWorkspaceCommand(const std::string& intent) {
  const ui::Json* node = commandNode(*commandBar_, intent);
  // Tested again here because callers such as chooseDownload do not check whether the command is
  // enabled.
  if (!node || !workspaceCommandEnabled(intent)) return;
  commandBar_->runEffects((*node)["on"]["activate"], {});
}

platform::Task<platform::Done> WorkspaceState::sourceDialog(EditorPtr remembered) {
  co_await platform::guarded(life_, flushEditors());
  Value source = co_await platform::guarded(life_, remembered->inspectSource());
  // The user may have selected another item during the two awaits; the source of a document no
  // longer active is not shown.
  if (!shown() || session() != remembered) co_return;
  platform::Promise<platform::Done> closed;
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Document source");
  dialog->setAccessibleName("Document source");
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(new ui::DialogHeading("Document source", true, dialog));
  layout->addSpacing(12);
  // The view borrows from `source`, which lives in the coroutine until its end; fromUtf8 then
  // makes its own copy.
  const std::string_view text = source.is_text() ? source.text_view() : std::string_view();
  layout->addWidget(
      new velmar::viewer::SourceView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), dialog), 1);
  QSize screen = window()->size();
  // In a window of 900 by 700 the dialog is 868 by 560. The width stops at 1000 in wide windows,
  // and neither side goes below 200 in small ones.
  dialog->resize(std::min(1000, std::max(200, screen.width() - 32)), std::max(200, screen.height() * 8 / 10));
  // Centred after the resize, since the position depends on the final size.
  ui::centreOverWindow(dialog, this);
  connect(dialog, &QDialog::finished, this, [closed](int) mutable { closed.resolve({}); });
  dialog->open();
  co_await closed.future();
}

}  // namespace workspace
