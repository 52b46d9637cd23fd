// Solid meshes: a named planar polygon with holes, or a straight extrusion
// of one, becomes a triangle mesh whose vertices lie on the spatial scene's
// length quantum. Each shape is brought to integers over the least common
// denominator of its coordinates; every area, cross product and distance is
// then an exact integer, so triangulation has no tolerance.
//
// A face is projected on its dominant axis, its holes are bridged into the
// outer ring, and ears are clipped. Ear clipping is quadratic in the ring's
// points per ear, so a shape is bounded before anything is built (points and
// rings, "solid mesh point and ring limit") and every test spends from the
// render's work budget.
#include <algorithm>
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

using I = Value;  // an exact integer of the runtime

I add(const I& a, const I& b) { return rt::r_add(a, b); }
I sub(const I& a, const I& b) { return rt::r_sub(a, b); }
I mul(const I& a, const I& b) { return rt::r_mul(a, b); }
// Returns exactly -1, 0 or 1, so products of two signs tell whether points lie on opposite sides
// of a line, and 0 marks a collinear case.
int sign(const I& a) { return rt::is_negative(a) ? -1 : rt::is_positive(a) ? 1 : 0; }

// gcd of two positive integers by Euclid's remainders.
I gcd(I a, I b) {
  // Ends with the last nonzero remainder: gcd(12, 18) goes through (18, 12), (12, 6) and (6, 0)
  // and gives 6. When a is below b the first pass just swaps them.
  while (!rt::eq(b, Value::integer(0))) {
    I t = rt::r_mod(a, b);
    a = b;
    b = t;
  }
  return a;
}

// A face vertex after projection: the two coordinates left once the dominant axis is dropped.
struct UV {
  I u, v;
};

// Rings are lists of indices into table, so reversing, joining or clipping a ring never moves a
// vertex. A joined ring may hold one index twice, and two indices may share a place, which is why
// the tests compare coordinates and not indices.
struct Triangulator {
  rt::Budget& work;
  std::vector<UV> table;

  const UV& vertex(size_t i) const { return table[i]; }
  // Twice the signed area of the triangle a, b, c: positive for a counter-clockwise turn, 0 for
  // collinear points. (0,0), (2,0), (0,2) gives 4.
  I cross(const UV& a, const UV& b, const UV& c) const {
    return sub(mul(sub(b.u, a.u), sub(c.v, a.v)), mul(sub(b.v, a.v), sub(c.u, a.u)));
  }
  // Twice the signed area of the ring by the shoelace sum, left undivided to stay an integer. The
  // callers need just its sign, positive for a counter-clockwise ring; an empty ring gives 0.
  I area(const std::vector<size_t>& ring) const {
    I total = Value::integer(0);
    for (size_t i = 0; i < ring.size(); ++i) {
      const UV& p = vertex(ring[i]);
      const UV& q = vertex(ring[(i + 1) % ring.size()]);
      total = add(total, sub(mul(p.u, q.v), mul(q.u, p.v)));
    }
    return total;
  }
  static bool same(const UV& p, const UV& q) { return rt::eq(p.u, q.u) && rt::eq(p.v, q.v); }
  // Whether p lies in the closed box spanned by a and b, whichever of the two has the larger
  // coordinates. It says nothing about the line between them, so touches tests collinearity first.
  static bool boxed(const UV& p, const UV& a, const UV& b) {
    auto within = [](const I& x, const I& lo, const I& hi) {
      return rt::lt(lo, hi) ? !rt::lt(x, lo) && !rt::lt(hi, x) : !rt::lt(x, hi) && !rt::lt(lo, x);
    };
    return within(p.u, a.u, b.u) && within(p.v, a.v, b.v);
  }
  // True when p lies on the segment strictly between its ends. Leaving out the ends lets edges
  // that merely share a vertex pass as not meeting.
  bool touches(const UV& p, const UV& a, const UV& b) const {
    return sign(cross(a, b, p)) == 0 && boxed(p, a, b) && !same(p, a) && !same(p, b);
  }
  // A proper crossing needs strictly opposite signs on both segments. A zero sign fails that test,
  // so T contacts and partial overlaps are caught by the four touches calls instead.
  bool meets(const UV& p, const UV& q, const UV& r, const UV& s) const {
    work.spend();
    if (sign(cross(p, q, r)) * sign(cross(p, q, s)) < 0 && sign(cross(r, s, p)) * sign(cross(r, s, q)) < 0) return true;
    return touches(r, p, q) || touches(s, p, q) || touches(p, r, s) || touches(q, r, s);
  }

