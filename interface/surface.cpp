// The common frame of every node (visibility, node path, name, disabled
// flag, constraint registration, form checks), texts and names, options,
// children and iteration, the error line, the arrangement along an axis, and
// the panel host. The role families live in surface_*.cpp.
#include "interface/surface.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "interface/internal/surface_node.h"
#include "interface/text_controller.h"

namespace ui {

namespace {

// The static value lives as long as the program, so member() can return a reference to it for a
// missing key, and lookups can be chained without a check at every step.
const Json& nullJson() {
  static const Json null;
  return null;
}

// The two arrays run in parallel: gapSize() finds a word's index in the first and reads the second
// at the same index, so a new word needs its size at the same place.
const char* const kGapWords[] = {"none", "tight", "normal", "loose", "wide"};
const int kGapSizes[] = {0, 4, 10, 20, 32};

void requireMap(const Json& node, const char* key) {
  // A missing key and an explicit null both pass, since member() gives null for either.
  const Json& v = member(node, key);
  if (!v.is_null() && !v.is_object()) fail(std::string("Node \"") + key + "\" is not a map");
}

// The forms the builder relies on, checked before a node is built.
void checkForm(const Json& node) {
  for (const char* key : {"size", "layout", "style", "on"}) requireMap(node, key);
  const Json& id = member(node, "id");
  if (!id.is_null() && !id.is_string()) fail("Node \"id\" is not a text");
  const Json& children = member(node, "children");
  if (!children.is_null()) {
    if (!children.is_array()) fail("Node \"children\" is not a list of maps");
    for (const Json& child : children) {
      if (!child.is_object()) fail("Node \"children\" is not a list of maps");
    }
  }
  const Json& each = member(node, "each");
  if (!each.is_null()) {
    // kids() later takes "as" and the "of" reference as texts without testing them again, so it
    // relies on this check having run. The "key" of an iteration is not checked here.
    if (!each.is_object() || !member(each, "as").is_string() || !member2(each, "of", "$ref").is_string()) {
      fail("Node \"each\" needs a text \"as\" and an \"of\" reference");
    }
  }
  const Json& constraints = member(node, "constraints");
  if (!constraints.is_null() && !constraints.is_array()) fail("Node \"constraints\" is not a list");
  const Json& options = member(node, "options");
  if (!options.is_null() && !options.is_array() && !options.is_object()) {
    fail("Node \"options\" is neither a list nor a map");
  }
  // An unknown gap word ends the build here. The fallback to 10 in gapOf() and fillBox() thus
  // serves nodes that have not been through this check.
  const Json& gap = member2(node, "layout", "gap");
  if (!gap.is_null() && !gapSize(gap)) fail("Unknown gap word: " + display(gap));
}

// The value an option key gives for one element of the options list.
Json pick(const UiRuntime& rt, const Json& key, const Json& element, const Scope& scope) {
  // A key without "$ref" is a constant: the same value goes to every option of the list, and a
  // missing key gives null.
  if (!key.is_object() || !key.contains("$ref")) return key;
  const Json& ref = key["$ref"];
  if (!ref.is_string()) fail("Reference \"$ref\" is not a text");
  const std::string& path = ref.get_ref<const std::string&>();
  const size_t dot = path.find('.');
  // For "option.name" the dot is at 6, so the part before it is "option". A bare "option" has no
  // dot: substr() then takes the whole path, the loop below is skipped and the element itself is
  // returned. Other references are read through the runtime in the scope of the node.
  if (path.substr(0, dot) != "option") return rt.refRead(path, scope);
  const Json* v = &element;
  size_t start = dot;
  // Each turn takes the segment between two dots. In "option.a.b" start is 6 and next is 8, giving
  // one character at 7, "a"; then start is 8 and next is npos, giving "b", and the loop ends.
  while (start != std::string::npos) {
    const size_t next = path.find('.', start + 1);
    const std::string segment = path.substr(start + 1, next == std::string::npos ? next : next - start - 1);
    // Segments step through maps only. A list, text or null on the way, or a key that is not
    // there, gives null instead of a failure.
    if (v->is_null() || !v->is_object()) return Json();
    const auto found = v->find(segment);
    if (found == v->end()) return Json();
    v = &*found;
    start = next;
  }
  return *v;
}

// Asks whether the widget would show along with its window, not whether it is on the screen now,
// so a target is also found while the window itself is hidden.
bool hasFocusableAt(QWidget* widget) {
  return widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(widget->window());
}

// The widget that takes the focus for a control: the control or the first
// focusable widget inside it.
QWidget* focusTarget(QWidget* control) {
  // The proxy itself is returned because UiPanel::rebuild() compares the target with the field
  // that had the focus before it restores the cursor.
  if (control->focusProxy()) return control->focusProxy();
  if (hasFocusableAt(control)) return control;
  for (QWidget* child : control->findChildren<QWidget*>()) {
    if (hasFocusableAt(child)) return child;
  }
  return nullptr;
}

}  // namespace

const Json& member(const Json& map, const char* key) {
  // Anything but a map counts as an empty map. The returned reference points into the map given or
  // to the shared null, so the map must outlive it; don't pass a temporary.
  if (!map.is_object()) return nullJson();
  const auto found = map.find(key);
  return found == map.end() ? nullJson() : *found;
}

const Json& member2(const Json& map, const char* key, const char* inner) { return member(member(map, key), inner); }

// Empty for an unknown word as well as for a value that is not a text. "loose" is found at index 3
// and gives 20.
std::optional<int> gapSize(const Json& word) {
  if (!word.is_string()) return std::nullopt;
  const std::string& text = word.get_ref<const std::string&>();
  for (size_t i = 0; i < std::size(kGapWords); ++i) {
    if (text == kGapWords[i]) return kGapSizes[i];
  }
  return std::nullopt;
}

int gapOf(const Json& node) {
  const Json& gap = member2(node, "layout", "gap");
  return gap.is_null() ? 10 : gapSize(gap).value_or(10);
}

int splitFactor(double weight) {
  // Turns a fractional weight into a whole stretch factor in hundredths: 0.5 gives 50, 1.25 gives
  // 125.
  const double scaled = std::round(weight * 100);  // std::round rounds halves away from zero
  // Written as a negated comparison so that NaN, which fails every comparison, ends up here with
  // zero, negative and tiny weights. The upper limit below is tested before the cast, so the value
  // always fits an int.
  if (!(scaled >= 1)) return 1;
  if (scaled > 100000) return 100000;
  return static_cast<int>(scaled);
}

QString roleOf(const QWidget* widget) { return widget ? widget->property("ui_role").toString() : QString(); }
bool isFillBlock(const QWidget* widget) { return widget && widget->property("ui_fill").toBool(); }
// An absent weight stays distinct from a number: buildFresh() sets the property only for a number
// above zero on a node that is not marked as a fill block.
std::optional<double> paneWeightOf(const QWidget* widget) {
  const QVariant v = widget ? widget->property("ui_weight") : QVariant();
  if (!v.isValid()) return std::nullopt;
  return v.toDouble();
}
std::string nodePathOf(const QWidget* widget) {
  return widget ? widget->property("ui_path").toString().toStdString() : std::string();
}

// ---- UiBuilder -------------------------------------------------------------------

// ---- Kept controls ---------------------------------------------------------------

// One node's build: its controls, what it read from the runtime, and the
// builds of the nodes below it. Its callbacks check its own liveness flag.
struct UiBuiltNode {
  // Points into the panel's node tree, and its address is part of the key, so that tree must stay
  // in place while builds are kept.
  const Json* node = nullptr;
  // Kept because refresh() builds a changed child again from its node and this scope.
  Scope scope;
  std::string role;
  // Becomes null when the control is destroyed from outside, which isUnchanged() and refresh()
  // take as a reason not to reuse the build.
  QPointer<QWidget> widget;
  bool shown = false;  // false: the node was hidden and built nothing
  UiBuildLog log;
  std::vector<std::shared_ptr<UiBuiltNode>> children;
  std::shared_ptr<bool> live = std::make_shared<bool>(true);
  // The controls of this build (or made later by it) enabled in place.
  std::shared_ptr<UiEnabledPatches> patches = std::make_shared<UiEnabledPatches>();
  uint64_t checkedIn = 0;  // the rebuild that last checked it
  // Means something only while checkedIn equals the number of the current rebuild; otherwise it is
  // left over from an earlier one.
  bool unchanged = false;
  // Set by keep() and cleared by finish(), which drops the keys of those old builds that were not
  // taken.
  bool taken = false;
};

namespace {

// Containers that place their children in box layouts and read nothing of
// a child but what placement records: a changed child can be replaced in
// place. The wrap's flowing layout cannot replace an item (QLayout's
// replacement needs a layout of Qt's own), so a changed wrap is built again.
// Roles whose "enabled-when" only enables or disables the control.
const std::set<std::string> kEnabledInPlace = {"button", "link", "table-header"};

const std::set<std::string> kRefreshable = {"surface", "region", "group", "field-group", "form", "toolbar", "stack",
                                            "grid", "navigation", "breadcrumb", "scroll", "menu"};

// What a container's arrangement reads of a child.
struct Placement {
  bool fill;
  // Held as a QVariant so that a missing weight differs from every number; two missing ones
  // compare equal.
  QVariant weight;
  QSizePolicy policy;
  bool wide;
  QString role;
  bool hidden;
  bool operator==(const Placement& other) const {
    return fill == other.fill && weight == other.weight && policy == other.policy && wide == other.wide &&
           role == other.role && hidden == other.hidden;
  }
};

Placement placementOf(const QWidget* widget) {
  // Qt counts a control as hidden until it is first shown. The second test limits this to controls
  // on which show or hide was called; without it a fresh control would differ from the visible one
  // it replaces, and the refresh would be given up.
  return {isFillBlock(widget), widget->property("ui_weight"), widget->sizePolicy(), wantsWidth(widget),
          roleOf(widget),      widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)};
}

// The layout under the widget's parent that holds it, searched through
// nested layouts.
QLayout* layoutHolding(QWidget* widget) {
  QWidget* parent = widget->parentWidget();
  if (!parent || !parent->layout()) return nullptr;
  // The stack holds layouts still to be searched. Nesting is real here: fillBox() puts a column
  // child of limited width into a row layout of its own, so the parent's layout does not list that
  // child directly.
  std::vector<QLayout*> work{parent->layout()};
  while (!work.empty()) {
    QLayout* layout = work.back();
    work.pop_back();
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == widget) return layout;
      if (QLayout* inner = item->layout()) work.push_back(inner);
    }
  }
  return nullptr;
}

}  // namespace

