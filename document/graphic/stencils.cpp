// Shape libraries and the stencil companion. The library table is fixed;
// each library shape is a group of inked parts and a label. The companion
// {"version": 1, "subjects": {subject id: {mark name: kind}}} records which
// marks are stencils; duplicates copy their entries, and every command
// rebuilds a subject's map from the marks still in its scene.
#include <algorithm>

#include "document/graphic/marks.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/graphic.h"
#include "document/records/generated/values.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// Each id here needs a branch in f_vg_library_shape. is_library_shape accepts whatever the table
// lists, so an id without a branch would be recognised as a tool and then fail with "Unknown
// graphic command".
struct Shape {
  const char* id;
  const char* label;
};
struct Library {
  const char* id;
  const char* label;
  const char* description;
  // The loops over a library visit all four slots, so each library must fill all four. A shorter
  // list would still compile but leave null ids and labels that those loops would read as text.
  Shape shapes[4];
};
// Table order is visible to callers: f_vg_libraries and library_shape_ids both return their rows
// in this order.
constexpr Library kLibraries[] = {
    {"er",
     "Entity relationships",
     "Entities, relationships and attributes",
     {{"er-entity", "Entity"}, {"er-weak", "Weak entity"}, {"er-relationship", "Relationship"},
      {"er-attribute", "Attribute"}}},
    {"uml",
     "UML",
     "Classes, use cases, activities and actors",
     {{"uml-class", "Class"}, {"uml-use-case", "Use case"}, {"uml-activity", "Activity"}, {"uml-actor", "Actor"}}},
};

// The [key, value] form of the label's option list; the fields of a mark are built with key_entry
// instead.
Value pair_of(std::string_view key, std::string_view value) {
  return Value::list({Value::text(key), Value::text(value)});
}

Value rect(Quanta x, Quanta y, Quanta w, Quanta h, Quanta radius) {
  return f_vg_shape("rect", {key_entry("x", f_vg_n(x)), key_entry("y", f_vg_n(y)), key_entry("width", f_vg_n(w)),
                             key_entry("height", f_vg_n(h)), key_entry("radius", f_vg_n(radius))});
}

Value ellipse(Quanta cx, Quanta cy, Quanta rx, Quanta ry) {
  return f_vg_shape("ellipse", {key_entry("cx", f_vg_n(cx)), key_entry("cy", f_vg_n(cy)), key_entry("rx", f_vg_n(rx)),
                                key_entry("ry", f_vg_n(ry))});
}

Value line(Quanta x1, Quanta y1, Quanta x2, Quanta y2) {
  return f_vg_shape("line", {key_entry("x1", f_vg_n(x1)), key_entry("y1", f_vg_n(y1)), key_entry("x2", f_vg_n(x2)),
                             key_entry("y2", f_vg_n(y2))});
}

// Widened to 128 bits before adding, so that two large coordinates cannot wrap before
// checked_quanta sees the total.
Quanta sum(Quanta a, Quanta b) { return checked_quanta(static_cast<__int128>(a) + b); }

bool is_map(const Value& n) { return kind_is(strip(n), node::NodeKind::Map); }

// A companion or subject table that is no map (from a document made
// elsewhere) is started afresh rather than failing every edit.
Value companion_with(const Value& document, const Value& subject_id, const Value& kinds) {
  // The new tables are built from the inside out: subject map, subjects table, companion,
  // document. The input document is a const reference, so callers must carry on with the returned
  // value. Entries of other subjects are kept, while this subject's map is replaced whole by
  // `kinds`.
  Value companion = vk_get(document, "stencils");
  if (!is_map(companion)) {
    companion = node::map({key_entry("version", node::integer(1)), key_entry("subjects", node::map({}))});
  }
  Value subjects = vk_get(companion, "subjects");
  if (!is_map(subjects)) subjects = node::map({});
  subjects = f_vk_set(subjects, subject_id, kinds);
  return f_vk_set(document, Value::text("stencils"), vg_put(companion, "subjects", subjects));
}

