// The vector command: one edit of one graphic subject, returning the whole
// new document. The general checks run first, then the link pass, the
// operation, and the closing steps (connector realisation and the canvas
// frame). Each operation is one entry of a route table: its name, what it
// refuses when nothing is selected, how the link pass treats the selected
// connectors, and the function that edits the scene. Identifiers come from
// one pool per command (scene.h), so an edit that makes many marks never
// rescans the scene per new name.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "document/graphic/graphic.h"
#include "document/graphic/marks.h"
#include "document/graphic/pixel.h"
#include "document/graphic/stencils.h"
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

// Applies one named edit to one graphic. f_vg_command gathers the arguments in a Command and, for
// scene edits, builds an Edit that carries state between the steps: the operation reads scene and
// chosen, fills out, and may replace diagram, space and result. A connector exists twice, as a
// link record in the diagram and as a mark in the scene with the same id, and both must change
// together. finish_edit then turns the marks into the final scene. Canvas settings return before
// all this, and f_vg_connector_preview works without a document.
Value opt(const Value& options, std::string_view key, std::string_view fallback) {
  return opt_text(options, key, fallback);
}

Value pair_of(std::string_view key, std::string_view value) {
  return Value::list({Value::text(key), Value::text(value)});
}

// A factor of one is written as 10000 here, so this matrix shifts without scaling; dx and dy are
// quanta.
Matrix translation(Quanta dx, Quanta dy) { return {10000, 0, 0, 10000, dx, dy}; }

Value text_node(std::string_view s) { return node::text(s); }

// Fresh names for a mark and every mark nested in it, group before children.
Value reidentify(const Value& mark, IdPool& pool, int depth) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  Value out = f_vg_named(mark, Value::text(pool.take()));
  if (role_of(out) != "group") return out;
  ValueList children;
  // The children draw from the same pool as their group, so no name is handed out twice within one
  // copy.
  for (const Value& child : f_vg_seq_at(out, "children")) children.push_back(reidentify(child, pool, depth + 1));
  return vg_put(out, "children", node::seq(std::move(children)));
}

namespace args = graphic_args;

// What the link pass does with the selected connectors.
enum class LinkPass {
  Keep,
  Follow,   // a connector moves only with a node at one of its ends
  Restyle,  // the style settings apply to connectors as well
};

// The selection is held twice: selected_ids keeps the order given, which decides where a new
// connector starts and ends, and selected answers membership tests. subject and precision are
// empty until check_subject fills them, so that has to run before any operation.
struct Command {
  Value document;
  Value subject_id;
  Value subject;
  LinkPass links = LinkPass::Keep;
  std::vector<std::string> selected_ids;
  std::unordered_set<std::string> selected;
  Value options;
  Quanta precision = 1;
};

bool is_selected(const Command& c, const std::string& id) { return c.selected.count(id) != 0; }

Value links_of(const Value& diagram) { return node::seq(ValueList(f_vg_seq_at(diagram, "links"))); }

Value with_links(const Value& diagram, ValueList links) { return vg_put(diagram, "links", node::seq(std::move(links))); }

Value store(const Value& document, std::string_view key, const Value& value) {
  return f_vk_set(document, Value::text(key), value);
}

// The frame entry of the subject, repaired value by value when malformed, so
// that settings that came with an imported document cannot block every edit;
// the repair leaves a "notice" in the entry, which the projection carries.
Value repaired_frame(const Value& document, const Value& subject_id, const std::string& failure) {
  Value entry = frame_entry(document, subject_id);
  std::string border(display_key(entry, "border").text_view());
  if (border != "none" && border != "solid" && border != "double") entry = vg_put(entry, "border", text_node("none"));
  // Stays false both when the text does not parse, because the exception is swallowed below, and
  // when the number is outside 1 to 1000000 quanta.
  bool width_ok = false;
  try {
    Quanta w = f_vg_q(display_key(entry, "width"));
    width_ok = w > 0 && w <= 1000000;
  } catch (const rt::ArgumentError&) {
  }
  if (!width_ok) entry = vg_put(entry, "width", text_node("2"));
  // Stroke and fill are tested one by one, so a bad stroke does not cost the user a good fill.
  for (auto [key, fallback] : {std::pair{"stroke", "#365e50"}, {"fill", "none"}}) {
    try {
      paint_of(display_key(entry, key).text_view());
    } catch (const rt::ArgumentError&) {
      entry = vg_put(entry, key, text_node(fallback));
    }
  }
  entry = vg_put(entry, "notice", text_node("Canvas frame settings were reset: " + failure));
  Value frames = vk_get(document, "canvas-frames");
  Value subjects = f_vk_set(vk_get(frames, "subjects"), subject_id, entry);
  return store(document, "canvas-frames", vg_put(frames, "subjects", subjects));
}

