// The graph walk: rows for the nodes reached from the start keys over typed
// edges, depth first, children in key byte order, each node once. Links
// are built once and grouped by tail, so each node expands its own links
// only; arrivals and side neighbours are gathered the same way.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "presentation/render.h"

namespace presentation {

namespace {

// A link is followed from tail to head, whichever way the edge itself is written.
struct Link {
  std::string tail, head;
  Value edge;
};

// A visit still to be made. A start key has depth 0, an empty edge and an empty from, which is how
// the walk tells it from a node reached over a link.
struct Item {
  std::string key;
  int64_t depth;
  Value edge;
  std::string from;
};

}  // namespace

std::vector<Value> f_pr_via(const Value& definition, const Value& start, const Value& subject, rt::Budget& work) {
  const Value& via = f_pr_strip(f_pr_get(definition, "via"));
  Value nodes = f_pr_resolve(subject, f_pr_text(f_pr_get(definition, "resolve")));
  KeyIndex node_index(nodes);
  Value edges = f_pr_strip(f_pr_resolve(subject, f_pr_text(f_pr_get(via, "edges"))));
  std::vector<Value> records;
  if (is_seq(edges)) {
    for (const Value& e : node_items(edges)) records.push_back(e);
  } else if (is_map(edges)) {
    // The edges of a map are read in sorted key order, so the order of the links does not depend
    // on how the map was written.
    for (const Value& pair : f_pr_sorted_pairs(edges)) records.push_back(pair_value(pair));
  }
  std::string_view from = f_pr_text(f_pr_get(via, "from")), to = f_pr_text(f_pr_get(via, "to"));
  std::string_view typed_by = f_pr_text(f_pr_get(via, "typed-by")), type = f_pr_text(f_pr_get(via, "type"));
  bool ascending = f_pr_text(f_pr_get(via, "direction")) == "ascending";
  std::vector<std::string_view> beside = f_pr_names(f_pr_get(via, "beside"));
  std::vector<std::string_view> carry = f_pr_names(f_pr_get(via, "carry"));
  std::vector<std::string_view> emit = f_pr_names(f_pr_get(definition, "emit"));

  std::unordered_map<std::string, std::vector<Link>> links_from;
  // side[type][key]: the keys linked to key by side edges of that type, in link order.
  std::vector<std::unordered_map<std::string, std::vector<std::string>>> side(beside.size());
  for (const Value& edge : records) {
    work.spend();
    Value s = f_pr_path(edge, from), t = f_pr_path(edge, to), ty = f_pr_path(edge, typed_by);
    std::string source(f_pr_last(f_pr_text(s))), target(f_pr_last(f_pr_text(t)));
    std::string_view edge_type = f_pr_text(ty);
    // An edge needs both ends among the nodes. Otherwise it counts neither as a link nor as a side
    // edge.
    if (source.empty() || target.empty() || !node_index.has(source) || !node_index.has(target)) continue;
    if (type.empty() || edge_type == type) {
      // An edge from a to b lets a expand to b, or b to a when ascending. Without a type each edge
      // that got this far becomes a link.
      Link link = ascending ? Link{target, source, edge} : Link{source, target, edge};
      links_from[link.tail].push_back(link);
    }
    for (size_t b = 0; b < beside.size(); ++b) {
      if (edge_type != beside[b]) continue;
      // Side edges have no direction, so each end is recorded with the other. An edge whose type
      // is also the walked one serves both uses.
      side[b][source].push_back(target);
      side[b][target].push_back(source);
    }
  }
  for (auto& [tail, links] : links_from) {
    // Parallel links to one head keep their record order, and the first of them is the one whose
    // fields are carried into the row.
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.head < b.head; });
  }

  std::vector<std::string> starts;
  const Value& st = f_pr_strip(start);
  if (is_map(st)) {
    for (const Value& pair : f_pr_sorted_pairs(st)) starts.emplace_back(f_pr_text(pair_key(pair)));
  } else if (!f_pr_text(st).empty()) {
    starts.emplace_back(f_pr_last(f_pr_text(st)));
  }

  std::vector<Value> rows;
  std::unordered_map<std::string, size_t> row_of;
  std::unordered_map<std::string, std::vector<std::string>> arrivals;
  std::vector<Item> stack;
  // Pushed in reverse because the stack gives back the last item first, so the first start key is
  // walked first.
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) stack.push_back({*it, 0, Value(), ""});
  while (!stack.empty()) {
    work.spend();
    Item item = std::move(stack.back());
    stack.pop_back();
    // The arrival is recorded before the test for a repeated visit. With links a to b, a to c and
    // b to c, c gets its row through b at depth 2, and the later visit from a only adds a to its
    // arrivals. The depth is therefore that of the first visit, not of the shortest path.
    if (!item.from.empty()) arrivals[item.key].push_back(item.from);
    // This test also ends cycles, since a node that has a row is not expanded again.
    if (row_of.count(item.key)) continue;
    row_of[item.key] = rows.size();
    Value row = map_node();
    f_pr_set(row, "key", text_node(item.key));
    f_pr_set(row, "depth", int_node(item.depth));
    if (!item.from.empty()) f_pr_set(row, "reached-from", text_node(item.from));
    const Value& entry = node_index.get(item.key);
    for (std::string_view name : emit) {
      // Emitted fields do not replace key, depth or reached-from, nor a name emitted before.
      // Carried fields, set below, do replace what is there.
      if (f_pr_has(row, name)) continue;
      Value v = f_pr_path(entry, name);
      if (!is_null(v)) f_pr_set(row, name, v);
    }
    if (!item.edge.is_null()) {
      for (std::string_view name : carry) f_pr_set(row, name, f_pr_strip(f_pr_get(item.edge, name)));
    }
    rows.push_back(row);
    auto found = links_from.find(item.key);
    if (found == links_from.end()) continue;
    // Reversed like the starts, so the child with the smallest key is on top of the stack and its
    // whole subtree is finished before the next child.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      stack.push_back({it->head, item.depth + 1, it->edge, item.key});
    }
  }

  // Keeps the first occurrence of each key in order and drops the row's own key, which a self-link
  // would bring in.
  auto distinct = [](const std::vector<std::string>& keys, const std::string& own) {
    ValueList out;
    std::unordered_set<std::string> seen;
    for (const std::string& k : keys) {
      if (k == own || !seen.insert(k).second) continue;
      out.push_back(text_node(k));
    }
    return out;
  };
  // Runs after the walk because a node can gain arrivals long after its row was made. Rows with no
  // arrivals or partners get no such field.
  for (const Value& row : rows) {
    std::string key(f_pr_text(f_pr_get(row, "key")));
    ValueList from_keys = distinct(arrivals[key], key);
    if (!from_keys.empty()) f_pr_set(row, "arrivals", seq_node(std::move(from_keys)));
    for (size_t b = 0; b < beside.size(); ++b) {
      auto found = side[b].find(key);
      if (found == side[b].end()) continue;
      ValueList partners = distinct(found->second, key);
      if (!partners.empty()) f_pr_set(row, beside[b], seq_node(std::move(partners)));
    }
  }
  return rows;
}

}  // namespace presentation