// With `check`, a recorded class must hold a valid class text.
void collect(const Value& mark, const Value& kinds, int depth, rt::Budget& work, ValueList& out, bool check) {
  // The outermost mark has depth 0. Testing before the children are visited keeps the recursion
  // itself bounded.
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  work.spend();
  std::string name = mark_id(mark);
  // A mark without a name has no entry of its own, but its children are still visited below.
  if (!name.empty()) {
    Value kind = f_vk_get(kinds, Value::text(name));
    if (!kind_is(kind, node::NodeKind::Absent)) {
      if (check && f_vk_display(kind).text_view() == "uml-class") {
        // The text is read from the mark as it stands now, and a problem ends the whole walk with
        // that message instead of dropping the entry.
        std::string problem = uml_check(f_vg_class_caption(mark));
        if (!problem.empty()) rt::fail(problem);
      }
      // Pushed before the children are walked, so a group comes ahead of its descendants.
      out.push_back(Value::list({Value::text(name), kind}));
    }
  }
  // Marks other than groups are leaves.
  if (role_of(mark) != "group") return;
  for (const Value& child : f_vg_seq_at(mark, "children")) collect(child, kinds, depth + 1, work, out, check);
}

// The source's entries repeated for the copy, walking both by position.
Value copy_entries(Value document, const Value& subject_id, const Value& source, const Value& copy, int depth,
                   rt::Budget& work) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  work.spend();
  std::string name = mark_id(source);
  if (!name.empty()) {
    // The map is read again from the current document on each visit, since `document` already
    // holds the entries added for earlier marks.
    Value kind = f_vk_get(stencil_kinds(document, subject_id), Value::text(name));
    if (!kind_is(kind, node::NodeKind::Absent)) {
      // The kind is looked up under the source's name and stored under the name of the mark at the
      // same position in the copy.
      document = f_vg_stencil_set(document, subject_id, f_vg_id(copy), f_vk_display(kind).text_view());
    }
  }
  const ValueList& from = f_vg_seq_at(source, "children");
  const ValueList& to = f_vg_seq_at(copy, "children");
  // Stops at the shorter child list, so children without a counterpart are skipped instead of
  // being read out of range.
  for (size_t i = 0; i < std::min(from.size(), to.size()); ++i) {
    // Each call's result feeds the next one; ignoring it would lose the entries added by earlier
    // siblings.
    document = copy_entries(document, subject_id, from[i], to[i], depth + 1, work);
  }
  return document;
}

}  // namespace

// Each row is [id, label, description, [[shape id, shape label] ...]].
Value f_vg_libraries() {
  ValueList rows;
  for (const Library& library : kLibraries) {
    ValueList shapes;
    for (const Shape& shape : library.shapes) shapes.push_back(Value::list({Value::text(shape.id), Value::text(shape.label)}));
    rows.push_back(Value::list({Value::text(library.id), Value::text(library.label), Value::text(library.description),
                                Value::list(std::move(shapes))}));
  }
  return Value::list(std::move(rows));
}

bool is_library_shape(std::string_view tool) {
  for (const Library& library : kLibraries) {
    for (const Shape& shape : library.shapes) {
      if (tool == shape.id) return true;
    }
  }
  return false;
}

// The views point at string literals in the constant table, so they stay valid after the vector is
// gone.
std::vector<std::string_view> library_shape_ids() {
  std::vector<std::string_view> ids;
  for (const Library& library : kLibraries) {
    for (const Shape& shape : library.shapes) ids.emplace_back(shape.id);
  }
  return ids;
}

