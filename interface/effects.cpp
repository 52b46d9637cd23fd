// Effects and constraints: UiRuntime::runEffects, checkConstraints and the
// registry the surface builder fills. A run records the display texts of the
// state for "changed", performs its effects in order and sends at most one
// change notice. Every value an effect stores is a deep copy ("set"
// included), so a literal of the shared document never enters the state.
#include <cmath>

#include "interface/json.h"
#include "interface/internal/registered.h"
#include "interface/runtime.h"

namespace ui {
namespace {

// The returned text is a reference into the effect itself, so it stays valid only while the effect
// does; callers use it as the path while the effect runs. A missing key, a value that is no
// reference and a reference whose "$ref" is not a text all fail with the same message.
const std::string& refPath(const Json& effect, const char* key) {
  const auto found = effect.find(key);
  if (found == effect.end() || !isRef(*found) || !(*found)["$ref"].is_string()) {
    std::string message = "Effect has no reference under ";
    message.append(key);
    fail(message);
  }
  return (*found)["$ref"].get_ref<const std::string&>();
}

// An absent key and an explicit null look the same to callers: both give null. The shared static
// null lets the result be a reference in either case.
const Json& member(const Json& effect, const char* key) {
  static const Json missing;
  const auto found = effect.find(key);
  return found == effect.end() ? missing : *found;
}

}  // namespace

void UiRuntime::runEffects(const Json& effects, const Scope& scope) {
  if (effects.is_null()) return;
  if (!effects.is_array()) fail("Effect list is not a list");
  inEffects_ = true;
  baseline_.clear();
  // "changed" compares with the state as the list began; an empty list
  // (a field's change announced) asks nothing of it.
  if (!effects.empty())
    for (const auto& [key, value] : S_->items()) baseline_["state." + key] = display(value);
  // Each guard is evaluated just before its own effect, so it sees what the earlier effects of the
  // list stored. Effects are not rolled back when a later one fails.
  try {
    for (const Json& effect : effects) {
      if (!effect.is_object()) fail("Effect is not a map");
      const Json& guard = member(effect, "when");
      if (!guard.is_null() && !isTrue(ev(guard, scope))) continue;
      runEffect(effect, scope);
    }
  } catch (...) {
    // What the earlier effects changed stays, and is announced.
    inEffects_ = false;
    if (dirty_) {
      // Cleared before the handler is called, so a list of effects the handler runs in turn does
      // not announce this same change again.
      dirty_ = false;
      if (onChange) {
        // The handler is called through a copy, which stays alive even if the call replaces or
        // clears onChange.
        const ChangeHandler notify = onChange;
        notify();
      }
    }
    throw;
  }
  // Reset before the notice goes out, so "changed" already gives false for whatever the handler
  // evaluates.
  inEffects_ = false;
  if (dirty_) {
    dirty_ = false;
    if (onChange) {
      const ChangeHandler notify = onChange;
      notify();
    }
  }
}

void UiRuntime::runEffect(const Json& effect, const Scope& scope) {
  const Json& name = member(effect, "do");
  if (!name.is_string()) fail("Effect \"do\" is not a text");
  const std::string& op = name.get_ref<const std::string&>();
  if (op == "set") {
    refWrite(refPath(effect, "at"), scope, ev(member(effect, "value"), scope));
  } else if (op == "toggle") {
    const std::string& path = refPath(effect, "at");
    refWrite(path, scope, !isTrue(refRead(path, scope)));
  } else if (op == "append") {
    const std::string& path = refPath(effect, "at");
    Json list = refRead(path, scope);
    // A null target counts as an empty list, so the first append to a state without a value
    // creates the list. Any other kind that is not a list fails.
    if (list.is_null()) list = Json::array();
    if (!list.is_array()) fail("Cannot append to a value that is not a list: " + path);
    list.push_back(evDeep(member(effect, "value"), scope));
    refWrite(path, scope, list);
  } else if (op == "remove") {
    const std::string& path = refPath(effect, "at");
    Json list = refRead(path, scope);
    if (list.is_null()) list = Json::array();
    if (!list.is_array()) fail("Cannot remove from a value that is not a list: " + path);
    const Json& value = member(effect, "value");
    // The operand has two forms. An expression is a test run on each element as "it", and the
    // elements for which it is true are dropped; anything else, a reference included, must yield a
    // position.
    if (isExpr(value)) {
      Json kept = Json::array();
      for (const Json& e : list) {
        if (!isTrue(ev(value, scope, &e))) kept.push_back(e);
      }
      refWrite(path, scope, kept);
      return;
    }
    const Json at = ev(value, scope);
    if (!at.is_number()) return;
    const double d = isInteger(at) ? static_cast<double>(integerOf(at)) : std::trunc(floatOf(at));
    // The position was cut toward zero, so 1.9 removes element 1. The condition is negated as a
    // whole so that NaN, for which both comparisons are false, fails here and never reaches the
    // cast.
    if (!(d >= 0 && d < static_cast<double>(list.size()))) {
      fail("Position to remove is outside the list: " + path);
    }
    list.erase(static_cast<size_t>(d));
    refWrite(path, scope, list);
  } else if (op == "clear") {
    const std::string& path = refPath(effect, "at");
    const size_t dot = path.find('.');
    // Takes the part between the first and second dot: "state.status" gives "status". Without a
    // second dot the count is a huge unsigned number, which substr cuts to the end of the text.
    const std::string key = dot == std::string::npos ? std::string() : path.substr(dot + 1, path.find('.', dot + 1) - dot - 1);
    const Json& declarations = (*document_)["state"];
    if (dot == std::string::npos || !declarations.contains(key)) {
      fail("No declared state to clear: " + path);
    }
    const Json& declaration = declarations[key];
    const bool declared = declaration.is_object() && declaration.contains("initial");
    // Cloned because the declaration belongs to the shared document. A state declared without
    // "initial" is cleared to null.
    refWrite(path, scope, declared ? clone(declaration["initial"]) : Json());
  } else if (op == "emit") {
    emitIntent(effect, scope);
  } else if (op == "open") {
    setOpen(refPath(effect, "at"), true);
  } else if (op == "close" || op == "dismiss") {
    setOpen(refPath(effect, "at"), false);
  } else if (op == "reset") {
    resetState();
    // A reset counts as a change even if the state already held its initial values.
    dirty_ = true;
  } else if (op == "validate") {
    // Walks a copy, so the loop does not depend on registryOrder_ staying as it is while the
    // checks run. The results are ignored: one failing path does not keep the later ones from
    // being checked.
    const std::vector<std::string> order = registryOrder_;
    for (const std::string& path : order) checkConstraints(path);
  }
  // "focus" and unknown effects do nothing.
}

// Registering a path again replaces its rules and scope but keeps its place in registryOrder_, so
// "validate" checks each path once, in the order of first registration.
void UiRuntime::registerConstraints(const std::string& nodePath, const Json& rules, const Scope& scope) {
  auto& slot = registry_[nodePath];
  if (!slot) {
    slot = std::make_unique<Registered>();
    registryOrder_.push_back(nodePath);
  }
  slot->rules = clone(rules);
  slot->scope = scope;
  if (buildLog_) buildLog_->entries.push_back({UiBuildLog::Kind::Constraints, slot->rules, nodePath, scope, Json(), 0});
}

bool UiRuntime::checkConstraints(const std::string& nodePath) {
  const auto found = registry_.find(nodePath);
  if (found == registry_.end()) return true;
  const Registered& entry = *found->second;
  if (entry.rules.is_array()) {
    // The first rule that does not hold decides: its message becomes the path's text in invalid_
    // and the later rules are not evaluated. Entries that are not maps are skipped.
    for (const Json& rule : entry.rules) {
      if (!rule.is_object()) continue;
      if (isTrue(ev(rule.contains("must") ? rule["must"] : Json(), entry.scope))) continue;
      const Json message = rule.contains("message") ? rule["message"] : Json();
      std::string text;
      if (isMsg(message)) {
        text = fmtMessage(message, entry.scope);
      } else if (message.is_null()) {
        text = "invalid";
      } else {
        text = plainText(message);
      }
      invalid_[nodePath] = text;
      flagsChanged();
      dirty_ = true;
      return false;
    }
  }
  // Only a path that was marked invalid causes an update here; passing again changes nothing and
  // sends no notice.
  if (invalid_.erase(nodePath) > 0) {
    flagsChanged();
    dirty_ = true;
  }
  return true;
}

}  // namespace ui