Value lay_out_frame(const Value& document, const Value& subject_id, bool strict) {
  // A strict caller gets the first failure as an error. Otherwise up to three attempts are made:
  // the settings as stored, then repaired, then repaired with the border line removed. The last
  // attempt is not guarded, so its failure ends the command.
  if (strict) return f_vg_canvas_frame(document, subject_id);
  try {
    return f_vg_canvas_frame(document, subject_id);
  } catch (const rt::ArgumentError& failure) {
    Value repaired = repaired_frame(document, subject_id, failure.what());
    try {
      return f_vg_canvas_frame(repaired, subject_id);
    } catch (const rt::ArgumentError&) {
      // A border too thick for the page: drop the border line.
      Value frames = vk_get(repaired, "canvas-frames");
      Value entry = vg_put(frame_entry(repaired, subject_id), "border", text_node("none"));
      Value subjects = f_vk_set(vk_get(frames, "subjects"), subject_id, entry);
      return f_vg_canvas_frame(store(repaired, "canvas-frames", vg_put(frames, "subjects", subjects)), subject_id);
    }
  }
}

Value canvas_border(Command& c, const ValueList& scene) {
  Value frames = vk_get(c.document, "canvas-frames");
  if (kind_is(frames, NodeKind::Absent)) {
    frames = node::map({key_entry("version", node::integer(1)), key_entry("subjects", node::map({})),
                        key_entry("name", text_node("velmar/canvas-frames/v0"))});
  }
  Value entry = f_vk_get(vk_get(frames, "subjects"), c.subject_id);
  if (kind_is(entry, NodeKind::Absent)) {
    // The pool is built from the scene, so the frame's id differs from the names of the marks in
    // it.
    IdPool pool(scene);
    entry = node::map({key_entry("id", text_node(pool.take())), key_entry("border", text_node("none")),
                       key_entry("stroke", text_node("#365e50")), key_entry("width", text_node("2")),
                       key_entry("fill", text_node("none"))});
  }
  if (c.options.is_list()) {
    for (const Value& pair : c.options.items()) {
      std::string key(rt::r_text(args::option::key(pair)).text_view());
      // An unknown key refuses the whole command; entries set earlier in the loop are lost with
      // the local copy, and the document stays as it was.
      if (key != "border" && key != "stroke" && key != "width" && key != "fill") {
        rt::fail("Unsupported canvas appearance setting");
      }
      entry = vg_put(entry, key, node::text(rt::r_text(args::option::value(pair))));
      // The first fill setting, even "none", gives the frame an id for its background; later ones
      // keep that id.
      if (key == "fill" && kind_is(vk_get(entry, "background-id"), NodeKind::Absent)) {
        IdPool pool(scene);
        // This pool starts from the scene again and need not know the frame's id, which may have
        // been taken a moment ago, so it is added by hand to keep the two ids apart.
        pool.add_id(display_key(entry, "id").text_view());
        entry = vg_put(entry, "background-id", text_node(pool.take()));
      }
    }
  }
  Value subjects = f_vk_set(vk_get(frames, "subjects"), c.subject_id, entry);
  Value document = store(c.document, "canvas-frames", vg_put(frames, "subjects", subjects));
  // Laid out directly and not through lay_out_frame, so a setting the layout rejects is reported
  // to the user and not repaired.
  return f_vg_canvas_frame(document, c.subject_id);
}

Value canvas_size(Command& c, const ValueList&) {
  // The "0" fallbacks make a missing dimension fail the check below.
  Quanta w = f_vg_q(opt(c.options, "width", "0")), h = f_vg_q(opt(c.options, "height", "0"));
  if (w <= 0 || h <= 0) rt::fail("Canvas dimensions must be positive");
  Value space = vk_get(c.subject, "space");
  space = vg_put(vg_put(space, "width", f_vg_n(w)), "height", f_vg_n(h));
  Value document = f_vk_set(c.document, c.subject_id, vg_put(c.subject, "space", space));
  return f_vg_canvas_frame(document, c.subject_id);
}

