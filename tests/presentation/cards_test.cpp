// Cards, connectors, unions and connector routing, through the library's
// run entry; the binary64 estimates against their exact emulation.
#include <gtest/gtest.h>

#include <random>

#include "presentation/marks.h"
#include "presentation/presentation.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using rt::Value;

#define EXPECT_NODE(value, notation) EXPECT_EQ(show(value), show(node(notation)))

// A picture of one row-mark series over subject.people, placed one to one.
Value rows_scene(const std::string& series, const std::string& people) {
  std::string view =
      std::string("{ emits :picture, projections { people { start \"subject.people\" } }, ") +
      "scales { x { kind :linear, domain [ 0, 1000 ], range [ 0, 1000 ], over -> @projections.people.x }, "
      "y { kind :linear, domain [ 0, 1000 ], range [ 0, 1000 ], over -> @projections.people.y } }, "
      "space { width 1000, height 1000 }, precision { coordinate 1.0 }, series [ { x :x, y :y, " +
      (series.find("of \"") == std::string::npos ? "of \"projections.people\", " : "") + series + " } ] }";
  Value out = pr::run(Value::list({node(view), node("{ people " + people + " }"), node("{ }")}));
  return pr::f_pr_get(out, "scene");
}

std::string rows_failure(const std::string& series, const std::string& people) {
  std::string message = failure([&] { rows_scene(series, people); });
  return message.empty() ? "passes" : message;
}

