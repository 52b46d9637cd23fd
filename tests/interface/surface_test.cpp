// The surface builder driven as a user would: documents of every role built
// on the offscreen platform, clicked, typed into and rebuilt.
#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "interface/json.h"
#include "interface/surface.h"
#include "interface/widgets.h"
#include "support.h"

using ui::Json;
using ui_test::J;

namespace {

// A runtime over a document whose state is given, with a "log" list that
// effects append to.
struct Fixture {
  // The argument is the inside of a JSON map without its braces, such as "v": {"initial": 1}. An
  // empty argument leaves the log as the one declared key, and the comma is added only when
  // something follows it.
  explicit Fixture(const std::string& state)
      : rt(std::make_unique<ui::UiRuntime>(ui::decodeDocument(
            "{\"state\": {\"log\": {\"initial\": []}" + (state.empty() ? "" : ", " + state) + "}}"))) {}

  // Builds a node as a host does at the top; the widget is owned here.
  QWidget* build(const Json& node, bool bounded = false) {
    // The node is copied into its own allocation, so its address stays the same while the vector
    // grows and earlier builds are not disturbed by later ones.
    nodes.push_back(std::make_unique<Json>(node));
    ui::UiBuilder builder(*rt);
    builder.setBoundedHeight(bounded);
    // Builds with no items in scope, at level 1 and with an empty parent path, which is why paths
    // in these tests start with "/" and the role.
    QWidget* w = builder.build(*nodes.back(), {}, 1, "");
    // A node whose "when" is not true yields null; it is passed on to the caller but not stored.
    if (w) owned.emplace_back(w);
    return w;
  }
  // A reference into the live state: read it afresh after each action and do not hold it across a
  // write. The log below is returned as a copy.
  const Json& state(const char* key) const { return rt->S()[key]; }
  Json log() const { return rt->S()["log"]; }

  // Declared first so that it is destroyed last. Members go in reverse order: the widgets, then
  // the nodes, then the runtime that the widgets' handlers work on.
  std::unique_ptr<ui::UiRuntime> rt;
  std::vector<std::unique_ptr<Json>> nodes;
  std::vector<std::unique_ptr<QWidget>> owned;
};

// An effect list appending a mark to the log.
std::string mark(const char* text) {
  // The text is pasted in without escaping, so it must hold no quotes or backslashes. Using
  // different marks for different events lets a test read their order from the log.
  return std::string("[{\"do\": \"append\", \"at\": {\"$ref\": \"state.log\"}, \"value\": \"") + text + "\"}]";
}

// findChildren does not include the widget it is called on, so the root is compared separately and
// comes first in the result. No match gives an empty list, so callers that take element 0 depend
// on the path having been built.
std::vector<QWidget*> withPath(QWidget* root, const std::string& path) {
  std::vector<QWidget*> out;
  if (ui::nodePathOf(root) == path) out.push_back(root);
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (ui::nodePathOf(w) == path) out.push_back(w);
  }
  return out;
}

// Some roles return the control itself and others a wrapper around it, so the root is tried before
// its descendants. Null means that neither holds a T.
template <class T>
T* find(QWidget* root) {
  if (auto* self = qobject_cast<T*>(root)) return self;
  return root->findChild<T*>();
}

// Gives the text of the first label found, or an empty string when there is none.
QString labelText(QWidget* root) {
  if (auto* self = qobject_cast<QLabel*>(root)) return self->text();
  QLabel* label = root->findChild<QLabel*>();
  return label ? label->text() : QString();
}

// Returns the message of a failed build and an empty text for one that worked. Other kinds of
// exception are not caught and fail the test by themselves.
std::string failureOf(Fixture& f, const char* node) {
  try {
    f.build(J(node));
  } catch (const ui::UiError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A node without an id is named by its parent's path, a slash and its role. An id stands alone and
// drops the parent, so "row-3" under "/surface" is "row-3". An item key is added behind "@" in
// both forms, which keeps the same node apart from item to item.
TEST(SurfaceFrame, NodePaths) {
  const struct {
    const char* node;
    const char* parent;
    std::optional<std::string> key;
    const char* path;
  } cases[] = {
      {R"({"role": "button"})", "", std::nullopt, "/button"},
      {R"({"role": "text"})", "/button", std::nullopt, "/button/text"},
      {R"({"role": "button"})", "", "7", "/button@7"},
      {R"({"role": "text"})", "/button@7", "7", "/button@7/text@7"},
      {R"({"role": "group", "id": "row-3"})", "/surface", "42", "row-3@42"},
      {R"({"role": "button", "id": "save"})", "", "a", "save@a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::UiBuilder::nodePath(J(c.node), c.parent, c.key), c.path) << c.node;
  }
  // Built children carry their paths, and items keep validation messages apart.
  Fixture f(R"("rows": {"initial": [{"id": "a", "n": ""}, {"id": "b", "n": "x"}]})");
  // One child node is built once for each of two rows, so the same id "save" has to come out as
  // two paths.
  QWidget* w = f.build(J(R"({"role": "group", "each": {"of": {"$ref": "state.rows"}, "as": "row",
      "key": {"$ref": "row.id"}}, "children": [{"role": "text-field", "id": "save", "value": {"$ref": "row.n"},
      "constraints": [{"must": {"$expr": ["present", {"$ref": "row.n"}]}, "message": "Required"}]}]})"));
  ASSERT_EQ(withPath(w, "save@a").size(), 1u);
  ASSERT_EQ(withPath(w, "save@b").size(), 1u);
  // The identity is made of the item's key and the child's place among the item's children; here
  // there is one child, hence the 0.
  EXPECT_EQ(withPath(w, "save@a")[0]->property("ui_identity").toString(), "item:a:0");
  EXPECT_EQ(withPath(w, "save@b")[0]->property("ui_identity").toString(), "item:b:0");
  f.rt->checkConstraints("save@a");
  f.rt->checkConstraints("save@b");
  // Row a has an empty "n", so "present" fails and it gets an entry; row b holds "x" and gets
  // none. Left side 1, and right side 1 because b's count is 0.
  EXPECT_EQ(f.rt->INVALID().count("save@a"), f.rt->INVALID().count("save@b") == 0 ? 1u : 0u);
}

// Nothing but the JSON value true counts. The number 1, the text "true" and a filled list are all
// refused, for showing and for enabling alike. The two differ in effect: without "when" there is
// no widget at all, while without "enabled-when" there is one that is greyed out.
TEST(SurfaceFrame, OnlyTrueShowsAndEnables) {
  const char* values[] = {"false", "null", "1", "\"true\"", "[1]", "true"};
  for (const char* v : values) {
    Fixture f("");
    const bool shown = std::string(v) == "true";
    const std::string when = std::string(R"({"role": "button", "name": "Go", "when": )") + v + "}";
    EXPECT_EQ(f.build(J(when.c_str())) != nullptr, shown) << v;
    const std::string enabled = std::string(R"({"role": "button", "name": "Go", "enabled-when": )") + v + "}";
    QWidget* button = f.build(J(enabled.c_str()));
    EXPECT_EQ(button->isEnabled(), shown) << v;
  }
}

TEST(SurfaceFrame, EachBuildsItemsWithIdentities) {
  // Three items with three child nodes each, of which the last is hidden, so six widgets are
  // expected: 4:0, 4:1, 5:0 and so on. The keys differ from the positions to show that identities
  // use the former.
  Fixture f(R"("rows": {"initial": [{"id": 4, "name": "Ann"}, {"id": 5, "name": "Bo"}, {"id": 6, "name": "Cy"}]})");
  QWidget* w = f.build(J(R"({"role": "stack", "each": {"of": {"$ref": "state.rows"}, "as": "row",
      "key": {"$ref": "row.id"}}, "children": [{"role": "text", "value": {"$ref": "row.name"}},
      {"role": "badge", "value": {"$ref": "row.id"}}, {"role": "text", "when": false, "text": "hidden"}]})"));
  std::vector<QString> identities, texts;
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Leaves out direct children that belong to no item child, since these carry no identity.
    if (!child->property("ui_identity").isValid()) continue;
    identities.push_back(child->property("ui_identity").toString());
    texts.push_back(labelText(child));
  }
  const std::vector<QString> wantIds = {"item:4:0", "item:4:1", "item:5:0", "item:5:1", "item:6:0", "item:6:1"};
  const std::vector<QString> wantTexts = {"Ann", "4", "Bo", "5", "Cy", "6"};
  EXPECT_EQ(identities, wantIds);
  EXPECT_EQ(texts, wantTexts);
  // A null list builds nothing; a list of another kind fails.
  Fixture g(R"("rows": {"initial": 3}, "none": {})");
  EXPECT_NE(g.build(J(R"({"role": "stack", "each": {"of": {"$ref": "state.none"}, "as": "r", "key": 1},
      "children": [{"role": "text", "text": "x"}]})")), nullptr);
  EXPECT_THROW(g.build(J(R"({"role": "stack", "each": {"of": {"$ref": "state.rows"}, "as": "r", "key": 1},
      "children": [{"role": "text", "text": "x"}]})")), ui::UiError);
}

// Null is treated differently by purpose: a text becomes empty, a name is absent, and an option's
// label is written out as "null". A symbol used as a name keeps its colon.
TEST(SurfaceFrame, TextsNamesAndOptions) {
  Fixture f(R"("count": {"initial": 3}, "none": {}, "people": {"initial": [{"id": 1, "name": "Ann"}]})");
  ui::UiBuilder b(*f.rt);
  EXPECT_EQ(b.evalText(J(R"({"text": {"$ref": "state.count"}})"), {}), "3");
  EXPECT_EQ(b.evalText(J(R"({"text": {"$ref": "state.none"}})"), {}), "");
  EXPECT_EQ(b.evalText(J(R"({})"), {}), "");
  EXPECT_EQ(b.evalName(J(R"({"name": {"$sym": "save"}})"), {}), ":save");
  EXPECT_EQ(b.evalName(J(R"({"name": 2})"), {}), "2");
  EXPECT_EQ(b.evalName(J(R"({"name": {"$ref": "state.none"}})"), {}), std::nullopt);
  // While options are read, each element is in scope under the name "option". The second call
  // gives no "option-label" and the people have a "name" but no "label", so the label comes out as
  // "null".
  EXPECT_EQ(b.optionsOf(J(R"({"options": {"$ref": "state.people"}, "option-value": {"$ref": "option.id"},
      "option-label": {"$ref": "option.name"}})"), {}), J(R"([{"value": 1, "label": "Ann"}])"));
  EXPECT_EQ(b.optionsOf(J(R"({"options": {"$ref": "state.people"}, "option-value": {"$ref": "option.id"}})"), {}),
            J(R"([{"value": 1, "label": "null"}])"));
}

// A tab and a tab panel are refused here although the gallery uses both: they have a meaning
// inside "tabs" and not as nodes of their own. The messages about a value end with the node's
// path, so the author can find the node.
TEST(SurfaceFrame, FormFailures) {
  const struct {
    const char* node;
    const char* message;
  } cases[] = {
      {R"({"role": "tab"})", "unknown role reached the runtime: tab"},
      {R"({"role": "tab-panel"})", "unknown role reached the runtime: tab-panel"},
      {R"({"role": "carousel"})", "unknown role reached the runtime: carousel"},
      {R"({"role": "wrap", "layout": {"gap": "huge"}})", "Unknown gap word: huge"},
      {R"({"role": 3})", "Node \"role\" is not a text"},
      {R"({"role": "group", "style": 1})", "Node \"style\" is not a map"},
      {R"({"role": "group", "children": [1]})", "Node \"children\" is not a list of maps"},
      {R"({"role": "text-field"})", "Node \"value\" has no text \"$ref\": /text-field"},
      {R"({"role": "progress", "value": "x"})", "Bar value is not a number: /progress"},
      {R"({"role": "slider", "value": {"$ref": "state.log"}, "min": 0})", "\"max\" is not a number: /slider"},
  };
  // Each case gets a new fixture, so a build that failed half way leaves nothing behind for the
  // next.
  for (const auto& c : cases) {
    Fixture f("");
    EXPECT_EQ(failureOf(f, c.node), c.message) << c.node;
  }
}

// The first table fixes the pixel size of each gap word; the second tells which "size" settings a
// parent gets to see as markers on the child's widget.
TEST(SurfaceLayout, GapWordsAndMarkers) {
  const struct {
    const char* word;
    int size;
  } gaps[] = {{"none", 0}, {"tight", 4}, {"normal", 10}, {"loose", 20}, {"wide", 32}};
  for (const auto& g : gaps) {
    Fixture f("");
    const std::string node = std::string(R"({"role": "stack", "layout": {"gap": ")") + g.word +
                             R"("}, "children": [{"role": "badge", "text": "a"}, {"role": "badge", "text": "b"},
                             {"role": "badge", "text": "c"}]})";
    QWidget* w = f.build(J(node.c_str()));
    w->resize(300, 300);
    // Geometry is meaningful only after the layout has run, which takes a shown widget and a round
    // of events.
    w->show();
    QApplication::processEvents();
    const auto kids = w->findChildren<QLabel*>();
    ASSERT_EQ(kids.size(), 3);
    // QRect::bottom() is the last row inside the rectangle, so one more is taken off. A label
    // covering rows 0 to 19 and the next starting at 24 give 24 - 19 - 1 = 4, the "tight" gap.
    EXPECT_EQ(kids[1]->geometry().top() - kids[0]->geometry().bottom() - 1, g.size) << g.word;
    EXPECT_EQ(kids[2]->geometry().top() - kids[1]->geometry().bottom() - 1, g.size) << g.word;
  }
  // A group asks its parent for the free height, but a surface with the same setting is not
  // marked. An inline size becomes a weight if it is a number above zero; 0, -1 and the word
  // "fill" leave none.
  const struct {
    const char* node;
    bool fill;
    std::optional<double> weight;
  } markers[] = {
      {R"({"role": "group", "size": {"block": "fill"}})", true, std::nullopt},
      {R"({"role": "surface", "size": {"block": "fill"}})", false, std::nullopt},
      {R"({"role": "group", "size": {"inline": 2}})", false, 2.0},
      {R"({"role": "group", "size": {"inline": 0}})", false, std::nullopt},
      {R"({"role": "group", "size": {"inline": -1}})", false, std::nullopt},
      {R"({"role": "group", "size": {"inline": "fill"}})", false, std::nullopt},
  };
  for (const auto& m : markers) {
    Fixture f("");
    QWidget* w = f.build(J(m.node));
    EXPECT_EQ(ui::isFillBlock(w), m.fill) << m.node;
    EXPECT_EQ(ui::paneWeightOf(w), m.weight) << m.node;
  }
}

