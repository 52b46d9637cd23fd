// The checks every top-level mark of a scene passes before anything is
// drawn, and the cells grid. The checks hold a mark against two fixed
// tables (the kinds with their required keys, kernel-marks; the keys each
// kind accepts, mark-rules) and its kind's form rules, then its child marks
// the same way; the first breach raises. Cells evaluate their child marks
// once per member, measure all cells together and scale them uniformly
// into equal columns of the space.
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// One row of the mark table. A kind may only carry keys in accepted, so a key added to required
// must be in accepted too or no mark of that kind can pass. The views point at string literals,
// which outlive the table.
struct KindRule {
  std::string_view kind;
  std::vector<std::string_view> required;
  std::vector<std::string_view> accepted;
  bool plane, spatial;
};

// Built on the first call and shared afterwards. Kinds differ in small ways that matter: a repeat
// takes no name, only a group, a repeat and a cells take marks, and a repeat is the one kind with
// a place in both the plane and the spatial scene.
const std::vector<KindRule>& kind_rules() {
  static const std::vector<KindRule> rules = {
      {"shape", {"rings"}, {"mark", "each", "when", "name", "rings", "fill", "stroke"}, true, false},
      {"text",
       {"at", "text", "fill", "font", "size"},
       {"mark", "each", "when", "name", "at", "text", "fill", "stroke", "anchor", "font", "size", "wrap"},
       true,
       false},
      {"rect", {"box"}, {"mark", "each", "when", "name", "box", "radius", "fill", "stroke"}, true, false},
      {"image",
       {"box"},
       {"mark", "each", "when", "name", "box", "source", "bytes", "media-type", "fit", "align-x", "align-y", "clip",
        "ring"},
       true,
       false},
      {"path", {"from", "segments"}, {"mark", "each", "when", "name", "from", "segments", "closed", "fill", "stroke"},
       true, false},
      {"group", {"marks"}, {"mark", "each", "when", "name", "marks"}, true, false},
      {"repeat", {"marks"}, {"mark", "each", "when", "marks"}, true, true},
      {"cells", {"each", "marks"}, {"mark", "each", "when", "marks", "heading"}, true, false},
      {"body", {"name", "shapes", "in"}, {"mark", "each", "when", "name", "shapes", "in", "material"}, false, true},
  };
  return rules;
}

bool among(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (text == n) return true;
  }
  return false;
}

// Rejects unknown keys but does not ask for missing ones, so an empty block passes. Callers that
// need a key test it separately with f_pk_stated.
bool only_keys(const Value& block, std::initializer_list<std::string_view> names) {
  for (const Value& pair : node_items(block)) {
    if (!among(f_pr_text(pair_key(pair)), names)) return false;
  }
  return true;
}

// Callers rely on this not coming back when the condition is false; f_pk_check, for one,
// dereferences its rule right after requiring it to be non-null.
void require(bool condition, const char* message) {
  if (!condition) rt::fail(message);
}

// Only the form is tested, a non-empty sequence. The families inside it are not looked at.
bool family_stack(const Value& font) {
  const Value& f = f_pr_strip(font);
  return is_seq(f) && !node_items(f).empty();
}

// The checks evaluate nothing, so the value must already read as a number in the mark itself.
bool literal_number(const Value& v) { return f_ps_rat(v).has_value(); }

// Size and font are tested in every text, anchor and wrap only where stated. Inside a wrap, width
// and leading must be present and lines may be left out; their values are not inspected here.
void check_text(const Value& m) {
  require(literal_number(f_pr_get(m, "size")), "a :text's :size is a number written as given");
  require(family_stack(f_pr_get(m, "font")), "a :text's :font is a family stack");
  if (f_pk_stated(m, "anchor")) {
    require(among(f_pr_text(f_pr_get(m, "anchor")), {"start", "middle", "end"}),
            "a :text's :anchor is :start, :middle or :end");
  }
  if (!f_pk_stated(m, "wrap")) return;
  const Value& wrap = f_pr_strip(f_pr_get(m, "wrap"));
  require(is_map(wrap), "a :text's :wrap is a block");
  require(only_keys(wrap, {"width", "leading", "lines"}), "a :wrap takes :width, :leading and :lines");
  require(f_pk_stated(wrap, "width"), "a :wrap requires :width");
  require(f_pk_stated(wrap, "leading"), "a :wrap requires :leading");
}

