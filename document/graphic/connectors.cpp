// Connectors of diagram links: each link's connector mark is rebuilt from
// the current boxes of the two marks it joins. Marks are indexed by name
// once per realisation (the last mark of a name wins).
#include <unordered_map>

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

using Point = std::array<Quanta, 2>;

// Builds a whole arrow and keeps its second child, the head, so connector heads share the geometry
// of ordinary arrows. The tail matters for direction, since the arrow's line is dropped; the
// caller makes sure that tail and tip differ.
Value head_towards(const Point& tail, const Point& tip, std::string_view colour, Quanta width,
                   std::string_view head_fill) {
  Value arrow = f_vg_arrow(tail[0], tail[1], tip[0], tip[1], colour, width);
  Value head = f_vg_seq(get(arrow, "children"))[1];
  head = vg_without(head, "stroke");
  return vg_put(head, "fill", node::map({key_entry("paint", paint_of(head_fill))}));
}

Value text_or(const Value& link, std::string_view key, std::string_view fallback) {
  Value v = get(link, key);
  if (kind_is(v, NodeKind::Absent)) return Value::text(fallback);
  return f_vk_display(v);
}

}  // namespace

Value diagram_of(const Value& document, const Value& subject_id) {
  Value diagram = get(document, "diagram");
  if (kind_is(diagram, NodeKind::Absent)) return diagram;
  // Ids are compared by their displayed text. A diagram that belongs to another graphic is
  // reported as absent, just like a missing one.
  if (display_key(diagram, "graphic").text_view() != rt::r_text(subject_id).text_view()) return node::absent();
  return diagram;
}

// Boxes are x, y, width, height. The connector leaves from the middle of one side of the first box
// and arrives at the middle of the facing side of the second.
Value f_vg_link_shape(const Box& from, const Box& to, std::string_view route, std::string_view heads,
                      std::string_view colour, Quanta width, std::string_view head_fill) {
  if (route != "straight" && route != "curved" && route != "elbow") rt::fail("Invalid connector routing");
  if (heads != "none" && heads != "end" && heads != "start" && heads != "both") rt::fail("Invalid connector arrows");
  auto centre = [](const Box& b) -> Point {
    return {checked_quanta(static_cast<__int128>(b[0]) + round_div(b[2], 2)),
            checked_quanta(static_cast<__int128>(b[1]) + round_div(b[3], 2))};
  };
  auto plus = [](Quanta a, Quanta b) { return checked_quanta(static_cast<__int128>(a) + b); };
  Point fc = centre(from), tc = centre(to);
  __int128 dx = static_cast<__int128>(tc[0]) - fc[0], dy = static_cast<__int128>(tc[1]) - fc[1];
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  // Compares the centre distances relative to the summed box sizes, cross-multiplied to avoid
  // division. Boxes {0,0,100,40} and {200,100,100,40} have dx 200 and dy 100; 100*200 >= 200*80,
  // so the link runs vertically although dx is larger. Ties, including equal centres, also go
  // vertical.
  bool vertical = dy * (static_cast<__int128>(from[2]) + to[2]) >= dx * (static_cast<__int128>(from[3]) + to[3]);
  Point start, end, bend1, bend2;
  if (vertical) {
    if (tc[1] >= fc[1]) {
      start = {fc[0], plus(from[1], from[3])};
      end = {tc[0], to[1]};
    } else {
      start = {fc[0], from[1]};
      end = {tc[0], plus(to[1], to[3])};
    }
    // Both bends sit halfway between the two sides. For the boxes above, start is (50,40), end is
    // (250,100) and m is 70, giving bends (50,70) and (250,70).
    Quanta m = round_div(static_cast<__int128>(start[1]) + end[1], 2);
    bend1 = {start[0], m};
    bend2 = {end[0], m};
  } else {
    if (tc[0] >= fc[0]) {
      start = {plus(from[0], from[2]), fc[1]};
      end = {to[0], tc[1]};
    } else {
      start = {from[0], fc[1]};
      end = {plus(to[0], to[2]), tc[1]};
    }
    Quanta m = round_div(static_cast<__int128>(start[0]) + end[0], 2);
    bend1 = {m, start[1]};
    bend2 = {m, end[1]};
  }
  Value line;
  // A head must point along the last stretch of the drawn route. For curves and elbows that
  // stretch begins at the nearest bend; a straight line uses its opposite end instead.
  Point end_tail = bend2, start_tail = bend1;
  if (route == "straight") {
    line = f_vg_shape("line", {key_entry("x1", f_vg_n(start[0])), key_entry("y1", f_vg_n(start[1])),
                               key_entry("x2", f_vg_n(end[0])), key_entry("y2", f_vg_n(end[1]))});
    end_tail = start;
    start_tail = end;
  } else if (route == "curved") {
    // Op 0 consumes one point and op 2 three, which matches the four points listed here; bounds_at
    // walks the ops with the same counts.
    line = f_vg_shape("path", {key_entry("ops", f_vg_array({0, 2}, false)),
                               key_entry("coords", f_vg_array({start[0], start[1], bend1[0], bend1[1], bend2[0],
                                                               bend2[1], end[0], end[1]},
                                                              true))});
  } else {
    line = f_vg_shape("polyline", {key_entry("points", node::seq({point_node(start[0], start[1]),
                                                                   point_node(bend1[0], bend1[1]),
                                                                   point_node(bend2[0], bend2[1]),
                                                                   point_node(end[0], end[1])}))});
  }
  ValueList children{f_vg_ink(line, colour, "none", width)};
  // Equal points give no direction, so the head is left out. This happens on bent routes when the
  // facing sides touch, because the bend then falls on the end point.
  if ((heads == "end" || heads == "both") && end_tail != end) {
    children.push_back(head_towards(end_tail, end, colour, width, head_fill));
  }
  if ((heads == "start" || heads == "both") && start_tail != start) {
    children.push_back(head_towards(start_tail, start, colour, width, head_fill));
  }
  return f_vg_shape("group", {key_entry("children", node::seq(std::move(children)))});
}

