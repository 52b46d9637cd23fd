// Restyling marks: paints, widths and text settings land on leaves by the
// table of the appearance controls; several-line texts become and stay
// blocks of line marks; arrows keep their heads fitted to their shafts.
#include "document/graphic/marks.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/graphic.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

struct Setting {
  std::string key;
  Value value;  // a text
};
using Settings = std::vector<Setting>;

// Order and duplicates are kept, which matters because restyle_leaf applies the pairs in turn, so
// a later pair overwrites an earlier one, while first_setting answers the earliest. Anything but a
// list gives no settings.
Settings settings_of(const Value& list) {
  Settings out;
  if (!list.is_list()) return out;
  for (const Value& pair : list.items()) {
    const Value& k = rt::r_text(graphic_args::option::key(pair));
    out.push_back({std::string(k.text_view()), rt::r_text(graphic_args::option::value(pair))});
  }
  return out;
}

// The pointer reaches into the given vector, so it holds only while that vector lives unchanged.
// Null means the key was not set.
const Value* first_setting(const Settings& settings, std::string_view key) {
  for (const Setting& s : settings) {
    if (s.key == key) return &s.value;
  }
  return nullptr;
}

// A width setting: a number above 0 and at most 100, kept as typed.
Value width_setting(const Value& text) {
  Value number = f_vk_number(text);
  // Quanta are ten-thousandths of a unit: "2.5" becomes 25000, and the limit 1000000 is 100.
  Quanta q = number_quanta(number);
  if (q <= 0 || q > 1000000) rt::fail("Invalid stroke width");
  return number;
}

// Sets `entry` of the mark's `target` map ("fill" or "stroke"), creating it
// when missing.
Value set_in(const Value& mark, std::string_view target, std::string_view entry, const Value& value) {
  Value map = get(mark, target);
  if (kind_is(map, NodeKind::Absent)) {
    // A new map starts with paint "none", so setting only a width does not make an unpainted
    // stroke visible. A new stroke also gets a width of 2 (20000 quanta), which the entry put
    // below replaces when it is itself the width.
    ValueList pairs{key_entry("paint", node::symbol("none"))};
    if (target == "stroke") pairs.push_back(key_entry("width", f_vg_n(20000)));
    map = node::map(std::move(pairs));
  }
  return vg_put(mark, target, vg_put(map, entry, value));
}

Value symbol_setting(const Value& text, std::initializer_list<const char*> allowed, const char* message) {
  for (const char* a : allowed) {
    if (text.text_view() == a) return node::symbol(a);
  }
  rt::fail(message);
}

// Applies the settings to one mark without looking at children. A text keeps its paint style under
// "styled", because its "style" key holds upright or italic.
Value restyle_leaf(Value mark, const Settings& settings, const Value& subject) {
  bool text = role_of(mark) == "text";
  const char* style_key = text ? "styled" : "style";
  Value reference = get(mark, style_key);
  // A reference to a shared style is dissolved first: its entries are copied onto the mark and the
  // reference is dropped, so the settings change this mark and not the others that use the style.
  // This happens even when the settings are empty.
  if (is_tag(strip(reference), node::kTagReference)) {
    std::string name;
    if (!style_reference(reference, name)) rt::fail("Unsupported graphic style reference");
    mark = vg_without(mark, style_key);
    Value shared = get(get(subject, "styles"), name);
    if (kind_is(strip(shared), NodeKind::Map)) {
      for (const Value& e : map_entries(shared)) {
        const Value* key = text_key(entry_key(e));
        if (key) mark = vg_put(mark, key->text_view(), entry_value(e));
      }
    }
  }
  for (const Setting& s : settings) {
    const std::string& k = s.key;
    // On a text the stroke control colours the letters, so its paint goes to "fill"; the stroke of
    // a text is painted through "outline" instead.
    if (k == "stroke") {
      Value paint = f_vg_paint(s.value);
      mark = set_in(mark, text ? "fill" : "stroke", "paint", paint);
    } else if (k == "fill") {
      // The paint is parsed before the test for text, so an invalid value fails even on a mark
      // that ignores the setting. "outline" and "outline-width" work the same way.
      Value paint = f_vg_paint(s.value);
      if (!text) mark = set_in(mark, "fill", "paint", paint);
    } else if (k == "width") {
      mark = set_in(mark, "stroke", "width", width_setting(s.value));
    } else if (k == "outline") {
      Value paint = f_vg_paint(s.value);
      if (text) mark = set_in(mark, "stroke", "paint", paint);
    } else if (k == "outline-width") {
      Value width = width_setting(s.value);
      if (text) mark = set_in(mark, "stroke", "width", width);
    } else if (!text) {
      // The settings below concern texts only; other marks pass over them without checking their
      // values.
      continue;
    } else if (k == "font") {
      mark = vg_put(mark, "font", f_vg_font(s.value.text_view()));
    } else if (k == "size") {
      Value number = f_vk_number(s.value);
      Quanta q = number_quanta(number);
      // The upper limit of 5000000 quanta is a size of 500.
      if (q <= 0 || q > 5000000) rt::fail("Invalid text size");
      mark = vg_put(mark, "size", number);
    } else if (k == "anchor") {
      mark = vg_put(mark, "anchor", symbol_setting(s.value, {"start", "middle", "end"}, "Invalid text alignment"));
    } else if (k == "weight") {
      mark = vg_put(mark, "weight", symbol_setting(s.value, {"regular", "medium", "bold"}, "Invalid font weight"));
    } else if (k == "style") {
      mark = vg_put(mark, "style", symbol_setting(s.value, {"upright", "italic"}, "Invalid font style"));
    } else if (k == "direction") {
      mark = vg_put(mark, "direction", symbol_setting(s.value, {"ltr", "rtl"}, "Invalid text direction"));
    } else if (k == "text") {
      mark = vg_put(mark, "content", node::text(s.value));
    }
  }
  return mark;
}