// "baseline" gives the same place as "center". Here badgeTop is a code and not a pixel: 0 is the
// top, -1 the middle and -2 the bottom.
TEST(SurfaceLayout, PlacementAcrossARow) {
  const struct {
    const char* across;
    int badgeTop;  // against a 40-high picture; -1: centred
  } cases[] = {{"start", 0}, {"center", -1}, {"baseline", -1}, {"end", -2}};
  for (const auto& c : cases) {
    Fixture f("");
    const std::string node = std::string(R"({"role": "stack", "layout": {"axis": "inline", "across": ")") +
                             c.across + R"("}, "children": [{"role": "image", "decorative": true},
                             {"role": "badge", "text": "b"}]})";
    QWidget* w = f.build(J(node.c_str()));
    w->show();
    QApplication::processEvents();
    QLabel* badge = w->findChild<QLabel*>();
    const int top = badge->geometry().top();
    // For a badge 18 high in the 40-high row, the middle is (40 - 18) / 2 = 11 and the bottom 40 -
    // 18 = 22. The check below allows one pixel for rounding.
    const int want = c.badgeTop == 0 ? 0 : c.badgeTop == -1 ? (40 - badge->height()) / 2 : 40 - badge->height();
    EXPECT_NEAR(top, want, 1) << c.across;
  }
}

TEST(SurfaceLayout, FillBlocksShareABoundedColumn) {
  Fixture f("");
  // A surface whose own block size is "fill" is bounded by its window, so there is free height to
  // hand out to the two groups.
  QWidget* w = f.build(J(R"({"role": "surface", "size": {"block": "fill"}, "children": [
      {"role": "group", "id": "a", "size": {"block": "fill"}}, {"role": "text", "text": "fixed"},
      {"role": "group", "id": "b", "size": {"block": "fill"}}]})"));
  w->resize(400, 600);
  w->show();
  QApplication::processEvents();
  QWidget* a = withPath(w, "a")[0];
  QWidget* b = withPath(w, "b")[0];
  // Of 600 pixels the fixed text needs little, so an equal share is well above 200 for each.
  EXPECT_GT(a->height(), 200);
  EXPECT_NEAR(a->height(), b->height(), 1);  // an odd pixel goes to one of them
  // The scrolling surface gives them their natural height.
  Fixture g("");
  // Without "fill" on the surface itself the content scrolls and has no bounded height to share,
  // so the group's setting has no effect and it stays as small as its content.
  QWidget* s = g.build(J(R"({"role": "surface", "children": [
      {"role": "group", "id": "a", "size": {"block": "fill"}}, {"role": "text", "text": "fixed"}]})"));
  s->resize(400, 600);
  s->show();
  QApplication::processEvents();
  EXPECT_LT(withPath(s, "a")[0]->height(), 50);
}

TEST(SurfaceLayout, SplitSideBySideFrom960) {
  // The factor is the weight times 100, rounded and kept between 1 and 100000. 0.004 gives 0.4,
  // which rounds to 0 and is raised to 1; 0.015 gives 1.5 and becomes 2; 5000 gives 500000 and is
  // cut to 100000. The lower bound matters because a stretch of 0 would leave the pane without a
  // share.
  EXPECT_EQ(ui::splitFactor(2), 200);
  EXPECT_EQ(ui::splitFactor(1), 100);
  EXPECT_EQ(ui::splitFactor(0.004), 1);
  EXPECT_EQ(ui::splitFactor(0.005), 1);
  EXPECT_EQ(ui::splitFactor(0.015), 2);
  EXPECT_EQ(ui::splitFactor(5000), 100000);
  // Two panes have weights 2 and 1 and the third has none, so that the fallback for an unweighted
  // pane is seen too.
  const char* split = R"({"role": "split", "size": {"block": "fill"}, "children": [
      {"role": "group", "id": "left", "size": {"inline": 2}}, {"role": "group", "id": "right", "size": {"inline": 1}},
      {"role": "group", "id": "plain"}]})";
  // 960 itself is wide enough, and one pixel less is not.
  const struct {
    int width;
    bool side;
  } widths[] = {{960, true}, {1400, true}, {959, false}};
  for (const auto& c : widths) {
    Fixture f("");
    // Bounded height is what turns the switching on; the unbounded build at the end shows the
    // other case.
    QWidget* w = f.build(J(split), true);
    w->resize(c.width, 500);
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->property("ui_side_by_side").toBool(), c.side) << c.width;
    auto* box = qobject_cast<QBoxLayout*>(w->layout());
    ASSERT_NE(box, nullptr);
    // Side by side the weights become 200 and 100, and the pane without a weight gets 1. Stacked,
    // weights do not apply and all three share alike.
    const std::vector<int> want = c.side ? std::vector<int>{200, 100, 1} : std::vector<int>{1, 1, 1};
    EXPECT_EQ((std::vector<int>{box->stretch(0), box->stretch(1), box->stretch(2)}), want) << c.width;
    QWidget* left = withPath(w, "left")[0];
    QWidget* right = withPath(w, "right")[0];
    if (c.side) {
      // Together these two say "beside": the panes overlap vertically, and the right one starts
      // beyond the right edge of the left one. Positions are mapped to the split, since a pane
      // need not be its direct child.
      EXPECT_LT(left->mapTo(w, QPoint()).y() + 1, right->mapTo(w, QPoint()).y() + left->height());
      EXPECT_GT(right->mapTo(w, QPoint()).x(), left->mapTo(w, QPoint()).x() + left->width());
    } else {
      EXPECT_GT(right->mapTo(w, QPoint()).y(), left->mapTo(w, QPoint()).y());
    }
  }
  // Unbounded, the split is a plain arrangement.
  Fixture f("");
  QWidget* plain = f.build(J(split), false);
  // Checks that the property was not set at all, which differs from its being false in a split
  // that is merely too narrow.
  EXPECT_FALSE(plain->property("ui_side_by_side").isValid());
}

