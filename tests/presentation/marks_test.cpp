// Scene marks: the expression language, the kernel's items, the checks,
// cells and derived marks, through the library's run entry where a whole
// picture shows the behaviour.
#include <gtest/gtest.h>

#include "presentation/marks.h"
#include "presentation/presentation.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using rt::Value;

// Both sides go through show, so the comparison is between printed notations, and a mismatch
// reports two readable texts. The expected notation is parsed first, so a typing error in it
// raises instead of comparing unequal.
#define EXPECT_NODE(value, notation) EXPECT_EQ(show(value), show(node(notation)))

// The value of an expression, a rat node shown as n/d, or the failure.
std::string ev(const char* expression, const char* bound = nullptr) {
  std::string out;
  // Raised errors come back as text, which lets one string column of a table hold either a value
  // or a message.
  std::string message = failure([&] {
    rt::Budget work = rt::Budget::unbounded();
    // These two nodes are all the data the table's references can reach: -> @subject.v reads the
    // list [ 1, 2 ], and -> @projections.p.k gathers the k of each row of p, here [ 1 ]. The
    // budget is unbounded, so no case can end by running out of work.
    pr::MarkContext c{node("{ v [ 1, 2 ] }"), node("{ p [ { k 1 } ] }"), work};
    pr::Bindings root;
    // The row scope points at root, so root has to be declared first and outlive it. Without a
    // bound text the scope is still built, around a null node, but the evaluation below is given
    // root, and -> @row would then be unbound.
    pr::Bindings row{&root, "row", bound ? node(bound) : pr::null_node(), nullptr};
    Value v = pr::f_pk_eval(c, node(expression), bound ? row : root, 0);
    // Computed numbers are rats and are printed as an exact fraction, so 1 + 2.5 reads "rat 7/2".
    // Anything else, including a number merely picked out of data, is shown as notation: :at on [
    // 10, 20 ] gives "20", not "rat 20/1".
    if (!pr::is_rat(v)) {
      out = show(v);
      return;
    }
    pr::Rational r = pr::list_rational(pr::records::rat::ratio(v));
    out = "rat " + rt::integer_text(r.num) + "/" + rt::integer_text(r.den);
  });
  // An empty message means that nothing was raised. On a failure out is still empty and the
  // message takes its place.
  return message.empty() ? out : message;
}

