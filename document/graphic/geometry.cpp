// Matrices, transforms, mark boxes and the classifiers the studio relies on
// (arrow test, controls, caption test, shared-style lookup). Walks into
// groups are bounded by kMaxGroupDepth.
#include <algorithm>

#include "document/graphic/marks.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

[[noreturn]] void too_deep() { rt::fail("Graphic groups nest too deeply"); }

// The node with its annotation layers put back around a new inner value.
Value rewrap(const Value& original, Value inner) {
  std::vector<Value> layers;
  const Value* at = &original;
  while (is_annotation(*at)) {
    layers.push_back(node::seq_items(node::tag_content(*at))[0]);
    at = &node::seq_items(node::tag_content(*at))[1];
  }
  for (size_t i = layers.size(); i-- > 0;) {
    inner = node::tagged(node::kTagAnnotated, node::seq({layers[i], std::move(inner)}));
  }
  return inner;
}

// While points are gathered the box holds left, top, right, bottom, not width and height. The any
// flag lets the first point replace the zero box, so the origin does not slip into the result.
void add_point(bool& any, Box& box, Quanta x, Quanta y) {
  if (!any) {
    box = {x, y, x, y};
    any = true;
    return;
  }
  box[0] = std::min(box[0], x);
  box[1] = std::min(box[1], y);
  box[2] = std::max(box[2], x);
  box[3] = std::max(box[3], y);
}

Quanta sum(Quanta a, Quanta b) { return checked_quanta(static_cast<__int128>(a) + b); }

Box transformed(const Value* transform, bool any, const Box& box);

// The keys a mark's box reads, found in one pass over its entries.
enum BoxKey { kRole, kTransform, kX, kY, kWidth, kHeight, kCx, kCy, kRx, kRy, kX1, kY1, kX2, kY2, kBoxKeys };

// A null pointer means the key was not found; it is treated like a stored absent value.
Quanta num_or(const Value* v, Quanta fallback) {
  return !v || kind_is(*v, NodeKind::Absent) ? fallback : number_quanta(*v);
}

