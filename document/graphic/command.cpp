// The vector command: one edit of one graphic subject, returning the whole
// new document. The general checks run first, then the link pass, the
// operation, and the closing steps (connector realisation and the canvas
// frame). Identifiers come from one pool per command (scene.h), so an edit
// that makes many marks never rescans the scene per new name.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "document/graphic/graphic.h"
#include "document/graphic/marks.h"
#include "document/graphic/pixel.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

const char* const kOperations[] = {"add",    "connect", "branch",     "clear",        "move",         "transform",
                                   "style",  "caption", "duplicate",  "delete",       "front",        "back",
                                   "group",  "ungroup", "crop",       "background",   "meme",         "canvas-size",
                                   "canvas-border"};

Value opt(const Value& options, std::string_view key, std::string_view fallback) {
  return opt_text(options, key, fallback);
}

Value pair_of(std::string_view key, std::string_view value) {
  return Value::list({Value::text(key), Value::text(value)});
}

Matrix translation(Quanta dx, Quanta dy) { return {10000, 0, 0, 10000, dx, dy}; }

Value text_node(std::string_view s) { return node::text(s); }

// Fresh names for a mark and every mark nested in it, group before children.
Value reidentify(const Value& mark, IdPool& pool, int depth) {
  if (depth > kMaxGroupDepth) rt::fail("Graphic groups nest too deeply");
  Value out = f_vg_named(mark, Value::text(pool.take()));
  if (role_of(out) != "group") return out;
  ValueList children;
  for (const Value& child : f_vg_seq_at(out, "children")) children.push_back(reidentify(child, pool, depth + 1));
  return vg_put(out, "children", node::seq(std::move(children)));
}

struct Command {
  Value document;
  Value subject_id;
  Value subject;
  std::string op;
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
  bool width_ok = false;
  try {
    Quanta w = f_vg_q(display_key(entry, "width"));
    width_ok = w > 0 && w <= 1000000;
  } catch (const rt::ArgumentError&) {
  }
  if (!width_ok) entry = vg_put(entry, "width", text_node("2"));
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
    IdPool pool(scene);
    entry = node::map({key_entry("id", text_node(pool.take())), key_entry("border", text_node("none")),
                       key_entry("stroke", text_node("#365e50")), key_entry("width", text_node("2")),
                       key_entry("fill", text_node("none"))});
  }
  if (c.options.is_list()) {
    for (const Value& pair : c.options.items()) {
      std::string key(rt::r_text(rt::item_at(pair, 0)).text_view());
      if (key != "border" && key != "stroke" && key != "width" && key != "fill") {
        rt::fail("Unsupported canvas appearance setting");
      }
      entry = vg_put(entry, key, node::text(rt::r_text(rt::item_at(pair, 1))));
      if (key == "fill" && kind_is(vk_get(entry, "background-id"), NodeKind::Absent)) {
        IdPool pool(scene);
        pool.add_id(display_key(entry, "id").text_view());
        entry = vg_put(entry, "background-id", text_node(pool.take()));
      }
    }
  }
  Value subjects = f_vk_set(vk_get(frames, "subjects"), c.subject_id, entry);
  Value document = store(c.document, "canvas-frames", vg_put(frames, "subjects", subjects));
  return f_vg_canvas_frame(document, c.subject_id);
}

Value canvas_size(Command& c) {
  Quanta w = f_vg_q(opt(c.options, "width", "0")), h = f_vg_q(opt(c.options, "height", "0"));
  if (w <= 0 || h <= 0) rt::fail("Canvas dimensions must be positive");
  Value space = vk_get(c.subject, "space");
  space = vg_put(vg_put(space, "width", f_vg_n(w)), "height", f_vg_n(h));
  Value document = f_vk_set(c.document, c.subject_id, vg_put(c.subject, "space", space));
  return f_vg_canvas_frame(document, c.subject_id);
}

