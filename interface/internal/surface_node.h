// One node being built: the context the common frame computed, and the
// helpers every role family uses (children, the error line, commits, event
// effects, form checks). Each role family's builder is one function over it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/json.h"
#include "interface/surface.h"
#include "interface/toolbar.h"

class QAbstractButton;
class QLabel;
class QBoxLayout;
class QLayout;

namespace ui {

inline const QColor kDangerColour = QColor::fromRgba(0xFFD32F2F);
inline const QColor kErrorColour = QColor::fromRgba(0xFFF44336);
inline const QColor kGreyText = QColor::fromRgba(0xFF757575);

// The member of a map, or null.
const Json& member(const Json& map, const char* key);
const Json& member2(const Json& map, const char* key, const char* inner);

// What a control's callbacks need once the build has returned: every call
// does nothing after the tree it belongs to was replaced. It holds its own
// copies of the node's "on" map and value reference, because a host may
// build from a node that it frees as soon as the build returns. No failure
// leaves a callback: whatever an effect or a write raises goes to onError.
struct UiActor {
  UiRuntime* rt;
  std::shared_ptr<const Json> on;
  std::optional<std::string> ref;  // "value"."$ref", when it is a text
  Scope scope;
  std::string path;
  std::shared_ptr<bool> live;

  bool alive() const { return *live; }
  void report(const UiError& failure) const;
  // Runs the effects stored under an event name in "on" (an empty list when
  // missing, so a change is still announced).
  void raise(const char* event) const;
  // Write, constraints, "change" effects.
  void commit(const Json& value) const;
  // Writes without the constraints (the combobox's typing).
  void write(const Json& value) const;

 private:
  // Runs one step, turning any failure into a report; false when it failed.
  bool attempt(const std::function<void()>& step) const;
  const std::string& valueRef() const;
};

struct NodeBuild {
  const UiBuilder& builder;
  const Json& node;
  const Scope& scope;
  int level;
  std::optional<std::string> key;
  std::string role;
  std::string path;
  std::optional<std::string> name;
  bool disabled = false;
  bool bounded = false;  // offered a bounded height

  UiRuntime& rt() const { return builder.runtime(); }
  QString nameText() const { return QString::fromStdString(name.value_or("")); }
  QString text() const { return QString::fromStdString(builder.evalText(node, scope)); }

  // The built children (hidden ones dropped), with their identities.
  // A bounded column offers its fill-block children a bounded height.
  std::vector<QWidget*> kids(bool boundedColumn = false) const;
  // The control, with the node path's validation message under it.
  QWidget* withError(QWidget* control) const;
  // The text of "value"."$ref"; fails when missing.
  const std::string& valueRef() const;
  Json readValue() const;
  UiActor actor() const;

  // Marks a control: role, node path, accessible name and tooltip rules.
  QWidget* kr(QWidget* control, const QString& role) const;
  QWidget* kr(QWidget* control) const { return kr(control, QString::fromStdString(role)); }
  void identify(QWidget* control) const;
  QString accessibleName() const;
};

// Arranges children along a node's "layout" (flexBox); bounded tells a
// column that fill blocks share its free height.
QWidget* flexBox(const NodeBuild& b, const Json& node, const std::vector<QWidget*>& children);
void fillBox(QBoxLayout* box, const Json& layout, bool row, const std::vector<QWidget*>& children);
// A separator between inline neighbours stands upright.
void standSeparator(QWidget* child);
// Children one under another, start-aligned, with a gap.
QWidget* columnOf(const std::vector<QWidget*>& children, int gap);
int gapOf(const Json& node);
// Whether a child takes the whole cross width of a column: it asks to expand,
// holds something that does, or is wrapping text (which a start alignment
// would keep from wrapping at the column's width).
bool wantsWidth(const QWidget* child);

// Children flowing in runs: hGap between neighbours, vGap between runs,
// each centred vertically in its run.
QLayout* newFlowLayout(int hGap, int vGap);

// A tappable row with touch feedback; give it a layout with the content.
QAbstractButton* newTapRow(const UiTheme& theme);

// Role families.
QWidget* buildContainer(const NodeBuild& b);
QWidget* buildDisplay(const NodeBuild& b);
QWidget* buildAction(const NodeBuild& b);
QWidget* buildChoice(const NodeBuild& b);
QWidget* buildTextInput(const NodeBuild& b);
QWidget* buildCollection(const NodeBuild& b);
QWidget* buildReveal(const NodeBuild& b);

bool isContainerRole(const std::string& role);
bool isDisplayRole(const std::string& role);
bool isActionRole(const std::string& role);
bool isChoiceRole(const std::string& role);
bool isTextInputRole(const std::string& role);
bool isCollectionRole(const std::string& role);
bool isRevealRole(const std::string& role);

// The value a slider released at a position commits: the nearest whole
// number, halves away from zero.
Json sliderCommit(double position);

// The toolbar picture a symbol names, if any (drawn in place of a glyph).
std::optional<IconRole> symbolRole(const std::string& symbol);

// The glyph of a symbol, or empty.
QString symbolGlyph(const std::string& symbol);

// A label of plain text in a colour and size.
QWidget* plainLabel(const QString& text, std::optional<QColor> colour = std::nullopt, int pixelSize = 0,
                    int weight = 0);
void setTextColour(QWidget* widget, const QColor& colour);
// Plain text that wraps at the width it is given.
QLabel* wrappingLabel(const QString& text);

}  // namespace ui
