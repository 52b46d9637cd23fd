// WorkspaceState: the state of the workspace and what it owns for its whole
// life: the item store (the local store, later wrapped by the synced store),
// the folder organisation, the database workspace, the document manager
// with one record per item (its LiveEditor, save and sync state, tree row)
// and the command bar's UiRuntime.
//
// Everything runs on the interface thread. Asynchronous steps re-check
// `shown()` before they change state, so that a screen that has gone is
// never written to; an editor opened for a gone screen is closed again.
// The operations are split by topic: start and lifecycle (workspace_state.cpp),
// saving and the refresh after sync (workspace_state_save.cpp), selection and
// commands (workspace_state_select.cpp). The screen sits above the state
// (workspace/screen, WorkspaceWindow): it starts the state with itself as
// the state's view, and the state asks the view only to show the present
// state again and which editor it shows.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interface/interface.h"
#include "storage/storage.h"
#include "value/value.h"
#include "platform/future.h"
#include "platform/task.h"
#include "workspace/state/database_workspace.h"
#include "workspace/state/document_export.h"
#include "workspace/state/document_manager.h"
#include "workspace/hosting/hosting.h"

namespace editors {
class EditorControl;
}

namespace ui {
class ToolbarMenu;
}

namespace workspace {

class DocumentFiles;
class WorkspaceOrganisation;

// One row of the folder tree: an item with its title and icon word
// ("document", "book", "grid", "dataset", "drawing", "picture", "storage").
struct TreeEntry {
  std::string id;
  std::string title;
  std::string icon;
  bool actions = true;  // rename and remove buttons
};

// The screen that shows the state, as the state sees it.
class WorkspaceView {
 public:
  virtual ~WorkspaceView() = default;
  // Brings the screen up to date with the present state.
  virtual void refresh() = 0;
  // The editor control the screen shows; null for none.
  virtual editors::EditorControl* shownEditor() const = 0;
  // The widget dialogs over the workspace open on.
  virtual QWidget* widget() = 0;
};

class WorkspaceState : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // Starts the start sequence from the constructor, as the program does;
    // tests may start it themselves.
    bool autoLoad = true;
    // The splash counts as run (`welcomed`) from the start.
    bool skipSplash = false;
  };

  ~WorkspaceState() override;

  // ---- Fields shared by every operation of the screen -------------------
  storage::WorkspaceStore* store = nullptr;  // none until open
  std::shared_ptr<WorkspaceOrganisation> organisation;
  DatabaseWorkspace database;
  // One record per item: its live editor, save and sync state and tree row.
  DocumentManager documents;
  bool busy = false;
  bool mergeScheduled = false;

  // ---- What the screen shows; changed only by the operations below -------
  ui::UiRuntime& commandBar() const { return *commandBar_; }
  const std::string& activeItem() const { return activeItem_; }
  const std::string& activeSubject() const { return activeSubject_; }
  // Shows another subject of the active item.
  void showSubject(const std::string& id);
  const std::string& messageText() const { return messageText_; }
  bool loading() const { return loading_; }
  // Whether the splash has run once; `welcome` records that it has.
  bool welcomed() const { return welcomed_; }
  void welcome();
  const std::optional<std::string>& focusLink() const { return focusLink_; }
  // Keys of the editors shown, renewed on every activation.
  uint64_t vectorStudioKey() const { return vectorStudioKey_; }
  uint64_t pixelStudioKey() const { return pixelStudioKey_; }
  uint64_t richDocumentKey() const { return richDocumentKey_; }
  uint64_t gridKey() const { return gridKey_; }
  bool copyNoticeShown() const { return copyNoticeShown_; }
  QTimer* copyNoticeTimer() const { return copyNoticeTimer_; }

  // ---- Start and end ------------------------------------------------------
  platform::Task<platform::Done> load();
  bool shown() const { return !disposed_; }
  void dispose();

  // ---- Helpers other operations call --------------------------------------
  // Runs an action; a failure becomes the message line.
  platform::Task<platform::Done> attempt(std::function<platform::Task<platform::Done>()> action);
  void message(const std::string& text);
  void activateItem(const std::string& id);
  static rt::Value primarySubject(const rt::Value& subjects);
  EditorPtr session() const;
  // The open live editor of an item, or null: items other than the active
  // one open on first selection (`openItem`).
  EditorPtr editorFor(const std::string& id) const;
  // Opens (or reopens) the live editor of a built-in, demo or stored item
  // from the store and puts it in `editors`.
  platform::Task<platform::Done> openItem(std::string id);
  // openItem, giving the record it read (none for an asset's source).
  platform::Task<std::optional<storage::StoredItem>> openItemReading(std::string id);
  // Activates the first open item, else opens the first item that can open;
  // "" when there is none.
  platform::Task<platform::Done> activateFirst();
  // The primary subject row of a stored record, read without a live editor.
  static rt::Value recordSubject(const storage::StoredItem& record);
  // Rebuilds the screen from the present state.
  void rebuild();

  // ---- Saving, suspension, refresh after sync -----------------------------
  void sync();
  void scheduleAutosaves();
  platform::Task<platform::Done> persist(std::string id, EditorPtr editor);
  bool hasPendingSave(const std::string& id) const;
  platform::Task<platform::Done> flushEditors();
  platform::Task<platform::Done> saveBeforeSuspension();
  platform::Task<bool> canReplace(std::string id);
  platform::Task<platform::Done> refreshSyncedDocuments(std::vector<std::string> ids, bool reloadDatabase = true);
  bool documentBlocked() const;
  // The conflicting items of the synced store (the refused saves until the
  // synced store is wired in).
  bool conflicted(const std::string& id) const;
  // The synced store once it is open and in use, else null.
  storage::SyncedWorkspace* syncedStore() const;

  // ---- Selection and commands ---------------------------------------------
  platform::Task<platform::Done> select(std::string id);
  platform::Task<platform::Done> command(std::string command, rt::Value arguments = rt::Value::list());
  platform::Task<platform::Done> copyNotice(std::string text);
  platform::Task<platform::Done> showNotes(std::string title, std::string lead, std::vector<std::string> notes);
  std::string itemTitle(const std::string& id, const std::string& fallback) const;
  platform::Task<platform::Done> storageAccount();
  // The tree's rows for the present state.
  std::vector<TreeEntry> treeItems() const;
  // The app bar's title for the present state.
  std::string appBarTitle() const;
  // The command callback handed to an editor, bound to the active item's
  // live editor as it is now; a failure passes back to the caller.
  std::function<platform::Task<rt::Value>(const std::string&, const rt::Value&)> editorCommand();
  // Whether any subject of the active editor is a database; the kind of the
  // active subject ("" when the active editor does not list it).
  bool isDatabase() const;
  // (id, title) of every open item that holds a database, in the order of
  // the open editors; "Database" for an item without a title.
  std::vector<std::pair<std::string, std::string>> databaseItems() const;
  std::string activeSubjectKind() const;
  // The status line's status text: the command bar's "status" while an item
  // is open, else empty.
  std::string statusText() const;
  // The command bar button of one intent: its tooltip, whether it is
  // enabled now, and pressing it.
  std::string workspaceCommandName(const std::string& intent) const;
  bool workspaceCommandEnabled(const std::string& intent) const;
  void runWorkspaceCommand(const std::string& intent);
  // The document source dialog over the remembered editor's source.
  platform::Task<platform::Done> sourceDialog(EditorPtr remembered);

  // ---- Downloads and opening files (workspace_state_files.cpp) ------------
  // The file pickers and save targets, made on first use; tests put a fake.
  std::shared_ptr<DocumentFiles> files;
  DocumentFiles& documentFiles();
  std::vector<ExportFormat> downloadFormats() const;
  ui::ToolbarMenu* downloadMenu(QWidget* parent = nullptr);
  void chooseDownload(const ExportFormat& format);
  platform::Task<platform::Done> download();
  platform::Task<platform::Done> downloadAs(ExportFormat format);
  platform::Task<ExportedFile> convert(EditorPtr editor, std::string subject, ExportFormat format, rt::Value arguments);
  platform::Task<platform::Done> openFileDocument();

  // ---- Store access (the store in use, or the local store inside it) ------
  platform::Task<std::optional<storage::StoredItem>> readItem(const std::string& id);
  platform::Task<rt::Value> writeItem(const std::string& id, const rt::Value& text, const rt::Value& expected);
  LiveEditor::Writer writerFor(const std::string& id);
  platform::Task<std::vector<std::string>> listItems();

  // Takes a removed item out of the folder organisation; a failure is told
  // in the message line, after the removal, which stands.
  platform::Task<platform::Done> forgetOrganisationItem(std::string itemId);

  WorkspaceView* view() const { return view_; }
  // The widget dialogs over the workspace open on: the view's once there.
  QWidget* dialogParent();

 signals:
  // After each rebuild, for the tests and the window.
  void rebuilt();
  // When the start sequence has ended.
  void loaded();

 public:
  // Reacts to the application's lifecycle notices.
  void didChangeAppLifecycleState(Qt::ApplicationState state);
  platform::Task<platform::Done> removeItemFromStore(const std::string& id, const rt::Value& expected);
  // The text of a built-in asset ("assets/" + id + ".tvrl"); throws a platform::Failure
  // when it cannot be loaded.
  std::string assetText(const std::string& id) const;
  // The synced store's part: whether sync is on, a sync run request and the
  // status of one item.
  bool syncOn() const;
  void kickSync();
  std::string syncStatus(const std::string& id) const;
  // The owner token guarded awaits check.
  const std::shared_ptr<void>& life() const { return life_; }

 protected:
  // Made by the screen side (WorkspaceWindow), which then starts it with
  // its view.
  explicit WorkspaceState(Options options, QWidget* parent = nullptr);
  void start(WorkspaceView* view);

 private:
  void initState();
  platform::Task<platform::Done> startSequence();
  void setSyncHooks();
  platform::Task<platform::Done> firstPass(std::string id, std::shared_ptr<std::vector<std::string>> failures,
                        std::shared_ptr<std::set<std::string>> failed);
  // The ids the start and `activateFirst` try to open, in order: the active
  // item, the built-in items, then the stored items.
  std::vector<std::string> openingOrder() const;
  platform::Task<platform::Done> afterDatabaseWrite(std::string id);
  static platform::Task<platform::Done> runAction(std::function<platform::Task<platform::Done>()> action);
  void answerIntent(const std::string& intent, const ui::IntentAnswer& answer);
  platform::Task<platform::Done> answerIntentAsync(std::string intent);
  void closeStores();
  platform::Task<platform::Done> refreshOne(std::string id);
  platform::Task<platform::Done> saveEverything();
  void startSaveTimer(const std::string& id, EditorPtr editor, int ms);

  Options options_;
  bool disposed_ = false;
  std::unique_ptr<ui::UiRuntime> commandBar_;
  std::string activeItem_ = "report";
  std::string activeSubject_ = "report";
  std::string messageText_ = "Opening local workspace…";
  bool loading_ = true;
  bool welcomed_ = false;
  std::optional<std::string> focusLink_;
  uint64_t vectorStudioKey_ = 0, pixelStudioKey_ = 0, richDocumentKey_ = 0, gridKey_ = 0;
  bool copyNoticeShown_ = false;
  QTimer* copyNoticeTimer_ = nullptr;
  // The local store until the synced store takes it; then the synced store,
  // and `local_` the local store inside it, which the start sequence and
  // the refresh after sync read.
  std::unique_ptr<storage::WorkspaceHost> opened_;
  std::unique_ptr<storage::SyncedWorkspace> synced_;
  storage::WorkspaceStore* local_ = nullptr;
  WorkspaceView* view_ = nullptr;
  uint64_t nextKey_ = 1;
  std::shared_ptr<void> life_;
};

// Clears `busy` when it goes out of scope (every way out of an operation),
// while the screen is still shown.
struct BusyScope {
  WorkspaceState* state;
  std::weak_ptr<void> life;
  ~BusyScope() {
    if (life.expired() || !state->shown()) return;
    state->busy = false;
    state->rebuild();
  }
};

// Whether the id is one of the demo items, one of the built-in items
// ("report", "sales"), a stored item ("item-…"), or any of the three: the
// items that open a live editor on first selection.
bool isDemoItem(const std::string& id);
bool isBuiltInItem(const std::string& id);
bool isStoredItem(const std::string& id);
bool opensOnSelection(const std::string& id);

// Whether the subject's projection is pixel art.
bool isPixelArt(const EditorPtr& editor, const std::string& subject);

// Disposes any previous organisation, makes one over the state's store
// that rebuilds the state on every change, and reloads it.
platform::Task<platform::Done> openOrganisation(WorkspaceState& state);

}  // namespace workspace