// Serves rect and image, and a rect leaves early because everything below concerns images. An
// image may state both source and bytes, but stating bytes always brings in the need for a
// media-type.
void check_box(const Value& m, std::string_view kind) {
  if (kind == "rect") {
    if (f_pk_stated(m, "radius")) require(literal_number(f_pr_get(m, "radius")), "a :rect's :radius is a number written as given");
    return;
  }
  require(f_pk_stated(m, "source") || f_pk_stated(m, "bytes"), "an :image requires :source or :bytes");
  if (f_pk_stated(m, "bytes")) require(f_pk_stated(m, "media-type"), "an :image's :bytes requires its :media-type");
  if (f_pk_stated(m, "clip")) require(among(f_pr_text(f_pr_get(m, "clip")), {"box", "round"}), "an :image's :clip is :box or :round");
  if (f_pk_stated(m, "fit")) require(among(f_pr_text(f_pr_get(m, "fit")), {"cover", "contain"}), "an :image's :fit is :cover or :contain");
  for (std::string_view key : {"align-x", "align-y"}) {
    if (f_pk_stated(m, key)) {
      require(among(f_pr_text(f_pr_get(m, key)), {"start", "middle", "end"}), "an :image's alignment is :start, :middle or :end");
    }
  }
  if (!f_pk_stated(m, "ring")) return;
  const Value& ring = f_pr_strip(f_pr_get(m, "ring"));
  require(is_map(ring), "an :image's :ring is a block");
  require(only_keys(ring, {"fill", "stroke"}), "a :ring takes :fill and :stroke");
}

// The same four keys are both required and the only ones accepted, so a heading that passes has
// exactly these. f_pk_cells depends on the numeric size when it places the heading text.
void check_heading(const Value& m) {
  if (!f_pk_stated(m, "heading")) return;
  const Value& h = f_pr_strip(f_pr_get(m, "heading"));
  require(is_map(h), "a :cells' :heading is a block");
  require(f_pk_stated(h, "text") && f_pk_stated(h, "font") && f_pk_stated(h, "size") && f_pk_stated(h, "fill"),
          "a :heading requires :text, :font, :size and :fill");
  require(only_keys(h, {"text", "font", "size", "fill"}), "a :heading takes :text, :font, :size and :fill");
  require(literal_number(f_pr_get(h, "size")), "a :heading's :size is a number written as given");
  require(family_stack(f_pr_get(h, "font")), "a :heading's :font is a family stack");
}

// Without an each there is nothing to test. The as name becomes a binding when the marks are
// evaluated, and the five reserved names are refused for it; an as that yields no text is reported
// as missing.
void check_each(const Value& m) {
  if (!f_pk_stated(m, "each")) return;
  const Value& each = f_pr_strip(f_pr_get(m, "each"));
  require(is_map(each), "an :each is a block");
  require(only_keys(each, {"of", "as"}), "an :each takes :of and :as");
  require(f_pk_stated(each, "of"), "an :each requires :of");
  std::string_view as = f_pr_text(f_pr_get(each, "as"));
  require(!as.empty(), "an :each requires :as");
  require(!among(as, {"subject", "projections", "params", "state", "it"}),
          "an :each whose :as is :subject, :projections, :params, :state or :it");
}

// Keeps every entry as an exact rational. The result is positional, so the reader of a transform
// depends on the order in which f_pk_cells lists its entries.
Value transform_list(const std::vector<Rational>& t) {
  ValueList items;
  for (const Rational& r : t) items.push_back(rational_list(r));
  return Value::list(std::move(items));
}

}  // namespace