// Up to 220 pixels the box is as high as its content; beyond that it stays at 220 and the rest is
// scrolled to.
TEST(SurfaceLayout, ScrollBoxAtMost220) {
  const struct {
    int content;
    int height;
  } cases[] = {{500, 220}, {100, 100}};
  for (const auto& c : cases) {
    Fixture f("");
    QWidget* w = f.build(J(R"({"role": "scroll", "children": [{"role": "image", "decorative": true}]})"));
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    ASSERT_NE(area, nullptr);
    // The picture is resized after the build, so the height must be worked out from the content
    // when asked for and not fixed at build time. No show is needed, as the size hint alone is
    // read.
    withPath(w, "/scroll/image")[0]->setFixedHeight(c.content);
    EXPECT_EQ(w->sizeHint().height(), c.height);
  }
}

// An unknown spacing word falls back to 16, the same as no word at all, whereas an unknown gap
// word makes the build fail.
TEST(SurfaceLayout, CardSpacing) {
  const struct {
    const char* style;
    int space;
  } cases[] = {{R"({"colour": "surface", "space": "wide"})", 32}, {R"({"colour": "surface", "space": "vast"})", 16},
               {R"({"colour": "surface"})", 16}};
  for (const auto& c : cases) {
    Fixture f("");
    QWidget* w = f.build(J((std::string(R"({"role": "group", "style": )") + c.style + "}").c_str()));
    EXPECT_EQ(w->layout()->contentsMargins().left(), c.space) << c.style;
  }
}

// Heading sizes follow the level, and levels outside the usual range still get one: 0 gives 26 and
// 9 gives 15. A "display" style overrides the level. A "value" wins over a "text", and a null
// value prints as "null". A symbol without a glyph is replaced by the node's name.
TEST(SurfaceDisplay, TextsAndIndicators) {
  const struct {
    const char* node;
    int level;
    QString text;
    int pixelSize;
  } cases[] = {
      {R"({"role": "heading", "text": "H"})", 0, "H", 26},
      {R"({"role": "heading", "text": "H"})", 2, "H", 20},
      {R"({"role": "heading", "text": "H"})", 9, "H", 15},
      {R"({"role": "heading", "text": "H", "style": {"type": "display", "emphasis": "italic"}})", 3, "H", 34},
      {R"({"role": "text", "text": "t", "value": {"$ref": "state.n"}})", 1, "7", -1},
      {R"({"role": "text", "value": {"$ref": "state.none"}})", 1, "null", -1},
      {R"({"role": "text", "text": "c", "style": {"type": "caption"}})", 1, "c", 12},
      {R"({"role": "icon", "symbol": "star"})", 1, "★", -1},
      {R"({"role": "icon", "symbol": "rocket", "name": "Ready"})", 1, "Ready", -1},
      {R"({"role": "media", "name": "Clip"})", 1, "Clip (media)", -1},
      {R"({"role": "tooltip", "text": "Hint"})", 1, "ⓘ Hint", 12},
  };
  for (const auto& c : cases) {
    Fixture f(R"("n": {"initial": 7}, "none": {})");
    f.nodes.push_back(std::make_unique<Json>(J(c.node)));
    // Does by hand what the fixture's build does, because the level differs from case to case and
    // the fixture fixes it at 1. Node and widget are still handed to the fixture, so they are
    // destroyed in the right order.
    QWidget* w = ui::UiBuilder(*f.rt).build(*f.nodes.back(), {}, c.level, "");
    f.owned.emplace_back(w);
    auto* label = find<QLabel>(w);
    ASSERT_NE(label, nullptr) << c.node;
    EXPECT_EQ(label->text(), c.text) << c.node;
    // A size of -1 means that the case makes no claim about the font.
    if (c.pixelSize > 0) {
      EXPECT_EQ(label->font().pixelSize(), c.pixelSize) << c.node;
    }
    // Holds for the heading with "italic" emphasis as well: the setting does not slant the label.
    EXPECT_FALSE(label->font().italic()) << c.node;
  }
  Fixture f(R"("p": {"initial": 30}, "none": {})");
  auto bar = [&](const char* node) { return find<QProgressBar>(f.build(J(node))); };
  // Bars count in thousandths of their maximum: 30 of the default 100 is 300, and 30 of 60 is 500.
  // A null value sets the maximum to 0, which Qt draws as a busy bar.
  EXPECT_EQ(bar(R"({"role": "progress", "value": {"$ref": "state.p"}})")->value(), 300);
  EXPECT_EQ(bar(R"({"role": "progress", "value": {"$ref": "state.p"}, "max": 60})")->value(), 500);
  EXPECT_EQ(bar(R"({"role": "meter", "value": {"$ref": "state.none"}})")->maximum(), 0);
  QWidget* decorative = f.build(J(R"({"role": "icon", "symbol": "star", "decorative": true})"));
  EXPECT_EQ(labelText(decorative), "★");
  // A decorative icon is still drawn, but carries no role that would announce it; a hidden label
  // has none either.
  EXPECT_TRUE(ui::roleOf(decorative).isEmpty());
  EXPECT_TRUE(ui::roleOf(f.build(J(R"({"role": "label"})"))).isEmpty());
}

// The kind follows from symbol, style and role together. "quiet" beats "danger", so a quiet
// dangerous trash button is a bare icon without a fill, and the back symbol stays a bare icon even
// in the danger colour. A link is drawn as text whatever its colour. The icon kinds carry their
// name as a tooltip, as their face does not show it.
TEST(SurfaceButtons, KindTable) {
  const struct {
    const char* node;
    const char* kind;
    QString tooltip;
    const char* fill;  // filled kinds only
  } cases[] = {
      {R"({"role": "button", "symbol": "trash", "name": "Remove"})", "icon-outlined", "Remove", ""},
      {R"({"role": "button", "symbol": "trash", "name": "Remove", "style": {"prominence": "quiet"}})", "icon",
       "Remove", ""},
      {R"({"role": "button", "symbol": "trash", "name": "Remove", "style": {"colour": "danger"}})", "icon-filled",
       "Remove", "#ffd32f2f"},
      {R"({"role": "button", "symbol": "trash", "name": "Remove", "style": {"colour": "danger",
       "prominence": "quiet"}})", "icon", "Remove", ""},
      {R"({"role": "button", "symbol": "back", "name": "Back", "style": {"colour": "danger"}})", "icon", "Back", ""},
      {R"({"role": "button", "symbol": "star", "name": "Fav"})", "outlined", "", ""},
      {R"({"role": "button", "symbol": "check", "name": "Done", "style": {"labelling": "name-only"}})", "outlined",
       "", ""},
      {R"({"role": "button", "name": "Go", "style": {"prominence": "strong"}})", "filled", "", ""},
      {R"({"role": "button", "name": "Go", "style": {"colour": "accent"}})", "filled", "", ""},
      {R"({"role": "button", "name": "Drop", "style": {"colour": "danger"}})", "filled", "", "#ffd32f2f"},
      {R"({"role": "link", "name": "More", "style": {"colour": "danger"}})", "text", "", ""},
      {R"({"role": "button", "name": "Quiet", "style": {"prominence": "quiet"}})", "text", "", ""},
      // A toolbar picture's symbol makes an icon button as the drawn ones do.
      {R"({"role": "button", "symbol": "table", "name": "Create table"})", "icon-outlined", "Create table", ""},
      {R"({"role": "button", "symbol": "table", "name": "stock", "style": {"labelling": "symbol-and-name",
       "prominence": "strong"}})", "filled", "", ""},
  };
  for (const auto& c : cases) {
    Fixture f("");
    QWidget* w = f.build(J(c.node));
    EXPECT_EQ(w->property("ui_kind").toString(), c.kind) << c.node;
    EXPECT_EQ(w->toolTip(), c.tooltip) << c.node;
    // An empty fill in the table means that the property is not compared, not that it must be
    // empty.
    if (*c.fill) {
      EXPECT_EQ(w->property("ui_fill_colour").toString(), c.fill) << c.node;
    }
  }
  // Faces: glyph alone, glyph and name, the symbol's own text.
  const struct {
    const char* node;
    QString text;
  } faces[] = {
      {R"({"role": "button", "symbol": "star", "name": "Fav"})", "★"},
      {R"({"role": "button", "symbol": "check", "name": "Done", "style": {"labelling": "name-only"}})", "✓ Done"},
      {R"({"role": "button", "symbol": "rocket"})", "rocket"},
      // A toolbar picture is drawn beside the name, not written.
      {R"({"role": "button", "symbol": "table", "name": "stock", "style": {"labelling": "symbol-and-name"}})",
       "stock"},
  };
  for (const auto& c : faces) {
    Fixture f("");
    // The cast is unchecked and relies on these nodes returning the button itself and not a
    // wrapper.
    EXPECT_EQ(static_cast<QAbstractButton*>(f.build(J(c.node)))->text(), c.text) << c.node;
  }
}