// The builds of a panel's last rebuild, by node, parent path, key, level,
// bounded height and scope, and the builds of the rebuild in progress.
struct UiKeptControls {
  using Key = std::tuple<const Json*, std::string, std::optional<std::string>, int, bool, std::string>;

  // The limbo is a widget without a parent that is never shown, so it must be deleted by the
  // destructor, together with whatever controls it still holds.
  explicit UiKeptControls(UiRuntime& runtime) : runtime(&runtime), limbo(new QWidget) {}
  ~UiKeptControls() { delete limbo; }
  UiKeptControls(const UiKeptControls&) = delete;
  UiKeptControls& operator=(const UiKeptControls&) = delete;

  static Key keyOf(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                   const std::optional<std::string>& key, bool bounded) {
    // The scope is flattened into one text, with a separator after each name and reference and
    // another after each index, so neighbouring parts can't run together. The index is part of it:
    // an item that moves from position 2 to 1 gets another key and is built again.
    std::string frames;
    for (const Frame& frame : scope) {
      frames += frame.as + '\x1f' + frame.of + '\x1f' + std::to_string(frame.index) + '\x1e';
    }
    return {&node, parentPath, key, level, bounded, std::move(frames)};
  }

  // Starts a rebuild. The old controls' callbacks stay quiet while it runs
  // (a field losing the focus as it moves writes nothing).
  void begin() {
    // Counting starts at 1 for the first rebuild, so the 0 that a new build and finish() leave in
    // checkedIn never matches the current one. keep() turns the flags cleared here on again for
    // the builds it takes over.
    ++rebuild;
    for (auto& [key, built] : last) *built->live = false;
  }

  bool isUnchanged(UiBuiltNode& built) {
    // The answer is remembered for the length of a rebuild, because take() and refresh() can ask
    // about the same build several times, from the container and again from the child.
    if (built.checkedIn == rebuild) return built.unchanged;
    built.checkedIn = rebuild;
    // A hidden node has no control and can still be reused, as long as the reads that hid it are
    // the same. A node that was shown but whose control is gone can't. One changed build below
    // makes the whole subtree changed.
    bool same = (built.widget || !built.shown) && !built.taken && runtime->readsUnchanged(built.log);
    for (size_t i = 0; same && i < built.children.size(); ++i) same = isUnchanged(*built.children[i]);
    built.unchanged = same;
    return same;
  }