TEST(Cards, OverlapsAndWidthLimits) {
  struct Case {
    const char* series;
    const char* people;
    const char* want;
  } cases[] = {
      {"mark :card, width 100, height 40", "{ a { x 0, y 0 }, b { x 100, y 0 } }", "passes"},
      {"mark :card, width 100, height 40", "{ a { x 0, y 0 }, b { x 99, y 0 } }", "cards overlap on the same row"},
      {"mark :card, width 100, height 40", "{ a { x 0, y 0 }, b { x 50, y 1 } }", "passes"},
      // Found by sorting: the overlap is between neighbours far down the input.
      {"mark :card, width 10, height 4", "{ a { x 500, y 7 }, b { x 0, y 7 }, c { x 100, y 7 }, d { x 495, y 7 } }",
       "cards overlap on the same row"},
      // Ten characters at size 10 on a card 40 wide: estimate 60, limit 60.
      {"mark :card, width 40, height 40, label \"n\", label-baseline 10, size 10", "{ a { x 0, y 0, n \"abcdefghij\" } }",
       "passes"},
      {"mark :card, width 40, height 40, label \"n\", label-baseline 10, size 10", "{ a { x 0, y 0, n \"abcdefghijk\" } }",
       "label exceeds card width"},
      {"mark :card, width 40, height 40, detail [ { field \"n\", prefix \"b. \" } ], detail-baseline 30, size 10",
       "{ a { x 0, y 0, n \"abcdefgh\" } }", "detail exceeds card width"},
      {"mark :card, width 100, height 40", "{ a { x \"west\", y 0 } }", "non-decimal array element"},
      {"mark :card, width 100, height 40", "{ a { x \"null\", y 0 } }", "passes"},
      {"mark :card, height 40", "{ }", "row marks require declared width and height"},
      {"mark :card, width 1, height 1, of \"people\"", "{ }", "row marks require a projection"},
      {"mark :card, width 1, height 1, of \"projections.others\"", "{ }", "unknown row mark projection"},
      {"mark :connector, width 1, height 1", "{ a { x 0, y 0 } }", "connector requires a destination field"},
      {"mark :union, width 1, height 1, to \"p\"", "{ }", "union requires partner and parent fields"},
      {"mark :union, width 10, height 10, to \"p\", children \"of\"",
       "{ a { x 0, y 0, p \"b\" }, b { x 50, y 0 }, c { of [ \"a\", \"b\" ] } }", "union child has no positioned box"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_failure(c.series, c.people), c.want) << c.series << " " << c.people;
}

TEST(Cards, WhatACardHolds) {
  Value scene = rows_scene(
      "mark :card, width 100, height 40, radius 4, style { stroke { paint :border } }, image \"pic\", "
      "image-box [ 4, 4, 32, 32 ], image-shape :round, image-ring { stroke { paint :accent } }, label \"n\", "
      "label-baseline 14, label-leading 12, label-wrap :words, label-style { fill { paint :on-surface } }, "
      "size 10, detail [ { field \"born\", prefix \"b. \" }, { field \"died\", prefix \"d. \" } ], detail-join \" \", "
      "detail-baseline 36",
      "{ ann { x 10, y 20, n \"Ann Marie Longname\", pic \"ann.png\", born 1901 }, bob { x 200, y 20, n \"Bob\" } }");
  ASSERT_EQ(pr::node_items(scene).size(), 2u);
  const Value& ann = pr::node_items(scene)[0];
  EXPECT_EQ(show(pr::f_pr_get(ann, "name")), "\"ann\"");
  const rt::ValueList& kids = pr::node_items(pr::f_pr_get(ann, "children"));
  ASSERT_EQ(kids.size(), 6u);  // frame, clip group, ring, two label lines, detail
  EXPECT_NODE(kids[0], "{ role :rect, x 10.0, y 20.0, width 100.0, height 40.0, radius 4.0, "
                        "stroke { paint :border }, fill { paint :none } }");
  EXPECT_NODE(pr::f_pr_get(kids[1], "children"),
              "[ { role :image, x 14.0, y 24.0, width 32.0, height 32.0, source \"ann.png\" } ]");
  EXPECT_EQ(show(pr::f_pr_get(kids[2], "stroke")), show(node("{ paint :accent }")));
  // Text area right of the picture: offset 36, width 64, centre 10 + 36 + 32.
  // Capacity floor(64 / 6) = 10: "Ann Marie" and "Longname". No font given: none written.
  EXPECT_NODE(kids[3], "{ role :text, x 78.0, y 34.0, anchor :middle, content \"Ann Marie\", size 10, "
                        "fill { paint :on-surface } }");
  EXPECT_NODE(kids[4], "{ role :text, x 78.0, y 46.0, anchor :middle, content \"Longname\", size 10, "
                        "fill { paint :on-surface } }");
  EXPECT_NODE(kids[5], "{ role :text, x 78.0, y 56.0, anchor :middle, content \"b. 1901\", size 10 }");
  // Bob has no picture but pictures are in play: his text area is narrowed too.
  const rt::ValueList& bob = pr::node_items(pr::f_pr_get(pr::node_items(scene)[1], "children"));
  ASSERT_EQ(bob.size(), 2u);
  EXPECT_EQ(show(pr::f_pr_get(bob[1], "x")), "268.0");
}

TEST(Cards, ConnectorsAndUnions) {
  Value down = rows_scene("mark :connector, width 10, height 10, to \"to\", style { stroke { paint :muted } }",
                          "{ a { x 0, y 0 }, b { x 40, y 30, to [ \"a\", \"nobody\" ] }, c { x 0, y 60, to \"c\" } }");
  EXPECT_NODE(down, "[ { role :path, name \"a-b\", ops ^u8[ 0, 2 ], coords ^i32[ 5, 10, 5, 20, 45, 20, 45, 30 ], "
                    "stroke { paint :muted }, fill { paint :none } }, "
                    "{ role :path, name \"c-c\", ops ^u8[ 0, 2 ], coords ^i32[ 5, 70, 5, 65, 5, 65, 5, 60 ], "
                    "stroke { paint :muted }, fill { paint :none } } ]");
  // Sides: a link given by both rows is drawn once; a box between dips the line below.
  Value sides = rows_scene("mark :connector, width 10, height 10, to \"to\", attach :sides",
                           "{ a { x 0, y 0, to \"c\" }, b { x 20, y 0 }, c { x 40, y 0, to \"a\" } }");
  EXPECT_NODE(sides, "[ { role :path, name \"c-a\", ops ^u8[ 0, 2 ], coords ^i32[ 10, 5, 10, 20, 40, 20, 40, 5 ], "
                     "fill { paint :none } } ]");
  // Three partners in a row: the outer couple dips below, with a child and a marker.
  Value family = rows_scene("mark :union, width 10, height 10, to \"p\", children \"of\", node { style { fill { paint :muted } } }",
                            "{ a { x 0, y 0, p \"c\" }, b { x 20, y 0 }, c { x 40, y 0 }, d { x 20, y 40, of [ \"a\", \"c\" ] }, "
                            "e { x 60, y 40, of \"c\" } }");
  ASSERT_EQ(pr::node_items(family).size(), 3u);
  // u 10, v 5, w 40, b 5, C 10, K 20; mid (25, (5 + 5 + 120) / 8) = D; child centre (25, 40).
  EXPECT_NODE(pr::node_items(family)[0],
              "{ role :path, name \"a-c\", ops ^u8[ 0, 2, 0, 1, 0, 2 ], "
              "coords ^i32[ 10, 5, 10, 20, 40, 20, 40, 5, 25, 16, 25, 16, 25, 16, 25, 28, 25, 28, 25, 40 ], "
              "fill { paint :none } }");
  EXPECT_NODE(pr::node_items(family)[1], "{ role :rect, name \"a-c-union\", x 21.0, y 12.0, width 8.0, height 8.0, "
                                         "fill { paint :muted } }");
  EXPECT_EQ(show(pr::f_pr_get(pr::node_items(family)[2], "name")), "\"c-e\"");
}

TEST(Cards, BinaryEstimatesMatchTheExactEmulation) {
  std::mt19937_64 random(53);
  std::uniform_int_distribution<int64_t> num(-(int64_t{1} << 53) + 1, (int64_t{1} << 53) - 1);
  std::uniform_int_distribution<int64_t> den(1, (int64_t{1} << 53) - 1), small(1, 1000), count(0, 500);
  auto same = [](const pr::Rational& a, const pr::Rational& b) { return !pr::f_ps_less(a, b) && !pr::f_ps_less(b, a); };
  for (int i = 0; i < 2000; ++i) {
    pr::Rational s = i % 2 ? pr::rational(num(random), den(random)) : pr::rational(small(random), small(random));
    pr::Rational w = pr::f_ps_reduce(Value::integer(num(random)), Value::integer(i % 3 ? den(random) : small(random)));
    int64_t n = count(random);
    ASSERT_TRUE(same(pr::f_pm_estimate(n, s, false), pr::f_pm_estimate(n, s, true))) << i;
    ASSERT_TRUE(same(pr::f_pm_limit(w, false), pr::f_pm_limit(w, true))) << i;
    if (pr::f_ps_less(pr::rational(0), w) && pr::f_ps_less(pr::rational(0), s)) {
      ASSERT_TRUE(rt::eq(pr::f_pm_capacity(w, s, false), pr::f_pm_capacity(w, s, true))) << i;
    }
  }
  // Beyond the native range the emulation answers alone, and overflows are refused.
  Value huge = rt::r_shift_left(Value::integer(1), Value::integer(1100));
  EXPECT_EQ(failure([&] { pr::f_pm_estimate(1, {huge, Value::integer(1)}, false); }), "non-finite label estimate");
  EXPECT_EQ(pr::f_pm_words({"alpha beta gamma"}, pr::rational(60), pr::rational(10)),
            (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_EQ(pr::f_pm_words({"alpha beta gamma"}, pr::rational(24), pr::rational(10)),
            (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// ---- Routing ----------------------------------------------------------------------------

std::string point_text(const Value& p) {
  std::string out;
  for (const Value& r : pr::node_items(p)) {
    Value w = pr::f_pk_written(r);
    out += (out.empty() ? "(" : ", ") + std::string(pr::is_null(w) ? "?" : pr::f_pr_text(w));
  }
  return out + ")";
}

// A route geometry as "from; segment; ..." with cubics as "to via c1 c2".
std::string geometry(const Value& g) {
  if (pr::is_null(g)) return "null";
  std::string out = point_text(pr::f_pr_get(g, "from"));
  for (const Value& s : pr::node_items(pr::f_pr_get(g, "segments"))) {
    if (pr::is_seq(s)) {
      out += "; " + point_text(s);
    } else {
      const rt::ValueList& via = pr::node_items(pr::f_pr_get(s, "via"));
      out += "; " + point_text(pr::f_pr_get(s, "to")) + " via " + point_text(via[0]) + " " + point_text(via[1]);
    }
  }
  return out;
}

std::vector<std::string> route(const char* boxes, const char* connections, int64_t radius = 0) {
  rt::Budget work = rt::Budget::unbounded();
  Value result = pr::f_pk_route({node(boxes), node(connections), node("2"), node("3"), pr::rat_node(pr::rational(radius))}, work);
  std::vector<std::string> out;
  if (pr::is_null(result)) return {"null"};
  for (const Value& g : pr::node_items(result)) out.push_back(geometry(g));
  return out;
}

// With radius 0 every corner is a cubic of no length at the corner point.
std::string corners(const std::string& g) {
  std::string out;
  size_t at = 0;
  while (at < g.size()) {
    size_t end = g.find(';', at);
    std::string chunk = g.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (chunk.find(" via ") == std::string::npos) out += (out.empty() ? "" : " ") + chunk.substr(chunk.find('('));
    at = end == std::string::npos ? g.size() : end + 1;
  }
  return out;
}

TEST(Routing, LanesAndCorners) {
  const char* two_bands = "[ [ \"A\", 0, 0, 10, 10 ], [ \"B\", 20, 30, 10, 10 ] ]";
  EXPECT_EQ(corners(route(two_bands, "[ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ]")[0]),
            "(10, 5) (13, 5) (13, 20) (17, 20) (17, 35) (20, 35)");
  // Radius 4: the first corner is a straight run to (23/2, 5) and a cubic to (13, 13/2).
  std::string first = "(10, 5); (11.5, 5); (13, 6.5) via (12.5, 5) (13, 5.5); ";
  EXPECT_EQ(route(two_bands, "[ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ]", 4)[0].substr(0, first.size()), first);
  struct Case {
    const char* boxes;
    const char* connections;
    std::vector<std::string> want;  // corner points of each connection
  } cases[] = {
      // Two loops stack outwards, the shorter one nearest the box.
      {"[ [ \"A\", 0, 0, 10, 10 ] ]", "[ [ [ \"A\", 2 ], [ \"A\", 8 ] ], [ [ \"A\", 4 ], [ \"A\", 5 ] ] ]",
       {"(10, 2) (15, 2) (15, 8) (10, 8)", "(10, 4) (13, 4) (13, 5) (10, 5)"}},
      // Side by side: the one user of a bounded gap runs in its middle.
      {"[ [ \"A\", 0, 0, 10, 10 ], [ \"B\", 30, 0, 10, 10 ] ]", "[ [ [ \"A\", 2 ], [ \"B\", 8 ] ] ]",
       {"(10, 2) (20, 2) (20, 8) (30, 8)"}},
      // A box between: down below the last band, along, and up.
      {"[ [ \"A\", 0, 0, 10, 10 ], [ \"M\", 20, 0, 10, 10 ], [ \"B\", 40, 0, 10, 10 ] ]",
       "[ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ]", {"(10, 5) (15, 5) (15, 13) (35, 13) (35, 5) (40, 5)"}},
      // Equal centres in different bands attach on the left sides.
      {"[ [ \"A\", 0, 0, 10, 10 ], [ \"B\", 0, 30, 10, 10 ] ]", "[ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ]",
       {"(0, 5) (-3, 5) (-3, 35) (0, 35)"}},
      // Crossing a middle band through its gap nearest the midpoint.
      {"[ [ \"A\", 0, 0, 10, 10 ], [ \"L\", 0, 30, 10, 10 ], [ \"R\", 40, 30, 10, 10 ], [ \"B\", 40, 60, 10, 10 ] ]",
       "[ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ]", {"(10, 5) (13, 5) (13, 20) (25, 20) (25, 50) (37, 50) (37, 65) (40, 65)"}},
      // Unknown names and wrong shapes give null for that connection only.
      {"[ [ \"A\", 0, 0, 10, 10 ] ]", "[ [ [ \"Z\", 1 ], [ \"A\", 1 ] ], [ [ \"A\", 1 ] ] ]", {"null", "null"}},
      // One malformed box nulls the whole result.
      {"[ [ \"A\", 0, 0, 10, 10 ], [ [ 1 ], 0, 0, 1, 1 ] ]", "[ ]", {"null"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const std::string& g : route(c.boxes, c.connections)) got.push_back(g == "null" ? g : corners(g));
    EXPECT_EQ(got, c.want) << c.boxes << " " << c.connections;
  }
}

TEST(Routing, ThroughAPathMark) {
  // Quantum 0.5 keeps the halves of the first cubic exact.
  std::string view =
      "{ emits :picture, space { width 50, height 50 }, precision { coordinate 0.5 }, marks [ { mark :path, "
      "each { of [ :route, [ [ \"A\", 0, 0, 10, 10 ], [ \"B\", 20, 30, 10, 10 ] ], [ [ [ \"A\", 5 ], [ \"B\", 5 ] ] ], 2, 3, 4 ], "
      "as \"g\" }, from -> @g.from, segments -> @g.segments, stroke { paint :accent } } ] }";
  Value scene = pr::f_pr_get(pr::run(Value::list({node(view), node("{ }"), node("{ }")})), "scene");
  std::string raw;
  ASSERT_TRUE(rt::unhex(pr::records::node::payload(pr::tag_content(pr::f_pr_get(pr::node_items(scene)[0], "coords"))).text_view(), raw));
  std::vector<int> first;
  for (size_t i = 0; i < 40; i += 4) first.push_back(static_cast<unsigned char>(raw[i + 3]));
  EXPECT_EQ(first, (std::vector<int>{20, 10, 23, 10, 25, 10, 26, 11, 26, 13}));
}

}  // namespace
