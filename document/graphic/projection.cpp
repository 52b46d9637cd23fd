// The painter projection of a graphic subject. Stored values are written
// from the document's own nodes; each mark's projected members (bounds, id,
// appearance, controls, caption test, style name, children, path operations,
// connection) replace the stored members of the same key where they stand
// and follow the others. Links are indexed by id once per projection.
#include "document/graphic/projection.h"

#include <functional>
#include <unordered_map>
#include <vector>

#include "document/graphic/marks.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "document/records/generated/values.h"
#include "value/decimal.h"
#include "value/node.h"
#include "value/quote.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

// Accepts a two-item node whose payload is text. It does not look at the kind, so callers that
// need an integer check that themselves.
std::string_view text_payload(const Value& n) {
  if (n.is_list() && n.items().size() == 2 && node::payload(n).is_text()) return node::payload(n).text_view();
  rt::fail("expected text");
}

// A decimal fraction with a small exponent and mantissa, written directly.
bool small_decimal_into(std::string& out, const Value& content) {
  // Each false return comes before the first append to out, so a caller can take the general path
  // without undoing anything.
  if (!kind_is(content, NodeKind::Seq) || node_items(content).size() != 2) return false;
  const ValueList& parts = node_items(content);
  std::string_view e = text_payload(parts[0]), m = text_payload(parts[1]);
  if (!kind_is(parts[0], NodeKind::Int) || !kind_is(parts[1], NodeKind::Int)) return false;
  // Three characters of exponent allow "-99" at most, so the int below cannot overflow. Larger
  // numbers are left to the general path.
  if (e.size() > 3 || m.empty() || m.size() > 19 || !rt::canonical_decimal(e) || !rt::canonical_decimal(m)) return false;
  int exp = 0;
  for (char c : e.substr(e[0] == '-' ? 1 : 0)) exp = exp * 10 + (c - '0');
  // Zero and positive exponents are left to the caller's general path.
  if (e[0] != '-') return false;
  bool negative = m[0] == '-';
  std::string_view digits = negative ? m.substr(1) : m;
  if (negative && digits == "0") return false;
  if (negative) out += '-';
  // With mantissa 25 and exponent -3, two digits are fewer than three places, so "0.", one zero
  // and "25" give 0.025.
  if (static_cast<int>(digits.size()) <= exp) {
    out += "0.";
    out.append(static_cast<size_t>(exp) - digits.size(), '0');
    out += digits;
    return true;
  }
  // With mantissa 1234 and exponent -2 this writes "12", then the point and "34" follow. Trailing
  // zeros of the mantissa are kept, so 150 with -2 gives 1.50.
  out += digits.substr(0, digits.size() - static_cast<size_t>(exp));
  if (exp > 0) {
    out += '.';
    out += digits.substr(digits.size() - static_cast<size_t>(exp));
  }
  return true;
}

// Tries the short form first, then works with integers of arbitrary size. A content that is not a
// sequence of two integers raises an error.
void decimal_into(std::string& out, const Value& d) {
  const Value& content = node::tag_content(d);
  if (small_decimal_into(out, content)) return;
  if (!kind_is(content, NodeKind::Seq) || node_items(content).size() != 2) {
    rt::fail("Graphic coordinate must be an exact number");
  }
  const ValueList& parts = node_items(content);
  if (!kind_is(parts[0], NodeKind::Int) || !kind_is(parts[1], NodeKind::Int)) {
    rt::fail("Graphic coordinate must be an exact number");
  }
  Value e = rt::decimal_value(text_payload(parts[0]));
  Value m = rt::decimal_value(text_payload(parts[1]));
  int64_t exp = 0;
  // The exponent is limited before pow10 is called, so a short stored text cannot ask for an
  // enormous power of ten.
  if (!rt::to_int64(e, exp) || exp > kDigitLimit || exp < -kDigitLimit) rt::fail("decimal digit limit exceeded");
  // A positive exponent multiplies out to an integer: mantissa 5 with exponent 3 gives 5000.
  // Otherwise the negated exponent becomes the number of decimal places.
  if (exp > 0) {
    out += rt::integer_text(rt::r_mul(m, pow10(exp)));
  } else {
    out += decimal_text(Decimal{m, -exp});
  }
}

