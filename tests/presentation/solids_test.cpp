// Solid meshes and face triangulation against an exact oracle, spatial
// scenes, floor plans and sections.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>

#include "presentation/marks.h"
#include "presentation/presentation.h"
#include "presentation/render.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using rt::Value;

// Both sides are printed with show before comparing, so spacing in the expected notation does not
// matter, and a mismatch reports two readable texts.
#define EXPECT_NODE(value, notation) EXPECT_EQ(show(value), show(node(notation)))

// A flattened copy of a mesh value. Positions hold three texts per point and indices three entries
// per triangle, so index i refers to positions 3i, 3i + 1 and 3i + 2.
struct Mesh {
  std::vector<std::string> positions;  // decimal texts
  std::vector<int64_t> indices;
  // Stays true only when the mesher returned a value without items, which is how a shape that
  // draws nothing is told from one that raises an error.
  bool empty = true;
};

// Builds the operands f_pv_mesh needs from the quantum's notation, then unpacks the result. The
// quantum must be a number, since the parsed rational is dereferenced unchecked.
Mesh mesh_of(const Value& shape, const Value& block, const char* quantum = "1") {
  rt::Budget work = rt::Budget::unbounded();
  Value q = pr::f_pr_strip(node(quantum));
  pr::Rational r = *pr::f_ps_rat(q);
  // A whole-number quantum has exponent 0 and itself as mantissa. A decimal one carries both in
  // its tag, exponent first, so 0.5 gives -1 and 5. The mesher receives these as well as the
  // rational, because the written form of a position follows them.
  Value exponent = Value::integer(0), mantissa = r.num;
  if (pr::has_tag(q, pr::kDecimalTag)) {
    exponent = rt::decimal_value(pr::f_pr_text(pr::f_pr_list(pr::tag_content(q))[0]));
    mantissa = rt::decimal_value(pr::f_pr_text(pr::f_pr_list(pr::tag_content(q))[1]));
  }
  Value m = pr::f_pv_mesh(shape, block, r, exponent, mantissa, work);
  Mesh out;
  if (m.items().empty()) return out;
  out.empty = false;
  for (const Value& p : pr::records::mesh::positions(m).items()) out.positions.push_back(pr::f_pr_run_text(p));
  for (const Value& i : pr::records::mesh::indices(m).items()) out.indices.push_back(pr::f_pr_int(i));
  return out;
}

// Takes the shape and the block of named shapes as notation. An extrusion finds its base by name
// in that block, so with the default empty block only shapes that name no other can mesh.
Mesh mesh(const char* shape, const char* block = "{ }", const char* quantum = "1") {
  return mesh_of(node(shape), node(block), quantum);
}

// A single ring, counter-clockwise seen from positive z. It is not a list of rings, so users must
// wrap it in one more pair of brackets.
const char* kSquare = "[ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ], [ 0, 1, 0 ] ]";