Value with_children(const Value& group, ValueList children) {
  return vg_put(group, "children", node::seq(std::move(children)));
}

Value restyle_at(const Value& mark, const Settings& settings, const Value& subject, int depth);

// Rewrites a group of text marks, one mark for each line. The children must not be empty, since
// the first one supplies the position and the line pitch. The number of lines decides the number
// of marks: with three children and the text "a\nb", two marks remain.
Value restyle_block(const Value& group, const ValueList& children, const Settings& settings, const Value& subject) {
  std::vector<std::string> lines;
  if (const Value* t = first_setting(settings, "text")) {
    lines = split_text(t->text_view(), '\n');
  } else {
    // Without a new text the current contents are joined and split again, so a child that itself
    // holds a line break is spread over several marks: "a\nb" and "c" give three lines.
    std::string joined;
    for (size_t i = 0; i < children.size(); ++i) {
      if (i) joined += '\n';
      joined += display_key(children[i], "content").text_view();
    }
    lines = split_text(joined, '\n');
  }
  // The text setting is left out here because restyle_leaf would write the whole text into every
  // line.
  Settings others;
  for (const Setting& s : settings) {
    if (s.key != "text") others.push_back(s);
  }
  Value first = restyle_leaf(children[0], others, subject);
  // Size and position are read after restyling, so a new size also spaces the lines anew.
  Quanta size = f_vg_num(first, "size", 220000);
  Quanta x = f_vg_num(first, "x", 0), y = f_vg_num(first, "y", 0);
  // Lines stand 1.3 times the size apart: size 220000 gives a pitch of 286000, so a block starting
  // at y 100000 has its next lines at 386000 and 672000.
  Quanta pitch = round_div(static_cast<__int128>(size) * 13, 10);
  ValueList out;
  rt::Budget work = graphic_budget();
  for (size_t k = 0; k < lines.size(); ++k) {
    work.spend();
    // Existing lines keep their own formatting beneath the settings. Lines beyond them copy the
    // restyled first line, with an empty name in place of its own.
    Value line = k == 0 ? first
                 : k < children.size() ? restyle_leaf(children[k], others, subject)
                                       : f_vg_named(first, Value::text(""));
    line = vg_put(line, "content", node::text(lines[k]));
    line = vg_put(line, "x", f_vg_n(x));
    line = vg_put(line, "y", f_vg_n(checked_quanta(static_cast<__int128>(y) + static_cast<__int128>(k) * pitch)));
    out.push_back(line);
  }
  return with_children(group, std::move(out));
}

