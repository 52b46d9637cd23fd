// The interface view: its evaluator (truth, equality, references, messages),
// its elements (repetitions, split, tables, unknown roles) and its actions,
// and the failures that stay inside the view: an unknown operation in an
// element, a failing action, a failing initial value.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "tests/viewer/source_main_support.h"
#include "viewer/interface/interface.h"
#include "viewer/interface_view.h"
#include "viewer/scene_view.h"

namespace {

using namespace viewer_test;
using velmar::viewer::InterfaceState;
using velmar::viewer::InterfaceView;
using velmar::viewer::ViewValue;

// Quotes text values only, so the expected strings below tell the number 2 ("2") from the text "2"
// (in quotes). Nothing has a word of its own, which keeps it apart from an empty text; other
// values go through the state's own text form.
std::string shown(const ViewValue& v) {
  if (v.isNothing()) return "nothing";
  if (std::holds_alternative<std::string>(v.v)) return "\"" + std::get<std::string>(v.v) + "\"";
  return InterfaceState::textForm(v);
}

// Wraps a surface as a view's output. The surface goes in front of the other top-level fields,
// such as state and messages, so each test names only what it needs.
Value output(Value surface, std::vector<std::pair<std::string, Value>> rest = {}) {
  rest.insert(rest.begin(), {"surface", std::move(surface)});
  return map(std::move(rest));
}

// Builds one interface element with its role as the first field. Without further fields it holds
// the role alone, which is enough for tests of how a role is recognised.
Value element(const std::string& role, std::vector<std::pair<std::string, Value>> fields = {}) {
  fields.insert(fields.begin(), {"role", txt(role)});
  return map(std::move(fields));
}

// Collects label texts in the order of the widget tree, which the exact list comparison in
// RepeatsChildrenPerItem relies on. Visibility is asked relative to the root, so labels also count
// in a view that was never shown; hidden and empty ones are left out.
QStringList labels(QWidget& root) {
  QStringList out;
  for (QLabel* l : root.findChildren<QLabel*>()) {
    if (l->isVisibleTo(&root) && !l->text().isEmpty()) out << l->text();
  }
  return out;
}

// Delivers the events a click or key press has queued before the labels are read. The repeated
// passes pick up events that handlers in an earlier pass queue themselves.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(InterfaceState, Evaluates) {
  InterfaceState state(node(output(nil(), {{"state", map({{"items", map({{"initial", seq({txt("a"), txt("b")})}})},
                                                          {"n", map({{"initial", num(2)}})}})},
                                           {"messages", map({{"count", map({{"text", txt("fallback")},
                                                                            {"plural", map({{"one", txt("{n} item")},
                                                                                            {"other", txt("{n} items")}})}})}})}})));
  // Must run before the cases: it gives state.items its two entries and state.n the number 2,
  // which the references below read.
  state.initState();
  ASSERT_FALSE(state.error);
  // A message expression names its text by path and passes n to it. Both the choice of plural and
  // the {n} in the text depend on that value.
  const auto msg = [](Value n) { return map({{"message", txt("messages.count")}, {"with", map({{"n", n}})}}); };
  // Without operands "eq" and "and" hold and "or" does not. "present" asks whether a value exists,
  // so false is present, while "count" of a text is nothing. The "if" case has an unknown
  // operation in its untaken branch, so it passes only if that branch is not evaluated. The number
  // 1 selects the singular message but the text "1" does not. In the last case exponent -2 and
  // mantissa 12345 give 123.45.
  const struct {
    Value expression;
    const char* expected;
  } cases[] = {
      {op("eq"), "true"},
      {op("and"), "true"},
      {op("or"), "false"},
      {op("eq", {num(1), txt("1")}), "false"},
      {op("eq", {digits("12345678901234567890"), txt("12345678901234567890")}), "true"},
      {op("not", {txt("x")}), "true"},
      {op("present", {flag(false)}), "true"},
      {op("empty", {map({})}), "false"},
      {op("count", {txt("abc")}), "nothing"},
      {op("count", {ref("state.items")}), "2"},
      {ref("state.items.0"), "\"a\""},
      {ref("state.items.2"), "nothing"},
      {ref("state.items.-1"), "nothing"},
      {op("if", {op("eq", {ref("state.n"), num(2)}), txt("yes"), op("unknown")}), "\"yes\""},
      {op("contains", {txt("reading"), txt("ad")}), "true"},
      {op("format", {num(7)}), "\"7\""},
      {msg(num(1)), "\"1 item\""},
      {msg(num(0)), "\"0 items\""},  // no zero variant: other
      {msg(txt("1")), "\"1 items\""},
      {map({{"message", txt("missing")}}), "\"\""},
      {tagged("4", seq({num(-2), num(12345)})), "\"123.45\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(state.eval(node(c.expression))), c.expected);
  // The failure is caught by hand because its wording is checked too. If eval returns normally,
  // ADD_FAILURE reports it; an exception of another type is not caught here.
  try {
    state.eval(node(op("frobnicate", {num(1)})));
    ADD_FAILURE();
  } catch (const velmar::viewer::UnsupportedOperation& failure) {
    EXPECT_EQ(velmar::viewer::viewFailureText(failure), "Unsupported operation: Runtime expression: frobnicate");
  }
}

// A failing initial value does not stop the view: it shows as the error line.
TEST(InterfaceView, AFailingInitialValueIsAnErrorLine) {
  InterfaceView view(node(output(element("text", {{"text", txt("still drawn")}}),
                                 {{"state", map({{"bad", map({{"initial", op("nope")}})}})}})));
  // The error is optional, so value_or turns a missing one into a failed comparison instead of an
  // access to an empty optional.
  EXPECT_EQ(view.state().error.value_or(""),
            "The initial state could not be computed: Unsupported operation: Runtime expression: nope");
  // The labels are read without showing the view or running events, so the surface has to be built
  // by the time the constructor returns.
  EXPECT_TRUE(labels(view).contains("still drawn"));
}

// Three children fail in two ways, one through its expression and two through their roles, and the
// last one is sound. Finding its text shows that drawing goes on after each failure.
TEST(InterfaceView, FailuresStayInsideTheirElement) {
  InterfaceView view(node(output(element(
      "group", {{"children", seq({element("text", {{"text", op("nope")}}), element("tab"), element("wobble"),
                                  element("text", {{"text", txt("sibling")}})})}}))));
  const QStringList shown = labels(view);
  EXPECT_TRUE(shown.contains("Unsupported operation: Runtime expression: nope")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Unsupported interface element: tab"));
  EXPECT_TRUE(shown.contains("Unsupported interface element: wobble"));
  EXPECT_TRUE(shown.contains("sibling"));
}

// The name given under "as" is bound to one item at a time, and all the children are drawn for it
// before the next item. Three items with two children give six labels, and the exact comparison
// allows no other visible label.
TEST(InterfaceView, RepeatsChildrenPerItem) {
  InterfaceView view(node(output(element(
      "list", {{"each", map({{"of", seq({txt("a"), txt("b"), txt("c")})}, {"as", txt("x")}})},
               {"children", seq({element("text", {{"text", ref("x")}}), element("text", {{"text", txt("-")}})})}}))));
  EXPECT_EQ(labels(view), (QStringList{"a", "-", "b", "-", "c", "-"}));
}

TEST(InterfaceView, ActionsSetStateAndFailuresShowAboveTheSurface) {
  // Each button carries a list of actions under "activate". "at" is the state path that "set"
  // writes to, the same path the text element reads, so a successful press shows up in the labels.
  const Value surface = element(
      "group", {{"children",
                 seq({element("text", {{"text", ref("state.count")}}),
                      element("button", {{"text", txt("Add")},
                                         {"on", map({{"activate", seq({map({{"do", txt("set")},
                                                                            {"at", txt("state.count")},
                                                                            {"value", txt("one")}})})}})}}),
                      element("button", {{"text", txt("Break")},
                                         {"on", map({{"activate", seq({map({{"do", txt("delete")}})})}})}})})}});
  InterfaceView view(node(output(surface, {{"state", map({{"count", map({{"initial", txt("none")}})}})}})));
  // Looks the button up anew on each press, since the redraw after an action may replace the
  // widgets. The loop ends right after the click for the same reason: the rest of the list might
  // point at widgets that are gone.
  const auto press = [&](const QString& caption) {
    for (QPushButton* b : view.findChildren<QPushButton*>()) {
      if (b->text() == caption && b->isVisibleTo(&view)) {
        b->click();
        break;
      }
    }
    settle();
  };
  EXPECT_TRUE(labels(view).contains("none"));
  press("Add");
  EXPECT_TRUE(labels(view).contains("one"));
  press("Break");
  EXPECT_TRUE(labels(view).contains("Unsupported operation: Action: delete"));
  // The count is already "one", so this press changes no value. The error line must still go,
  // because an action has now succeeded.
  press("Add");
  EXPECT_FALSE(labels(view).contains("Unsupported operation: Action: delete"));
}

// No initial state is declared, so state.q first gets a value from the input action. The text
// element shows what was stored, not what the field itself displays.
TEST(InterfaceView, TypingRunsInputActionsPerChange) {
  const Value surface = element(
      "group", {{"children", seq({element("search", {{"on", map({{"input", seq({map({{"do", txt("set")},
                                                                                      {"at", txt("state.q")},
                                                                                      {"value", ref("event.value")}})})}})}}),
                                  element("text", {{"text", ref("state.q")}})})}});
  InterfaceView view(node(output(surface)));
  view.resize(500, 300);
  view.show();
  auto* field = view.findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  // The element gives no placeholder, so this text is the view's own for the search role.
  EXPECT_EQ(field->placeholderText(), "Search");
  QTest::keyClicks(field, "a");
  settle();
  EXPECT_TRUE(labels(view).contains("a"));
  // The first key changes the state and may rebuild the surface, so the field is fetched again.
  // Typing "b" must then give "ab", which shows that the field kept its text and its cursor stayed
  // at the end.
  field = view.findChild<QLineEdit*>();
  QTest::keyClicks(field, "b");
  settle();
  EXPECT_TRUE(labels(view).contains("ab"));
}

// Three children, weights [2]: shares 2, 1 and 1 side by side from 600 wide;
// below that one under another.
TEST(InterfaceView, SplitStacksBelow600AndDividesByWeight) {
  // Takes the weights as a parameter, so the same three children serve both the plain and the
  // clamped case.
  const auto split = [](Value weights) {
    return element("split",
                   {{"layout", map({{"axis", txt("inline")}, {"divide", map({{"weights", weights}})}})},
                    {"children", seq({element("text", {{"text", txt("one")}}), element("text", {{"text", txt("two")}}),
                                      element("text", {{"text", txt("three")}})})}});
  };
  InterfaceView view(node(output(split(seq({num(2)})))));
  // The view has to be shown first: a hidden widget puts off its resize event until it is shown,
  // and the children would keep their old geometry when it is read.
  view.show();
  QWidget* box = nullptr;
  // The split's box is reached as the parent of one of its texts, which requires the labels to be
  // direct children of the box.
  for (QLabel* l : view.findChildren<QLabel*>()) {
    if (l->text() == "one") box = l->parentWidget();
  }
  ASSERT_TRUE(box);
  // Captures the box by reference, so after the box is pointed at the second view the same lambda
  // measures that one. The index follows the order of the children.
  const auto geometry = [&](int k) { return box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)[k]->geometry(); };
  // One below the limit: each child takes the full 599, and the second starts at the left edge
  // further down.
  box->resize(599, box->heightForWidth(599));
  EXPECT_EQ(geometry(0).width(), 599);
  EXPECT_EQ(geometry(1).x(), 0);
  EXPECT_GT(geometry(1).y(), geometry(0).y());
  // The limit itself already counts as wide, so the children share one line.
  box->resize(600, box->heightForWidth(600));
  EXPECT_EQ(geometry(0).y(), geometry(1).y());
  // 600 less two gaps of 16 is 568: shares 284, 142, 142.
  EXPECT_EQ(geometry(0).width(), 284);
  // The list holds a single weight, so the second and third children count as 1 each: 568 / 4 =
  // 142.
  EXPECT_EQ(geometry(1).width(), 142);
  EXPECT_EQ(geometry(2).width(), 142);
  // The first width and one gap: 284 + 16 = 300.
  EXPECT_EQ(geometry(1).x(), 300);

  // Weights are kept between 1 and 100: 0 is raised to 1 and 500 lowered to 100. The text is not a
  // number and counts as 1.
  InterfaceView clamped(node(output(split(seq({num(0), num(500), txt("x")})))));
  clamped.show();
  for (QLabel* l : clamped.findChildren<QLabel*>()) {
    if (l->text() == "one") box = l->parentWidget();
  }
  // The two gaps take 32 of the 732, which leaves 700 to divide. Only widths are checked here, so
  // the height is a plain 100.
  box->resize(600 + 32 + 100, 100);
  // Weights 1, 100 and 1 over 700.
  EXPECT_EQ(geometry(0).width(), 6);
  // The exact share is about 686.3. The result agrees with cutting the running edges 6.86 and
  // 693.14 down to 6 and 693, which leaves 687 between them.
  EXPECT_EQ(geometry(1).width(), 687);
}

// A span out of range from an imported file is clamped with a notice; a span
// that is not a number fails the table alone.
TEST(InterfaceView, TableSpansAreMendedOrFailTheTableAlone) {
  // A nil span stands for a cell that gives none, which must not count as a bad span.
  const auto cell = [](const char* text, Value span) {
    return element("table-cell", {{"text", txt(text)}, {"span", span}});
  };
  InterfaceView view(node(output(element(
      "group",
      {{"children",
        seq({element("table", {{"children", seq({element("table-row", {{"children", seq({cell("wide", map({{"columns", num(0)}})),
                                                                                          cell("b", nil())})}})})}}),
             element("table", {{"children", seq({element("table-row", {{"children", seq({cell("bad", map({{"rows", txt("two")}}))})}})})}})})}}))));
  auto* table = view.findChild<velmar::viewer::SpanningTable*>();
  ASSERT_TRUE(table);
  // Both cells of the first table are kept, the one with 0 columns included; clamping does not
  // drop a cell.
  EXPECT_EQ(table->placements().size(), 2u) << labels(view).join("|").toStdString();
  EXPECT_EQ(table->notice(), "Some cell spans were outside 1 to 1024 and were clamped.");
  // The second table's failure appears as a label while the first table is still there with its
  // cells, so the failure did not spread to the group.
  EXPECT_TRUE(labels(view).contains("Unsupported operation: Table span: two"));
}

// A tap on a figure's named rectangle runs the actions under its name.
TEST(InterfaceView, FigureTapsRunTheMarksActions) {
  // The rectangle covers the left half of a 200 by 100 picture. Its name is the key that the
  // figure's "activated" map is searched by.
  const Value picture = map({{"space", map({{"width", num(200)}, {"height", num(100)}})},
                             {"scene", seq({map({{"role", sym("rect")}, {"name", txt("go")}, {"x", num(0)}, {"y", num(0)},
                                                 {"width", num(100)}, {"height", num(100)}, {"fill", txt("#f00")}})})}});
  const Value surface = element(
      "group", {{"children", seq({element("figure", {{"source", picture},
                                                     {"activated", map({{"go", map({{"activate", seq({map({{"do", txt("set")},
                                                                                                             {"at", txt("state.hit")},
                                                                                                             {"value", txt("tapped")}})})}})}})}}),
                                  element("text", {{"text", ref("state.hit")}})})}});
  InterfaceView view(node(output(surface)));
  view.resize(800, 700);
  view.show();
  settle();
  auto* scene = view.findChild<velmar::viewer::SceneView*>();
  ASSERT_TRUE(scene);
  (void)view.grab();
  // state.hit has no initial value, so the text "tapped" can only come from the action run by this
  // call.
  scene->tapAt(QPointF(50, 50));
  settle();
  EXPECT_TRUE(labels(view).contains("tapped"));
}

}  // namespace
