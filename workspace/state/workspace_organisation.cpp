// The folder organisation's handle. State lives in a shared block that the
// queued steps hold, so a step that ends after the handle was destroyed
// still finds what it touches; once disposed, queued operations that have
// not begun fail, and a publish that ends notifies nobody.
#include "workspace/state/workspace_organisation.h"

#include <optional>
#include <utility>

#include "document/records/organisation.h"
#include "document/velmar.h"
#include "notation/text.h"
#include "storage/storage.h"
#include "value/runtime.h"
#include "workspace/hosting/hosting.h"
#include "platform/future.h"

namespace workspace {

using rt::Value;
namespace view = velmar::records;

// What the handle and its queued steps share. The store is a plain pointer that the block does not
// own, so the store must outlive the steps. `pending` is the end of the chain and starts out
// resolved, so the first operation need not wait. `liveId` names the first copy until a read finds
// another.
struct WorkspaceOrganisation::State {
  storage::WorkspaceStore* store;
  std::vector<OrganisationFolder> folders;
  std::map<std::string, std::string> itemFolders;
  std::vector<std::function<void()>> listeners;
  platform::Task<platform::Done> pending = platform::Task<platform::Done>::resolved(platform::Done{});
  bool disposed = false;
  std::string liveId = kOrganisationItem;
};

namespace {

using StatePtr = std::shared_ptr<WorkspaceOrganisation::State>;

// The live copy: its id and its record, none when nothing is stored yet.
struct Copy {
  // With no record, `id` is still the place where the first write creates the organisation.
  std::string id;
  std::optional<storage::StoredItem> record;
};

constexpr const char* kDefaultSource = "%tavrel 0 velmar/organisation/v0\nworkspace {}";

Value library(std::string_view command, Value arguments) {
  return velmar::f_velmar(Value::list({Value::text(command), Value(), std::move(arguments)}));
}

std::string textOf(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// Reads copy n and, past a tombstone, the copies after it.
platform::Task<Copy> findCopy(const StatePtr& state, int n) {
  // With the limit at 64, n runs from 0 to 63, which covers the plain id and the suffixes "-2" to
  // "-64".
  if (n >= kMaxOrganisationCopies)
    return platform::Task<Copy>::failed(platform::Failure::state("The folder organisation was removed too often to be kept"));
  std::string id = WorkspaceOrganisation::copyId(n);
  return state->store->read(id)
      .andThen<Copy>([state, id, n](const std::optional<storage::StoredItem>& record) -> platform::Task<Copy> {
        // If the plain id is a tombstone, the search goes on with n = 1, the id ending in "-2". An
        // id with no record at all ends the search as well.
        if (record && record->deleted) return findCopy(state, n + 1);
        state->liveId = id;
        return platform::Task<Copy>::resolved(Copy{id, record});
      });
}

// Builds the folders and placements in locals first and then moves both into the state, so a
// library call that throws leaves the old view whole.
void publish(const StatePtr& state, const Value& organisation) {
  Value shown = library("organisation-view", Value::list({organisation}));
  std::vector<OrganisationFolder> folders;
  Value shown_folders = rt::r_list(view::organisation_view::folders(shown));
  for (const Value& row : shown_folders.items())
    folders.push_back({textOf(view::folder_row::id(row)), textOf(view::folder_row::name(row)),
                       textOf(view::folder_row::parent(row))});
  std::map<std::string, std::string> placements;
  Value shown_placements = rt::r_list(view::organisation_view::placements(shown));
  for (const Value& pair : shown_placements.items())
    placements[textOf(view::placement::item(pair))] = textOf(view::placement::folder(pair));
  state->folders = std::move(folders);
  state->itemFolders = std::move(placements);
  // The view is already replaced at this point; disposal only silences the listeners.
  if (state->disposed) return;
  // Iterates over a copy, because a listener may call `listen` or `dispose` and change the list
  // during the loop.
  auto listeners = state->listeners;
  for (auto& listener : listeners) listener();
}

// Runs `operation` after everything queued before it, whatever their outcome.
platform::Task<platform::Done> enqueue(const StatePtr& state, std::function<platform::Task<platform::Done>()> operation) {
  platform::Promise<platform::Done> mine;
  // The previous result is ignored, so one failed step does not stop those behind it. Disposal is
  // checked when the turn comes, not when the step is queued.
  state->pending.then([state, mine, operation = std::move(operation)](const platform::Result<platform::Done>&) mutable {
    if (state->disposed) return mine.reject(platform::Failure::state("The workspace has closed"));
    platform::Task<platform::Done> run = platform::Task<platform::Done>::resolved(platform::Done{}).andThen<platform::Done>([operation](const platform::Done&) { return operation(); });
    run.then([mine](const platform::Result<platform::Done>& r) mutable { mine.settle(r); });
  });
  // The next operation now waits for this one. With edits A and B queued in turn, B hangs on A's
  // future and reads the store only after A has settled.
  state->pending = mine.future();
  return mine.future();
}

platform::Task<platform::Done> reloadStep(const StatePtr& state) {
  return findCopy(state, 0).andThen<platform::Done>([state](const Copy& copy) {
    // A missing record shows a new, empty-handed organisation from the library; nothing is written
    // to the store by a reload.
    Value organisation = copy.record ? rootOf(text::parse(copy.record->source)) : library("organisation-new", Value::list({}));
    publish(state, organisation);
    return platform::Task<platform::Done>::resolved(platform::Done{});
  });
}

platform::Task<platform::Done> editStep(const StatePtr& state, Value arguments) {
  return findCopy(state, 0).andThen<platform::Done>([state, arguments](const Copy& copy) {
    // Without a record the default source supplies only the document that the new value is
    // formatted into; the value to edit comes from the library.
    Value parsed = text::parse(copy.record ? copy.record->source : kDefaultSource);
    Value base = copy.record ? rootOf(parsed) : library("organisation-new", Value::list({}));
    // The request is the organisation followed by the arguments, which `edit` passes as command,
    // identity, folder and name: five values in that order.
    rt::ValueList request{base};
    for (const Value& a : arguments.items()) request.push_back(a);
    Value changed = library("organisation-edit", Value::list(std::move(request)));
    std::string source(formatWith(parsed, changed, true).text_view());
    std::optional<std::string> expected;
    // The write names the revision that was read, or none when there was no record. Publishing
    // waits for the write to succeed.
    if (copy.record) expected = copy.record->revision;
    return state->store->write(copy.id, source, expected).andThen<platform::Done>([state, changed](const std::string&) {
      publish(state, changed);
      return platform::Task<platform::Done>::resolved(platform::Done{});
    });
  });
}

}  // namespace

WorkspaceOrganisation::WorkspaceOrganisation(storage::WorkspaceStore& store)
    : state_(std::make_shared<State>()) {
  state_->store = &store;
}

WorkspaceOrganisation::~WorkspaceOrganisation() { dispose(); }

std::string WorkspaceOrganisation::copyId(int n) {
  std::string id(kOrganisationItem);
  if (n == 0) return id;
  id += '-';
  // The suffix is one more than n, so n = 1 gives "-2" and no id ends in "-1".
  id += std::to_string(n + 1);
  return id;
}

bool WorkspaceOrganisation::holds(std::string_view id) {
  std::string_view base = kOrganisationItem;
  if (id == base) return true;
  if (id.size() <= base.size() || id.substr(0, base.size()) != base || id[base.size()] != '-') return false;
  std::string_view digits = id.substr(base.size() + 1);
  // Three digits at most keep the sum below 1000, so it cannot overflow, and refusing a leading
  // zero leaves one spelling per copy. "-2" and "-64" pass; "-1", "-02" and "-65" do not.
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 2 && n <= kMaxOrganisationCopies;
}

platform::Task<platform::Done> WorkspaceOrganisation::reload() {
  auto state = state_;
  return enqueue(state, [state] { return reloadStep(state); });
}

platform::Task<platform::Done> WorkspaceOrganisation::edit(const std::string& command, const std::string& identity,
                                        const std::string& folder, const std::string& name) {
  auto state = state_;
  return enqueue(state, [state, command, identity, folder, name] {
    // Values belong to the interface thread and are made when the step runs.
    return editStep(state, Value::list({Value::text(command), Value::text(identity), Value::text(folder),
                                        Value::text(name)}));
  });
}

// Both references point into the shared state, and the next publish replaces what they show, so
// copy what must last longer.
const std::vector<OrganisationFolder>& WorkspaceOrganisation::folders() const { return state_->folders; }
const std::map<std::string, std::string>& WorkspaceOrganisation::itemFolders() const { return state_->itemFolders; }

std::string WorkspaceOrganisation::parentOf(const std::string& itemId) const {
  auto found = state_->itemFolders.find(itemId);
  return found == state_->itemFolders.end() ? std::string() : found->second;
}

std::string WorkspaceOrganisation::newIdentity() { return randomIdentity("folder-"); }

void WorkspaceOrganisation::listen(std::function<void()> listener) {
  // A listener added after disposal is dropped without notice.
  if (!state_->disposed) state_->listeners.push_back(std::move(listener));
}

void WorkspaceOrganisation::dispose() {
  // A step already running is not stopped and may still write to the store. Calling this twice
  // does no harm, and the destructor relies on that.
  state_->disposed = true;
  state_->listeners.clear();
}

bool WorkspaceOrganisation::disposed() const { return state_->disposed; }
std::string WorkspaceOrganisation::liveId() const { return state_->liveId; }

platform::Task<platform::Done> changeFolders(const std::shared_ptr<WorkspaceOrganisation>& organisation, const FolderChangeSeams& seams,
                          const std::string& command, const std::string& identity, const std::string& folder,
                          const std::string& name) {
  std::string id = organisation->liveId();
  // Without a conflict check, or without a conflict, the edit is queued directly and the review is
  // skipped.
  if (!seams.inConflict || !seams.inConflict(id)) return organisation->edit(command, identity, folder, name);
  // Held weakly so that an open review does not keep the handle alive; if it goes meanwhile, the
  // request fails.
  std::weak_ptr<WorkspaceOrganisation> weak = organisation;
  auto gone = [] { return platform::Failure::state("The workspace has closed"); };
  platform::Task<platform::Done> reviewed = seams.review ? seams.review(id) : platform::Task<platform::Done>::resolved(platform::Done{});
  platform::Promise<platform::Done> done;
  // How the review ended does not matter, nor does the outcome of the reload; only the conflict
  // check after them decides. A missing `review` counts as one that ended at once.
  reviewed.then([=](const platform::Result<platform::Done>&) mutable {
    auto handle = weak.lock();
    if (!handle) return done.reject(gone());
    handle->reload().then([=](const platform::Result<platform::Done>&) mutable {
      auto again = weak.lock();
      if (!again) return done.reject(gone());
      // The id is asked for again because the reload may have moved past a tombstone to a
      // successor, say from the plain id to "-2".
      if (seams.inConflict(again->liveId())) return done.reject(platform::Failure(platform::Failure::Kind::Other, kFolderChangeDropped));
      again->edit(command, identity, folder, name).then([done](const platform::Result<platform::Done>& r) mutable { done.settle(r); });
    });
  });
  return done.future();
}

}  // namespace workspace