// "enabled-when" stops a button and a link, but a menu item and a file field act in spite of it.
// Keep this difference in mind before moving the check to a common place.
TEST(SurfaceButtons, PressRunsActivateUnlessDisabled) {
  const struct {
    const char* role;
    bool runs;
  } cases[] = {{"button", false}, {"link", false}, {"menu-item", true}, {"file-field", true}};
  for (const auto& c : cases) {
    Fixture f("");
    // Both events are given so that one node text serves all four roles. A role that runs must add
    // exactly one mark, so a press sets off one of the two lists and not both.
    const std::string node = std::string(R"({"role": ")") + c.role + R"(", "name": "N", "text": "N",
        "enabled-when": false, "on": {"activate": )" + mark("a") + R"(, "change": )" + mark("c") + "}}";
    auto* w = qobject_cast<QAbstractButton*>(f.build(J(node.c_str())));
    ASSERT_NE(w, nullptr) << c.role;
    w->show();
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_EQ(f.log().size(), c.runs ? 1u : 0u) << c.role;
  }
  Fixture f("");
  auto* w = qobject_cast<QAbstractButton*>(f.build(J(("{\"role\": \"button\", \"name\": \"Go\", \"on\": {\"activate\": " +
                                                      mark("a") + "}}").c_str())));
  w->show();
  QTest::mouseClick(w, Qt::LeftButton);
  // The space key goes the same way as the mouse, so the log ends up with two equal marks.
  QTest::keyClick(w, Qt::Key_Space);
  EXPECT_EQ(f.log(), J(R"(["a", "a"])"));
}

// The step defaults to 1 and the result is held within the bounds: 9 + 2 = 11 is cut to 10, and 50
// + 1 comes down to 10 as well. Null counts as 0 here, so plus gives 1. Floating results are
// stored unrounded, as 0.1 + 0.2 shows, but a whole result such as 1.5 + 0.5 is stored as the
// integer 2.
TEST(SurfaceChoices, StepperCommitsThroughNumberText) {
  const struct {
    const char* value;
    const char* keys;
    const char* press;
    const char* committed;
    QString shown;
  } cases[] = {
      {"9", R"("step": 2, "max": 10)", "plus", "10", "9"},
      {"10", R"("step": 2, "max": 10)", "plus", "10", "10"},
      {"50", R"("max": 10)", "plus", "10", "50"},
      {"0.1", R"("step": 0.2)", "plus", "0.30000000000000004", "0.1"},
      {"null", R"("min": 0)", "plus", "1", "0"},
      {"1", R"("min": 0)", "minus", "0", "1"},
      {"1.5", R"("step": 0.5)", "plus", "2", "1.5"},
  };
  for (const auto& c : cases) {
    Fixture f(std::string(R"("v": {"initial": )") + c.value + "}");
    const std::string node = std::string(R"({"role": "stepper", "value": {"$ref": "state.v"}, )") + c.keys +
                             R"(, "on": {"change": )" + mark("c") + "}}";
    QWidget* w = f.build(J(node.c_str()));
    w->show();
    QLabel* shown = nullptr;
    // The control can hold other labels, so the one with the value is found by its marking
    // property.
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (l->property("ui_value").toBool()) shown = l;
    }
    ASSERT_NE(shown, nullptr);
    // Read before the press, so this is the stored value as it stands, even when it lies outside
    // the bounds like 50.
    EXPECT_EQ(shown->text(), c.shown) << c.value;
    for (QToolButton* b : w->findChildren<QToolButton*>()) {
      if (b->property("ui_step").toString() == c.press) QTest::mouseClick(b, Qt::LeftButton);
    }
    // The expected value is parsed like a document's number, so that "2" is an integer and the
    // kind can be compared as well as the amount.
    const Json want = J(c.committed);
    EXPECT_EQ(f.state("v"), want) << c.value;
    EXPECT_EQ(f.state("v").is_number_integer(), want.is_number_integer()) << c.value;
    // One press is one change, including the press at 10 that leaves the value where it was.
    EXPECT_EQ(f.log().size(), 1u) << c.value;
  }
}