// Each row pairs an expression with the text ev returns for it. The results fall into three
// groups: a value, null for operands an operator cannot use, and a message for a malformed mark.
// Changing an operator from null to raising, or back, shows up here.
TEST(MarkExpressions, Operators) {
  // Arithmetic rules in the rows: dividing by zero gives 0 for :div and :mod alike; :mod wants
  // whole numbers and keeps the sign of the dividend (-7 by 2 is -1, 7 by -2 is 1); :round moves
  // halves away from zero (2.5 to 3, -2.5 to -3). :written gives 1/8 as "0.125" but null for 1/3,
  // which has no finite decimal. :clamp with crossed bounds ends at the upper one: 1 is raised to
  // 4, then cut to 3.
  struct Case {
    // The reference -> @nowhere is a probe for evaluation order, since evaluating it raises. :and
    // after false, :or after true and the untaken branch of :if return normally, so those operands
    // are skipped. An unknown operator evaluates its operands before its name is refused, which is
    // why [ :nope, -> @nowhere ] reports the reference.
    const char* expression;
    // Text rules in the rows: :trim also strips U+00A0 and U+3000 but keeps the inner space;
    // :length counts the two-byte letter in "héllo" once, giving 5; :slice cuts at the end of the
    // text, so 10 characters from index 3 of "hello" are "lo". For :upper, a first operand that is
    // not text gives null before the operands are counted, while a text with a second operand
    // raises.
    const char* want;
  } cases[] = {
      {"[ :add, 1, 2.5 ]", "rat 7/2"},
      {"[ :written, [ :add, 1, 2.5 ] ]", "\"3.5\""},
      {"[ :written, [ :div, 1, 3 ] ]", "null"},
      {"[ :written, [ :div, 1, 8 ] ]", "\"0.125\""},
      {"[ :written, [ :div, 1, 10000000 ] ]", "\"1e-7\""},
      {"[ :written, 123.45 ]", "\"123.45\""},
      {"[ :div, 5, 0 ]", "rat 0/1"},
      {"[ :mod, 5, 0 ]", "rat 0/1"},
      {"[ :mod, 7.5, 2 ]", "null"},
      {"[ :mod, -7, 2 ]", "rat -1/1"},
      {"[ :mod, 7, -2 ]", "rat 1/1"},
      {"[ :round, 2.5 ]", "rat 3/1"},
      {"[ :round, -2.5 ]", "rat -3/1"},
      {"[ :round, 2.4 ]", "rat 2/1"},
      {"[ :at, [ 10, 20 ], 1 ]", "20"},
      {"[ :at, [ 10, 20 ], 1.0 ]", "null"},
      {"[ :at, [ 10, 20 ], -1 ]", "null"},
      {"[ :at, [ 10, 20 ], 2 ]", "null"},
      {"[ :eq, 1, 1.0 ]", "true"},
      {"[ :eq, \"1\", 1 ]", "false"},
      {"[ :eq, :start, \"start\" ]", "true"},
      // Containers compare by structure, not by their empty text forms.
      {"[ :eq, [ 1 ], [ 2 ] ]", "false"},
      {"[ :eq, [ 1, [ 2 ] ], [ 1.0, [ 2 ] ] ]", "true"},
      {"[ :eq, { a 1 }, { a 1 } ]", "true"},
      {"[ :eq, { a 1 }, { b 1 } ]", "false"},
      {"[ :eq, [ ], \"\" ]", "false"},
      {"[ :includes, [ [ 1 ], [ 2 ] ], [ 2 ] ]", "true"},
      {"[ :position, [ [ 1 ], [ 2 ] ], [ 2 ] ]", "rat 1/1"},
      {"[ :and, false, -> @nowhere ]", "false"},
      {"[ :or, true, -> @nowhere ]", "true"},
      {"[ :and, true, -> @nowhere ]", "a mark reads a root nothing binds"},
      {"[ :upper, 5, 1, 2 ]", "null"},
      {"[ :upper, \"a\", \"b\" ]", "a mark's :upper takes one operand"},
      {"[ :upper ]", "a mark's :upper takes one operand"},
      {"[ :upper, \"abc\" ]", "\"ABC\""},
      {"[ :slice, \"hello\", 3, 10 ]", "\"lo\""},
      {"[ :slice, \"hello\", 7, 1 ]", "\"\""},
      {"[ :slice, \"hello\", 1, -1 ]", "\"\""},
      {"[ :slice, \"hello\", 1.0, 1 ]", "null"},
      {"[ :trim, \"\xc2\xa0x y\xe3\x80\x80\" ]", "\"x y\""},
      {"[ :all, 5, true ]", "true"},
      {"[ :filter, 5, true ]", "null"},
      {"[ :filter, [ 1, 2, 3 ], [ :gt, -> @it, 1 ] ]", "[ 2, 3 ]"},
      {"[ :any, [ 1, 2 ], [ :eq, -> @it, 2 ] ]", "true"},
      {"[ :none, [ 1, 2 ], [ :eq, -> @it, 2 ] ]", "false"},
      {"[ :index-of, \"ab\", \"ab\" ]", "rat 0/1"},
      {"[ :last-index-of, \"abab\", \"b\" ]", "rat 3/1"},
      {"[ :index-of, \"ab\", \"\" ]", "null"},
      {"[ :contains, \"ab\", \"\" ]", "true"},
      {"[ :contains, \"ab\", 1 ]", "false"},
      {"[ :starts-with, \"abc\", \"ab\" ]", "true"},
      {"[ :ends-with, \"abc\", \"ab\" ]", "false"},
      {"[ :split, \"a,,b\", \",\" ]", "[ \"a\", \"\", \"b\" ]"},
      {"[ :split, \"a\", \"\" ]", "null"},
      {"[ :concat, \"a\", \"b\", \"c\" ]", "\"abc\""},
      {"[ :concat, [ 1 ], [ 2 ] ]", "[ 1, 2 ]"},
      {"[ :concat, [ 1 ], 2 ]", "null"},
      {"[ :flatten, [ [ 1 ], [ 2, 3 ] ] ]", "[ 1, 2, 3 ]"},
      {"[ :min, 3, 1, 2 ]", "rat 1/1"},
      {"[ :max, 3, \"x\" ]", "null"},
      {"[ :clamp, 5, 0, 3 ]", "rat 3/1"},
      {"[ :clamp, 1, 4, 3 ]", "rat 3/1"},
      {"[ :sum, [ 1, 2.5 ] ]", "rat 7/2"},
      {"[ :sum, [ 1, \"2\" ] ]", "null"},
      {"[ :count, [ 1, 2 ] ]", "rat 2/1"},
      {"[ :length, \"h\xc3\xa9llo\" ]", "rat 5/1"},
      {"[ :empty, { } ]", "false"},
      {"[ :empty, \"\" ]", "true"},
      {"[ :present, null ]", "false"},
      {"[ :not, 3 ]", "true"},
      {"[ :number, 2.5 ]", "true"},
      {"[ :get, { a 1 }, :a ]", "1"},
      {"[ :get, { a 1 }, 1 ]", "null"},
      {"[ :written, [ :at, [ :centroid, [ [ 0, 0 ], [ 2, 0 ], [ 2, 4 ], [ 0, 4 ] ] ], 1 ] ]", "\"2\""},
      {"[ :written, [ :at, [ :centroid, [ [ 0, 0 ], [ 1, 1 ], [ 2, 2 ] ] ], 0 ] ]", "\"1\""},
      {"[ :if, true, 1, -> @nowhere ]", "1"},
      {"[ :lit, [ :add, 1 ] ]", "[ :add, 1 ]"},
      {"-> @subject.v", "[ 1, 2 ]"},
      {"-> @projections.p.k", "[ 1 ]"},
      {"-> @projections", "a mark's -> @projections names a projection"},
      {"-> @projections.q", "a mark names a projection :projections does not declare"},
      {"-> @params.x", "a mark reads a root nothing binds"},
      {"[ :lower, \"A\" ]", "a mark's :lower is not implemented here: no default lowercase mapping is available"},
      {"[ :matches, \"A\", \"A\" ]", "a mark's :matches is not implemented here: no pattern grammar is stated"},
      {"[ :format, 1 ]", "a mark may not use :format, :instant, :changed or :valid"},
      {"[ :nope, -> @nowhere ]", "a mark reads a root nothing binds"},
      {"[ :nope, 1 ]", "a sequence in a mark headed by a symbol that names no operator"},
      {"[ :spans, \"a\", \"rst\" ]", "a :spans notation this engine does not read"},
      {"[ :add, 1 ]", "a mark's arithmetic operator takes two operands"},
      {"[ :route, 1 ]", "a mark's :route takes five operands"},
      {"[ :section, 1 ]", "a mark's :section takes five arguments or six"},
  };
  // The checks do not stop the loop, so one run reports all failing rows, each named by its
  // expression.
  for (const Case& c : cases) {
    EXPECT_EQ(ev(c.expression), c.want) << c.expression;
  }
  // With a bound text the evaluation starts in the row scope. The 4 is read from data, not
  // computed, so it prints without "rat".
  EXPECT_EQ(ev("-> @row.size", "{ size 4 }"), "4");
  // Nesting: 63 levels evaluate, 64 fail.
  std::string deep = "1";
  // Each pass wraps the text in one more sequence. Comparing the first character is enough to tell
  // the cases apart: a list prints with "[", while the limit message starts with "m".
  for (int i = 0; i < 63; ++i) deep = "[ " + deep + " ]";
  EXPECT_EQ(ev(deep.c_str()).substr(0, 1), "[");
  // One more level reaches 64 and turns the same expression into a failure.
  deep = "[ " + deep + " ]";
  EXPECT_EQ(ev(deep.c_str()), "mark expression depth limit");
}