// The display text of a stored value, with the common decimal written
// directly.
std::string display_of(const Value& v) {
  const Value& n = strip(v);
  if (is_tag(n, node::kTagDecimal)) {
    std::string out;
    if (small_decimal_into(out, node::tag_content(n))) return out;
  }
  return std::string(f_vk_display(n).text_view());
}

void write(std::string& out, const Value& n, int depth);

void map_into(std::string& out, const Value& map, int depth) {
  out += '{';
  bool first = true;
  for (const Value& e : map_entries(map)) {
    if (!first) out += ',';
    first = false;
    const Value& key = entry_key(e);
    const Value* k = text_key(key);
    // JSON keys must be strings, so a key that is not text is written as its display text.
    rt::quote_into(out, k ? k->text_view() : f_vk_display(key).text_view());
    out += ':';
    write(out, entry_value(e), depth + 1);
  }
  out += '}';
}

// Appends one node as JSON and calls itself for nested values. Each nesting step raises depth, and
// the limit stops runaway recursion with an error. Kinds without a case of their own become null.
void write(std::string& out, const Value& n, int depth) {
  if (depth > kMaxJsonDepth) rt::fail("Graphic value nests too deeply");
  switch (kind_of_node(n)) {
    case NodeKind::Text: rt::quote_into(out, text_payload(n)); return;
    case NodeKind::Int: out += text_payload(n); return;
    case NodeKind::Bool: out += rt::truth(rec::node::payload(n)) ? "true" : "false"; return;
    case NodeKind::Map: map_into(out, n, depth); return;
    case NodeKind::Seq: {
      out += '[';
      bool first = true;
      for (const Value& item : node_items(n)) {
        if (!first) out += ',';
        first = false;
        write(out, item, depth + 1);
      }
      out += ']';
      return;
    }
    case NodeKind::Tagged: break;
    default: out += "null"; return;
  }
  // From here on the node is tagged, and a tagged node must have three items before its content is
  // read.
  if (n.items().size() != 3) rt::fail("expected integer array");
  if (is_tag(n, node::kTagAnnotated)) {
    const Value& inner = rec::annotated::inner(rec::node::payload(node::tag_content(n)));
    if (kind_is(inner, NodeKind::Map)) {
      // An annotated map is written with an id member computed by f_vg_id, while other annotated
      // values are written as their inner value alone. Both count as one more nesting level.
      write(out, vg_put(inner, "id", node::text(f_vg_id(inner))), depth + 1);
    } else {
      write(out, inner, depth + 1);
    }
    return;
  }
  if (is_tag(n, node::kTagDecimal)) return decimal_into(out, n);
  if (is_tag(n, node::kTagReference)) {
    out += "{\"$ref\":";
    rt::quote_into(out, text_payload(node::tag_content(n)));
    out += '}';
    return;
  }
  if (is_tag(n, node::kTagSymbol) || is_tag(n, node::kTagIdentifier) ||
      is_tag(n, node::kTagTemporal)) {
    rt::quote_into(out, text_payload(node::tag_content(n)));
    return;
  }
  // A tag not handled above is read as a typed integer array and written as a list of plain
  // numbers.
  out += '[';
  bool first = true;
  for (int64_t v : typed_array(n)) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(v);
  }
  out += ']';
}

void names_into(std::string& out, const std::vector<std::string>& names) {
  out += '[';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    rt::quote_into(out, names[i]);
  }
  out += ']';
}

