// UiRuntime's state, references and host exchange. References are resolved
// on a loop over the frames they pass through, never by recursion; a frame's
// list is looked up among the frames outside it, the only ones that existed
// when the builder made the frame, so a frame that names its own item in
// its list's path cannot loop.
#include "interface/runtime.h"

#include <algorithm>

#include "interface/json.h"
#include "interface/limits.h"
#include "interface/internal/registered.h"
#include "interface/text_controller.h"

namespace ui {

namespace {

// The segments are views into path, so its text must outlive them. There is always at least one
// segment, possibly empty, which lets callers read segments[0] unchecked.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

// The innermost frame of scope[0, end) whose item name is `as`; end when none.
size_t findFrame(const Scope& scope, size_t end, std::string_view as) {
  for (size_t i = end; i-- > 0;) {
    if (scope[i].as == as) return i;
  }
  // "Not found" is scope.size() even when end is smaller, and callers test for that value.
  return scope.size();
}

// Applies map keys in turn; a null (or missing key) on the way gives null.
const Json* applyKeys(const Json* v, const std::vector<std::string_view>& segments, size_t from,
                      std::string_view path) {
  for (size_t i = from; i < segments.size(); ++i) {
    // Null is tested before the map check: reading through a null gives null, but reading a key of
    // a number, text or list fails.
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) fail("Reference reads a key of a value that is not a map: " + std::string(path));
    const auto found = v->find(segments[i]);
    if (found == v->end()) return nullptr;
    v = &*found;
  }
  return v;
}

// The value a path names in the state, or nullptr for null. Item names are
// followed through their frames down to a "state" path.
const Json* resolve(const Json& state, std::string_view path, const Scope& scope, size_t end) {
  struct Link {
    const Frame* frame;
    std::vector<std::string_view> segments;
  };
  // First the frames are collected from the item name outward, then their indices are applied from
  // the outermost frame back in. With "cell" as item 2 of "row.cells" and "row" as item 1 of
  // "state.rows", "cell.name" reads rows, then [1].cells, then [2].name.
  std::vector<Link> chain;
  std::vector<std::string_view> segments = splitPath(path);
  const Json* v = nullptr;
  while (true) {
    if (segments[0] == "state") {
      if (segments.size() < 2) return nullptr;
      const auto found = state.find(segments[1]);
      v = applyKeys(found == state.end() ? nullptr : &*found, segments, 2, path);
      break;
    }
    const size_t at = findFrame(scope, end, segments[0]);
    // An unknown item name reads as null, whereas locate() fails on one.
    if (at == scope.size() || at >= end) return nullptr;
    chain.push_back({&scope[at], std::move(segments)});
    // end shrinks at each step, which both hides the frame from its own list path and guarantees
    // that the loop finishes.
    end = at;
    segments = splitPath(scope[at].of);
  }
  for (size_t i = chain.size(); i-- > 0;) {
    const Frame& frame = *chain[i].frame;
    // A list that is gone or too short is a failure here, not a null. The sign is tested before
    // the cast, since a negative index would turn into a huge unsigned one.
    if (!v || !v->is_array() || frame.index < 0 || static_cast<uint64_t>(frame.index) >= v->size()) {
      fail("Item is no longer in its list: " + std::string(path));
    }
    v = applyKeys(&(*v)[static_cast<size_t>(frame.index)], chain[i].segments, 1, path);
  }
  return v;
}

}  // namespace

// ---- Construction and reset --------------------------------------------------

UiRuntime::UiRuntime(Document document, QObject* parent)
    : QObject(parent), document_(std::move(document)), S_(std::make_unique<Json>(Json::object())),
      emits_(std::make_unique<Json>(Json::array())) {
  if (!document_ || !document_->is_object() || !document_->contains("state") ||
      !(*document_)["state"].is_object()) {
    fail("Interface document has no state map");
  }
  resetState();
}

UiRuntime::~UiRuntime() = default;

void UiRuntime::resetState() {
  // The controllers are cleared but stay in the map, so pointers handed out by controller() are
  // not replaced by a reset.
  for (auto& [path, controller] : controllers_) controller->clear();
  // Intents still queued and answers still pending carry the old number; deliver(), answer() and
  // report() drop them, so they cannot touch the fresh state.
  ++generation_;
  Json state = Json::object();
  for (const auto& [key, declaration] : (*document_)["state"].items()) {
    const bool declared = declaration.is_object() && declaration.contains("initial");
    // A declaration without "initial" still gets its key, holding null.
    state[key] = declared ? clone(declaration["initial"]) : Json();
  }
  *S_ = std::move(state);
  open_.clear();
  sel_.clear();
  invalid_.clear();
  flagsChanged();
  *emits_ = Json::array();
}