// The link pass: checks and connector options of selected links.
Value pass_links(Command& c, const Value& diagram) {
  // Works on a copy of the list; a failure halfway through leaves the diagram untouched.
  ValueList links(f_vg_seq_at(diagram, "links"));
  rt::Budget work = graphic_budget();
  for (Value& link : links) {
    work.spend();
    if (!is_selected(c, std::string(display_key(link, "id").text_view()))) continue;
    if (c.links == LinkPass::Follow) {
      // One selected end is enough, for then the connector moves with that node. It is refused
      // when neither end is part of the selection.
      if (!is_selected(c, std::string(display_key(link, "from").text_view())) &&
          !is_selected(c, std::string(display_key(link, "to").text_view()))) {
        rt::fail("Move the connected nodes to reposition this connector");
      }
    }
    if (c.links != LinkPass::Restyle) continue;
    Value route = opt(c.options, "route", "");
    // An empty or missing route keeps the one the link has; the same holds for heads.
    if (!route.text_view().empty()) {
      std::string_view r = route.text_view();
      if (r != "straight" && r != "curved" && r != "elbow") rt::fail("Invalid connector option");
      link = vg_put(link, "route", node::text(route));
    }
    Value heads = opt(c.options, "heads", "");
    if (!heads.text_view().empty()) {
      std::string_view h = heads.text_view();
      if (h != "none" && h != "end" && h != "start" && h != "both") rt::fail("Invalid connector option");
      link = vg_put(link, "heads", node::text(heads));
    }
    // For a connector, the "fill" setting colours its heads. If the key occurs more than once, the
    // last value stays.
    for (const Value& pair : c.options.is_list() ? c.options.items() : ValueList()) {
      if (rt::r_text(args::option::key(pair)).text_view() != "fill") continue;
      Value fill = rt::r_text(args::option::value(pair));
      f_vg_paint(fill);
      link = vg_put(link, "head-fill", node::text(fill));
    }
    // Without a new stroke the stored colour is used, and it passes through the same check before
    // it is written back.
    Value colour = has_opt(c.options, "stroke") ? opt(c.options, "stroke", "") : display_key(link, "colour");
    f_vg_paint(colour);
    link = vg_put(link, "colour", node::text(colour));
    Value width_node = vk_get(link, "width");
    // The order of preference is the new option, then the stored width, then 20000 when the link
    // has none. The result is written back as a number of quanta, so a restyled link has an
    // explicit width from then on.
    Quanta width = has_opt(c.options, "width") ? connector_width(opt(c.options, "width", ""))
                   : kind_is(width_node, NodeKind::Absent) ? 20000
                                                             : connector_width(width_node);
    link = vg_put(link, "width", f_vg_n(width));
  }
  return with_links(diagram, std::move(links));
}

Value image_mark(Quanta x, Quanta y, Quanta w, Quanta h, const Value& source) {
  if (rt::r_text(source).text_view().empty()) rt::fail("Select an image");
  return f_vg_shape("image", {key_entry("x", f_vg_n(x)), key_entry("y", f_vg_n(y)), key_entry("width", f_vg_n(w)),
                              key_entry("height", f_vg_n(h)), key_entry("source", node::text(source))});
}

// What a scene operation works on and leaves for the closing steps.
enum class LinkCut {
  None,
  Selected,  // connectors selected or ending at a selected node go
  All,
};

// scene refers to, and chosen points into, a list that f_vg_command holds, so an Edit must not
// outlive that call. Operations leave scene as it is and build out. has_diagram decides whether
// diagram is stored at the end, so an operation that creates a diagram has to set it.
struct Edit {
  Command& c;
  const ValueList& scene;
  Value diagram;
  bool has_diagram = false;
  std::unordered_set<std::string> link_ids = {};
  std::vector<const Value*> chosen = {};  // the selected marks, in scene order
  Value space = {};
  ValueList out = {};
  Value result = {};
  LinkCut cut = LinkCut::None;
};

// Calls edit(mark, id) for each selected mark in scene order; the others keep their place.
template <class EditMark>
void each_selected(Edit& e, EditMark&& edit) {
  rt::Budget work = graphic_budget();
  for (const Value& mark : e.scene) {
    work.spend();
    std::string id = mark_id(mark);
    if (!is_selected(e.c, id)) {
      // Unselected marks are copied by this helper, so out must not already hold the scene.
      // Operations that begin with out = scene, such as add, do not use it.
      e.out.push_back(mark);
      continue;
    }
    edit(mark, id);
  }
}

bool link_touches(const Edit& e, const std::string& id) {
  for (const Value& link : f_vg_seq_at(e.diagram, "links")) {
    // A match on "id" means the mark is itself a connector; the other two keys mean that it is a
    // node at one of the ends.
    for (const char* key : {"from", "to", "id"}) {
      if (display_key(link, key).text_view() == id) return true;
    }
  }
  return false;
}

void add(Edit& e) {
  e.out = e.scene;
  IdPool pool(e.scene);
  Value name = Value::text(pool.take());
  e.out.push_back(f_vg_named(f_vg_create(e.c.options, e.c.precision), name));
  if (opt(e.c.options, "tool", "rect").text_view() == "uml-class") {
    // The record is keyed by the name just given to the mark. It has to be in result before
    // finish_edit, where settle_classes looks it up to lay the new shape out.
    e.result = f_vg_stencil_set(e.result, e.c.subject_id, name, "uml-class");
  }
}