// ---- Whole pictures -------------------------------------------------------------------

Value render(const std::string& view, const char* subject = "{ }", const char* libraries = "{ }") {
  // The entry point takes a single list, and the order inside it matters: view, subject,
  // libraries.
  return pr::run(Value::list({node(view), node(subject), node(libraries)}));
}

// The extra text is pasted in front of space, so it must be empty or end with a comma, as "origin
// 1, " does. The coordinate precision of 1.0 is why the packed coords in the tests are whole
// numbers.
Value scene_of(const std::string& marks, const char* subject = "{ }", const char* extra = "") {
  std::string view = std::string("{ emits :picture, ") + extra +
                     "space { width 300, height 100 }, precision { coordinate 1.0 }, marks " + marks + " }";
  // Other fields of the result are dropped; the tests built on this helper look at the scene
  // alone.
  return pr::f_pr_get(render(view, subject), "scene");
}

// Returns "" when the scene renders. The subject is empty, so a reference into it finds no data.
std::string scene_failure(const std::string& marks, const char* extra = "") {
  return failure([&] { scene_of(marks, "{ }", extra); });
}

// Each case gives a mark and the scene items it should turn into. Items are compared as whole
// printed nodes, so the order of their keys counts as well as their values.
TEST(MarkKernel, ItemsOfEveryKind) {
  // A box reads as x, y, width and height. Geometry comes out as decimals (1 becomes 1.0) while
  // the paint's own width 2 is carried over as written, and name moves up behind role wherever the
  // mark had it.
  EXPECT_NODE(scene_of("[ { mark :rect, box [ 1, 2, 3, 4 ], radius 1, fill { paint :accent, width 2 }, name \"r\" } ]"),
              "[ { role :rect, name \"r\", x 1.0, y 2.0, width 3.0, height 4.0, radius 1.0, "
              "fill { paint :accent, width 2 } } ]");
  // The ops follow the input in order: the start, the plain point, the move, the curve, the close.
  // The curve uses three points, its two via points before its end, so the coords run 5, 5, 6, 6,
  // 9, 9. Together that is 1 + 1 + 1 + 3 points, or twelve numbers; the close adds none.
  EXPECT_NODE(scene_of("[ { mark :path, from [ 0, 0 ], segments [ [ 4, 0 ], { move [ 1, 1 ] }, "
                       "{ to [ 9, 9 ], via [ [ 5, 5 ], [ 6, 6 ] ] } ], closed true, stroke { paint \"#000\" } } ]"),
              "[ { role :path, ops ^u8[ 0, 1, 0, 2, 5 ], coords ^i32[ 0, 0, 4, 0, 1, 1, 5, 5, 6, 6, 9, 9 ], "
              "stroke { paint \"#000\" } } ]");
  // A repeat over a map binds each value in stored order; a guard drops one.
  EXPECT_NODE(scene_of("[ { mark :repeat, each { of -> @subject.m, as \"v\" }, when [ :ne, -> @v, 2 ], "
                       "marks [ { mark :rect, box [ -> @v, 0, 1, 1 ] } ] } ]",
                       "{ m { a 1, b 2, c 3 } }"),
              "[ { role :rect, x 1.0, y 0.0, width 1.0, height 1.0 }, { role :rect, x 3.0, y 0.0, width 1.0, height 1.0 } ]");
  // A named group wraps its children; an unnamed one yields them directly.
  EXPECT_NODE(scene_of("[ { mark :group, name \"g\", marks [ { mark :rect, box [ 0, 0, 1, 1 ] } ] }, "
                       "{ mark :group, name 5, marks [ { mark :rect, box [ 2, 0, 1, 1 ] } ] } ]"),
              "[ { role :group, name \"g\", children [ { role :rect, x 0.0, y 0.0, width 1.0, height 1.0 } ] }, "
              "{ role :rect, x 2.0, y 0.0, width 1.0, height 1.0 } ]");
  // Shapes keep their valid rings; images fall back to the source; round ones clip.
  EXPECT_NODE(scene_of("[ { mark :shape, rings [ [ [ 0, 0 ], [ 1, 0 ] ], [ [ 0, 0, 1 ] ], [ [ 5, 5 ] ] ] } ]"),
              "[ { role :path, ops ^u8[ 0, 1, 5, 0, 5 ], coords ^i32[ 0, 0, 1, 0, 5, 5 ] } ]");
  // Here :bytes is present but evaluates to null, so the source is used and neither bytes nor the
  // media type reaches the item. The mark still has to give :media-type, because the check looks
  // for the key before the value is known.
  EXPECT_NODE(scene_of("[ { mark :image, box [ 0, 0, 4, 2 ], bytes [ :lit, null ], media-type \"image/png\", "
                       "source \"p.png\", fit :cover } ]"),
              "[ { role :image, x 0.0, y 0.0, width 4.0, height 2.0, source \"p.png\", fit :cover } ]");
  // A round clip in a box of 10 by 20 takes the shorter side as diameter, so the circle has radius
  // 5 around (5, 10). Its ring becomes an item of its own after the image.
  Value round = scene_of("[ { mark :image, box [ 0, 0, 10, 20 ], source \"p.png\", clip :round, "
                         "ring { stroke { paint :border } }, name \"face\" } ]");
  // The fatal form is needed, since the next lines index both items.
  ASSERT_EQ(pr::node_items(round).size(), 2u);
  // The name is expected on the first item, the image, and the outline is read from the second.
  EXPECT_EQ(show(pr::f_pr_get(pr::node_items(round)[0], "name")), "\"face\"");
  // Thirteen points: a start at (10, 10) and four curves of three points each, through (5, 15),
  // (0, 10) and (5, 5) back to the start. The control points are rounded to whole units, so an
  // offset of about 2.76 from the centre appears as 3.
  EXPECT_NODE(pr::f_pr_get(pr::node_items(round)[1], "coords"),
              "^i32[ 10, 10, 10, 13, 8, 15, 5, 15, 2, 15, 0, 13, 0, 10, 0, 7, 2, 5, 5, 5, 8, 5, 10, 7, 10, 10 ]");
  // Scales are read through :scaled.
  EXPECT_NODE(scene_of("[ { mark :rect, box [ [ :scaled, :x, 5 ], [ :scaled, -> @scales.x, 20 ], 1, 1 ] } ]", "{ }",
                       "scales { x { kind :linear, domain [ 0, 10 ], range [ 0, 100 ] } }, "),
              "[ { role :rect, x 50.0, y 200.0, width 1.0, height 1.0 } ]");
}