Box bounds_at(const Value& mark, Quanta quantum, int depth) {
  if (depth > kMaxGroupDepth) too_deep();
  // The key list below must keep the order of BoxKey, because each found field lands at the index
  // of its key.
  const Value* f[kBoxKeys] = {};
  fields_into(mark, {"role", "transform", "x", "y", "width", "height", "cx", "cy", "rx", "ry", "x1", "y1", "x2", "y2"},
              f);
  std::string_view role = f[kRole] ? symbol_word(*f[kRole]) : std::string_view();
  bool any = false;
  Box box{0, 0, 0, 0};
  if (role == "group") {
    std::vector<Box> boxes;
    for (const Value& child : f_vg_seq(get(mark, "children"))) boxes.push_back(bounds_at(child, quantum, depth + 1));
    // Returns here because group_bounds applies the group's transform itself; reaching the final
    // return would apply it twice.
    return group_bounds(mark, boxes);
  } else if (role == "ellipse") {
    Quanta cx = num_or(f[kCx], 0), cy = num_or(f[kCy], 0);
    Quanta rx = num_or(f[kRx], 0), ry = num_or(f[kRy], 0);
    add_point(any, box, sum(cx, -rx), sum(cy, -ry));
    add_point(any, box, sum(cx, rx), sum(cy, ry));
  } else if (role == "line") {
    add_point(any, box, num_or(f[kX1], 0), num_or(f[kY1], 0));
    add_point(any, box, num_or(f[kX2], 0), num_or(f[kY2], 0));
  } else if (role == "polygon" || role == "polyline") {
    for (const Value& p : f_vg_seq(get(mark, "points"))) add_point(any, box, f_vg_num(p, "x", 0), f_vg_num(p, "y", 0));
  } else if (role == "path") {
    Value ops_node = get(mark, "ops");
    Value coords_node = get(mark, "coords");
    std::vector<int64_t> ops = kind_is(ops_node, NodeKind::Absent) ? std::vector<int64_t>{} : typed_array(ops_node);
    std::vector<int64_t> coords =
        kind_is(coords_node, NodeKind::Absent) ? std::vector<int64_t>{} : typed_array(coords_node);
    size_t at = 0;
    auto take = [&](size_t points) {
      for (size_t k = 0; k < points; ++k) {
        if (at + 2 > coords.size()) rt::fail_index_out_of_bounds();
        // Path coordinates are stored as multiples of the quantum: a coordinate of 15 with quantum
        // 100 becomes 1500 quanta. Running out of coordinates fails instead of reading past the
        // array.
        add_point(any, box, checked_quanta(static_cast<__int128>(coords[at]) * quantum),
                  checked_quanta(static_cast<__int128>(coords[at + 1]) * quantum));
        at += 2;
      }
    };
    for (int64_t op : ops) {
      switch (op) {
        case 0:
        case 1: take(1); break;
        // Control points count like end points, so the box encloses the curve but may be larger
        // than it.
        case 2: take(3); break;
        case 3: take(2); break;
        case 4:
          // Five numbers that are not points are skipped, and the op contributes just its final
          // point.
          at += 5;
          take(1);
          break;
        default: break;
      }
    }
  } else if (role == "text") {
    Quanta size = f_vg_num(mark, "size", 180000);
    const Value* stored = field(mark, "content");
    Value content = stored ? f_vk_display(*stored) : Value::text("");
    __int128 units = static_cast<__int128>(rt::text_utf16(content).size());
    // The width is an estimate of 0.6 of the size per UTF-16 unit, so a character outside the
    // basic plane counts twice. Five units at size 180000 give 540000.
    Quanta advance = round_div(units * size * 6, 10);
    Quanta x = num_or(f[kX], 0), y = num_or(f[kY], 0);
    std::string anchor(f_vk_display(get(mark, "anchor")).text_view());
    bool symbol = is_tag(strip(get(mark, "anchor")), node::kTagSymbol);
    Quanta left = x;
    // The anchor takes effect when it is a symbol; plain text reading "middle" leaves the text
    // starting at x. With an advance of 540000 and x at 1000000, a middle anchor puts the left
    // edge at 730000.
    if (symbol && anchor == "middle") left = sum(x, -round_div(advance, 2));
    if (symbol && anchor == "end") left = sum(x, -advance);
    // y is the baseline: the box reaches one size above it and a quarter of the size below.
    add_point(any, box, left, sum(y, -size));
    add_point(any, box, sum(left, advance), sum(y, round_div(size, 4)));
  } else {
    Quanta x = num_or(f[kX], 0), y = num_or(f[kY], 0);
    add_point(any, box, x, y);
    add_point(any, box, sum(x, num_or(f[kWidth], 0)), sum(y, num_or(f[kHeight], 0)));
  }
  return transformed(f[kTransform], any, box);
}

}  // namespace

// Takes child boxes as x, y, width, height in the group's inner coordinates, unites them and then
// applies the group's transform. With no children the result is a zero box.
Box group_bounds(const Value& group, const std::vector<Box>& children) {
  bool any = false;
  Box box{0, 0, 0, 0};
  for (const Box& b : children) {
    add_point(any, box, b[0], b[1]);
    add_point(any, box, sum(b[0], b[2]), sum(b[1], b[3]));
  }
  return transformed(field(group, "transform"), any, box);
}

