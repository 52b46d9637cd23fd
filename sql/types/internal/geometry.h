// Geometric values in native form, shared by the geometry files of
// sql/types: binary64 coordinates as bit patterns with arithmetic that
// rounds every operation by itself (a formula is evaluated exactly as its
// parentheses group it, never fused), the tolerant and exact comparisons,
// the shapes as plain structs and their conversion from and to the engine's
// value forms. For sql/types alone.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/types/types.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library::geo {

// A binary64 value as its bit pattern.
struct F {
  uint64_t b = 0;
};
inline F operator+(F a, F b) noexcept { return {fp::add64(a.b, b.b)}; }
inline F operator-(F a, F b) noexcept { return {fp::sub64(a.b, b.b)}; }
inline F operator*(F a, F b) noexcept { return {fp::mul64(a.b, b.b)}; }
inline F operator/(F a, F b) noexcept { return {fp::div64(a.b, b.b)}; }

inline constexpr uint64_t kSignBit = uint64_t{1} << 63;
inline constexpr F kEps{0x3EB0C6F7A0B5ED8Dull};  // the binary64 nearest 1e-6
inline constexpr F kPi{0x400921FB54442D18ull};
inline constexpr F kZero{0}, kOne{0x3FF0000000000000ull}, kTwo{0x4000000000000000ull};

F from_int(int64_t n) noexcept;
inline F abs(F a) noexcept { return {a.b & ~kSignBit}; }
inline bool is_nan(F a) noexcept { return (a.b & ~kSignBit) > 0x7FF0000000000000ull; }
inline bool is_zero(F a) noexcept { return (a.b & ~kSignBit) == 0; }
inline F sqrt(F a) noexcept { return {fp::sqrt64(a.b)}; }

// Exact order: -0 equals +0, and every NaN, whatever its sign and payload,
// lies above +infinity and equals every other NaN (the float order of the
// comparison operators).
int cmp(F a, F b) noexcept;
// The tolerant comparisons: equal patterns, or a rounded difference of at
// most kEps in magnitude. A NaN on either side makes each of them false, as
// a float comparison is.
inline bool unordered(F a, F b) noexcept { return is_nan(a) || is_nan(b); }
bool eq(F a, F b) noexcept;
inline bool lt(F a, F b) noexcept { return !unordered(a, b) && !eq(a, b) && cmp(a, b) < 0; }
inline bool le(F a, F b) noexcept { return eq(a, b) || (!unordered(a, b) && cmp(a, b) < 0); }
inline bool gt(F a, F b) noexcept { return !unordered(a, b) && !eq(a, b) && cmp(a, b) > 0; }
inline bool ge(F a, F b) noexcept { return eq(a, b) || (!unordered(a, b) && cmp(a, b) > 0); }
// Exact equality in the float order (NaN equals NaN): what points and lines
// holding a NaN must meet to be equal.
inline bool same(F a, F b) noexcept { return cmp(a, b) == 0; }
// The first argument unless the second is strictly smaller (larger).
inline F min(F a, F b) noexcept { return cmp(a, b) <= 0 ? a : b; }
inline F max(F a, F b) noexcept { return cmp(a, b) >= 0 ? a : b; }
// sqrt((u * u) + (v * v)), without rescaling.
inline F hypot(F u, F v) noexcept { return sqrt((u * u) + (v * v)); }

struct Pt {
  F x, y;
};
struct Seg {
  Pt p, q;
};
struct Box {
  Pt h, l;  // the high corner (largest x and y), then the low corner
};
struct Line {
  F a, b, c;  // a*x + b*y + c = 0
};
struct Circle {
  Pt c;
  F r;
};
using Pts = std::vector<Pt>;
struct Path {
  bool closed = false;
  Pts pts;
};

inline bool pt_eq(Pt p, Pt q) noexcept {
  if (unordered(p.x, q.x) || unordered(p.y, q.y)) return same(p.x, q.x) && same(p.y, q.y);
  return eq(p.x, q.x) && eq(p.y, q.y);
}
inline F dist(Pt p, Pt q) noexcept { return hypot(p.x - q.x, p.y - q.y); }
inline Pt box_center(const Box& b) noexcept { return {(b.h.x + b.l.x) / kTwo, (b.h.y + b.l.y) / kTwo}; }
// The box of two corners, normalised by exact comparisons.
Box box_of(Pt p, Pt q) noexcept;
// The line through two points.
Line line_from(Pt p, Pt q) noexcept;
F box_area(const Box& b) noexcept;
F circle_area(const Circle& c) noexcept;
// The bounding box of the points by exact comparisons, ties keeping the
// earlier value; a box of NaN corners when there are none.
Box bbox(const Pts& pts, rt::Budget& budget);

// Edges of a point list: [i, i+1] for each pair, and the closing edge back
// to the first point only for a closed list of more than two points.
inline size_t edge_count(size_t n, bool closed) noexcept { return n < 2 ? 0 : (closed && n > 2 ? n : n - 1); }
inline Seg edge(const Pts& pts, size_t i) noexcept { return {pts[i], pts[i + 1 < pts.size() ? i + 1 : 0]}; }

// Value forms: a coordinate is a non-negative integer below 2^64; a malformed
// value raises, as any internal record of the wrong shape does.
F coord_of(const rt::Value& v);
Pt point_of(const rt::Value& v);
Seg seg_of(const rt::Value& v);
Box box_value_of(const rt::Value& v);
Line line_of(const rt::Value& v);
Circle circle_of(const rt::Value& v);
Pts points_of(const rt::Value& list, rt::Budget& budget);
Path path_of(const rt::Value& v, rt::Budget& budget);

rt::Value value_of(F f);
rt::Value value_of(Pt p);
rt::Value value_of(const Seg& s);
rt::Value value_of(const Box& b);
rt::Value value_of(const Line& l);
rt::Value value_of(const Circle& c);
rt::Value value_of(const Pts& pts, rt::Budget& budget);
rt::Value value_of(const Path& p, rt::Budget& budget);

// [true, value] of a float or a point.
rt::Value ok_of(F f);
rt::Value ok_of(Pt p);

// A budget for the loops over the points of one value or one pair.
rt::Budget point_budget();

}  // namespace pg_library::geo
