// View elements: one element of a view's content expanded into the nodes
// that take its place, with its condition decided now or left for the
// host, its repetition chosen, and its values substituted. Also the
// render-time predicates that substitution, repetition and evaluation
// share, and the text of inline runs.
#include <vector>

#include "presentation/render.h"
#include "presentation/scene.h"

namespace presentation {

namespace {

// ---- Scopes ----

const Value& scope_tag() {
  // The text has to match rec::scope::kTag, or is_view_scope() would reject the records built with
  // it.
  static const Value& tag = rt::node::interned("scope");
  return tag;
}

}  // namespace

// Builds the record that lets an inner repetition still reach the rows around it. The row belongs
// to the name that callers pass alongside the scope, while the stored name and scope are those of
// the next level out. For row r named "item" inside row g named "group", the record is [tag, r,
// "group", g, item value]. The order must follow the rec::scope indices.
Value view_scope(const Value& row, std::string_view name, const Value& scope, const Value& item) {
  return Value::list({scope_tag(), row, Value::text(name), scope, item});
}
// A scope is either such a record or, at the outermost level, the bare row. Code that walks
// outward must ask this first, because the accessors below index without checking.
bool is_view_scope(const Value& scope) {
  if (!scope.is_list()) return false;
  const ValueList& items = scope.items();
  return items.size() == rec::scope::kSize && items[0].is_text() && items[0].text_view() == rec::scope::kTag;
}
const Value& scope_row(const Value& scope) { return scope.items()[rec::scope::kRow]; }
std::string_view scope_name(const Value& scope) { return scope.items()[rec::scope::kName].text_view(); }
const Value& scope_outer(const Value& scope) { return scope.items()[rec::scope::kOuter]; }
const Value& scope_item(const Value& scope) { return scope.items()[rec::scope::kItem]; }

// ---- Predicates ----

namespace {

// Searches with an explicit stack, so a deep value does not use up the C++ stack. The stack holds
// pointers into the value, which must stay unchanged meanwhile. Map keys are not searched.
// Reaching the depth limit before a match is a failure, not a "no".
template <typename Test>
bool search_references(const Value& value, int64_t depth, Test test) {
  std::vector<std::pair<const Value*, int64_t>> stack{{&value, depth}};
  while (!stack.empty()) {
    auto [node, d] = stack.back();
    stack.pop_back();
    if (d >= kDepthLimit) rt::fail("presentation depth limit");
    const Value& n = f_pr_strip(*node);
    if (has_tag(n, kReference)) {
      if (test(f_pr_text(n))) return true;
    } else if (is_map(n)) {
      for (const Value& pair : node_items(n)) stack.push_back({&pair_value(pair), d + 1});
    } else if (is_seq(n)) {
      for (const Value& item : node_items(n)) stack.push_back({&item, d + 1});
    }
  }
  return false;
}

}  // namespace

// Callers include the dot in the prefix: "state." matches state.tab but not a reference that
// merely starts with the same letters.
bool f_pr_mentions(const Value& value, std::string_view prefix, int64_t depth) {
  return search_references(value, depth, [&](std::string_view t) { return f_pr_prefix(t, prefix); });
}

bool f_pr_names_exactly(const Value& value, std::string_view name, int64_t depth) {
  return search_references(value, depth, [&](std::string_view t) { return t == name; });
}

// True if the value reads this name or one further out in the scope chain. With the name "row",
// the references row and row.title match and rows.title does not.
bool f_pr_scope_mentions(const Value& value, std::string_view name, const Value& scope) {
  const Value* sc = &scope;
  while (!name.empty()) {
    std::string dotted = std::string(name) + ".";
    if (f_pr_mentions(value, dotted, 0) || f_pr_names_exactly(value, name, 0)) return true;
    if (!is_view_scope(*sc)) return false;
    // The stored name labels the outer scope, so name and scope have to step together, and the
    // name must be read before sc moves on.
    name = scope_name(*sc);
    sc = &scope_outer(*sc);
  }
  return false;
}

// Tells whether a condition can be settled completely while rendering. The order matters: one
// state reference makes the answer no, even beside a projection reference.
bool f_pr_decided(const Value& value, std::string_view name, const Value& scope) {
  if (f_pr_mentions(value, "state.", 0)) return false;
  if (f_pr_mentions(value, "projections.", 0)) return true;
  return !name.empty() && f_pr_scope_mentions(value, name, scope);
}

// Judges by form only: a sequence headed by a symbol is an expression, while an empty one or one
// headed by text is plain data.
bool f_pr_expr(const Value& value) {
  const Value& v = f_pr_strip(value);
  if (!is_seq(v)) return false;
  const ValueList& items = node_items(v);
  return !items.empty() && has_tag(f_pr_strip(items[0]), kSymbol);
}

// For anything but a Bool the test is non-empty text, so the texts "false" and "0" both count as
// true.
bool f_pr_truth(const Value& value) {
  const Value& v = f_pr_strip(value);
  if (kind(v) == NodeKind::Bool) return rt::truth(rec::node::payload(v));
  return !f_pr_text(v).empty();
}

// Reports only what is certainly false, so a result of false means "not known", not "true". One
// false operand settles an "and" whatever the host's operands turn out to be; no other operator is
// folded.
bool f_pr_false(const Value& value, int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("presentation depth limit");
  if (kind(value) == NodeKind::Bool) return !rt::truth(rec::node::payload(value));
  if (!f_pr_expr(value)) return false;
  const ValueList& items = f_pr_list(value);
  if (f_pr_text(items[0]) != "and") return false;
  for (size_t i = 1; i < items.size(); ++i) {
    if (f_pr_false(items[i], depth + 1)) return true;
  }
  return false;
}

// Evaluates each part that is free of state references and rebuilds the sequences around the rest.
// In [and, [eq, row.kind, "a"], [eq, state.tab, "b"]] the first comparison is evaluated now, so
// f_pr_false() can discard the element if it fails, while the second is rebuilt item by item.
Value f_pr_partial(Render& r, const Value& expression, std::string_view name, const Value& scope, int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("presentation depth limit");
  r.work.spend();
  if (!f_pr_mentions(expression, "state.", 0)) return f_pr_eval(r, expression, name, scope, depth + 1);
  const Value& v = f_pr_strip(expression);
  if (!is_seq(v)) return f_pr_sub(r, expression, name, scope, depth + 1);
  ValueList items;
  for (const Value& item : node_items(v)) items.push_back(f_pr_partial(r, item, name, scope, depth + 1));
  return seq_node(std::move(items));
}

// append_runs() treats an empty result as a value that cannot be shown inline.
std::string f_pr_run_text(const Value& value) {
  const Value& v = f_pr_strip(value);
  if (has_tag(v, kDecimalTag)) {
    Value exponent, mantissa;
    f_pr_decimal_parts(v, exponent, mantissa);
    return f_fx_decimal(exponent, mantissa);
  }
  return std::string(f_pr_text(v));
}

Value f_pr_without(const Value& element) {
  Value out = map_node();
  ValueList& pairs = node_items(out);
  for (const Value& pair : node_items(f_pr_strip(element))) {
    if (f_pr_text(pair_key(pair)) != "on") pairs.push_back(pair);
  }
  return out;
}

// ---- Nesting ----

Value f_pr_nest_slot(const Value& element, int64_t depth) {
  if (depth >= kNestSlotDepth) rt::fail("nest slot depth limit");
  const Value& e = f_pr_strip(element);
  const ValueList& children = f_pr_list(f_pr_get(e, "children"));
  // The slot is the first element without children that is reached by following map children. An
  // element whose children are all non-maps, such as text, yields null and the search moves to the
  // next sibling; if nothing is found, f_pr_nest() uses the entry itself.
  if (children.empty()) return e;
  for (const Value& child : children) {
    if (!is_map(f_pr_strip(child))) continue;
    Value slot = f_pr_nest_slot(child, depth + 1);
    if (!is_null(slot)) return slot;
  }
  return null_node();
}

// Turns a flat run of entries with depths into nested lists. Depths 0, 1, 1, 0 give two top
// elements, the first holding a list of two. Depth may rise by one at a time and fall by any
// amount.
ValueList f_pr_nest(const std::vector<NestEntry>& entries) {
  Value top = seq_node(ValueList());
  // open[d] is the sequence now receiving entries of depth d. The result depends on Value copies
  // sharing one node: what is pushed through open must show up in the tree already linked under
  // top.
  std::vector<Value> open{top};
  Value previous = null_node(), previous_name = null_node();
  for (const NestEntry& entry : entries) {
    int64_t levels = static_cast<int64_t>(open.size());
    if (entry.depth < 0 || entry.depth > levels) rt::fail("nest depth rises by more than one");
    // One level deeper than anything open, so a new list starts under the previous entry and takes
    // that entry's name. A first entry at depth 1 has no previous one and fails.
    if (entry.depth == levels) {
      if (!is_map(previous)) rt::fail("nest must begin at depth zero");
      Value list = map_node();
      f_pr_set(list, "role", symbol_node("list"));
      Value children = seq_node(ValueList());
      f_pr_set(list, "children", children);
      if (!is_null(previous_name)) f_pr_set(list, "name", previous_name);
      Value slot = f_pr_nest_slot(previous, 0);
      if (is_null(slot)) slot = previous;
      const Value& held = f_pr_get(slot, "children");
      if (f_pr_has(slot, "children") && is_seq(f_pr_strip(held))) {
        node_items(f_pr_strip(held)).push_back(list);
      } else {
        f_pr_set(slot, "children", seq_node(ValueList{list}));
      }
      open.push_back(children);
    } else if (entry.depth < levels) {
      // Closes the deeper lists. With three open, an entry at depth 0 leaves only the top one, so
      // a following entry at depth 1 starts a fresh list under its own parent.
      open.resize(static_cast<size_t>(entry.depth) + 1);
    }
    Value element = f_pr_strip(entry.element);
    node_items(open[static_cast<size_t>(entry.depth)]).push_back(element);
    previous = element;
    previous_name = entry.name;
  }
  return node_items(top);
}

// ---- Expansion ----

namespace {

void append_all(ValueList& out, ValueList&& more) {
  for (Value& v : more) out.push_back(std::move(v));
}

// Text nodes, even empty ones, and maps with a kind pass through unchanged; anything else must
// convert to non-empty text. A sequence is flattened by one level, each item giving its own run.
void append_runs(ValueList& out, const Value& substituted) {
  const Value& s = f_pr_strip(substituted);
  auto contribute = [&](const Value& c) {
    const Value& bare = f_pr_strip(c);
    if (kind(bare) == NodeKind::Text || (is_map(bare) && f_pr_has(bare, "kind"))) {
      out.push_back(c);
      return;
    }
    std::string run = f_pr_run_text(c);
    if (run.empty()) rt::fail("unsupported inline run value");
    out.push_back(text_node(run));
  };
  if (is_seq(s)) {
    for (const Value& item : node_items(s)) contribute(item);
  } else {
    contribute(substituted);
  }
}

ValueList copy_element(Render& r, const Value& element, const Value& map, bool drop_when, std::string_view name,
                       const Value& scope, int64_t depth) {
  Value out = map_node();
  for (const Value& pair : node_items(map)) {
    std::string_view key = f_pr_text(pair_key(pair));
    const Value& value = pair_value(pair);
    if (key == "children" || key == "content") {
      ValueList collected;
      for (const Value& item : f_pr_list(value)) {
        // A nested map is an element in its own right and may yield no nodes or several, so its
        // results are appended. Other items are only substituted, and in content they must also
        // pass as inline runs.
        if (is_map(f_pr_strip(item))) {
          append_all(collected, f_pr_element(r, item, name, scope, depth + 1));
          continue;
        }
        Value s = f_pr_sub(r, item, name, scope, depth + 1);
        if (key == "children") {
          collected.push_back(s);
        } else {
          append_runs(collected, s);
        }
      }
      f_pr_set(out, key, seq_node(std::move(collected)));
    } else if (key == "when" && drop_when) {
      continue;
    } else {
      f_pr_set(out, key, f_pr_sub(r, value, name, scope, depth + 1));
    }
  }
  return ValueList{f_pr_anns(element, out, false)};
}

ValueList repeat_projection(Render& r, const Value& map, const Value& each, std::string_view source,
                            std::string_view name, const Value& scope, int64_t depth) {
  for (const Value& pair : node_items(each)) {
    std::string_view k = f_pr_text(pair_key(pair));
    if (k != "of" && k != "as" && k != "key" && k != "nest") rt::fail("unsupported repetition option");
  }
  std::string_view projection = f_pr_tail(source, "projections.");
  if (!f_pr_has(r.projections, projection)) rt::fail("unknown projection");
  std::string_view as = f_pr_text(f_pr_get(each, "as"));
  const Value& nest = f_pr_get(each, "nest");
  bool nested = f_pr_has(each, "nest");
  std::string_view by = f_pr_text(f_pr_get(nest, "by"));
  bool named = f_pr_has(nest, "name");

  ValueList collected;
  std::vector<Value> templates;
  for (const Value& child : f_pr_list(f_pr_get(map, "children"))) {
    // Header children are rendered a single time, ahead of all rows and with no row in scope; the
    // others become templates repeated for each row.
    if (f_pr_header(child)) {
      append_all(collected, f_pr_element(r, child, "", null_node(), depth + 1));
    } else {
      templates.push_back(child);
    }
  }
  const ValueList& rows = f_pr_list(f_pr_get(r.projections, projection));
  std::vector<NestEntry> entries;
  for (size_t index = 0; index < rows.size(); ++index) {
    const Value& row = rows[index];
    // With no enclosing name the row itself is the scope. Otherwise a record keeps the outer name
    // and scope reachable from inside the row.
    Value row_scope = name.empty() ? row : view_scope(row, name, scope, null_node());
    for (const Value& t : templates) {
      ValueList out = f_pr_per_row(f_pr_element(r, t, as, row_scope, depth + 1), static_cast<int64_t>(index), r.work);
      for (Value& node : out) {
        // A depth that does not read as a number counts as 0. All nodes of one row share its
        // depth, so if the row opens a new list, its first node opens it and the later ones join
        // it.
        int64_t d = f_pr_number(f_pr_text(f_pr_get(row, by))).value_or(0);
        Value entry_name = named ? f_pr_sub(r, f_pr_get(nest, "name"), as, row_scope, depth + 1) : null_node();
        entries.push_back({d, std::move(node), std::move(entry_name)});
      }
    }
  }

  Value rendered = map_node();
  for (const Value& pair : node_items(map)) {
    std::string_view k = f_pr_text(pair_key(pair));
    if (k == "each" || k == "children") continue;
    // f_pr_element() has already evaluated such a condition and would have returned nothing had it
    // failed, so it is not passed on.
    if (k == "when" && f_pr_decided(pair_value(pair), name, scope)) continue;
    f_pr_set(rendered, k, f_pr_sub(r, pair_value(pair), "", null_node(), depth + 1));
  }
  if (nested) {
    append_all(collected, f_pr_nest(entries));
  } else {
    for (NestEntry& e : entries) collected.push_back(std::move(e.element));
  }
  const Value& on = f_pr_get(map, "on");
  if (f_pr_has(map, "children")) {
    f_pr_set(rendered, "children", seq_node(std::move(collected)));
  } else if (!nested && is_map(f_pr_strip(on))) {
    // With no children to repeat, the rows are expressed through the handler instead: on is
    // substituted once per row and stored under that row's key. Rows with an empty key get no
    // entry.
    Value activated = map_node();
    for (const Value& row : rows) {
      r.work.spend();
      Value key = f_pr_sub(r, f_pr_get(each, "key"), as, row, depth + 1);
      std::string_view k = f_pr_text(key);
      if (k.empty()) continue;
      f_pr_set(activated, k, f_pr_sub(r, on, as, row, depth + 1));
    }
    // The per-row map takes the place of on. If no row had a key, on stays as substituted above.
    if (!node_items(activated).empty()) {
      rendered = f_pr_without(rendered);
      f_pr_set(rendered, "activated", activated);
    }
  }
  return ValueList{rendered};
}

ValueList repeat_collection(Render& r, const Value& map, const Value& each, const Value& collection,
                            std::string_view name, const Value& scope, int64_t depth) {
  if (is_map(f_pr_strip(collection))) return f_pr_repeat_rows(r, map, each, collection, name, scope, depth + 1);
  return f_pr_repeat_list(r, map, each, f_ps_vector_items(collection), name, scope, depth + 1);
}

// The collection that "of" names through the scope chain, or nothing.
bool scope_collection(std::string_view of, std::string_view name, const Value& scope, Value& found) {
  // Walks from the innermost name outward, so an inner name hides an outer one spelled the same.
  // The output is written only on success.
  const Value* sc = &scope;
  while (!name.empty()) {
    const Value& row = is_view_scope(*sc) ? scope_row(*sc) : *sc;
    // The bare name means the current item, which only a scope record holds; a plain row has none.
    if (of == name && is_view_scope(*sc)) {
      found = scope_item(*sc);
      return true;
    }
    // For "row.tags" and the name "row", the character at index 3 is the dot and "tags" is the
    // field read. The dot test keeps "rows.tags" from matching.
    if (of.size() > name.size() && f_pr_prefix(of, name) && of[name.size()] == '.') {
      found = f_pr_row_field(row, of.substr(name.size() + 1));
      return true;
    }
    if (!is_view_scope(*sc)) return false;
    name = scope_name(*sc);
    sc = &scope_outer(*sc);
  }
  return false;
}

}  // namespace

// The central recursion: copy_element() and repeat_projection() call back into it for children.
// The condition is handled before the repetition, so an element known to be hidden costs no
// expansion of its rows.
ValueList f_pr_element(Render& r, const Value& element, std::string_view name, const Value& scope, int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("presentation depth limit");
  r.work.spend();
  const Value& e = f_pr_strip(element);
  if (has_tag(e, kReference)) {
    std::string_view t = f_pr_text(e);
    if (!f_pr_prefix(t, "subject.")) rt::fail("unsupported element reference");
    // The path starts after the 8 characters of "subject.". A missing value removes the element
    // and a sequence contributes its items; what is found is returned without being expanded
    // again.
    Value found = f_pr_path(r.subject, t.substr(8));
    if (is_null(found)) return {};
    if (is_seq(f_pr_strip(found))) return node_items(f_pr_strip(found));
    return ValueList{found};
  }
  if (!is_map(e)) rt::fail("expected presentation element");
  if (f_pr_has(e, "series")) rt::fail("scene generation is not supported");

  bool drop_when = false;
  if (f_pr_has(e, "when")) {
    const Value& condition = f_pr_get(e, "when");
    bool render_time = f_pr_mentions(condition, "projections.", 0) ||
                       (!name.empty() && f_pr_scope_mentions(condition, name, scope));
    bool host_bound = f_pr_mentions(condition, "state.", 0);
    // A condition needing only render-time data is settled here and then dropped. One that also
    // reads state is partly evaluated, and the element goes only if that already proves it false;
    // otherwise its when stays. One that reads state alone is not evaluated.
    if (render_time && !host_bound) {
      if (!f_pr_truth(f_pr_eval(r, condition, name, scope, depth + 1))) return {};
      drop_when = true;
    } else if (render_time) {
      if (f_pr_false(f_pr_partial(r, condition, name, scope, depth + 1), 0)) return {};
    }
  }

  const Value& each = f_pr_strip(f_pr_get(e, "each"));
  // The shape of each picks the path: a sequence goes to f_pr_figure(), null means no repetition,
  // and anything else is read as a block with an of entry.
  if (is_seq(each)) return ValueList{f_pr_figure(r, e, node_items(each), depth + 1)};
  if (is_null(each)) return copy_element(r, element, e, drop_when, name, scope, depth);
  const Value& of = f_pr_get(each, "of");
  if (f_pr_expr(of)) {
    Value result = f_pr_eval(r, of, name, scope, depth + 1);
    return repeat_collection(r, e, each, result, name, scope, depth);
  }
  std::string_view source = f_pr_text(of);
  if (f_pr_prefix(source, "projections.")) return repeat_projection(r, e, each, source, name, scope, depth);
  Value collection;
  if (scope_collection(source, name, scope, collection)) {
    return repeat_collection(r, e, each, collection, name, scope, depth);
  }
  // The items are known only to the host, so the element is copied once with its each in place
  // instead of being repeated. Names in scope were tried first and take precedence.
  if (f_pr_prefix(source, "state.")) return copy_element(r, element, e, drop_when, name, scope, depth);
  rt::fail("unsupported repetition source");
}

}  // namespace presentation