// An ordered set of string members: a later write keeps its position.
struct Members {
  std::vector<std::pair<std::string, std::string>> items;
  // Replacing a value leaves its key where it was first set, so later steps can override an
  // earlier one without changing the order of the output. The search is linear, which suits a
  // handful of members.
  void set(std::string_view key, std::string value) {
    for (auto& [k, v] : items) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    items.emplace_back(std::string(key), std::move(value));
  }
};

// The display text of a paint unless it is a reference.
bool paint_text(const Value& paint, std::string& out) {
  const Value& p = strip(paint);
  // On false, out is left untouched, so the callers must test the result before using the text.
  if (kind_is(p, NodeKind::Absent) || is_tag(p, node::kTagReference)) return false;
  out = std::string(f_vk_display(p).text_view());
  return true;
}

// The map that styles a mark whose style field (or nullptr) is known.
const Value& styled_by(const Value& mark, const Value* style_field, const Value& subject) {
  std::string name;
  // Without a named style the mark itself carries the paints; with one, the entry of that name in
  // the subject's styles is used instead.
  if (!style_field || !style_reference(*style_field, name)) return mark;
  return get(get(subject, "styles"), name);
}

// Reads one style map's fill and stroke in one pass.
void paints_of(const Value& style, const Value*& fill, const Value*& stroke) {
  const Value* f[2] = {nullptr, nullptr};
  fields_into(style, {"fill", "stroke"}, f);
  fill = f[0];
  stroke = f[1];
}

// Lets callers chain get and kind_is on a field that may be missing, without testing the pointer
// at each step.
const Value& or_absent(const Value* v) {
  static const Value kNone;
  return v ? *v : get(kNone, "");
}

// A mark's appearance; `role` and `style_field` are the mark's own, read by
// the caller. Marks other than groups are their own leaf or text.
Members appearance_of(const Value& mark, std::string_view role, const Value* style_field, const Value& subject) {
  Members m;
  bool group = role == "group";
  // A group is described by its first leaf and its first text, a text mark just by itself as text,
  // and another mark just by itself as leaf. A group can therefore fill in both halves below.
  Value leaf = group ? f_vg_first(mark, false) : role == "text" ? node::absent() : mark;
  Value text = group ? f_vg_first(mark, true) : role == "text" ? mark : node::absent();
  bool has_leaf = !kind_is(leaf, NodeKind::Absent), has_text = !kind_is(text, NodeKind::Absent);
  std::string s;
  const Value *fill = nullptr, *stroke_field = nullptr;
  if (has_leaf) {
    // The caller read style_field from the mark itself, so it cannot serve a group, whose leaf is
    // a different node with its own style.
    Value style = group ? f_vg_style(leaf, subject) : styled_by(mark, style_field, subject);
    paints_of(style, fill, stroke_field);
    // Declared outside the branch because fill may point into it; it has to live until the paint
    // is read below.
    Value head_style;
    if (group && f_vg_arrow_like(mark)) {
      head_style = f_vg_style(f_vg_seq(get(mark, "children"))[1], subject);
      // In an arrow-like group the shown fill comes from the second child, while stroke and width
      // still come from the first leaf.
      fill = field(head_style, "fill");
    }
    if (paint_text(get(or_absent(fill), "paint"), s)) m.set("fill", s);
    const Value& stroke = or_absent(stroke_field);
    if (paint_text(get(stroke, "paint"), s)) m.set("stroke", s);
    Value width = get(stroke, "width");
    if (!kind_is(width, NodeKind::Absent)) m.set("width", display_of(width));
  }
  if (!has_text) return m;
  Value style = group ? f_vg_style(text, subject) : styled_by(mark, style_field, subject);
  // Both pointers are set again here, since the style they pointed into ended with the block
  // above.
  paints_of(style, fill, stroke_field);
  // A text's fill is its ink, so it is shown under "stroke", and its real stroke goes to "outline"
  // below. In a group with both a leaf and a text, the text's ink overwrites the leaf's stroke but
  // keeps its position.
  if (paint_text(get(or_absent(fill), "paint"), s)) m.set("stroke", s);
  const Value* f[6] = {};
  fields_into(text, {"font", "size", "weight", "anchor", "direction", "style"}, f);
  const ValueList& font = f_vg_seq(or_absent(f[0]));
  // Font is a list of families, of which the first is shown.
  if (!font.empty()) m.set("font", std::string(f_vk_display(font[0]).text_view()));
  const char* const keys[] = {"size", "weight", "anchor", "direction", "style"};
  for (size_t i = 0; i < 5; ++i) {
    // Slot 0 of f is the font, so keys[i] belongs to f[i + 1].
    if (f[i + 1] && !kind_is(*f[i + 1], NodeKind::Absent)) m.set(keys[i], display_of(*f[i + 1]));
  }
  const Value& stroke = or_absent(stroke_field);
  if (paint_text(get(stroke, "paint"), s)) m.set("outline", s);
  Value width = get(stroke, "width");
  if (!kind_is(width, NodeKind::Absent)) m.set("outline-width", display_of(width));
  return m;
}

