// The geometric operators: the table that decides which operator exists for
// which pair of operand types and what it yields, the signatures of the
// geometric functions, and the operators themselves (translation, rotation
// and scaling by a point, distances, containment, overlap, sameness,
// relative position, parallelism and intersection). Tests that the table
// calls tolerant use eq within 1e-6; "exactly" means cmp. Every loop over
// points spends from one budget per operator call.
#include <cstdint>
#include <optional>
#include <string_view>

#include "sql/types/internal/common.h"
#include "sql/types/internal/geometry.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;
using detail::small;
using namespace geo;

// One operator form: the operand types are matched in this exact order, and result is the type it
// yields.
struct OpRow {
  const char* op;
  int16_t left, right, result;
};

// These must agree with the oid constants: f_ty_geo_op picks a branch by kBx or kPa and
// shape_point then tests the same number against oid::kBox or oid::kPath.
constexpr int16_t kPt = 600, kLs = 601, kPa = 602, kBx = 603, kPg = 604, kLn = 628, kCi = 718, kF8 = 701,
                  kBo = 16;

// Direction matters: a point has a distance to a polygon, but no row offers the reverse. A new row
// also needs a branch in f_ty_geo_op or the helper for its pair, since a lookup that succeeds here
// would otherwise end in missing().
constexpr OpRow kOps[] = {
    {"+", kPt, kPt, kPt},   {"+", kBx, kPt, kBx},   {"+", kCi, kPt, kCi},   {"+", kPa, kPt, kPa},
    {"+", kPa, kPa, kPa},   {"-", kPt, kPt, kPt},   {"-", kBx, kPt, kBx},   {"-", kCi, kPt, kCi},
    {"-", kPa, kPt, kPa},   {"*", kPt, kPt, kPt},   {"*", kBx, kPt, kBx},   {"*", kCi, kPt, kCi},
    {"/", kPt, kPt, kPt},   {"/", kBx, kPt, kBx},   {"/", kCi, kPt, kCi},   {"<->", kPt, kPt, kF8},
    {"<->", kPt, kBx, kF8}, {"<->", kBx, kPt, kF8}, {"<->", kPt, kCi, kF8}, {"<->", kCi, kPt, kF8},
    {"<->", kCi, kCi, kF8}, {"<->", kBx, kBx, kF8}, {"<->", kPt, kLs, kF8}, {"<->", kLs, kPt, kF8},
    {"<->", kPt, kPg, kF8}, {"@>", kBx, kPt, kBo},  {"@>", kBx, kBx, kBo},  {"@>", kCi, kPt, kBo},
    {"@>", kCi, kCi, kBo},  {"@>", kPg, kPt, kBo},  {"@>", kPg, kPg, kBo},  {"<@", kPt, kBx, kBo},
    {"<@", kBx, kBx, kBo},  {"<@", kPt, kCi, kBo},  {"<@", kCi, kCi, kBo},  {"<@", kPt, kPg, kBo},
    {"<@", kPg, kPg, kBo},  {"<@", kPt, kLs, kBo},  {"&&", kBx, kBx, kBo},  {"&&", kCi, kCi, kBo},
    {"&&", kPg, kPg, kBo},  {"~=", kPt, kPt, kBo},  {"~=", kBx, kBx, kBo},  {"~=", kCi, kCi, kBo},
    {"~=", kPg, kPg, kBo},  {"=", kBx, kBx, kBo},   {"=", kCi, kCi, kBo},   {"=", kLs, kLs, kBo},
    {"=", kLn, kLn, kBo},   {"<", kBx, kBx, kBo},   {"<", kCi, kCi, kBo},   {"<=", kBx, kBx, kBo},
    {"<=", kCi, kCi, kBo},  {">", kBx, kBx, kBo},   {">", kCi, kCi, kBo},   {">=", kBx, kBx, kBo},
    {">=", kCi, kCi, kBo},  {"<<", kPt, kPt, kBo},  {"<<", kBx, kBx, kBo},  {"<<", kCi, kCi, kBo},
    {">>", kPt, kPt, kBo},  {">>", kBx, kBx, kBo},  {">>", kCi, kCi, kBo},  {"<^", kPt, kPt, kBo},
    {"<^", kBx, kBx, kBo},  {"<^", kCi, kCi, kBo},  {">^", kPt, kPt, kBo},  {">^", kBx, kBx, kBo},
    {">^", kCi, kCi, kBo},  {"&<", kBx, kBx, kBo},  {"&>", kBx, kBx, kBo},  {"?|", kPt, kPt, kBo},
    {"?-", kPt, kPt, kBo},  {"?||", kLs, kLs, kBo}, {"?||", kLn, kLn, kBo}, {"?-|", kLs, kLs, kBo},
    {"?-|", kLn, kLn, kBo}, {"#", kLs, kLs, kPt},   {"#", kLn, kLn, kPt},   {"#", kBx, kBx, kBx},
    {"?#", kLs, kLs, kBo},  {"?#", kBx, kBx, kBo},
};
// Adding or dropping a row stops the build until the count is changed with it.
static_assert(std::size(kOps) == 82);

