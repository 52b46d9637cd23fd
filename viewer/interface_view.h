// The interface view: a read-only renderer of a rendered surface. It reads
// the output through ProseNode and keeps a small state of its own (state
// values, tab selections, disclosure states, an error line) that only its
// own "set" actions change; nothing is written back. Expressions are the
// output's sequences headed by a symbol and its "state." and repetition
// references. No failure leaves a build or an event handler: a failing
// element is drawn as its failure's description, a failing action run or
// initial value becomes the error line above the surface.
#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/failure.h"
#include "viewer/prose_node.h"

class QVBoxLayout;

namespace velmar::viewer {

struct ViewValue;
struct ViewEntry;
using ViewList = std::vector<ViewValue>;
// Keys in insertion order, each once.
using ViewMap = std::vector<ViewEntry>;

// Nothing, a boolean, a 64-bit integer, a text, a list or a map.
struct ViewValue {
  std::variant<std::monostate, bool, int64_t, std::string, ViewList, ViewMap> v;

  bool isNothing() const { return std::holds_alternative<std::monostate>(v); }
  const ViewValue* get(std::string_view key) const;
  void set(const std::string& key, ViewValue value);
};

// One key of a map and its value (a struct rather than a pair, which could
// not name the incomplete ViewValue).
struct ViewEntry {
  std::string first;
  ViewValue second;
};

// The view's own refusal ("Runtime expression: ", "Action: ", ...), shown
// as "Unsupported operation: " and its message.
class UnsupportedOperation : public platform::Failure {
 public:
  explicit UnsupportedOperation(const std::string& message) : Failure(Kind::Other, message) {}
};

// What a failure shows the user.
std::string viewFailureText(const std::exception& failure);

using Scope = ViewMap;

// The state and the evaluator of one interface view.
class InterfaceState {
 public:
  explicit InterfaceState(ProseNode output) : output_(std::move(output)) {}

  // Fills the state values from the output's `state` declarations, in
  // order; the first failing initial value stops the fill and becomes the
  // error text.
  void initState();
  ViewValue eval(const ProseNode& node, const Scope& scope = {}) const;
  static bool truth(const ViewValue& value);
  static bool empty(const ViewValue& value);
  static bool equal(const ViewValue& a, const ViewValue& b);
  // T(x): "" for nothing, a text itself, digits, "true"/"false"; items of a
  // list joined by spaces, a map's values likewise.
  static std::string textForm(const ViewValue& value);
  // A label: nothing "", a list its items' text forms joined by spaces.
  std::string label(const ProseNode& node, const Scope& scope) const;
  // Runs "set" actions; raises on the first failing one (values already set stay).
  void runActions(const ProseNode& list, const Scope& scope);

  const ProseNode& output() const { return output_; }
  ViewMap values;
  std::map<std::string, int> tabSelections;
  std::map<std::string, bool> disclosures;
  std::optional<std::string> error;

 private:
  ViewValue evalAt(const ProseNode& node, const Scope& scope, int depth) const;
  ViewValue operation(const std::string& symbol, const std::vector<ProseNode>& items, const Scope& scope,
                      int depth) const;
  ViewValue message(const ProseNode& node, const Scope& scope, int depth) const;
  ViewValue reference(const std::string& path, const Scope& scope) const;

  ProseNode output_;
};

class InterfaceView : public QWidget {
  Q_OBJECT

 public:
  explicit InterfaceView(ProseNode output, QWidget* parent = nullptr);
  ~InterfaceView() override;

  InterfaceState& state() { return state_; }
  // Draws the whole view again from the state (after the event that asked
  // for it has returned).
  void redraw();

 private:
  class Builder;
  void rebuild();

  InterfaceState state_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  bool pending_ = false;
  // The texts typed into fields, kept over redraws, and the field typed in last.
  std::map<std::string, QString> inputs_;
  std::string focusedInput_;
};

}  // namespace velmar::viewer
