// Choices and number controls. Options match a value by display text;
// `choose` commits the option's own value. The stepper and the slider pass
// every number they commit through its numStr text and back, so an integral
// result arrives as a whole number.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "interface/internal/surface_node.h"
#include "interface/text_controller.h"
#include "interface/widgets.h"

namespace ui {
namespace {

// The roles isChoiceRole() accepts. buildChoice() tests for all of them except "slider", which is
// what remains at its end, so a role added here without a branch there would be built as a slider.
const std::set<std::string> kChoices = {"toggle", "checkbox", "radio-group", "select",
                                        "combobox", "stepper", "slider"};
// Slider positions per unit of value, because QSlider holds only ints: position 250 stands for
// 2.5.
constexpr int kSliderScale = 100;

// A two-state switch: a rounded track with a round thumb.
class Switch : public QAbstractButton {
 public:
  explicit Switch(const UiTheme& theme) : theme_(theme) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // paintEvent() derives its shapes from this size. The track is 42 by 24 at (1, 1), the checked
  // thumb is 18 across from x = 22, and the unchecked one is 14 across from x = 6.
  QSize sizeHint() const override { return {44, 26}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = theme_.primary;
    QColor off = theme_.surfaceContainer;
    // Only the two track fills fade. The outline and thumb colours are used unchanged when
    // disabled.
    if (!isEnabled()) {
      on.setAlphaF(0.38f);
      off.setAlphaF(0.38f);
    }
    p.setPen(QPen(isChecked() ? on : theme_.outline, 1.5));
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = isChecked() ? track.height() - 6 : track.height() - 10;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 5;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme_.onPrimary : theme_.outline);
    p.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
    if (hasFocus()) {
      p.setPen(QPen(theme_.primary, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), track.height() / 2, track.height() / 2);
    }
  }