// ---- Primitives ----------------------------------------------------------------------

Pt pt_add(Pt p, Pt q) { return {p.x + q.x, p.y + q.y}; }
Pt pt_sub(Pt p, Pt q) { return {p.x - q.x, p.y - q.y}; }
// Points multiply as complex numbers: lengths multiply and angles add. (1,0) times (0,2) is (0,2),
// a quarter turn and a doubling.
Pt pt_mul(Pt p, Pt q) { return {(p.x * q.x) - (p.y * q.y), (p.x * q.y) + (p.y * q.x)}; }
// The squared length is what pt_div divides by, so callers test this same value for zero first.
F norm2(Pt q) { return (q.x * q.x) + (q.y * q.y); }
// The complex quotient; the caller has refused a divisor of zero magnitude.
Pt pt_div(Pt p, Pt q) {
  // Multiplying by the conjugate of q and dividing by its squared length undoes pt_mul: (0,2) /
  // (0,2) has d = 4 and gives (4/4, 0/4) = (1,0).
  F d = norm2(q);
  return {((p.x * q.x) + (p.y * q.y)) / d, ((p.y * q.x) - (p.x * q.y)) / d};
}

Pt pt_apply(Pt p, Pt q, char op) {
  switch (op) {
    case '+': return pt_add(p, q);
    case '-': return pt_sub(p, q);
    case '*': return pt_mul(p, q);
    // Any character other than the first three divides, so callers must pass one of the four
    // arithmetic signs and, for '/', must have refused a zero divisor.
    default: return pt_div(p, q);
  }
}

// The point is projected onto the segment's line, and t is its position there, 0 at s.p and 1 at
// s.q. For (5,3) and the segment (0,0) to (4,0), t = 20/16 = 1.25 is cut to 1, so the distance is
// measured to (4,0) and comes to sqrt(10).
F dist_pt_seg(Pt p, const Seg& s) {
  F dx = s.q.x - s.p.x, dy = s.q.y - s.p.y;
  F l2 = (dx * dx) + (dy * dy);
  // A segment shrunk to a point has no direction to project on, and l2 would be a zero divisor
  // below.
  if (is_zero(l2)) return dist(p, s.p);
  F t = (((p.x - s.p.x) * dx) + ((p.y - s.p.y) * dy)) / l2;
  if (cmp(t, kZero) < 0) t = kZero;
  if (cmp(t, kOne) > 0) t = kOne;
  return dist(p, {s.p.x + (t * dx), s.p.y + (t * dy)});
}

// Being on a segment is tolerant: a point whose distance eq accepts as zero counts.
bool on_seg(Pt p, const Seg& s) { return eq(dist_pt_seg(p, s), kZero); }

// Each axis contributes the gap to the nearer side, or zero when the coordinate lies between the
// sides. Box (0,0) to (2,2) and point (5,6) give gaps 3 and 4, distance 5; a point inside gives 0.
F dist_pt_box(Pt p, const Box& b) {
  F dx = kZero, dy = kZero;
  if (cmp(p.x, b.l.x) < 0) dx = b.l.x - p.x;
  else if (cmp(p.x, b.h.x) > 0) dx = p.x - b.h.x;
  if (cmp(p.y, b.l.y) < 0) dy = b.l.y - p.y;
  else if (cmp(p.y, b.h.y) > 0) dy = p.y - b.h.y;
  return hypot(dx, dy);
}

