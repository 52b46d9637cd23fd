// The mark kernel: each mark block of a scene, evaluated against the subject,
// the projections and the names its enclosing marks bind, becomes zero or
// more items (exact coordinates, texts and paints) that the emission then
// writes as scene marks.
//
// Data-driven marks degrade: a value of the wrong shape draws nothing, a
// paint that is not one is the null paint. Only structural misuse fails.
// Marks nest on the C++ stack within the shared depth bound ("mark nesting
// limit"), and every mark instance spends from the render's work budget.
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "presentation/render.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// The only symbols accepted as a paint. A symbol missing from this list makes f_pk_paint return
// null for the whole block.
const char* const kThemePaints[] = {"none",    "surface", "surface-variant", "on-surface", "muted",  "accent",
                                    "on-accent", "danger", "warning",         "success",    "info",   "border"};

// Any text passes, with no look at its content; a symbol must be one of the theme names.
bool f_pk_painted(const Value& v) {
  const Value& s = f_pr_strip(v);
  if (kind(s) == NodeKind::Text) return true;
  if (!has_tag(s, kSymbol)) return false;
  for (const char* name : kThemePaints) {
    if (f_pr_text(s) == name) return true;
  }
  return false;
}

// Items carry coordinates as plain rational lists, not as the rat nodes that expressions use.
Value point_list(const Point& p) { return Value::list({rational_list(p.x), rational_list(p.y)}); }

// Each drawing method checks its own fields, returns without an item when one has the wrong shape,
// and otherwise appends to the caller's list. The shared state is the context, whose budget is
// spent along the way.
struct Kernel {
  MarkContext& c;

  Value eval(const Value& mark, std::string_view key, const Bindings& b, int64_t depth) {
    return f_pk_eval(c, f_pr_get(mark, key), b, depth + 1);
  }

  // An empty text stands for "no name", whether the key is absent or its value is not text. group
  // depends on this to tell named from unnamed.
  Value named(const Value& mark, const Bindings& b, int64_t depth) {
    if (!f_pr_has(mark, "name")) return Value::text("");
    Value v = f_pr_strip(eval(mark, "name", b, depth));
    return Value::text(kind(v) == NodeKind::Text ? f_pr_text(v) : "");
  }

