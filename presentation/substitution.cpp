// Substitution: a value written in a view becomes the value that goes into
// the output. References to the subject, the projections and the names of
// enclosing repetitions are replaced; expressions decided at render time
// are evaluated (partially where they also read interface state); inline
// scenes are drawn; everything else is rebuilt around its substituted
// members. What only the host can decide ("state." references) stays.
#include "presentation/render.h"
#include "presentation/scene.h"

namespace presentation {

namespace {

Value hash_as_text(const Value& v) {
  if (has_tag(f_pr_strip(v), kHash)) return text_node(f_pr_text(v));
  return v;
}

Value resolve_reference(Render& r, const Value& value, std::string_view t, std::string_view name,
                        const Value& scope) {
  if (f_pr_prefix(t, "subject.")) {
    Value found = f_pr_path(r.subject, t.substr(8));
    return is_null(found) ? text_node("") : found;
  }
  if (f_pr_prefix(t, "projections.")) {
    std::string_view projection = f_pr_tail(t, "projections.");
    if (!f_pr_has(r.projections, projection)) rt::fail("unknown projection");
    return f_pr_get(r.projections, projection);
  }
  const Value* sc = &scope;
  while (!name.empty()) {
    bool framed = is_view_scope(*sc);
    const Value& row = framed ? scope_row(*sc) : *sc;
    if (t == name && framed && !is_null(scope_item(*sc))) return hash_as_text(scope_item(*sc));
    if (t.size() > name.size() && f_pr_prefix(t, name) && t[name.size()] == '.') {
      Value field = f_pr_row_field(row, t.substr(name.size() + 1));
      if (is_null(field)) return text_node("");
      if (has_tag(f_pr_strip(field), kHash)) return text_node(f_pr_text(field));
      return f_pr_anns(value, field, true);
    }
    if (!framed) break;
    name = scope_name(*sc);
    sc = &scope_outer(*sc);
  }
  return value;
}

}  // namespace

bool f_pr_inline_scene(const Value& map) {
  return f_pr_has(map, "space") && (f_pr_has(map, "series") || f_pr_has(map, "marks"));
}

Value f_pr_sub(Render& r, const Value& value, std::string_view name, const Value& scope, int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("presentation depth limit");
  r.work.spend();
  const Value& v = f_pr_strip(value);
  if (has_tag(v, kReference)) return resolve_reference(r, value, f_pr_text(v), name, scope);
  if (f_pr_expr(v)) {
    bool render_time = f_pr_mentions(v, "projections.", 0) || (!name.empty() && f_pr_scope_mentions(v, name, scope));
    if (render_time) {
      if (f_pr_mentions(v, "state.", 0)) return f_pr_partial(r, value, name, scope, depth + 1);
      return f_pr_eval(r, value, name, scope, depth + 1);
    }
  }
  if (is_map(v)) {
    if (f_pr_inline_scene(v)) return f_pr_anns(value, f_ps_scene(v, r.subject, r.projections, map_node(), r.work), false);
    if (f_pr_prefix(f_pr_text(f_pr_get(f_pr_get(v, "each"), "of")), "projections.")) {
      rt::fail("projection repetition in a value position");
    }
    std::vector<Value> values;
    bool unchanged = single_layer(value) && text_keyed(v);
    for (const Value& pair : node_items(v)) {
      values.push_back(f_pr_sub(r, pair_value(pair), name, scope, depth + 1));
      unchanged = unchanged && values.back().same(pair_value(pair));
    }
    // Nothing inside was replaced: the value is shared, not copied.
    if (unchanged) return value;
    Value out = map_node();
    const ValueList& pairs = node_items(v);
    for (size_t i = 0; i < pairs.size(); ++i) f_pr_set(out, f_pr_text(pair_key(pairs[i])), values[i]);
    return f_pr_anns(value, out, false);
  }
  if (is_seq(v)) {
    ValueList items;
    bool unchanged = single_layer(value);
    for (const Value& item : node_items(v)) {
      items.push_back(f_pr_sub(r, item, name, scope, depth + 1));
      unchanged = unchanged && items.back().same(item);
    }
    if (unchanged) return value;
    return f_pr_anns(value, seq_node(std::move(items)), false);
  }
  return value;
}

}  // namespace presentation