// The slider moves in hundredths, so 3.5 is position 350, and the whole number nearest to it is
// stored: 350 becomes 4 and 349 becomes 3. The widget needs the fine positions to move smoothly,
// while the state sees integers.
TEST(SurfaceChoices, SliderCommitsTheNearestWholeNumber) {
  const struct {
    double at;
    int64_t committed;
  } cases[] = {{3.5, 4}, {3.49, 3}, {0, 0}, {9.5, 10}};
  for (const auto& c : cases) {
    Fixture f(R"("v": {})");
    auto* slider = find<QSlider>(f.build(J(R"({"role": "slider", "value": {"$ref": "state.v"}, "min": 0,
        "max": 10})")));
    EXPECT_EQ(slider->value(), 0);  // null shows the minimum
    // Marks the handle as held, as a drag does. While it is held the position may change freely
    // and the state must stay null.
    slider->setSliderDown(true);
    slider->setSliderPosition(static_cast<int>(c.at * 100));
    EXPECT_TRUE(f.state("v").is_null());
    // Letting go is what commits. The case at 0 has not moved at all, yet it too replaces the null
    // with 0.
    slider->setSliderDown(false);
    EXPECT_EQ(f.state("v"), Json(c.committed)) << c.at;
    EXPECT_TRUE(f.state("v").is_number_integer()) << c.at;
  }
  Fixture f(R"("v": {"initial": 2})");
  auto* slider = find<QSlider>(f.build(J(R"({"role": "slider", "value": {"$ref": "state.v"}, "min": 0,
      "max": 10, "enabled-when": false})")));
  EXPECT_FALSE(slider->isEnabled());
}

TEST(SurfaceChoices, SelectRadioToggleCombobox) {
  Fixture f(R"("v": {"initial": "2"}, "r": {}, "on": {"initial": false}, "font": {})");
  // The state holds the text "2" while the option's value is the number 2; they match all the same
  // and the second entry is shown. A pick then writes the option's own value, so the text gives
  // way to the number 3.
  auto* select = find<QComboBox>(f.build(J(R"({"role": "select", "name": "Pick", "value": {"$ref": "state.v"},
      "options": [{"value": 1, "label": "One"}, {"value": 2, "label": "Two"}, {"value": 3, "label": "Three"}]})")));
  EXPECT_EQ(select->currentIndex(), 1);
  select->show();
  select->setCurrentIndex(2);
  // Setting the index from code does not emit activated, which Qt keeps for the user's choice. It
  // is emitted by hand, because the commit depends on it.
  emit select->activated(2);
  EXPECT_EQ(f.state("v"), Json(3));

  // A radio group is not stopped by "enabled-when": the click still writes "b". A null value
  // leaves both buttons unchecked at first.
  QWidget* radios = f.build(J(R"({"role": "radio-group", "value": {"$ref": "state.r"}, "enabled-when": false,
      "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}]})"));
  radios->show();
  const auto buttons = radios->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_FALSE(buttons[0]->isChecked() || buttons[1]->isChecked());
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(f.state("r"), Json("b"));

  // The toggle does respect "enabled-when", so the state stays false; the enabled checkbox over
  // the same value then turns it to true.
  QWidget* toggle = f.build(J(R"({"role": "toggle", "name": "On", "value": {"$ref": "state.on"},
      "enabled-when": false})"));
  toggle->show();
  QTest::mouseClick(toggle->findChild<QAbstractButton*>(), Qt::LeftButton);
  EXPECT_EQ(f.state("on"), Json(false));
  QWidget* check = f.build(J(R"({"role": "checkbox", "name": "On", "value": {"$ref": "state.on"}})"));
  check->show();
  QTest::mouseClick(check->findChild<QCheckBox*>(), Qt::LeftButton);
  EXPECT_EQ(f.state("on"), Json(true));

  // Events are told apart by "i" for typing and "c" for a commit.
  const char* combo = R"({"role": "combobox", "name": "Font", "value": {"$ref": "state.font"},
      "options": [{"value": "sans", "label": "Sans"}, {"value": "serif", "label": "Serif"}],
      "on": {"input": [{"do": "append", "at": {"$ref": "state.log"}, "value": "i"}],
             "change": [{"do": "append", "at": {"$ref": "state.log"}, "value": "c"}]}})";
  // A typed label is turned into its option's value, so "Sans" writes "sans". A text that is no
  // option's label is written as it stands, and an empty one writes null.
  const struct {
    const char* typed;
    const char* written;
  } commits[] = {{"Sans", "\"sans\""}, {"Mono", "\"Mono\""}, {"", "null"}};
  for (const auto& c : commits) {
    Fixture g(R"("font": {})");
    QWidget* w = g.build(J(combo));
    w->show();
    auto* line = w->findChild<QLineEdit*>();
    line->setText(c.typed);
    emit line->returnPressed();
    EXPECT_EQ(g.state("font"), J(c.written)) << c.typed;
  }
  Fixture g(R"("font": {})");
  QWidget* w = g.build(J(combo));
  w->show();
  // Each key writes the raw text, with no completion to "Serif", and runs "input". Without Return
  // there is no "change", so the log holds two "i" marks alone.
  QTest::keyClicks(w->findChild<QLineEdit*>(), "Se");
  EXPECT_EQ(g.state("font"), Json("Se"));
  EXPECT_EQ(g.log(), J(R"(["i", "i"])"));
}

// A host may free a node as soon as its build returns (the vector studio
// builds its appearance panel from copies): the controls keep what they need of it,
// so a pick still commits and runs the node's "change" effects.
TEST(SurfaceChoices, ControlsOutliveTheirNode) {
  // Each entry names the role, the extra keys its node needs, the action a user would take and the
  // value that must then be in the state.
  const struct {
    const char* role;
    const char* keys;
    std::function<void(QWidget*)> act;
    const char* written;
  } cases[] = {
      {"select", R"("options": [{"value": 1, "label": "One"}, {"value": 3, "label": "Three"}])",
       [](QWidget* w) {
         auto* box = find<QComboBox>(w);
         // As with the select above, the signal has to be emitted by hand after the index is set.
         box->setCurrentIndex(1);
         emit box->activated(1);
       },
       "3"},
      {"checkbox", "", [](QWidget* w) { QTest::mouseClick(find<QCheckBox>(w), Qt::LeftButton); }, "true"},
      {"combobox", R"("options": [{"value": "serif", "label": "Serif"}])",
       [](QWidget* w) {
         find<QLineEdit>(w)->setText("Serif");
         emit find<QLineEdit>(w)->returnPressed();
       },
       "\"serif\""},
      {"stepper", "",
       [](QWidget* w) {
         for (QToolButton* b : w->findChildren<QToolButton*>())
           if (b->property("ui_step") == "plus") b->click();
       },
       "1"},
      {"text-field", "", [](QWidget* w) { QTest::keyClicks(find<QLineEdit>(w), "x"); }, "\"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    Fixture f(R"("v": {})");
    // The comma is written only when there are extra keys, since a trailing one would not be valid
    // JSON. The node is a local variable and not one of the fixture's stored copies, as the test
    // has to destroy its content.
    Json node = J((std::string(R"({"role": ")") + c.role + R"(", "name": "V", "value": {"$ref": "state.v"},
        "on": {"change": )" + mark("c") + "}" + (*c.keys ? ", " : "") + c.keys + "}").c_str());
    ui::UiBuilder builder(*f.rt);
    // Owned here and declared after the fixture and the builder, so the widget goes before the
    // runtime it works on.
    std::unique_ptr<QWidget> w(builder.build(node, {}, 1, ""));
    ASSERT_NE(w, nullptr);
    // Empties the node while the widget lives on. A handler that still read the node through a
    // reference would now find no value to write and no effects to run.
    node = Json();
    w->show();
    c.act(w.get());
    EXPECT_EQ(f.state("v"), J(c.written));
    // Exactly one mark: the effects were kept, and the action committed once.
    EXPECT_EQ(f.log(), J(R"(["c"])"));
  }
}

// The role decides what is written, not the text alone. A number field stores a number, and 0 for
// a text that is none; "1e3" becomes the float 1000.0. A text field over the number 5 turns it
// into the text "56". Dates and times are wrapped in "$time" as typed, without a check, so even
// "09:300" goes through.
TEST(SurfaceInputs, ValuesWrittenPerRole) {
  const struct {
    const char* role;
    const char* initial;
    const char* typed;
    QString shownBefore;
    const char* written;
  } cases[] = {
      {"number-field", "null", "12", "", "12"},
      {"number-field", "null", "x", "", "0"},
      {"number-field", "null", "2.50", "", "2.5"},
      {"number-field", "null", "1e3", "", "1000.0"},
      {"text-field", "5", "6", "5", "\"56\""},
      {"search-field", "null", "q", "", "\"q\""},
      {"colour-field", "null", "#fff", "", "\"#fff\""},
      {"date-field", "null", "2024-05-01", "", R"({"$time": "2024-05-01"})"},
      {"time-field", R"({"$time": "09:30"})", "0", "09:30", R"({"$time": "09:300"})"},
  };
  for (const auto& c : cases) {
    Fixture f(std::string(R"("v": {"initial": )") + c.initial + "}");
    const std::string node = std::string(R"({"role": ")") + c.role + R"(", "name": "V",
        "value": {"$ref": "state.v"}, "on": {"change": )" + mark("c") + "}}";
    QWidget* w = f.build(J(node.c_str()));
    w->show();
    auto* line = w->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr) << c.role;
    EXPECT_EQ(line->text(), c.shownBefore) << c.role;
    line->setFocus();
    // Moves the caret behind the existing text, so the typed keys are added at the end: "5" and
    // "6" give "56".
    line->end(false);
    QTest::keyClicks(line, c.typed);
    EXPECT_EQ(f.state("v"), J(c.written)) << c.role << " " << c.typed;
    // Every key is a change of its own, so the marks number as many as the characters typed.
    EXPECT_EQ(f.log().size(), std::string(c.typed).size()) << c.role;
  }
  // "12" goes through 1; clearing writes null.
  Fixture f(R"("v": {})");
  // The effect logs the state and not the typed text, which shows that the value is written before
  // the "change" effects run.
  QWidget* w = f.build(J(R"({"role": "number-field", "value": {"$ref": "state.v"},
      "on": {"change": [{"do": "append", "at": {"$ref": "state.log"}, "value": {"$ref": "state.v"}}]}})"));
  w->show();
  auto* line = w->findChild<QLineEdit*>();
  QTest::keyClicks(line, "12");
  // Selecting everything and deleting it is one edit, so the log gets a single null, not one entry
  // for each digit.
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(f.log(), J("[1, 12, null]"));
}

// A number must print as the text it was read from, or a field would rewrite what the user typed.
// The list covers signs, fractions, exponents in both directions and long whole numbers, among
// them 9007199254740991, the last one below 2 to the power of 53.
TEST(SurfaceInputs, NumberTextsReadBack) {
  const char* texts[] = {"0", "-3", "12", "0.5", "-0.25", "1e+21", "1.5e-7", "0.30000000000000004",
                         "9007199254740991", "123456789012345680000"};
  for (const char* t : texts) {
    const Json n = ui::parseNumberText(t);
    EXPECT_EQ(ui::numStr(n), t) << t;
  }
  // A text that is not yet a number, or can never be one, reads as 0 and does not throw, because
  // fields parse at every key.
  EXPECT_EQ(ui::parseNumberText("-"), Json(0));
  EXPECT_EQ(ui::parseNumberText("1.2.3"), Json(0));
  EXPECT_EQ(ui::parseNumberText("12"), Json(12));
  EXPECT_TRUE(ui::parseNumberText("12").is_number_integer());
  // The decimal point is enough to make a float, even where the amount is whole.
  EXPECT_TRUE(ui::parseNumberText("12.0").is_number_float());
}

TEST(SurfaceInputs, SecretSubmitDisabled) {
  Fixture f(R"("p": {"initial": "pw"}, "show": {"initial": false}, "q": {})");
  // "secret" and "lines" are combined on purpose: the secret wins and a single-line field is
  // built, since QPlainTextEdit has no password mode.
  const char* secret = R"({"role": "text-field", "value": {"$ref": "state.p"}, "secret": true, "lines": 4,
      "reveal-when": {"$ref": "state.show"}})";
  QWidget* hidden = f.build(J(secret));
  ASSERT_NE(hidden->findChild<QLineEdit*>(), nullptr);
  EXPECT_EQ(hidden->findChild<QPlainTextEdit*>(), nullptr);
  EXPECT_EQ(hidden->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
  f.rt->applyHostState(J(R"({"show": true})"));
  // The fixture does not rebuild by itself, so the node is built a second time to see
  // "reveal-when" take effect.
  EXPECT_EQ(f.build(J(secret))->findChild<QLineEdit*>()->echoMode(), QLineEdit::Normal);
  EXPECT_NE(f.build(J(R"({"role": "text-field", "value": {"$ref": "state.q"}, "lines": 3})"))
                ->findChild<QPlainTextEdit*>(), nullptr);

  // Return runs "submit" in a search field, after one change for each key. In a text field the
  // same node adds nothing on Return.
  for (const char* role : {"search-field", "text-field"}) {
    Fixture g(R"("q": {})");
    const std::string node = std::string(R"({"role": ")") + role + R"(", "value": {"$ref": "state.q"},
        "on": {"change": )" + mark("c") + R"(, "submit": )" + mark("s") + "}}";
    QWidget* w = g.build(J(node.c_str()));
    w->show();
    auto* line = w->findChild<QLineEdit*>();
    QTest::keyClicks(line, "ab");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(g.log(), std::string(role) == "search-field" ? J(R"(["c", "c", "s"])") : J(R"(["c", "c"])"));
  }
  // A disabled field still shows its value, but typing reaches neither the text nor the state.
  Fixture g(R"("q": {"initial": "keep"})");
  QWidget* w = g.build(J(R"({"role": "text-field", "value": {"$ref": "state.q"}, "enabled-when": false})"));
  w->show();
  auto* line = w->findChild<QLineEdit*>();
  EXPECT_EQ(line->text(), "keep");
  EXPECT_FALSE(line->isEnabled());
  QTest::keyClicks(line, "x");
  EXPECT_EQ(g.state("q"), Json("keep"));
}