  // Marks a build and everything below it as part of this rebuild.
  void keep(const std::shared_ptr<UiBuiltNode>& built) {
    std::vector<std::shared_ptr<UiBuiltNode>> work{built};
    while (!work.empty()) {
      const std::shared_ptr<UiBuiltNode> node = work.back();
      work.pop_back();
      const auto found = keys.find(node.get());
      if (found == keys.end()) continue;
      node->taken = true;
      *node->live = true;
      // The build function does not run for a kept node, so the constraints and text controllers
      // it would have set up are entered again from the log.
      runtime->repeatWrites(node->log);
      enable(*node->patches);
      // Carries the build over to the table that finish() makes the current one; an entry left out
      // here would be lost with the old table.
      next[found->second] = node;
      for (const auto& child : node->children) work.push_back(child);
    }
  }

  // Enables or disables the kept controls as their "enabled-when" now says.
  void enable(UiEnabledPatches& patches) {
    // keep() runs while the surrounding node is being built. Without the pause these reads would
    // enter that node's log, and it would be built again whenever only an enabled state changes.
    const UiRuntime::Unlogged unlogged(*runtime);
    for (UiEnabledPatch& patch : patches) {
      if (!patch.control) continue;
      bool enabled = false;
      try {
        // An expression that fails leaves the control disabled and lets the rebuild go on.
        enabled = isTrue(runtime->ev(*patch.when, patch.scope));
      } catch (const UiError&) {
        enabled = false;
      }
      if (enabled != patch.enabled) patch.control->setEnabled(enabled);
      patch.enabled = enabled;
    }
  }

  // Brings a changed container up to date in place: its own reads are
  // unchanged, and each changed child is refreshed the same way or built
  // anew and put where the old one stood. False leaves its controls as they
  // were (children refreshed on the way stay refreshed).
  bool refresh(UiBuiltNode& built, const UiBuilder& builder) {
    // The container's own log also covers the list and item keys that kids() read, so when it is
    // unchanged the children are the same ones in the same order, and only their insides can
    // differ.
    if (!built.shown || !built.widget || built.taken || !kRefreshable.count(built.role) ||
        !runtime->readsUnchanged(built.log)) {
      return false;
    }
    struct Replacement {
      std::shared_ptr<UiBuiltNode> old;
      std::shared_ptr<UiBuiltNode> fresh;
    };
    // The new child list is gathered apart from built.children, which is replaced only after every
    // child has succeeded.
    std::vector<std::shared_ptr<UiBuiltNode>> children;
    std::vector<Replacement> replaced;
    bool ok = true;
    for (const std::shared_ptr<UiBuiltNode>& child : built.children) {
      // The order matters: a child that is unchanged is left alone, and only a changed one is
      // tried for a refresh, which descends as far as the change lies.
      if (isUnchanged(*child) || refresh(*child, builder)) {
        children.push_back(child);
        continue;
      }
      const auto found = keys.find(child.get());
      // A child that was hidden has no place in the layout to put a new control in, so the
      // container has to be built again to arrange it. The same holds below when a child that was
      // shown now builds nothing.
      if (!child->shown || !child->widget || found == keys.end() || !layoutHolding(child->widget)) {
        ok = false;
        break;
      }
      // The reference into the map stays valid while buildLogged() adds entries, since std::map
      // does not move its elements on insertion.
      const Key& key = found->second;
      // buildNode() reads and clears this flag, so it is set directly before the build. In the
      // key, element 1 is the parent path, 2 the item key, 3 the level and 4 the bounded height.
      builder.setBoundedHeight(std::get<4>(key));
      // Calls buildLogged() and not build(), which would look up the old build under this key and
      // try once more to reuse it.
      std::shared_ptr<UiBuiltNode> fresh =
          builder.buildLogged(*child->node, child->scope, std::get<3>(key), std::get<1>(key), std::get<2>(key), key);
      if (!fresh->widget) {
        discard(fresh);
        ok = false;
        break;
      }
      // kids() sets this property after a child is built, and kids() does not run in a refresh, so
      // it is copied from the old control.
      fresh->widget->setProperty("ui_identity", child->widget->property("ui_identity"));
      children.push_back(fresh);
      // Entered before the placement is compared, so that a mismatch also discards the control
      // built just now.
      replaced.push_back({child, fresh});
      if (!(placementOf(fresh->widget) == placementOf(child->widget))) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      // No layout has been touched up to this point: the exchange below starts only when every
      // replacement is ready.
      for (const Replacement& r : replaced) discard(r.fresh);
      return false;
    }
    for (const Replacement& r : replaced) {
      QWidget* before = r.old->widget;
      // Read before the old control is hidden below, after which it would count as hidden whatever
      // it was before.
      const bool hidden = placementOf(before).hidden;
      // replaceWidget() hands the old layout item to the caller, who must delete it; the widget it
      // referred to is not deleted with it.
      delete layoutHolding(before)->replaceWidget(before, r.fresh->widget);
      before->hide();
      // The limbo keeps the old control until finish() schedules its deletion.
      before->setParent(limbo);
      if (!hidden) r.fresh->widget->show();
    }
    built.children = std::move(children);
    // Recorded for this rebuild so that, if a container further out gives up its own refresh and
    // is built again, take() finds this one unchanged and uses it as it now stands.
    built.checkedIn = rebuild;
    built.unchanged = true;
    return true;
  }

  // Drops a build made in vain: its controls go with the limbo's.
  void discard(const std::shared_ptr<UiBuiltNode>& built) {
    std::vector<std::shared_ptr<UiBuiltNode>> work{built};
    while (!work.empty()) {
      const std::shared_ptr<UiBuiltNode> node = work.back();
      work.pop_back();
      *node->live = false;
      const auto found = keys.find(node.get());
      if (found != keys.end()) {
        const auto entry = next.find(found->second);
        // The key may by now belong to another build of the same node; only the entry of the
        // discarded one is removed.
        if (entry != next.end() && entry->second == node) next.erase(entry);
        keys.erase(found);
      }
      for (const auto& child : node->children) work.push_back(child);
    }
    // A control without a parent has no owner, so the limbo takes it. One that already has a
    // parent is left to that parent.
    if (built->widget && !built->widget->parentWidget()) built->widget->setParent(limbo);
  }

  // The old controls of the node when its build would come out the same,
  // or come out the same after a refresh in place.
  std::optional<QWidget*> take(const Key& key, const UiBuilder& builder) {
    // Two kinds of nothing are told apart: an empty optional means the node must be built, while a
    // null pointer inside it means the node is validly kept as hidden.
    const auto found = last.find(key);
    if (found == last.end()) return std::nullopt;
    const std::shared_ptr<UiBuiltNode> built = found->second;
    if (!isUnchanged(*built) && !refresh(*built, builder)) return std::nullopt;
    keep(built);
    adopt(built);
    // The new parent's layout moves the controls; until then they stay put.
    return built->shown ? built->widget.data() : nullptr;
  }