  // Exactly four numbers, or nothing at all; rect and image draw nothing without a box.
  std::optional<std::vector<Rational>> box(const Value& mark, const Bindings& b, int64_t depth) {
    Value v = f_pr_strip(eval(mark, "box", b, depth));
    if (!is_seq(v) || node_items(v).size() != 4) return std::nullopt;
    std::vector<Rational> out;
    for (const Value& item : node_items(v)) {
      MaybeRational r = f_pk_rat(item);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return out;
  }

  // Runs a mark once, or once per member of its :each. Here the depth counts nested marks and also
  // seeds the depth of the expressions inside them, so both share one bound.
  void item(const Value& mark, ValueList& items, const Bindings& b, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("mark nesting limit");
    c.work.spend();
    const Value& m = f_pr_strip(mark);
    const Value& each = f_pr_strip(f_pr_get(m, "each"));
    if (!is_map(each)) {
      if (f_pk_guard(c, m, b, depth)) body(m, items, b, depth);
      return;
    }
    std::string_view as = f_pr_text(f_pr_get(each, "as"));
    // The collection is evaluated in the outer scope and cannot see the name it is about to bind.
    for (const Value& member : f_pk_members(f_pk_eval(c, f_pr_get(each, "of"), b, depth + 1))) {
      c.work.spend();
      Bindings inner{&b, as, member, nullptr};
      // The guard runs inside the member's frame, so :when can test the member and skip it alone.
      // The work for the member is spent either way.
      if (f_pk_guard(c, m, inner, depth)) body(m, items, inner, depth);
    }
  }

  void body(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    std::string_view kind = f_pr_text(f_pr_get(m, "mark"));
    if (kind == "shape") return shape(m, items, b, depth);
    if (kind == "text") return text(m, items, b, depth);
    if (kind == "rect") return rect(m, items, b, depth);
    if (kind == "image") return image(m, items, b, depth);
    if (kind == "group") return group(m, items, b, depth);
    if (kind == "path") return path(m, items, b, depth);
    if (kind == "repeat") {
      // The children write straight into the caller's list, so a repeat leaves no item of its own.
      for (const Value& child : f_pr_list(f_pr_strip(f_pr_get(m, "marks")))) item(child, items, b, depth + 1);
      return;
    }
    // Every other kind ends here, including a nested :cells; a top-level one is taken by
    // f_pk_scene_marks before it can reach item.
    rt::fail("a :cells is a top-level mark");
  }

  void group(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    ValueList children;
    for (const Value& child : f_pr_list(f_pr_strip(f_pr_get(m, "marks")))) item(child, children, b, depth + 1);
    Value name = named(m, b, depth);
    // An unnamed group dissolves into its parent's list in order. A named one becomes a single
    // item, and is kept even when none of its children drew anything.
    if (name.text_view().empty()) {
      for (Value& child : children) items.push_back(std::move(child));
      return;
    }
    items.push_back(Value::list({Value::text("group"), name, Value::list(std::move(children))}));
  }

  // One item of a path's segments: op 1 for a point, 0 for a move, 2 for a
  // cubic with two control points.
  static bool segment(const Value& node, ValueList& ops, ValueList& points) {
    // A bare point is a line. Each op fixes how many points follow: one for 0 and 1, three for 2.
    // Ops and points must grow together, so all operands are checked before either list is
    // touched.
    if (std::optional<Point> p = f_pk_point(node)) {
      ops.push_back(Value::integer(1));
      points.push_back(point_list(*p));
      return true;
    }
    const Value& s = f_pr_strip(node);
    if (!is_map(s)) return false;
    if (f_pr_has(s, "move")) {
      std::optional<Point> p = f_pk_point(f_pr_get(s, "move"));
      if (!p) return false;
      ops.push_back(Value::integer(0));
      points.push_back(point_list(*p));
      return true;
    }
    std::optional<Point> to = f_pk_point(f_pr_get(s, "to"));
    const Value& via = f_pr_strip(f_pr_get(s, "via"));
    if (!to || !is_seq(via) || node_items(via).size() != 2) return false;
    std::optional<Point> c1 = f_pk_point(node_items(via)[0]), c2 = f_pk_point(node_items(via)[1]);
    if (!c1 || !c2) return false;
    ops.push_back(Value::integer(2));
    // Both control points come first and the end point last.
    for (const Point* p : {&*c1, &*c2, &*to}) points.push_back(point_list(*p));
    return true;
  }

  void path(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    std::optional<Point> from = f_pk_point(eval(m, "from", b, depth));
    if (!from) return;
    Value segments = f_pr_strip(eval(m, "segments", b, depth));
    if (!is_seq(segments) || node_items(segments).empty()) return;
    // The path opens with a move to :from. From there, two plain points and :closed give the ops
    // 0, 1, 1, 5 with three points, since the closing op takes none.
    ValueList ops{Value::integer(0)}, points{point_list(*from)};
    for (const Value& s : node_items(segments)) {
      c.work.spend();
      // One bad segment drops the whole path, whereas shape gives up only the faulty ring.
      if (!segment(s, ops, points)) return;
    }
    const Value& closed = f_pr_strip(f_pr_get(m, "closed"));
    if (kind(closed) == NodeKind::Bool && rec::node::payload(closed).as_bool()) ops.push_back(Value::integer(5));
    Value fill = f_pk_paint(c, f_pr_get(m, "fill"), b, depth), stroke = f_pk_paint(c, f_pr_get(m, "stroke"), b, depth);
    items.push_back(Value::list({Value::text("path"), Value::list(std::move(ops)), Value::list(std::move(points)), fill,
                                 stroke, named(m, b, depth)}));
  }

  void rect(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    std::optional<std::vector<Rational>> r = box(m, b, depth);
    if (!r) return;
    // The radius is taken as written, not evaluated; an absent or null one is recorded as null.
    Value radius = f_pk_stated(m, "radius") ? f_pr_get(m, "radius") : null_node();
    Value fill = f_pk_paint(c, f_pr_get(m, "fill"), b, depth), stroke = f_pk_paint(c, f_pr_get(m, "stroke"), b, depth);
    items.push_back(Value::list({Value::text("rect"), rational_list((*r)[0]), rational_list((*r)[1]),
                                 rational_list((*r)[2]), rational_list((*r)[3]), radius, fill, stroke,
                                 named(m, b, depth)}));
  }

  // Bytes are preferred to a source. If they are empty or not bytes, the source is tried next. The
  // result is a map for bytes, a text for a source, and null when neither is usable.
  Value picture(const Value& m, const Bindings& b, int64_t depth) {
    if (f_pr_has(m, "bytes")) {
      Value bytes = f_pr_strip(eval(m, "bytes", b, depth));
      if (kind(bytes) == NodeKind::Bytes && !rec::node::payload(bytes).text_view().empty()) {
        Value pic = map_node();
        f_pr_set(pic, "bytes", bytes);
        Value type = f_pr_strip(eval(m, "media-type", b, depth));
        if (kind(type) == NodeKind::Text && !f_pr_text(type).empty()) f_pr_set(pic, "media-type", type);
        return pic;
      }
    }
    if (f_pr_has(m, "source")) {
      Value source = f_pr_strip(eval(m, "source", b, depth));
      if (kind(source) == NodeKind::Text && !f_pr_text(source).empty()) return source;
    }
    return null_node();
  }

  static Value sits(const Value& m) {
    Value placement = map_node();
    // Copies only the keys the mark states, unevaluated, so an unstated one stays absent from the
    // map.
    for (std::string_view key : {"fit", "align-x", "align-y"}) {
      if (f_pk_stated(m, key)) f_pr_set(placement, key, f_pr_get(m, key));
    }
    return placement;
  }

  void image(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    std::optional<std::vector<Rational>> r = box(m, b, depth);
    if (!r) return;
    Value pic = picture(m, b, depth);
    if (is_null(pic)) return;
    bool round = f_pr_text(f_pr_get(m, "clip")) == "round";
    Value ring = null_node();
    const Value& ring_block = f_pr_strip(f_pr_get(m, "ring"));
    // A ring is considered only with a round clip, and it stays null unless at least one of its
    // two paints is usable.
    if (round && is_map(ring_block)) {
      Value fill = f_pk_paint(c, f_pr_get(ring_block, "fill"), b, depth);
      Value stroke = f_pk_paint(c, f_pr_get(ring_block, "stroke"), b, depth);
      if (!is_null(fill) || !is_null(stroke)) ring = seq_node({fill, stroke});
    }
    items.push_back(Value::list({Value::text("image"), rational_list((*r)[0]), rational_list((*r)[1]),
                                 rational_list((*r)[2]), rational_list((*r)[3]), pic, Value::boolean(round), ring,
                                 named(m, b, depth), sits(m)}));
  }

  void shape(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    Value rings = f_pr_strip(eval(m, "rings", b, depth));
    if (!is_seq(rings)) return;
    ValueList kept;
    // Rings are judged one by one: an empty one, or one with a bad point, is left out while the
    // others are kept. No item is made if none remain.
    for (const Value& ring : node_items(rings)) {
      const Value& r = f_pr_strip(ring);
      if (!is_seq(r) || node_items(r).empty()) continue;
      ValueList points;
      bool valid = true;
      for (const Value& p : node_items(r)) {
        c.work.spend();
        std::optional<Point> pt = f_pk_point(p);
        if (!pt) {
          valid = false;
          break;
        }
        points.push_back(point_list(*pt));
      }
      if (valid) kept.push_back(Value::list(std::move(points)));
    }
    if (kept.empty()) return;
    Value fill = f_pk_paint(c, f_pr_get(m, "fill"), b, depth), stroke = f_pk_paint(c, f_pr_get(m, "stroke"), b, depth);
    items.push_back(Value::list({Value::text("shape"), Value::list(std::move(kept)), fill, stroke, named(m, b, depth)}));
  }

  void text(const Value& m, ValueList& items, const Bindings& b, int64_t depth) {
    std::optional<Point> at = f_pk_point(eval(m, "at", b, depth));
    if (!at) return;
    Value content = f_pr_strip(eval(m, "text", b, depth));
    const Value& wrap = f_pr_strip(f_pr_get(m, "wrap"));
    bool wrapped = is_map(wrap);
    // A sequence of paragraphs is accepted only together with :wrap; otherwise the content must be
    // a single text.
    if (kind(content) != NodeKind::Text && !(wrapped && is_seq(content))) return;
    Value fill = f_pk_paint(c, f_pr_get(m, "fill"), b, depth);
    // Text without a usable fill is not drawn, even if it has a stroke.
    if (is_null(fill)) return;
    const Value& size = f_pr_get(m, "size");
    MaybeRational size_value = f_ps_rat(size);
    if (!size_value) return;
    const Value& font = f_pr_get(m, "font");
    if (is_null(f_pr_strip(font))) return;
    Value anchor = f_pk_stated(m, "anchor") ? f_pr_get(m, "anchor") : symbol_node("start");
    Value stroke = f_pk_paint(c, f_pr_get(m, "stroke"), b, depth);
    // Lines of one mark share everything but their height, content and name.
    auto line = [&](const Rational& y, std::string_view t, const Value& name) {
      items.push_back(Value::list({Value::text("text"), rational_list(at->x), rational_list(y), Value::text(t), font,
                                   size, anchor, fill, stroke, name}));
    };
    if (!wrapped) {
      line(at->y, f_pr_text(content), named(m, b, depth));
      return;
    }
    MaybeRational width = f_pk_rat(f_pk_eval(c, f_pr_get(wrap, "width"), b, depth + 1));
    MaybeRational leading = f_pk_rat(f_pk_eval(c, f_pr_get(wrap, "leading"), b, depth + 1));
    if (!width || !leading) return;
    MaybeRational limit;
    // A :lines value that is not a number leaves the limit unset, so all lines are drawn.
    if (f_pr_has(wrap, "lines")) limit = f_pk_rat(f_pk_eval(c, f_pr_get(wrap, "lines"), b, depth + 1));
    int64_t budget = f_pk_budget(*width, *size_value);
    std::vector<std::string> lines;
    if (kind(content) == NodeKind::Text) {
      lines = f_pk_lines(f_pr_text(content), budget);
    } else {
      // Each paragraph is wrapped on its own and so starts a new line. One that is not text, or
      // holds no words, adds no line.
      for (const Value& paragraph : node_items(content)) {
        const Value& p = f_pr_strip(paragraph);
        if (kind(p) != NodeKind::Text) continue;
        for (std::string& l : f_pk_lines(f_pr_text(p), budget)) lines.push_back(std::move(l));
      }
    }
    // Wrapped lines carry no name; :name is evaluated and used only for unwrapped text.
    Value unnamed = Value::text("");
    for (size_t i = 0; i < lines.size(); ++i) {
      c.work.spend();
      Rational index = rational(static_cast<int64_t>(i));
      if (limit && !f_ps_less(index, *limit)) break;
      // Computed from the first line each time: with a start of 10 and a leading of 12 the lines
      // sit at 10, 22 and 34.
      line(f_ps_add(at->y, f_ps_mul(index, *leading)), lines[i], unnamed);
    }
  }
};

}  // namespace