// Pins the exact triangle order and starting corner, not just the area covered. A different but
// equally valid triangulation fails here, whereas the random test below would accept it.
TEST(SolidMeshes, WorkedExamples) {
  std::string square = std::string("{ form :polygon, rings [ ") + kSquare + " ] }";
  Mesh flat = mesh(square.c_str());
  // The square is split along the diagonal from 1 to 3, giving triangles 3 0 1 and 1 2 3, both
  // counter-clockwise.
  EXPECT_EQ(flat.indices, (std::vector<int64_t>{3, 0, 1, 1, 2, 3}));
  EXPECT_EQ(flat.positions, (std::vector<std::string>{"0e0", "0e0", "0e0", "1e0", "0e0", "0e0", "1e0", "1e0", "0e0",
                                                      "0e0", "1e0", "0e0"}));
  // The same square wound clockwise. Triangle 0 3 2 reads (0,0), (1,0), (1,1), so the triangles
  // still come out counter-clockwise although the points keep their input order.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 0, 1, 0 ], [ 1, 1, 0 ], [ 1, 0, 0 ] ] ] }").indices,
            (std::vector<int64_t>{0, 3, 2, 2, 1, 0}));
  std::string block = "{ slab " + square + " }";
  Mesh solid = mesh("{ form :extrusion, base \"slab\", vector [ 0, 0, 1 ] }", block.c_str());
  // Six faces with four corners each and three coordinates per corner make 72, so faces do not
  // share points. Two triangles per face make the 36 indices.
  EXPECT_EQ(solid.positions.size(), 72u);
  ASSERT_EQ(solid.indices.size(), 36u);
  // The second face repeats the flat square's pattern 3 0 1 1 2 3, shifted by the four points of
  // the first face.
  EXPECT_EQ(std::vector<int64_t>(solid.indices.begin() + 6, solid.indices.begin() + 12),
            (std::vector<int64_t>{7, 4, 5, 5, 6, 7}));
  // Hole points are numbered on from the outer ring, here 4 to 7. Eight corners and one hole need
  // 8 + 2 - 2 = 8 triangles, hence 24 indices.
  Mesh holed = mesh("{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 4, 0, 0 ], [ 4, 4, 0 ], [ 0, 4, 0 ] ], "
                    "[ [ 1, 1, 0 ], [ 1, 3, 0 ], [ 3, 3, 0 ], [ 3, 1, 0 ] ] ] }");
  EXPECT_EQ(holed.indices, (std::vector<int64_t>{0, 1, 7, 0, 7, 4, 3, 0, 4, 3, 4, 5, 3, 5, 6, 6, 7, 1, 6, 1, 2, 6, 2, 3}));
  // An L shape whose inward corner is point 3 at (1,1). All four triangles meet at or pass beside
  // it without covering the notch, and their doubled areas 2, 1, 2 and 1 add up to twice the area
  // of 3.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 2, 0, 0 ], [ 2, 1, 0 ], [ 1, 1, 0 ], [ 1, 2, 0 ], "
                 "[ 0, 2, 0 ] ] ] }").indices,
            (std::vector<int64_t>{0, 1, 2, 0, 2, 3, 5, 0, 3, 3, 4, 5}));
  // This face has constant x and so no area in x and y. It has to be triangulated in another
  // plane, and gives the same indices as the flat square.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 0, 1, 0 ], [ 0, 1, 1 ], [ 0, 0, 1 ] ] ] }").indices,
            (std::vector<int64_t>{3, 0, 1, 1, 2, 3}));
  // The ring repeats its first point at the end. The copy must not add a triangle or a sliver, so
  // only points 0 to 3 are used, though the split now runs along the other diagonal.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ], [ 0, 1, 0 ], [ 0, 0, 0 ] ] ] }").indices,
            (std::vector<int64_t>{0, 1, 2, 0, 2, 3}));
  // Half a quantum rounds to the even count.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0.25, 0, 0 ], [ 0.75, 0, 0 ], [ -0.25, 1, 0 ], [ -0.75, 1, 0 ] ] ] }",
                 "{ }", "0.5")
                .positions,
            (std::vector<std::string>{"0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "1.0", "0.0", "-1.0", "1.0", "0.0"}));
  // Shapes that yield no mesh next to close relatives that do. A vector lying in the base's plane
  // meshes when it runs diagonally but not when it is parallel to an edge, and a stray non-ring is
  // ignored after a good outer ring but leaves nothing when it stands alone.
  struct Empty {
    const char* shape;
    bool meshes;
  } cases[] = {
      {"{ form :extrusion, base \"slab\", vector [ 0, 0, 0 ] }", false},
      {"{ form :extrusion, base \"slab\", vector [ 1, 0, 0 ] }", false},
      {"{ form :extrusion, base \"slab\", vector [ 1, 1, 0 ] }", true},
      {"{ form :extrusion, base \"none\", vector [ 0, 0, 1 ] }", false},
      {"{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 1, 1, 1 ], [ 2, 2, 2 ] ] ] }", false},
      {"{ form :polygon, rings [ [ [ 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ] ] ] }", false},
      {"{ form :polygon, rings [ [ [ \"0\", \"1.5\", 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ] ] ] }", true},
      {"{ form :polygon, rings [ [ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ] ], 5 ] }", true},
      {"{ form :polygon, rings [ 5 ] }", false},
      {"{ form :cone }", false},
  };
  // Every row is looked up in the block holding just slab, so the base "none" is a missing name
  // and must give an empty mesh, not an error.
  for (const Empty& c : cases) EXPECT_EQ(!mesh(c.shape, block.c_str()).empty, c.meshes) << c.shape;
  // Quoted numbers are accepted, as "1.5" is above, but text that is not a decimal raises an error
  // instead of quietly emptying the mesh.
  EXPECT_EQ(failure([] { mesh("{ form :polygon, rings [ [ [ \"1,5\", 0, 0 ] ] ] }"); }), "non-decimal array element");
  // The digits written come from the quantum, not the input: 0.5 is 500 steps of 0.001 and is
  // printed with three decimals.
  EXPECT_EQ(mesh("{ form :polygon, rings [ [ [ 0.5, 0, 0 ], [ 0.125, 1, 0 ], [ 0, 0, 0 ] ] ] }", "{ }", "0.001").positions[0],
            "0.500");
  // A shape past the point and ring budget is refused before any face is built.
  std::string many = "{ form :polygon, rings [ [ ]";
  // Together with the first ring this makes 1001 rings without a single point, so the ring count
  // alone must trip the limit.
  for (int i = 0; i < 1000; ++i) many += ", [ ]";
  many += " ] }";
  EXPECT_EQ(failure([&] { mesh(many.c_str()); }), "solid mesh point and ring limit");
}

// ---- Random polygons with holes against an exact oracle ------------------------------------

using P = std::pair<int64_t, int64_t>;
// Twice the signed area of triangle a, b, c, positive when it turns counter-clockwise. Integer
// arithmetic keeps the oracle free of rounding.
int64_t cross(P a, P b, P c) { return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first); }
// Shoelace sum, wrapping from the last point to the first. The sign gives the winding: a
// counter-clockwise unit square yields 2, its reverse -2.
int64_t twice_area(const std::vector<P>& ring) {
  int64_t s = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const P& p = ring[i];
    const P& q = ring[(i + 1) % ring.size()];
    s += p.first * q.second - q.first * p.second;
  }
  return s;
}

