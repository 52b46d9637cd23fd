// The geometric functions: the constructors point(), box(), circle(),
// lseg(), line(), path() and polygon() in their argument forms, and the
// measures and accessors area, center, length, npoints, isclosed, isopen,
// popen, pclose, radius, diameter, width and height. Every function is
// strict (the caller answers NULL for a NULL argument without calling) and
// numeric arguments arrive as float8. A function decides by its name, the
// number of arguments and the type of the first; the signature lookup has
// already vouched for the rest.
#include <string_view>

#include "sql/types/internal/common.h"
#include "sql/types/internal/geometry.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using namespace geo;
using rt::Value;
using detail::fail;

// The mean of the points, summed in order from +0.
Pt pts_center(const Pts& pts, rt::Budget& budget) {
  // The result is the mean of the corner points, not the centroid of the enclosed area, so a
  // vertex listed twice pulls twice as hard. For (0,0), (4,0), (4,2) the sums are 8 and 2 and the
  // divisor is 3.
  F sx = kZero, sy = kZero;
  for (const Pt& p : pts) {
    budget.spend();
    sx = sx + p.x;
    sy = sy + p.y;
  }
  F c = from_int(static_cast<int64_t>(pts.size()));
  return {sx / c, sy / c};
}

// The closed flag goes to edge_count, so the edge from the last point back to the first is
// measured for a closed path only: (0,0), (3,0), (3,4) measures 7 open and 12 closed.
F path_length(const Path& path, rt::Budget& budget) {
  F s = kZero;
  for (size_t i = 0, e = edge_count(path.pts.size(), path.closed); i < e; ++i) {
    budget.spend();
    Seg g = edge(path.pts, i);
    s = s + hypot(g.p.x - g.q.x, g.p.y - g.q.y);
  }
  return s;
}

// The shoelace formula, orientation dropped.
F poly_area(const Pts& pts, rt::Budget& budget) {
  F s = kZero;
  for (size_t i = 0, e = edge_count(pts.size(), true); i < e; ++i) {
    budget.spend();
    Seg g = edge(pts, i);
    s = s + ((g.p.x * g.q.y) - (g.q.x * g.p.y));
  }
  // Clockwise vertices make the sum negative, hence abs. The square (0,0), (2,0), (2,2), (0,2)
  // sums to 0+4+4+0 = 8, area 4. Lobes of a self-crossing outline that turn opposite ways cancel
  // each other.
  return abs(s) / kTwo;
}

Value point_fn(int64_t t, const Value& v, rt::Budget& budget) {
  if (t == oid::kBox) return ok_of(box_center(box_value_of(v)));
  if (t == oid::kCircle) return ok_of(circle_of(v).c);
  if (t == oid::kLseg) {
    Seg s = seg_of(v);
    // The midpoint is taken as the mean of two points, so a segment shares the summing and the
    // budget of a polygon.
    return ok_of(pts_center({s.p, s.q}, budget));
  }
  return ok_of(pts_center(points_of(v, budget), budget));
}

Value box_fn(int64_t t, const Value& v, rt::Budget& budget) {
  if (t == oid::kCircle) {
    Circle c = circle_of(v);
    // The box is the square inscribed in the circle: its half diagonal equals the radius, so half
    // a side is r / sqrt(2).
    F d = c.r / sqrt(kTwo);
    return detail::ok(value_of(Box{{c.c.x + d, c.c.y + d}, {c.c.x - d, c.c.y - d}}));
  }
  return detail::ok(value_of(bbox(points_of(v, budget), budget)));
}

Value circle_fn(int64_t t, const Value& v, rt::Budget& budget) {
  if (t == oid::kBox) {
    Box b = box_value_of(v);
    Pt c = box_center(b);
    // The circle runs through the corners of the box. Corners (0,0) and (6,8) give center (3,4)
    // and radius 5.
    return detail::ok(value_of(Circle{c, dist(c, b.h)}));
  }
  Pts pts = points_of(v, budget);
  Pt c = pts_center(pts, budget);
  F s = kZero;
  for (const Pt& w : pts) {
    budget.spend();
    // The radius is the mean distance from the center to the vertices, so in an irregular polygon
    // some vertices fall outside the circle.
    s = s + hypot(c.x - w.x, c.y - w.y);
  }
  return detail::ok(value_of(Circle{c, s / from_int(static_cast<int64_t>(pts.size()))}));
}

Value polygon_fn(int64_t t, const Value& v) {
  if (t == oid::kBox) {
    Box b = box_value_of(v);
    // The corners go round clockwise from the lower left one; listing them in another order could
    // make the outline cross itself.
    return detail::ok(Value::list({value_of(b.l), value_of(Pt{b.l.x, b.h.y}), value_of(b.h),
                                   value_of(Pt{b.h.x, b.l.y})}));
  }
  // Only a closed path encloses an area, so the flag is tested first; the point list is then
  // passed on without decoding the points.
  if (!rt::truth(rec::path::closed(v))) return fail("22023", "open path cannot be converted to polygon");
  return detail::ok(rec::path::points(v));
}