// Chooses the treatment by the kind of mark. Arrows are tested first because they have children
// too, and the walk over a group would hand every setting to both parts. Depth grows with each
// step down and is checked on entry.
Value restyle_at(const Value& mark, const Settings& settings, const Value& subject, int depth) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  std::string_view role = role_of(mark);
  if (f_vg_arrow_like(mark)) {
    // The shaft, child 0, takes stroke and width, and the head, child 1, takes fill; an arrow
    // ignores all other settings.
    Settings shaft_settings, head_settings;
    for (const Setting& s : settings) {
      if (s.key == "stroke" || s.key == "width") shaft_settings.push_back(s);
      if (s.key == "fill") head_settings.push_back(s);
    }
    const ValueList& children = f_vg_seq(get(mark, "children"));
    return with_children(mark, {restyle_leaf(children[0], shaft_settings, subject),
                                restyle_leaf(children[1], head_settings, subject)});
  }
  if (role == "text") {
    const Value* t = first_setting(settings, "text");
    Value content = t ? *t : display_key(mark, "content");
    // A text whose new or current content has several lines is wrapped in a group as its single
    // child, then restyled again as that group. The second pass finds only text children and ends
    // in restyle_block, which makes the remaining lines.
    if (split_text(content.text_view(), '\n').size() > 1) {
      Value inner = f_vg_named(strip(mark), Value::text(""));
      Value group = f_vg_shape("group", {key_entry("children", node::seq({inner}))});
      // The annotation and the name stay with the visible object.
      Value wrapped = mark;
      if (is_annotation(mark)) {
        wrapped = node::tagged(node::kTagAnnotated,
                               node::seq({node::seq_items(node::tag_content(mark))[0], group}));
      } else {
        wrapped = group;
      }
      return restyle_at(f_vg_named(wrapped, f_vg_id(mark)), settings, subject, depth + 1);
    }
  }
  if (role != "group") return restyle_leaf(mark, settings, subject);
  const ValueList& children = f_vg_seq(get(mark, "children"));
  // An empty group does not count as a block, since restyle_block reads the first child. One child
  // that is not a text is enough to have the children restyled one by one.
  bool block = !children.empty();
  for (const Value& c : children) block = block && role_of(c) == "text";
  if (block) return restyle_block(mark, children, settings, subject);
  ValueList out;
  for (const Value& c : children) out.push_back(restyle_at(c, settings, subject, depth + 1));
  return with_children(mark, std::move(out));
}

}  // namespace

Value f_vg_font(std::string_view value) {
  // A generic family stands alone as a symbol; any other name is kept as text with sans as its
  // fallback, so "Georgia" gives the text "Georgia" followed by the symbol sans.
  if (value == "sans" || value == "serif" || value == "mono") return node::seq({node::symbol(value)});
  return node::seq({node::text(value), node::symbol("sans")});
}

Value f_vg_restyle(const Value& mark, const Value& settings, const Value& subject) {
  return restyle_at(mark, settings_of(settings), subject, 0);
}

// Moves an arrow by computing its end points anew instead of storing a matrix. Marks that are not
// arrows come back unchanged, without m applied.
Value f_vg_rebuild_arrow(const Value& mark, const Matrix& m, const Value& subject) {
  if (!f_vg_arrow_like(mark)) return mark;
  const ValueList& children = f_vg_seq(get(mark, "children"));
  Value shaft = children[0], head = children[1];
  const ValueList& points = f_vg_seq(get(head, "points"));
  Matrix own = f_vg_matrix(mark);
  // The ends are the shaft's start and the head's first point. The arrow's own transform is
  // applied before m.
  auto start = f_vg_point(own, f_vg_num(shaft, "x1", 0), f_vg_num(shaft, "y1", 0));
  auto tip = f_vg_point(own, f_vg_num(points[0], "x", 0), f_vg_num(points[0], "y", 0));
  start = f_vg_point(m, start[0], start[1]);
  tip = f_vg_point(m, tip[0], tip[1]);
  // The width comes from the shaft's resolved style and does not pass through m: doubling an
  // arrow's length leaves a width of 20000 as it is, and the new head is built for that width.
  Quanta width = f_vg_num(get(f_vg_style(shaft, subject), "stroke"), "width", 20000);
  Value arrow = f_vg_arrow(start[0], start[1], tip[0], tip[1], "#000000", width);
  const ValueList& fresh = f_vg_seq(get(arrow, "children"));
  // Only coordinates are taken from the fresh arrow, so the black passed above never shows and
  // both parts keep their own styles.
  for (const char* k : {"x1", "y1", "x2", "y2"}) shaft = vg_put(shaft, k, get(fresh[0], k));
  head = vg_put(head, "points", get(fresh[1], "points"));
  // The new coordinates already contain the old transform; keeping it would apply it twice.
  return with_children(vg_without(mark, "transform"), {shaft, head});
}

}  // namespace velmar