void background(Edit& e) {
  const Command& c = e.c;
  Quanta w = f_vg_q(opt(c.options, "width", "1200")), h = f_vg_q(opt(c.options, "height", "900"));
  if (w <= 0 || h <= 0) rt::fail("Image dimensions must be positive");
  // The image goes in at the origin and first in the scene, so that the remaining marks come after
  // it.
  Value image = image_mark(0, 0, w, h, opt(c.options, "source", ""));
  IdPool pool(e.scene);
  e.out.push_back(f_vg_named(image, Value::text(pool.take())));
  for (size_t i = 0; i < e.scene.size(); ++i) {
    // An existing backdrop is replaced, not covered. It is looked for at the first position; an
    // image further up stays.
    if (i == 0 && f_vg_backdrop(c.subject, e.scene[0])) continue;
    e.out.push_back(e.scene[i]);
  }
  e.space = vg_put(vg_put(e.space, "width", f_vg_n(w)), "height", f_vg_n(h));
}

void crop(Edit& e) {
  const Command& c = e.c;
  Quanta x = f_vg_q(opt(c.options, "x", "0")), y = f_vg_q(opt(c.options, "y", "0"));
  Quanta w = f_vg_q(opt(c.options, "width", "0")), h = f_vg_q(opt(c.options, "height", "0"));
  // Checked before any mark is shifted; a missing width or height reads as 0 and is refused here.
  if (w <= 0 || h <= 0) rt::fail("Crop a rectangle with a visible size");
  Value source = opt(c.options, "source", "");
  rt::Budget work = graphic_budget();
  for (size_t i = 0; i < e.scene.size(); ++i) {
    work.spend();
    // With a source given, the backdrop takes that image at 0, 0 in the new size and is not
    // shifted. Without one it moves like the other marks.
    if (i == 0 && !source.text_view().empty() && f_vg_backdrop(c.subject, e.scene[0])) {
      Value m = vg_put(e.scene[0], "source", node::text(source));
      for (auto [k, v] : {std::pair{"x", Quanta{0}}, {"y", Quanta{0}}, {"width", w}, {"height", h}}) m = vg_put(m, k, f_vg_n(v));
      e.out.push_back(m);
      continue;
    }
    // Shifts the crop's corner to the origin: with x = 300000, a point at 500000 lands on 200000.
    // Marks outside the rectangle are shifted too and stay in the scene.
    e.out.push_back(f_vg_transform(e.scene[i], translation(-x, -y)));
  }
  // The marks now count from 0, 0, so an origin left in the space would no longer match them.
  e.space = vg_put(vg_put(vg_without(e.space, "origin"), "width", f_vg_n(w)), "height", f_vg_n(h));
}

// Everything but the backdrop goes, connectors included.
void clear(Edit& e) {
  if (!e.scene.empty() && f_vg_backdrop(e.c.subject, e.scene[0])) e.out.push_back(e.scene[0]);
  e.cut = LinkCut::All;
}

void meme(Edit& e) {
  clear(e);
  Quanta W = f_vg_num(e.space, "width", 12000000), H = f_vg_num(e.space, "height", 9000000);
  // One eighteenth of the width, at most 1100000. A page of 12000000 by 9000000 gives 666667, with
  // the captions at y = 1333334 and 8333333.
  Quanta s = std::min<Quanta>(round_div(W, 18), 1100000);
  Quanta x = round_div(W, 2);
  // Built from the scene before clearing, so the new captions do not take over the names of marks
  // that have just gone.
  IdPool pool(e.scene);
  for (auto [caption, y] : {std::pair<const char*, Quanta>{"JUST ONE SMALL CHANGE", 2 * s},
                            {"47 NEW IDEAS LATER", checked_quanta(static_cast<__int128>(H) - s)}}) {
    Value options = Value::list({pair_of("text", caption), pair_of("font", "sans"), pair_of("size", quanta_text(s)),
                                 pair_of("weight", "bold"), pair_of("anchor", "middle"), pair_of("stroke", "#ffffff"),
                                 pair_of("outline", "#263d35"),
                                 pair_of("outline-width", quanta_text(round_div(s, 18)))});
    e.out.push_back(f_vg_named(f_vg_label(x, y, options), Value::text(pool.take())));
  }
}

