// The marks of the drawing tools: boxes, labels, arrows and freehand trails.
// Arrow heads and trail controls are single exact quotients of big-enough
// integers; nothing is approximated.
#include <algorithm>

#include "document/graphic/marks.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/graphic.h"
#include "value/decimal.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// Builds the marks that a drawing tool leaves behind, from text options to finished nodes.
// f_vg_create reads the options, picks the builder for the tool, and has f_vg_ink add paint and
// stroke to the bare geometry. Lengths and products that could outgrow 64 bits are kept as runtime
// integers or in 128 bits, and are rounded and range-checked when they become quanta. Marks with
// several parts are returned as one group, with later children following the ones they belong on
// top of.
Value V(int64_t n) { return Value::integer(n); }
Value add(const Value& a, const Value& b) { return rt::r_add(a, b); }
Value sub(const Value& a, const Value& b) { return rt::r_sub(a, b); }
Value mul(const Value& a, const Value& b) { return rt::r_mul(a, b); }
// Quotient rounded half away from zero, as quanta.
Quanta quot(const Value& n, const Value& d) {
  int64_t out = 0;
  if (!rt::to_int64(round_quotient(n, d, Rounding::HalfUp), out) || out > kMaxQuanta || out < -kMaxQuanta) {
    rt::fail("Graphic coordinate is out of range");
  }
  return out;
}

Value line_mark(Quanta x1, Quanta y1, Quanta x2, Quanta y2) {
  return f_vg_shape("line", {key_entry("x1", f_vg_n(x1)), key_entry("y1", f_vg_n(y1)), key_entry("x2", f_vg_n(x2)),
                             key_entry("y2", f_vg_n(y2))});
}

Value points_seq(const std::vector<std::array<Quanta, 2>>& points) {
  ValueList items;
  for (const auto& p : points) items.push_back(point_node(p[0], p[1]));
  return node::seq(std::move(items));
}

Value group_of(ValueList children) { return f_vg_shape("group", {key_entry("children", node::seq(std::move(children)))}); }

// The options without their "anchor", with anchor "middle" added.
Value centred(const Value& options) {
  ValueList out;
  if (options.is_list()) {
    for (const Value& p : options.items()) {
      if (p.is_list() && !p.items().empty() && graphic_args::option::key(p).is_text() && graphic_args::option::key(p).text_view() == "anchor") continue;
      out.push_back(p);
    }
  }
  out.push_back(Value::list({Value::text("anchor"), Value::text("middle")}));
  return Value::list(std::move(out));
}

}  // namespace

// The limit of 1000000 quanta is 100 units. Zero is allowed unless `positive` is set, and f_vg_ink
// then leaves the stroke out.
Quanta stroke_width(const Value& text, bool positive) {
  Quanta w = f_vg_q(text);
  if (w < 0 || w > 1000000 || (positive && w == 0)) rt::fail("Stroke width must be between 0 and 100");
  return w;
}

// Takes either decimal text or a number node, and unlike stroke_width it refuses zero in every
// case.
Quanta connector_width(const Value& v) {
  Quanta w = v.is_text() ? f_vg_q(v) : number_quanta(v);
  if (w <= 0 || w > 1000000) rt::fail("Invalid connector width");
  return w;
}

// Gives the floor of the square root of an integer. Zero and negative integers skip the first
// branch and return 0, as the gap between the bounds is then at most 1.
Value f_vg_sqrt(const Value& n) {
  rt::Budget work = graphic_budget();
  if (n.is_int() && rt::is_positive(n)) {
    // Newton's steps down from a power of ten at or above the root reach the
    // floor of the root in a few quotients.
    Value x = V(1);
    // Multiplies by ten once for every two digits, rounded up, so the start is not below the root.
    // For 144 it is 100, and the steps go 50, 26, 15, 12.
    for (size_t digits = rt::integer_text(n).size(); digits > 0; digits = digits > 2 ? digits - 2 : 0) x = mul(x, V(10));
    while (true) {
      work.spend();
      Value next = rt::r_div(add(x, rt::r_div(n, x)), V(2));
      // From above, the steps fall until they reach the floor of the root. The first one that does
      // not fall ends the loop: for 144, 12 gives 12 again.
      if (!rt::lt(next, x)) return x;
      x = next;
    }
  }
  Value low = V(0);
  Value high = add(n, V(1));
  // Bisection that keeps low * low <= n < high * high for n of zero or more, until the bounds are
  // one apart.
  while (rt::lt(V(1), sub(high, low))) {
    work.spend();
    Value mid = rt::r_div(add(low, high), V(2));
    if (!rt::lt(n, mul(mid, mid))) low = mid; else high = mid;
  }
  return low;
}