// A mark that passes the checks can still draw nothing, and then it leaves no item and raises no
// error. These rows fix which bad values drop the whole mark and which drop just the paint.
TEST(MarkKernel, PaintsDecideWhatIsDrawn) {
  // A text needs a usable fill to be drawn, whereas a rect stays in the scene without one. An
  // empty text is still text and gives an item; the number 5 is not text and gives none.
  struct Case {
    // The last row loops over "abc", which is not a collection, so there are no turns. Its :when
    // would raise if it were evaluated, and the empty scene shows that it is not.
    const char* marks;
    // An empty scene here means that the mark was skipped: a path without a segment that leads
    // anywhere, or a box with three numbers instead of four.
    const char* scene;
  } cases[] = {
      // A bare colour text is no paint: the text draws nothing, the rect no fill.
      {"[ { mark :text, at [ 0, 0 ], text \"a\", fill \"#fff\", font [ \"Sans\" ], size 10 } ]", "[ ]"},
      {"[ { mark :rect, box [ 0, 0, 1, 1 ], fill \"#fff\" } ]", "[ { role :rect, x 0.0, y 0.0, width 1.0, height 1.0 } ]"},
      {"[ { mark :text, at [ 0, 0 ], text \"a\", fill { paint :plaid }, font [ \"Sans\" ], size 10 } ]", "[ ]"},
      {"[ { mark :text, at [ 0, 0 ], text \"\", fill { paint :muted }, font [ \"Sans\" ], size 10 } ]",
       "[ { role :text, x 0.0, y 0.0, anchor :start, content \"\", font [ \"Sans\" ], size 10, fill { paint :muted } } ]"},
      {"[ { mark :text, at [ 0, 0 ], text 5, fill { paint :muted }, font [ \"Sans\" ], size 10 } ]", "[ ]"},
      {"[ { mark :path, from [ 0, 0 ], segments [ ] } ]", "[ ]"},
      {"[ { mark :path, from [ 0, 0 ], segments [ { via [ ] } ] } ]", "[ ]"},
      {"[ { mark :rect, box [ 0, 0, 1 ] } ]", "[ ]"},
      {"[ { mark :rect, each { of \"abc\", as \"x\" }, when -> @nowhere, box [ 0, 0, 1, 1 ] } ]", "[ ]"},
  };
  for (const Case& c : cases) EXPECT_NODE(scene_of(c.marks), c.scene) << c.marks;
}

