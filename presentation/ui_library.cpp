// Interface library expansion: uses of derivations ("derived." roles) in an
// interface view's content are replaced by the derivation bodies with
// their "params." references filled in. A derivation may be used many
// times side by side, which multiplies the output; the render's work
// budget bounds that, the nesting limits bound the recursion.
#include <algorithm>

#include "presentation/render.h"

namespace presentation {

// Merges the derivations of the used libraries and of the view into one table, then expands the
// content against it. The view's own go in last through f_pr_set, so they replace a library's
// derivation of the same name, while two libraries offering one name fail.
Value f_ui_prepare(const Value& view, const Value& libraries, rt::Budget& work) {
  Value table = map_node();
  for (const Value& use : f_pr_list(f_pr_get(view, "uses"))) {
    const Value& ref = f_pr_strip(use);
    if (!has_tag(ref, kReference)) rt::fail("UI uses expects library reference");
    std::string_view name = f_pr_text(ref);
    if (!f_pr_has(libraries, name)) rt::fail("missing UI library");
    const Value& block = f_pr_get(libraries, name);
    // A library block of another kind is skipped silently, whereas a name missing from libraries
    // has already failed above.
    if (f_pr_text(f_pr_get(block, "conforms")) != "vocab/ui/v0") continue;
    const Value& derived = f_pr_strip(f_pr_get(block, "derived"));
    if (!is_map(derived)) rt::fail("UI library has no derivations");
    for (const Value& pair : node_items(derived)) {
      std::string_view key = f_pr_text(pair_key(pair));
      if (f_pr_has(table, key)) rt::fail("ambiguous UI library derivation");
      f_pr_set(table, key, pair_value(pair));
    }
  }
  const Value& own = f_pr_strip(f_pr_get(view, "derived"));
  if (is_map(own)) {
    for (const Value& pair : node_items(own)) f_pr_set(table, f_pr_text(pair_key(pair)), pair_value(pair));
  }
  // f_pr_copy makes new pairs, so setting "content" here leaves the caller's view as it was.
  Value copy = f_pr_copy(view);
  std::vector<std::string_view> stack;
  f_pr_set(copy, "content", f_ui_expand(f_pr_get(view, "content"), table, stack, 0, work));
  return copy;
}

// The stack names the derivations whose bodies enclose this node, outermost first. Its entries are
// views into role texts, so the nodes holding those texts must live until the name is popped.
Value f_ui_expand(const Value& node, const Value& table, std::vector<std::string_view>& stack, int64_t depth,
                  rt::Budget& work) {
  if (depth >= kDerivationDepthLimit) rt::fail("UI derivation nesting limit");
  work.spend();
  const Value& role = f_pr_strip(f_pr_get(node, "role"));
  if (has_tag(role, kReference)) {
    std::string_view text = f_pr_text(role);
    if (!f_pr_prefix(text, "derived.")) rt::fail("unknown UI role reference");
    std::string_view name = text.substr(8);
    // Only derivations still being expanded are on the stack, so one may be used twice side by
    // side, but if the body of a uses b and the body of b uses a, expansion fails.
    if (std::find(stack.begin(), stack.end(), name) != stack.end()) rt::fail("cycle among UI derivations");
    if (!f_pr_has(table, name)) rt::fail("undeclared UI derivation");
    const Value& derivation = f_pr_get(table, name);
    if (!f_pr_has(derivation, "body")) rt::fail("UI derivation has no body");
    const Value& arguments = f_pr_get(node, "with");
    const Value& params = f_pr_strip(f_pr_get(derivation, "params"));
    if (is_map(params)) {
      // Each declared parameter is required, even one the body does not mention; undeclared
      // arguments raise no error here.
      for (const Value& pair : node_items(params)) {
        if (!f_pr_has(arguments, f_pr_text(pair_key(pair)))) rt::fail("missing UI parameter");
      }
    }
    // Parameters are filled in before the body is expanded, so derivations used inside the
    // arguments are expanded too, with this name already on the stack.
    Value body = f_ui_substitute(f_pr_get(derivation, "body"), arguments, 0, work);
    stack.push_back(name);
    Value expanded = f_ui_expand(body, table, stack, depth + 1, work);
    stack.pop_back();
    // The annotations of the use move to the result; its members other than "role" and "with" are
    // not carried over.
    return f_pr_anns(node, expanded, false);
  }
  const Value& bare = f_pr_strip(node);
  Value rebuilt = bare;
  bool unchanged = single_layer(node);
  if (is_map(bare)) {
    // Rebuilding through f_pr_set merges duplicate keys and makes each key a plain text node, so
    // the original can stand in for the rebuilt map only when its keys are distinct texts.
    unchanged = unchanged && text_keyed(bare);
    std::vector<Value> values;
    for (const Value& pair : node_items(bare)) {
      values.push_back(f_ui_expand(pair_value(pair), table, stack, depth + 1, work));
      unchanged = unchanged && values.back().same(pair_value(pair));
    }
    if (unchanged) return node;
    rebuilt = map_node();
    const ValueList& pairs = node_items(bare);
    for (size_t i = 0; i < pairs.size(); ++i) f_pr_set(rebuilt, f_pr_text(pair_key(pairs[i])), values[i]);
  } else if (is_seq(bare)) {
    ValueList items;
    for (const Value& item : node_items(bare)) {
      items.push_back(f_ui_expand(item, table, stack, depth + 1, work));
      unchanged = unchanged && items.back().same(item);
    }
    if (unchanged) return node;
    rebuilt = seq_node(std::move(items));
  }
  return f_pr_anns(node, rebuilt, false);
}

namespace {

bool parameter(const Value& node, std::string_view& name) {
  const Value& bare = f_pr_strip(node);
  if (!has_tag(bare, kReference) || !f_pr_prefix(f_pr_text(bare), "params.")) return false;
  name = f_pr_text(bare).substr(7);
  return true;
}

}  // namespace

// Fills in one body. An argument is returned as it stands and not searched again, so a "params."
// reference inside it is left alone.
Value f_ui_substitute(const Value& node, const Value& arguments, int64_t depth, rt::Budget& work) {
  if (depth >= kParameterDepthLimit) rt::fail("UI parameter nesting limit");
  work.spend();
  std::string_view name;
  if (parameter(node, name)) {
    if (!f_pr_has(arguments, name)) rt::fail("missing UI parameter");
    return f_pr_get(arguments, name);
  }
  const Value& bare = f_pr_strip(node);
  Value rebuilt = bare;
  bool unchanged = single_layer(node);
  if (is_map(bare)) {
    unchanged = unchanged && text_keyed(bare);
    std::vector<Value> values;
    for (const Value& pair : node_items(bare)) {
      values.push_back(f_ui_substitute(pair_value(pair), arguments, depth + 1, work));
      unchanged = unchanged && values.back().same(pair_value(pair));
    }
    if (unchanged) return node;
    rebuilt = map_node();
    const ValueList& pairs = node_items(bare);
    for (size_t i = 0; i < pairs.size(); ++i) f_pr_set(rebuilt, f_pr_text(pair_key(pairs[i])), values[i]);
  } else if (is_seq(bare)) {
    ValueList items;
    for (const Value& item : node_items(bare)) {
      Value s = f_ui_substitute(item, arguments, depth + 1, work);
      std::string_view ignored;
      // A parameter that is an item of a sequence and holds a sequence is spliced in: [x,
      // params.items, y] with items [1, 2] gives [x, 1, 2, y], and an empty one vanishes. As a map
      // value it stays a nested sequence.
      if (parameter(item, ignored) && is_seq(f_pr_strip(s))) {
        unchanged = false;
        for (const Value& spliced : node_items(f_pr_strip(s))) {
          work.spend();
          items.push_back(spliced);
        }
      } else {
        unchanged = unchanged && s.same(item);
        items.push_back(s);
      }
    }
    if (unchanged) return node;
    rebuilt = seq_node(std::move(items));
  }
  return f_pr_anns(node, rebuilt, false);
}

}  // namespace presentation