  void adopt(const std::shared_ptr<UiBuiltNode>& built) {
    // During a rebuild the innermost open build is the parent of this one. The root has none and
    // is reached through the table alone.
    if (!open.empty()) open.back()->children.push_back(built);
  }

  void record(const std::shared_ptr<UiBuiltNode>& built, const Key& key) {
    // The two maps are inverse to each other: next finds a build for a node in the following
    // rebuild, keys finds the key of a build that is met as a child.
    next[key] = built;
    keys[built.get()] = key;
  }

  // Ends a rebuild: the builds not taken are gone, and their callbacks stay
  // quiet for good. After a failed build nothing is kept.
  void finish(bool built) {
    // The keys go before the swap and clear below release the old builds. They are stored by raw
    // address, and a later build could otherwise be given the address of a released one.
    for (auto& [key, node] : last) {
      if (!node->taken) keys.erase(node.get());
    }
    if (!built) {
      // Builds already carried over in this rebuild had their flags turned on again by keep(), so
      // they are silenced here too. The next rebuild then starts with nothing to reuse.
      for (auto& [key, node] : next) *node->live = false;
      next.clear();
      keys.clear();
    }
    last.swap(next);
    next.clear();
    // Prepares the surviving builds for the next rebuild, in which they are the old ones.
    for (auto& [key, node] : last) {
      node->taken = false;
      node->checkedIn = 0;
    }
    for (QObject* child : limbo->children()) {
      // Deferred deletion leaves the list of children unchanged while the loop runs over it.
      if (child->isWidgetType()) child->deleteLater();
    }
  }

  // Every kept build is forgotten (a new theme reaches every control).
  void forget() {
    // Only the records go and the callbacks fall silent; the controls stay in the panel until the
    // next rebuild replaces them.
    for (auto& [key, node] : last) *node->live = false;
    last.clear();
    keys.clear();
  }

  UiRuntime* runtime;
  QPointer<QWidget> limbo;  // holds the controls of builds made in vain
  std::map<Key, std::shared_ptr<UiBuiltNode>> last;
  std::map<Key, std::shared_ptr<UiBuiltNode>> next;
  std::map<const UiBuiltNode*, Key> keys;
  // Plain pointers are enough, because buildLogged() holds the build for as long as it is on this
  // stack.
  std::vector<UiBuiltNode*> open;  // the builds in progress, innermost last
  uint64_t rebuild = 0;
};

UiBuilder::UiBuilder(UiRuntime& runtime, UiTheme theme, std::shared_ptr<bool> live)
    : runtime_(&runtime), theme_(std::move(theme)), live_(std::move(live)) {}

std::shared_ptr<UiEnabledPatches> UiBuilder::enabledPatches() const {
  // Inside a logged build its own list is used, so keep() can update its controls later; with no
  // build in progress, the builder's own list is.
  if (kept_ && !kept_->open.empty()) return kept_->open.back()->patches;
  return patches_;
}

const std::shared_ptr<bool>& UiBuilder::live() const {
  // The flag of the innermost build, not the panel's: UiPanel::rebuild() ends the panel's flag
  // every time, and callbacks of kept controls that held it would stay silent after that.
  if (kept_ && !kept_->open.empty()) return kept_->open.back()->live;
  return live_;
}

std::string UiBuilder::nodePath(const Json& node, const std::string& parentPath,
                                const std::optional<std::string>& key) {
  const Json& id = member(node, "id");
  // An id replaces the parent path altogether: id "save" in the item with key "7" gives "save@7"
  // wherever the node stands. Without an id the path is the parent's plus the role, so two
  // siblings of the same role share it and anything stored by path.
  std::string path = id.is_string() ? id.get<std::string>()
                                    : parentPath + "/" + display(member(node, "role"));
  if (key) path += "@" + *key;
  return path;
}

QWidget* UiBuilder::build(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                          const std::optional<std::string>& key) const {
  if (!kept_) return buildFresh(node, scope, level, parentPath, key);
  const bool bounded = bounded_;
  const UiKeptControls::Key unitKey = UiKeptControls::keyOf(node, scope, level, parentPath, key, bounded);
  if (const std::optional<QWidget*> taken = kept_->take(unitKey, *this)) {
    // buildNode() would have cleared the flag; as it does not run for a kept node, this is done
    // here so that it can't reach the next one.
    bounded_ = false;
    return *taken;
  }
  // A refresh tried in vain built children, each taking the flag: the node
  // is built with its own.
  bounded_ = bounded;
  const std::shared_ptr<UiBuiltNode> unit = buildLogged(node, scope, level, parentPath, key, unitKey);
  // The new build has left the stack by now, so it is added to its parent's children and not to
  // its own.
  kept_->adopt(unit);
  return unit->widget;
}