// Builds the outline parts for the box first, then adds one label as the last child of the group.
// The group gets neither a name nor a companion entry here; recording a kind is the work of
// f_vg_stencil_set.
Value f_vg_library_shape(std::string_view shape, Quanta x, Quanta y, Quanta w, Quanta h, const Value& options,
                         std::string_view stroke, std::string_view fill, Quanta width) {
  // Without a size option the text is a sixth of the box height, capped at 220000: a height of
  // 600000 gives 100000, and 1800000 would give 300000 and is cut to 220000.
  Quanta s = has_opt(options, "size") ? f_vg_q(opt_text(options, "size", "")) : std::min<Quanta>(round_div(h, 6), 220000);
  // Also covers the default size: a box of height 0 yields size 0 and is refused unless the
  // options give a size.
  if (s <= 0 || s > 5000000) rt::fail("Invalid text size");
  auto inked = [&](const Value& mark) { return f_vg_ink(mark, stroke, fill, width); };
  auto outlined = [&](const Value& mark) { return f_vg_ink(mark, stroke, "none", width); };
  Quanta half_w = round_div(w, 2), half_h = round_div(h, 2);
  // The baseline sits a third of the text size below the middle, because text rises from its
  // baseline. With y 0, height 600000 and size 100000 it is 300000 + 33333 = 333333. The class and
  // actor branches replace it.
  Quanta baseline = sum(sum(y, half_h), round_div(s, 3));
  ValueList parts;
  const char* text = nullptr;
  if (shape == "er-entity" || shape == "er-weak") {
    parts.push_back(inked(rect(x, y, w, h, 0)));
    if (shape == "er-weak") {
      // The inner frame is inset by a twelfth of the shorter side, taken off at both ends. A box
      // of 1200 by 600 gives d = 50 and an inner frame of 1100 by 500.
      Quanta d = w < h ? round_div(w, 12) : round_div(h, 12);
      Quanta iw = checked_quanta(static_cast<__int128>(w) - 2 * static_cast<__int128>(d));
      Quanta ih = checked_quanta(static_cast<__int128>(h) - 2 * static_cast<__int128>(d));
      parts.push_back(f_vg_ink(rect(sum(x, d), sum(y, d), iw, ih, 0), stroke, "none", width));
    }
    text = shape == "er-entity" ? "Entity" : "Weak entity";
  } else if (shape == "er-relationship") {
    // The diamond's corners are the midpoints of the box sides, in the order top, right, bottom,
    // left.
    Value points = node::seq({point_node(sum(x, half_w), y), point_node(sum(x, w), sum(y, half_h)),
                              point_node(sum(x, half_w), sum(y, h)), point_node(x, sum(y, half_h))});
    parts.push_back(inked(f_vg_shape("polygon", {key_entry("points", points)})));
    text = "Relationship";
  } else if (shape == "er-attribute" || shape == "uml-use-case") {
    parts.push_back(inked(ellipse(sum(x, half_w), sum(y, half_h), half_w, half_h)));
    text = shape == "er-attribute" ? "Attribute" : "Use case";
  } else if (shape == "uml-activity") {
    parts.push_back(inked(rect(x, y, w, h, round_div(h, 5))));
    text = "Activity";
  } else if (shape == "uml-class") {
    parts.push_back(inked(rect(x, y, w, h, 0)));
    // The divider lies half a text size below the first baseline. With y 0 and size 100000 the
    // baseline is 200000 and the divider 250000.
    Quanta e = sum(sum(y, checked_quanta(static_cast<__int128>(s) * 2)), round_div(s, 2));
    parts.push_back(outlined(line(x, e, sum(x, w), e)));
    // The default is itself a valid class text: a name, one attribute and one operation without
    // parameters.
    text = "ClassName\n+ member: Type\n+ operation()";
    baseline = sum(y, checked_quanta(static_cast<__int128>(s) * 2));
  } else if (shape == "uml-actor") {
    Quanta r = round_div(h, 10), c = sum(x, half_w);
    // Heights of the figure in steps of a tenth of the box height. For a height of 1000 at y 0 the
    // head spans 0 to 200, the body 200 to 500, the arms lie at 300, the feet at 800 and the
    // label's baseline at 1000.
    auto at = [&](int k) { return checked_quanta(static_cast<__int128>(y) + static_cast<__int128>(r) * k); };
    parts.push_back(inked(ellipse(c, at(1), r, r)));
    parts.push_back(outlined(line(c, at(2), c, at(5))));
    parts.push_back(outlined(line(x, at(3), sum(x, w), at(3))));
    parts.push_back(outlined(line(c, at(5), x, at(8))));
    parts.push_back(outlined(line(c, at(5), sum(x, w), at(8))));
    text = "Actor";
    baseline = sum(y, h);
  } else {
    rt::fail("Unknown graphic command");
  }
  ValueList label{pair_of("text", opt_text(options, "text", text).text_view()), pair_of("size", quanta_text(s)),
                  pair_of("anchor", "middle"), pair_of("stroke", stroke),
                  pair_of("font", opt_text(options, "font", "sans").text_view())};
  if (options.is_list()) {
    for (const Value& pair : options.items()) {
      std::string_view key = rt::r_text(graphic_args::option::key(pair)).text_view();
      // Only these keys pass through, as the caller's own pairs. Text, size and font were already
      // taken above, and other keys are left out of the label.
      for (const char* wanted : {"weight", "style", "direction", "outline", "outline-width"}) {
        if (key == wanted) label.push_back(pair);
      }
    }
  }
  parts.push_back(f_vg_label(sum(x, half_w), baseline, Value::list(std::move(label))));
  return f_vg_shape("group", {key_entry("children", node::seq(std::move(parts)))});
}