// The new node of a branch, beside the first selected node: above or below
// the branches it already has, alternately, unless an offset is given.
Value branch_node(Edit& e, const std::string& start, const Value& links, IdPool& pool) {
  const Command& c = e.c;
  Box box = f_vg_bounds(*e.chosen.front(), c.precision);
  int64_t k = 0;
  for (const Value& link : f_vg_seq(links)) k += display_key(link, "from").text_view() == start;
  // k counts the connectors that already start at this node. For k = 0 to 4 the offsets are 0,
  // 1300000, -1300000, 2600000 and -2600000: odd counts go down, even ones up.
  Quanta fallback = ((k + 1) / 2) * 1300000;
  if (k % 2 == 0) fallback = -fallback;
  Quanta offset = has_opt(c.options, "offset") ? f_vg_q(opt(c.options, "offset", "0")) : fallback;
  Quanta right = checked_quanta(static_cast<__int128>(box[0]) + box[2]);
  Quanta top = checked_quanta(static_cast<__int128>(box[1]) + offset);
  // The node starts 1000000 to the right of the selected one and is 3100000 wide and 780000 high.
  // With steps of 1300000, neighbouring branches keep a gap of 520000.
  Value options = Value::list({pair_of("tool", "node"), pair_of("x", quanta_text(checked_quanta(static_cast<__int128>(right) + 1000000))),
                               pair_of("y", quanta_text(top)),
                               pair_of("x2", quanta_text(checked_quanta(static_cast<__int128>(right) + 4100000))),
                               pair_of("y2", quanta_text(checked_quanta(static_cast<__int128>(top) + 780000))),
                               pair_of("text", opt(c.options, "text", "New branch").text_view()),
                               pair_of("fill", opt(c.options, "fill", "#eef4e8").text_view())});
  std::string end = pool.take();
  e.out.push_back(f_vg_named(f_vg_create(options, c.precision), Value::text(end)));
  return Value::text(end);
}

// A connector from the first selected node to the second, or to a new
// branch node; the subject gets its diagram entry on the first one.
void link_nodes(Edit& e, bool branch) {
  const Command& c = e.c;
  // The start is the first id in the order of selection, not in scene order, so selecting the
  // nodes the other way round reverses the connector.
  std::string start = c.selected_ids.front(), end;
  e.out = e.scene;
  IdPool pool(e.scene);
  Value links = links_of(e.diagram);
  if (branch) {
    end = std::string(branch_node(e, start, links, pool).text_view());
  } else {
    // Counts marks found in the scene, so an id in the selection that matches no mark does not
    // stand in for a node.
    if (e.chosen.size() != 2) rt::fail("Select two nodes to connect");
    end = c.selected_ids[1];
    for (const std::string& id : c.selected_ids) {
      // A connector cannot be the end of another one; its shape depends on its own ends.
      if (e.link_ids.count(id)) rt::fail("Connect shapes, not other connectors");
    }
  }
  if (!e.has_diagram) {
    Value existing = vk_get(c.document, "diagram");
    // A document has one "diagram" entry, tied to one graphic. If an entry exists although none
    // was found for this subject, creating a new one would overwrite it.
    if (!kind_is(existing, NodeKind::Absent)) rt::fail("Diagram metadata belongs to another graphic");
    e.diagram = node::map({key_entry("version", node::integer(1)), key_entry("graphic", node::text(c.subject_id)),
                           key_entry("links", node::seq({})), key_entry("name", text_node("velmar/diagram/v0"))});
    e.has_diagram = true;
  }
  // The same id names the link record and its mark below. It comes from the pool that named the
  // branch node, so the two cannot collide.
  std::string id = pool.take();
  Value stroke = opt(c.options, "stroke", "#749680");
  Value width = f_vk_number(opt(c.options, "width", "2"));
  // The result is dropped; the call is there for its check of the width, before the record is
  // built.
  connector_width(width);
  // A branch's "fill" is its new node's; its heads, like those of a connect
  // without a "fill", take the connector's colour so that they show.
  Value head_fill = !branch && has_opt(c.options, "fill") ? opt(c.options, "fill", "") : stroke;
  f_vg_paint(head_fill);
  Value link = node::map({key_entry("id", text_node(id)), key_entry("from", text_node(start)),
                          key_entry("to", text_node(end)), key_entry("colour", node::text(stroke)),
                          key_entry("route", node::text(opt(c.options, "route", "curved"))),
                          key_entry("heads", node::text(opt(c.options, "heads", "none"))),
                          key_entry("width", width), key_entry("head-fill", node::text(head_fill))});
  ValueList all(f_vg_seq(links));
  all.push_back(link);
  e.diagram = with_links(e.diagram, std::move(all));
  Value placeholder = f_vg_named(f_vg_arrow(0, 0, 100000, 0, "#749680", 20000), Value::text(id));
  e.out.insert(e.out.begin(), placeholder);
}

void connect(Edit& e) { link_nodes(e, false); }
void branch(Edit& e) { link_nodes(e, true); }

// Connectors stay where the link pass left them; their ends follow the nodes.
void transform_marks(Edit& e, const Matrix& matrix) {
  each_selected(e, [&](const Value& mark, const std::string& id) {
    e.out.push_back(e.link_ids.count(id) ? mark : f_vg_edit_transform(mark, matrix, e.c.subject));
  });
}

