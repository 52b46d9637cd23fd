// Class stencils: a group [box, divider, rows] whose rows hold the lines of
// a class text. The layout wraps every row to the box's inner width (each
// code point one text size wide), stacks the chunks one line height apart,
// puts the divider under the class name and grows the box to fit; it never
// shrinks a box. Chunks keep the names of the chunks they replace, so names
// given to them survive relayouts. Walks over groups are bounded by
// kMaxGroupDepth and spend from the graphic budget.
#include <algorithm>

#include "document/graphic/marks.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// Converts class shapes to and from caption text and lays them out. f_vg_class_layout joins a row
// back into one string with flat and wraps it afresh, so the earlier chunking has no influence on
// the result. class_fault stands in front of it: the recursive tree lays a stencil out when its
// caption passes uml_check and a trial layout does not throw. f_vg_class_document runs tree over
// the recorded subjects and leaves faulty shapes alone, while settle_classes also marks them and
// drops them from the recorded kinds.
constexpr const char* kIncomplete = "Class shapes are missing their box, divider or text rows";

Value text_of(const std::u32string& t) {
  return Value::text_points(reinterpret_cast<const uint32_t*>(t.data()), t.size());
}

bool is_break(char32_t c) { return c == U' ' || c == U',' || c == U'('; }

const ValueList& children_of(const Value& mark) { return f_vg_seq_at(mark, "children"); }

// The text of a mark: a text mark's content, a group's children joined.
void flat_into(std::string& out, const Value& mark, int depth, rt::Budget& work) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  work.spend();
  if (role_of(mark) == "text") {
    out += f_vk_display(vk_get(mark, "content")).text_view();
    return;
  }
  if (role_of(mark) != "group") return;
  for (const Value& child : children_of(mark)) flat_into(out, child, depth + 1, work);
}

std::string flat(const Value& mark) {
  rt::Budget work = graphic_budget();
  std::string out;
  flat_into(out, mark, 0, work);
  return out;
}

const ValueList& parts_of(const Value& stencil) {
  const ValueList& parts = children_of(stencil);
  // Callers index parts 0 to 2 without a further check.
  if (parts.size() < 3) rt::fail(kIncomplete);
  return parts;
}

// The rows: the rows group's children, or the rows group itself when it is
// a single text mark.
ValueList rows_of(const Value& rows_group) {
  if (role_of(rows_group) == "text") return {rows_group};
  return children_of(rows_group);
}

Value with_name_of(Value mark, const Value& named) {
  Value name = vk_get(named, "name");
  // A missing name leaves the mark's own name in place. Callers that build marks from a template
  // therefore drop the template's name first, or it would be repeated on marks without a
  // predecessor.
  return kind_is(name, node::NodeKind::Absent) ? mark : vg_put(mark, "name", name);
}

Value group_named(ValueList children, const Value& named) {
  return with_name_of(f_vg_shape("group", {key_entry("children", node::seq(std::move(children)))}), named);
}

// The first text mark of a rows group, which styles every row.
Value row_template(const Value& rows_group) {
  Value first = f_vg_first(rows_group, true);
  if (kind_is(first, node::NodeKind::Absent)) rt::fail(kIncomplete);
  return first;
}

Value tree(const Value& mark, const Value& kinds, int depth, rt::Budget& work, std::vector<std::string>* faults);

}  // namespace

std::vector<std::u32string> f_vg_class_wrap(const std::u32string& t, Quanta width, Quanta advance) {
  std::vector<std::u32string> chunks;
  // An empty row still yields one empty chunk, so it takes up a line and keeps a text mark that
  // the next layout can use as its template.
  if (t.empty()) return {std::u32string()};
  rt::Budget work = graphic_budget();
  size_t r = 0;
  while (r < t.size()) {
    size_t e = r, last_break = 0;
    // With room for five code points, "ab cdef" stops at e = 5 with last_break = 3 and gives "ab "
    // and "cdef". The break character stays at the end of its chunk, so joining the chunks without
    // a separator restores the text.
    while (e < t.size() && static_cast<__int128>(e - r + 1) * advance <= width) {
      work.spend();
      if (is_break(t[e])) last_break = e + 1;
      ++e;
    }
    // Takes at least one code point even when the width is below one advance; otherwise r would
    // stand still and the loop would not end.
    if (e == r) e = r + 1;
    // When the rest of the text fits, it stays whole and the last break is ignored.
    if (e != t.size() && last_break > r) e = last_break;
    chunks.push_back(t.substr(r, e - r));
    r = e;
  }
  return chunks;
}