namespace {

Matrix matrix_of(const Value* t) {
  if (!t || kind_is(*t, NodeKind::Absent)) return kIdentity;
  static const char* const kKeys[] = {"a", "b", "c", "d", "e", "f"};
  Matrix m{};
  // An entry missing from the transform takes its identity value, so a map holding just e and f is
  // a pure translation.
  for (size_t i = 0; i < 6; ++i) m[i] = f_vg_num(*t, kKeys[i], kIdentity[i]);
  return m;
}

Box transformed(const Value* transform, bool any, const Box& box) {
  if (!any) return {0, 0, 0, 0};
  Matrix m = matrix_of(transform);
  bool moved = false;
  Box out{0, 0, 0, 0};
  // All four corners are mapped, since a rotation can turn any of them into an extreme. A quarter
  // turn (b 10000, c -10000, a and d 0) takes corners 0,0 to 40,20 into the box x -20, y 0, width
  // 20, height 40.
  for (auto [x, y] : {std::pair{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}}) {
    auto p = f_vg_point(m, x, y);
    add_point(moved, out, p[0], p[1]);
  }
  // Turns left, top, right, bottom into the x, y, width, height form that callers receive.
  return {out[0], out[1], sum(out[2], -out[0]), sum(out[3], -out[1])};
}

// Collects controls in order of first appearance without duplicates: a group of a text and a line
// gives ink, text, line. A group that passes the arrow test counts as one arrow and is not
// entered.
void controls_into(const Value& mark, std::vector<std::string>& out, int depth) {
  if (depth > kMaxGroupDepth) too_deep();
  std::string_view role = role_of(mark);
  if (role == "group" && !f_vg_arrow_like(mark)) {
    for (const Value& child : f_vg_seq(get(mark, "children"))) controls_into(child, out, depth + 1);
    return;
  }
  for (const std::string& c : f_vg_control_keys(role == "group" ? "arrow" : role)) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
}

bool captionable_at(const Value& mark, int depth) {
  if (depth > kMaxGroupDepth) too_deep();
  std::string_view role = role_of(mark);
  if (f_vg_captionable_role(role)) return true;
  // The arrow test must come before the walk, because an arrow's head is a polygon and would make
  // the whole arrow captionable.
  if (role != "group" || f_vg_arrow_like(mark)) return false;
  for (const Value& child : f_vg_seq(get(mark, "children"))) {
    if (captionable_at(child, depth + 1)) return true;
  }
  return false;
}

}  // namespace

Matrix f_vg_matrix(const Value& mark) { return matrix_of(field(mark, "transform")); }

// Entries a to d are scaled by 10000, while e and f are plain quanta. Both products are added in
// 128 bits and rounded once: a at 20000 with x at 300 gives 600 before e is added.
std::array<Quanta, 2> f_vg_point(const Matrix& m, Quanta x, Quanta y) {
  __int128 px = static_cast<__int128>(m[0]) * x + static_cast<__int128>(m[2]) * y;
  __int128 py = static_cast<__int128>(m[1]) * x + static_cast<__int128>(m[3]) * y;
  return {sum(round_div(px, 10000), m[4]), sum(round_div(py, 10000), m[5])};
}

// Applies M after any transform the mark's group already has. A mark that is not a group is first
// wrapped in one, and its own transform, if present, stays on the inner mark and acts first.
Value f_vg_transform(const Value& mark, const Matrix& M) {
  Value group = mark;
  if (role_of(mark) != "group") {
    // The id and annotation layers move to the wrapper, and the inner mark's name is cleared so
    // that two marks do not share one id.
    Value inner = f_vg_named(strip(mark), Value::text(""));
    Value wrapped = rewrap(mark, f_vg_shape("group", {key_entry("children", node::seq({inner}))}));
    group = f_vg_named(wrapped, f_vg_id(mark));
  }
  Matrix t = f_vg_matrix(group);
  auto entry = [](Quanta p, Quanta q, Quanta r, Quanta s) {
    return round_div(static_cast<__int128>(p) * q + static_cast<__int128>(r) * s, 10000);
  };
  Quanta a = entry(M[0], t[0], M[2], t[1]);
  Quanta b = entry(M[1], t[0], M[3], t[1]);
  Quanta c = entry(M[0], t[2], M[2], t[3]);
  Quanta d = entry(M[1], t[2], M[3], t[3]);
  // The old translation is itself moved by M: an e of 100 under a doubling M becomes 200, plus M's
  // own e.
  auto ef = f_vg_point(M, t[4], t[5]);
  Value matrix = node::map({key_entry("a", f_vg_n(a)), key_entry("b", f_vg_n(b)), key_entry("c", f_vg_n(c)),
                            key_entry("d", f_vg_n(d)), key_entry("e", f_vg_n(ef[0])), key_entry("f", f_vg_n(ef[1]))});
  return vg_put(group, "transform", matrix);
}