 private:
  // Held by value, so the switch paints without needing the builder it got the theme from.
  UiTheme theme_;
};

// The option whose value shows as the text or whose label is it; commits
// that option's own value.
void choose(const UiActor& actor, const Json& options, const std::string& text) {
  for (const Json& option : options) {
    if (display(member(option, "value")) == text || member(option, "label") == text) {
      actor.commit(member(option, "value"));
      return;
    }
  }
}

// Runs before any widget is made in radioGroup() and selectField(), since both then read each
// label as a string without checking it again.
void requireTextLabels(const Json& options, const std::string& path) {
  for (const Json& option : options) {
    if (!member(option, "label").is_string()) fail("Option \"label\" is not a text: " + path);
  }
}

// Returns a reference to the looked-up value, so callers that need it after the build copy it. An
// optional key may come back null and the caller picks the meaning; any other non-number fails
// with the node's path.
const Json& numberKey(const NodeBuild& b, const char* key, bool required) {
  const Json& v = member(b.node, key);
  if ((required || !v.is_null()) && !v.is_number()) fail(std::string("\"") + key + "\" is not a number: " + b.path);
  return v;
}

// Two integers stay exact: 2 and 1 give the integer 3. If the 64-bit result would overflow, or
// either side is not an integer, the sum is done in floating point instead.
Json add(const Json& a, const Json& b, bool subtract) {
  if (isInteger(a) && isInteger(b)) {
    const int64_t x = integerOf(a), y = integerOf(b);
    int64_t out;
    if (!(subtract ? __builtin_sub_overflow(x, y, &out) : __builtin_add_overflow(x, y, &out))) return out;
  }
  return subtract ? floatOf(a) - floatOf(b) : floatOf(a) + floatOf(b);
}

// Compares as floating point, so an integer value can be held against a fractional bound.
bool below(const Json& a, const Json& b) { return floatOf(a) < floatOf(b); }

// The number as its numStr text reads back.
Json throughText(const Json& number) { return parseNumberText(numStr(number)); }

QWidget* switchRow(const NodeBuild& b) {
  const bool on = isTrue(b.readValue());
  QAbstractButton* control;
  if (b.role == "toggle") {
    control = new Switch(b.builder.theme());
  } else {
    control = new QCheckBox;
  }
  control->setChecked(on);
  control->setEnabled(!b.disabled);
  control->setAccessibleName(b.nameText());
  // clicked comes from the user's action and not from setChecked(), so showing the stored state
  // above does not commit it back.
  QObject::connect(control, &QAbstractButton::clicked, control,
                   [actor = b.actor()](bool checked) { actor.commit(checked); });
  auto* row = new QWidget;
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(8);
  lay->addWidget(control, 0, Qt::AlignVCenter);
  QWidget* label = plainLabel(b.nameText());
  lay->addWidget(label, 0, Qt::AlignVCenter);
  // The buddy lets a shortcut in the label move focus to the control, as the focus proxy below
  // does for focus given to the row.
  if (auto* l = qobject_cast<QLabel*>(label)) l->setBuddy(control);
  row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->setFocusProxy(control);
  return b.kr(row);
}

QWidget* radioGroup(const NodeBuild& b) {
  const Json options = b.builder.optionsOf(b.node, b.scope);
  requireTextLabels(options, b.path);
  const Json value = b.readValue();
  auto* group = new QWidget;
  const bool row = member2(b.node, "layout", "axis") == "inline";
  auto* lay = new QBoxLayout(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, group);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(row ? 12 : 0);
  // The click handlers outlive this call, so they share one heap copy of the options rather than
  // refer to the local one.
  auto shared = std::make_shared<Json>(options);
  for (const Json& option : options) {
    auto* radio = new QRadioButton(QString::fromStdString(member(option, "label").get<std::string>()));
    radio->setProperty("ui_role", "radio");
    // A null value leaves every radio unchecked, even one whose own option value is null.
    radio->setChecked(!value.is_null() && sameValue(member(option, "value"), value));
    // The handler carries the value's display text and lets choose() find the option again, so
    // what is committed keeps its original JSON type: a number stays a number.
    const std::string text = display(member(option, "value"));
    QObject::connect(radio, &QRadioButton::clicked, radio,
                     [actor = b.actor(), shared, text] { choose(actor, *shared, text); });
    lay->addWidget(radio, 0, row ? Qt::AlignVCenter : Qt::AlignLeading);
  }
  group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  group->setAccessibleName(b.nameText());
  return b.kr(group);
}

QWidget* selectField(const NodeBuild& b) {
  const Json options = b.builder.optionsOf(b.node, b.scope);
  requireTextLabels(options, b.path);
  const Json value = b.readValue();
  auto* box = new QComboBox;
  box->setFixedWidth(200);
  box->setMinimumContentsLength(8);
  // With the fixed width, this keeps long labels from widening the field; the popup list cuts them
  // off at the right instead.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  if (auto* view = qobject_cast<QListView*>(box->view())) view->setTextElideMode(Qt::ElideRight);
  int chosen = -1;
  for (size_t i = 0; i < options.size(); ++i) {
    box->addItem(QString::fromStdString(member(options[i], "label").get<std::string>()));
    // The first option equal to the value wins. With no match chosen stays -1 and the field shows
    // its placeholder, which is the control's name.
    if (chosen < 0 && sameValue(member(options[i], "value"), value)) chosen = static_cast<int>(i);
  }
  box->setPlaceholderText(b.nameText());
  // Must follow the addItem() calls: adding the first item to an empty QComboBox can select it by
  // itself, and -1 has to undo that.
  box->setCurrentIndex(chosen);
  box->setEnabled(!b.disabled);
  box->setAccessibleName(b.nameText());
  auto shared = std::make_shared<Json>(options);
  // activated reports a pick by the user, unlike a change made through setCurrentIndex(), so
  // building the box commits nothing.
  QObject::connect(box, &QComboBox::activated, box, [actor = b.actor(), shared](int i) {
    if (i < 0 || static_cast<size_t>(i) >= shared->size()) return;
    choose(actor, *shared, display(member((*shared)[static_cast<size_t>(i)], "value")));
  });
  // Without a name the bare box is the result. With one, a column carries the caption above the
  // box and passes its focus on to it.
  if (!b.name) return b.kr(box);
  auto* column = new QWidget;
  auto* lay = new QVBoxLayout(column);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  lay->addWidget(plainLabel(b.nameText(), std::nullopt, 12));
  lay->addWidget(box);
  column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column->setFocusProxy(box);
  column->setAccessibleName(b.nameText());
  return b.kr(column);
}

QWidget* combobox(const NodeBuild& b) {
  const Json value = b.readValue();
  const Json options = b.builder.optionsOf(b.node, b.scope);
  const Json& lines = member(b.node, "lines");
  const Json& placeholder = member(b.node, "placeholder");
  // The text controller is looked up by the node's path, with the displayed value as its starting
  // text, or an empty string for null.
  UiTextController* controller =
      b.rt().controller(b.path, value.is_null() ? QString() : QString::fromStdString(display(value)));
  auto shared = std::make_shared<Json>(options);
  const UiActor actor = b.actor();
  // While typing, the text is only written and "input" raised; the label lookup waits for
  // onCommit. Empty text is written as null, not as "".
  auto onInput = [actor](const QString& text) {
    actor.write(text.isEmpty() ? Json() : Json(text.toStdString()));
    actor.raise("input");
  };
  // A text equal to a label commits that option's value, and other text commits as typed. With the
  // label "Red" for the value "r", "Red" commits "r" and "Blue" commits "Blue". choose() would not
  // do here, as it drops text that matches no option.
  auto onCommit = [actor, shared](const QString& text) {
    const std::string t = text.toStdString();
    for (const Json& option : *shared) {
      if (member(option, "label") == t) {
        actor.commit(member(option, "value"));
        return;
      }
    }
    actor.commit(t.empty() ? Json() : Json(t));
  };
  const UiTextStyle style = UiBuilder::textStyle(b.node, QFont());
  auto* control = new UiCombobox(
      controller, b.nameText(),
      placeholder.is_string() ? std::optional<QString>(QString::fromStdString(placeholder.get<std::string>()))
                              : std::nullopt,
      choicesFrom(options), !b.disabled, member2(b.node, "size", "inline") == "fill", !member(b.node, "options").is_object(),
      lines.is_number() ? static_cast<int>(floatOf(lines)) : 1, style.font, onInput, onCommit);
  // Carries the controller's selection into the new line edit. Start 2 and end 5 select three
  // characters; when both are equal there is nothing to select and only the cursor is placed.
  if (auto* line = qobject_cast<QLineEdit*>(control->field())) {
    const int start = controller->selectionStart(), end = controller->selectionEnd();
    line->setSelection(start, end - start);
    if (start == end) line->setCursorPosition(start);
  }
  if (style.colour) setTextColour(control->field(), *style.colour);
  control->field()->setAccessibleName(b.nameText());
  control->setFocusProxy(control->field());
  return b.kr(b.withError(control));
}

// Both buttons work from the value read during this build, not from the label, so the shown number
// and the next step move on only when the row is built again with the new value.
QWidget* stepper(const NodeBuild& b) {
  Json value = b.readValue();
  if (value.is_null()) value = 0;
  if (!value.is_number()) fail("Stepper value is not a number: " + b.path);
  const Json& stepKey = numberKey(b, "step", false);
  const Json step = stepKey.is_null() ? Json(1) : stepKey;
  // Copied, unlike the reference to the step key, because clampTo takes these into handlers that
  // run after the build.
  const Json minKey = numberKey(b, "min", false);
  const Json maxKey = numberKey(b, "max", false);
  // The lower bound is tested first. A number equal to a bound passes through unchanged, and a
  // null bound does not limit.
  auto clampTo = [minKey, maxKey](const Json& v) -> Json {
    if (!minKey.is_null() && below(v, minKey)) return minKey;
    if (!maxKey.is_null() && below(maxKey, v)) return maxKey;
    return v;
  };
  auto* row = new QWidget;
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);
  const UiActor actor = b.actor();
  auto makeButton = [&](const QString& face, const QString& accessible, bool subtract) {
    auto* button = new QToolButton;
    button->setText(face);
    button->setAccessibleName(accessible);
    button->setFixedSize(32, 32);
    button->setEnabled(!b.disabled);
    button->setProperty("ui_step", subtract ? "minus" : "plus");
    QObject::connect(button, &QToolButton::clicked, button, [actor, value, step, clampTo, subtract] {
      // The order is step, clamp, then text. With 9, step 2 and max 10, plus gives 11 and commits
      // 10. The starting value is not clamped: 15 with max 10 is shown as 15, and minus takes it
      // through 14 to 10.
      actor.commit(throughText(clampTo(add(value, step, subtract))));
    });
    return button;
  };
  const QString name = b.nameText();
  lay->addWidget(makeButton(QStringLiteral("−"), name.isEmpty() ? "Decrease" : "Decrease " + name, true));
  QWidget* shown = plainLabel(QString::fromStdString(numStr(value)));
  shown->setProperty("ui_value", true);
  shown->setMinimumWidth(28);
  static_cast<QLabel*>(shown)->setAlignment(Qt::AlignCenter);
  lay->addWidget(shown);
  lay->addWidget(makeButton(QStringLiteral("+"), name.isEmpty() ? "Increase" : "Increase " + name, false));
  row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b.kr(row);
}

