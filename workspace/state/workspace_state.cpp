// The workspace screen's start, lifecycle and end. The start sequence opens
// the local store and the folders, reads every stored record for the tree
// and opens a live editor for the active item only; the others open when
// first selected. One unreadable or unopenable item is counted and listed in
// the message line while the others go on. It re-checks that the screen is still
// shown after every step that waits, and closes what it opened last when the
// screen has gone.
#include "workspace/state/workspace_state.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QDialog>
#include <QtGui/QGuiApplication>

#include <algorithm>

#include "document/records/state.h"
#include "value/runtime.h"
#include "viewer/viewer.h"
#include "workspace/state/app_assets.h"
#include "workspace/hosting/hosting.h"
#include "workspace/state/merge_handoff.h"
#include "workspace/state/workspace_organisation.h"

namespace workspace {

using rt::Value;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

// Each id is also an asset name: assetText turns "grid-demo" into "grid-demo.tvrl", so renaming an
// id means renaming its asset, and records stored under the old id are no longer matched.
const char* const kDemoIds[] = {"document-demo", "grid-demo", "vector-demo", "meme-demo"};
const char* const kBuiltInIds[] = {"report", "sales"};

// A value that is not text, null included, reads as "", so a subject row without a text kind or
// title does not throw here.
std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// The folder of the preview's assets (the default presentation and "vocab/").
QString previewAssetFolder() {
  return QFileInfo(QString::fromStdString(assetPath("tavrel-default.tvrl"))).absolutePath();
}

}  // namespace

bool isDemoItem(const std::string& id) {
  for (const char* demo : kDemoIds)
    if (id == demo) return true;
  return false;
}

bool isBuiltInItem(const std::string& id) {
  for (const char* builtIn : kBuiltInIds)
    if (id == builtIn) return true;
  return false;
}

// rfind with position 0 can match only at the start, so this is a prefix test: "item-7" passes,
// "my-item-7" does not.
bool isStoredItem(const std::string& id) { return id.rfind("item-", 0) == 0; }

// The id "database" is in none of the three groups, so openingOrder leaves it out even while it is
// the active item.
bool opensOnSelection(const std::string& id) { return isDemoItem(id) || isBuiltInItem(id) || isStoredItem(id); }

bool isPixelArt(const EditorPtr& editor, const std::string& subject) {
  if (!editor) return false;
  // With exceptions switched off, malformed text gives a discarded value instead of a throw;
  // is_object() is false for it, so the answer is simply no.
  ui::Json projection = ui::Json::parse(editor->vector(subject).text_view(), nullptr, false);
  return projection.is_object() && projection.contains("pixelart") && projection["pixelart"] == true;
}

WorkspaceState::WorkspaceState(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), life_(std::make_shared<int>(0)) {
  welcomed_ = options_.skipSplash;
  commandBar_ = std::make_unique<ui::UiRuntime>(ui::interfaceModel());
  // The keys come from one rising counter, so no two uses share a number: they start as 1 to 4 and
  // the first activateItem makes them 5 to 8.
  vectorStudioKey_ = nextKey_++;
  pixelStudioKey_ = nextKey_++;
  richDocumentKey_ = nextKey_++;
  gridKey_ = nextKey_++;
}

void WorkspaceState::start(WorkspaceView* view) {
  // The view is set before initState because that calls rebuild, which refreshes the view, and may
  // already begin loading.
  view_ = view;
  initState();
}

WorkspaceState::~WorkspaceState() {
  dispose();
  // Dropping the token expires the weak copies that late callbacks hold, such as the organisation
  // listener and BusyScope, so they return before touching this object.
  life_.reset();
}

void WorkspaceState::initState() {
  // The cast gives null when the running application is a plain QCoreApplication; the workspace
  // then runs without lifecycle notices.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, &WorkspaceState::didChangeAppLifecycleState);
  commandBar_->onChange = [this] {
    if (shown()) rebuild();
  };
  commandBar_->onError = [this](const ui::UiError& failure) { message(failure.displayText()); };
  commandBar_->onIntent = [this](const std::string& intent, const ui::Json&, const ui::IntentAnswer& answer) {
    answerIntent(intent, answer);
  };
  rebuild();
  // Nobody awaits this task. Failures of the sequence reach the user through attempt, and the end
  // is announced by the loaded signal.
  if (options_.autoLoad) load();
}