// Holds references and a pointer, so the subject, the budget and the stencil map must outlive it.
// The budget is shared by all marks of one projection, nested ones included.
struct Context {
  const Value& subject;
  Quanta quantum;
  rt::Budget& work;
  const Value* kinds = nullptr;  // the subject's stencil map, when it has one
};

void project_into(std::string& out, const Value& mark, const Context& cx, const std::vector<const Value*>* links,
                  int depth, const Box* known = nullptr);

// Projected members by key, in the order they are set.
struct Projected {
  std::vector<std::pair<std::string, std::string>> members;
  void set(std::string_view key, std::string value) {
    for (auto& [k, v] : members) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    members.emplace_back(std::string(key), std::move(value));
  }
};

std::string members_json(const Members& m) {
  std::string s = "{";
  for (size_t i = 0; i < m.items.size(); ++i) {
    if (i) s += ',';
    rt::quote_into(s, m.items[i].first);
    s += ':';
    rt::quote_into(s, m.items[i].second);
  }
  s += '}';
  return s;
}

// Computes the projected members into p first, then writes the mark's stored entries with those
// members put in place. A parent group passes the child's box in known, and links is null for a
// mark without connections.
void project_into(std::string& out, const Value& mark_node, const Context& cx, const std::vector<const Value*>* links,
                  int depth, const Box* known) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  cx.work.spend();
  const Value& mark = strip(mark_node);
  if (!kind_is(mark, NodeKind::Map)) rt::fail("Expected a map");
  // The mark's own fields read here, in one pass.
  const Value* own[4] = {nullptr, nullptr, nullptr, nullptr};
  fields_into(mark, {"role", "name", "style", "styled"}, own);
  std::string_view role = own[0] ? symbol_word(*own[0]) : std::string_view();
  // A text mark keeps its style reference under "styled", other roles under "style".
  const Value* style_field = own[role == "text" ? 3 : 2];
  Projected p;
  // A group's children are boxed once: for its own box and for theirs.
  std::vector<Box> child_boxes;
  Box b{};
  // A box handed down by the parent is reused instead of being measured again. child_boxes then
  // stays empty, and emit fills it if this mark is a group.
  if (known) {
    b = *known;
  } else if (role == "group") {
    for (const Value& child : f_vg_seq(get(mark, "children"))) child_boxes.push_back(f_vg_bounds(child, cx.quantum));
    b = group_bounds(mark, child_boxes);
  } else {
    b = f_vg_bounds(mark, cx.quantum);
  }
  std::string bounds = "[";
  for (int i = 0; i < 4; ++i) {
    if (i) bounds += ',';
    quanta_into(bounds, b[static_cast<size_t>(i)]);
  }
  bounds += ']';
  p.set("bounds", std::move(bounds));
  std::string id;
  rt::quote_into(id, name_text(own[1]));
  p.set("id", std::move(id));
  Members appearance = appearance_of(mark, role, style_field, cx.subject);
  std::vector<std::string> controls = role == "group" ? f_vg_controls(mark) : f_vg_control_keys(role);
  if (links) {
    // When several links share this id, each pass overwrites the one before, so the last link
    // decides the route, heads and fill.
    for (const Value* link : *links) {
      controls = {"ink", "line", "fill", "connector"};
      Value route = get(*link, "route"), heads = get(*link, "heads"), fill = get(*link, "head-fill");
      appearance.set("route", kind_is(route, NodeKind::Absent) ? std::string("straight")
                                                                : std::string(f_vk_display(route).text_view()));
      appearance.set("heads", kind_is(heads, NodeKind::Absent) ? std::string("end")
                                                                : std::string(f_vk_display(heads).text_view()));
      // The head takes the link's own colour when no head fill is stored.
      if (kind_is(fill, NodeKind::Absent)) fill = get(*link, "colour");
      appearance.set("fill", std::string(f_vk_display(fill).text_view()));
    }
  }
  // Serialised only after the link loop, which may still change route, heads and fill.
  p.set("appearance", members_json(appearance));
  std::string names;
  names_into(names, controls);
  p.set("controls", std::move(names));
  bool captionable = role == "group" ? f_vg_captionable(mark) : f_vg_captionable_role(role);
  p.set("can-caption", captionable ? "true" : "false");
  const char* style_key = role == "text" ? "styled" : "style";
  std::string style_name;
  if (style_field && style_reference(*style_field, style_name)) {
    std::string s;
    rt::quote_into(s, style_name);
    p.set(style_key, std::move(s));
  }
  // The children are projected straight into the output where they stand.
  if (role == "group") p.set("children", std::string());
  if (role == "path") {
    static const char* const kOps[] = {"move", "line", "cubic", "quad", "arc", "close"};
    Value ops_node = get(mark, "ops"), coords_node = get(mark, "coords");
    std::string ops = "[";
    if (!kind_is(ops_node, NodeKind::Absent)) {
      bool first = true;
      for (int64_t op : typed_array(ops_node)) {
        cx.work.spend();
        // The operation is an index into kOps, whose six names cover 0 to 5; anything else must
        // fail before the lookup.
        if (op < 0 || op > 5) rt::fail_index_out_of_bounds();
        if (!first) ops += ',';
        first = false;
        ops += '"';
        ops += kOps[op];
        ops += '"';
      }
    }
    ops += ']';
    p.set("ops", std::move(ops));
    std::string coords = "[";
    if (!kind_is(coords_node, NodeKind::Absent)) {
      bool first = true;
      for (int64_t c : typed_array(coords_node)) {
        cx.work.spend();
        if (!first) coords += ',';
        first = false;
        // Stored coordinates are multiples of the subject's quantum. The product is formed in 128
        // bits so that checked_quanta receives it without overflow.
        quanta_into(coords, checked_quanta(static_cast<__int128>(c) * cx.quantum));
      }
    }
    coords += ']';
    p.set("coords", std::move(coords));
  }
  // Stencil and caption depend on the stencil map, so they are left out when the subject has none
  // and when a single mark is projected.
  if (cx.kinds) {
    std::string name = name_text(own[1]);
    Value kind = name.empty() ? Value() : display_key(*cx.kinds, name);
    if (kind.is_text() && !kind.text_view().empty()) {
      std::string text;
      rt::quote_into(text, kind.text_view());
      p.set("stencil", std::move(text));
      // The class caption is computed only if class_fault reports nothing for the mark.
      if (kind.text_view() == "uml-class" && class_fault(mark).empty()) {
        std::string caption;
        rt::quote_into(caption, f_vg_class_caption(mark).text_view());
        p.set("caption", std::move(caption));
      }
    }
  }
  if (links) {
    for (const Value* link : *links) {
      std::string record;
      write(record, *link, 0);
      // The same key is set for each link, so the last link's record is the one that remains.
      p.set("connection", std::move(record));
    }
  }
  // Writes the value of member i; its key is already in out. The "children" entry holds an empty
  // placeholder, and the real array is produced here by recursion, which avoids building each
  // subtree as a string and copying it.
  auto emit = [&](size_t i) {
    if (p.members[i].first != "children" || role != "group") {
      out += p.members[i].second;
      return;
    }
    out += '[';
    const ValueList& children = f_vg_seq(get(mark, "children"));
    // The sizes differ when the parent supplied this group's box, since the children were not
    // measured then.
    if (child_boxes.size() != children.size()) {
      child_boxes.clear();
      for (const Value& child : children) child_boxes.push_back(f_vg_bounds(child, cx.quantum));
    }
    for (size_t c = 0; c < children.size(); ++c) {
      if (c) out += ',';
      // Children get no links, and each receives a pointer to its own box; child_boxes must not
      // change during this loop.
      project_into(out, children[c], cx, nullptr, depth + 1, &child_boxes[c]);
    }
    out += ']';
  };
  // Stored members in order, projected ones in place; then the rest.
  out += '{';
  std::vector<bool> written(p.members.size(), false);
  bool first = true;
  for (const Value& e : map_entries(mark)) {
    if (!first) out += ',';
    first = false;
    const Value& key = entry_key(e);
    const Value* k = text_key(key);
    std::string_view key_text = k ? k->text_view() : std::string_view();
    rt::quote_into(out, k ? key_text : f_vk_display(key).text_view());
    out += ':';
    bool replaced = false;
    // A key that is not text never matches. The written flag lets each projected member out once,
    // so a repeated stored key would be written with its stored value the second time.
    for (size_t i = 0; k && i < p.members.size(); ++i) {
      if (!written[i] && p.members[i].first == key_text) {
        emit(i);
        written[i] = replaced = true;
        break;
      }
    }
    if (!replaced) write(out, entry_value(e), 1);
  }
  // Projected members that the mark did not store follow in the order they were set.
  for (size_t i = 0; i < p.members.size(); ++i) {
    if (written[i]) continue;
    if (!first) out += ',';
    first = false;
    rt::quote_into(out, p.members[i].first);
    out += ':';
    emit(i);
  }
  out += '}';
}