Value f_vg_edit_transform(const Value& mark, const Matrix& m, const Value& subject) {
  if (f_vg_arrow_like(mark)) return f_vg_rebuild_arrow(mark, m, subject);
  return f_vg_transform(mark, m);
}

Box f_vg_bounds(const Value& mark, Quanta quantum) { return bounds_at(mark, quantum, 0); }

bool f_vg_arrow_like(const Value& mark) {
  if (role_of(mark) != "group") return false;
  const ValueList& children = f_vg_seq(get(mark, "children"));
  if (children.size() != 2) return false;
  const Value& line = children[0];
  const Value& head = children[1];
  if (role_of(line) != "line" || role_of(head) != "polygon") return false;
  // The children are compared by raw coordinates below, so a transform on either would make the
  // comparison meaningless. A transform on the group itself is fine, as it moves both alike.
  if (!kind_is(get(line, "transform"), NodeKind::Absent) || !kind_is(get(head, "transform"), NodeKind::Absent)) {
    return false;
  }
  const ValueList& points = f_vg_seq(get(head, "points"));
  if (points.size() != 3) return false;
  Quanta mx = round_div(static_cast<__int128>(f_vg_num(points[1], "x", 0)) + f_vg_num(points[2], "x", 0), 2);
  Quanta my = round_div(static_cast<__int128>(f_vg_num(points[1], "y", 0)) + f_vg_num(points[2], "y", 0), 2);
  __int128 ex = static_cast<__int128>(mx) - f_vg_num(line, "x2", 0);
  __int128 ey = static_cast<__int128>(my) - f_vg_num(line, "y2", 0);
  // The midpoint of the head's base, points 1 and 2, must lie within 100 quanta of the line's end
  // on each axis. A base from (500,0) to (500,200) has midpoint (500,100), so a line ending at
  // (500,150) passes and one ending at (500,201) does not.
  return ex <= 100 && ex >= -100 && ey <= 100 && ey >= -100;
}

std::vector<std::string> f_vg_control_keys(std::string_view kind) {
  if (kind == "text") return {"ink", "text"};
  if (kind == "node") return {"ink", "line", "fill", "text"};
  if (kind == "arrow" || kind == "rect" || kind == "ellipse" || kind == "diamond" || kind == "polygon" ||
      kind == "path") {
    return {"ink", "line", "fill"};
  }
  if (kind == "line" || kind == "pen" || kind == "highlighter" || kind == "polyline") return {"ink", "line"};
  return {};
}

std::vector<std::string> f_vg_controls(const Value& mark) {
  std::vector<std::string> out;
  controls_into(mark, out, 0);
  return out;
}

bool f_vg_captionable(const Value& mark) { return captionable_at(mark, 0); }

bool f_vg_captionable_role(std::string_view role) {
  return role == "text" || role == "rect" || role == "ellipse" || role == "polygon";
}

// Accepts a reference whose text has exactly two parts, the first being "styles": "styles.title"
// yields "title", while "styles.a.b" is refused. The name is written on success and left untouched
// otherwise.
bool style_reference(const Value& value, std::string& name) {
  const Value& v = strip(value);
  if (!is_tag(v, node::kTagReference)) return false;
  const Value& target = node::tag_content(v);
  if (!kind_is(target, NodeKind::Text) || target.items().size() != 2 || !node::payload(target).is_text()) return false;
  std::vector<std::string> parts = split_text(node::payload(target).text_view(), '.');
  if (parts.size() != 2 || parts[0] != "styles") return false;
  name = parts[1];
  return true;
}

// Text marks keep their reference under "styled", other marks under "style". A mark without a
// valid reference is returned itself, so callers read its own fields as the style.
Value f_vg_style(const Value& mark, const Value& subject) {
  std::string name;
  if (!style_reference(get(mark, role_of(mark) == "text" ? "styled" : "style"), name)) return mark;
  return get(get(subject, "styles"), name);
}

}  // namespace velmar
