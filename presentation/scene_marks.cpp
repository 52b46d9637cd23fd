// The emission of scene marks: the mark kernel's items, whose coordinates
// are exact rationals, become SceneMark maps whose path coordinates are
// counts of quanta in a big-endian i32 array and whose positions and sizes
// are decimals on the quantum. Optional pairs are left out, never written
// null. A count is range-checked exactly before it is written, so no
// position wraps into the i32 range.
#include <string>

#include "presentation/limits.h"
#include "presentation/scene.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

namespace ratio = rec::ratio;
namespace point = rec::point;

// Both coordinates stay exact here; rounding to the quantum waits until after the transform.
Point item_point(const Value& p) { return {list_rational(point::x(p)), list_rational(point::y(p))}; }

// The mark is changed in place through the const reference. An empty name leaves the pair out
// instead of writing an empty text.
void set_name(const Value& mark, const Value& name) {
  if (!rt::r_text(name).text_view().empty()) f_pr_set(mark, "name", text_node(name.text_view()));
}

// A null paint means the key is left out, so a mark without the key is how "no fill" or "no
// stroke" is expressed.
void set_paint(const Value& mark, std::string_view key, const Value& paint) {
  if (!is_null(paint)) f_pr_set(mark, key, paint);
}

// Writes one item list under one placement. The first three fields are references to the arguments
// of f_pk_emit, so an Emitter must not outlive that call. The quantum is held twice: q as a
// rational for path coordinates, quantum_node for decimal positions and sizes.
struct Emitter {
  const Value& transform;
  const Value& k;
  const Value& quantum_node;
  Rational q;

  // The transform is applied to the exact point first and the result is put on the quantum last,
  // so rounding is not scaled up. x goes in before y: coords is a flat list of pairs.
  void place_point(const Value& p, std::vector<Value>& coords) const {
    Point t = f_pk_at(transform, k, item_point(p));
    coords.push_back(f_ps_place(t.x, q));
    coords.push_back(f_ps_place(t.y, q));
  }
  Value decimal(const Rational& r) const { return f_ps_decimal(r, quantum_node); }
  void corner(const Value& mark, const Point& at) const {
    f_pr_set(mark, "x", decimal(at.x));
    f_pr_set(mark, "y", decimal(at.y));
  }
  void size(const Value& mark, const Value& width, const Value& height) const {
    f_pr_set(mark, "width", decimal(list_rational(width)));
    f_pr_set(mark, "height", decimal(list_rational(height)));
  }

  // The range check in f_pm_array happens here, so a coordinate that is too large fails before the
  // mark reaches the output list.
  Value path(const Value& name, const std::vector<Value>& ops, const std::vector<Value>& coords, const Value& fill,
             const Value& stroke) const {
    Value mark = f_pm_role("path");
    set_name(mark, name);
    f_pr_set(mark, "ops", f_pm_array(ops, 1));
    f_pr_set(mark, "coords", f_pm_array(coords, 4));
    set_paint(mark, "fill", fill);
    set_paint(mark, "stroke", stroke);
    return mark;
  }

  // Turns all rings of the item into one path mark. A ring's first point gets op 0, its later
  // points op 1, and op 5 ends the ring without coordinates: a ring of three points gives ops 0,
  // 1, 1, 5 and six coordinates. An empty ring adds nothing, not even the closing op.
  void shape(const Value& item, ValueList& marks) const {
    namespace s = rec::shape_item;
    std::vector<Value> ops, coords;
    for (const Value& ring : rt::r_list(s::rings(item)).items()) {
      const ValueList& points = rt::r_list(ring).items();
      for (size_t i = 0; i < points.size(); ++i) {
        ops.push_back(Value::integer(i == 0 ? 0 : 1));
        place_point(points[i], coords);
      }
      if (!points.empty()) ops.push_back(Value::integer(5));
    }
    marks.push_back(path(s::name(item), ops, coords, s::fill(item), s::stroke(item)));
  }