TEST(SurfacePanel, RebuildsKeepTheCaretAndSelection) {
  // "other" is read by no node, so changing it later sets off a rebuild that has nothing to do
  // with the field.
  auto rt = ui_test::runtimeOver(R"({"state": {"name": {}, "other": {"initial": 0}}})");
  ui::UiPanel panel(*rt, J(R"({"role": "surface", "children": [
      {"role": "text-field", "id": "name", "value": {"$ref": "state.name"}},
      {"role": "text", "value": {"$ref": "state.name"}}]})"));
  panel.resize(400, 300);
  panel.show();
  // Focus is given only inside the active window, and without it hasFocus below would be false
  // whatever the panel does.
  QApplication::setActiveWindow(&panel);
  // Looked up anew at every use, because a rebuild may have put another widget in the place of the
  // last one.
  auto field = [&] { return panel.control("name")->findChild<QLineEdit*>(); };
  field()->setFocus();
  for (const char* key : {"a", "b", "c"}) {
    QTest::keyClicks(field(), key);
    // Lets the rebuild caused by the key take place before the next key, so each character meets a
    // freshly rebuilt field.
    QApplication::processEvents();
  }
  EXPECT_EQ(rt->S()["name"], Json("abc"));
  const int before = panel.builds();
  // From the end of "abc" two steps left put the caret at 1. "X" then gives "aXbc" with the caret
  // at 2, and "Y" after the rebuild must land right behind it. A caret thrown to the end would
  // give "aXbcY".
  QTest::keyClick(field(), Qt::Key_Left);
  QTest::keyClick(field(), Qt::Key_Left);
  QTest::keyClicks(field(), "X");
  QApplication::processEvents();
  EXPECT_GT(panel.builds(), before);
  EXPECT_EQ(rt->S()["name"], Json("aXbc"));
  EXPECT_TRUE(field()->hasFocus());
  EXPECT_EQ(field()->cursorPosition(), 2);
  QTest::keyClicks(field(), "Y");
  QApplication::processEvents();
  EXPECT_EQ(rt->S()["name"], Json("aXYbc"));
  // A selection survives a rebuild caused by someone else.
  QTest::keyClick(field(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(field(), Qt::Key_Left, Qt::ShiftModifier);
  rt->applyHostState(J(R"({"other": 1})"));
  QApplication::processEvents();
  EXPECT_EQ(field()->selectedText(), "XY");
  EXPECT_TRUE(field()->hasFocus());
  // Typing over the selection is the real proof that it survived: "Z" replaces "XY" and leaves
  // "aZbc".
  QTest::keyClicks(field(), "Z");
  QApplication::processEvents();
  EXPECT_EQ(rt->S()["name"], Json("aZbc"));
}

// Halfway texts must survive the rebuild that they cause. "-" stores 0 and "-1." stores -1.0, yet
// the field goes on showing what was typed; writing the stored number back would turn "-" into "0"
// and make negative numbers impossible to type.
TEST(SurfacePanel, NumberFieldKeepsWhatIsBeingTyped) {
  auto rt = ui_test::runtimeOver(R"({"state": {"n": {}}})");
  ui::UiPanel panel(*rt, J(R"({"role": "surface", "children": [
      {"role": "number-field", "id": "n", "value": {"$ref": "state.n"}}]})"));
  panel.show();
  auto field = [&] { return panel.control("n")->findChild<QLineEdit*>(); };
  field()->setFocus();
  const struct {
    const char* key;
    QString text;
    const char* state;
  } steps[] = {{"-", "-", "0"}, {"1", "-1", "-1"}, {".", "-1.", "-1.0"}, {"5", "-1.5", "-1.5"}};
  for (const auto& s : steps) {
    QTest::keyClicks(field(), s.key);
    QApplication::processEvents();
    EXPECT_EQ(field()->text(), s.text) << s.key;
    EXPECT_EQ(rt->S()["n"], J(s.state)) << s.key;
  }
  // A value from elsewhere replaces the text.
  rt->applyHostState(J(R"({"n": 7})"));
  QApplication::processEvents();
  EXPECT_EQ(field()->text(), "7");
}

TEST(SurfacePanel, ValidationMessageUnderTheField) {
  auto rt = ui_test::runtimeOver(R"({"state": {"name": {"initial": "ok"}}})");
  ui::UiPanel panel(*rt, J(R"({"role": "surface", "children": [
      {"role": "text-field", "id": "name", "value": {"$ref": "state.name"},
       "constraints": [{"must": {"$expr": ["present", {"$ref": "state.name"}]}, "message": "Required"}]}]})"));
  panel.show();
  QApplication::setActiveWindow(&panel);
  // Finds the message by the property that marks it and gives an empty text when no such label has
  // been built.
  auto message = [&]() -> QString {
    for (QLabel* l : panel.content()->findChildren<QLabel*>()) {
      if (l->property("ui_error").toBool()) return l->text();
    }
    return {};
  };
  auto field = [&] { return panel.control("name")->findChild<QLineEdit*>(); };
  field()->setFocus();
  // No call checks the constraint here: emptying the field is enough, so a change runs the field's
  // own checks.
  QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field(), Qt::Key_Backspace);
  QApplication::processEvents();
  EXPECT_EQ(message(), "Required");
  // The message appears below the field through a rebuild, and the user must be able to go on
  // typing.
  EXPECT_TRUE(field()->hasFocus());
  QTest::keyClicks(field(), "x");
  QApplication::processEvents();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(rt->S()["name"], Json("x"));
}

// A changed control inside a wrap is placed by the wrap after a rebuild,
// not left where a new widget starts, outside every layout.
TEST(SurfacePanel, AChangedControlInAWrapIsPlacedAgain) {
  // "still" depends on nothing and is kept, while "flip" reads state.on and is replaced. The
  // replacement is the button that has to find its way back into the wrap.
  auto rt = ui_test::runtimeOver(R"({"state": {"on": {"initial": false}},
    "surface": {"role": "surface", "children": [{"role": "wrap", "id": "bar", "children": [
      {"role": "button", "id": "still", "name": "Still"},
      {"role": "button", "id": "flip", "name": "Flip", "enabled-when": {"$ref": "state.on"}}]}]}})");
  ui::UiPanel panel(*rt, rt->document()["surface"]);
  panel.resize(400, 200);
  panel.show();
  QApplication::processEvents();
  rt->applyHostState(J(R"({"on": true})"));
  QApplication::processEvents();
  QWidget* flip = panel.control("flip");
  ASSERT_NE(flip, nullptr);
  EXPECT_TRUE(flip->isEnabled());
  QWidget* bar = panel.control("bar");
  ASSERT_NE(bar, nullptr);
  // indexOf gives -1 for a widget the layout does not hold. Being a child of the bar would not be
  // enough, as a child outside the layout is never placed.
  EXPECT_GE(bar->layout()->indexOf(flip), 0) << "the new button is in the wrap's layout";
  // Shows that the layout has really run over the new button and given it its natural size.
  EXPECT_EQ(flip->size(), flip->sizeHint());
}

// In a row, a child whose inline size is "fill" takes the free width; the
// others keep their own.
TEST(SurfacePanel, ARowsInlineFillTakesTheFreeWidth) {
  // The field stands first, so that the button's position depends on the width the field was
  // given.
  auto rt = ui_test::runtimeOver(R"({"state": {"q": {"initial": ""}},
    "surface": {"role": "surface", "children": [{"role": "stack", "layout": {"axis": "inline"}, "children": [
      {"role": "text-field", "id": "q", "size": {"inline": "fill"}, "value": {"$ref": "state.q"}},
      {"role": "button", "id": "go", "name": "Go"}]}]}})");
  ui::UiPanel panel(*rt, rt->document()["surface"]);
  panel.resize(800, 200);
  panel.show();
  QApplication::processEvents();
  QWidget* field = panel.control("q");
  QWidget* go = panel.control("go");
  ASSERT_TRUE(field && go);
  EXPECT_GT(field->width(), 600);
  EXPECT_EQ(go->width(), go->sizeHint().width());
  // right() is the last column inside the field: 1 leads to the first free column and 10 is the
  // normal gap, together 11.
  EXPECT_EQ(field->geometry().right() + 11, go->geometry().left()) << "the gap, then the button";
}