// The containment of a point by a box or circle is exact, not tolerant; a
// NaN is in neither.
bool exact_le(F a, F b) { return !unordered(a, b) && cmp(a, b) <= 0; }
bool in_box(const Box& b, Pt p) {
  // Points on the border belong to the box, as all four comparisons admit equality.
  return exact_le(b.l.x, p.x) && exact_le(p.x, b.h.x) && exact_le(b.l.y, p.y) && exact_le(p.y, b.h.y);
}
bool in_circle(const Circle& c, Pt p) { return exact_le(dist(c.c, p), c.r); }

// Two boxes overlap when their ranges meet on both axes; sharing just an edge or a corner is
// enough.
bool box_overlap(const Box& a, const Box& b) {
  return le(b.l.x, a.h.x) && le(a.l.x, b.h.x) && le(b.l.y, a.h.y) && le(a.l.y, b.h.y);
}

// Equality is admitted on every side, so a box contains itself.
bool box_contains(const Box& a, const Box& b) {
  return le(a.l.x, b.l.x) && le(a.l.y, b.l.y) && ge(a.h.x, b.h.x) && ge(a.h.y, b.h.y);
}

bool in_poly(const Pts& poly, Pt p, rt::Budget& budget) {
  size_t n = poly.size();
  for (size_t i = 0, e = edge_count(n, true); i < e; ++i) {
    budget.spend();
    // The border is settled first and counts as inside. The crossing count below would take points
    // on some edges as inside and on others as outside.
    if (eq(dist_pt_seg(p, edge(poly, i)), kZero)) return true;
  }
  bool inside = false;
  // j trails i by one and starts at the last vertex, which brings in the closing edge. With no
  // vertices n - 1 wraps around, but the loop ends before j is used.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    budget.spend();
    Pt v = poly[i], w = poly[j];
    // A vertex exactly at the height of p counts as not above it, so a ray through a shared vertex
    // is not counted twice. Level edges never pass the test, which keeps the divisor w.y - v.y
    // from being zero.
    if ((cmp(v.y, p.y) > 0) != (cmp(w.y, p.y) > 0)) {
      F x = v.x + (((p.y - v.y) * (w.x - v.x)) / (w.y - v.y));
      // Only crossings to the right of p flip the state; an odd number means inside. In the square
      // (0,0) to (4,4), the point (1,2) sees edges at x = 0 and x = 4, and only the latter flips.
      if (cmp(p.x, x) < 0) inside = !inside;
    }
  }
  return inside;
}

// The sign tells the side: positive when q lies to the left of the direction from o to p, negative
// to the right. (0,0), (1,0), (0,1) gives 1.
F cross(Pt o, Pt p, Pt q) { return ((p.x - o.x) * (q.y - o.y)) - ((p.y - o.y) * (q.x - o.x)); }
// A value that is_zero accepts becomes 0, so nearly collinear points take neither side.
int sign(F v) { return is_zero(v) ? 0 : cmp(v, kZero); }

bool has_nan(const Seg& s) { return is_nan(s.p.x) || is_nan(s.p.y) || is_nan(s.q.x) || is_nan(s.q.y); }

// Segments holding a NaN meet nowhere.
bool seg_cross(const Seg& s, const Seg& t) {
  if (has_nan(s) || has_nan(t)) return false;
  // d1 and d2 tell on which side of t the ends of s lie, d3 and d4 the same with the roles
  // exchanged.
  int d1 = sign(cross(t.p, t.q, s.p)), d2 = sign(cross(t.p, t.q, s.q));
  int d3 = sign(cross(s.p, s.q, t.p)), d4 = sign(cross(s.p, s.q, t.q));
  // A true crossing has both pairs on opposite sides. An end that touches the other segment, or
  // collinear segments, make a product zero; such cases always have an end of one segment on the
  // other, which the last test finds.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return on_seg(s.p, t) || on_seg(s.q, t) || on_seg(t.p, s) || on_seg(t.q, s);
}