  void path_item(const Value& item, ValueList& marks) const {
    namespace s = rec::path_item;
    // The item brings its own op codes, which are copied unchanged while its points go through the
    // transform. Ops and points must already agree, since path() takes them as two independent
    // lists.
    std::vector<Value> ops(rt::r_list(s::ops(item)).items().begin(), s::ops(item).items().end()), coords;
    for (const Value& p : rt::r_list(s::points(item)).items()) place_point(p, coords);
    marks.push_back(path(s::name(item), ops, coords, s::fill(item), s::stroke(item)));
  }

  void rect(const Value& item, ValueList& marks) const {
    namespace s = rec::rect_item;
    Value mark = f_pm_role("rect");
    set_name(mark, s::name(item));
    // Only the corner goes through the transform. The size is written as the item holds it,
    // without the transform's scale.
    corner(mark, f_pk_at(transform, k, {list_rational(s::x(item)), list_rational(s::y(item))}));
    size(mark, s::width(item), s::height(item));
    const Value& radius = s::radius(item);
    // The radius is left out both when it is null and when it does not read as a number.
    if (!is_null(f_pr_strip(radius))) {
      MaybeRational r = f_ps_rat(radius);
      if (r) f_pr_set(mark, "radius", decimal(*r));
    }
    set_paint(mark, "fill", s::fill(item));
    set_paint(mark, "stroke", s::stroke(item));
    marks.push_back(mark);
  }

  void image(const Value& item, ValueList& marks) const {
    namespace s = rec::image_item;
    // The placed corner is kept because a circular image needs it twice, for the image itself and
    // for its clipping circle.
    Point at = f_pk_at(transform, k, {list_rational(s::x(item)), list_rational(s::y(item))});
    Value mark = f_pm_role("image");
    corner(mark, at);
    size(mark, s::width(item), s::height(item));
    f_pr_set(mark, "source", s::picture(item));
    const Value& placement = f_pr_strip(s::placement(item));
    // A placement map has its pairs copied straight onto the image mark; a placement that is not a
    // map is ignored.
    if (is_map(placement)) {
      for (const Value& pair : node_items(placement)) f_pr_set(mark, pair_key(pair), pair_value(pair));
    }
    // A plain image carries the name itself. A circular one passes the name to the clipping group
    // instead, so the inner image stays unnamed.
    if (!rt::truth(s::circular(item))) {
      set_name(mark, s::name(item));
      marks.push_back(mark);
      return;
    }
    // Built from the same placed corner and unscaled size as the image, so the circle sits centred
    // in the image's box.
    Circle c = f_pm_circle(at.x, at.y, list_rational(s::width(item)), list_rational(s::height(item)), quantum_node);
    marks.push_back(f_pm_clipped(c, rt::r_text(s::name(item)).text_view(), mark));
    const Value& ring = f_pr_strip(s::ring(item));
    if (is_null(ring)) return;
    // The ring is a list whose first two entries are fill and stroke. Its outline reuses the
    // clip's arrays, so both follow the same edge, and it is appended after the clipped group.
    const ValueList& paints = f_pr_list(ring);
    if (paints.size() < 2) rt::fail("index out of bounds");
    Value outline = f_pm_outline(c);
    set_paint(outline, "fill", paints[0]);
    set_paint(outline, "stroke", paints[1]);
    marks.push_back(outline);
  }

  void text(const Value& item, ValueList& marks) const {
    namespace s = rec::text_item;
    Value mark = f_pm_role("text");
    set_name(mark, s::name(item));
    corner(mark, f_pk_at(transform, k, {list_rational(s::x(item)), list_rational(s::y(item))}));
    f_pr_set(mark, "anchor", s::anchor(item));
    f_pr_set(mark, "content", text_node(rt::r_text(s::content(item)).text_view()));
    f_pr_set(mark, "font", s::font(item));
    f_pr_set(mark, "size", s::font_size(item));
    f_pr_set(mark, "fill", s::fill(item));
    set_paint(mark, "stroke", s::stroke(item));
    marks.push_back(mark);
  }