std::shared_ptr<UiBuiltNode> UiBuilder::buildLogged(const Json& node, const Scope& scope, int level,
                                                    const std::string& parentPath,
                                                    const std::optional<std::string>& key,
                                                    const UiKeptControls::Key& unitKey) const {
  auto unit = std::make_shared<UiBuiltNode>();
  unit->node = &node;
  unit->scope = scope;
  unit->role = display(member(node, "role"));
  // Undoes both steps in its destructor, so the stack and the surrounding log are restored as well
  // when the build throws. A build that throws is not recorded either, since control never gets to
  // record().
  struct Open {
    Open(UiKeptControls& kept, UiRuntime& runtime, UiBuiltNode& unit)
        : kept(kept), runtime(runtime), outer(runtime.setBuildLog(&unit.log)) {
      kept.open.push_back(&unit);
    }
    ~Open() {
      kept.open.pop_back();
      runtime.setBuildLog(outer);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    UiKeptControls& kept;
    UiRuntime& runtime;
    UiBuildLog* outer;
  };
  QWidget* built = nullptr;
  {
    const Open open(*kept_, *runtime_, *unit);
    built = buildFresh(node, scope, level, parentPath, key);
  }
  unit->widget = built;
  unit->shown = built != nullptr;
  kept_->record(unit, unitKey);
  return unit;
}

QWidget* UiBuilder::buildFresh(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                               const std::optional<std::string>& key) const {
  QWidget* built = buildNode(node, scope, level, parentPath, key);
  if (!built) return nullptr;
  const Json& size = member(node, "size");
  const Json& inlineSize = member(size, "inline");
  if (inlineSize == "fill") built->setProperty("ui_fill_inline", true);
  const Json& width = member(size, "width");
  const Json& role = member(node, "role");
  // Widths below 1 are ignored here and in the branches below, and fractions are cut off: 99.7
  // gives 99.
  if ((role == "table-header" || role == "table-cell") && width.is_number() && floatOf(width) >= 1) {
    // A cell's width is its column's, which its table gives.
    built->setProperty("ui_column_width", static_cast<int>(floatOf(width)));
  } else if (width.is_number() && floatOf(width) >= 1) {
    // A fixed width narrows the fixed-width controls inside to it.
    const int fixed = static_cast<int>(floatOf(width));
    built->setFixedWidth(fixed);
    // A width of 120 narrows an inner control fixed at 200 to 120 and leaves one fixed at 80 as it
    // is. Equal minimum and maximum mark a control as fixed, so flexible ones are not touched.
    for (QWidget* inner : built->findChildren<QWidget*>()) {
      if (inner->minimumWidth() == inner->maximumWidth() && inner->maximumWidth() > fixed) inner->setFixedWidth(fixed);
    }
  }
  const Json& most = member(size, "max-width");
  if (most.is_number() && floatOf(most) >= 1) {
    // At most this wide: its parent column centres it in a wider one.
    built->setMaximumWidth(static_cast<int>(floatOf(most)));
    built->setProperty("ui_max_width", true);
  }
  // Filling the block direction wins: such a node gets no weight even if its inline size is a
  // number. A surface is not marked here.
  if (member(size, "block") == "fill" && member(node, "role") != "surface") {
    built->setProperty("ui_fill", true);
  } else if (inlineSize.is_number() && floatOf(inlineSize) > 0) {
    built->setProperty("ui_weight", floatOf(inlineSize));
  }
  return built;
}

QWidget* UiBuilder::buildNode(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                              const std::optional<std::string>& key) const {
  const bool bounded = bounded_;
  // Read once and cleared at the start, so the flag speaks for this node alone. The value travels
  // on in NodeBuild, and kids() decides it afresh for each child.
  bounded_ = false;
  if (!node.is_object()) fail("Node is not a map");
  const Json& when = member(node, "when");
  // The test is for the key, not for a value: an explicit null is evaluated like any other
  // condition. Returning null means hidden, which is not a failure.
  if (node.contains("when") && !isTrue(runtime_->ev(when, scope))) return nullptr;
  const Json& overlay = member(node, "overlayId");
  if (node.contains("overlayId")) {
    // An overlay without an entry counts as closed. OPEN() enters the read in the log, so opening
    // it later makes this build count as changed.
    const auto found = runtime_->OPEN().find(display(overlay));
    if (found == runtime_->OPEN().end() || !found->second) return nullptr;
  }
  const Json& role = member(node, "role");
  if (!role.is_string()) fail("Node \"role\" is not a text");
  // Comes after the visibility tests, so the form of a hidden node is not checked until it is
  // shown.
  checkForm(node);
  NodeBuild b{*this, node, scope, level, key, role.get<std::string>(), nodePath(node, parentPath, key), {}, false,
              bounded};
  b.name = evalName(node, scope);
  // A control that only enables by it enters "enabled-when" among the
  // patches instead of the build's reads.
  std::shared_ptr<UiEnabledPatches> patches;
  if (node.contains("enabled-when")) {
    if (kEnabledInPlace.count(b.role)) patches = enabledPatches();
    std::optional<UiRuntime::Unlogged> unlogged;
    // The pause ends with this block, so reads made by the role's builder further down are logged
    // again.
    if (patches) unlogged.emplace(*runtime_);
    b.disabled = !isTrue(runtime_->ev(node["enabled-when"], scope));
  }
  if (node.contains("constraints")) runtime_->registerConstraints(b.path, node["constraints"], scope);
  QWidget* control = nullptr;
  if (isContainerRole(b.role)) {
    control = buildContainer(b);
  } else if (isDisplayRole(b.role)) {
    control = buildDisplay(b);
  } else if (isActionRole(b.role)) {
    control = buildAction(b);
  } else if (isChoiceRole(b.role)) {
    control = buildChoice(b);
  } else if (isTextInputRole(b.role)) {
    control = buildTextInput(b);
  } else if (isCollectionRole(b.role)) {
    control = buildCollection(b);
  } else if (isRevealRole(b.role)) {
    control = buildReveal(b);
  } else {
    fail("unknown role reached the runtime: " + b.role);
  }
  // Clears whatever the role's builder left behind, so the next node does not start with a flag
  // meant for another.
  bounded_ = false;
  // A path the role's builder has set is kept. A box from withError() has none yet and gets the
  // path of the control inside it, so the path leads to the box first.
  if (control && !control->property("ui_path").isValid()) control->setProperty("ui_path", QString::fromStdString(b.path));
  // Stores the address of the expression in the node and the state the control was built with;
  // enable() evaluates the one and compares the result with the other.
  if (control && patches) patches->push_back({control, &node["enabled-when"], scope, !b.disabled});
  return control;
}

std::string UiBuilder::evalText(const Json& node, const Scope& scope) const {
  const Json& text = member(node, "text");
  if (text.is_null()) return "";
  // Message markers are tried first, then references and expressions, and what remains is shown as
  // a literal. A reference that gives null shows as an empty text.
  if (isMsg(text)) return runtime_->fmtMessage(text, scope);
  if (isRef(text) || isExpr(text)) {
    const Json value = runtime_->ev(text, scope);
    return value.is_null() ? "" : display(value);
  }
  return display(text);
}

std::optional<std::string> UiBuilder::evalName(const Json& node, const Scope& scope) const {
  // No name and a name that evaluates to null give an empty optional, while an empty text stays an
  // empty text. accessibleName() falls back to the node's text for both.
  if (!node.is_object() || !node.contains("name")) return std::nullopt;
  Json name = node["name"];
  if (isRef(name) || isExpr(name)) name = runtime_->ev(name, scope);
  if (name.is_null()) return std::nullopt;
  if (isSym(name)) return display(name);
  if (name.is_string()) return name.get<std::string>();
  return plainText(name);
}

UiTextStyle UiBuilder::textStyle(const Json& node, const QFont& base) {
  // Starts from the caller's font and changes only what the words name. The colour stays empty
  // unless it is "danger" or "dimmed".
  UiTextStyle style{base, std::nullopt};
  const Json& s = member(node, "style");
  const Json& type = member(s, "type");
  if (type == "mono") style.font.setFamily("monospace");
  if (type == "mono") style.font.setStyleHint(QFont::Monospace);
  if (type == "caption") style.font.setPixelSize(12);
  const Json& emphasis = member(s, "emphasis");
  if (emphasis == "strong") style.font.setWeight(QFont::Bold);
  if (emphasis == "italic") style.font.setItalic(true);
  if (member(s, "colour") == "danger") style.colour = kDangerColour;
  if (member(s, "colour") == "dimmed") style.colour = kGreyText;
  return style;
}

Json UiBuilder::optionsOf(const Json& node, const Scope& scope) const {
  const Json& options = member(node, "options");
  // A literal list is returned as it stands and missing options give an empty list. Only a
  // reference is worked out below into maps with "value" and "label".
  if (!options.is_object()) return options.is_array() ? options : Json::array();
  const Json& ref = member(options, "$ref");
  if (!ref.is_string()) fail("Node \"options\" reference has no text \"$ref\"");
  const Json list = runtime_->refRead(ref.get<std::string>(), scope);
  // A list that is null counts as empty, but any other value that is not a list ends the build.
  if (list.is_null()) return Json::array();
  if (!list.is_array()) fail("Node \"options\" does not refer to a list");
  Json out = Json::array();
  const Json& valueKey = member(node, "option-value");
  const Json& labelKey = member(node, "option-label");
  for (const Json& element : list) {
    Json option = Json::object();
    // The value keeps its own type, so a number stays a number, while the label is always turned
    // into text.
    option["value"] = pick(*runtime_, valueKey, element, scope);
    option["label"] = display(pick(*runtime_, labelKey, element, scope));
    out.push_back(std::move(option));
  }
  return out;
}

// ---- NodeBuild -------------------------------------------------------------------

std::vector<QWidget*> NodeBuild::kids(bool boundedColumn) const {
  std::vector<QWidget*> out;
  // Only a region deepens the level; other containers pass their own on to their children.
  const int childLevel = role == "region" ? level + 1 : level;
  const Json& children = member(node, "children");
  if (!children.is_array()) return out;
  const Json& each = member(node, "each");
  if (each.is_null()) {
    for (const Json& child : children) {
      // Set directly before build(), which uses it up. A child has a bounded height only if the
      // column has one and the child fills it.
      builder.setBoundedHeight(boundedColumn && member2(child, "size", "block") == "fill");
      if (QWidget* w = builder.build(child, scope, childLevel, path, key)) out.push_back(w);
    }
    return out;
  }
  const std::string of = member2(each, "of", "$ref").get<std::string>();
  const Json list = rt().refRead(of, scope);
  if (list.is_null()) return out;
  if (!list.is_array()) fail("\"each\" does not refer to a list: " + of);
  const std::string as = member(each, "as").get<std::string>();
  // One extra frame serves all items and only its index changes. For the third item it is 2, and
  // references of the children are resolved against that position.
  Scope itemScope = scope;
  itemScope.push_back(Frame{as, of, 0});
  for (size_t i = 0; i < list.size(); ++i) {
    itemScope.back().index = static_cast<int64_t>(i);
    // Evaluated in the item's scope, so the key can come from the item itself. It becomes part of
    // the path of every child of the item.
    const std::string itemKey = display(rt().ev(member(each, "key"), itemScope));
    for (size_t j = 0; j < children.size(); ++j) {
      builder.setBoundedHeight(boundedColumn && member2(children[j], "size", "block") == "fill");
      QWidget* w = builder.build(children[j], itemScope, childLevel, path, itemKey);
      if (!w) continue;
      // Uses the child's position in the document, not among the visible ones: with key "7" the
      // second child is "item:7:1" even when the first is hidden.
      w->setProperty("ui_identity", QString::fromStdString("item:" + itemKey + ":" + std::to_string(j)));
      out.push_back(w);
    }
  }
  return out;
}

QWidget* NodeBuild::withError(QWidget* control) const {
  // INVALID() enters the read in the log whether or not a message is found, so a message that
  // appears later makes this build count as changed.
  const auto found = rt().INVALID().find(path);
  if (found == rt().INVALID().end()) return control;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(control);
  QWidget* message = plainLabel(QString::fromStdString(found->second), kErrorColour, 12);
  message->setProperty("ui_error", true);
  column->addWidget(message, 0, Qt::AlignLeading);
  // The arrangement around it reads the size policy, so the box must behave there as the bare
  // control would.
  box->setSizePolicy(control->sizePolicy());
  return box;
}

const std::string& NodeBuild::valueRef() const {
  const Json& ref = member2(node, "value", "$ref");
  if (!ref.is_string()) fail("Node \"value\" has no text \"$ref\": " + path);
  return ref.get_ref<const std::string&>();
}

Json NodeBuild::readValue() const { return rt().refRead(valueRef(), scope); }

void UiActor::report(const UiError& failure) const {
  // Without an error handler the failure is dropped.
  if (rt->onError) rt->onError(failure);
}

bool UiActor::attempt(const std::function<void()>& step) const {
  // Callbacks run from Qt's event handling, through which no exception may pass. Other standard
  // exceptions are wrapped so that the host receives a single type.
  try {
    step();
    return true;
  } catch (const UiError& failure) {
    report(failure);
  } catch (const std::exception& failure) {
    report(UiError(failure.what()));
  }
  return false;
}

const std::string& UiActor::valueRef() const {
  if (!ref) fail("Node \"value\" has no text \"$ref\": " + path);
  return *ref;
}

void UiActor::raise(const char* event) const {
  // A control can still send signals after its build was dropped or while a rebuild moves it; the
  // flag stops them here before they reach the state.
  if (!*live) return;
  attempt([&] {
    const Json& effects = member(*on, event);
    rt->runEffects(effects.is_null() ? Json::array() : effects, scope);
  });
}

void UiActor::write(const Json& value) const {
  if (!*live) return;
  attempt([&] { rt->refWrite(valueRef(), scope, value); });
}

void UiActor::commit(const Json& value) const {
  if (!*live) return;
  // Storing comes first so that the constraints see the new value. The result of the check is not
  // used here: "change" is raised unless one of the two calls throws. write() does neither, it
  // only stores.
  const bool written = attempt([&] {
    rt->refWrite(valueRef(), scope, value);
    rt->checkConstraints(path);
  });
  if (written) raise("change");
}

UiActor NodeBuild::actor() const {
  const Json& ref = member2(node, "value", "$ref");
  // The effects, scope and path are held by the actor itself, because callbacks go on using it
  // long after this NodeBuild is gone. A node without a value reference gets an empty one, which
  // fails only when something is written.
  return UiActor{&rt(), std::make_shared<const Json>(member(node, "on")),
                 ref.is_string() ? std::optional(ref.get<std::string>()) : std::nullopt, scope, path, builder.live()};
}

QString NodeBuild::accessibleName() const {
  if (name && !name->empty()) return QString::fromStdString(*name);
  return text();
}

void NodeBuild::identify(QWidget* control) const {
  control->setProperty("ui_path", QString::fromStdString(path));
}

QWidget* NodeBuild::kr(QWidget* control, const QString& markRole) const {
  control->setProperty("ui_role", markRole);
  identify(control);
  // A name the role's builder has already given is not overwritten.
  if (control->accessibleName().isEmpty()) {
    const QString accessible = accessibleName();
    if (!accessible.isEmpty()) control->setAccessibleName(accessible);
  }
  return control;
}

// ---- Arrangement -------------------------------------------------------------------

void fillBox(QBoxLayout* box, const Json& layout, bool row, const std::vector<QWidget*>& children) {
  // The layout's own spacing is off; gaps are inserted below as items between children, so there
  // is none before the first or after the last.
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 0, 0);
  const Json& gapWord = member(layout, "gap");
  const int gap = gapWord.is_null() ? 10 : gapSize(gapWord).value_or(10);
  const std::string along = member(layout, "along").is_string() ? member(layout, "along").get<std::string>() : "start";
  // Without a word a row centres its children across and a column puts them at the leading side.
  // Unknown words end up at the same places through the last branches below.
  std::string across = member(layout, "across").is_string() ? member(layout, "across").get<std::string>()
                                                             : (row ? "center" : "start");
  Qt::Alignment align;
  if (row) {
    align = across == "start" ? Qt::AlignTop : across == "end" ? Qt::AlignBottom
            : across == "stretch"                          ? Qt::Alignment()
                                                           : Qt::AlignVCenter;
  } else {
    align = across == "center" ? Qt::AlignHCenter : across == "end" ? Qt::AlignTrailing
            : across == "stretch"                           ? Qt::Alignment()
                                                            : Qt::AlignLeading;
  }
  // A column's fill blocks share its free height; a row's children that
  // fill inline share its free width.
  auto fills = [row](const QWidget* child) {
    return row ? child->property("ui_fill_inline").toBool() : isFillBlock(child);
  };
  bool anyFill = false;
  for (QWidget* child : children) anyFill = anyFill || fills(child);
  // A child that fills takes the free space itself, so the word for "along" has no effect then and
  // no stretches are added.
  const bool spread = !anyFill && !children.empty();
  // For three children the stretches before, between and after them are 1 1 1 1 for "evenly", 1 2
  // 2 1 for "around", 0 1 1 0 for "between", 1 0 0 1 for "center" and 1 0 0 0 for "end". An empty
  // list adds none here.
  if (spread && (along == "center" || along == "end" || along == "evenly")) box->addStretch(1);
  if (spread && along == "around") box->addStretch(1);
  for (size_t i = 0; i < children.size(); ++i) {
    QWidget* child = children[i];
    if (i > 0) {
      if (gap > 0) box->addSpacing(gap);
      if (spread && (along == "between" || along == "evenly")) box->addStretch(1);
      if (spread && along == "around") box->addStretch(2);
    }
    const bool fill = fills(child);
    // Must come before the size policy is read, as it changes the policy of a separator.
    if (row) standSeparator(child);
    const QSizePolicy policy = child->sizePolicy();
    // A child that asks for the whole cross extent takes it whatever the alignment.
    const bool wide = row ? bool(policy.verticalPolicy() & QSizePolicy::ExpandFlag) || isFillBlock(child)
                          : wantsWidth(child) && across != "center" && across != "end";
    int stretch = fill ? 1 : 0;
    // Headings and texts in a row get no stretch even when they fill inline, but they have counted
    // as filling above, so "along" is still without effect.
    if (row && (roleOf(child) == "heading" || roleOf(child) == "text")) stretch = 0;
    if (!row && child->property("ui_max_width").toBool()) {
      // A child of limited width takes what it may of a column, in its middle.
      auto* middle = new QHBoxLayout;
      middle->setContentsMargins(0, 0, 0, 0);
      middle->setSpacing(0);
      middle->addStretch(1);
      // The large factor gives the child nearly all the width until its maximum is reached; the
      // rest is shared by both sides. In a column 1000 wide a child limited to 600 has 200 on
      // either side.
      middle->addWidget(child, 1000);
      middle->addStretch(1);
      box->addLayout(middle, stretch);
      continue;
    }
    box->addWidget(child, stretch, wide ? Qt::Alignment() : align);
  }
  // Free space after the last child: everything but "end" and "between"
  // (an unknown word places as "start").
  if (spread && along != "end" && along != "between") box->addStretch(1);
}