void move(Edit& e) {
  transform_marks(e, translation(f_vg_q(opt(e.c.options, "dx", "0")), f_vg_q(opt(e.c.options, "dy", "0"))));
}

void transform(Edit& e) {
  static const char* const kKeys[] = {"a", "b", "c", "d", "e", "f"};
  Matrix matrix = kIdentity;
  // A missing key reads as 0 and not as the identity's value, so the caller has to send all
  // non-zero entries, even a and d for a plain shift.
  for (size_t i = 0; i < 6; ++i) matrix[i] = f_vg_q(opt(e.c.options, kKeys[i], "0"));
  transform_marks(e, matrix);
}

void style(Edit& e) {
  each_selected(e, [&](const Value& mark, const std::string&) {
    // Rebuilt with the identity matrix, so restyling does not move anything. The link records of
    // selected connectors have already received the same settings in pass_links.
    e.out.push_back(f_vg_rebuild_arrow(f_vg_restyle(mark, e.c.options, e.c.subject), kIdentity, e.c.subject));
  });
}

void caption(Edit& e) {
  each_selected(e, [&](const Value& mark, const std::string& id) {
    // A class shape has its rows replaced and is wrapped later by settle_classes; the plain
    // caption path would know nothing of its box and divider.
    if (display_key(stencil_kinds(e.result, e.c.subject_id), id).text_view() != "uml-class") {
      e.out.push_back(f_vg_caption(mark, e.c.options, e.c.subject));
      return;
    }
    Value text = rt::r_text(f_vg_opt(e.c.options, "text", Value::text("")));
    std::string problem = uml_check(text);
    // Unsuitable text is refused here, while the user can still correct it. Left to
    // settle_classes, the shape would lose its class record and get a notice.
    if (!problem.empty()) rt::fail(problem);
    e.out.push_back(f_vg_class_text(mark, text));
  });
}

// A copy goes just below its original, under fresh names.
void duplicate(Edit& e) {
  std::optional<IdPool> names;
  each_selected(e, [&](const Value& mark, const std::string&) {
    // The pool is made at the first selected mark and shared by the rest, so the scene is scanned
    // once and copies of several marks get distinct names.
    if (!names) names.emplace(e.scene);
    Value copy = reidentify(f_vg_transform(mark, translation(240000, 240000)), *names, 0);
    // Needs the original and the renamed copy side by side, so it has to come after reidentify.
    e.result = f_vg_stencil_copy(e.result, e.c.subject_id, mark, copy);
    e.out.push_back(copy);
    e.out.push_back(mark);
  });
}

void delete_marks(Edit& e) {
  // The empty callback puts nothing into out, which is what removes the selected marks. Connectors
  // that merely end at one of them are dropped later by cut_links.
  each_selected(e, [](const Value&, const std::string&) {});
  e.cut = LinkCut::Selected;
}

// The children take the group's matrix; a child without a name gets one.
void ungroup(Edit& e) {
  std::optional<IdPool> names;
  each_selected(e, [&](const Value& mark, const std::string& id) {
    if (role_of(mark) != "group") rt::fail("Select a group to ungroup");
    // The group's name disappears with it, and a connector that refers to that name would lose its
    // end.
    if (link_touches(e, id)) rt::fail("Disconnect this node before ungrouping it");
    Matrix m = f_vg_matrix(mark);
    for (const Value& child : f_vg_seq_at(mark, "children")) {
      Value moved = f_vg_transform(child, m);
      // Children that have a name keep it, so references to them stay valid; the pool is built
      // when the first unnamed child turns up.
      if (mark_id(moved).empty()) {
        if (!names) names.emplace(e.scene);
        moved = f_vg_named(moved, Value::text(names->take()));
      }
      e.out.push_back(moved);
    }
  });
}

// The selected marks, taken out of the scene in order.
ValueList take_selected(Edit& e) {
  // Afterwards out holds the unselected marks alone, and the caller decides where the taken ones
  // go back in.
  ValueList taken;
  each_selected(e, [&](const Value& mark, const std::string&) { taken.push_back(mark); });
  return taken;
}

void front(Edit& e) {
  ValueList taken = take_selected(e);
  // Later marks lie on top, so appending brings the selection to the front; the marks keep their
  // order among themselves.
  e.out.insert(e.out.end(), taken.begin(), taken.end());
}

void back(Edit& e) {
  ValueList taken = take_selected(e);
  e.out.insert(e.out.begin(), taken.begin(), taken.end());
}

void group(Edit& e) {
  ValueList taken = take_selected(e);
  // Counts marks really taken from the scene, not ids in the selection.
  if (taken.size() < 2) rt::fail("Select at least two objects");
  for (const Value& m : taken) {
    // Links refer to marks by id at the top level of the scene; inside a group the node could no
    // longer be moved or found there on its own.
    if (link_touches(e, mark_id(m))) rt::fail("Keep connected nodes separate; their links already move with them");
  }
  IdPool fresh(e.scene);
  Value grouped = f_vg_shape("group", {key_entry("children", node::seq(std::move(taken)))});
  e.out.push_back(f_vg_named(grouped, Value::text(fresh.take())));
}