// ---- The start sequence --------------------------------------------------------

platform::Task<platform::Done> WorkspaceState::load() {
  // attempt has already turned a failure into the message line, so loading_ is cleared and loaded
  // is emitted after a failed start too, as long as the screen is still shown.
  co_await platform::outcome(platform::guarded(life_, attempt([this] { return startSequence(); })));
  if (!shown()) co_return;
  loading_ = false;
  rebuild();
  kickSync();
  emit loaded();
}

platform::Task<platform::Done> WorkspaceState::startSequence() {
  opened_ = storage::WorkspaceHost::open("velmar-workspace");
  // This plain pointer stays good when opened_ is moved into the synced store below, since the
  // move passes on ownership and leaves the object where it is. closeStores clears it before the
  // owner goes.
  local_ = opened_.get();
  store = local_;
  if (!shown()) {
    closeStores();
    co_return;
  }
  // The synced store wraps the local store and the sync bookkeeping.
  synced_ = std::make_unique<storage::SyncedWorkspace>(std::move(opened_), storage::WorkspaceHost::open("velmar-sync"));
  co_await platform::guarded(life_, synced_->initialize());
  // Only now does syncedStore() stop returning null. Until initialize has finished, store is still
  // the local store, and status and kick requests behave as if there were no sync.
  store = synced_.get();
  setSyncHooks();
  // This has to follow the switch of store: the organisation is built over whatever store points
  // to, and made earlier it would work on the local store directly.
  co_await platform::guarded(life_, openOrganisation(*this));
  database.store = store;
  database.zonesPath = assetPath("zones.cbor");
  database.itemWritten = [this](const std::string& id) { return afterDatabaseWrite(id); };

  // The two lists serve different ends: failures holds the "id: reason" texts for the message,
  // failed the bare ids that the opening loop skips. They are shared pointers because firstPass
  // fills them too.
  auto failures = std::make_shared<std::vector<std::string>>();
  auto failed = std::make_shared<std::set<std::string>>();
  std::vector<std::string> ids = co_await platform::guarded(life_, listItems());
  for (const std::string& id : ids) co_await platform::guarded(life_, firstPass(id, failures, failed));

  // Only the active item opens now; one that cannot open counts as a failed
  // item and the next one is tried. The others open on first selection.
  for (const std::string& id : openingOrder()) {
    // An item whose record could not be read is not tried again, so it appears once in the
    // message. With "report" failed and active, the loop goes on to "sales".
    if (failed->count(id)) continue;
    // outcome turns a failure into a result, so one bad item does not end the loop; the first
    // success does.
    auto opened = co_await platform::outcome(platform::guarded(life_, openItem(id)));
    if (!shown()) co_return;
    if (opened.ok()) break;
    failures->push_back(id + ": " + opened.failure().displayText());
    failed->insert(id);
  }

  // When another item opened in place of the active one, the active id has no editor and the
  // selection moves. This comes before the message is set because activateItem clears the message
  // line.
  if (!documents.editorFor(activeItem_)) activateItem(documents.firstOpen());
  if (failures->empty()) {
    message("");
  } else {
    std::string text = "Could not open " + std::to_string(failures->size()) + " saved item(s): ";
    // Two failures read "Could not open 2 saved item(s): report: reason; item-3: reason".
    for (size_t i = 0; i < failures->size(); ++i) text += (i ? "; " : "") + (*failures)[i];
    message(text);
  }
  sync();
}

// Reads one listed record: tombstones are noted, and the subject of every
// item that opens later is taken from its record, so that the tree lists it
// without a live editor.
platform::Task<platform::Done> WorkspaceState::firstPass(std::string id, std::shared_ptr<std::vector<std::string>> failures,
                                      std::shared_ptr<std::set<std::string>> failed) {
  // Failures are recorded here and not passed on, so the loop in startSequence goes on to the next
  // id.
  try {
    std::optional<storage::StoredItem> record = co_await platform::guarded(life_, readItem(id));
    if (!record) co_return;
    if (record->deleted) {
      // Marking the id as removed keeps it out of openingOrder.
      documents.setRemoved(id, true);
      co_await platform::guarded(life_, forgetOrganisationItem(id));
      co_return;
    }
    // Stored items get a whole tree row, while built-in and demo items only have their title
    // replaced. For other ids the record matters here only for its tombstone.
    if (isStoredItem(id)) {
      Value primary = recordSubject(*record);
      if (!primary.is_null()) documents.list(id, primary);
    } else if (opensOnSelection(id)) {
      // A built-in record without source opens from its asset, so there is no stored subject to
      // take a title from.
      if (isBuiltInItem(id) && record->source.empty()) co_return;
      Value primary = recordSubject(*record);
      if (!primary.is_null()) documents.setTitle(id, textOf(subject_row::title(primary)));
    }
  } catch (const platform::Failure& failure) {
    failures->push_back(id + ": " + failure.displayText());
    failed->insert(id);
  } catch (const std::exception& e) {
    failures->push_back(id + ": " + platform::Failure::of(e).displayText());
    failed->insert(id);
  }
}