std::optional<Pt> line_meet(const Line& l, const Line& m) {
  // Cramer's rule for a*x + b*y + c = 0. The lines (1,0,-2) and (0,1,-3), x = 2 and y = 3, have
  // det 1 and meet at (2,3).
  F det = (l.a * m.b) - (m.a * l.b);
  // Coinciding lines have no single meeting point and are answered like parallel ones.
  if (eq(det, kZero)) return std::nullopt;
  return Pt{((l.b * m.c) - (m.b * l.c)) / det, ((m.a * l.c) - (l.a * m.c)) / det};
}

std::optional<Pt> seg_meet(const Seg& s, const Seg& t) {
  // The carrying lines may meet beyond the ends of the segments, so the crossing is confirmed
  // first. Collinear segments that overlap pass here but still get no point from line_meet, so
  // "?#" can be true where "#" is NULL.
  if (!seg_cross(s, t)) return std::nullopt;
  return line_meet(line_from(s.p, s.q), line_from(t.p, t.q));
}

bool line_parallel(const Line& l, const Line& m, bool perpendicular) {
  // (a, b) is the normal of a line. Perpendicular lines have normals with a zero dot product,
  // parallel lines have normals with a zero cross product; c plays no part, so a line is parallel
  // to itself.
  if (perpendicular) return eq((l.a * m.a) + (l.b * m.b), kZero);
  return eq((l.a * m.b) - (l.b * m.a), kZero);
}

bool slope_eq(const Seg& s, const Seg& t, bool perpendicular) {
  // The same two tests as in line_parallel, made on the direction vectors of the segments instead
  // of normals.
  Pt u = pt_sub(s.q, s.p), v = pt_sub(t.q, t.p);
  if (perpendicular) return eq((u.x * v.x) + (u.y * v.y), kZero);
  return eq((u.x * v.y) - (u.y * v.x), kZero);
}

bool poly_same(const Pts& a, const Pts& b, rt::Budget& budget) {
  size_t n = a.size();
  if (n != b.size()) return false;
  for (size_t k = 0; k < n; ++k) {
    // k is the place in b tried as the partner of a[0]; from there b is walked both ways at once.
    // Polygons are thus the same whatever vertex they start at and whichever way they turn.
    bool forward = true, backward = true;
    for (size_t i = 0; i < n && (forward || backward); ++i) {
      budget.spend();
      forward = forward && pt_eq(a[i], b[(k + i) % n]);
      // Adding n before subtracting i keeps the unsigned index from wrapping below zero: n = 4, k
      // = 1, i = 3 gives 5 - 3 = 2.
      backward = backward && pt_eq(a[i], b[(k + n - i) % n]);
    }
    if (forward || backward) return true;
  }
  return false;
}

bool poly_overlap(const Pts& a, const Pts& b, rt::Budget& budget) {
  // Testing the bounding boxes spares distant polygons the comparison of every edge pair, and the
  // check for empty lists is what allows a[0] and b[0] at the end.
  if (a.empty() || b.empty() || !box_overlap(bbox(a, budget), bbox(b, budget))) return false;
  size_t ea = edge_count(a.size(), true), eb = edge_count(b.size(), true);
  for (size_t i = 0; i < ea; ++i) {
    Seg s = edge(a, i);
    for (size_t j = 0; j < eb; ++j) {
      budget.spend();
      if (seg_cross(s, edge(b, j))) return true;
    }
  }
  // With no edges meeting, the polygons are either apart or one lies within the other, so a single
  // vertex of each decides.
  return in_poly(a, b[0], budget) || in_poly(b, a[0], budget);
}

// Every vertex of the inner polygon lies in the outer one.
bool poly_contains(const Pts& outer, const Pts& inner, rt::Budget& budget) {
  for (const Pt& v : inner) {
    // in_poly takes the border as inside, so an inner vertex on an outer edge passes and a polygon
    // contains itself.
    if (!in_poly(outer, v, budget)) return false;
  }
  return true;
}