// The head takes its size from the stroke width when the arrow is long enough, else from the
// arrow's length. For 100 units along x at width 2, the base lies 8 units behind the tip with
// corners 4 units to each side.
Value f_vg_arrow(Quanta x1, Quanta y1, Quanta x2, Quanta y2, std::string_view colour, Quanta width) {
  Value dx = sub(V(x2), V(x1)), dy = sub(V(y2), V(y1));
  Value e8 = V(100000000);
  // The factor 10^8 is squared under the root, so S is the length times 10^8, rounded down. That
  // keeps eight extra decimal digits for the quotients below.
  Value S = f_vg_sqrt(mul(add(mul(dx, dx), mul(dy, dy)), mul(e8, e8)));
  // S is zero when both ends coincide, and it is the divisor below.
  if (!rt::is_positive(S) || width <= 0) rt::fail("Drag a visible arrow with a positive stroke width");
  Value w = V(width);
  Quanta bx, by, c1x, c1y, c2x, c2y;
  // Tests whether the length is at least 10 widths. There the head is 4 widths long and 2 widths
  // to each side, which equals the 2/5 and 1/5 of the length used below, so its size does not jump
  // between the cases.
  if (!rt::lt(mul(V(2), S), mul(mul(V(20), w), e8))) {
    Value nx = sub(mul(V(x2), S), mul(mul(dx, mul(V(4), w)), e8));
    Value ny = sub(mul(V(y2), S), mul(mul(dy, mul(V(4), w)), e8));
    Value side = mul(mul(V(2), w), e8);
    bx = quot(nx, S);
    by = quot(ny, S);
    c1x = quot(sub(nx, mul(dy, side)), S);
    c1y = quot(add(ny, mul(dx, side)), S);
    c2x = quot(add(nx, mul(dy, side)), S);
    c2y = quot(sub(ny, mul(dx, side)), S);
  } else {
    // Everything is scaled by 5, so each coordinate is one quotient with one rounding. A 10-unit
    // arrow of width 2 gets its base at 6 units and corners 2 units to each side.
    Value nx = sub(mul(V(5), V(x2)), mul(V(2), dx));
    Value ny = sub(mul(V(5), V(y2)), mul(V(2), dy));
    bx = quot(nx, V(5));
    by = quot(ny, V(5));
    c1x = quot(sub(nx, dy), V(5));
    c1y = quot(add(ny, dx), V(5));
    c2x = quot(add(nx, dy), V(5));
    c2y = quot(sub(ny, dx), V(5));
  }
  // The shaft ends at the base of the head rather than at the tip, so a wide stroke does not cover
  // the point.
  Value shaft = f_vg_ink(line_mark(x1, y1, bx, by), colour, "none", width);
  Value head = f_vg_ink(f_vg_shape("polygon", {key_entry("points", points_seq({{x2, y2}, {c1x, c1y}, {c2x, c2y}}))}),
                        colour, colour, 0);
  return group_of({shaft, head});
}