Value f_vg_class_layout(const Value& stencil) {
  const ValueList& parts = parts_of(stencil);
  const Value& box = parts[0];
  const Value& rows_group = parts[2];
  Value first = f_vg_first(rows_group, true);
  Quanta s = kind_is(first, node::NodeKind::Absent) ? 220000 : f_vg_num(first, "size", 220000);
  // For a size of 220000 the padding p is 132000 and the line height L is 308000.
  Quanta p = round_div(static_cast<__int128>(s) * 3, 5);
  Quanta L = round_div(static_cast<__int128>(s) * 14, 10);
  Quanta X = f_vg_num(box, "x", 0), Y = f_vg_num(box, "y", 0);
  // The minimum of two paddings plus one text size leaves an inner width of at least one code
  // point.
  Quanta W = std::max(f_vg_num(box, "width", 2000000), checked_quanta(static_cast<__int128>(p) * 2 + s));
  Quanta height = f_vg_num(box, "height", 1000000);
  Quanta inner = checked_quanta(static_cast<__int128>(W) - 2 * static_cast<__int128>(p));
  Quanta b = checked_quanta(static_cast<__int128>(Y) + p + s), d = b;
  ValueList rows = rows_of(rows_group);
  ValueList laid;
  rt::Budget work = graphic_budget();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Value& row = rows[i];
    // A row is styled by its own first text mark, and a row without one fails the layout.
    Value templ = row_template(row);
    ValueList old = role_of(row) == "group" ? children_of(row) : ValueList();
    Value anchor = node::symbol(i == 0 ? "middle" : "start");
    Value x = f_vg_n(i == 0 ? checked_quanta(static_cast<__int128>(X) + round_div(W, 2))
                            : checked_quanta(static_cast<__int128>(X) + p));
    std::vector<std::u32string> chunks = f_vg_class_wrap(rt::text_code_points(Value::text(flat(row))), inner, s);
    ValueList texts;
    for (size_t j = 0; j < chunks.size(); ++j) {
      work.spend();
      Value chunk = vg_without(templ, "name");
      chunk = vg_put(chunk, "content", node::text(text_of(chunks[j])));
      chunk = vg_put(vg_put(vg_put(chunk, "anchor", anchor), "x", x), "y", f_vg_n(b));
      // Names pass on by position; chunks beyond the old count stay unnamed, since the template's
      // name was removed above.
      if (j < old.size()) chunk = with_name_of(chunk, old[j]);
      texts.push_back(chunk);
      b = checked_quanta(static_cast<__int128>(b) + L);
    }
    laid.push_back(group_named(std::move(texts), row));
    // The divider goes half a line height above the next free baseline, and the following row
    // starts a padding and a text size below it. With Y = 0 and size 220000, a one-line name puts
    // the divider at 506000 and the next baseline at 858000.
    if (i == 0) {
      d = checked_quanta(static_cast<__int128>(b) - round_div(L, 2));
      b = checked_quanta(static_cast<__int128>(d) + p + s);
    }
  }
  // Here b is one line past the last baseline, hence the minus L. One member line after a one-line
  // name at size 220000 needs 1063333, so a box 1000000 high grows to that.
  Quanta needed = checked_quanta(static_cast<__int128>(b) - L + p + round_div(s, 3) - Y);
  Value new_box = vg_put(vg_put(box, "width", f_vg_n(W)), "height", f_vg_n(std::max(height, needed)));
  Value divider = parts[1];
  divider = vg_put(vg_put(divider, "x1", f_vg_n(X)), "y1", f_vg_n(d));
  divider = vg_put(vg_put(divider, "x2", f_vg_n(checked_quanta(static_cast<__int128>(X) + W))), "y2", f_vg_n(d));
  Value new_rows = group_named(std::move(laid), rows_group);
  return vg_put(stencil, "children", node::seq({new_box, divider, new_rows}));
}

Value f_vg_class_caption(const Value& stencil) {
  std::string caption;
  ValueList rows = rows_of(parts_of(stencil)[2]);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) caption += '\n';
    // Chunks of one row are joined without a line break, so wrapping does not show up as extra
    // lines in the caption.
    caption += flat(rows[i]);
  }
  return Value::text(caption);
}