bool area_cmp(std::string_view op, F x, F y) {
  if (op == "=") return eq(x, y);
  if (op == "<") return lt(x, y);
  if (op == "<=") return le(x, y);
  if (op == ">") return gt(x, y);
  // Whatever is not matched above is treated as ">=", so callers ask is_area_cmp first.
  return ge(x, y);
}

bool is_area_cmp(std::string_view op) { return op == "=" || op == "<" || op == "<=" || op == ">" || op == ">="; }

// ---- Operators by operand pair ---------------------------------------------------------

Value yes_no(bool b) { return detail::ok(Value::boolean(b)); }
Value missing() { return fail("42883", "operator does not exist"); }
Value division_by_zero() { return fail("22012", "division by zero"); }

Value point_point(std::string_view op, Pt a, Pt b) {
  if (op == "+") return detail::ok(value_of(pt_add(a, b)));
  if (op == "-") return detail::ok(value_of(pt_sub(a, b)));
  if (op == "*") return detail::ok(value_of(pt_mul(a, b)));
  // The divisor is tested here because pt_div does not check it.
  if (op == "/") return is_zero(norm2(b)) ? division_by_zero() : detail::ok(value_of(pt_div(a, b)));
  if (op == "<->") return ok_of(dist(a, b));
  if (op == "~=") return yes_no(pt_eq(a, b));
  if (op == "<<") return yes_no(lt(a.x, b.x));
  if (op == ">>") return yes_no(gt(a.x, b.x));
  if (op == "<^") return yes_no(lt(a.y, b.y));
  if (op == ">^") return yes_no(gt(a.y, b.y));
  // "?|" holds when the points stand one above the other, with equal x; "?-" when they lie side by
  // side, with equal y.
  if (op == "?|") return yes_no(eq(a.x, b.x));
  if (op == "?-") return yes_no(eq(a.y, b.y));
  return missing();
}

// A box, circle or path on the left of a point.
Value shape_point(std::string_view op, int64_t type, const Value& a, Pt b, rt::Budget& budget) {
  // A path has neither containment of a point nor a distance to one, so it skips this branch and
  // is turned away by the next test unless the operator is arithmetic.
  if ((op == "@>" || op == "<->") && type != oid::kPath) {
    if (type == oid::kBox) {
      Box box = box_value_of(a);
      return op == "@>" ? yes_no(in_box(box, b)) : ok_of(dist_pt_box(b, box));
    }
    Circle c = circle_of(a);
    if (op == "@>") return yes_no(in_circle(c, b));
    // Inside the circle the difference is negative and is raised to zero.
    return ok_of(max(dist(c.c, b) - c.r, kZero));
  }
  if (op != "+" && op != "-" && op != "*" && op != "/") return missing();
  char o = op[0];
  // One check covers box, path and circle, since all of them divide by b through pt_apply.
  if (o == '/' && is_zero(norm2(b))) return division_by_zero();
  if (type == oid::kBox) {
    Box box = box_value_of(a);
    // Only the two stored corners are transformed, so the result keeps its sides parallel to the
    // axes. Turning can cost the corners their roles: h = (2,1) times (0,1) becomes (-1,2), now
    // left of l = (0,0). The pair therefore goes through box_of rather than straight into a Box.
    return detail::ok(value_of(box_of(pt_apply(box.h, b, o), pt_apply(box.l, b, o))));
  }
  if (type == oid::kPath) {
    Path p = path_of(a, budget);
    // The points change in the decoded path and its closed flag stays as it was.
    for (Pt& v : p.pts) v = pt_apply(v, b, o);
    return detail::ok(value_of(p, budget));
  }
  Circle c = circle_of(a);
  // Translation leaves the radius alone, while scaling uses the length of b: radius 2 times (3,4)
  // becomes 10, and dividing by (3,4) brings it back to 2.
  F r = o == '*' ? c.r * hypot(b.x, b.y) : (o == '/' ? c.r / hypot(b.x, b.y) : c.r);
  return detail::ok(value_of(Circle{pt_apply(c.c, b, o), r}));
}