// The first part calls the wrapping helpers directly, the second goes through a whole render. The
// budget is the number of characters a line may hold, worked out from the width and the font size.
TEST(MarkKernel, WrappedTexts) {
  // Both budgets in this test fit a character width of 0.6 of the size: 100 / 6 is 16.67, cut to
  // 16, and further down 30 / 6 is 5.
  EXPECT_EQ(pr::f_pk_budget(pr::rational(100), pr::rational(10)), 16);
  // A negative width still allows one character, so the budget does not fall to zero or below.
  EXPECT_EQ(pr::f_pk_budget(pr::rational(-5), pr::rational(10)), 1);
  // The limit is inclusive: "alpha beta" is exactly 10 characters and stays on one line.
  EXPECT_EQ(pr::f_pk_lines("alpha beta gamma", 10), (std::vector<std::string>{"alpha beta", "gamma"}));
  // A word longer than the budget is not broken; it takes a line of its own and overruns it.
  EXPECT_EQ(pr::f_pk_lines("abcdefghijklmnopqrst", 5), (std::vector<std::string>{"abcdefghijklmnopqrst"}));
  // Runs of spaces count as one separator, and spaces at the ends produce no empty words.
  EXPECT_EQ(pr::f_pk_words("  a   b  "), (std::vector<std::string>{"a", "b"}));
  // A tab and U+00A0 do not separate words and stay inside them, unlike in :trim, which strips
  // U+00A0 from the ends.
  EXPECT_EQ(pr::f_pk_words("a\tb\xc2\xa0"), (std::vector<std::string>{"a\tb\xc2\xa0"}));
  // The content is pasted in as an expression, so a plain text has to bring its own quotes and a
  // list of paragraphs has to be wrapped in :lit. The fixed name lets a test see which lines carry
  // it.
  auto text = [](const char* content, const char* wrap) {
    return scene_of(std::string("[ { mark :text, at [ 0, 10 ], text ") + content + ", fill { paint :muted }, "
                    "font [ \"Sans\" ], size 10, wrap " + wrap + ", name \"t\" } ]");
  };
  // Width 30 at size 10: five characters a line; two lines kept, unnamed.
  Value two = text("\"aa bb cc dd ee\"", "{ width 30, leading 12, lines 2 }");
  // Five characters a line give "aa bb", "cc dd" and "ee", and the limit of two drops the last.
  ASSERT_EQ(pr::node_items(two).size(), 2u);
  // The second line sits one leading lower, at 10 + 12 = 22, and has no name, so the name "t" is
  // not repeated in the scene.
  EXPECT_NODE(pr::node_items(two)[1], "{ role :text, x 0.0, y 22.0, anchor :start, content \"cc dd\", "
                                      "font [ \"Sans\" ], size 10, fill { paint :muted } }");
  // A fractional limit is ignored rather than rounded, so all three lines are drawn.
  EXPECT_EQ(pr::node_items(text("\"aa bb cc dd ee\"", "{ width 30, leading 12, lines 2.5 }")).size(), 3u);
  // Zero is a valid limit and draws no line; it does not mean unlimited.
  EXPECT_EQ(pr::node_items(text("\"aa bb cc dd ee\"", "{ width 30, leading 12, lines 0 }")).size(), 0u);
  // Spaces alone contain no words and so make no line. This differs from an unwrapped empty text,
  // which does give an item.
  EXPECT_EQ(pr::node_items(text("\"   \"", "{ width 30, leading 12 }")).size(), 0u);
  // Each text in the list starts a paragraph on a line of its own. The 5 is passed over without
  // leaving a gap, so two items remain.
  Value paragraphs = text("[ :lit, [ \"aa\", 5, \"bb\" ] ]", "{ width 300, leading 12 }");
  ASSERT_EQ(pr::node_items(paragraphs).size(), 2u);
  EXPECT_NODE(pr::f_pr_get(pr::node_items(paragraphs)[1], "content"), "\"bb\"");
  // A width that is not a number drops the mark quietly; the check phase accepts it because :width
  // may be an expression.
  EXPECT_EQ(pr::node_items(text("\"aa\"", "{ width \"x\", leading 12 }")).size(), 0u);
}

