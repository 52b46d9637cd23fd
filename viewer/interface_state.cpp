// The interface view's evaluator: state values from their declarations,
// expressions over the state and a scope, truth, emptiness and equality,
// message texts with plurals and placeholders, and "set" actions. Only the
// boolean true is truthy; values of different kinds are never equal. The
// walk over an expression is bounded by kExpressionDepthLimit, its own
// failure like an unknown operation's.
#include <charconv>

#include "viewer/interface_view.h"

namespace velmar::viewer {
namespace {

// Expression nesting one evaluation follows; the notation's own nesting
// limit keeps real outputs far below it.
constexpr int kExpressionDepthLimit = 256;

// Succeeds only when the whole text is one integer in the int64_t range: "42" and "-7" parse,
// while "", "4x", "+4" and a number too large give nullopt, and the caller picks its own fallback.
std::optional<int64_t> decimal(std::string_view text) {
  int64_t n = 0;
  const char* end = text.data() + text.size();
  if (text.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again: replacing "{n}" by "{n}!" ends after one pass. An empty search text would
// match at every position, hence the early return.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// The pointer leads into this value's own map, so it holds only until that map changes or dies.
// Null means either that the key is missing or that the value is not a map.
const ViewValue* ViewValue::get(std::string_view key) const {
  const auto* map = std::get_if<ViewMap>(&v);
  if (!map) return nullptr;
  for (const auto& [k, value] : *map) {
    if (k == key) return &value;
  }
  return nullptr;
}

// A known key is overwritten in place, so keys stay unique and keep their order; a new key goes to
// the end. A value of another kind loses its content and becomes a map first.
void ViewValue::set(const std::string& key, ViewValue value) {
  if (!std::holds_alternative<ViewMap>(v)) v = ViewMap{};
  auto& map = std::get<ViewMap>(v);
  for (auto& [k, old] : map) {
    if (k == key) {
      old = std::move(value);
      return;
    }
  }
  map.push_back({key, std::move(value)});
}

std::string viewFailureText(const std::exception& failure) {
  if (dynamic_cast<const UnsupportedOperation*>(&failure)) return std::string("Unsupported operation: ") + failure.what();
  return failure.what();
}

// Declarations are evaluated and stored one at a time, so a later initial value can read an
// earlier one through "state". The first failure ends the loop, keeps what was computed so far and
// leaves its text in error for the view to show.
void InterfaceState::initState() {
  for (const auto& [key, declaration] : output_.field("state").fields()) {
    try {
      ViewValue value = eval(declaration.field("initial"));
      ViewValue holder{values};
      holder.set(key, std::move(value));
      values = std::get<ViewMap>(std::move(holder.v));
    } catch (const std::exception& failure) {
      error = "The initial state could not be computed: " + viewFailureText(failure);
      return;
    }
  }
}

ViewValue InterfaceState::eval(const ProseNode& node, const Scope& scope) const { return evalAt(node, scope, 0); }

ViewValue InterfaceState::evalAt(const ProseNode& node, const Scope& scope, int depth) const {
  // The root has depth 0, so an expression at depth 256 is still evaluated and one at 257 throws.
  if (depth > kExpressionDepthLimit) throw UnsupportedOperation("Runtime expression depth limit");
  const std::string kind = node.kind();
  if (kind == "null" || kind.empty()) return {};
  if (kind == "bool") {
    const rt::Value bare = node.bare();
    const rt::Value& flag = bare.items().back();
    return {flag.is_bool() && flag.as_bool()};
  }
  if (kind == "int") {
    const std::string digits = node.text();
    // Digits beyond int64_t stay as text: they are still shown in full, but they equal no integer
    // and choose no plural form of their own.
    if (auto n = decimal(digits)) return {*n};
    return {digits};
  }
  if (node.tagged("70103")) return reference(node.text(), scope);
  if (kind == "seq") {
    const std::vector<ProseNode> items = node.items();
    // The tag on the first item separates an operation from a plain list. The depth is passed on
    // unchanged because operation() adds one for each operand.
    if (!items.empty() && items.front().tagged("70100")) return operation(items.front().text(), items, scope, depth);
    ViewList list;
    for (const ProseNode& item : items) list.push_back(evalAt(item, scope, depth + 1));
    return {std::move(list)};
  }
  if (kind == "map") {
    if (!node.field("message").isNull()) return message(node, scope, depth);
    ViewValue map{ViewMap{}};
    for (const auto& [key, value] : node.fields()) map.set(key, evalAt(value, scope, depth + 1));
    return map;
  }
  return {node.text()};
}

// Walks a dotted path: "state.rows.2.title" takes the map entry "rows", its third element (indices
// start at 0) and that element's "title". A missing name, key or index gives nothing instead of a
// failure.
ViewValue InterfaceState::reference(const std::string& path, const Scope& scope) const {
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    segments.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  ViewValue current;
  // Tested before the scope, so a scope binding named "state" is never reached.
  if (segments.front() == "state") {
    current.v = values;
  } else {
    const ViewValue scopeMap{scope};
    const ViewValue* bound = scopeMap.get(segments.front());
    if (!bound) return {};
    current = *bound;
  }
  for (size_t i = 1; i < segments.size(); ++i) {
    if (const auto* list = std::get_if<ViewList>(&current.v)) {
      // Only plain digits count as an index. This also rules out a minus sign, so checking the
      // upper bound is enough before the cast.
      const bool digits = !segments[i].empty() && segments[i].find_first_not_of("0123456789") == std::string::npos;
      const std::optional<int64_t> index = digits ? decimal(segments[i]) : std::nullopt;
      if (!index || *index >= static_cast<int64_t>(list->size())) return {};
      // The element lives inside current, so it is copied out before current is overwritten; a
      // direct assignment could destroy its own source.
      ViewValue next = (*list)[static_cast<size_t>(*index)];
      current = std::move(next);
    } else if (const ViewValue* entry = current.get(segments[i])) {
      ViewValue next = *entry;
      current = std::move(next);
    } else {
      return {};
    }
  }
  return current;
}

ViewValue InterfaceState::operation(const std::string& symbol, const std::vector<ProseNode>& items,
                                    const Scope& scope, int depth) const {
  // Operands are evaluated only when asked for. That lets "and", "or" and "if" leave the rest
  // untouched, so an unsupported operation in the branch not taken does not throw. A missing
  // operand reads as nothing.
  const auto operand = [&](size_t i) -> ViewValue {
    return i < items.size() ? evalAt(items[i], scope, depth + 1) : ViewValue{};
  };
  const size_t count = items.size() - 1;
  if (symbol == "eq") return {equal(operand(1), operand(2))};
  if (symbol == "ne") return {!equal(operand(1), operand(2))};
  if (symbol == "not") return {!truth(operand(1))};
  if (symbol == "and") {
    // Stops at the first operand that is not true. Without operands "and" gives true, and "or"
    // below gives false.
    for (size_t i = 1; i <= count; ++i) {
      if (!truth(operand(i))) return {false};
    }
    return {true};
  }
  if (symbol == "or") {
    for (size_t i = 1; i <= count; ++i) {
      if (truth(operand(i))) return {true};
    }
    return {false};
  }
  if (symbol == "if") return truth(operand(1)) ? operand(2) : operand(3);
  if (symbol == "present") return {!empty(operand(1))};
  if (symbol == "empty") return {empty(operand(1))};
  // Both sides are compared in text form, so the integer 120 contains 2. An empty or missing
  // second operand matches any text, here and in the two tests below.
  if (symbol == "contains") return {textForm(operand(1)).find(textForm(operand(2))) != std::string::npos};
  if (symbol == "starts-with") return {textForm(operand(1)).starts_with(textForm(operand(2)))};
  if (symbol == "ends-with") return {textForm(operand(1)).ends_with(textForm(operand(2)))};
  if (symbol == "count") {
    const ViewValue a = operand(1);
    if (const auto* list = std::get_if<ViewList>(&a.v)) return {static_cast<int64_t>(list->size())};
    return {};
  }
  if (symbol == "symbolic") return operand(1);
  if (symbol == "format") return {textForm(operand(1))};
  throw UnsupportedOperation("Runtime expression: " + symbol);
}

// Finds the entry by name, lets a plural form replace its text, then fills each "{key}" from the
// "with" fields, evaluated in the caller's scope.
ViewValue InterfaceState::message(const ProseNode& node, const Scope& scope, int depth) const {
  std::string name = node.field("message").text();
  if (const size_t at = name.find("messages."); at != std::string::npos) name.erase(at, 9);
  const ProseNode entry = output_.field("messages").field(name);
  std::string text = entry.field("text").text();
  const ProseNode with = node.field("with");
  const ProseNode plural = entry.field("plural");
  if (!plural.isNull()) {
    const ViewValue n = evalAt(with.field("n"), scope, depth + 1);
    const auto* number = std::get_if<int64_t>(&n.v);
    std::string category = "other";
    // With n = 0 the "zero" form is used if there is one, otherwise "other"; n = 1 uses "one",
    // falling back to "other" when that form is missing. An n that is not an integer also takes
    // "other".
    if (number && *number == 0 && !plural.field("zero").isNull()) {
      category = "zero";
    } else if (number && *number == 1) {
      category = "one";
    }
    if (plural.field(category).isNull()) category = "other";
    text = plural.field(category).text();
  }
  for (const auto& [key, value] : with.fields()) {
    replaceAll(text, "{" + key + "}", textForm(evalAt(value, scope, depth + 1)));
  }
  return {text};
}

bool InterfaceState::truth(const ViewValue& value) {
  const auto* b = std::get_if<bool>(&value.v);
  return b && *b;
}

// Zero, false and a map, even one without entries, all count as not empty.
bool InterfaceState::empty(const ViewValue& value) {
  if (value.isNothing()) return true;
  if (const auto* t = std::get_if<std::string>(&value.v)) return t->empty();
  if (const auto* l = std::get_if<ViewList>(&value.v)) return l->empty();
  return false;
}

// The integer 1 and the text "1" differ because their kinds do. Lists must match in order; maps
// match by key in any order, and equal sizes with unique keys make checking one side enough.
bool InterfaceState::equal(const ViewValue& a, const ViewValue& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* la = std::get_if<ViewList>(&a.v)) {
    const auto& lb = std::get<ViewList>(b.v);
    if (la->size() != lb.size()) return false;
    for (size_t i = 0; i < la->size(); ++i) {
      if (!equal((*la)[i], lb[i])) return false;
    }
    return true;
  }
  if (const auto* ma = std::get_if<ViewMap>(&a.v)) {
    if (ma->size() != std::get<ViewMap>(b.v).size()) return false;
    for (const auto& [key, value] : *ma) {
      const ViewValue* other = b.get(key);
      if (!other || !equal(value, *other)) return false;
    }
    return true;
  }
  if (const auto* t = std::get_if<std::string>(&a.v)) return *t == std::get<std::string>(b.v);
  if (const auto* n = std::get_if<int64_t>(&a.v)) return *n == std::get<int64_t>(b.v);
  if (const auto* f = std::get_if<bool>(&a.v)) return *f == std::get<bool>(b.v);
  return true;  // both nothing
}

// Items of lists and map values are joined by single spaces, and map keys are left out: the list
// 1, true, "a" gives "1 true a". The space depends on the text gathered so far, so empty items at
// the start add none.
std::string InterfaceState::textForm(const ViewValue& value) {
  if (value.isNothing()) return "";
  if (const auto* t = std::get_if<std::string>(&value.v)) return *t;
  if (const auto* b = std::get_if<bool>(&value.v)) return *b ? "true" : "false";
  if (const auto* n = std::get_if<int64_t>(&value.v)) return std::to_string(*n);
  std::string out;
  const auto add = [&out](const ViewValue& item) {
    if (!out.empty()) out += " ";
    out += textForm(item);
  };
  if (const auto* l = std::get_if<ViewList>(&value.v)) {
    for (const ViewValue& item : *l) add(item);
  } else {
    for (const auto& [key, item] : std::get<ViewMap>(value.v)) add(item);
  }
  return out;
}

std::string InterfaceState::label(const ProseNode& node, const Scope& scope) const {
  return textForm(eval(node, scope));
}

// Actions run in order and each sees what the earlier ones stored. A failure throws out of the
// loop, and the values already set stay set.
void InterfaceState::runActions(const ProseNode& list, const Scope& scope) {
  for (const ProseNode& action : list.items()) {
    const std::string verb = action.field("do").text();
    if (verb != "set") throw UnsupportedOperation("Action: " + verb);
    const std::string at = action.field("at").text();
    if (!at.starts_with("state.")) throw UnsupportedOperation("Action destination: " + at);
    // Evaluated before values is moved into the holder: the expression may read the state, which
    // would be emptied by then.
    ViewValue value = eval(action.field("value"), scope);
    ViewValue holder{std::move(values)};
    holder.set(at.substr(6), std::move(value));
    values = std::get<ViewMap>(std::move(holder.v));
  }
}

}  // namespace velmar::viewer