// An entry sets either canvas or edit. f_vg_command tests canvas and otherwise calls edit without
// a check, so an entry with neither would call a null pointer.
struct Operation {
  std::string_view name;
  // Refused with this sentence when nothing of the scene is selected; empty
  // when the operation needs no selection.
  std::string_view refusal = {};
  // Has an effect when the subject has a diagram; without one the link pass is skipped.
  LinkPass links = LinkPass::Keep;
  // The subject takes the new space, and the canvas frame must fit it as it is.
  bool resizes = false;
  // Canvas-wide settings run before the link pass and return the document.
  Value (*canvas)(Command&, const ValueList& scene) = nullptr;
  void (*edit)(Edit&) = nullptr;
};

constexpr std::string_view kSelectNode = "Select a node first";
constexpr std::string_view kSelectObject = "Select an object first";

// The names are unique, so the order of entries does not matter. Move and transform let connectors
// follow their nodes, style is the one that restyles them, and crop and background are the two
// that resize the canvas.
const Operation kOperations[] = {
    {.name = "add", .edit = add},
    {.name = "connect", .refusal = kSelectNode, .edit = connect},
    {.name = "branch", .refusal = kSelectNode, .edit = branch},
    {.name = "clear", .edit = clear},
    {.name = "move", .refusal = kSelectObject, .links = LinkPass::Follow, .edit = move},
    {.name = "transform", .refusal = kSelectObject, .links = LinkPass::Follow, .edit = transform},
    {.name = "style", .refusal = kSelectObject, .links = LinkPass::Restyle, .edit = style},
    {.name = "caption", .refusal = kSelectObject, .edit = caption},
    {.name = "duplicate", .refusal = kSelectObject, .edit = duplicate},
    {.name = "delete", .refusal = kSelectObject, .edit = delete_marks},
    {.name = "front", .refusal = kSelectObject, .edit = front},
    {.name = "back", .refusal = kSelectObject, .edit = back},
    {.name = "group", .refusal = kSelectObject, .edit = group},
    {.name = "ungroup", .refusal = kSelectObject, .edit = ungroup},
    {.name = "crop", .resizes = true, .edit = crop},
    {.name = "background", .resizes = true, .edit = background},
    {.name = "meme", .edit = meme},
    {.name = "canvas-size", .canvas = canvas_size},
    {.name = "canvas-border", .canvas = canvas_border},
};

const Operation* find_operation(std::string_view name) {
  for (const Operation& op : kOperations) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

// The general checks every operation passes: the subject is an editable
// vector graphic and the selection names no part of its canvas frame.
void check_subject(Command& c) {
  c.subject = f_vk_get(c.document, c.subject_id);
  Value scene_node = vk_get(c.subject, "scene");
  if (!kind_is(strip(scene_node), NodeKind::Seq)) rt::fail("Select a graphic document");
  // A text that is not empty means the graphic cannot be edited.
  if (!f_vg_gate(c.subject).empty()) {
    rt::fail("This graphic is preserved read-only; inspect its source or use the universal viewer");
  }
  c.precision = subject_quantum(c.subject);
  if (c.precision <= 0) rt::fail("Unsupported graphic precision");
  Value frame = frame_entry(c.document, c.subject_id);
  // A subject without a frame entry has no frame parts to protect, so the checks end here.
  if (kind_is(frame, NodeKind::Absent)) return;
  if (is_selected(c, std::string(display_key(frame, "id").text_view()))) {
    rt::fail("Edit the border through the canvas appearance controls");
  }
  Value background = vk_get(frame, "background-id");
  if (!kind_is(background, NodeKind::Absent) && is_selected(c, std::string(f_vk_display(background).text_view()))) {
    rt::fail("Edit the canvas colour through the canvas appearance controls");
  }
}

// Drops the connectors the operation cut, and their placeholder marks.
void cut_links(Edit& e) {
  ValueList kept;
  std::unordered_set<std::string> removed;
  for (const Value& link : f_vg_seq_at(e.diagram, "links")) {
    std::string id(display_key(link, "id").text_view());
    // A link goes when it is selected itself or when either end is; for a clear, the selection
    // plays no part.
    bool gone = e.cut == LinkCut::All || is_selected(e.c, id) ||
                is_selected(e.c, std::string(display_key(link, "from").text_view())) ||
                is_selected(e.c, std::string(display_key(link, "to").text_view()));
    if (gone) removed.insert(id); else kept.push_back(link);
  }
  e.diagram = with_links(e.diagram, std::move(kept));
  if (removed.empty()) return;
  // A connector dropped because of its node was not selected, so its mark is still in out and has
  // to be taken out here.
  e.out.erase(std::remove_if(e.out.begin(), e.out.end(), [&](const Value& m) { return removed.count(mark_id(m)) != 0; }),
              e.out.end());
}

}  // namespace