void standSeparator(QWidget* child) {
  auto* rule = qobject_cast<QFrame*>(child);
  // Works only on a frame marked as a separator by its role, so it can be called for any child of
  // a row; a second call changes nothing.
  if (!rule || roleOf(child) != "separator") return;
  rule->setFrameShape(QFrame::VLine);
  rule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QWidget* flexBox(const NodeBuild& b, const Json& node, const std::vector<QWidget*>& children) {
  (void)b;
  const Json& layout = member(node, "layout");
  // Any other axis word, or none, gives a column.
  const bool row = member(layout, "axis") == "inline";
  auto* box = new QWidget;
  auto* lay = new QBoxLayout(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, box);
  fillBox(lay, layout, row, children);
  return box;
}

bool wantsWidth(const QWidget* child) {
  if (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) return true;
  if (child->layout() && (child->layout()->expandingDirections() & Qt::Horizontal)) return true;
  const auto* label = qobject_cast<const QLabel*>(child);
  // A layout holds an aligned widget to its preferred width, so a wrapping label would break its
  // lines early; it needs the full width.
  return label && label->wordWrap();
}

QWidget* columnOf(const std::vector<QWidget*>& children, int gap) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(gap);
  for (QWidget* child : children) {
    column->addWidget(child, 0, wantsWidth(child) ? Qt::Alignment() : Qt::AlignLeading);
  }
  // Takes the free height, so the children stay together at the top.
  column->addStretch(1);
  return box;
}