// Returns true or raises, never false. The spatial flag holds for the whole tree, so a group is
// refused in a spatial scene at any depth, while top_level speaks only of the mark passed in.
bool f_pk_check(const Value& mark, bool top_level, bool spatial, int64_t depth) {
  // The nested marks are checked from an explicit stack, in document order.
  std::vector<std::pair<Value, int64_t>> stack{{mark, depth}};
  bool top = top_level;
  while (!stack.empty()) {
    // This copies the entry, since pop_back destroys the original while m still refers into the
    // node.
    auto [node, d] = stack.back();
    stack.pop_back();
    const Value& m = f_pr_strip(node);
    // Starting from depth 0, marks nested 64 deep have depths 0 to 63 and pass; one more level has
    // depth 64 and raises.
    require(d < kDepthLimit, "mark nesting limit");
    std::string_view kind_name = f_pr_text(f_pr_get(m, "mark"));
    const KindRule* rule = nullptr;
    for (const KindRule& r : kind_rules()) {
      if (r.kind == kind_name) rule = &r;
    }
    require(rule != nullptr, "a :marks entry whose :mark is a symbol kernel-marks does not list");
    require(spatial ? rule->spatial : rule->plane, "a kernel mark in the scene that has no place for it");
    require(kind_name != "cells" || top, "a :cells is a top-level mark");
    // Unknown keys are looked for before missing ones, so a rect with its box key misspelt is
    // reported for the key it carries, not for the one it lacks.
    for (const Value& pair : node_items(m)) {
      std::string_view key = f_pr_text(pair_key(pair));
      bool accepted = false;
      for (std::string_view a : rule->accepted) accepted = accepted || a == key;
      require(accepted, "a kernel mark carrying a key mark-rules does not give it");
    }
    for (std::string_view key : rule->required) {
      require(f_pk_stated(m, key), "a kernel mark without a key kernel-marks requires of it");
    }
    check_each(m);
    if (kind_name == "text") check_text(m);
    if (kind_name == "rect" || kind_name == "image") check_box(m, kind_name);
    if (kind_name == "path" && f_pk_stated(m, "closed")) {
      require(kind(f_pr_strip(f_pr_get(m, "closed"))) == NodeKind::Bool, "a :path's :closed is a bool written as given");
    }
    if (kind_name == "cells") check_heading(m);
    if (kind_name == "body" && f_pk_stated(m, "material")) {
      const Value& material = f_pr_strip(f_pr_get(m, "material"));
      require(is_map(material), "a :body's :material is a block");
      require(only_keys(material, {"base-colour", "opacity"}), "a :material takes :base-colour and :opacity");
    }
    const ValueList& children = f_pr_list(f_pr_strip(f_pr_get(m, "marks")));
    // Pushed last to first so that the first child is popped next. For children A and B, A and
    // everything below it are checked before B, which makes the first breach in document order the
    // one that raises.
    for (size_t i = children.size(); i-- > 0;) {
      require(is_map(f_pr_strip(children[i])), "a :marks entry is a mark");
      stack.push_back({children[i], d + 1});
    }
    // Only the first mark popped can be top-level, so a cells found among the children is refused.
    top = false;
  }
  return true;
}

// Both bounds are set together by the first value, so testing low alone is enough. Noting 3, then
// 1, then 5 gives 3 to 3, 1 to 3 and finally 1 to 5.
void f_pn_note(MaybeRational& low, MaybeRational& high, const Rational& v) {
  if (!low) {
    low = high = v;
    return;
  }
  if (f_ps_less(v, *low)) low = v;
  if (f_ps_less(*high, v)) high = v;
}

// Widens the extent it is given without resetting it, so repeated calls gather one extent over
// many lists. Items other than shapes, paths and groups add nothing to it.
bool f_pk_extent(const ValueList& items, Extent& extent, int64_t depth) {
  require(depth < kDepthLimit, "mark nesting limit");
  auto note = [&](const Value& p) {
    f_pn_note(extent.low_x, extent.high_x, list_rational(rec::point::x(p)));
    f_pn_note(extent.low_y, extent.high_y, list_rational(rec::point::y(p)));
  };
  for (const Value& item : items) {
    std::string_view kind = rec::shape_item::kind(item).text_view();
    if (kind == "shape") {
      for (const Value& ring : rec::shape_item::rings(item).items()) {
        for (const Value& p : ring.items()) note(p);
      }
    } else if (kind == "path") {
      for (const Value& p : rec::path_item::points(item).items()) note(p);
    } else if (kind == "group") {
      f_pk_extent(rec::group_item::children(item).items(), extent, depth + 1);
    }
  }
  return true;
}