const char* const kTools[] = {"select", "pan", "crop", "text", "node", "rect", "ellipse", "diamond",
                              "line", "arrow", "pen", "highlighter"};

// Builds one object from tool or shape name to its list of controls. Drawing tools ask
// f_vg_control_keys, while the library shapes share one fixed list.
std::string tool_controls() {
  std::string s = "{";
  bool first = true;
  for (const char* tool : kTools) {
    if (!first) s += ',';
    first = false;
    rt::quote_into(s, tool);
    s += ':';
    names_into(s, f_vg_control_keys(tool));
  }
  for (const std::string_view shape : library_shape_ids()) {
    // The comma needs no test, because the tools above have already written at least one member.
    s += ',';
    rt::quote_into(s, shape);
    s += ":[\"ink\",\"line\",\"fill\",\"text\"]";
  }
  s += '}';
  return s;
}

}  // namespace

std::string f_vg_quote(std::string_view utf8) { return rt::quoted(utf8); }

std::string f_vg_json(const Value& n) {
  std::string out;
  write(out, n, 0);
  return out;
}

// Projects one mark on its own with a fresh budget. No links or stencil map are given, so the
// result has no connection, stencil or caption member.
std::string project_mark_json(const Value& mark, const Value& subject) {
  rt::Budget work = graphic_budget();
  Context cx{subject, subject_quantum(subject), work};
  std::string out;
  project_into(out, mark, cx, nullptr, 0);
  return out;
}