Value point_polygon(std::string_view op, Pt a, const Pts& poly, rt::Budget& budget) {
  bool inside = in_poly(poly, a, budget);
  if (op == "<@") return yes_no(inside);
  if (op != "<->") return missing();
  // The search below measures to the outline, which would give an inner point a positive distance,
  // so inner points are answered first.
  if (inside) return ok_of(kZero);
  size_t e = edge_count(poly.size(), true);
  // Without an edge there is no distance to report, and edge 0 could not seed the minimum below.
  if (e == 0) return detail::ok(Value());
  F best = dist_pt_seg(a, edge(poly, 0));
  for (size_t i = 1; i < e; ++i) {
    budget.spend();
    F d = dist_pt_seg(a, edge(poly, i));
    if (cmp(d, best) < 0) best = d;
  }
  return ok_of(best);
}

Value box_box(std::string_view op, const Box& a, const Box& b) {
  // The distance runs between centers, so boxes that overlap can still be apart by this measure,
  // unlike circles, whose distance is between their rims.
  if (op == "<->") return ok_of(dist(box_center(a), box_center(b)));
  if (op == "@>") return yes_no(box_contains(a, b));
  if (op == "<@") return yes_no(box_contains(b, a));
  if (op == "&&" || op == "?#") return yes_no(box_overlap(a, b));
  if (op == "~=") return yes_no(pt_eq(a.h, b.h) && pt_eq(a.l, b.l));
  if (op == "<<") return yes_no(lt(a.h.x, b.l.x));
  if (op == ">>") return yes_no(gt(a.l.x, b.h.x));
  // Vertical position admits touching boxes, whereas "<<" and ">>" above demand a gap.
  if (op == "<^") return yes_no(le(a.h.y, b.l.y));
  if (op == ">^") return yes_no(ge(a.l.y, b.h.y));
  // "&<" asks that a not reach further right than b, "&>" that it not reach further left; the
  // boxes may overlap in both.
  if (op == "&<") return yes_no(le(a.h.x, b.h.x));
  if (op == "&>") return yes_no(ge(a.l.x, b.l.x));
  if (op == "#") {
    if (!box_overlap(a, b)) return detail::ok(Value());
    // The smaller upper corner and the larger lower one bound the shared part, which is why
    // overlap is checked first. (0,0) to (4,4) with (2,1) to (6,3) leaves (2,1) to (4,3).
    return detail::ok(value_of(Box{{min(a.h.x, b.h.x), min(a.h.y, b.h.y)}, {max(a.l.x, b.l.x), max(a.l.y, b.l.y)}}));
  }
  // These operators, "=" included, compare areas: a 1 by 4 box equals a 2 by 2 box, and only "~="
  // looks at the corners.
  if (is_area_cmp(op)) return yes_no(area_cmp(op, box_area(a), box_area(b)));
  return missing();
}

Value circle_circle(std::string_view op, const Circle& a, const Circle& b) {
  F d = dist(a.c, b.c);
  // Centers 10 apart with radii 3 and 2 leave a gap of 5; overlapping circles give a negative
  // value, raised to zero.
  if (op == "<->") return ok_of(max((d - a.r) - b.r, kZero));
  // The point of b farthest from a's center is d + b.r away, so radii 5 and 2 with centers 3 apart
  // just fit, 5 <= 5.
  if (op == "@>") return yes_no(le(d + b.r, a.r));
  if (op == "<@") return yes_no(le(d + a.r, b.r));
  if (op == "&&") return yes_no(le(d, a.r + b.r));
  if (op == "~=") return yes_no(pt_eq(a.c, b.c) && eq(a.r, b.r));
  // Relative position compares the extreme points of the circles, center plus or minus radius on
  // the axis in question.
  if (op == "<<") return yes_no(lt(a.c.x + a.r, b.c.x - b.r));
  if (op == ">>") return yes_no(gt(a.c.x - a.r, b.c.x + b.r));
  if (op == "<^") return yes_no(le(a.c.y + a.r, b.c.y - b.r));
  if (op == ">^") return yes_no(ge(a.c.y - a.r, b.c.y + b.r));
  if (is_area_cmp(op)) return yes_no(area_cmp(op, circle_area(a), circle_area(b)));
  return missing();
}