  // Groups recurse on the C++ stack, and the depth test bounds that: top-level items are at depth
  // 0, a group's children one deeper. The same transform applies at each depth, so children hold
  // placed coordinates and not offsets from their group.
  void emit(const ValueList& items, ValueList& marks, int64_t depth) const {
    if (depth >= kDepthLimit) rt::fail("presentation depth limit");
    for (const Value& item : items) {
      std::string_view kind = rt::r_text(rec::shape_item::kind(item)).text_view();  // every item kind leads with its kind
      if (kind == "shape") {
        shape(item, marks);
      } else if (kind == "path") {
        path_item(item, marks);
      } else if (kind == "rect") {
        rect(item, marks);
      } else if (kind == "image") {
        image(item, marks);
      } else if (kind == "group") {
        namespace s = rec::group_item;
        // Children are collected in a list of their own, so the outer list gains a single group
        // mark. Unlike set_name, this branch writes the name even when it is empty.
        ValueList children;
        emit(rt::r_list(s::children(item)).items(), children, depth + 1);
        Value mark = f_pm_role("group");
        f_pr_set(mark, "name", text_node(rt::r_text(s::name(item)).text_view()));
        f_pr_set(mark, "children", seq_node(std::move(children)));
        marks.push_back(mark);
      } else {
        // There is no check for an unknown kind: whatever matched none of the names above is read
        // as a text item.
        text(item, marks);
      }
    }
  }
};

}  // namespace

// The pair is taken as it stands, without reduction to lowest terms.
Rational list_rational(const Value& r) { return {rt::r_int(ratio::num(r)), rt::r_int(ratio::den(r))}; }
Value rational_list(const Rational& r) { return Value::list({r.num, r.den}); }

Value f_pm_role(std::string_view role) {
  Value mark = map_node();
  f_pr_set(mark, "role", symbol_node(role));
  return mark;
}

// The clip takes the circle's arrays as they are, and the image becomes the group's single child.
Value f_pm_clipped(const Circle& circle, std::string_view name, const Value& image) {
  Value clip_path = map_node();
  f_pr_set(clip_path, "ops", circle.ops);
  f_pr_set(clip_path, "coords", circle.coords);
  Value clip = map_node();
  f_pr_set(clip, "paths", seq_node({clip_path}));
  Value group = f_pm_role("group");
  if (!name.empty()) f_pr_set(group, "name", text_node(name));
  f_pr_set(group, "clip", clip);
  f_pr_set(group, "children", seq_node({image}));
  return group;
}

Value f_pm_outline(const Circle& circle) {
  Value outline = f_pm_role("path");
  f_pr_set(outline, "ops", circle.ops);
  f_pr_set(outline, "coords", circle.coords);
  return outline;
}

// Width 4 writes big-endian signed words; another width writes one byte per integer, from 0 to
// 255. Values are compared with the limits before they are narrowed, so an oversized integer fails
// instead of being cut. An empty list gives an empty byte string.
Value f_pm_array(const std::vector<Value>& integers, int width) {
  static const Value low = Value::integer(-(int64_t{1} << 31)), high = Value::integer((int64_t{1} << 31) - 1);
  std::string raw;
  raw.reserve(integers.size() * static_cast<size_t>(width));
  for (const Value& v : integers) {
    // The result is dropped: the call stands for its check that v is an integer, ahead of the
    // comparisons and as_native.
    rt::r_int(v);
    if (width == 4) {
      if (rt::lt(v, low) || rt::lt(high, v)) rt::fail("path coordinate exceeds i32");
      // The unsigned cast keeps the two's complement bits and makes the shifts well defined for
      // negative values: 258 becomes 00 00 01 02, and -2 becomes ff ff ff fe.
      uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(v.as_native()));
      for (int shift = 24; shift >= 0; shift -= 8) raw.push_back(static_cast<char>(w >> shift & 0xff));
    } else {
      if (rt::is_negative(v)) rt::fail("remainder domain");
      if (rt::lt(Value::integer(255), v)) rt::fail("unsigned integer does not fit");
      raw.push_back(static_cast<char>(v.as_native()));
    }
  }
  return tagged_node(width == 4 ? "74" : "64", rt::node::bytes(raw));
}