  // Cuts a slit from hole vertex H[k] to the nearest ring vertex that can see it and returns the
  // single merged ring, or nothing when no vertex qualifies. R must run counter-clockwise and H
  // clockwise, so that the inside stays on the left along the whole walk.
  std::optional<std::vector<size_t>> bridge(const std::vector<size_t>& R, const std::vector<size_t>& H, size_t k,
                                            const std::vector<const std::vector<size_t>*>& later) {
    const UV& M = vertex(H[k]);
    std::vector<std::pair<I, size_t>> candidates;
    for (size_t j = 0; j < R.size(); ++j) {
      const UV& p = vertex(R[j]);
      I du = sub(p.u, M.u), dv = sub(p.v, M.v);
      candidates.push_back({add(mul(du, du), mul(dv, dv)), j});
    }
    // Squared distances order the candidates without a root. The stable sort keeps ring order
    // among equal distances, so the same input always gives the same bridge.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return rt::lt(a.first, b.first); });
    std::vector<std::pair<size_t, size_t>> obstacles;
    auto edges = [&](const std::vector<size_t>& ring) {
      for (size_t i = 0; i < ring.size(); ++i) obstacles.push_back({ring[i], ring[(i + 1) % ring.size()]});
    };
    edges(R);
    edges(H);
    // Holes not yet joined count as obstacles too; otherwise this bridge could cut through one of
    // them and the later joins would produce a crossing ring.
    for (const std::vector<size_t>* h : later) edges(*h);
    for (const auto& [distance, j] : candidates) {
      const UV& P = vertex(R[j]);
      // A bridge of length zero has no direction, so the corner test below could not judge it.
      if (same(P, M)) continue;
      const UV& prev = vertex(R[(j + R.size() - 1) % R.size()]);
      const UV& next = vertex(R[(j + 1) % R.size()]);
      // The bridge must leave P into the inside of the ring. At a convex or straight corner M has
      // to be left of both edges at P; at a reflex corner, where the inside spans more than half a
      // turn, left of either one is enough.
      bool L = sign(cross(prev, P, M)) > 0, K = sign(cross(P, next, M)) > 0;
      bool reflex = sign(cross(prev, P, next)) < 0;
      if (reflex ? !(L || K) : !(L && K)) continue;
      bool seen = true;
      for (const auto& [a, b] : obstacles) {
        const UV& ea = vertex(a);
        const UV& eb = vertex(b);
        // An edge with both ends at P or M lies along the bridge itself or is a single point
        // there, so it cannot obstruct it.
        if ((same(ea, P) || same(ea, M)) && (same(eb, P) || same(eb, M))) continue;
        if (meets(M, P, ea, eb)) {
          seen = false;
          break;
        }
      }
      if (!seen) continue;
      // The walk goes to R[j], round the hole from k back to k, then returns to R[j] and goes on.
      // With R = 0 1 2 3, j = 1, H = 4 5 6 and k = 2 the result is 0 1 6 4 5 6 1 2 3, two entries
      // longer than both rings together.
      std::vector<size_t> joined(R.begin(), R.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      for (size_t i = 0; i <= H.size(); ++i) joined.push_back(H[(k + i) % H.size()]);
      joined.push_back(R[j]);
      joined.insert(joined.end(), R.begin() + static_cast<std::ptrdiff_t>(j) + 1, R.end());
      return joined;
    }
    return std::nullopt;
  }

  // Whether some ring vertex keeps the counter-clockwise triangle a, b, c from being cut off.
  // Strict mode also counts vertices on the triangle's edges; lenient mode counts those strictly
  // inside.
  bool blocks(const std::vector<size_t>& ring, const UV& a, const UV& b, const UV& c, bool lenient) const {
    for (size_t i : ring) {
      work.spend();
      const UV& p = vertex(i);
      // Bridging repeats vertices, so a copy of a corner must be passed over by its coordinates or
      // it would block its own ear.
      if (same(p, a) || same(p, b) || same(p, c)) continue;
      int c1 = sign(cross(a, b, p)), c2 = sign(cross(b, c, p)), c3 = sign(cross(c, a, p));
      if (lenient ? (c1 > 0 && c2 > 0 && c3 > 0) : (c1 >= 0 && c2 >= 0 && c3 >= 0)) return true;
    }
    return false;
  }

  // Position in the ring of the first ear, or -1. Flat and reflex corners fail the positive cross
  // product, so an ear always has area.
  int64_t ear(const std::vector<size_t>& ring, bool lenient) const {
    size_t n = ring.size();
    for (size_t e = 0; e < n; ++e) {
      const UV& a = vertex(ring[(e + n - 1) % n]);
      const UV& b = vertex(ring[e]);
      const UV& c = vertex(ring[(e + 1) % n]);
      if (sign(cross(a, b, c)) > 0 && !blocks(ring, a, b, c, lenient)) return static_cast<int64_t>(e);
    }
    return -1;
  }

  // Works on its own copy of the ring, which shrinks by one vertex per pass, so the loop must end.
  // For a unit square 0 1 2 3 the first ear is at 0, giving triangle 3 0 1 and leaving 1 2 3.
  bool ears(std::vector<size_t> ring, std::vector<size_t>& triangles) const {
    while (ring.size() > 3) {
      size_t n = ring.size();
      int64_t e = ear(ring, false);
      // Lenient ears are tried only when no strict one exists, as can happen where bridges make
      // vertices lie on the edges of a candidate triangle.
      if (e < 0) e = ear(ring, true);
      if (e >= 0) {
        size_t p = static_cast<size_t>(e);
        triangles.insert(triangles.end(), {ring[(p + n - 1) % n], ring[p], ring[(p + 1) % n]});
        ring.erase(ring.begin() + e);
        continue;
      }
      // With no ear left, one vertex in line with its neighbours is dropped without writing a
      // triangle, and the search starts again. If there is none, the ring cannot be triangulated.
      bool removed = false;
      for (size_t p = 0; p < n && !removed; ++p) {
        if (sign(cross(vertex(ring[(p + n - 1) % n]), vertex(ring[p]), vertex(ring[(p + 1) % n]))) == 0) {
          ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(p));
          removed = true;
        }
      }
      if (!removed) return false;
    }
    // A flat remainder adds no triangle but still counts as success.
    if (ring.size() == 3 && sign(cross(vertex(ring[0]), vertex(ring[1]), vertex(ring[2]))) > 0) {
      triangles.insert(triangles.end(), ring.begin(), ring.end());
    }
    return true;
  }
};