Value f_vg_class_text(const Value& stencil, const Value& text) {
  const ValueList& parts = parts_of(stencil);
  Value templ = vg_without(row_template(parts[2]), "name");
  ValueList old = rows_of(parts[2]);
  ValueList rows;
  std::vector<std::string> lines = split_text(rt::r_text(text).text_view(), '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each line becomes a single unwrapped text mark in place of the old row; wrapping and
    // positions are left to a later layout. Old rows beyond the new line count are dropped.
    Value row = vg_put(templ, "content", node::text(lines[i]));
    rows.push_back(i < old.size() ? with_name_of(row, old[i]) : row);
  }
  return vg_put(stencil, "children", node::seq({parts[0], parts[1], group_named(std::move(rows), parts[2])}));
}

std::string class_fault(const Value& stencil) {
  try {
    std::string problem = uml_check(f_vg_class_caption(stencil));
    // The trial result is discarded; it serves to turn an ArgumentError from the layout into a
    // fault text.
    if (problem.empty()) f_vg_class_layout(stencil);
    return problem;
  } catch (const rt::ArgumentError& failure) {
    return failure.what();
  }
}

namespace {

// A sound recorded class laid out; one with a fault is kept as it stands,
// and, when faults are collected, named there and given a notice.
Value tree(const Value& mark, const Value& kinds, int depth, rt::Budget& work, std::vector<std::string>* faults) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  work.spend();
  std::string name = mark_id(mark);
  // The kinds are keyed by mark name, so an unnamed mark cannot count as a class, and a recorded
  // class is not searched for nested ones.
  if (!name.empty() && display_key(kinds, name).text_view() == "uml-class") {
    std::string fault = class_fault(mark);
    if (fault.empty()) return f_vg_class_layout(mark);
    if (!faults) return mark;
    faults->push_back(name);
    return vg_put(mark, "notice", node::text("Class shapes were kept as drawn: " + fault));
  }
  if (role_of(mark) != "group") return mark;
  ValueList children;
  for (const Value& child : children_of(mark)) children.push_back(tree(child, kinds, depth + 1, work, faults));
  return vg_put(mark, "children", node::seq(std::move(children)));
}

}  // namespace

Value f_vg_class_tree(const Value& mark, const Value& kinds) {
  rt::Budget work = graphic_budget();
  return tree(mark, kinds, 0, work, nullptr);
}

Value f_vg_class_document(const Value& document) {
  Value subjects = vk_get(vk_get(document, "stencils"), "subjects");
  if (!kind_is(strip(subjects), node::NodeKind::Map)) return document;
  Value out = document;
  rt::Budget work = graphic_budget();
  for (const Value& entry : map_entries(strip(subjects))) {
    Value id = f_vk_display(entry_key(entry));
    // Reads from out, not document, so that changes already made in this loop are carried along.
    Value subject = f_vk_get(out, id);
    Value scene = vk_get(subject, "scene");
    if (!kind_is(strip(scene), node::NodeKind::Seq)) continue;
    ValueList marks;
    for (const Value& mark : f_vg_seq(scene)) marks.push_back(tree(mark, entry_value(entry), 0, work, nullptr));
    out = f_vk_set(out, id, vg_put(subject, "scene", node::seq(std::move(marks))));
  }
  return out;
}

Value settle_classes(const Value& document, const Value& subject_id, ValueList& marks) {
  Value kinds = stencil_kinds(document, subject_id);
  if (kind_is(kinds, node::NodeKind::Absent)) return document;
  std::vector<std::string> faults;
  rt::Budget work = graphic_budget();
  // The marks are replaced in place for the caller; the returned document differs just in the
  // recorded kinds. A faulty shape loses its entry, so later passes treat it as an ordinary mark.
  for (Value& mark : marks) mark = tree(mark, kinds, 0, work, &faults);
  if (faults.empty()) return document;
  ValueList kept;
  for (const Value& entry : map_entries(strip(kinds))) {
    std::string name(f_vk_display(entry_key(entry)).text_view());
    if (std::find(faults.begin(), faults.end(), name) == faults.end()) kept.push_back(entry);
  }
  Value companion = vk_get(document, "stencils");
  Value subjects = f_vk_set(vk_get(companion, "subjects"), subject_id, node::map(std::move(kept)));
  return f_vk_set(document, Value::text("stencils"), vg_put(companion, "subjects", subjects));
}

}  // namespace velmar
