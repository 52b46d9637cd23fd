// UiBuilder turns the nodes of an interface document's surface into Qt
// widgets, reading and writing one UiRuntime; UiPanel hosts a built node and
// builds it again after every change notice of the runtime.
//
// What must survive a rebuild (state, open flags, tab selections, validation
// messages, text controllers) lives in the runtime under the node path. A
// panel also keeps the controls of every node whose build would come out the
// same: each build of a node logs what it read from the runtime, and the next
// rebuild takes the old controls where every read gives the same value; a
// button or sortable header whose "enabled-when" alone changed is kept and
// enabled or disabled in place. Each control carries its node
// path in the property "ui_path" and, inside an iteration, its identity
// ("item:" key ":" position) in "ui_identity"; UiPanel uses the path to hand
// the keyboard focus to the new control of the same node.
//
// The marker wrappers of the document model are properties of the built
// widget rather than extra widgets: "ui_role" for a role-marked control,
// "ui_fill" for a fill block and "ui_weight" for a pane weight.
//
// Callbacks of a built tree check a shared liveness flag that the host clears
// when it replaces the tree, so a control being torn down (a field losing
// focus as it goes) writes nothing.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "interface/runtime.h"
#include "interface/theme.h"
#include "interface/values.h"

class QVBoxLayout;

namespace ui {

struct UiKeptControls;
struct UiBuiltNode;

// A control whose "enabled-when" alone decides whether it is enabled: when
// only that value changes, a kept build enables or disables the control in
// place instead of building it again.
struct UiEnabledPatch {
  QPointer<QWidget> control;
  const Json* when;
  Scope scope;
  bool enabled;
};
using UiEnabledPatches = std::vector<UiEnabledPatch>;

// Gap words: "none" 0, "tight" 4, "normal" 10, "loose" 20, "wide" 32; any
// other text, or a value that is not a text, gives nothing.
std::optional<int> gapSize(const Json& word);

// The split's share of a weighted pane: round(weight x 100), halves away
// from zero, limited to 1..100000.
int splitFactor(double weight);

// A number field's text as a number: a whole number when written without a
// fraction or exponent, else a float; 0 when it does not read as a number.
// Reads back every text numStr writes.
Json parseNumberText(const std::string& text);

// The text style a node's "style" asks for, over a base font.
struct UiTextStyle {
  QFont font;
  std::optional<QColor> colour;
};

// Marker queries over built widgets.
QString roleOf(const QWidget* widget);
bool isFillBlock(const QWidget* widget);
std::optional<double> paneWeightOf(const QWidget* widget);
std::string nodePathOf(const QWidget* widget);

class UiBuilder {
 public:
  explicit UiBuilder(UiRuntime& runtime, UiTheme theme = UiTheme::fromSeed(kSeedColour, false),
                     std::shared_ptr<bool> live = std::make_shared<bool>(true));

  UiRuntime& runtime() const { return *runtime_; }
  const UiTheme& theme() const { return theme_; }
  // The liveness flag for the callbacks of the controls being built.
  const std::shared_ptr<bool>& live() const;

  // The control for the node, or nullptr when it is hidden; wrapped as a fill
  // block or a pane weight as its "size" asks. Failures raise UiError.
  QWidget* build(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                 const std::optional<std::string>& key = std::nullopt) const;
  QWidget* buildNode(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                     const std::optional<std::string>& key = std::nullopt) const;

  std::string evalText(const Json& node, const Scope& scope) const;
  std::optional<std::string> evalName(const Json& node, const Scope& scope) const;
  static UiTextStyle textStyle(const Json& node, const QFont& base = QFont());
  Json optionsOf(const Json& node, const Scope& scope) const;
  static std::string nodePath(const Json& node, const std::string& parentPath,
                              const std::optional<std::string>& key);

  // Internal: whether the next build is offered a bounded height (a fill
  // block of a bounded column); read by "split".
  bool boundedHeight() const { return bounded_; }
  void setBoundedHeight(bool bounded) const { bounded_ = bounded; }
  // Internal: the controls of the last build that build may take again.
  void keepControls(UiKeptControls* kept) { kept_ = kept; }
  // Internal: where the controls being built enter their "enabled-when"
  // (the innermost build's own list while controls are kept; else the one
  // set here, or nowhere).
  std::shared_ptr<UiEnabledPatches> enabledPatches() const;
  void setEnabledPatches(std::shared_ptr<UiEnabledPatches> patches) { patches_ = std::move(patches); }

 private:
  friend struct UiKeptControls;
  std::shared_ptr<UiBuiltNode> buildLogged(const Json& node, const Scope& scope, int level,
                                           const std::string& parentPath, const std::optional<std::string>& key,
                                           const std::tuple<const Json*, std::string, std::optional<std::string>, int,
                                                            bool, std::string>& unitKey) const;
  QWidget* buildFresh(const Json& node, const Scope& scope, int level, const std::string& parentPath,
                      const std::optional<std::string>& key) const;

  UiRuntime* runtime_;
  UiTheme theme_;
  std::shared_ptr<bool> live_;
  mutable bool bounded_ = false;
  UiKeptControls* kept_ = nullptr;
  std::shared_ptr<UiEnabledPatches> patches_;
};

// Hosts one node (as a rule the document's "surface") at level 1 with an
// empty parent path, and builds it again after every change notice of the
// runtime, on the next turn of the event loop. A build failure shows its
// message in place of the controls.
class UiPanel : public QWidget {
  Q_OBJECT

 public:
  UiPanel(UiRuntime& runtime, Json node, UiTheme theme = UiTheme::fromSeed(kSeedColour, false),
          QWidget* parent = nullptr);
  ~UiPanel() override;

  // Builds now, replacing the controls; the focused control's node keeps the focus.
  void rebuild();
  void setTheme(const UiTheme& theme);
  QWidget* content() const { return content_; }
  const QString& failure() const { return failure_; }
  // The first control of the tree whose node path is the given one.
  QWidget* control(const std::string& nodePath) const;
  int builds() const { return builds_; }

 private:
  void scheduleRebuild();

  UiRuntime* runtime_;
  Json node_;
  UiTheme theme_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  std::shared_ptr<bool> live_;
  QString failure_;
  bool scheduled_ = false;
  int builds_ = 0;
  std::unique_ptr<UiKeptControls> kept_;
};

}  // namespace ui