Value f_vg_label(Quanta x, Quanta y, const Value& options) {
  std::vector<std::string> lines = split_text(opt_text(options, "text", "A new idea").text_view(), '\n');
  Quanta size = f_vg_q(opt_text(options, "size", "22"));
  if (size <= 0 || size > 5000000) rt::fail("Text size must be between 0 and 500");
  // Line pitch is 1.3 times the text size: size 22 is 220000 quanta and gives 286000, or 28.6
  // units.
  Quanta pitch = round_div(static_cast<__int128>(size) * 13, 10);
  Value font = f_vg_font(opt_text(options, "font", "sans").text_view());
  Value anchor = node::symbol(opt_text(options, "anchor", "start").text_view());
  Value weight = node::symbol(opt_text(options, "weight", "regular").text_view());
  Value style = node::symbol(opt_text(options, "style", "upright").text_view());
  Value direction = node::symbol(opt_text(options, "direction", "ltr").text_view());
  Value colour = opt_text(options, "stroke", "#263d35");
  Value outline = opt_text(options, "outline", "none");
  Quanta outline_width = f_vg_q(opt_text(options, "outline-width", "1"));
  ValueList marks;
  rt::Budget work = graphic_budget();
  for (size_t i = 0; i < lines.size(); ++i) {
    work.spend();
    // Formed in 128 bits, so many lines or a far-off start are refused by the range check instead
    // of wrapping.
    Quanta line_y = checked_quanta(static_cast<__int128>(y) + static_cast<__int128>(i) * pitch);
    Value mark = node::map({key_entry("x", f_vg_n(x)), key_entry("y", f_vg_n(line_y)),
                            key_entry("content", node::text(lines[i])), key_entry("font", font),
                            key_entry("size", f_vg_n(size)), key_entry("anchor", anchor), key_entry("weight", weight),
                            key_entry("role", node::symbol("text")), key_entry("style", style),
                            key_entry("direction", direction)});
    // For text the "stroke" option colours the letters and so is passed as the fill, while
    // "outline" is passed as the stroke. An outline width of 0 removes that stroke.
    marks.push_back(f_vg_ink(mark, outline.text_view(), colour.text_view(), outline_width));
  }
  // A single line stays a plain text mark. Splitting gives at least one line even for empty text,
  // so marks[0] exists.
  if (marks.size() == 1) return marks[0];
  return group_of(std::move(marks));
}

// Thins the points, then joins the kept ones with cubic curves that pass through each of them.
// `precision` is the divisor of all stored coordinates and must be positive.
Value f_vg_trail(const Value& trail, Quanta precision) {
  std::vector<std::array<Quanta, 2>> kept;
  rt::Budget work = graphic_budget();
  if (trail.is_list()) {
    for (const Value& pair : trail.items()) {
      work.spend();
      Quanta x = f_vg_q(graphic_args::point::x(pair));
      Quanta y = f_vg_q(graphic_args::point::y(pair));
      if (!kept.empty()) {
        __int128 ddx = x - kept.back()[0], ddy = y - kept.back()[1];
        // The limit is 20000 squared, so a point closer than 2 units to the last kept one is
        // dropped, the final point included. Comparing squares avoids a root, and 128 bits hold
        // the products.
        if (ddx * ddx + ddy * ddy < static_cast<__int128>(400000000)) continue;
      }
      kept.push_back({x, y});
    }
  }
  if (kept.empty()) rt::fail("Draw a stroke first");
  std::vector<int64_t> ops, coords;
  // Stores coordinates as counts of `precision`, not quanta. f_vg_array later refuses those that
  // do not fit 32 bits.
  auto put = [&](Quanta v) { coords.push_back(round_div(v, precision)); };
  if (kept.size() == 1) {
    // A single point is written twice, as a start and a line of no length, so that a tap still
    // leaves a path.
    ops = {0, 1};
    for (int k = 0; k < 2; ++k) put(kept[0][0]), put(kept[0][1]);
  } else {
    ops.push_back(0);
    put(kept[0][0]);
    put(kept[0][1]);
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
      work.spend();
      // At the ends the missing neighbour is replaced by the end point itself, so no index leaves
      // the list.
      const auto& p0 = kept[i == 0 ? 0 : i - 1];
      const auto& p1 = kept[i];
      const auto& p2 = kept[i + 1];
      const auto& p3 = kept[i + 2 < kept.size() ? i + 2 : i + 1];
      ops.push_back(2);
      // The controls are p1 + (p2 - p0) / 6 and p2 - (p3 - p1) / 6, the Catmull-Rom form, each as
      // one quotient. For x values 0, 60000 and 120000 the first segment gets controls at 10000
      // and 40000.
      for (int c = 0; c < 2; ++c) put(round_div(static_cast<__int128>(6) * p1[c] + p2[c] - p0[c], 6));
      for (int c = 0; c < 2; ++c) put(round_div(static_cast<__int128>(6) * p2[c] - p3[c] + p1[c], 6));
      put(p2[0]);
      put(p2[1]);
    }
  }
  return f_vg_shape("path", {key_entry("ops", f_vg_array(ops, false)), key_entry("coords", f_vg_array(coords, true))});
}

