// Spatial scenes: a picture whose space has an up axis becomes a set of
// frames, bodies, meshes and materials and the draws that place each mesh of
// each body. Solids come from :solid series (one body per projection row)
// and from body marks (with repeat, each and when); meshes are built once
// per shape name, and materials once per colour and opacity.
//
// The scene state lives for one call. Marks nest on the C++ stack within
// the shared depth bound ("mark nesting limit"); rows, shapes and marks
// spend from the render's work budget.
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// One distinct pair of colour and opacity with the id given to it. The values are kept so that
// material() can compare later requests against them.
struct Material {
  std::string id;
  Value colour, opacity;
};

// What series and marks build up together. The frame is empty until a shape names one, and shapes
// of other frames are then left out. list holds the same materials as the materials map, in order
// of creation. meshless keeps the names whose mesh came out empty, so they are not built again.
struct State {
  std::string frame;
  Value bodies = map_node(), geometry = map_node(), materials = map_node();
  std::vector<Material> list;
  ValueList draws;
  std::vector<std::string> meshless;
};

Value ref(std::string_view section, std::string_view name) {
  return reference_node(std::string(section) + "." + std::string(name));
}

// Series and marks both end in body(), which asks draws() for the shapes that count and material()
// for an id. The context is held by reference and must outlive this object.
struct Solids {
  MarkContext& c;
  State state;
  Rational quantum;
  Value exponent, mantissa;

  // Decides whether a shape is drawn, and on the way may fix the scene's frame and build the mesh.
  // The answer depends on the shapes listed with it.
  bool draws(const std::string& name, const std::vector<std::string>& listed, const Value& block) {
    c.work.spend();
    for (const std::string& other : listed) {
      if (other == name) continue;
      const Value& entry = f_pr_get(block, other);
      // A shape that is the base of another listed extrusion serves as its profile and is not
      // drawn itself: of "plan" and "wall", where wall extrudes plan, only wall is drawn. Listed
      // without wall, plan can be drawn.
      if (f_pr_text(f_pr_get(entry, "form")) == "extrusion" && f_pr_text(f_pr_get(entry, "base")) == name) return false;
    }
    const Value& entry = f_pr_strip(f_pr_get(block, name));
    if (!is_map(entry)) return false;
    std::string_view frame = f_pr_text(f_pr_get(entry, "frame"));
    if (frame.empty()) return false;
    // The first shape with a frame settles it for the whole scene. This comes before the mesh is
    // built, so even a shape whose mesh is empty can fix the frame.
    if (state.frame.empty()) state.frame = frame;
    if (frame != state.frame) return false;
    if (f_pr_has(state.geometry, name)) return true;
    for (const std::string& m : state.meshless) {
      if (m == name) return false;
    }
    Value mesh = f_pv_mesh(entry, block, quantum, exponent, mantissa, c.work);
    // An empty mesh is a normal outcome, not an error: the shape is noted and skipped.
    if (mesh.items().empty()) {
      state.meshless.push_back(name);
      return false;
    }
    Value m = map_node();
    f_pr_set(m, "indices", seq_node(ValueList(rec::mesh::indices(mesh).items())));
    f_pr_set(m, "positions", seq_node(ValueList(rec::mesh::positions(mesh).items())));
    Value g = map_node();
    f_pr_set(g, "mesh", m);
    f_pr_set(state.geometry, name, g);
    return true;
  }

  // Finds or adds a material and returns its id. Colours match by text and opacities by value, so
  // 0.5 and 0.50 share one material. A missing opacity matches only another missing one.
  std::string material(const Value& colour, const Value& opacity) {
    MaybeRational o = f_ps_rat(opacity);
    for (const Material& m : state.list) {
      if (f_pr_text(m.colour) != f_pr_text(colour)) continue;
      MaybeRational mo = f_ps_rat(m.opacity);
      if (!o && !mo) return m.id;
      // Two rationals are equal when neither is less than the other, whatever form each is written
      // in.
      if (o && mo && !f_ps_less(*o, *mo) && !f_ps_less(*mo, *o)) return m.id;
    }
    // The id is taken before the entry is added, so ids run m0, m1, m2 and stay unique.
    std::string id = "m" + std::to_string(state.list.size());
    state.list.push_back({id, colour, opacity});
    Value block = map_node();
    // An empty colour and an opacity that is not a number are left out of the block.
    if (!f_pr_text(colour).empty()) f_pr_set(block, "base-colour", colour);
    f_pr_set(block, "double-sided", bool_node(true));
    if (o) f_pr_set(block, "opacity", opacity);
    f_pr_set(state.materials, id, block);
    return id;
  }