namespace {

// A wrapping label that remembers its last height for a width: layouts ask
// the same widths many times, and each answer lays the text out anew.
class WrapLabel : public QLabel {
 public:
  explicit WrapLabel(const QString& text) : QLabel(text) {
    // Plain text makes markup in a document's or user's text appear as characters instead of being
    // interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }
  int heightForWidth(int width) const override {
    // The text is compared here because QLabel::setText() can't be overridden. The starting width
    // of -1 is never asked for, so the first call always measures.
    if (width != width_ || text() != text_) {
      width_ = width;
      text_ = text();
      height_ = QLabel::heightForWidth(width);
    }
    return height_;
  }

 protected:
  void changeEvent(QEvent* event) override {
    // A new font changes the height for the same width and text, which the comparison above would
    // not notice.
    if (event->type() == QEvent::FontChange) width_ = -1;
    QLabel::changeEvent(event);
  }

 private:
  mutable int width_ = -1;
  mutable int height_ = 0;
  mutable QString text_;
};

}  // namespace

QLabel* wrappingLabel(const QString& text) { return new WrapLabel(text); }

QWidget* plainLabel(const QString& text, std::optional<QColor> colour, int pixelSize, int weight) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  // Zero for size or weight leaves that part of the label's own font as it is.
  if (pixelSize > 0 || weight > 0) {
    QFont font = label->font();
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    if (weight > 0) font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
  }
  if (colour) setTextColour(label, *colour);
  return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  // Qt draws labels, input fields and buttons with different palette roles, so all three are set
  // for one call to suit any of them. The rest of the palette stays.
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

// ---- UiPanel ---------------------------------------------------------------------

UiPanel::UiPanel(UiRuntime& runtime, Json node, UiTheme theme, QWidget* parent)
    : QWidget(parent), runtime_(&runtime), node_(std::move(node)), theme_(std::move(theme)),
      live_(std::make_shared<bool>(true)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  setPalette(theme_.palette());
  setAutoFillBackground(true);
  // The runtime has room for one change handler, so a second panel on the same runtime would take
  // the notices away from the first.
  runtime_->onChange = [this] { scheduleRebuild(); };
  kept_ = std::make_unique<UiKeptControls>(*runtime_);
  rebuild();
}

UiPanel::~UiPanel() {
  *live_ = false;
  kept_->forget();
  // The handler captures this panel and must not be called once it is gone.
  if (runtime_) runtime_->onChange = nullptr;
}

void UiPanel::setTheme(const UiTheme& theme) {
  theme_ = theme;
  setPalette(theme_.palette());
  // The logs hold reads from the runtime, not from the theme, so without this the unchanged
  // controls would be reused in their old look.
  kept_->forget();
  rebuild();
}

void UiPanel::scheduleRebuild() {
  if (scheduled_) return;
  scheduled_ = true;
  // Several changes in one event lead to a single rebuild, which runs after the current callback
  // has returned, so a control is not replaced in the middle of its own signal. With this panel as
  // context, the timer does nothing once the panel is destroyed.
  QTimer::singleShot(0, this, [this] {
    // A direct rebuild in the meantime, as from setTheme(), has cleared the flag and done the work
    // already.
    if (scheduled_) rebuild();
  });
}

QWidget* UiPanel::control(const std::string& nodePath) const {
  if (!content_) return nullptr;
  const QString wanted = QString::fromStdString(nodePath);
  // findChildren() does not include the widget it is called on, so the content is compared on its
  // own.
  if (content_->property("ui_path").toString() == wanted) return content_;
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    if (w->property("ui_path").toString() == wanted) return w;
  }
  return nullptr;
}