void UiRuntime::setOpen(const std::string& key, bool open) {
  open_[key] = open;
  flagsChanged();
  dirty_ = true;
}

void UiRuntime::select(const std::string& nodePath, int64_t position) {
  sel_[nodePath] = position;
  flagsChanged();
  dirty_ = true;
}

// ---- References ------------------------------------------------------------------

Json UiRuntime::refRead(std::string_view path, const Scope& scope) const {
  if (!buildLog_) return refValue(path, scope);
  Json result;
  UiBuildLog* log = nullptr;
  {
    const LogPause pause(*this);
    log = pause.log;
    // The value is read while logging is paused and then logged as a single entry with its path,
    // scope and result, so that readsUnchanged() can repeat the read.
    result = refValue(path, scope);
  }
  log->entries.push_back({UiBuildLog::Kind::Read, Json(), std::string(path), scope, result, 0});
  return result;
}

Json UiRuntime::refValue(std::string_view path, const Scope& scope) const {
  const Json* v = resolve(*S_, path, scope, scope.size());
  return v ? *v : Json();
}

// Returns the map that holds the last key and leaves that key in lastKey; the key itself need not
// exist yet. For "state.a.b" that is the map at "a" with "b". The pointer goes into the live
// state, so use it before anything else changes the state.
Json* UiRuntime::locate(std::string_view path, const Scope& scope, std::string* lastKey) {
  const std::string text(path);
  const std::vector<std::string_view> segments = splitPath(path);
  // A bare item name has one segment and cannot be written: only keys inside an item can, not the
  // item as a whole.
  if (segments.size() < 2) fail("unwritable reference: " + text);
  *lastKey = std::string(segments.back());
  const Json* container = nullptr;
  size_t from = 0;
  if (segments[0] == "state") {
    if (segments.size() == 2) return S_.get();
    const auto found = S_->find(segments[1]);
    if (found == S_->end() || found->is_null()) fail("Cannot write through a missing value: " + text);
    container = &*found;
    from = 2;
  } else {
    const size_t at = findFrame(scope, scope.size(), segments[0]);
    if (at == scope.size()) fail("unwritable reference: " + text);
    // Passing at as the end resolves the list among the outer frames only, as reads do.
    const Json* list = resolve(*S_, scope[at].of, scope, at);
    const int64_t index = scope[at].index;
    if (!list || !list->is_array() || index < 0 || static_cast<uint64_t>(index) >= list->size()) {
      fail("Item is no longer in its list: " + text);
    }
    container = &(*list)[static_cast<size_t>(index)];
    from = 1;
  }
  // Stops before the last segment. Missing maps on the way are not created; the write fails
  // instead.
  for (size_t i = from; i + 1 < segments.size(); ++i) {
    if (!container->is_object()) fail("Cannot write into a value that is not a map: " + text);
    const auto found = container->find(segments[i]);
    if (found == container->end() || found->is_null()) fail("Cannot write through a missing value: " + text);
    container = &*found;
  }
  if (!container->is_object()) fail("Cannot write into a value that is not a map: " + text);
  // The container lives in S_, which this object owns and may change.
  return const_cast<Json*>(container);
}

void UiRuntime::refWrite(std::string_view path, const Scope& scope, const Json& value) {
  // Set before the checks, so it stays set even when the write fails.
  dirty_ = true;
  const size_t segments = static_cast<size_t>(std::count(path.begin(), path.end(), '.')) + 1;
  // The path's segments count towards the depth: "state.a.b" has 3, which leaves 157 of the 160
  // levels for the value.
  if (static_cast<size_t>(depthOf(value)) + segments > static_cast<size_t>(kMaxStateDepth)) {
    fail("State value is nested too deeply: " + std::string(path));
  }
  // Copied before the container is touched, because value may itself refer to a part of the state
  // that the assignment replaces.
  Json copy = clone(value);
  std::string key;
  Json* container = locate(path, scope, &key);
  (*container)[key] = std::move(copy);
}