Value stencil_kinds(const Value& document, const Value& subject_id) {
  // A missing companion, subjects table or subject gives the same absent answer as a stored value
  // that is no map, so callers need only one test.
  Value kinds = f_vk_get(vk_get(vk_get(document, "stencils"), "subjects"), subject_id);
  return is_map(kinds) ? kinds : node::absent();
}

Value f_vg_stencil_set(const Value& document, const Value& subject_id, const Value& name, std::string_view kind) {
  Value kinds = stencil_kinds(document, subject_id);
  // The first stencil of a subject starts from an empty map; companion_with then creates whichever
  // outer tables are missing.
  if (kind_is(kinds, node::NodeKind::Absent)) kinds = node::map({});
  return companion_with(document, subject_id, f_vk_set(kinds, name, node::text(kind)));
}

ValueList f_vg_stencil_collect(const Value& mark, const Value& kinds) {
  rt::Budget work = graphic_budget();
  ValueList out;
  // Unchecked, so a class with an invalid text is still collected and does not fail the caller.
  collect(mark, kinds, 0, work, out, false);
  return out;
}

Value f_vg_stencil_copy(const Value& document, const Value& subject_id, const Value& source, const Value& copy) {
  // Without recorded stencils there is nothing to repeat, and the document is returned without
  // walking the marks.
  if (kind_is(stencil_kinds(document, subject_id), node::NodeKind::Absent)) return document;
  rt::Budget work = graphic_budget();
  return copy_entries(document, subject_id, source, copy, 0, work);
}

Value f_vg_stencil_prune(const Value& document, const Value& subject_id, const ValueList& marks) {
  Value kinds = stencil_kinds(document, subject_id);
  // A subject without a map stays without one; going on would create an empty companion in a
  // document that has no stencils.
  if (kind_is(kinds, node::NodeKind::Absent)) return document;
  rt::Budget work = graphic_budget();
  ValueList entries;
  // One budget covers all the marks together. Classes are checked here, so an invalid class text
  // fails the call before any new map is stored.
  for (const Value& mark : marks) collect(mark, kinds, 0, work, entries, true);
  ValueList pairs;
  for (const Value& entry : entries) pairs.push_back(key_entry(rec::stencil_entry::id(entry).text_view(), rec::stencil_entry::kind(entry)));
  // Only names met in `marks` are in the new map. If none were met, the subject's old map is
  // replaced by an empty one.
  return companion_with(document, subject_id, node::map(std::move(pairs)));
}

}  // namespace velmar
