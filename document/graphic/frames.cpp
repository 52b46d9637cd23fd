// Canvas frames: the page border and canvas colour of a graphic, kept in the
// "canvas-frames" companion and shown by two generated marks, a background
// rect at the back and a frame group at the front.
#include "document/graphic/marks.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

Value frame_entry(const Value& document, const Value& subject_id) {
  return f_vk_get(vk_get(vk_get(document, "canvas-frames"), "subjects"), subject_id);
}

// Accepts an image that covers the canvas exactly from its origin. Any transform present rules it
// out, even an identity one, because the raw fields are compared without applying a matrix.
bool f_vg_backdrop(const Value& subject, const Value& mark) {
  if (role_of(mark) != "image") return false;
  if (!kind_is(vk_get(mark, "transform"), NodeKind::Absent)) return false;
  Value space = vk_get(subject, "space");
  return f_vg_num(mark, "x", 0) == 0 && f_vg_num(mark, "y", 0) == 0 &&
         f_vg_num(mark, "width", 0) == f_vg_num(space, "width", 0) &&
         f_vg_num(mark, "height", 0) == f_vg_num(space, "height", 0);
}

Value f_vg_canvas_frame(const Value& document, const Value& subject_id) {
  Value entry = frame_entry(document, subject_id);
  if (kind_is(entry, NodeKind::Absent)) return document;
  Value subject = f_vk_get(document, subject_id);
  std::string border(display_key(entry, "border").text_view());
  Quanta thickness = f_vg_q(display_key(entry, "width"));
  if (border != "none" && border != "solid" && border != "double") rt::fail("Choose a supported canvas border");
  // Lengths here carry 10000 quanta per unit, so 1000000 is the limit of 100 named in the message.
  if (thickness <= 0 || thickness > 1000000) rt::fail("Border thickness must be greater than 0 and at most 100");
  std::string stroke(display_key(entry, "stroke").text_view());
  paint_of(stroke);
  std::vector<Quanta> insets;
  // A stroke is centred on its outline, so an inset of half the thickness keeps its outer edge on
  // the canvas edge. With thickness 20000 a double border has insets 10000 and 50000: the strokes
  // cover 0 to 20000 and 40000 to 60000, leaving a gap as wide as one stroke.
  Quanta half = round_div(thickness, 2);
  if (border == "none") insets = {0};
  if (border == "solid") insets = {half};
  if (border == "double") insets = {half, round_div(static_cast<__int128>(thickness) * 5, 2)};
  Value space = vk_get(subject, "space");
  Quanta width = f_vg_num(space, "width", 0), height = f_vg_num(space, "height", 0);
  ValueList rects;
  for (Quanta d : insets) {
    Quanta w = checked_quanta(static_cast<__int128>(width) - 2 * static_cast<__int128>(d));
    Quanta h = checked_quanta(static_cast<__int128>(height) - 2 * static_cast<__int128>(d));
    // Each inset counts on both sides. A 100000 wide canvas with a double border of thickness
    // 50000 has an inner inset of 125000, so the width would be -150000 and the call fails before
    // the document is changed.
    if (w <= 0 || h <= 0) rt::fail("Border is too thick for this canvas");
    Value rect = f_vg_shape("rect", {key_entry("x", f_vg_n(d)), key_entry("y", f_vg_n(d)),
                                     key_entry("width", f_vg_n(w)), key_entry("height", f_vg_n(h))});
    // Border "none" still yields one unstroked rect, so the frame mark exists in the scene with
    // its id.
    rects.push_back(f_vg_ink(rect, border == "none" ? "none" : stroke, "none", thickness));
  }
  std::string frame_id(display_key(entry, "id").text_view());
  Value background_id = vk_get(entry, "background-id");
  bool has_background = !kind_is(background_id, NodeKind::Absent);
  std::string background(f_vk_display(background_id).text_view());
  ValueList scene;
  if (has_background) {
    Value rect = f_vg_shape("rect", {key_entry("x", f_vg_n(0)), key_entry("y", f_vg_n(0)),
                                     key_entry("width", f_vg_n(width)), key_entry("height", f_vg_n(height))});
    rect = f_vg_ink(rect, "none", display_key(entry, "fill").text_view(), 0);
    scene.push_back(f_vg_named(rect, Value::text(background)));
  }
  rt::Budget work = graphic_budget();
  for (const Value& mark : f_vg_seq_at(subject, "scene")) {
    work.spend();
    std::string id = mark_id(mark);
    // Marks generated by an earlier run are dropped before fresh ones are added, so repeated runs
    // do not pile them up. The has_background test keeps the displayed text of an absent id from
    // matching a real mark.
    if (id == frame_id || (has_background && id == background)) continue;
    scene.push_back(mark);
  }
  Value group = f_vg_shape("group", {key_entry("children", node::seq(std::move(rects)))});
  // Later marks are drawn in front, so the frame goes last, after the background and the kept
  // marks.
  scene.push_back(f_vg_named(group, Value::text(frame_id)));
  Value changed = vg_put(subject, "scene", node::seq(std::move(scene)));
  return f_vk_set(document, subject_id, changed);
}

}  // namespace velmar