// The link pass: checks and connector options of selected links.
Value pass_links(Command& c, const Value& diagram) {
  ValueList links(f_vg_seq_at(diagram, "links"));
  rt::Budget work = graphic_budget();
  for (Value& link : links) {
    work.spend();
    if (!is_selected(c, std::string(display_key(link, "id").text_view()))) continue;
    if (c.op == "move" || c.op == "transform") {
      if (!is_selected(c, std::string(display_key(link, "from").text_view())) &&
          !is_selected(c, std::string(display_key(link, "to").text_view()))) {
        rt::fail("Move the connected nodes to reposition this connector");
      }
    }
    if (c.op != "style") continue;
    Value route = opt(c.options, "route", "");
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
    for (const Value& pair : c.options.is_list() ? c.options.items() : ValueList()) {
      if (rt::r_text(rt::item_at(pair, 0)).text_view() != "fill") continue;
      Value fill = rt::r_text(rt::item_at(pair, 1));
      f_vg_paint(fill);
      link = vg_put(link, "head-fill", node::text(fill));
    }
    Value colour = has_opt(c.options, "stroke") ? opt(c.options, "stroke", "") : display_key(link, "colour");
    f_vg_paint(colour);
    link = vg_put(link, "colour", node::text(colour));
    Value width_node = vk_get(link, "width");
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

}  // namespace

Value f_vg_command(const Value& document, const Value& arguments) {
  Command c;
  c.subject_id = rt::r_text(rt::item_at(arguments, 0));
  c.op = std::string(rt::r_text(rt::item_at(arguments, 1)).text_view());
  for (const Value& id : rt::r_list(rt::item_at(arguments, 2)).items()) {
    c.selected_ids.emplace_back(rt::r_text(id).text_view());
    c.selected.insert(c.selected_ids.back());
  }
  c.options = rt::r_list(rt::item_at(arguments, 3));
  c.document = document;
  if (!node::is(px_meta(document, std::string(c.subject_id.text_view())), NodeKind::Absent))
    rt::fail("Pixelart documents use pixel tools");
  if (std::find(std::begin(kOperations), std::end(kOperations), c.op) == std::end(kOperations)) {
    rt::fail("Unknown graphic command");
  }
  c.subject = f_vk_get(document, c.subject_id);
  Value scene_node = vk_get(c.subject, "scene");
  if (!kind_is(strip(scene_node), NodeKind::Seq)) rt::fail("Select a graphic document");
  if (!f_vg_gate(c.subject).empty()) {
    rt::fail("This graphic is preserved read-only; inspect its source or use the universal viewer");
  }
  c.precision = subject_quantum(c.subject);
  if (c.precision <= 0) rt::fail("Unsupported graphic precision");
  Value frame = frame_entry(document, c.subject_id);
  if (!kind_is(frame, NodeKind::Absent)) {
    if (is_selected(c, std::string(display_key(frame, "id").text_view()))) {
      rt::fail("Edit the border through the canvas appearance controls");
    }
    Value background = vk_get(frame, "background-id");
    if (!kind_is(background, NodeKind::Absent) && is_selected(c, std::string(f_vk_display(background).text_view()))) {
      rt::fail("Edit the canvas colour through the canvas appearance controls");
    }
  }
  const ValueList& scene = f_vg_seq(scene_node);
  if (c.op == "canvas-border") return canvas_border(c, scene);
  if (c.op == "canvas-size") return canvas_size(c);

  Value diagram = diagram_of(document, c.subject_id);
  bool has_diagram = !kind_is(diagram, NodeKind::Absent);
  if (has_diagram) diagram = pass_links(c, diagram);
  std::unordered_set<std::string> link_ids;
  for (const Value& link : f_vg_seq_at(diagram, "links")) link_ids.insert(std::string(display_key(link, "id").text_view()));
  std::vector<const Value*> chosen;
  for (const Value& mark : scene) {
    if (is_selected(c, mark_id(mark))) chosen.push_back(&mark);
  }

  Value space = vk_get(c.subject, "space");
  ValueList out;
  bool drop_links = false;
  const std::string& op = c.op;
  Value result = document;
  if (op == "add") {
    out = scene;
    IdPool pool(scene);
    Value name = Value::text(pool.take());
    out.push_back(f_vg_named(f_vg_create(c.options, c.precision), name));
    if (opt(c.options, "tool", "rect").text_view() == "uml-class") {
      result = f_vg_stencil_set(result, c.subject_id, name, "uml-class");
    }
  } else if (op == "background") {
    Quanta w = f_vg_q(opt(c.options, "width", "1200")), h = f_vg_q(opt(c.options, "height", "900"));
    if (w <= 0 || h <= 0) rt::fail("Image dimensions must be positive");
    Value image = image_mark(0, 0, w, h, opt(c.options, "source", ""));
    IdPool pool(scene);
    out.push_back(f_vg_named(image, Value::text(pool.take())));
    for (size_t i = 0; i < scene.size(); ++i) {
      if (i == 0 && f_vg_backdrop(c.subject, scene[0])) continue;
      out.push_back(scene[i]);
    }
    space = vg_put(vg_put(space, "width", f_vg_n(w)), "height", f_vg_n(h));
  } else if (op == "crop") {
    Quanta x = f_vg_q(opt(c.options, "x", "0")), y = f_vg_q(opt(c.options, "y", "0"));
    Quanta w = f_vg_q(opt(c.options, "width", "0")), h = f_vg_q(opt(c.options, "height", "0"));
    if (w <= 0 || h <= 0) rt::fail("Crop a rectangle with a visible size");
    Value source = opt(c.options, "source", "");
    rt::Budget work = graphic_budget();
    for (size_t i = 0; i < scene.size(); ++i) {
      work.spend();
      if (i == 0 && !source.text_view().empty() && f_vg_backdrop(c.subject, scene[0])) {
        Value m = vg_put(scene[0], "source", node::text(source));
        for (auto [k, v] : {std::pair{"x", Quanta{0}}, {"y", Quanta{0}}, {"width", w}, {"height", h}}) m = vg_put(m, k, f_vg_n(v));
        out.push_back(m);
        continue;
      }
      out.push_back(f_vg_transform(scene[i], translation(-x, -y)));
    }
    space = vg_put(vg_put(vg_without(space, "origin"), "width", f_vg_n(w)), "height", f_vg_n(h));
  } else if (op == "meme" || op == "clear") {
    if (!scene.empty() && f_vg_backdrop(c.subject, scene[0])) out.push_back(scene[0]);
    drop_links = true;
    if (op == "meme") {
      Quanta W = f_vg_num(space, "width", 12000000), H = f_vg_num(space, "height", 9000000);
      Quanta s = std::min<Quanta>(round_div(W, 18), 1100000);
      Quanta x = round_div(W, 2);
      IdPool pool(scene);
      for (auto [caption, y] : {std::pair<const char*, Quanta>{"JUST ONE SMALL CHANGE", 2 * s},
                                {"47 NEW IDEAS LATER", checked_quanta(static_cast<__int128>(H) - s)}}) {
        Value options = Value::list({pair_of("text", caption), pair_of("font", "sans"), pair_of("size", quanta_text(s)),
                                     pair_of("weight", "bold"), pair_of("anchor", "middle"), pair_of("stroke", "#ffffff"),
                                     pair_of("outline", "#263d35"),
                                     pair_of("outline-width", quanta_text(round_div(s, 18)))});
        out.push_back(f_vg_named(f_vg_label(x, y, options), Value::text(pool.take())));
      }
    }
  } else if (op == "connect" || op == "branch") {
    if (chosen.empty()) rt::fail("Select a node first");
    std::string start = c.selected_ids.front(), end;
    out = scene;
    IdPool pool(scene);
    Value links = links_of(diagram);
    if (op == "branch") {
      Box box = f_vg_bounds(*chosen.front(), c.precision);
      int64_t k = 0;
      for (const Value& link : f_vg_seq(links)) k += display_key(link, "from").text_view() == start;
      Quanta fallback = ((k + 1) / 2) * 1300000;
      if (k % 2 == 0) fallback = -fallback;
      Quanta offset = has_opt(c.options, "offset") ? f_vg_q(opt(c.options, "offset", "0")) : fallback;
      Quanta right = checked_quanta(static_cast<__int128>(box[0]) + box[2]);
      Quanta top = checked_quanta(static_cast<__int128>(box[1]) + offset);
      Value options = Value::list({pair_of("tool", "node"), pair_of("x", quanta_text(checked_quanta(static_cast<__int128>(right) + 1000000))),
                                   pair_of("y", quanta_text(top)),
                                   pair_of("x2", quanta_text(checked_quanta(static_cast<__int128>(right) + 4100000))),
                                   pair_of("y2", quanta_text(checked_quanta(static_cast<__int128>(top) + 780000))),
                                   pair_of("text", opt(c.options, "text", "New branch").text_view()),
                                   pair_of("fill", opt(c.options, "fill", "#eef4e8").text_view())});
      end = pool.take();
      out.push_back(f_vg_named(f_vg_create(options, c.precision), Value::text(end)));
    } else {
      if (chosen.size() != 2) rt::fail("Select two nodes to connect");
      end = c.selected_ids[1];
      for (const std::string& id : c.selected_ids) {
        if (link_ids.count(id)) rt::fail("Connect shapes, not other connectors");
      }
    }
    if (!has_diagram) {
      Value existing = vk_get(document, "diagram");
      if (!kind_is(existing, NodeKind::Absent)) rt::fail("Diagram metadata belongs to another graphic");
      diagram = node::map({key_entry("version", node::integer(1)), key_entry("graphic", node::text(c.subject_id)),
                           key_entry("links", node::seq({})), key_entry("name", text_node("velmar/diagram/v0"))});
      has_diagram = true;
    }
    std::string id = pool.take();
    Value stroke = opt(c.options, "stroke", "#749680");
    Value width = f_vk_number(opt(c.options, "width", "2"));
    connector_width(width);
    Value head_fill = has_opt(c.options, "fill") ? opt(c.options, "fill", "") : stroke;
    f_vg_paint(head_fill);
    Value link = node::map({key_entry("id", text_node(id)), key_entry("from", text_node(start)),
                            key_entry("to", text_node(end)), key_entry("colour", node::text(stroke)),
                            key_entry("route", node::text(opt(c.options, "route", "curved"))),
                            key_entry("heads", node::text(opt(c.options, "heads", "none"))),
                            key_entry("width", width), key_entry("head-fill", node::text(head_fill))});
    ValueList all(f_vg_seq(links));
    all.push_back(link);
    diagram = with_links(diagram, std::move(all));
    Value placeholder = f_vg_named(f_vg_arrow(0, 0, 100000, 0, "#749680", 20000), Value::text(id));
    out.insert(out.begin(), placeholder);
  } else {
    if (chosen.empty()) rt::fail("Select an object first");
    // Only copies and ungrouped children take new names.
    std::optional<IdPool> names;
    auto pool = [&]() -> IdPool& {
      if (!names) names.emplace(scene);
      return *names;
    };
    ValueList taken;
    auto link_touches = [&](const std::string& id) {
      for (const Value& link : f_vg_seq_at(diagram, "links")) {
        for (const char* key : {"from", "to", "id"}) {
          if (display_key(link, key).text_view() == id) return true;
        }
      }
      return false;
    };
    Matrix matrix = kIdentity;
    if (op == "move") matrix = translation(f_vg_q(opt(c.options, "dx", "0")), f_vg_q(opt(c.options, "dy", "0")));
    if (op == "transform") {
      static const char* const kKeys[] = {"a", "b", "c", "d", "e", "f"};
      for (size_t i = 0; i < 6; ++i) matrix[i] = f_vg_q(opt(c.options, kKeys[i], "0"));
    }
    rt::Budget work = graphic_budget();
    for (const Value& mark : scene) {
      work.spend();
      std::string id = mark_id(mark);
      if (!is_selected(c, id)) {
        out.push_back(mark);
        continue;
      }
      bool connector = link_ids.count(id) != 0;
      if (op == "move" || op == "transform") {
        out.push_back(connector ? mark : f_vg_edit_transform(mark, matrix, c.subject));
      } else if (op == "style") {
        out.push_back(f_vg_rebuild_arrow(f_vg_restyle(mark, c.options, c.subject), kIdentity, c.subject));
      } else if (op == "caption") {
        if (display_key(stencil_kinds(result, c.subject_id), id).text_view() == "uml-class") {
          Value text = rt::r_text(f_vg_opt(c.options, "text", Value::text("")));
          std::string problem = uml_check(text);
          if (!problem.empty()) rt::fail(problem);
          out.push_back(f_vg_class_text(mark, text));
        } else {
          out.push_back(f_vg_caption(mark, c.options, c.subject));
        }
      } else if (op == "duplicate") {
        Value copy = reidentify(f_vg_transform(mark, translation(240000, 240000)), pool(), 0);
        result = f_vg_stencil_copy(result, c.subject_id, mark, copy);
        out.push_back(copy);
        out.push_back(mark);
      } else if (op == "delete") {
        continue;
      } else if (op == "ungroup") {
        if (role_of(mark) != "group") rt::fail("Select a group to ungroup");
        if (link_touches(id)) rt::fail("Disconnect this node before ungrouping it");
        Matrix m = f_vg_matrix(mark);
        for (const Value& child : f_vg_seq_at(mark, "children")) {
          Value moved = f_vg_transform(child, m);
          if (mark_id(moved).empty()) moved = f_vg_named(moved, Value::text(pool().take()));
          out.push_back(moved);
        }
      } else {
        taken.push_back(mark);
      }
    }
    if (op == "front") out.insert(out.end(), taken.begin(), taken.end());
    if (op == "back") out.insert(out.begin(), taken.begin(), taken.end());
    if (op == "group") {
      if (taken.size() < 2) rt::fail("Select at least two objects");
      for (const Value& m : taken) {
        if (link_touches(mark_id(m))) rt::fail("Keep connected nodes separate; their links already move with them");
      }
      IdPool fresh(scene);
      Value group = f_vg_shape("group", {key_entry("children", node::seq(ValueList(taken)))});
      out.push_back(f_vg_named(group, Value::text(fresh.take())));
    }
  }

  // Closing steps.
  if (has_diagram && (op == "delete" || drop_links)) {
    ValueList kept;
    std::unordered_set<std::string> removed;
    for (const Value& link : f_vg_seq_at(diagram, "links")) {
      std::string id(display_key(link, "id").text_view());
      bool gone = drop_links || is_selected(c, id) || is_selected(c, std::string(display_key(link, "from").text_view())) ||
                  is_selected(c, std::string(display_key(link, "to").text_view()));
      if (gone) removed.insert(id); else kept.push_back(link);
    }
    diagram = with_links(diagram, std::move(kept));
    if (!removed.empty()) {
      out.erase(std::remove_if(out.begin(), out.end(), [&](const Value& m) { return removed.count(mark_id(m)) != 0; }),
                out.end());
    }
  }
  if (has_diagram) result = store(result, "diagram", diagram);
  Value subject = c.subject;
  if (op == "background" || op == "crop") subject = vg_put(subject, "space", space);
  result = f_vk_set(result, c.subject_id, subject);
  return finish_edit(result, c.subject_id, std::move(out), op == "background" || op == "crop");
}

Value finish_edit(const Value& document, const Value& subject_id, ValueList marks, bool strict_frame) {
  Value subject = f_vk_get(document, subject_id);
  Value result = settle_classes(document, subject_id, marks);
  Value realised = f_vg_links(result, subject_id, marks, subject_quantum(subject));
  result = f_vg_stencil_prune(result, subject_id, realised.items());
  result = f_vk_set(result, subject_id, vg_put(subject, "scene", node::seq(ValueList(realised.items()))));
  return lay_out_frame(result, subject_id, strict_frame);
}

Value f_vg_connector_preview(const Value& arguments) {
  auto box = [](const Value& list) {
    Box b{};
    for (size_t i = 0; i < 4; ++i) b[i] = f_vg_q(rt::item_at(list, i));
    return b;
  };
  Box from = box(rt::item_at(arguments, 0)), to = box(rt::item_at(arguments, 1));
  Quanta width = f_vg_q(rt::item_at(arguments, 5));
  Value shape = f_vg_link_shape(from, to, rt::r_text(rt::item_at(arguments, 2)).text_view(),
                                rt::r_text(rt::item_at(arguments, 3)).text_view(),
                                rt::r_text(rt::item_at(arguments, 4)).text_view(), width,
                                rt::r_text(rt::item_at(arguments, 6)).text_view());
  return Value::text(project_mark_json(shape, node::map({})));
}

}  // namespace velmar