Value f_vg_links(const Value& document, const Value& subject_id, const ValueList& marks, Quanta quantum) {
  Value diagram = diagram_of(document, subject_id);
  const ValueList& links = f_vg_seq(get(diagram, "links"));
  ValueList out(marks);
  if (links.empty()) return Value::list(std::move(out));
  rt::Budget work = graphic_budget();
  std::unordered_map<std::string, size_t> by_name;
  for (size_t i = 0; i < marks.size(); ++i) {
    work.spend();
    by_name[mark_id(marks[i])] = i;
  }
  std::unordered_map<std::string, std::vector<const Value*>> links_by_id;
  for (const Value& link : links) {
    work.spend();
    // Links that share an id are kept together in document order, so of those whose two ends are
    // found, the last one decides the mark's children.
    links_by_id[std::string(display_key(link, "id").text_view())].push_back(&link);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    work.spend();
    auto named = links_by_id.find(mark_id(marks[i]));
    if (named == links_by_id.end()) continue;
    for (const Value* link : named->second) {
      auto from = by_name.find(std::string(display_key(*link, "from").text_view()));
      auto to = by_name.find(std::string(display_key(*link, "to").text_view()));
      // A link with an unknown end leaves its mark as it was. The index holds just the marks
      // passed in, not marks nested inside their groups.
      if (from == by_name.end() || to == by_name.end()) continue;
      // Boxes are read from the incoming marks, not from out, so the result does not depend on the
      // order in which connectors are rebuilt.
      Box fb = f_vg_bounds(marks[from->second], quantum), tb = f_vg_bounds(marks[to->second], quantum);
      Value colour = text_or(*link, "colour", "");
      Value width_node = get(*link, "width");
      Quanta width = kind_is(width_node, NodeKind::Absent) ? 20000 : connector_width(width_node);
      Value head_fill = text_or(*link, "head-fill", colour.text_view());
      // The temporaries behind these text views live until the end of this full expression, so the
      // views stay valid throughout the call.
      Value shape = f_vg_link_shape(fb, tb, text_or(*link, "route", "straight").text_view(),
                                    text_or(*link, "heads", "end").text_view(), colour.text_view(), width,
                                    head_fill.text_view());
      // The measured boxes already include the transforms of the joined marks, so the new children
      // are in scene coordinates. Keeping the connector's old transform would shift them a second
      // time.
      out[i] = vg_put(vg_without(out[i], "transform"), "children", get(shape, "children"));
    }
  }
  return Value::list(std::move(out));
}


// The diagram names the graphic to realise. Without a document or that graphic, the input comes
// back unchanged; otherwise the scene is replaced by the realised marks.
Value f_vm_prepare(const Value& document) {
  if (kind_is(document, NodeKind::Absent)) return document;
  Value id = display_key(get(document, "diagram"), "graphic");
  Value subject = f_vk_get(document, id);
  if (kind_is(subject, NodeKind::Absent)) return document;
  Quanta quantum = subject_quantum(subject);
  Value realised = f_vg_links(document, id, f_vg_seq_at(subject, "scene"), quantum);
  return f_vk_set(document, id, vg_put(subject, "scene", node::seq(ValueList(realised.items()))));
}

}  // namespace velmar