Value polygon_polygon(std::string_view op, const Pts& a, const Pts& b, rt::Budget& budget) {
  if (op == "&&") return yes_no(poly_overlap(a, b, budget));
  if (op == "~=") return yes_no(poly_same(a, b, budget));
  if (op == "@>") return yes_no(poly_contains(a, b, budget));
  // Being contained is containment with the operands exchanged.
  if (op == "<@") return yes_no(poly_contains(b, a, budget));
  return missing();
}

Value point_or_null(const std::optional<Pt>& p) { return detail::ok(p ? value_of(*p) : Value()); }

Value seg_seg(std::string_view op, const Seg& a, const Seg& b) {
  // Ends are compared in their stored order, so a segment and its reverse are not equal.
  if (op == "=") return yes_no(pt_eq(a.p, b.p) && pt_eq(a.q, b.q));
  if (op == "?#") return yes_no(seg_cross(a, b));
  if (op == "#") return point_or_null(seg_meet(a, b));
  if (op == "?||") return yes_no(slope_eq(a, b, false));
  if (op == "?-|") return yes_no(slope_eq(a, b, true));
  return missing();
}

Value line_line(std::string_view op, const Line& a, const Line& b) {
  if (op == "=") {
    // A NaN in any coefficient rules out the proportion test below, so such lines are compared
    // coefficient by coefficient.
    if (is_nan(a.a) || is_nan(a.b) || is_nan(a.c) || is_nan(b.a) || is_nan(b.b) || is_nan(b.c))
      return yes_no(same(a.a, b.a) && same(a.b, b.b) && same(a.c, b.c));
    // The same line can be written with scaled coefficients, so proportions are compared: (1,-1,2)
    // and (2,-2,4) give 4 = 4 and -4 = -4. Both products are needed, because for two level lines a
    // is 0 and the first one says nothing.
    return yes_no(line_parallel(a, b, false) && eq(a.c * b.a, b.c * a.a) && eq(a.c * b.b, b.c * a.b));
  }
  if (op == "#") return point_or_null(line_meet(a, b));
  if (op == "?||") return yes_no(line_parallel(a, b, false));
  if (op == "?-|") return yes_no(line_parallel(a, b, true));
  return missing();
}

bool is_number(const Value& type) { return f_ty_is_numberish(type); }

}  // namespace

Value f_ty_geo_ops() {
  Value rows = Value::list();
  // Each row is published as operator, left type, right type and result type, in table order.
  for (const OpRow& r : kOps) {
    rows.items().push_back(
        Value::list({Value::text(r.op), Value::native(r.left), Value::native(r.right), Value::native(r.result)}));
  }
  return rows;
}

Value f_ty_geo_op_type(const Value& op, const Value& left_type, const Value& right_type) {
  std::string_view o = detail::text_of(op);
  int64_t l = small(left_type), r = small(right_type);
  for (const OpRow& row : kOps) {
    // Types must match exactly, as no conversion is tried here; 0 answers that there is no such
    // operator.
    if (row.left == l && row.right == r && o == row.op) return Value::native(row.result);
  }
  return Value::native(0);
}