// Interiors of two counter-clockwise triangles are disjoint exactly when an
// edge of one has the other wholly on its closed outer side.
bool interiors_disjoint(const P* a, const P* b) {
  // Both triangles must offer their edges, since the separating line may lie along an edge of
  // either one.
  for (int side = 0; side < 2; ++side) {
    const P* t = side ? b : a;
    const P* o = side ? a : b;
    for (int e = 0; e < 3; ++e) {
      bool outside = true;
      // Zero counts as outside, so triangles that merely share an edge or a corner are disjoint.
      for (int k = 0; k < 3; ++k) outside = outside && cross(t[e], t[(e + 1) % 3], o[k]) <= 0;
      if (outside) return true;
    }
  }
  return false;
}

// Writes the plane points with z 0. The opening bracket comes with the first point, so the ring
// must not be empty.
std::string ring_text(const std::vector<P>& ring) {
  std::string s;
  for (const P& p : ring) s += (s.empty() ? "[ " : ", ") + ("[ " + std::to_string(p.first) + ", " + std::to_string(p.second) + ", 0 ]");
  return s + " ]";
}

// Checks three properties of each mesh: every triangle is counter-clockwise, the areas add up to
// outline minus holes, and no two triangles overlap. The sum alone would let an overlap hide a gap
// of the same size.
TEST(SolidMeshes, RandomPolygonsWithHolesAgreeWithTheOracle) {
  // The fixed seed makes failures repeatable. Adding, removing or reordering a draw below changes
  // all the shapes that follow it.
  std::mt19937_64 random(113);
  for (int round = 0; round < 1000; ++round) {
    // A star-shaped outer ring around the origin, radius 60 to 100, in
    // either winding; holes are small convex rings in separate grid cells.
    int n = 3 + static_cast<int>(random() % 10);
    std::vector<P> outer;
    for (int i = 0; i < n; ++i) {
      // The jitter is under 0.3 of a step, so angles keep rising with i and the ring cannot cross
      // itself.
      double angle = 2 * M_PI * (i + 0.3 * static_cast<double>(random() % 100) / 100.0) / n;
      double r = 60 + static_cast<double>(random() % 41);
      // Rounding to whole coordinates lets a quantum of 1 represent the points exactly, so the
      // mesh can be compared without tolerance.
      outer.push_back({std::llround(r * std::cos(angle)), std::llround(r * std::sin(angle))});
    }
    if (random() % 2) std::reverse(outer.begin(), outer.end());
    std::vector<std::vector<P>> holes;
    // Outlines with few corners have long edges that cut close to the origin, as near as 30 for an
    // even triangle of radius 60, while the holes reach coordinates from -34 to 33.
    if (n >= 6) {
      for (int cx = -2; cx < 2; ++cx) {
        for (int cy = -2; cy < 2; ++cy) {
          if (random() % 3) continue;
          // Cells are 18 apart and a hole spans at most 13, so neighbouring holes keep a gap of at
          // least 5 and never touch.
          int64_t x0 = cx * 18 + 2, y0 = cy * 18 + 2, s = 4 + static_cast<int64_t>(random() % 10);
          std::vector<P> hole = {{x0, y0}, {x0 + s, y0 + static_cast<int64_t>(random() % 3)}, {x0 + s, y0 + s}};
          if (random() % 2) hole.push_back({x0 + static_cast<int64_t>(random() % 3), y0 + s});
          // Hole winding is drawn independently of the outer ring's, so the mesher has to cope
          // with all four combinations.
          if (random() % 2) std::reverse(hole.begin(), hole.end());
          holes.push_back(hole);
        }
      }
    }
    std::string shape = "{ form :polygon, rings [ " + ring_text(outer);
    for (const auto& h : holes) shape += ", " + ring_text(h);
    shape += " ] }";
    Mesh m = mesh(shape.c_str());
    ASSERT_FALSE(m.empty) << shape;
    std::vector<P> points;
    for (size_t i = 0; i + 2 < m.positions.size(); i += 3) {
      // The texts look like 60e0, and stoll stops at the e. This works only because the quantum is
      // 1 and the exponent therefore 0. The z coordinate is skipped, being 0 throughout.
      points.push_back({std::stoll(m.positions[i]), std::stoll(m.positions[i + 1])});
    }
    // Everything stays in doubled areas to avoid halves. Absolute values are needed because either
    // winding may occur, and plain subtraction holds because the holes do not overlap.
    int64_t want = std::llabs(twice_area(outer));
    for (const auto& h : holes) want -= std::llabs(twice_area(h));
    int64_t got = 0;
    std::vector<std::array<P, 3>> triangles;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
      std::array<P, 3> t = {points[static_cast<size_t>(m.indices[i])], points[static_cast<size_t>(m.indices[i + 1])],
                            points[static_cast<size_t>(m.indices[i + 2])]};
      int64_t a = cross(t[0], t[1], t[2]);
      // Also rejects triangles of zero area, and establishes the winding that interiors_disjoint
      // relies on.
      ASSERT_GT(a, 0) << "clockwise triangle in " << shape;
      got += a;
      triangles.push_back(t);
    }
    ASSERT_EQ(got, want) << shape;
    for (size_t i = 0; i < triangles.size(); ++i) {
      for (size_t j = i + 1; j < triangles.size(); ++j) {
        ASSERT_TRUE(interiors_disjoint(triangles[i].data(), triangles[j].data())) << i << " " << j << " in " << shape;
      }
    }
  }
}