// The radius is half the shorter side and the centre is that of the box, so a box that is not
// square leaves room on two sides. With x 0, y 0, w 100 and h 60, r is 30, the centre is (50, 30)
// and k is 16.569.
Circle f_pm_circle(const Rational& x, const Rational& y, const Rational& w, const Rational& h,
                   const Value& quantum_node) {
  Rational r = f_ps_less(h, w) ? f_pm_half(h) : f_pm_half(w);
  Rational cx = f_ps_add(x, f_pm_half(w)), cy = f_ps_add(y, f_pm_half(h));
  Rational k = f_ps_div(f_ps_mul(r, rational(5523)), rational(10000));
  Rational z = rational(0), nr = f_ps_sub(z, r), nk = f_ps_sub(z, k);
  // One start point, then two control points and an end point for each of the four segments: 13
  // points, matching ops 0, 2, 2, 2, 2, 5. k is the distance of a control point from its segment's
  // end. The last offset repeats the first, so both land on the same quantum and the curve meets
  // itself exactly.
  const Rational offsets[13][2] = {{r, z},   {r, k},   {k, r},   {z, r},   {nk, r},  {nr, k}, {nr, z},
                                   {nr, nk}, {nk, nr}, {z, nr},  {k, nr},  {r, nk},  {r, z}};
  MaybeRational q = f_ps_rat(quantum_node);
  if (!q) rt::fail("scene coordinate quantum must be a decimal");
  std::vector<Value> coords;
  for (const auto& o : offsets) {
    coords.push_back(f_ps_place(f_ps_add(cx, o[0]), *q));
    coords.push_back(f_ps_place(f_ps_add(cy, o[1]), *q));
  }
  std::vector<Value> ops;
  for (int code : {0, 2, 2, 2, 2, 5}) ops.push_back(Value::integer(code));
  return {f_pm_array(ops, 1), f_pm_array(coords, 4)};
}

// Scales the content, centres it in cell k and in the vertical band, and turns y over, so a larger
// p.y lands higher up. With cell width 100, content width 40, scale 2, content left 10 and k 1,
// p.x 20 gives 100 + (100 - 80) / 2 + 10 * 2 = 130. With a band from 0 to 50, content height 20
// and content top 30, p.y 25 gives 5 + 5 * 2 = 15.
Point f_pn_at(const Value& transform, const Value& k, const Point& p) {
  namespace t = rec::transform;
  Rational t0 = list_rational(t::cell_width(transform)), t1 = list_rational(t::content_width(transform));
  Rational t2 = list_rational(t::content_height(transform)), t3 = list_rational(t::scale(transform));
  Rational t4 = list_rational(t::content_left(transform)), t5 = list_rational(t::content_top(transform));
  Rational t6 = list_rational(t::band_top(transform)), t7 = list_rational(t::band_bottom(transform));
  Rational cell = f_ps_mul({rt::r_int(k), Value::integer(1)}, t0);
  Rational x = f_ps_add(f_ps_add(cell, f_pm_half(f_ps_sub(t0, f_ps_mul(t1, t3)))), f_ps_mul(f_ps_sub(p.x, t4), t3));
  Rational y = f_ps_add(f_ps_add(t6, f_pm_half(f_ps_sub(f_ps_sub(t7, t6), f_ps_mul(t2, t3)))),
                        f_ps_mul(f_ps_sub(t5, p.y), t3));
  return {x, y};
}

// k is not read when the transform is empty, so it matters only to callers that place cells.
Point f_pk_at(const Value& transform, const Value& k, const Point& p) {
  return rt::r_list(transform).items().empty() ? p : f_pn_at(transform, k, p);
}

void f_pk_emit(const ValueList& items, ValueList& marks, const Value& transform, const Value& k,
               const Value& quantum_node) {
  // The quantum is converted once, before the first item, so a bad one fails without adding marks.
  MaybeRational q = f_ps_rat(quantum_node);
  if (!q) rt::fail("scene coordinate quantum must be a decimal");
  Emitter{transform, k, quantum_node, *q}.emit(items, marks, 0);
}

}  // namespace presentation