Value f_vg_create(const Value& options, Quanta precision) {
  std::string tool(opt_text(options, "tool", "rect").text_view());
  Quanta x = f_vg_q(opt_text(options, "x", "100")), y = f_vg_q(opt_text(options, "y", "100"));
  Quanta x2 = f_vg_q(opt_text(options, "x2", "300")), y2 = f_vg_q(opt_text(options, "y2", "200"));
  std::string stroke(opt_text(options, "stroke", "#365e50").text_view());
  std::string fill(opt_text(options, "fill", "#eef4e8").text_view());
  // The highlighter widens its stroke, so it needs one.
  Quanta width = stroke_width(opt_text(options, "width", "2"), tool == "highlighter");
  if (tool == "arrow") {
    Value arrow = f_vg_arrow(x, y, x2, y2, stroke, width);
    // Read again with the stroke colour as fallback, so an arrow without a "fill" option does not
    // take the pale default used for shapes.
    Value head_fill = opt_text(options, "fill", stroke);
    return f_vg_restyle(arrow, Value::list({Value::list({Value::text("fill"), head_fill})}), node::map({}));
  }
  if (tool == "text") return f_vg_label(x, y, options);
  if (tool == "pen" || tool == "highlighter") {
    Value path = f_vg_ink(f_vg_trail(f_vg_opt(options, "trail", Value::list()), precision), stroke, "none", width);
    if (tool == "pen") return path;
    // Exponent -2 with mantissa 35 is an opacity of 0.35.
    path = vg_put(path, "opacity", node::decimal(Value::native(-2), Value::native(35)));
    Value stroke_map = vk_get(path, "stroke");
    // The stroke is made six times as wide, so width 2 becomes 12. The stroke map exists because a
    // zero width was refused above for this tool.
    return vg_put(path, "stroke", vg_put(stroke_map, "width", f_vg_n(checked_quanta(static_cast<__int128>(width) * 6))));
  }
  if (tool == "line") return f_vg_ink(line_mark(x, y, x2, y2), stroke, "none", width);
  // Taking minimum and maximum lets a shape be dragged out in any direction. The tools that have
  // already returned keep their points in the given order.
  Quanta left = std::min(x, x2), top = std::min(y, y2);
  Quanta w = checked_quanta(static_cast<__int128>(std::max(x, x2)) - left);
  Quanta h = checked_quanta(static_cast<__int128>(std::max(y, y2)) - top);
  if (w <= 0 || h <= 0) rt::fail("Draw a shape with a visible size");
  if (is_library_shape(tool)) return f_vg_library_shape(tool, left, top, w, h, options, stroke, fill, width);
  if (tool == "image") {
    Value source = opt_text(options, "source", "");
    if (source.text_view().empty()) rt::fail("Select an image");
    return f_vg_shape("image", {key_entry("x", f_vg_n(left)), key_entry("y", f_vg_n(top)), key_entry("width", f_vg_n(w)),
                                key_entry("height", f_vg_n(h)), key_entry("source", node::text(source))});
  }
  // An odd size rounds up, so 5 quanta give a half of 3. The half is at most the full size, so the
  // sums with left and top below stay within range without another check.
  Quanta half_w = round_div(w, 2), half_h = round_div(h, 2);
  Value shape;
  if (tool == "ellipse") {
    shape = f_vg_shape("ellipse", {key_entry("cx", f_vg_n(left + half_w)), key_entry("cy", f_vg_n(top + half_h)),
                                   key_entry("rx", f_vg_n(half_w)), key_entry("ry", f_vg_n(half_h))});
  } else if (tool == "diamond") {
    shape = f_vg_shape("polygon", {key_entry("points", points_seq({{left + half_w, top},
                                                                   {left + w, top + half_h},
                                                                   {left + half_w, top + h},
                                                                   {left, top + half_h}}))});
  } else {
    // Any tool name not handled above ends here, "node" included, and gets a rectangle with a
    // corner radius of 14 units.
    shape = f_vg_shape("rect", {key_entry("x", f_vg_n(left)), key_entry("y", f_vg_n(top)), key_entry("width", f_vg_n(w)),
                                key_entry("height", f_vg_n(h)), key_entry("radius", f_vg_n(140000))});
  }
  shape = f_vg_ink(shape, stroke, fill, width);
  if (tool != "node" && tool != "diamond") return shape;
  // The label starts at the horizontal middle, 7 units below the vertical one, and the forced
  // "middle" anchor centres it there. Further lines run downward from that point.
  Value label = f_vg_label(left + half_w, checked_quanta(static_cast<__int128>(top) + half_h + 70000), centred(options));
  return group_of({shape, label});
}

}  // namespace velmar