// ---- Spatial scenes -----------------------------------------------------------------------

const char* kShapes = "{ shapes { slab { form :polygon, frame \"site\", rings [ [ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ], [ 0, 1, 0 ] ] ] }, "
                      "wall { form :extrusion, frame \"site\", base \"slab\", vector [ 0, 0, 2 ] }, "
                      "far { form :polygon, frame \"north\", rings [ [ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 1, 1, 0 ] ] ] }, "
                      "line { form :polygon, frame \"site\", rings [ [ [ 0, 0, 0 ], [ 1, 0, 0 ], [ 2, 0, 0 ] ] ] } }, "
                      "rooms { kitchen { outlines [ \"slab\", \"wall\" ], tint \"#f00\" }, hall { outlines [ \"slab\", \"far\", \"line\" ] } } }";

// Runs a picture view over kShapes. The text in rest is pasted in as further entries of the view,
// so it must bring the precision and may add series or marks.
Value spatial(const std::string& rest) {
  std::string view = "{ emits :picture, space { up :z, unit \"m\" }, projections { rooms { start \"subject.rooms\" } }, " + rest + " }";
  return pr::run(Value::list({node(view), node(kShapes), node("{ }")}));
}

// Joins the keys in stored order, so one string comparison checks both which keys exist and how
// they are ordered.
std::string keys(const Value& map) {
  std::string out;
  for (const Value& pair : pr::node_items(map)) out += (out.empty() ? "" : " ") + std::string(pr::f_pr_text(pr::pair_key(pair)));
  return out;
}