std::vector<std::string> WorkspaceState::openingOrder() const {
  std::vector<std::string> order;
  // Removed and repeated ids are dropped, the first place winning. With "report" active the order
  // is report, sales, then the listed items; with "item-4" active it is item-4, report, sales,
  // then the rest.
  auto add = [&](const std::string& id) {
    if (!documents.removed(id) && std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  };
  if (opensOnSelection(activeItem_)) add(activeItem_);
  for (const char* builtIn : kBuiltInIds) add(builtIn);
  for (const auto& [id, row] : documents.listedItems()) add(id);
  return order;
}

platform::Task<platform::Done> WorkspaceState::activateFirst() {
  if (documents.anyOpen()) {
    activateItem(documents.firstOpen());
    co_return;
  }
  std::vector<std::string> order = openingOrder();
  // With nothing to open the id stays empty, and activateItem("") leaves the workspace with no
  // item and no subject.
  std::string id = order.empty() ? std::string() : order.front();
  if (!id.empty()) {
    platform::Result<platform::Done> opened = co_await platform::outcome(platform::guarded(life_, openItem(id)));
    if (!shown()) co_return;
    if (!opened.ok()) {
      // The selection is cleared before the message is set, since activateItem empties the message
      // line.
      activateItem("");
      message(opened.failure().displayText());
      co_return;
    }
  }
  activateItem(id);
}

// The live editor of a built-in, demo or stored item, from its record, or
// for a built-in or demo item without a stored source from its asset.
platform::Task<platform::Done> WorkspaceState::openItem(std::string id) {
  co_await platform::guarded(life_, openItemReading(std::move(id)));
}

platform::Task<std::optional<storage::StoredItem>> WorkspaceState::openItemReading(std::string id) {
  if (!store) throw platform::Failure::state("Open workspace storage first");
  std::optional<storage::StoredItem> record = co_await platform::guarded(life_, readItem(id));
  // A missing record means removal only for a stored item, which has no other source. A built-in
  // or demo item without a record falls back to its asset.
  if ((record && record->deleted) || (!record && isStoredItem(id)))
    throw platform::Failure::state("This document has been removed");
  // A "report" record with an empty source opens the asset text, yet its revision is still handed
  // to the editor below. A stored item uses its record even when the source is empty.
  bool stored = record && (!record->source.empty() || isStoredItem(id));
  Value source = stored ? Value::text(record->source) : Value::text(assetText(id));
  Value revision = record ? Value::text(record->revision) : Value();
  // Moved, the source's text is handed to the editor's worker, not copied.
  EditorPtr editor = co_await platform::guarded(life_, LiveEditor::open(std::move(source), revision));
  if (!shown()) {
    editor->close();
    co_return std::nullopt;
  }
  // The earlier editor is taken out only after the new one has opened, so a failed reopening
  // leaves the old editor in place.
  if (EditorPtr earlier = documents.takeEditor(id)) co_await platform::guarded(life_, earlier->close());
  documents.putEditor(id, editor);
  Value primary = primarySubject(observation::subjects(editor->observation()));
  // Only an item that already has a tree row gets it refreshed; opening does not add rows.
  if (!primary.is_null() && documents.listed(id)) documents.list(id, primary);
  if (!stored) co_return std::nullopt;
  co_return std::move(record);
}

Value WorkspaceState::recordSubject(const storage::StoredItem& record) {
  return primarySubject(EditorSession::subjectsOf(Value::text(record.source)));
}

platform::Task<platform::Done> WorkspaceState::afterDatabaseWrite(std::string id) {
  std::vector<std::string> written{id};
  // The false leaves out the reload of the database, which is where this write came from.
  co_await platform::guarded(life_, refreshSyncedDocuments(std::move(written), false));
  // The selection moves only if the user is still on the database page; otherwise a finished write
  // would pull them away from another item.
  if (!shown() || activeItem_ != "database") co_return;
  // A database just created from the studio page has no editor yet:
  // selecting it opens one, so that the studio stays on screen.
  if (documents.editorFor(id)) activateItem(id);
  else co_await platform::guarded(life_, select(id));
}

// ---- Helpers -------------------------------------------------------------------

platform::Task<platform::Done> WorkspaceState::attempt(std::function<platform::Task<platform::Done>()> action) {
  // The failure ends here: the returned task completes normally, so a caller that awaits attempt
  // cannot tell success from failure.
  platform::Result<platform::Done> result = co_await platform::outcome(platform::guarded(life_, runAction(std::move(action))));
  if (!result.ok()) message(result.failure().displayText());
}

// Not a coroutine itself: the catch covers exceptions thrown while the action makes its task, and
// failures inside the task travel with it. The action may be destroyed as soon as this returns, so
// its task should not rely on the lambda's captures.
platform::Task<platform::Done> WorkspaceState::runAction(std::function<platform::Task<platform::Done>()> action) {
  try {
    return action();
  } catch (const std::exception& e) {
    return platform::Task<platform::Done>::failed(platform::Failure::of(e));
  }
}

void WorkspaceState::message(const std::string& text) {
  if (!shown()) return;
  messageText_ = text;
  rebuild();
}

// Picks the first row whose kind is not "source": kinds source, grid give the grid row. If all
// rows are sources the first is used, and an empty or non-list value gives null.
Value WorkspaceState::primarySubject(const Value& subjects) {
  if (!subjects.is_list() || subjects.items().empty()) return Value();
  for (const Value& row : subjects.items())
    if (textOf(subject_row::kind(row)) != "source") return row;
  return subjects.items().front();
}

EditorPtr WorkspaceState::editorFor(const std::string& id) const { return documents.editorFor(id); }

EditorPtr WorkspaceState::session() const { return editorFor(activeItem_); }

// Every call renews all four keys and clears the link focus and the message line, even when the id
// is already active. Callers that have something to report must call message afterwards.
void WorkspaceState::activateItem(const std::string& id) {
  activeItem_ = id;
  focusLink_.reset();
  vectorStudioKey_ = nextKey_++;
  pixelStudioKey_ = nextKey_++;
  richDocumentKey_ = nextKey_++;
  gridKey_ = nextKey_++;
  activeSubject_.clear();
  if (EditorPtr editor = editorFor(id)) {
    Value primary = primarySubject(observation::subjects(editor->observation()));
    if (!primary.is_null()) activeSubject_ = textOf(subject_row::id(primary));
  }
  messageText_.clear();
  rebuild();
  sync();
}

void WorkspaceState::showSubject(const std::string& id) {
  activeSubject_ = id;
  rebuild();
}

void WorkspaceState::welcome() {
  if (!shown() || welcomed_) return;
  welcomed_ = true;
  rebuild();
}

// Each rebuild also offers the conflict merge a chance to run, with a null store until sync is in
// use. It does nothing after dispose, so late callbacks may call it.
void WorkspaceState::rebuild() {
  if (!shown()) return;
  scheduleDocumentMerge(*this, syncedStore());
  if (view_) view_->refresh();
  emit rebuilt();
}

std::string WorkspaceState::assetText(const std::string& id) const {
  std::string path = assetPath(id + ".tvrl");
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw platform::Failure::state("Could not load the asset assets/" + id + ".tvrl");
  // The file is opened without text translation and the string is built by size, so line endings
  // and zero bytes arrive unchanged.
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// ---- Store access --------------------------------------------------------------

platform::Task<std::vector<std::string>> WorkspaceState::listItems() {
  // A missing store gives a failed task, not a throw, so callers meet it at the same await as any
  // other storage failure. Listing and reading go to the local store, writing and removing to the
  // store in use.
  if (!local_) return platform::Task<std::vector<std::string>>::failed(platform::Failure::state("Open workspace storage first"));
  return local_->list();
}

platform::Task<std::optional<storage::StoredItem>> WorkspaceState::readItem(const std::string& id) {
  if (!local_) return platform::Task<std::optional<storage::StoredItem>>::failed(platform::Failure::state("Open workspace storage first"));
  return local_->read(id);
}

platform::Task<Value> WorkspaceState::writeItem(const std::string& id, const Value& text, const Value& expected) {
  if (!store) return platform::Task<Value>::failed(platform::Failure::state("Open workspace storage first"));
  std::optional<std::string> revision;
  // Only a text value counts as an expected revision; null or anything else is passed on as no
  // revision.
  if (expected.is_text()) revision = std::string(expected.text_view());
  platform::Promise<Value> written;
  store->write(id, textOf(text), revision).then([written](const platform::Result<std::string>& r) mutable {
    if (!r.ok()) return written.reject(r.failure());
    written.resolve(Value::text(r.value()));
  });
  return written.future();
}

LiveEditor::Writer WorkspaceState::writerFor(const std::string& id) {
  // The writer can outlive the workspace, and QPointer turns null when the widget is destroyed.
  // Between dispose and destruction the pointer is still set, but store is null, so writeItem
  // fails the write.
  QPointer<WorkspaceState> self(this);
  return [self, id](const Value& text, const Value& expected) {
    if (!self) return platform::Task<Value>::failed(platform::Failure::state("The workspace has closed"));
    return self->writeItem(id, text, expected);
  };
}

platform::Task<platform::Done> WorkspaceState::removeItemFromStore(const std::string& id, const Value& expected) {
  if (!store) return platform::Task<platform::Done>::failed(platform::Failure::state("Open workspace storage first"));
  std::optional<std::string> revision;
  if (expected.is_text()) revision = std::string(expected.text_view());
  return store->remove(id, revision);
}

// ---- The synced store -----------------------------------------------------------

void WorkspaceState::setSyncHooks() {
  // These hooks capture this, and a running synced store can outlive the state, so closeStores
  // must clear each one that is added here.
  synced_->onChanged = [this] {
    if (shown()) sync();
  };
  synced_->onDownloaded = [this](const std::set<std::string>& ids) {
    return refreshSyncedDocuments(std::vector<std::string>(ids.begin(), ids.end()));
  };
  synced_->canReplace = [this](const std::string& id) { return canReplace(id); };
  synced_->placeLike = [this](const std::string& from, const std::string& to) {
    // The hooks are set before openOrganisation runs, so the organisation can still be null;
    // placing the item is then skipped and counts as done.
    if (!organisation) return platform::Task<platform::Done>::resolved(platform::Done{});
    return organisation->edit("move-item", to, organisation->parentOf(from), "");
  };
  installAutomaticMerge(*synced_);
}

storage::SyncedWorkspace* WorkspaceState::syncedStore() const {
  // Both tests matter: synced_ exists while it is still initialising, before store points to it,
  // and the test for null keeps two null pointers from passing as a match.
  return synced_ && store == synced_.get() ? synced_.get() : nullptr;
}

bool WorkspaceState::syncOn() const { return syncedStore() != nullptr; }

void WorkspaceState::kickSync() {
  if (storage::SyncedWorkspace* synced = syncedStore()) synced->kick();
}

// A save the local store refused as a conflict reads as conflicting too,
// until a download replaces the item.
std::string WorkspaceState::syncStatus(const std::string& id) const {
  if (documents.saveRefused(id)) return "Saved on this device · review conflicting changes";
  storage::SyncedWorkspace* synced = syncedStore();
  return synced ? synced->status(id) : "Saved on this device";
}

bool WorkspaceState::conflicted(const std::string& id) const {
  storage::SyncedWorkspace* synced = syncedStore();
  return documents.saveRefused(id) || (synced && synced->conflicts().count(id) > 0);
}

// ---- Lifecycle -----------------------------------------------------------------

void WorkspaceState::didChangeAppLifecycleState(Qt::ApplicationState state) {
  if (!shown()) return;
  switch (state) {
    // Qt reports Inactive as soon as the application loses the front, so on a desktop switching to
    // another window already saves.
    case Qt::ApplicationInactive:
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      saveBeforeSuspension();
      break;
    case Qt::ApplicationActive:
      kickSync();
      break;
  }
}

void WorkspaceState::answerIntent(const std::string& intent, const ui::IntentAnswer& answer) {
  // The continuation captures the answer and not this, so it can run after the state has gone.
  answerIntentAsync(intent).then([answer](const platform::Result<platform::Done>& r) {
    if (r.ok()) return answer.resolve(ui::Json::object());
    const platform::Failure& f = r.failure();
    // State and Argument failures give their bare message, others the display text. Argument keeps
    // its kind; all the rest are answered as State.
    answer.reject(ui::UiError(f.kind() == platform::Failure::Kind::State || f.kind() == platform::Failure::Kind::Argument
                                  ? f.message()
                                  : f.displayText(),
                              f.kind() == platform::Failure::Kind::Argument ? ui::UiError::Kind::Argument
                                                                  : ui::UiError::Kind::State));
  });
}

platform::Task<platform::Done> WorkspaceState::answerIntentAsync(std::string intent) {
  // The flush comes first, and if it fails the undo or redo is not run. An intent that no branch
  // matches changes nothing and is answered as a success.
  if (intent == "undo" || intent == "redo") {
    co_await platform::guarded(life_, flushEditors());
    co_await platform::guarded(life_, command(intent));
  } else if (intent == "download") {
    co_await platform::guarded(life_, download());
  } else if (intent == "preview") {
    co_await platform::guarded(life_, flushEditors());
    EditorPtr editor = session();
    if (!editor) throw platform::Failure::state("Select a document first");
    Value source = co_await platform::guarded(life_, editor->inspectSource());
    if (!shown()) co_return;
    platform::Promise<platform::Done> closed;
    QDialog* page = velmar::viewer::openPreview(dialogParent(), textOf(source), previewAssetFolder());
    connect(page, &QDialog::finished, this, [closed](int) mutable { closed.resolve({}); });
    // The intent stays unanswered until the preview dialog has finished.
    co_await closed.future();
  }
}

QWidget* WorkspaceState::dialogParent() { return view_ ? view_->widget() : this; }

platform::Task<platform::Done> openOrganisation(WorkspaceState& state) {
  if (state.organisation) state.organisation->dispose();
  if (!state.store) throw platform::Failure::state("Open workspace storage first");
  state.organisation = std::make_shared<WorkspaceOrganisation>(*state.store);
  WorkspaceState* self = &state;
  // The listener holds a plain pointer, so it must check this token before it calls shown() on the
  // state.
  std::weak_ptr<void> life = state.life();
  state.organisation->listen([self, life] {
    if (!life.expired() && self->shown()) self->rebuild();
  });
  co_await platform::guarded(state.life(), state.organisation->reload());
}

void WorkspaceState::dispose() {
  // The destructor calls dispose again, so a second call must do nothing.
  if (disposed_) return;
  if (copyNoticeTimer_) copyNoticeTimer_->stop();
  if (organisation) organisation->dispose();
  organisation.reset();
  if (auto* app = QCoreApplication::instance()) disconnect(app, nullptr, this, nullptr);
  for (const std::string& id : documents.timed()) {
    // A reference to the pointer in the item's record, so that setting it to null below clears the
    // record itself. deleteLater allows for dispose being reached from the timer's own handler.
    QTimer*& timer = documents.item(id).save.timer;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
  }
  for (const auto& [id, editor] : documents.openEditors()) editor->close();
  // From here message and rebuild do nothing, so the closing steps below cannot redraw the screen.
  disposed_ = true;
  // Before the stores close: an owed checkpoint is handed to the store.
  database.dispose();
  closeStores();
  commandBar_->onChange = nullptr;
  commandBar_->onIntent = nullptr;
}

void WorkspaceState::closeStores() {
  // The plain pointers go first, so a late store call fails with "Open workspace storage first"
  // and does not reach a store that is closing.
  store = nullptr;
  local_ = nullptr;
  database.store = nullptr;
  if (synced_) {
    synced_->onChanged = nullptr;
    synced_->onDownloaded = nullptr;
    synced_->canReplace = nullptr;
    synced_->automaticMerge = nullptr;
    synced_->placeLike = nullptr;
    if (synced_->isRunning()) {
      // The run ends on its own; the store closes after it, then goes.
      storage::SyncedWorkspace* running = synced_.release();
      running->close().then([running](const platform::Result<platform::Done>&) { running->deleteLater(); });
    } else {
      // The local stores' destructors wait for their queued writes, then
      // release the lock.
      synced_.reset();
    }
  }
  // Still holds a store only when the screen closed before the synced store took it over; after
  // that move it is already null.
  opened_.reset();
}

}  // namespace workspace