Value area_fn(int64_t t, const Value& v, rt::Budget& budget) {
  if (t == oid::kBox) return ok_of(box_area(box_value_of(v)));
  if (t == oid::kCircle) return ok_of(circle_area(circle_of(v)));
  if (t == oid::kPath) {
    Path p = path_of(v, budget);
    // An open path has no area and answers NULL, not zero.
    return p.closed ? ok_of(poly_area(p.pts, budget)) : detail::ok(Value());
  }
  return ok_of(poly_area(points_of(v, budget), budget));
}

Value path_accessor(std::string_view n, const Value& v, rt::Budget& budget) {
  bool closed = rt::truth(rec::path::closed(v));
  if (n == "isclosed") return detail::ok(Value::boolean(closed));
  if (n == "isopen") return detail::ok(Value::boolean(!closed));
  // A path value is a pair of closed flag and point list, so opening or closing one just pairs the
  // same points with a new flag.
  if (n == "popen" || n == "pclose") return detail::ok(Value::list({Value::boolean(n == "pclose"), rec::path::points(v)}));
  return ok_of(path_length(path_of(v, budget), budget));  // length
}

}  // namespace

Value f_ty_geo_fn(const Value& name, const Value& argument_types, const Value& arguments) {
  std::string_view n = detail::text_of(name);
  const rt::ValueList& values = rt::r_list(arguments).items();
  // The first argument and its type decide the form of a one-argument call.
  constexpr size_t kFirst = 0, kSecond = 1;
  const Value& v = rt::item_at(arguments, kFirst);
  int64_t t = detail::small(rt::item_at(argument_types, kFirst));
  // The value count separates the two-argument constructors from the conversions, which go on to
  // choose by t.
  bool two = values.size() == 2;
  rt::Budget budget = point_budget();
  if (n == "point") {
    if (two) return ok_of(Pt{coord_of(values[0]), coord_of(values[1])});
    return point_fn(t, v, budget);
  }
  if (n == "box") {
    if (two) return detail::ok(value_of(box_of(point_of(values[0]), point_of(values[1]))));
    return box_fn(t, v, budget);
  }
  if (n == "circle") {
    if (!two) return circle_fn(t, v, budget);
    F r = coord_of(values[1]);
    // A zero radius passes; only one below zero is refused, before the center is read.
    if (cmp(r, kZero) < 0) return fail("22023", "invalid radius");
    return detail::ok(value_of(Circle{point_of(values[0]), r}));
  }
  if (n == "lseg") {
    if (two) return detail::ok(value_of(Seg{point_of(values[0]), point_of(values[1])}));
    Box b = box_value_of(v);
    // A box turns into its diagonal, running from the upper right corner to the lower left.
    return detail::ok(value_of(Seg{b.h, b.l}));
  }
  if (n == "line") {
    Pt p = point_of(values[0]), q = point_of(rt::item_at(arguments, kSecond));
    // Coinciding points give a line no direction, so they must be refused before line_from is
    // called.
    if (pt_eq(p, q)) return fail("22023", "invalid line speci\x66ication: must be two distinct points");
    return detail::ok(value_of(line_from(p, q)));
  }
  if (n == "path") return detail::ok(Value::list({Value::boolean(true), v}));
  if (n == "polygon") return polygon_fn(t, v);
  if (n == "area") return area_fn(t, v, budget);
  if (n == "center") return t == oid::kBox ? ok_of(box_center(box_value_of(v))) : ok_of(circle_of(v).c);
  if (n == "length") {
    if (t == oid::kLseg) {
      Seg s = seg_of(v);
      return ok_of(dist(s.p, s.q));
    }
    return path_accessor(n, v, budget);
  }
  if (n == "npoints") {
    // A path keeps its points behind the closed flag while a polygon is the bare list, so only a
    // path needs unwrapping before the count.
    const Value& pts = t == oid::kPath ? rec::path::points(v) : v;
    return detail::ok(Value::integer(static_cast<int64_t>(rt::r_list(pts).items().size())));
  }
  if (n == "isclosed" || n == "isopen" || n == "popen" || n == "pclose") return path_accessor(n, v, budget);
  if (n == "radius") return ok_of(circle_of(v).r);
  if (n == "diameter") return ok_of(circle_of(v).r * kTwo);
  if (n == "width" || n == "height") {
    Box b = box_value_of(v);
    return ok_of(n == "width" ? b.h.x - b.l.x : b.h.y - b.l.y);
  }
  return fail("42883", "function does not exist");
}

}  // namespace pg_library