UiTextController* UiRuntime::controller(const std::string& nodePath, const QString& text) {
  UiTextController*& slot = controllers_[nodePath];
  if (!slot) slot = new UiTextController(this);
  // Equal text is not set again, so a rebuild with an unchanged value leaves the controller alone.
  if (slot->text() != text) slot->setText(text);
  if (buildLog_) buildLog_->entries.push_back({UiBuildLog::Kind::Controller, Json(text.toStdString()), nodePath, {}, Json(), 0});
  return slot;
}

const UiTextController* UiRuntime::existingController(const std::string& nodePath) const {
  const auto found = controllers_.find(nodePath);
  const UiTextController* controller = found == controllers_.end() ? nullptr : found->second;
  // A missing controller is logged as null, so one that appears later counts as a change, even
  // with empty text.
  if (buildLog_) {
    buildLog_->entries.push_back({UiBuildLog::Kind::Typed, Json(), nodePath, {},
                                  controller ? Json(controller->text().toStdString()) : Json(), 0});
  }
  return controller;
}

// ---- Build logs --------------------------------------------------------------------

namespace {

// Equal as values and as kinds: 1 and 1.0 display differently.
bool identical(const Json& a, const Json& b) {
  // An explicit work list replaces recursion, so deep nesting does not use up the call stack.
  std::vector<std::pair<const Json*, const Json*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    // Equal sizes are also what lets the loops below walk both values by the end of x alone.
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (x->is_object()) {
      auto i = x->begin();
      auto j = y->begin();
      for (; i != x->end(); ++i, ++j) {
        if (i.key() != j.key()) return false;
        work.emplace_back(&*i, &*j);
      }
    } else if (x->is_array()) {
      for (size_t k = 0; k < x->size(); ++k) work.emplace_back(&(*x)[k], &(*y)[k]);
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns the previous log so that a caller can put it back when its own logging ends.
UiBuildLog* UiRuntime::setBuildLog(UiBuildLog* log) const {
  UiBuildLog* before = buildLog_;
  buildLog_ = log;
  return before;
}

// Logs the version and not the flags, so a different version later counts as a change whichever
// flag caused it.
void UiRuntime::noteFlags() const {
  if (buildLog_) buildLog_->entries.push_back({UiBuildLog::Kind::Flags, Json(), {}, {}, Json(), flagsVersion_});
}

// Repeats each logged read against the present state and stops at the first difference. The
// unlogged variants are called, with logging paused, so checking a log does not add to one.
bool UiRuntime::readsUnchanged(const UiBuildLog& log) const {
  if (log.opaque) return false;
  if (log.later && !readsUnchanged(*log.later)) return false;
  const LogPause pause(*this);
  bool same = true;
  try {
    for (const UiBuildLog::Entry& entry : log.entries) {
      switch (entry.kind) {
        case UiBuildLog::Kind::Eval:
          same = identical(evValue(entry.value, entry.scope, nullptr), entry.result);
          break;
        case UiBuildLog::Kind::Read:
          same = identical(refValue(entry.text, entry.scope), entry.result);
          break;
        case UiBuildLog::Kind::Message:
          same = identical(Json(messageText(entry.value, entry.scope)), entry.result);
          break;
        case UiBuildLog::Kind::Flags:
          same = entry.version == flagsVersion_;
          break;
        case UiBuildLog::Kind::Typed: {
          const auto found = controllers_.find(entry.text);
          same = identical(found == controllers_.end() ? Json() : Json(found->second->text().toStdString()),
                           entry.result);
          break;
        }
        // These two kinds record writes, which have no result to compare; repeatWrites() carries
        // them out again.
        case UiBuildLog::Kind::Controller:
        case UiBuildLog::Kind::Constraints:
          break;
      }
      if (!same) break;
    }
  } catch (const UiError&) {
    // A read that now fails counts as changed, and its failure does not leave this function.
    same = false;
  }
  return same;
}

// For a caller that keeps a built result instead of building again: it redoes the controller texts
// and constraint registrations the build made. The pause matters because controller() would
// otherwise log the repeated call as a new one.
void UiRuntime::repeatWrites(const UiBuildLog& log) {
  const LogPause pause(*this);
  if (log.later) repeatWrites(*log.later);
  for (const UiBuildLog::Entry& entry : log.entries) {
    if (entry.kind == UiBuildLog::Kind::Controller) {
      controller(entry.text, QString::fromStdString(entry.value.get<std::string>()));
    } else if (entry.kind == UiBuildLog::Kind::Constraints) {
      registerConstraints(entry.text, entry.value, entry.scope);
    }
  }
}

// ---- Host exchange ---------------------------------------------------------------

void UiRuntime::applyHostState(const Json& patch) {
  if (!patch.is_object()) throw UiError("Host state is not a map", UiError::Kind::Argument);
  const Json& declarations = (*document_)["state"];
  // The whole patch is checked before anything is stored, so a refused patch leaves the state as
  // it was.
  for (const auto& [key, value] : patch.items()) {
    if (!declarations.contains(key)) {
      throw UiError("Host wrote undeclared state: " + key, UiError::Kind::Argument);
    }
    // The added 1 is the state map itself, so a value may be at most 159 deep.
    if (depthOf(value) + 1 > kMaxStateDepth) {
      throw UiError("Host wrote state nested too deeply: " + key, UiError::Kind::Argument);
    }
  }
  // Each key replaces its whole former value; nested maps are not merged.
  for (const auto& [key, value] : patch.items()) (*S_)[key] = clone(value);
  if (onChange) {
    // A copy is called because the handler may assign onChange while it runs. No member is used
    // after the call.
    const ChangeHandler notify = onChange;
    notify();
  }
}

void UiRuntime::emitIntent(const Json& effect, const Scope& scope) {
  Json entry = Json::object();
  entry["intent"] = effect.contains("intent") ? effect["intent"] : Json();
  // The payload is evaluated now, so the handler gets the values from the time of emission even if
  // later effects change the state before delivery.
  entry["payload"] = effect.contains("payload") ? evDeep(effect["payload"], scope) : Json::object();
  emits_->push_back(entry);
  // The intent is already recorded in emits_ at this point, with or without a handler.
  if (!onIntent) return;
  // A queued call on this object's thread: it runs after the current event,
  // its effect list and its change notice, in the order of emission, and is
  // dropped with the runtime.
  QMetaObject::invokeMethod(
      this, [this, entry = std::move(entry), handler = onIntent, generation = generation_]() {
        deliver(entry, handler, generation);
      },
      Qt::QueuedConnection);
}

void UiRuntime::deliver(const Json& entry, IntentHandler handler, uint64_t generation) {
  if (generation != generation_) return;
  // The handler may destroy this runtime; a failure it raises afterwards has
  // nobody left to report to.
  const QPointer<UiRuntime> alive(this);
  try {
    const Json& intent = entry["intent"];
    if (!intent.is_string()) fail("Intent has no name");
    const Json& payload = entry["payload"];
    if (!payload.is_object()) fail("Intent payload is not a map");
    IntentAnswer answer;
    answer.runtime_ = this;
    answer.generation_ = generation;
    // Copies of the answer share this flag, so only the first resolve() or reject() among them
    // takes effect.
    answer.answered_ = std::make_shared<bool>(false);
    handler(intent.get<std::string>(), clone(payload), answer);
  } catch (const UiError& failure) {
    // report() reads members, so it may run only while the runtime still exists.
    if (alive) report(generation, failure);
  } catch (const std::exception& failure) {
    if (alive) report(generation, UiError(failure.what()));
  }
}

// A patch that applyHostState() refuses goes to onError and is not thrown back at the host code
// that called resolve().
void UiRuntime::answer(uint64_t generation, const Json& patch) {
  if (generation != generation_) return;
  try {
    applyHostState(patch);
  } catch (const UiError& failure) {
    report(generation, failure);
  } catch (const std::exception& failure) {
    report(generation, UiError(failure.what()));
  }
}

void UiRuntime::report(uint64_t generation, const UiError& failure) {
  // Without an onError handler, or after a reset, the failure is dropped silently.
  if (generation != generation_ || !onError) return;
  const ErrorHandler handler = onError;
  handler(failure);
}

void IntentAnswer::resolve(const Json& patch) const {
  // An answer that was never tied to a delivery has no flag and is ignored. The flag is set before
  // the patch is applied, so a nested call from onChange does nothing, and a refused patch cannot
  // be followed by a second try.
  if (!answered_ || *answered_) return;
  *answered_ = true;
  if (runtime_) runtime_->answer(generation_, patch);
}

void IntentAnswer::reject(const UiError& failure) const {
  if (!answered_ || *answered_) return;
  *answered_ = true;
  if (runtime_) runtime_->report(generation_, failure);
}

}  // namespace ui