// Positions run in hundredths so the handle can move smoothly, while what is committed is a whole
// number. With 0 to 10 the range is 0 to 1000, and a release at 347 means 3.47 and commits 3.
QWidget* slider(const NodeBuild& b) {
  const Json& minKey = numberKey(b, "min", true);
  const Json& maxKey = numberKey(b, "max", true);
  Json value = b.readValue();
  // A null value puts the handle at the minimum without committing it.
  if (value.is_null()) value = minKey;
  if (!value.is_number()) fail("Slider value is not a number: " + b.path);
  auto* control = new QSlider(Qt::Horizontal);
  control->setFixedWidth(260);
  // The range must be set before the value, because QSlider forces a value into its current range
  // and the default one ends at 99.
  control->setRange(static_cast<int>(std::lround(floatOf(minKey) * kSliderScale)),
                    static_cast<int>(std::lround(floatOf(maxKey) * kSliderScale)));
  // Keys and page clicks move by one whole unit. A smaller step could be rounded away again by
  // sliderCommit().
  control->setSingleStep(kSliderScale);
  control->setPageStep(kSliderScale);
  control->setValue(static_cast<int>(std::lround(floatOf(value) * kSliderScale)));
  control->setEnabled(!b.disabled);
  control->setAccessibleName(b.nameText());
  const UiActor actor = b.actor();
  auto commitAt = [actor, control] {
    // Reads sliderPosition() rather than value(): when actionTriggered fires, the position has
    // already moved but the value has not caught up.
    actor.commit(throughText(sliderCommit(static_cast<double>(control->sliderPosition()) / kSliderScale)));
  };
  QObject::connect(control, &QSlider::sliderReleased, control, commitAt);
  QObject::connect(control, &QSlider::actionTriggered, control, [control, commitAt](int action) {
    // A drag arrives as SliderMove and is left to sliderReleased, so it commits once at its end.
    // Steps, pages and jumps to an end commit at once, unless the handle is being held.
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction &&
        !control->isSliderDown()) {
      commitAt();
    }
  });
  return b.kr(control);
}

}  // namespace

// Takes a position in units of the value, already divided by kSliderScale. Halves go away from
// zero: 2.5 gives 3 and -2.5 gives -3.
Json sliderCommit(double position) { return static_cast<double>(std::round(position)); }

bool isChoiceRole(const std::string& role) { return kChoices.count(role) > 0; }

QWidget* buildChoice(const NodeBuild& b) {
  b.valueRef();
  if (b.role == "toggle" || b.role == "checkbox") return switchRow(b);
  if (b.role == "radio-group") return radioGroup(b);
  if (b.role == "select") return selectField(b);
  if (b.role == "combobox") return combobox(b);
  if (b.role == "stepper") return stepper(b);
  // Reached for every role not matched above, so callers are expected to ask isChoiceRole() first.
  return slider(b);
}

}  // namespace ui