Value f_ty_geo_fn_type(const Value& name, const Value& argument_types) {
  std::string_view n = detail::text_of(name);
  const rt::ValueList& args = rt::r_list(argument_types).items();
  if (args.empty()) return Value::native(0);
  // -1 marks an absent second argument and equals none of the type constants.
  int64_t a = small(args[0]), b = args.size() > 1 ? small(args[1]) : -1;
  bool one = args.size() == 1, two = args.size() == 2;
  auto result = [](int64_t t) { return Value::native(t); };
  // These conditions are what f_ty_geo_fn builds on: point_fn, for one, takes whatever is not a
  // box, circle or segment to be a polygon, so a type admitted here needs its own branch there.
  if (n == "point" &&
      ((two && is_number(args[0]) && is_number(args[1])) || (one && (a == kBx || a == kCi || a == kLs || a == kPg))))
    return result(kPt);
  if (n == "box" && ((two && a == kPt && b == kPt) || (one && (a == kCi || a == kPg)))) return result(kBx);
  if (n == "circle" && ((two && a == kPt && is_number(args[1])) || (one && (a == kBx || a == kPg))))
    return result(kCi);
  if (n == "lseg" && ((two && a == kPt && b == kPt) || (one && a == kBx))) return result(kLs);
  if (n == "line" && two && a == kPt && b == kPt) return result(kLn);
  if (n == "path" && one && a == kPg) return result(kPa);
  if (n == "polygon" && one && (a == kBx || a == kPa)) return result(kPg);
  // The functions from here on take one argument, so the tests below look at its type alone.
  if (!one) return Value::native(0);
  if (n == "area" && (a == kBx || a == kCi || a == kPg || a == kPa)) return result(kF8);
  if (n == "center" && (a == kBx || a == kCi)) return result(kPt);
  if (n == "length" && (a == kLs || a == kPa)) return result(kF8);
  if (n == "npoints" && (a == kPa || a == kPg)) return result(oid::kInt4);
  if ((n == "isclosed" || n == "isopen") && a == kPa) return result(kBo);
  if ((n == "popen" || n == "pclose") && a == kPa) return result(kPa);
  if ((n == "radius" || n == "diameter") && a == kCi) return result(kF8);
  if ((n == "width" || n == "height") && a == kBx) return result(kF8);
  return Value::native(0);
}

Value f_ty_geo_op(const Value& op, const Value& left_type, const Value& left, const Value& right_type,
                  const Value& right) {
  std::string_view o = detail::text_of(op);
  int64_t l = small(left_type), r = small(right_type);
  // Decoding the operands and the loops over their points draw on the same budget.
  rt::Budget budget = point_budget();
  if (l == kPt && r == kPt) return point_point(o, point_of(left), point_of(right));
  // The shape must be on the left; forms with the point first are handled separately below and
  // offer only "<@" and "<->".
  if ((l == kBx || l == kCi || l == kPa) && r == kPt) return shape_point(o, l, left, point_of(right), budget);
  if (l == kPt && r == kBx) {
    Pt a = point_of(left);
    Box b = box_value_of(right);
    if (o == "<@") return yes_no(in_box(b, a));
    return o == "<->" ? ok_of(dist_pt_box(a, b)) : missing();
  }
  if (l == kPt && r == kCi) {
    Pt a = point_of(left);
    Circle c = circle_of(right);
    if (o == "<@") return yes_no(in_circle(c, a));
    return o == "<->" ? ok_of(max(dist(c.c, a) - c.r, kZero)) : missing();
  }
  if (l == kPt && r == kPg) return point_polygon(o, point_of(left), points_of(right, budget), budget);
  if (l == kPg && r == kPt) {
    return o == "@>" ? yes_no(in_poly(points_of(left, budget), point_of(right), budget)) : missing();
  }
  if (l == kPt && r == kLs) {
    Pt a = point_of(left);
    Seg s = seg_of(right);
    if (o == "<@") return yes_no(on_seg(a, s));
    return o == "<->" ? ok_of(dist_pt_seg(a, s)) : missing();
  }
  // Distance is symmetric, so the operands are simply exchanged.
  if (l == kLs && r == kPt) return o == "<->" ? ok_of(dist_pt_seg(point_of(right), seg_of(left))) : missing();
  if (l == kBx && r == kBx) return box_box(o, box_value_of(left), box_value_of(right));
  if (l == kCi && r == kCi) return circle_circle(o, circle_of(left), circle_of(right));
  if (l == kPg && r == kPg) return polygon_polygon(o, points_of(left, budget), points_of(right, budget), budget);
  if (l == kLs && r == kLs) return seg_seg(o, seg_of(left), seg_of(right));
  if (l == kLn && r == kLn) return line_line(o, line_of(left), line_of(right));
  // Adding paths appends the points of b to those of a, and the result is closed only if both
  // were. The operator is part of the condition, so any other one on two paths falls through to
  // missing().
  if (l == kPa && r == kPa && o == "+") {
    Path a = path_of(left, budget), b = path_of(right, budget);
    a.pts.insert(a.pts.end(), b.pts.begin(), b.pts.end());
    a.closed = a.closed && b.closed;
    return detail::ok(value_of(a, budget));
  }
  return missing();
}

}  // namespace pg_library
