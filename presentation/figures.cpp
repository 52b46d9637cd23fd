// Figures: an element with the role "figure" whose "each" is a sequence of
// repetitions, each over one projection, every keyed row claiming one mark
// of the figure's picture and attaching its handlers under "activated".
#include <unordered_set>

#include "presentation/render.h"

namespace presentation {

// Builds the rendered element in two steps: first the map from marks to handlers, gathered over
// all repetitions, then the element's other fields.
Value f_pr_figure(Render& r, const Value& element, const ValueList& repetitions, int64_t depth) {
  if (f_pr_text(f_pr_get(element, "role")) != "figure") rt::fail("a sequence of repetitions is on a :figure only");
  if (f_pr_has(element, "children")) rt::fail("a figure over several collections draws no children");
  Value activated = map_node();
  // Shared by all repetitions, so two of them cannot claim the same mark either. A mark is the
  // collection and the key, such as "nodes/a" for the key "a" within "nodes".
  std::unordered_set<std::string> claimed;
  const Value& figure_on = f_pr_get(element, "on");
  for (const Value& repetition : repetitions) {
    const Value& rep = f_pr_strip(repetition);
    for (const Value& pair : node_items(rep)) {
      std::string_view k = f_pr_text(pair_key(pair));
      // An unknown option fails the render, so a misspelt one is not silently ignored.
      if (k != "of" && k != "as" && k != "key" && k != "within" && k != "on") rt::fail("unsupported repetition option");
    }
    std::string_view of = f_pr_text(f_pr_get(rep, "of"));
    if (!f_pr_prefix(of, "projections.")) rt::fail("a figure's repetition walks a projection");
    std::string_view projection = f_pr_tail(of, "projections.");
    if (!f_pr_has(r.projections, projection)) rt::fail("unknown projection");
    std::string_view within = f_pr_text(f_pr_get(rep, "within"));
    if (within.empty()) rt::fail("a figure's repetition names the collection it is :within");
    std::string_view as = f_pr_text(f_pr_get(rep, "as"));
    const Value& own_on = f_pr_get(rep, "on");
    // A repetition's own handlers replace those of the figure; the two maps are not merged.
    const Value& handlers = is_map(f_pr_strip(own_on)) ? own_on : figure_on;
    for (const Value& row : f_pr_list(f_pr_get(r.projections, projection))) {
      r.work.spend();
      // The key stays in a named value because k is only a view of its text.
      Value key = f_pr_sub(r, f_pr_get(rep, "key"), as, row, depth + 1);
      std::string_view k = f_pr_text(key);
      // A row with an empty key claims no mark and gets no handlers.
      if (k.empty()) continue;
      std::string mark = std::string(within) + "/" + std::string(k);
      // The claim is made whether or not there are handlers, so a duplicate fails in a figure
      // without any too.
      if (!claimed.insert(mark).second) rt::fail("a mark is claimed twice");
      if (is_map(f_pr_strip(handlers))) f_pr_set(activated, mark, f_pr_sub(r, handlers, as, row, depth + 1));
    }
  }
  Value rendered = map_node();
  for (const Value& pair : node_items(element)) {
    std::string_view k = f_pr_text(pair_key(pair));
    // Both fields were used up above. The others are substituted with an empty name and a null
    // scope, because no row is bound at this level.
    if (k == "each" || k == "on") continue;
    f_pr_set(rendered, k, f_pr_sub(r, pair_value(pair), "", null_node(), depth + 1));
  }
  if (!node_items(activated).empty()) f_pr_set(rendered, "activated", activated);
  return rendered;
}

}  // namespace presentation