  // Adds one draw per shape that passes draws(), all with the same colour and opacity. draws() has
  // to run first because it sets the frame that the references name.
  void body(const std::string& name, const std::vector<std::string>& shapes, const Value& block, const Value& colour,
            const Value& opacity) {
    bool drawn = false;
    for (const std::string& shape : shapes) {
      if (!draws(shape, shapes, block)) continue;
      Value draw = map_node();
      f_pr_set(draw, "body", ref("bodies", name));
      f_pr_set(draw, "frame", ref("frames", state.frame));
      f_pr_set(draw, "geometry", ref("geometry", shape));
      f_pr_set(draw, "material", ref("materials", material(colour, opacity)));
      state.draws.push_back(draw);
      drawn = true;
    }
    // A body is recorded only if something was drawn for it, so no body stands without a draw.
    // Materials are likewise requested only for drawn shapes.
    if (!drawn) return;
    Value entry = map_node();
    f_pr_set(entry, "frame", ref("frames", state.frame));
    f_pr_set(state.bodies, name, entry);
  }

  // Declaration errors fail the render, while a row without a key is just skipped. The block
  // behind "in" is looked up once, before the rows, and shared by all of them.
  void series(const Value& series) {
    const Value& s = f_pr_strip(series);
    auto text = [&](std::string_view key) { return f_pr_text(f_pr_get(s, key)); };
    if (text("mark") != "solid") rt::fail("a spatial scene draws only :solid marks");
    if (text("keyed-by").empty() || text("shapes").empty()) rt::fail("a :solid series requires :keyed-by and :shapes");
    if (!f_pr_prefix(text("of"), "projections.")) rt::fail("a :solid series draws a projection");
    std::string_view projection = f_pr_tail(text("of"), "projections.");
    if (!f_pr_has(c.projections, projection)) rt::fail("unknown solid projection");
    const Value& in = f_pr_strip(f_pr_get(s, "in"));
    if (!has_tag(in, kReference) || !f_pr_prefix(f_pr_text(in), "subject.")) {
      rt::fail("a :solid series' :in must name a block of the subject");
    }
    // The prefix is cut off and the rest is followed as a path: "subject.parts.walls" looks up
    // "parts.walls".
    Value block = f_pr_strip(f_pr_path(c.subject, f_pr_tail(f_pr_text(in), "subject.")));
    if (!is_map(block)) rt::fail("a :solid series' :in names a block its shapes are looked up in");
    const Value& style = f_pr_strip(f_pr_get(s, "style"));
    for (const Value& row : f_pr_list(f_pr_strip(f_pr_get(c.projections, projection)))) {
      // Spent before the key is looked at, so skipped rows count against the budget too.
      c.work.spend();
      std::string key(f_pr_text(f_pr_row_field(row, text("keyed-by"))));
      if (key.empty()) continue;
      // With "within" set to "house", the key "a1" names the body "house/a1"; without it the key
      // is the name.
      std::string name = text("within").empty() ? key : std::string(text("within")) + "/" + key;
      Value colour = f_pr_get(style, "base-colour");
      // The row's tint replaces the style's colour only when it has text, so untinted rows keep
      // the common colour.
      if (!text("tint").empty()) {
        Value tint = f_pr_row_field(row, text("tint"));
        if (!f_pr_text(tint).empty()) colour = tint;
      }
      std::vector<std::string> shapes;
      for (const Value& item : f_pr_list(f_pr_strip(f_pr_row_field(row, text("shapes"))))) shapes.emplace_back(f_pr_text(item));
      body(name, shapes, block, colour, f_pr_get(style, "opacity"));
    }
  }

  // Expands "each" and applies the guard, then hands over to solid(), which calls back here for
  // the children of a repeat. Without "each" the guard runs once; with it, once per member with
  // that member bound, so a condition can depend on the member.
  void bodies(const Value& mark, const Bindings& b, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("mark nesting limit");
    c.work.spend();
    const Value& m = f_pr_strip(mark);
    const Value& each = f_pr_strip(f_pr_get(m, "each"));
    if (!is_map(each)) {
      if (f_pk_guard(c, m, b, depth)) solid(m, b, depth);
      return;
    }
    std::string_view as = f_pr_text(f_pr_get(each, "as"));
    for (const Value& member : f_pk_members(f_pk_eval(c, f_pr_get(each, "of"), b, depth + 1))) {
      // The inner scope points at the outer one on the stack, so it is valid only during this
      // iteration.
      Bindings inner{&b, as, member, nullptr};
      if (f_pk_guard(c, m, inner, depth)) solid(m, inner, depth);
    }
  }