// Returns one group per kept member, in member order. It assumes the mark has passed f_pk_check,
// which guarantees the each block and a numeric heading size.
ValueList f_pk_cells(MarkContext& c, const Value& mark, const Bindings& root, const Value& quantum,
                     const Value& space) {
  const Value& m = f_pr_strip(mark);
  const Value& each = f_pr_strip(f_pr_get(m, "each"));
  std::string_view as = f_pr_text(f_pr_get(each, "as"));
  const Value& heading = f_pr_strip(f_pr_get(m, "heading"));
  bool has_heading = is_map(heading);
  struct Cell {
    ValueList items;
    Value heading;
  };
  std::vector<Cell> cells;
  for (const Value& member : f_pk_members(f_pk_eval(c, f_pr_get(each, "of"), root, 1))) {
    // Spent before the when test, so members that are filtered out count towards the work as well.
    c.work.spend();
    Bindings b{&root, as, member, nullptr};
    // A skipped member leaves no gap: columns are counted over kept cells, so with the second of
    // three members dropped, the third takes column 1 and each column is half the width.
    if (f_pr_has(m, "when") && !f_pk_true(f_pk_eval(c, f_pr_get(m, "when"), b, 1))) continue;
    Cell cell;
    for (const Value& child : f_pr_list(f_pr_strip(f_pr_get(m, "marks")))) f_pk_item(c, child, cell.items, b, 1);
    if (has_heading) {
      Value t = f_pr_strip(f_pk_eval(c, f_pr_get(heading, "text"), b, 1));
      if (kind(t) == NodeKind::Text) cell.heading = t;
    }
    cells.push_back(std::move(cell));
  }
  // Also protects the division by the number of cells below.
  if (cells.empty()) return {};
  Extent e;
  for (const Cell& cell : cells) f_pk_extent(cell.items, e, 0);
  // Cells holding nothing measurable, such as texts alone, give no groups, and this happens before
  // the space is asked for its width and height.
  if (!e.low_x) return {};
  MaybeRational width = f_ps_rat(f_pr_get(space, "width"));
  require(width.has_value(), "a :cells requires a numeric :space.width");
  MaybeRational height = f_ps_rat(f_pr_get(space, "height"));
  require(height.has_value(), "a :cells requires a numeric :space.height");
  Rational zero = rational(0), one = rational(1);
  Rational cell_width = f_ps_div(*width, rational(static_cast<int64_t>(cells.size())));
  Rational dx = f_ps_sub(*e.high_x, *e.low_x), dy = f_ps_sub(*e.high_y, *e.low_y);
  // A flat extent, such as a single point or a straight horizontal line, would make the scale
  // divide by zero, so a zero span counts as 1.
  if (!f_ps_less(dx, zero) && !f_ps_less(zero, dx)) dx = one;
  if (!f_ps_less(dy, zero) && !f_ps_less(zero, dy)) dy = one;
  bool headed = false;
  for (const Cell& cell : cells) headed = headed || !cell.heading.is_null();
  Rational band = zero;
  MaybeRational heading_size = has_heading ? f_ps_rat(f_pr_get(heading, "size")) : std::nullopt;
  // One cell with a heading reserves the band for all, so that the contents of headed and unheaded
  // cells share the same height and scale.
  if (has_heading && headed && heading_size) band = f_ps_mul(rational(2), *heading_size);
  Rational sx = f_ps_div(cell_width, dx), sy = f_ps_div(f_ps_sub(*height, band), dy);
  // The smaller ratio fits both ways. With width 300, height 100, three cells, spans 50 by 20 and
  // heading size 10, the column is 100 and the band 20, so sx is 2, sy is 80 / 20 = 4 and the
  // scale is 2.
  Rational scale = f_ps_less(sy, sx) ? sy : sx;
  Value transform = transform_list({cell_width, dx, dy, scale, *e.low_x, *e.high_y, band, *height});
  ValueList groups;
  for (size_t i = 0; i < cells.size(); ++i) {
    ValueList children;
    if (!cells[i].heading.is_null()) {
      Rational x = f_ps_mul(rational(static_cast<int64_t>(i)), cell_width);
      // Placed directly in the space at the column's left edge, with y equal to the size, halfway
      // down the band. That is why it is emitted with an empty transform and index 0, unlike the
      // cell's own items.
      Value text = Value::list({Value::text("text"), rational_list(x), rational_list(*heading_size),
                                Value::text(f_pr_text(cells[i].heading)), f_pr_get(heading, "font"),
                                f_pr_get(heading, "size"), symbol_node("start"), f_pr_get(heading, "fill"),
                                null_node(), Value::text("")});
      f_pk_emit({text}, children, Value::list(), Value::integer(0), quantum);
    }
    // All cells share one transform, and only the index tells the columns apart.
    f_pk_emit(cells[i].items, children, transform, Value::integer(static_cast<int64_t>(i)), quantum);
    Value group = f_pm_role("group");
    f_pr_set(group, "children", seq_node(std::move(children)));
    groups.push_back(group);
  }
  return groups;
}

}  // namespace presentation