// A rebuild keeps the controls of every node whose build would come out the
// same, replaces the others where they stood, and quiets the dropped ones.
TEST(SurfacePanel, KeepsTheControlsOfUnchangedNodes) {
  // Each node reads a different part of the state, so a patch to one key tells exactly which
  // controls ought to change.
  auto rt = ui_test::runtimeOver(R"({"state": {"count": {"initial": 0}, "show": {"initial": true},
      "log": {"initial": []},
      "items": {"initial": [{"id": 1, "name": "a"}, {"id": 2, "name": "b"}, {"id": 3, "name": "c"}]}},
    "surface": {"role": "surface", "children": [
      {"role": "heading", "id": "title", "text": "Orders"},
      {"role": "text", "id": "count", "value": {"$ref": "state.count"}},
      {"role": "stack", "id": "list", "each": {"of": {"$ref": "state.items"}, "as": "row", "key": {"$ref": "row.id"}},
       "children": [{"role": "button", "id": "btn", "text": {"$ref": "row.name"},
                     "on": {"activate": [{"do": "append", "at": {"$ref": "state.log"}, "value": {"$ref": "row.name"}}]}}]},
      {"role": "text", "id": "maybe", "when": {"$ref": "state.show"}, "text": "Shown"}]}})");
  ui::UiPanel panel(*rt, rt->document()["surface"]);
  panel.resize(600, 500);
  panel.show();
  auto one = [&](const std::string& path) { return panel.control(path); };
  // processEvents leaves deferred deletions waiting, so they are sent separately. Without this the
  // dropped widgets would still exist and the QPointers below would not turn null.
  auto settle = [] {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // Gives "none" for a missing button, so a failed comparison is reported and no null is
  // dereferenced.
  auto buttonText = [&](const std::string& path) {
    QWidget* b = one(path);
    return b ? b->accessibleName() : QString("none");
  };
  QWidget* root = panel.content();
  QWidget* title = one("title");
  // Widgets that are to be replaced are held by QPointer, which turns null on deletion. Comparing
  // plain addresses would not do for them, since a new widget can get the address of a freed one.
  QPointer<QWidget> count = one("count");
  QWidget* b1 = one("btn@1");
  QPointer<QWidget> b2 = one("btn@2");
  QWidget* b3 = one("btn@3");
  ASSERT_TRUE(title && count && b1 && b2 && b3);

  // Only the node showing the count reads this key, so the root, the title and the buttons must be
  // the very same objects afterwards.
  rt->applyHostState(J(R"({"count": 5})"));
  settle();
  EXPECT_EQ(panel.content(), root);
  EXPECT_EQ(one("title"), title);
  EXPECT_EQ(one("btn@1"), b1);
  EXPECT_EQ(one("btn@2"), b2.data());
  EXPECT_EQ(labelText(one("count")), "5");
  EXPECT_TRUE(count.isNull());  // replaced and deleted
  EXPECT_TRUE(one("count")->isVisible());

  // Kept controls still act; one item changed is replaced in its place.
  QTest::mouseClick(qobject_cast<QAbstractButton*>(b2.data()), Qt::LeftButton);
  settle();
  EXPECT_EQ(rt->S()["log"], J(R"(["b"])"));
  // The whole list is new, but just the item with id 2 differs in content. Keeping goes by what an
  // item holds, not by whether the list was written.
  rt->applyHostState(J(R"({"items": [{"id": 1, "name": "a"}, {"id": 2, "name": "B"}, {"id": 3, "name": "c"}]})"));
  settle();
  EXPECT_EQ(one("btn@1"), b1);
  EXPECT_EQ(one("btn@3"), b3);
  EXPECT_TRUE(b2.isNull());
  EXPECT_EQ(buttonText("btn@2"), "B");
  // Checks the place as well as the presence: the new button must stand between its old neighbours
  // and not behind them.
  EXPECT_LT(one("btn@1")->y(), one("btn@2")->y());
  EXPECT_LT(one("btn@2")->y(), one("btn@3")->y());
  QTest::mouseClick(qobject_cast<QAbstractButton*>(one("btn@2")), Qt::LeftButton);
  settle();
  EXPECT_EQ(rt->S()["log"], J(R"(["b", "B"])"));

  // A node hidden, an item added and one removed: built anew around the kept ones.
  rt->applyHostState(J(R"({"show": false, "items": [{"id": 1, "name": "a"}, {"id": 3, "name": "c"}, {"id": 4, "name": "d"}]})"));
  settle();
  EXPECT_EQ(one("maybe"), nullptr);
  EXPECT_EQ(one("title"), title);
  EXPECT_EQ(one("btn@1"), b1);
  EXPECT_EQ(one("btn@2"), nullptr);
  EXPECT_EQ(buttonText("btn@4"), "d");
  // Item 3 has moved from third to second place, and its identity still follows its key.
  EXPECT_EQ(one("btn@3")->property("ui_identity").toString(), "item:3:0");
  rt->applyHostState(J(R"({"show": true})"));
  settle();
  EXPECT_EQ(labelText(one("maybe")), "Shown");

  // A new theme reaches every control.
  panel.setTheme(ui::UiTheme::fromSeed(ui::kSeedColour, true));
  settle();
  // The title's node reads no state at all, so the theme is the one reason for it to be replaced.
  EXPECT_NE(one("title"), title);
}

// The header has three cells and the item row four, so the column count shows which rows were
// counted.
TEST(SurfaceTables, ColumnRuleAndEmptyText) {
  const char* table = R"({"role": "table", "each": {"of": {"$ref": "state.rows"}, "as": "row", "key": {"$ref": "row"}},
      "children": [
        {"role": "table-row", "children": [{"role": "table-header", "text": "A"}, {"role": "table-header", "text": "B"},
                                           {"role": "table-header", "text": "C"}]},
        {"role": "table-row", "children": [{"role": "table-cell", "text": {"$ref": "row"}},
          {"role": "table-cell", "text": "2"}, {"role": "table-cell", "text": "3"}, {"role": "table-cell", "text": "4"}]}]})";
  // With one item at width 1000 the four columns share 998 pixels: 998 / 4 = 249.5. At width 500 a
  // share would be about 125, so the minimum of 180 holds and the table is wider than its box.
  const struct {
    const char* rows;
    int width;
    double column;
    int columns;
    bool noRows;
    int builtRows;
  } cases[] = {
      {"[]", 1000, 180, 3, true, 1},  // only the header row counts: 3 columns
      {"[1]", 1000, 249.5, 4, false, 2},
      {"[1, 2]", 500, 180, 4, false, 3},
  };
  for (const auto& c : cases) {
    Fixture f(std::string(R"("rows": {"initial": )") + c.rows + "}");
    QWidget* w = f.build(J(table));
    w->resize(c.width, 300);
    w->show();
    QApplication::processEvents();
    auto* grid = w->findChild<ui::UiGridLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), c.columns) << c.rows;
    // The width is compared in the four-column cases, those that have items.
    if (c.columns == 4) {
      EXPECT_DOUBLE_EQ(grid->columnWidth(), c.column) << c.rows;
    }
    bool noRows = false;
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (l->text() == "No rows returned") noRows = true;
    }
    EXPECT_EQ(noRows, c.noRows) << c.rows;
    int rows = 0;
    std::vector<QString> backgrounds;
    // Counts the header along with the items, so two items make three rows, and backgrounds[0] is
    // the header's.
    for (QWidget* r : w->findChildren<ui::UiGridRow*>()) {
      ++rows;
      backgrounds.push_back(r->property("ui_background").toString());
    }
    EXPECT_EQ(rows, c.builtRows) << c.rows;
    EXPECT_EQ(backgrounds[0], "#ffe6eef5");
    // From the second item on the two row colours can be told apart: first item tinted, second
    // item white.
    if (rows > 2) {
      EXPECT_EQ(backgrounds[1], "#fff7f9fc");
    }
    if (rows > 2) {
      EXPECT_EQ(backgrounds[2], "#ffffffff");
    }
  }
  // No header, no rows: an empty box, no text.
  Fixture f(R"("rows": {"initial": []})");
  QWidget* empty = f.build(J(R"({"role": "table", "each": {"of": {"$ref": "state.rows"}, "as": "r", "key": 1},
      "children": [{"role": "table-row", "children": [{"role": "table-cell", "text": "x"}]}]})"));
  for (QLabel* l : empty->findChildren<QLabel*>()) EXPECT_NE(l->text(), "No rows returned");
  // A row mixing headers and cells is built for every item.
  Fixture g(R"("rows": {"initial": [1, 2]})");
  // A row counts as a header only if all its cells are headers. This one has a plain cell at the
  // end, so it repeats for each of the two items.
  QWidget* mixed = g.build(J(R"({"role": "table", "each": {"of": {"$ref": "state.rows"}, "as": "r", "key": {"$ref": "r"}},
      "children": [{"role": "table-row", "children": [{"role": "table-header", "text": "A"},
        {"role": "table-header", "text": "B"}, {"role": "table-cell", "text": "c"}]}]})"));
  EXPECT_EQ(mixed->findChildren<ui::UiGridRow*>().size(), 2);
}