// A key that is present but null counts as unstated, so callers fall back to their default.
bool f_pk_stated(const Value& mark, std::string_view key) {
  return f_pr_has(mark, key) && !is_null(f_pr_strip(f_pr_get(mark, key)));
}

// A mark without :when is drawn; with one, only the boolean true lets it through.
bool f_pk_guard(MarkContext& c, const Value& mark, const Bindings& b, int64_t depth) {
  if (!f_pr_has(mark, "when")) return true;
  return f_pk_true(f_pk_eval(c, f_pr_get(mark, "when"), b, depth + 1));
}

Value f_pk_paint(MarkContext& c, const Value& node, const Bindings& b, int64_t depth) {
  const Value& n = f_pr_strip(node);
  if (is_null(n)) return null_node();
  Value block = n;
  // A map is used as written. Anything else is an expression that must evaluate to a map, or the
  // paint is null.
  if (!is_map(n)) {
    block = f_pr_strip(f_pk_eval(c, n, b, depth + 1));
    if (!is_map(block)) return null_node();
  }
  Value out = map_node();
  bool painted = false;
  for (const Value& pair : node_items(block)) {
    std::string_view key = f_pr_text(pair_key(pair));
    if (key != "paint") {
      // The other keys are copied without evaluation; only "paint" is an expression here.
      f_pr_set(out, key, pair_value(pair));
      continue;
    }
    Value paint = f_pr_strip(f_pk_eval(c, pair_value(pair), b, depth + 1));
    if (!f_pk_painted(paint)) return null_node();
    f_pr_set(out, key, paint);
    painted = true;
  }
  // A block that never names a paint is null, however many other keys it has.
  return painted ? out : null_node();
}