TEST(MarkChecks, FirstBreachRaises) {
  // A row with an empty message has to be accepted. Three of them show that null counts as not
  // given for :anchor, :clip, :fit and :align-x, and that "row" is free to use as a loop name,
  // unlike "it".
  struct Case {
    // Values such as box 1 pass because the check does not judge what an expression may yield.
    // Keys that must be written as given, like :size, :radius, :closed and :anchor, are judged at
    // once, so size "10" is refused.
    const char* marks;
    // The texts are compared in full, so rewording a message in the library means changing it here
    // too.
    const char* message;
  } cases[] = {
      {"[ { mark :group, marks [ { mark :cells, each { of 1, as \"c\" }, marks [ ] } ] } ]", "a :cells is a top-level mark"},
      {"[ { mark :body, name \"b\", shapes [ ], in 1 } ]", "a kernel mark in the scene that has no place for it"},
      {"[ { mark :circle } ]", "a :marks entry whose :mark is a symbol kernel-marks does not list"},
      {"[ { mark :cells, marks [ ] } ]", "a kernel mark without a key kernel-marks requires of it"},
      {"[ { mark :text, radius 1 } ]", "a kernel mark carrying a key mark-rules does not give it"},
      {"[ { mark :repeat, each 1, marks [ ] } ]", "an :each is a block"},
      {"[ { mark :repeat, each { of 1, as \"a\", by 2 }, marks [ ] } ]", "an :each takes :of and :as"},
      {"[ { mark :repeat, each { as \"a\" }, marks [ ] } ]", "an :each requires :of"},
      {"[ { mark :repeat, each { of 1 }, marks [ ] } ]", "an :each requires :as"},
      {"[ { mark :repeat, each { of 1, as \"it\" }, marks [ ] } ]",
       "an :each whose :as is :subject, :projections, :params, :state or :it"},
      {"[ { mark :repeat, each { of 1, as \"row\" }, marks [ ] } ]", ""},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size \"10\" } ]", "a :text's :size is a number written as given"},
      {"[ { mark :text, at 1, text 1, fill 1, font [ ], size 10 } ]", "a :text's :font is a family stack"},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size 10, anchor :left } ]",
       "a :text's :anchor is :start, :middle or :end"},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size 10, anchor null } ]", ""},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size 10, wrap 1 } ]", "a :text's :wrap is a block"},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size 10, wrap { width 1, depth 2 } } ]",
       "a :wrap takes :width, :leading and :lines"},
      {"[ { mark :text, at 1, text 1, fill 1, font [ \"a\" ], size 10, wrap { width 1 } } ]", "a :wrap requires :leading"},
      {"[ { mark :rect, box 1, radius \"2\" } ]", "a :rect's :radius is a number written as given"},
      {"[ { mark :image, box 1 } ]", "an :image requires :source or :bytes"},
      {"[ { mark :image, box 1, bytes 1 } ]", "an :image's :bytes requires its :media-type"},
      {"[ { mark :image, box 1, source 1, clip :oval } ]", "an :image's :clip is :box or :round"},
      {"[ { mark :image, box 1, source 1, fit :fill } ]", "an :image's :fit is :cover or :contain"},
      {"[ { mark :image, box 1, source 1, align-y :top } ]", "an :image's alignment is :start, :middle or :end"},
      {"[ { mark :image, box 1, source 1, clip null, fit null, align-x null } ]", ""},
      {"[ { mark :image, box 1, source 1, ring { width 1 } } ]", "a :ring takes :fill and :stroke"},
      {"[ { mark :path, from 1, segments 1, closed \"yes\" } ]", "a :path's :closed is a bool written as given"},
      {"[ { mark :cells, each { of 1, as \"c\" }, marks [ ], heading 1 } ]", "a :cells' :heading is a block"},
      {"[ { mark :cells, each { of 1, as \"c\" }, marks [ ], heading { text 1 } } ]",
       "a :heading requires :text, :font, :size and :fill"},
      {"[ { mark :cells, each { of 1, as \"c\" }, marks [ ], heading { text 1, font [ 1 ], size 1, fill 1, x 1 } } ]",
       "a :heading takes :text, :font, :size and :fill"},
      {"[ { mark :group, marks [ 5 ] } ]", "a mark is a block"},
      {"[ { mark :cells, each { of [ ], as \"c\" }, marks [ ] }, { mark :cells, each { of [ ], as \"c\" }, marks [ ] } ]",
       "a scene holds at most one :cells"},
      // Every mark is checked before any expression is evaluated.
      {"[ { mark :rect, box -> @nowhere }, { mark :circle } ]",
       "a :marks entry whose :mark is a symbol kernel-marks does not list"},
  };
  for (const Case& c : cases) EXPECT_EQ(scene_failure(c.marks), c.message) << c.marks;
  // This origin stands in the view, outside :space, and is no breach. The last case of this test
  // puts one inside :space and is refused.
  EXPECT_EQ(scene_failure("[ { mark :cells, each { of [ ], as \"c\" }, marks [ ] } ]", "origin 1, "), "");
  // The view is written out because scene_of fixes its own :space block. The collection is empty,
  // so the refusal does not depend on there being a cell to draw.
  EXPECT_EQ(failure([] {
              render("{ emits :picture, space { width 1, height 1, y-axis :up }, precision { coordinate 1.0 }, "
                     "marks [ { mark :cells, each { of [ ], as \"c\" }, marks [ ] } ] }");
            }),
            "a :cells in a :space with :y-axis :up");
  // Even an origin of [ 0, 0 ], which would move nothing, is refused: what counts is that the key
  // is there.
  EXPECT_EQ(failure([] {
              render("{ emits :picture, space { width 1, height 1, origin [ 0, 0 ] }, precision { coordinate 1.0 }, "
                     "marks [ { mark :cells, each { of [ ], as \"c\" }, marks [ ] } ] }");
            }),
            "a :cells in a :space with an :origin");
}