void UiPanel::rebuild() {
  scheduled_ = false;
  ++builds_;
  // The focused control's node path, to hand the focus on.
  std::string focusPath;
  QPointer<QWidget> focused = QApplication::focusWidget();
  // A kept field loses the focus while it moves, and with it its selection.
  QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(focused.data());
  // Cursor and selection are read before the build starts, because moving a kept field already
  // loses them.
  const int lineCursor = line ? line->cursorPosition() : 0;
  const int lineStart = line && line->hasSelectedText() ? line->selectionStart() : -1;
  const int lineLength = line ? line->selectionLength() : 0;
  QPointer<QPlainTextEdit> edit = qobject_cast<QPlainTextEdit*>(focused.data());
  const QTextCursor editCursor = edit ? edit->textCursor() : QTextCursor();
  if (focused && content_ && content_->isAncestorOf(focused)) {
    // The focused widget may be an inner part of a control, so the search goes up to the nearest
    // one that carries a node path.
    for (QWidget* w = focused; w && w != this; w = w->parentWidget()) {
      if (w->property("ui_path").isValid()) {
        focusPath = nodePathOf(w);
        break;
      }
    }
  }
  *live_ = false;
  // Callbacks that hold the old flag stay silent for good; a new object is needed because setting
  // the old one back would revive them.
  live_ = std::make_shared<bool>(true);
  UiBuilder builder(*runtime_, theme_, live_);
  builder.keepControls(kept_.get());
  // Must come before the build, which relies on the new rebuild number and on the old controls
  // being silent.
  kept_->begin();
  QWidget* built = nullptr;
  failure_.clear();
  try {
    builder.setBoundedHeight(true);
    built = builder.build(node_, {}, 1, "", std::nullopt);
    kept_->finish(true);
  } catch (const std::exception& failure) {
    // Nothing is kept after a failure, and the message takes the place of the content until a
    // later rebuild succeeds.
    kept_->finish(false);
    failure_ = QString::fromStdString(platform::Failure::of(failure).displayText());
    built = plainLabel(failure_, kDangerColour);
  }
  // A hidden root builds nothing; an empty widget stands in so that the layout and the steps below
  // have something to work on.
  if (!built) built = new QWidget;
  QPointer<QWidget> old = content_;
  content_ = built;
  layout_->addWidget(built);
  built->show();
  QWidget* target = nullptr;
  if (!focusPath.empty()) {
    // Looked up by path, so the focus also passes to a control that was built anew for the same
    // node.
    if (QWidget* control = this->control(focusPath)) target = focusTarget(control);
  }
  if (target) {
    target->setFocus(Qt::OtherFocusReason);
    // Cursor and selection are restored only if the very same field was kept and is focused again.
    if (line && line == target) {
      if (lineStart >= 0) {
        // The cursor ends where the selection was made from.
        if (lineCursor == lineStart) {
          line->setSelection(lineStart + lineLength, -lineLength);
        } else {
          line->setSelection(lineStart, lineLength);
        }
      } else {
        line->setCursorPosition(lineCursor);
      }
    }
    // The copied cursor holds both its position and its anchor, so it brings back a selection as
    // well.
    if (edit && edit == target) edit->setTextCursor(editCursor);
  } else if (focused && old && old->isAncestorOf(focused)) {
    // Done before the old content is hidden, since Qt hands the focus to some other widget when
    // the one that has it is hidden.
    focused->clearFocus();
  }
  // When the root was kept, old and new are the same widget and must stay. Otherwise the kept
  // controls have moved into the new content by now, so only what was left behind is deleted with
  // the old.
  if (old && old != built) {
    layout_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
}

}  // namespace ui