int64_t f_pk_budget(const Rational& width, const Rational& size) {
  Rational zero = rational(0);
  if (!f_ps_less(zero, width) || !f_ps_less(zero, size)) return 1;
  // Allows one character per three fifths of the size: width 120 at size 12 gives 600/36, cut down
  // to 16.
  Rational q = f_ps_div(f_ps_mul(rational(5), width), f_ps_mul(rational(3), size));
  Value whole_part = rt::r_div(q.num, q.den);
  int64_t n = 0;
  // Quotients that do not fit in 64 bits and those above the cap both end at the cap, which leaves
  // room for the length sums in f_pk_lines.
  if (!rt::to_int64(whole_part, n) || n > (int64_t{1} << 40)) n = int64_t{1} << 40;  // wider than any text
  return n < 1 ? 1 : n;
}

// Only the space character separates words. Runs of spaces leave empty pieces, which are dropped;
// a tab or line break stays inside its word.
std::vector<std::string> f_pk_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view w : f_pr_split(text, ' ')) {
    if (!w.empty()) words.emplace_back(w);
  }
  return words;
}

// Fills lines greedily. With a budget of 10, "the quick brown fox" gives "the quick" (9), since
// adding "brown" would make 15, and then "brown fox". Words are never broken, so one longer than
// the budget gets a line to itself and exceeds it.
std::vector<std::string> f_pk_lines(std::string_view text, int64_t budget) {
  std::vector<std::string> lines;
  std::string current;
  // Tracks code points alongside the text, because current.size() would count bytes.
  int64_t length = 0;
  for (const std::string& word : f_pk_words(text)) {
    int64_t n = static_cast<int64_t>(points_of(word).size());
    if (current.empty()) {
      current = word, length = n;
    } else if (length + 1 + n <= budget) {
      current += " " + word, length += 1 + n;
    } else {
      lines.push_back(std::move(current));
      current = word, length = n;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

void f_pk_item(MarkContext& c, const Value& mark, ValueList& items, const Bindings& b, int64_t depth) {
  Kernel{c}.item(mark, items, b, depth);
}

// Expands and checks all marks before evaluating any, so structural misuse fails before anything
// is drawn. The marks are then drawn in order, and that is also the order of the result.
ValueList f_pk_scene_marks(const Value& block, MarkContext& c, const Value& libraries, const Value& quantum,
                           const ValueList& scales) {
  const Value& b = f_pr_strip(block);
  ValueList marks = f_pk_expand_list(f_pr_get(b, "marks"), b, libraries, c.work);
  int64_t cells = 0;
  for (const Value& m : marks) {
    f_pk_check(m, true, false, 0);
    if (f_pr_text(f_pr_get(m, "mark")) == "cells") ++cells;
  }
  const Value& space = f_pr_strip(f_pr_get(b, "space"));
  if (cells > 1) rt::fail("a scene holds at most one :cells");
  if (cells == 1 && f_pr_text(f_pr_get(space, "y-axis")) == "up") rt::fail("a :cells in a :space with :y-axis :up");
  if (cells == 1 && f_pr_has(space, "origin")) rt::fail("a :cells in a :space with an :origin");
  // The outermost frame: it has no outer link and is the one that carries the scales, where
  // f_pk_scales finds them.
  Bindings root{nullptr, "", Value(), &scales};
  ValueList out;
  for (const Value& m : marks) {
    if (f_pr_text(f_pr_get(m, "mark")) == "cells") {
      // Cells return finished scene marks and bypass both f_pk_item and f_pk_emit.
      for (Value& g : f_pk_cells(c, m, root, quantum, space)) out.push_back(std::move(g));
      continue;
    }
    // A fresh list for each mark, so every f_pk_emit call handles only the items of its own
    // top-level mark.
    ValueList items;
    f_pk_item(c, m, items, root, 0);
    f_pk_emit(items, out, Value::list(), Value::integer(0), quantum);
  }
  return out;
}

}  // namespace presentation