// Cells share the width in equal columns and one common scale, so that their contents can be
// compared. The expected coordinates follow from the arithmetic beside each case.
TEST(MarkCells, ColumnsAtOneScale) {
  // A printf template: the %s takes either nothing or a heading that starts with its own comma.
  // Each cell draws one line from (0, top) to (10, 0).
  const char* cells = "[ { mark :cells, each { of -> @subject.cells, as \"c\" }, marks [ "
                      "{ mark :path, from [ 0, -> @c.top ], segments [ [ 10, 0 ] ] } ]%s } ]";
  // The buffer holds the template with the headings used here. A much longer one would be cut at
  // 511 characters and no longer parse.
  auto with = [&](const char* heading) {
    char buf[512];
    std::snprintf(buf, sizeof buf, cells, heading);
    return std::string(buf);
  };
  // 300 by 100, content x 0..10 and y 0..5: m 100, sx 10, sy 20, scale 10.
  Value plain = scene_of(with(""), "{ cells [ { top 5 }, { top 5 }, { top 5 } ] }");
  ASSERT_EQ(pr::node_items(plain).size(), 3u);
  // At scale 10 the content is 100 by 50, which leaves (100 - 50) / 2 = 25 above it. Larger y
  // values lie higher up, so (0, 5) lands at y 25 and (10, 0) at y 75, and the second column adds
  // 100 to each x.
  EXPECT_NODE(pr::node_items(plain)[1], "{ role :group, children [ { role :path, ops ^u8[ 0, 1 ], "
                                        "coords ^i32[ 100, 25, 200, 75 ] } ] }");
  // A heading of size 12 on the second cell only: a band of 24 for all.
  Value headed = scene_of(with(", heading { text -> @c.title, font [ \"Sans\" ], size 12, fill { paint :muted } }"),
                          "{ cells [ { top 5 }, { top 5, title \"two\" }, { top 5 } ] }");
  ASSERT_EQ(pr::node_items(headed).size(), 3u);
  // The first cell has no title and so no text item, just its path, yet it is pushed down by the
  // band like the others.
  EXPECT_EQ(pr::node_items(pr::f_pr_get(pr::node_items(headed)[0], "children")).size(), 1u);
  // The heading comes before the cell's drawing. It starts at the column's left edge, x 100, and
  // one font size down, at y 12 in the band of 24.
  EXPECT_NODE(pr::node_items(pr::f_pr_get(pr::node_items(headed)[1], "children"))[0],
              "{ role :text, x 100.0, y 12.0, anchor :start, content \"two\", font [ \"Sans\" ], size 12, "
              "fill { paint :muted } }");
  // Scale stays 10 (sy = 76 / 5): cell 0's point (0, 5) lands at y 24 + (76 - 50) / 2 = 37.
  EXPECT_NODE(pr::f_pr_get(pr::node_items(pr::f_pr_get(pr::node_items(headed)[0], "children"))[0], "coords"),
              "^i32[ 0, 37, 100, 87 ]");
  // Nothing to draw needs no numeric space.
  EXPECT_NODE(pr::f_pr_get(render("{ emits :picture, space { width :fit }, precision { coordinate 1.0 }, marks [ "
                                  "{ mark :cells, each { of [ 1 ], as \"c\" }, marks [ ] } ] }"),
                           "scene"),
              "[ ]");
  // With one path to place, the column width has to be computed, and :fit gives no number for
  // that. The case before has the same width but draws nothing and passes.
  EXPECT_EQ(failure([] {
              render("{ emits :picture, space { width :fit, height 1 }, precision { coordinate 1.0 }, marks [ "
                     "{ mark :cells, each { of [ 1 ], as \"c\" }, marks [ { mark :path, from [ 0, 0 ], segments [ [ 1, 1 ] ] } ] } ] }");
            }),
            "a :cells requires a numeric :space.width");
}

// ---- Derived marks --------------------------------------------------------------------

std::string derived(const char* view_extra, const char* marks, const char* libraries = "{ }") {
  // As in scene_of, the extra text must be empty or end with a comma. Definitions under :derived
  // are reached as -> @local.name, those of a library through :uses and the libraries argument.
  std::string view = std::string("{ emits :picture, ") + view_extra +
                     " space { width 10, height 10 }, precision { coordinate 1.0 }, marks " + marks + " }";
  std::string out;
  // Rendering, picking the scene and printing all happen inside the call, so a failure in
  // expanding a mark and a good scene end up in the same string.
  std::string message = failure([&] { out = show(pr::f_pr_get(render(view, "{ }", libraries), "scene")); });
  return message.empty() ? out : message;
}