using Point3 = std::vector<I>;  // x, y, z integers
using Face = std::vector<std::vector<Point3>>;

}  // namespace

// Point numbers run through the rings in the given order, holes included, so the caller must write
// its vertices in that same order. The triangles turn counter-clockwise in the projected plane
// whichever way the input rings ran.
std::optional<std::vector<size_t>> f_pv_face(const Face& face, rt::Budget& work) {
  if (face.empty()) return std::nullopt;
  const std::vector<Point3>& outer = face[0];
  // Each N[a] is the size of one component of the outer ring's normal, summed over its edges.
  // Dropping the axis with the largest one keeps the projection from being edge-on; ties go to the
  // lower axis.
  I N[3];
  for (int a = 0; a < 3; ++a) {
    int b = (a + 1) % 3, c = (a + 2) % 3;
    I total = Value::integer(0);
    for (size_t i = 0; i < outer.size(); ++i) {
      const Point3& p = outer[i];
      const Point3& q = outer[(i + 1) % outer.size()];
      total = add(total, mul(sub(p[b], q[b]), add(p[c], q[c])));
    }
    N[a] = rt::integer_abs(total);
  }
  int axis = rt::lt(N[0], N[1]) ? 1 : 0;
  if (rt::lt(N[axis], N[2])) axis = 2;
  // All components are 0 when the outer ring is empty or its points are collinear, and no
  // projection would give it an area.
  if (sign(N[axis]) == 0) return std::nullopt;
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  Triangulator t{work, {}};
  std::vector<std::vector<size_t>> rings;
  for (const std::vector<Point3>& ring : face) {
    std::vector<size_t> numbers;
    for (const Point3& p : ring) {
      numbers.push_back(t.table.size());
      t.table.push_back({p[u], p[v]});
    }
    rings.push_back(std::move(numbers));
  }
  I outer_area = t.area(rings[0]);
  if (sign(outer_area) == 0) return std::nullopt;
  // Only the index list is reversed; table keeps the input order that the returned numbers refer
  // to.
  if (sign(outer_area) < 0) std::reverse(rings[0].begin(), rings[0].end());
  struct Hole {
    std::vector<size_t> ring;
    size_t anchor;
  };
  std::vector<Hole> holes;
  for (size_t h = 1; h < rings.size(); ++h) {
    std::vector<size_t>& ring = rings[h];
    if (ring.empty()) continue;
    if (sign(t.area(ring)) > 0) std::reverse(ring.begin(), ring.end());
    // The anchor is the hole's vertex with the greatest u, and among equals the one with the
    // lowest v.
    size_t anchor = 0;
    for (size_t i = 1; i < ring.size(); ++i) {
      const UV& p = t.vertex(ring[i]);
      const UV& best = t.vertex(ring[anchor]);
      if (rt::lt(best.u, p.u) || (rt::eq(best.u, p.u) && rt::lt(p.v, best.v))) anchor = i;
    }
    holes.push_back({ring, anchor});
  }
  // Holes are joined from the greatest anchor u downwards, equal ones in input order. Each bridge
  // changes the ring the next one starts from, so this order affects the triangles.
  std::stable_sort(holes.begin(), holes.end(), [&](const Hole& a, const Hole& b) {
    return rt::lt(t.vertex(b.ring[b.anchor]).u, t.vertex(a.ring[a.anchor]).u);
  });
  std::vector<size_t> joined = rings[0];
  for (size_t h = 0; h < holes.size(); ++h) {
    std::vector<const std::vector<size_t>*> later;
    for (size_t l = h + 1; l < holes.size(); ++l) later.push_back(&holes[l].ring);
    std::optional<std::vector<size_t>> next = t.bridge(joined, holes[h].ring, holes[h].anchor, later);
    // One hole that finds no bridge fails the whole face; the hole is never silently filled.
    if (!next) return std::nullopt;
    joined = std::move(*next);
  }
  std::vector<size_t> triangles;
  if (!t.ears(joined, triangles)) return std::nullopt;
  return triangles;
}