std::string f_vg_project(const Value& stored, const Value& subject_id) {
  // Kept in a local for the whole call: the subject, the stencil kinds and the diagram below are
  // all looked up in this document.
  Value document = f_vg_class_document(stored);
  Value subject = strip(f_vk_get(document, subject_id));
  if (!kind_is(subject, NodeKind::Map)) rt::fail("Expected a map");
  size_t estimate = 0;
  // Yields a diagnostic text, empty when the subject passes, and fills in the size estimate used
  // for the reservation.
  std::string diagnostic = gate_and_size(subject, estimate);
  rt::Budget work = graphic_budget();
  Value kinds = stencil_kinds(document, subject_id);
  Context cx{subject, subject_quantum(subject), work, kind_is(strip(kinds), NodeKind::Map) ? &kinds : nullptr};
  // Links of this graphic by id, in link order.
  std::unordered_map<std::string, std::vector<const Value*>> by_id;
  // by_id stores pointers to this diagram's links, so the diagram must stay alive until the scene
  // is written.
  Value diagram = diagram_of(document, subject_id);
  for (const Value& link : f_vg_seq(get(diagram, "links"))) {
    work.spend();
    by_id[std::string(display_key(link, "id").text_view())].push_back(&link);
  }
  // One buffer for the whole text: embedded pictures make most of it, so
  // their sizes set the reservation and the buffer never grows mid-write.
  std::string out;
  out.reserve(estimate);
  auto scene = [&] {
    out += '[';
    // A subject with a diagnostic is projected with an empty scene; its marks are not visited, and
    // the text appears under "diagnostic".
    if (!diagnostic.empty()) {
      out += ']';
      return;
    }
    bool first = true;
    for (const Value& mark : f_vg_seq(get(subject, "scene"))) {
      if (!first) out += ',';
      first = false;
      // With no links at all, the mark's id is not even computed. Only top-level marks are looked
      // up here.
      auto found = by_id.empty() ? by_id.end() : by_id.find(mark_id(mark));
      project_into(out, mark, cx, found == by_id.end() ? nullptr : &found->second, 0);
    }
    out += ']';
  };
  auto frame = [&] {
    Value entry = frame_entry(document, subject_id);
    if (kind_is(entry, NodeKind::Absent)) {
      // The frame written when the document has no entry for this subject.
      out += "{\"border\":\"none\",\"stroke\":\"#365e50\",\"width\":\"2\",\"fill\":\"none\"}";
    } else {
      write(out, entry, 0);
    }
  };
  auto gate = [&] { rt::quote_into(out, diagnostic); };
  auto tools = [&] { out += tool_controls(); };
  // Four computed members of the subject. Each replaces a stored member of the same key, or is
  // appended in this order if none is stored. The emitters run only when their place is reached,
  // and all write into the one buffer.
  struct Added {
    const char* key;
    std::function<void()> emit;
    bool written;
  } added[] = {{"scene", scene, false}, {"canvas-frame", frame, false}, {"diagnostic", gate, false},
               {"tool-controls", tools, false}};
  out += '{';
  bool first = true;
  for (const Value& e : map_entries(subject)) {
    work.spend();
    if (!first) out += ',';
    first = false;
    const Value* k = text_key(entry_key(e));
    rt::quote_into(out, k ? k->text_view() : f_vk_display(entry_key(e)).text_view());
    out += ':';
    bool replaced = false;
    for (Added& a : added) {
      if (k && !a.written && k->text_view() == a.key) {
        a.emit();
        a.written = replaced = true;
        break;
      }
    }
    // The subject's object is already one level deep, hence depth 1.
    if (!replaced) write(out, entry_value(e), 1);
  }
  // A subject that stores just "scene" gets canvas-frame, diagnostic and tool-controls appended
  // here.
  for (Added& a : added) {
    if (a.written) continue;
    if (!first) out += ',';
    first = false;
    rt::quote_into(out, a.key);
    out += ':';
    a.emit();
  }
  out += '}';
  return out;
}

}  // namespace velmar