// Derived marks are replaced by the marks of their definition before drawing. The table covers
// good expansions, then a failure for each rule on names, libraries, parameters and definitions.
TEST(DerivedMarks, ExpansionAndItsFailures) {
  // The parameter x has no default and must be given; inner takes marks and defaults to none. The
  // body places a rect at x and then splices in whatever inner holds, which lets a badge contain
  // other marks.
  const char* badge = "derived { badge { doc \"no names\", params { x :expression, inner { kind :marks, default [ ] } }, "
                      "body [ { mark :rect, box [ -> @params.x, 0, 1, 1 ] }, -> @params.inner ] } },";
  struct Case {
    // This text decides where a name is looked up. A library named in :uses but missing from the
    // documents fails differently from one that is supplied but has no such entry, so both have a
    // row.
    const char* extra;
    // A badge passed as an argument to another badge is allowed, since it comes from the caller
    // and not from the badge's own body. The failure for reaching a mark again is shown for a body
    // that names itself, and for a and b naming each other with a group in between.
    const char* marks;
    const char* libraries;
    // Either a scene or a message; the first character decides which, so an expected message must
    // not begin with "[".
    const char* want;
  } cases[] = {
      {badge, "[ { mark -> @local.badge, with { x 3 } } ]", "{ }",
       "[ { role :rect, x 3.0, y 0.0, width 1.0, height 1.0 } ]"},
      // A marks argument of two marks spliced after the rect.
      {badge,
       "[ { mark -> @local.badge, with { x 1, inner [ { mark :rect, box [ 5, 5, 1, 1 ] }, "
       "{ mark -> @local.badge, with { x 7 } } ] } } ]",
       "{ }",
       "[ { role :rect, x 1.0, y 0.0, width 1.0, height 1.0 }, { role :rect, x 5.0, y 5.0, width 1.0, height 1.0 }, "
       "{ role :rect, x 7.0, y 0.0, width 1.0, height 1.0 } ]"},
      {badge, "[ { mark -> @local.badge, with { x 1 }, when false } ]", "{ }", "[ ]"},
      {"uses [ \"shapes\" ],", "[ { mark -> @shapes.badge } ]", "{ }",
       "a derived mark's library is not among the documents supplied"},
      {"uses [ \"shapes\" ],", "[ { mark -> @shapes.badge } ]", "{ shapes { derived { } } }",
       "a :mark that is a reference resolving to no :derived entry"},
      {"uses [ \"shapes\" ],", "[ { mark -> @shapes.dot } ]",
       "{ shapes { derived { dot { doc \"\", body [ { mark :rect, box [ 2, 2, 1, 1 ] } ] } } } }",
       "[ { role :rect, x 2.0, y 2.0, width 1.0, height 1.0 } ]"},
      {badge, "[ { mark -> @badge } ]", "{ }", "a derived mark is named -> @library.name"},
      {badge, "[ { mark -> @local.badge, style 1 } ]", "{ }",
       "a derived mark takes :mark, :each, :when and :with and no other key"},
      {"derived { loop { doc \"\", body [ { mark -> @local.loop } ] } },", "[ { mark -> @local.loop } ]", "{ }",
       "a derived mark reached again through its own :body"},
      {"derived { a { doc \"\", body [ { mark :group, name \"g\", marks [ { mark -> @local.b } ] } ] }, "
       "b { doc \"\", body [ { mark -> @local.a } ] } },",
       "[ { mark -> @local.a } ]", "{ }", "a derived mark reached again through its own :body"},
      {"derived { bad { doc \"\", body [ { mark :rect, box -> @params.size.value } ] } },",
       "[ { mark -> @local.bad } ]", "{ }", "a derived mark's body reading -> @params.p.more"},
      {badge, "[ { mark -> @local.badge } ]", "{ }",
       "a derived mark not given a parameter its :params declares without a :default"},
      {"derived { c { doc \"\", params { p { kind :colour } }, body [ ] } },", "[ { mark -> @local.c, with { p 1 } } ]",
       "{ }", "a parameter's kind is :expression or :marks"},
      {badge, "[ { mark -> @local.badge, with { y 1 } } ]", "{ }",
       "a derived mark given an argument its :params does not declare"},
      {"derived { d { body [ ] } },", "[ { mark -> @local.d } ]", "{ }",
       "a derived mark requires a :doc naming every variable its body binds"},
      {"derived { d { doc \"\" } },", "[ { mark -> @local.d } ]", "{ }", "a derived mark requires a :body"},
      {"", "[ { mark \"rect\" } ]", "{ }", "a mark's :mark is a kind from kernel-marks or a reference"},
  };
  for (const Case& c : cases) {
    // The actual scene is already printed text, so the expected one is parsed and printed too, to
    // get the same layout. Messages are compared as they stand.
    std::string want = c.want[0] == '[' ? show(node(c.want)) : c.want;
    EXPECT_EQ(derived(c.extra, c.marks, c.libraries), want) << c.marks;
  }
}

// Covers the step that expands derived marks: what it leaves alone, and how its work is bounded.
TEST(DerivedMarks, PreparationAndTheWorkBudget) {
  // A view without scene blocks is returned as it is.
  Value view = node("{ emits :document, content [ ], other { marks [ 1 ] } }");
  rt::Budget work = rt::Budget::unbounded();
  // Compared with same and not by printed text, so a rebuilt view with equal contents is not what
  // is asked for. The :marks inside :other does not make this view one with a scene.
  EXPECT_TRUE(pr::f_pk_prepare(view, node("{ }"), work).same(view));
  // A definition used twice side by side doubles per level: forty levels
  // would make 2^40 marks; the render's work budget stops it.
  std::string defs = "derived { d0 { doc \"\", body [ { mark :rect, box [ 0, 0, 1, 1 ] } ] }";
  for (int i = 1; i <= 40; ++i) {
    // Naming one definition twice side by side is not recursion, so the check for a mark reached
    // again must not fire here.
    std::string below = "{ mark -> @local.d" + std::to_string(i - 1) + " }";
    defs += ", d" + std::to_string(i) + " { doc \"\", body [ " + below + ", " + below + " ] }";
  }
  // The comma lets the text stand before the space block in the view.
  defs += " },";
  // The text of definitions grows by one entry a level, so parsing stays cheap and the limit is
  // met during expansion.
  EXPECT_EQ(derived(defs.c_str(), "[ { mark -> @local.d40 } ]"), "presentation work limit");
  // The same definitions work at a small depth: d3 expands to 2 * 2 * 2 = 8 rects. The helper
  // returns text, so it is parsed again to count them.
  EXPECT_EQ(pr::node_items(node(derived(defs.c_str(), "[ { mark -> @local.d3 } ]").c_str())).size(), 8u);
}

}  // namespace