Value f_vg_command(const Value& document, const Value& arguments) {
  Command c;
  c.subject_id = rt::r_text(args::command::subject(arguments));
  std::string name(rt::r_text(args::command::operation(arguments)).text_view());
  for (const Value& id : rt::r_list(args::command::selection(arguments)).items()) {
    c.selected_ids.emplace_back(rt::r_text(id).text_view());
    c.selected.insert(c.selected_ids.back());
  }
  c.options = rt::r_list(args::command::options(arguments));
  c.document = document;
  if (!node::is(px_meta(document, std::string(c.subject_id.text_view())), NodeKind::Absent))
    rt::fail("Pixelart documents use pixel tools");
  const Operation* op = find_operation(name);
  if (!op) rt::fail("Unknown graphic command");
  check_subject(c);
  // Kept in a local variable because scene is a reference into it and is used until the operation
  // has finished.
  Value scene_node = vk_get(c.subject, "scene");
  const ValueList& scene = f_vg_seq(scene_node);
  // Canvas operations lay out the frame themselves and skip the closing steps, as they change no
  // marks of their own.
  if (op->canvas) return op->canvas(c, scene);

  c.links = op->links;
  Edit e{.c = c, .scene = scene, .diagram = diagram_of(document, c.subject_id)};
  e.has_diagram = !kind_is(e.diagram, NodeKind::Absent);
  // Runs before the operation, so a refused connector stops the command before any mark is edited.
  if (e.has_diagram) e.diagram = pass_links(c, e.diagram);
  for (const Value& link : f_vg_seq_at(e.diagram, "links")) {
    e.link_ids.insert(std::string(display_key(link, "id").text_view()));
  }
  for (const Value& mark : scene) {
    if (is_selected(c, mark_id(mark))) e.chosen.push_back(&mark);
  }
  // Tests the marks found, so a selection of ids that are not in the scene is refused like an
  // empty one.
  if (!op->refusal.empty() && e.chosen.empty()) rt::fail(op->refusal);
  e.space = vk_get(c.subject, "space");
  // Starts as the input document; add and duplicate put their stencil records into it.
  e.result = document;
  op->edit(e);

  // Closing steps.
  if (e.has_diagram && e.cut != LinkCut::None) cut_links(e);
  Value result = e.result;
  if (e.has_diagram) result = store(result, "diagram", e.diagram);
  Value subject = c.subject;
  if (op->resizes) subject = vg_put(subject, "space", e.space);
  // The subject still holds the old scene here; finish_edit reads it back, with any new space, and
  // puts the new marks in.
  result = f_vk_set(result, c.subject_id, subject);
  return finish_edit(result, c.subject_id, std::move(e.out), op->resizes);
}

Value finish_edit(const Value& document, const Value& subject_id, ValueList marks, bool strict_frame) {
  Value subject = f_vk_get(document, subject_id);
  // Class shapes are settled first because their boxes can grow, and the connectors have to be
  // worked out against the final boxes.
  Value result = settle_classes(document, subject_id, marks);
  Value realised = f_vg_links(result, subject_id, marks, subject_quantum(subject));
  // Pruning compares the records with the finished marks, so it comes after the links are realised
  // and before the frame is laid out.
  result = f_vg_stencil_prune(result, subject_id, realised.items());
  result = f_vk_set(result, subject_id, vg_put(subject, "scene", node::seq(ValueList(realised.items()))));
  return lay_out_frame(result, subject_id, strict_frame);
}

Value f_vg_connector_preview(const Value& arguments) {
  auto box = [](const Value& list) {
    // Reads four numbers in the order of a Box: x, y, width and height.
    Box b{};
    for (size_t i = 0; i < 4; ++i) b[i] = f_vg_q(rt::item_at(list, i));
    return b;
  };
  namespace preview = args::connector_preview;
  Box from = box(preview::from(arguments)), to = box(preview::to(arguments));
  Quanta width = f_vg_q(preview::width(arguments));
  Value shape = f_vg_link_shape(from, to, rt::r_text(preview::route(arguments)).text_view(),
                                rt::r_text(preview::heads(arguments)).text_view(),
                                rt::r_text(preview::colour(arguments)).text_view(), width,
                                rt::r_text(preview::head_fill(arguments)).text_view());
  // Returns the connector's shape as JSON text, so a caller can draw it before anything is stored.
  return Value::text(project_mark_json(shape, node::map({})));
}

}  // namespace velmar