  // Draws one mark whose guard has already passed. A repeat draws nothing itself, and its guard
  // therefore covers all its children. Unlike a series, a mark without a usable name or block is
  // passed over silently.
  void solid(const Value& m, const Bindings& b, int64_t depth) {
    if (f_pr_text(f_pr_get(m, "mark")) == "repeat") {
      for (const Value& child : f_pr_list(f_pr_strip(f_pr_get(m, "marks")))) bodies(child, b, depth + 1);
      return;
    }
    Value name = f_pr_strip(f_pk_eval(c, f_pr_get(m, "name"), b, depth + 1));
    if (kind(name) != NodeKind::Text || f_pr_text(name).empty()) return;
    Value block = f_pr_strip(f_pk_eval(c, f_pr_get(m, "in"), b, depth + 1));
    if (!is_map(block)) return;
    std::vector<std::string> shapes;
    Value listed = f_pr_strip(f_pk_eval(c, f_pr_get(m, "shapes"), b, depth + 1));
    for (const Value& item : f_pr_list(listed)) shapes.emplace_back(f_pr_text(item));
    Value colour = null_node(), opacity = null_node();
    const Value& material = f_pr_strip(f_pr_get(m, "material"));
    if (is_map(material)) {
      // The colour is evaluated against the bindings, whereas the opacity is taken as written.
      colour = f_pk_eval(c, f_pr_get(material, "base-colour"), b, depth + 1);
      opacity = f_pr_get(material, "opacity");
    }
    body(std::string(f_pr_text(name)), shapes, block, colour, opacity);
  }
};

}  // namespace

// Series are drawn before marks into the same state, so series draws come first in the scene, and
// a frame fixed by a series also binds the marks.
Value f_pv_solid(const Value& view, const Value& subject, const Value& projections, const Value& libraries,
                 rt::Budget& work) {
  const Value& v = f_pr_strip(view);
  const Value& length = f_pr_strip(f_pr_get(f_pr_strip(f_pr_get(v, "precision")), "length"));
  MaybeRational q = f_ps_rat(length);
  if (!q) rt::fail("spatial scene length quantum must be a number");
  if (!rt::is_positive(q->num)) rt::fail("spatial scene length quantum must be positive");
  // The mesh builder gets the quantum both as a rational and as exponent and mantissa. A whole
  // number 5 gives 0 and 5; a decimal 0.05 written as [-2, 5] gives -2 and 5.
  Value exponent = Value::integer(0), mantissa = q->num;
  if (has_tag(length, kDecimalTag)) {
    const ValueList& fields = f_pr_list(tag_content(length));
    exponent = rt::decimal_value(f_pr_text(fields[0]));
    mantissa = rt::decimal_value(f_pr_text(fields[1]));
  }
  MarkContext c{subject, projections, work};
  Solids s{c, {}, *q, exponent, mantissa};
  for (const Value& series : f_pr_list(f_pr_strip(f_pr_get(v, "series")))) s.series(series);
  if (f_pr_has(v, "marks")) {
    ValueList marks = f_pk_expand_list(f_pr_get(v, "marks"), v, libraries, work);
    // All marks are checked before the first is expanded into bodies, so bodies() works on a list
    // that has passed as a whole.
    for (const Value& m : marks) f_pk_check(m, true, true, 0);
    Bindings root;
    for (const Value& m : marks) s.bodies(m, root, 0);
  }
  Value out = map_node();
  f_pr_set(out, "precision", f_pr_get(v, "precision"));
  // Without a frame there is nothing to describe, so "frames" and "canonical-frame" are left out,
  // while the sections below are written even when empty.
  if (!s.state.frame.empty()) {
    const Value& space = f_pr_strip(f_pr_get(v, "space"));
    Value frame = map_node();
    // Properties the space does not have are skipped, not written as null.
    for (std::string_view key : {"handedness", "unit", "up"}) {
      if (f_pr_has(space, key)) f_pr_set(frame, key, f_pr_get(space, key));
    }
    Value frames = map_node();
    f_pr_set(frames, s.state.frame, frame);
    f_pr_set(out, "frames", frames);
    f_pr_set(out, "canonical-frame", ref("frames", s.state.frame));
  }
  f_pr_set(out, "bodies", s.state.bodies);
  f_pr_set(out, "geometry", s.state.geometry);
  f_pr_set(out, "materials", s.state.materials);
  f_pr_set(out, "scene", seq_node(std::move(s.state.draws)));
  return out;
}

}  // namespace presentation
