// The render driver: checks the arguments, expands interface libraries,
// prepares derived marks, computes every projection once in key-byte
// order, writes the output block's entries, and hands the content to the
// element expander (or the whole view to the scene builder).
#include "document/rich/spelling/spelling.h"
#include "presentation/presentation.h"
#include "presentation/render.h"
#include "presentation/scene.h"

namespace presentation {

namespace {

// The last return stands for "picture"; f_pr_render rejects unknown codomains before it calls
// this.
std::string_view conformance(std::string_view codomain) {
  if (codomain == "interface") return "vocab/ui/v0";
  if (codomain == "document") return "vocab/rich-document/v0";
  return "vocab/graphic/v0";
}

}  // namespace

Value f_pr_render(const Value& arguments) {
  const ValueList& args = rt::r_list(arguments).items();
  if (args.size() != 2 && args.size() != 3) rt::fail("render expects view, subject, and optional local libraries");
  Value view = f_pr_strip(args[0]);
  const Value& subject = f_pr_strip(args[1]);
  if (!is_map(view) || !is_map(subject)) rt::fail("render expects blocks");
  std::string codomain(f_pr_text(f_pr_get(view, "emits")));
  if (codomain != "interface" && codomain != "document" && codomain != "picture") rt::fail("unknown codomain");
  Value libraries = args.size() == 3 ? f_pr_strip(args[2]) : map_node();
  rt::Budget work(kWorkLimit, kWorkMessage);
  // Runs before f_pk_prepare, so that the preparation sees the expanded view. Without a third
  // argument this step is skipped.
  if (args.size() == 3 && codomain == "interface") view = f_ui_prepare(view, libraries, work);
  Value prepared = f_pk_prepare(view, libraries, work);

  Value projections = map_node();
  const Value& definitions = f_pr_get(prepared, "projections");
  if (!is_null(definitions)) {
    for (const Value& pair : f_pr_sorted_pairs(definitions)) {
      // The projections spend from the same budget as the preparation before them and the
      // expansion after them.
      f_pr_set(projections, f_pr_text(pair_key(pair)), f_pr_projection(pair_value(pair), subject, prepared, work));
    }
  }

  Value output = map_node();
  const Value& defaults = f_pr_strip(f_pr_get(prepared, "defaults"));
  if (is_map(defaults)) {
    for (const Value& pair : node_items(defaults)) {
      std::string_view key = f_pr_text(pair_key(pair));
      const Value& value = f_pr_strip(pair_value(pair));
      if (has_tag(value, kReference) && f_pr_prefix(f_pr_text(value), "subject.")) {
        // Drops the eight characters of "subject.", so a default of subject.title looks up the
        // path "title" in the subject.
        Value found = f_pr_path(subject, f_pr_text(value).substr(8));
        // A path that finds nothing leaves the key out instead of writing a null.
        if (!is_null(found)) f_pr_set(output, key, found);
      } else {
        // Other defaults are passed on unstripped, so their annotations survive.
        f_pr_set(output, key, pair_value(pair));
      }
    }
  }
  for (std::string_view key : {"uses", "messages", "types", "state", "at"}) {
    if (f_pr_has(prepared, key)) f_pr_set(output, key, f_pr_get(prepared, key));
  }
  const Value& title = f_pr_get(subject, "title");
  // Only a text node is taken as the title; an absent title or one of another kind adds nothing
  // here.
  if (kind(title) == NodeKind::Text) f_pr_set(output, "title", title);
  f_pr_set(output, "status", symbol_node("draft"));
  f_pr_set(output, "conforms", reference_node(conformance(codomain)));

  if (codomain == "picture") {
    Value scene = f_ps_scene(prepared, subject, projections, libraries, work);
    // The scene's entries go straight into the output block, and a picture returns without
    // expanding any content.
    for (const Value& pair : node_items(scene)) f_pr_set(output, f_pr_text(pair_key(pair)), pair_value(pair));
    return output;
  }

  // Render holds the budget by reference, so element expansion goes on from what is already spent.
  Render r{subject, projections, work};
  const Value& content = f_pr_get(prepared, "content");
  Value root;
  // A content list always yields a sequence, even for one node, because the nodes of all its items
  // are joined into one list.
  if (is_seq(f_pr_strip(content))) {
    ValueList joined;
    for (const Value& item : node_items(f_pr_strip(content))) {
      for (Value& node : f_pr_element(r, item, "", null_node(), 0)) joined.push_back(std::move(node));
    }
    root = seq_node(std::move(joined));
  } else {
    ValueList nodes = f_pr_element(r, content, "", null_node(), 0);
    // A single element that expands to one node becomes the root itself; none or several are
    // wrapped in a sequence.
    root = nodes.size() == 1 ? nodes[0] : seq_node(std::move(nodes));
  }
  if (codomain == "document") {
    // A document is put in canonical form under "content", while an interface goes out as expanded
    // under "surface".
    f_pr_set(output, "content", rich_document_spelling::f_rs_canonical(root, 0));
  } else {
    f_pr_set(output, "surface", root);
  }
  return output;
}

Value run(const Value& arguments) { return rt::r_run(arguments, f_pr_render); }

}  // namespace presentation