std::optional<std::vector<Rational>> f_pv_point(const Value& node) {
  const ValueList& items = f_pr_list(f_pr_strip(node));
  if (items.size() != 3) return std::nullopt;
  std::vector<Rational> out;
  for (const Value& item : items) {
    MaybeRational r = f_ps_rat(item);
    // A node that is no number gets a second try as number text; one failing coordinate rejects
    // the point.
    if (!r) {
      std::string_view t = f_pr_text(item);
      if (!t.empty()) r = f_ps_text_rat(t);
    }
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return out;
}

std::vector<std::vector<std::vector<Rational>>> f_pv_rings(const Value& polygon, rt::Budget& work) {
  std::vector<std::vector<std::vector<Rational>>> rings;
  size_t points = 0;
  const ValueList& items = f_pr_list(f_pr_strip(f_pr_get(polygon, "rings")));
  // Checked before any ring is read, as the running point total is below before its ring's points
  // are, so oversized input fails early.
  if (static_cast<int64_t>(items.size()) > kMeshRingLimit) rt::fail(kMeshLimitMessage);
  for (const Value& ring : items) {
    const Value& r = f_pr_strip(ring);
    // The ring is added before its type is tested: a node that is no sequence stays as an empty
    // ring, so the first entry remains the outer ring.
    rings.emplace_back();
    if (!is_seq(r)) continue;
    points += node_items(r).size();
    if (static_cast<int64_t>(points) > kMeshPointLimit) rt::fail(kMeshLimitMessage);
    for (const Value& p : node_items(r)) {
      work.spend();
      std::optional<std::vector<Rational>> point = f_pv_point(p);
      if (!point) return {};
      rings.back().push_back(std::move(*point));
    }
  }
  return rings;
}

// The nearest integer to n / d (d above 0), ties to even.
Value f_pv_round(const Value& n, const Value& d) {
  Value m = rt::integer_abs(n);
  Value q = rt::r_div(m, d), r = rt::r_mod(m, d);
  if (rt::is_negative(n)) {
    // Turns the quotient of the magnitudes into the floor, leaving rem from 0 to below d. For -7 /
    // 2 the 3 becomes -4 with rem 1; twice rem equals d and -4 is even, so it stays -4.
    q = rt::negate(q);
    if (!rt::eq(r, Value::integer(0))) q = rt::r_sub(q, Value::integer(1));
  }
  Value rem = rt::r_sub(n, rt::r_mul(q, d)), twice = rt::r_mul(rem, Value::integer(2));
  bool odd = rt::eq(rt::r_mod(rt::integer_abs(q), Value::integer(2)), Value::integer(1));
  if (rt::lt(d, twice) || (rt::eq(twice, d) && odd)) q = rt::r_add(q, Value::integer(1));
  return q;
}

// An unsuitable form, a bad point or a face that cannot be triangulated gives an empty list, never
// a partial mesh; exceeding the limits fails instead.
Value f_pv_mesh(const Value& shape, const Value& block, const Rational& quantum, const Value& exponent,
                const Value& mantissa, rt::Budget& work) {
  const Value& s = f_pr_strip(shape);
  std::string_view form = f_pr_text(f_pr_get(s, "form"));
  Value polygon = s;
  std::optional<std::vector<Rational>> vector;
  if (form == "extrusion") {
    // An extrusion names its base by key in block, and that entry must itself be a polygon.
    polygon = f_pr_strip(f_pr_get(block, f_pr_text(f_pr_get(s, "base"))));
    if (f_pr_text(f_pr_get(polygon, "form")) != "polygon") return Value::list();
    vector = f_pv_point(f_pr_get(s, "vector"));
    if (!vector) return Value::list();
  } else if (form != "polygon") {
    return Value::list();
  }
  auto rings = f_pv_rings(polygon, work);
  if (rings.empty()) return Value::list();
  Value D = Value::integer(1);
  // Grows D to the least common multiple of the denominators met so far: with D = 4 and a
  // denominator of 6 the gcd is 2 and D becomes 12.
  auto widen = [&](const Rational& r) {
    Value g = gcd(D, r.den);
    D = rt::r_mul(D, rt::r_div(r.den, g));
  };
  for (const auto& ring : rings) {
    for (const auto& p : ring) {
      for (const Rational& c : p) widen(c);
    }
  }
  // The vector must widen D before anything is scaled, or the division in scaled could leave a
  // remainder.
  if (vector) {
    for (const Rational& c : *vector) widen(c);
  }
  auto scaled = [&](const std::vector<Rational>& p) {
    Point3 out;
    for (const Rational& c : p) out.push_back(rt::r_mul(c.num, rt::r_div(D, c.den)));
    return out;
  };
  Face base;
  for (const auto& ring : rings) {
    base.emplace_back();
    for (const auto& p : ring) base.back().push_back(scaled(p));
  }
  std::vector<Face> faces{base};
  if (vector) {
    Point3 v = scaled(*vector);
    auto moved = [&](const Point3& p) { return Point3{add(p[0], v[0]), add(p[1], v[1]), add(p[2], v[2])}; };
    Face top;
    for (const auto& ring : base) {
      top.emplace_back();
      for (const Point3& p : ring) top.back().push_back(moved(p));
    }
    faces.push_back(top);
    // Every edge of every ring, holes included, gets a side face, so an extruded triangle has 2 +
    // 3 faces. A side without area, as with a zero vector, makes the whole mesh empty.
    for (const auto& ring : base) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const Point3& a = ring[i];
        const Point3& b = ring[(i + 1) % ring.size()];
        faces.push_back(Face{{a, b, moved(b), moved(a)}});
      }
    }
  }
  ValueList positions, indices;
  // A scaled coordinate c stands for c / D, so its count of quanta is c * quantum.den / (D *
  // quantum.num). With D = 12, c = 9 and a quantum of 1/10 that is 90 / 12 = 7.5, rounded to 8.
  Value scale = rt::r_mul(D, quantum.num);
  int64_t written = 0;
  for (const Face& face : faces) {
    std::optional<std::vector<size_t>> triangles = f_pv_face(face, work);
    if (!triangles) return Value::list();
    // Faces share no vertices: each face's numbers are shifted by the vertices written before it,
    // so the indices must be added before the loop below advances written.
    for (size_t t : *triangles) indices.push_back(int_node(written + static_cast<int64_t>(t)));
    for (const auto& ring : face) {
      for (const Point3& p : ring) {
        for (const Value& c : p) {
          Value k = f_pv_round(rt::r_mul(c, quantum.den), scale);
          positions.push_back(decimal_node(exponent, rt::r_mul(k, mantissa)));
        }
        ++written;
      }
    }
  }
  return Value::list({Value::list(std::move(positions)), Value::list(std::move(indices))});
}

}  // namespace presentation