// A table whose item row has a fixed height builds the rows in view (the
// first screenful with the build, the rest as they scroll in), each at its
// place; its cells show one line. A change of "enabled-when" alone keeps
// every row, built early or late, and enables its buttons in place; a
// change that a late row read builds the table again.
TEST(SurfaceTables, FixedHeightRowsAreBuiltInViewAndKeptWhenOnlyEnablingChanges) {
  // Writes the numbers 0 to 999 as a JSON list. Each number is both the item and its key, so row n
  // has the path "row@n".
  std::string items = "[";
  for (int i = 0; i < 1000; ++i) items += (i ? ", " : "") + std::to_string(i);
  items += "]";
  // The heights 48 and 54 make every row's place known in advance. Just the rows above 500 read
  // state.tag, and none of them is in the first screenful, so that dependency comes in with a row
  // built late.
  const std::string document = R"({"state": {"idle": {"initial": true}, "tag": {"initial": "x"},
      "log": {"initial": []}, "items": {"initial": )" + items + R"(}},
    "surface": {"role": "surface", "children": [
      {"role": "table", "id": "t", "each": {"of": {"$ref": "state.items"}, "as": "n", "key": {"$ref": "n"}},
       "children": [
        {"role": "table-row", "id": "head", "size": {"block": 48}, "children": [
          {"role": "table-header", "id": "h", "text": "N", "sort": true, "enabled-when": {"$ref": "state.idle"}},
          {"role": "table-header", "text": "Tag"}, {"role": "table-header", "text": ""}]},
        {"role": "table-row", "id": "row", "size": {"block": 54}, "children": [
          {"role": "table-cell", "text": {"$ref": "n"}},
          {"role": "table-cell", "text": {"$expr": ["if", {"$expr": ["gt", {"$ref": "n"}, 500]}, {"$ref": "state.tag"},
                                                    "a long text that never fits on one line of a cell this wide"]}},
          {"role": "table-cell", "children": [{"role": "button", "id": "go", "name": "Go",
            "enabled-when": {"$ref": "state.idle"},
            "on": {"activate": [{"do": "append", "at": {"$ref": "state.log"}, "value": {"$ref": "n"}}]}}]}]}]}]}})";
  auto rt = ui_test::runtimeOver(document.c_str());
  ui::UiPanel panel(*rt, rt->document()["surface"]);
  panel.resize(800, 600);
  panel.show();
  auto settle = [] {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  settle();
  QWidget* table = panel.control("t");
  ASSERT_NE(table, nullptr);
  // Keeps rows whose path starts with "row", which leaves out the header with its id "head".
  auto rows = [&] {
    std::vector<ui::UiGridRow*> out;
    for (ui::UiGridRow* r : table->findChildren<ui::UiGridRow*>()) {
      if (ui::nodePathOf(r).rfind("row", 0) == 0) out.push_back(r);
    }
    return out;
  };
  // Null means that the row has not been built, which is the normal case for most of the thousand.
  auto row = [&](int n) -> QWidget* {
    for (ui::UiGridRow* r : rows()) {
      if (ui::nodePathOf(r) == "row@" + std::to_string(n)) return r;
    }
    return nullptr;
  };
  // 600 pixels hold about eleven rows of 54; the limit leaves room for a few built beyond the
  // edge.
  EXPECT_LT(rows().size(), 20u) << "a screenful of 1000";
  ASSERT_NE(row(0), nullptr);
  EXPECT_EQ(row(0)->height(), 54);
  EXPECT_EQ(row(1)->y() - row(0)->y(), 54);
  // Wrapping would need more than the fixed height, so the long text has to stay on one line.
  for (QLabel* l : row(0)->findChildren<QLabel*>()) EXPECT_FALSE(l->wordWrap()) << l->text().toStdString();

  // Scrolled to the end: the last rows are built at their places.
  auto* area = table->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  // Jumps to the end in one step, so the rows in between never come into view.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  settle();
  // Guarded pointers, because the last part of the test expects these rows to be deleted.
  QPointer<QWidget> last = row(999);
  QPointer<QWidget> first = row(0);
  ASSERT_TRUE(last && first);
  // The header's 48 and 999 rows of 54 make 53994. The place is computed from the index, as the
  // rows above are mostly not built.
  EXPECT_EQ(last->y(), 48 + 999 * 54);
  // The first screenful is kept and the last one added, which is twice a screenful and nowhere
  // near a thousand.
  EXPECT_LT(rows().size(), 40u);

  // Busy: every row stays, its button is disabled, and enabled again.
  QPointer<QWidget> header = panel.control("h");
  // "idle" is read by the header and by the button in every row. Building the table again for it
  // would lose the scroll position, so the widgets must stay and change in place.
  rt->applyHostState(J(R"({"idle": false})"));
  settle();
  EXPECT_EQ(panel.control("t"), table);
  EXPECT_EQ(row(999), last.data());
  EXPECT_EQ(row(0), first.data());
  auto go = [&](QWidget* r) { return r ? r->findChild<QAbstractButton*>() : nullptr; };
  ASSERT_TRUE(go(last) && go(first) && header);
  EXPECT_FALSE(go(last)->isEnabled());
  EXPECT_FALSE(go(first)->isEnabled());
  EXPECT_FALSE(header->isEnabled());
  rt->applyHostState(J(R"({"idle": true})"));
  settle();
  EXPECT_EQ(row(999), last.data());
  // ASSERT, because the click below would do nothing on a disabled button and the log check would
  // then mislead.
  ASSERT_TRUE(go(last)->isEnabled());
  QTest::mouseClick(go(last), Qt::LeftButton);
  settle();
  // A row built late still acts on its own item, here 999.
  EXPECT_EQ(rt->S()["log"], J("[999]"));

  // A late row read state.tag: its change builds the table again.
  rt->applyHostState(J(R"({"tag": "y"})"));
  settle();
  EXPECT_TRUE(last.isNull());
  EXPECT_NE(panel.control("t"), table);
}

// The tooltip joins the cell's own text and those of its shown children, so "Sum" and "9" give
// "Sum 9", while a hidden child adds nothing. A name on the cell takes the place of all this.
TEST(SurfaceTables, CellTooltipsAndSortedHeaders) {
  Fixture f("");
  const struct {
    const char* cell;
    QString tip;
  } cases[] = {
      {R"({"role": "table-cell", "children": [{"role": "text", "text": "Total"},
          {"role": "text", "text": "gone", "when": false}]})", "Total"},
      {R"({"role": "table-cell", "text": "Sum", "children": [{"role": "text", "text": "9"}]})", "Sum 9"},
      {R"({"role": "table-cell", "text": "Only"})", "Only"},
      // A named cell's tooltip is its name.
      {R"x({"role": "table-cell", "name": "Empty (null)", "children": [{"role": "text", "text": "—"}]})x",
       "Empty (null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.build(J(c.cell))->toolTip(), c.tip) << c.cell;
  // "sort" turns a header into a push button that runs "activate"; without it the header has
  // nothing to press.
  auto* sorted = find<QPushButton>(f.build(J(("{\"role\": \"table-header\", \"text\": \"Name\", \"sort\": true, "
                                               "\"on\": {\"activate\": " + mark("s") + "}}").c_str())));
  ASSERT_NE(sorted, nullptr);
  sorted->show();
  QTest::mouseClick(sorted, Qt::LeftButton);
  EXPECT_EQ(f.log(), J(R"(["s"])"));
  EXPECT_EQ(sorted->font().weight(), QFont::DemiBold);
}

TEST(SurfaceReveal, DisclosureTabsAndOverlays) {
  auto rt = ui_test::runtimeOver(R"({"state": {"log": {"initial": []}}})");
  // Every reveal writes its own word to the log, so one list shows which events ran and in what
  // order. The status carries "overlayId", which ties it to the dialog.
  ui::UiPanel panel(*rt, J(R"({"role": "surface", "children": [
      {"role": "disclosure", "id": "more", "name": "More", "enabled-when": false,
       "on": {"open": [{"do": "append", "at": {"$ref": "state.log"}, "value": "open"}],
              "close": [{"do": "append", "at": {"$ref": "state.log"}, "value": "close"}]},
       "children": [{"role": "text", "id": "inside", "text": "Inside"}]},
      {"role": "tabs", "id": "t", "on": {"select": [{"do": "append", "at": {"$ref": "state.log"}, "value": "sel"}]},
       "children": [{"role": "tab", "text": "One"}, {"role": "tab", "text": "Two"}, {"role": "tab", "text": "Three"},
         {"role": "tab-panel", "children": [{"role": "text", "id": "p1", "text": "First"}]},
         {"role": "tab-panel", "children": [{"role": "text", "id": "p2", "text": "Second"}]}]},
      {"role": "button", "id": "ask", "name": "Ask", "on": {"activate": [{"do": "open", "at": {"$ref": "confirm"}}]}},
      {"role": "dialog", "id": "confirm", "children": [{"role": "button", "id": "no", "name": "No",
        "on": {"activate": [{"do": "close", "at": {"$ref": "confirm"}}]}}]},
      {"role": "status", "id": "while", "overlayId": "confirm", "text": "Asking"}]})"));
  panel.resize(600, 800);
  panel.show();
  // Accepts a path whose widget is the button itself or a wrapper with a button inside. A failed
  // ASSERT leaves this lambda alone and not the test, and it is allowed here because the lambda
  // returns nothing.
  auto click = [&](const std::string& path) {
    QWidget* w = panel.control(path);
    ASSERT_NE(w, nullptr) << path;
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button) button = w->findChild<QAbstractButton*>();
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  };
  EXPECT_EQ(panel.control("inside"), nullptr);
  // The disclosure has "enabled-when" set to false and opens all the same. Its content is not
  // built while it is shut, which is why the child is missing and not just hidden.
  click("more");
  EXPECT_NE(panel.control("inside"), nullptr);
  click("more");
  EXPECT_EQ(panel.control("inside"), nullptr);
  EXPECT_EQ(rt->S()["log"], J(R"(["open", "close"])"));

  // Fetched again for each use, since selecting a tab rebuilds the panel and may replace the
  // buttons.
  auto tabButtons = [&] { return panel.control("t")->findChildren<QPushButton*>(); };
  ASSERT_EQ(tabButtons().size(), 3);
  EXPECT_NE(panel.control("p1"), nullptr);
  QTest::mouseClick(tabButtons()[1], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_NE(panel.control("p2"), nullptr);
  // There are three tabs but two panels. Selecting the third is allowed: it becomes bold, and
  // neither panel is built.
  QTest::mouseClick(tabButtons()[2], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(tabButtons()[2]->font().weight(), QFont::Bold);
  EXPECT_EQ(tabButtons()[0]->font().weight(), QFont::Normal);
  EXPECT_EQ(panel.control("p1"), nullptr);
  EXPECT_EQ(panel.control("p2"), nullptr);
  // Pressing the tab that is already selected still runs "select", which makes three "sel" marks
  // for three presses.
  QTest::mouseClick(tabButtons()[2], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(rt->S()["log"], J(R"(["open", "close", "sel", "sel", "sel"])"));

  // A closed dialog does not exist as a widget. The status tied to it by "overlayId" comes and
  // goes with it, although it stands outside the dialog.
  EXPECT_EQ(panel.control("confirm"), nullptr);
  EXPECT_EQ(panel.control("while"), nullptr);
  click("ask");
  EXPECT_NE(panel.control("confirm"), nullptr);
  EXPECT_NE(panel.control("while"), nullptr);
  click("no");
  EXPECT_EQ(panel.control("confirm"), nullptr);
  EXPECT_EQ(panel.control("while"), nullptr);
}