TEST(SpatialScenes, SeriesAndBodies) {
  // Without series or marks the scene must still contain all of its sections.
  Value empty = spatial("precision { length 1 }");
  EXPECT_EQ(keys(empty), "status conforms precision bodies geometry materials scene");
  // One series over the rooms plus one separate body. The series covers a row with a tint and one
  // without, a shape in a foreign frame and one without area. The body picks its shape by a
  // literal list.
  Value scene = spatial("precision { length 0.5 }, series [ { mark :solid, keyed-by \"key\", shapes \"outlines\", "
                        "of \"projections.rooms\", in -> @subject.shapes, within \"level-2\", tint \"tint\", "
                        "style { base-colour \"#ccc\", opacity 0.5 } } ], marks [ { mark :body, name \"extra\", "
                        "in -> @subject.shapes, shapes [ :lit, [ \"slab\" ] ], material { base-colour :accent } } ]");
  EXPECT_EQ(show(pr::f_pr_get(scene, "canonical-frame")), "-> @frames.site");
  EXPECT_NODE(pr::f_pr_get(scene, "frames"), "{ site { unit \"m\", up :z } }");
  // Series bodies come before marks and carry the :within prefix. The hall precedes the kitchen
  // although kShapes writes the kitchen first.
  EXPECT_EQ(keys(pr::f_pr_get(scene, "bodies")), "level-2/hall level-2/kitchen extra");
  EXPECT_EQ(keys(pr::f_pr_get(scene, "geometry")), "slab wall");  // far is in another frame, line has no mesh
  // The kitchen's tint replaces the style's base colour but keeps its opacity, while the untinted
  // hall keeps #ccc. The extra body takes nothing from the series style.
  EXPECT_NODE(pr::f_pr_get(scene, "materials"), "{ m0 { base-colour \"#ccc\", double-sided true, opacity 0.5 }, "
                                                "m1 { base-colour \"#f00\", double-sided true, opacity 0.5 }, "
                                                "m2 { base-colour :accent, double-sided true } }");
  // The kitchen lists slab with its extrusion: only the wall is drawn.
  EXPECT_NODE(pr::f_pr_get(scene, "scene"),
              "[ { body -> @bodies.level-2/hall, frame -> @frames.site, geometry -> @geometry.slab, material -> @materials.m0 }, "
              "{ body -> @bodies.level-2/kitchen, frame -> @frames.site, geometry -> @geometry.wall, material -> @materials.m1 }, "
              "{ body -> @bodies.extra, frame -> @frames.site, geometry -> @geometry.slab, material -> @materials.m2 } ]");
  EXPECT_EQ(pr::f_pr_list(pr::f_pr_get(pr::f_pr_get(pr::f_pr_get(pr::f_pr_get(scene, "geometry"), "wall"), "mesh"), "positions")).size(), 72u);
  // Views that must fail with exactly the given message. The :solid rows add one property at a
  // time, so each gets past the earlier checks and reaches the next. The last row expects empty
  // text instead.
  struct Case {
    const char* rest;
    const char* message;
  } cases[] = {
      {"precision { length 0 }", "spatial scene length quantum must be positive"},
      {"precision { }", "spatial scene length quantum must be a number"},
      {"precision { length 1 }, series [ { mark :card } ]", "a spatial scene draws only :solid marks"},
      {"precision { length 1 }, series [ { mark :solid, shapes \"p\" } ]", "a :solid series requires :keyed-by and :shapes"},
      {"precision { length 1 }, series [ { mark :solid, keyed-by \"k\", shapes \"p\", of \"rooms\" } ]",
       "a :solid series draws a projection"},
      {"precision { length 1 }, series [ { mark :solid, keyed-by \"k\", shapes \"p\", of \"projections.x\" } ]",
       "unknown solid projection"},
      {"precision { length 1 }, series [ { mark :solid, keyed-by \"k\", shapes \"p\", of \"projections.rooms\", in \"x\" } ]",
       "a :solid series' :in must name a block of the subject"},
      {"precision { length 1 }, series [ { mark :solid, keyed-by \"k\", shapes \"p\", of \"projections.rooms\", "
       "in -> @subject.nothing } ]",
       "a :solid series' :in names a block its shapes are looked up in"},
      {"precision { length 1 }, marks [ { mark :rect, box [ 0, 0, 1, 1 ] } ]", "a kernel mark in the scene that has no place for it"},
      {"precision { length 1 }, marks [ { mark :body, name \"\", shapes [ ], in [ ] } ]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { spatial(c.rest); }), c.message) << c.rest;
}

// ---- Floor plans and sections ----------------------------------------------------------------

TEST(FloorPlans, LevelsInColumns) {
  // No room lists the shape high, so it must appear on neither level. The upper level has no
  // title, which matters for the headings below.
  const char* subject =
      "{ levels { ground { z 0, title \"Ground\" }, upper { z 3 } }, "
      "rooms { a { outlines [ \"floor\" ], name \"A\" }, b { outlines [ \"box\" ] } }, "
      "shapes { floor { form :polygon, frame \"f\", rings [ [ [ 0, 0, 0 ], [ 10, 0, 0 ], [ 10, 5, 0 ], [ 0, 5, 0 ] ] ] }, "
      "high { form :polygon, frame \"f\", rings [ [ [ 0, 0, 4.5 ], [ 1, 0, 4.5 ], [ 1, 1, 5 ] ] ] }, "
      "box { form :extrusion, frame \"f\", base \"floor\", vector [ 0, 0, 3 ] } } }";
  // Returns the scene of a two-level plan. The extra text lands inside the series after its fill,
  // so it has to start with a comma.
  auto plan = [&](const char* extra) {
    std::string view = std::string("{ emits :picture, projections { levels { start \"subject.levels\" }, rooms { start \"subject.rooms\" } }, "
                                   "space { width 100, height 50 }, precision { coordinate 0.5 }, series [ { mark :plan, "
                                   "levels -> @projections.levels, elevation \"z\", of \"projections.rooms\", in -> @subject.shapes, "
                                   "shapes \"outlines\", keyed-by \"key\", cut 1.2, up :z, fill { paint :surface } ") +
                       extra + " } ] }";
    return pr::f_pr_get(pr::run(Value::list({node(view), node(subject), node("{ }")})), "scene");
  };
  // Two levels, content a 0..10 and b 0..5: cell 50, scale 5; level 1 maps (a, b) to (50 + 5a, 75/2 - 5b).
  Value plain = plan("");
  ASSERT_EQ(pr::node_items(plain).size(), 2u);
  const rt::ValueList& upper = pr::node_items(pr::f_pr_get(pr::node_items(plain)[1], "children"));
  ASSERT_EQ(upper.size(), 1u);  // the extrusion from 0 to 3 touches level 3; the floor does not
  // Coordinates count steps of 0.5. Point (0,0) maps to (50, 37.5) and is stored as 100, 75, and
  // (10,5) maps to (100, 12.5), stored as 200, 25.
  EXPECT_NODE(upper[0], "{ role :path, ops ^u8[ 0, 1, 1, 1, 5 ], coords ^i32[ 100, 75, 200, 75, 200, 25, 100, 25 ], "
                        "fill { paint :surface, rule :evenodd } }");
  EXPECT_EQ(pr::node_items(pr::f_pr_get(pr::node_items(plain)[0], "children")).size(), 2u);
  // Headings of size 4 take a band of 8: Y = 83/2 - 5b; labels sit at the centroid.
  Value headed = plan(", heading \"title\", label \"name\", font [ \"Sans\" ], size 4, label-style { fill { paint :muted } }");
  const rt::ValueList& ground = pr::node_items(pr::f_pr_get(pr::node_items(headed)[0], "children"));
  ASSERT_EQ(ground.size(), 5u);  // heading, floor and its label, box and the label its row is named by
  // The text sits at y 4, the middle of the heading band of 8.
  EXPECT_NODE(ground[0], "{ role :text, x 0.0, y 4.0, anchor :start, content \"Ground\", font [ \"Sans\" ], size 4, "
                         "fill { paint :muted } }");
  // The band leaves 42 of the height of 50, centred on 29. Half the drawing is 12.5, so b = 0
  // falls on 41.5, which is 83 steps.
  EXPECT_NODE(pr::f_pr_get(ground[1], "coords"), "^i32[ 0, 83, 100, 83, 100, 33, 0, 33 ]");
  // The floor's centroid (5, 2.5) maps to x = 25 and y = 41.5 - 12.5 = 29.
  EXPECT_NODE(ground[2], "{ role :text, x 25.0, y 29.0, anchor :middle, content \"A\", font [ \"Sans\" ], size 4, "
                         "fill { paint :muted } }");
  // The upper level has no title and so gets no heading item.
  EXPECT_EQ(pr::node_items(pr::f_pr_get(pr::node_items(headed)[1], "children")).size(), 2u);  // box and its label
  EXPECT_EQ(failure([&] { plan(", label \"name\", size 4"); }),
            "a :plan :label or :heading requires :font, :size and :label-style");
}

TEST(FloorPlans, Sections) {
  // Shape a is flat at z 0 and b raises it to z 3. The points of edge lie on one line, so it has
  // no area of its own and only its sweep e can show any.
  const char* shapes = "{ a { form :polygon, frame \"f\", rings [ [ [ 0, 0, 0 ], [ 2, 0, 0 ], [ 2, 1, 0 ] ] ] }, "
                       "b { form :extrusion, frame \"f\", base \"a\", vector [ 0, 0, 3 ] }, "
                       "e { form :extrusion, frame \"f\", base \"edge\", vector [ 1, 1, 0 ] }, "
                       "edge { form :polygon, frame \"f\", rings [ [ [ 0, 0, 0 ], [ 1, 0, 1 ], [ 2, 0, 2 ] ] ] } }";
  // Prints a section as text: a bar opens each shape and its points follow as pairs. Rings within
  // a shape are not separated, and a section without shapes gives an empty string.
  auto section = [&](const char* names, const char* up, int64_t lo, int64_t hi, const char* hand = nullptr) {
    rt::Budget work = rt::Budget::unbounded();
    rt::ValueList ops{node(names), node(shapes), node(up), pr::rat_node(pr::rational(lo)), pr::rat_node(pr::rational(hi))};
    // The hand is appended only when given, so the call is tested with five operands as well as
    // six.
    if (hand) ops.push_back(node(hand));
    Value s = pr::f_pk_section(ops, work);
    std::string out;
    for (const Value& shape : pr::node_items(s)) {
      out += "|";
      for (const Value& ring : pr::node_items(shape)) {
        for (const Value& p : pr::node_items(ring)) {
          out += " " + std::string(pr::f_pr_text(pr::f_pk_written(pr::node_items(p)[0]))) + "," +
                 std::string(pr::f_pr_text(pr::f_pk_written(pr::node_items(p)[1])));
        }
      }
    }
    return out;
  };
  // The range includes both ends, so a flat shape at 0 is found even when the range is the single
  // value 0.
  EXPECT_EQ(section("[ \"a\" ]", ":z", 0, 0), "| 0,0 2,0 2,1");
  // The left hand negates the second plan coordinate, turning (2,1) into (2,-1).
  EXPECT_EQ(section("[ \"a\" ]", ":z", 0, 0, ":left"), "| 0,0 2,0 2,-1");
  EXPECT_EQ(section("[ \"a\" ]", ":z", 0, 0, ":up"), "");
  EXPECT_EQ(section("[ \"a\", \"b\" ]", ":z", 3, 9), "| 0,0 2,0 2,1");  // only the extrusion, touching 3
  // The extrusion ends at 3, below the start of the range.
  EXPECT_EQ(section("[ \"b\" ]", ":z", 4, 9), "");
  // Up y: plan points (z, x). The edge-on base sweeps a parallelogram.
  EXPECT_EQ(section("[ \"a\" ]", ":y", 0, 0), "| 0,0 0,2 0,2");
  // In (z, x) the base runs from (0,0) to (2,2) and the vector shifts it by (0,1), giving the four
  // corners listed. The base's middle point (1,1) is not a corner and drops out.
  EXPECT_EQ(section("[ \"e\" ]", ":y", -5, 5), "| 0,0 2,2 2,3 0,1");
}

}  // namespace
