// Projections: rows taken from the subject (members of a collection, a
// reference walk, a graph walk or structure inference), joined, flattened,
// numbered, ordered and laid out. Rows are new maps; the values in them are
// shared with the subject and the view.
//
// The topological order keeps the ready keys in byte order and a count of
// the remaining rows naming each key, so a step costs the ready keys it
// compares rather than a scan of every row. When parents form a cycle the
// remaining rows are appended in their produced order: a preview never
// silently loses rows.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "presentation/render.h"

namespace presentation {

namespace {

bool one_of(std::string_view k, std::initializer_list<std::string_view> keys) {
  for (std::string_view x : keys) {
    if (k == x) return true;
  }
  return false;
}

// The order kind and, for a map, its checked comparison entries.
std::string_view order_kind(const Value& order) {
  const Value& o = f_pr_strip(order);
  if (!is_map(o)) return f_pr_text(o);
  for (const Value& pair : node_items(o)) {
    if (!one_of(f_pr_text(pair_key(pair)), {"kind", "by", "direction", "tie", "tie-direction"})) {
      rt::fail("unsupported order option");
    }
  }
  return f_pr_text(f_pr_get(o, "kind"));
}

// An entry of the lookup collection, when it is a map.
const Value& entry_of(const KeyIndex& lookup, std::string_view key) {
  const Value& e = f_pr_strip(lookup.get(key));
  return is_map(e) ? e : null_node();
}

// Returns a copy because v is local: f_pr_text gives a view, which could point into a value that
// ends with this call.
std::string text_at(const Value& node, std::string_view path) {
  Value v = f_pr_path(node, path);
  return std::string(f_pr_text(v));
}

// One step on the explicit stack of reference_walk. Visit uses key and depth, Leave only key, Emit
// only row.
struct Work {
  enum Kind { Visit, Leave, Emit } kind;
  std::string key;
  int64_t depth;
  Value row;
};

// Walks the references depth first from the members, on its own stack so that long chains do not
// deepen the call stack. If any follow path contains a dot, the whole walk is in element mode and
// gives one row for each list element met; otherwise it gives one row for each entry reached.
std::vector<Value> reference_walk(const Value& definition, const Value& subject, const std::vector<Value>& members,
                                  const ValueList& follow, rt::Budget& work) {
  Value collection = f_pr_resolve(subject, f_pr_text(f_pr_get(definition, "resolve")));
  KeyIndex lookup(collection);
  const ValueList& seeds = f_pr_list(f_pr_get(definition, "seed"));
  const ValueList& peels = f_pr_list(f_pr_get(definition, "peel"));
  std::vector<std::string> starts;
  for (const Value& row : members) {
    std::string key(f_pr_text(f_pr_get(row, "target")));
    if (key.empty()) key = std::string(f_pr_text(f_pr_get(row, "key")));
    // Seeds chain: each path is read from the entry the one before led to. A key without a map
    // entry stays as it is.
    for (const Value& seed : seeds) {
      const Value& entry = entry_of(lookup, key);
      if (is_map(entry)) key = text_at(entry, f_pr_text(seed));
    }
    // Moves the start along the first peel path that gives a text, until none does or it leads
    // back to itself. The limit ends longer loops, such as a to b to a.
    for (int64_t count = 0; !key.empty() && count < kRedirectLimit; ++count) {
      work.spend();
      std::string candidate;
      const Value& entry = entry_of(lookup, key);
      if (is_map(entry)) {
        for (const Value& peel : peels) {
          candidate = text_at(entry, f_pr_text(peel));
          if (!candidate.empty()) break;
        }
      }
      if (candidate.empty() || candidate == key) break;
      key = candidate;
    }
    starts.push_back(key);
  }
  bool element_mode = false;
  for (const Value& f : follow) element_mode = element_mode || f_pr_text(f).find('.') != std::string_view::npos;

  std::vector<Value> rows;
  // In element mode this marks only the entries on the current path, as Leave clears the mark
  // again; otherwise a key stays marked for good. If a leads to b and c and both lead to d, the
  // elements of d appear twice in element mode, while without it d gives one row.
  std::unordered_map<std::string, bool> visited;
  std::vector<Work> stack;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) stack.push_back({Work::Visit, *it, 0, Value()});
  while (!stack.empty()) {
    work.spend();
    Work item = std::move(stack.back());
    stack.pop_back();
    if (item.kind == Work::Leave) {
      visited[item.key] = false;
      continue;
    }
    if (item.kind == Work::Emit) {
      rows.push_back(item.row);
      continue;
    }
    if (item.key.empty() || visited[item.key]) continue;
    visited[item.key] = true;
    // Pushed beneath the entry's own steps, so it is popped when everything reached from the entry
    // is done.
    if (element_mode) stack.push_back({Work::Leave, item.key, 0, Value()});
    const Value& entry = entry_of(lookup, item.key);
    if (!is_map(entry)) continue;
    std::vector<Work> next;
    for (const Value& f : follow) {
      std::string_view path = f_pr_text(f);
      std::vector<std::string_view> segments = f_pr_split(path, '.');
      std::string_view last = segments.back();
      // The path without its last segment and dot: for rows.item.target, 16 characters less 7
      // leaves rows.item. The min keeps the length from going below zero when there is no dot.
      std::string_view prefix = path.substr(0, path.size() - std::min(path.size(), last.size() + 1));
      Value list = segments.size() > 1 ? f_pr_path(entry, prefix) : null_node();
      if (segments.size() == 1 || !is_seq(f_pr_strip(list))) {
        Value v = f_pr_path(entry, path);
        if (is_seq(f_pr_strip(v))) {
          for (const Value& target : node_items(f_pr_strip(v))) {
            next.push_back({Work::Visit, std::string(f_pr_text(target)), item.depth + 1, Value()});
          }
        } else {
          next.push_back({Work::Visit, std::string(f_pr_text(v)), item.depth + 1, Value()});
        }
        continue;
      }
      for (const Value& element : node_items(f_pr_strip(list))) {
        work.spend();
        Value row = map_node();
        f_pr_set(row, "depth", int_node(item.depth));
        const Value& fields = f_pr_strip(element);
        if (!is_map(fields)) rt::fail("expected list");
        for (const Value& pair : node_items(fields)) {
          f_pr_set(row, f_pr_text(pair_key(pair)), pair_value(pair));
        }
        // Emit goes before Visit, so an element's row precedes the rows found behind its target.
        next.push_back({Work::Emit, "", 0, row});
        next.push_back({Work::Visit, std::string(f_pr_text(f_pr_get(element, last))), item.depth + 1, Value()});
      }
    }
    if (!element_mode) {
      Value row = map_node();
      f_pr_set(row, "key", text_node(item.key));
      f_pr_set(row, "depth", int_node(item.depth));
      for (const Value& pair : node_items(entry)) f_pr_set(row, f_pr_text(pair_key(pair)), pair_value(pair));
      // Added after the visits, so an entry's row follows those of the entries first reached
      // through it: a following b gives b, then a.
      next.push_back({Work::Emit, "", 0, row});
    }
    // The stack is last in, first out; pushing in reverse makes the steps run in the order listed.
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
  }
  return rows;
}

}  // namespace

// Picks the source of rows in a fixed precedence: structure inference, then a graph walk when via
// is a map, then the plain members, or a reference walk from them when follow is given.
std::vector<Value> f_pr_project_rows(const Value& definition, const Value& subject, rt::Budget& work) {
  const Value& s = f_pr_strip(f_pr_get(definition, "start"));
  std::string_view start = is_map(s) ? f_pr_text(f_pr_get(s, "from")) : f_pr_text(s);
  if (start != "subject" && !f_pr_prefix(start, "subject.")) rt::fail("projection must start in subject");
  Value collection = f_pr_strip(f_pr_resolve(subject, start));
  // A map start narrows the collection to the one entry whose key the subject holds at the
  // keyed-by path. A key that is not there leaves an empty map instead of failing.
  if (is_map(s) && is_map(collection)) {
    Value key_node = f_pr_resolve(subject, f_pr_text(f_pr_get(s, "keyed-by")));
    std::string_view key = f_pr_text(key_node);
    Value keyed = map_node();
    if (f_pr_has(collection, key)) f_pr_set(keyed, key, f_pr_get(collection, key));
    collection = keyed;
  }
  std::string_view infer = f_pr_text(f_pr_get(definition, "infer"));
  if (!infer.empty() && infer != "structure") rt::fail("unsupported projection inference");
  if (infer == "structure") return f_pr_structure(collection, work);
  if (is_map(f_pr_strip(f_pr_get(definition, "via")))) return f_pr_via(definition, collection, subject, work);
  std::vector<Value> members = f_pr_members(collection);
  const ValueList& follow = f_pr_list(f_pr_get(definition, "follow"));
  if (follow.empty()) return members;
  return reference_walk(definition, subject, members, follow, work);
}

// Puts each row before the parents it names, cycles aside: a row is ready once no remaining row
// names it. If c names a and b as parents, c comes first, and only then do a and b become ready.
std::vector<Value> f_pr_topological(const std::vector<Value>& rows, const Value& order, rt::Budget& work) {
  // One row per key text, the later replacing the earlier.
  std::map<std::string, Value> by_key;
  for (const Value& row : rows) by_key[std::string(f_pr_text(f_pr_get(row, "key")))] = row;
  // For every key, how many remaining rows name it as a parent.
  std::unordered_map<std::string, int64_t> named;
  std::unordered_map<std::string, std::vector<std::string>> parents_of;
  for (auto& [key, row] : by_key) {
    std::vector<std::string>& parents = parents_of[key];
    for (std::string_view p : f_pr_names(f_pr_get(row, "parents"))) {
      std::string parent(p);
      // A parent repeated in one row counts once, to match the single decrement made when that row
      // is taken.
      if (std::find(parents.begin(), parents.end(), parent) != parents.end()) continue;
      parents.push_back(parent);
      ++named[parent];
    }
  }
  std::set<std::string> ready;
  for (auto& [key, row] : by_key) {
    if (named[key] == 0) ready.insert(key);
  }
  std::vector<Value> result;
  std::unordered_set<std::string> taken;
  while (!ready.empty()) {
    auto chosen = ready.begin();
    for (auto it = std::next(ready.begin()); it != ready.end(); ++it) {
      work.spend();
      // Only a strictly smaller row replaces the choice, so among rows that compare equal the one
      // with the first key in byte order leaves first.
      if (f_pr_order_less(by_key[*it], by_key[*chosen], order)) chosen = it;
    }
    // Copied before the erase, which destroys the string that chosen refers to.
    std::string key = *chosen;
    ready.erase(chosen);
    result.push_back(by_key[key]);
    taken.insert(key);
    for (const std::string& parent : parents_of[key]) {
      // Parents without a row of their own were counted too, but must not become ready.
      if (by_key.count(parent) && !taken.count(parent) && --named[parent] == 0) ready.insert(parent);
    }
  }
  // Rows whose parents form a cycle follow in their produced order.
  if (taken.size() < by_key.size()) {
    for (const Value& row : rows) {
      std::string key(f_pr_text(f_pr_get(row, "key")));
      if (taken.count(key) || !by_key[key].same(row)) continue;
      taken.insert(key);
      result.push_back(row);
    }
  }
  return result;
}

// The order of stages matters: joins run before emit and ordering so that these can read joined
// fields, arrival records each position before ordering, and ordinal the final one.
Value f_pr_projection(const Value& definition, const Value& subject, const Value& view, rt::Budget& work) {
  const Value& d = f_pr_strip(definition);
  for (const Value& pair : node_items(d)) {
    if (!one_of(f_pr_text(pair_key(pair)),
                {"start", "emit", "order", "doc", "join", "resolve", "seed", "peel", "follow", "via", "infer"})) {
      rt::fail("unsupported projection feature");
    }
  }
  std::vector<Value> rows = f_pr_project_rows(d, subject, work);
  f_pr_joins(rows, f_pr_get(d, "join"), subject, view, work);
  const Value& emit = f_pr_strip(f_pr_get(d, "emit"));
  if (is_seq(emit)) {
    for (const Value& row : rows) {
      for (const Value& item : node_items(emit)) {
        std::string_view name = f_pr_text(item);
        // Copies a value reached by a dotted path onto the row, with the full path as its name,
        // unless the row has that name already. A path that leads to null sets nothing.
        if (f_pr_has(row, name) || f_pr_split(name, '.').size() < 2) continue;
        Value v = f_pr_path(row, name);
        if (!is_null(v)) f_pr_set(row, name, v);
      }
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) f_pr_set(rows[i], "arrival", int_node(static_cast<int64_t>(i)));
  const Value& order = f_pr_strip(f_pr_get(d, "order"));
  std::string_view kind_text = order_kind(order);
  if (!one_of(kind_text, {"", "document", "walk", "sorted", "topological"})) rt::fail("unsupported projection order");
  if (kind_text == "sorted" || kind_text == "topological") {
    std::string_view tie = f_pr_text(f_pr_get(order, "tie"));
    // Ordinals are assigned at the end from the order itself, so they cannot decide it.
    if (tie == "ordinal") rt::fail("circular ordinal tie");
    if (!tie.empty()) {
      std::unordered_set<std::string> seen;
      for (const Value& row : rows) {
        Value field = f_pr_row_field(row, tie);
        // Tie texts must differ from row to row, so two rows with an empty tie text also fail.
        if (!seen.insert(std::string(f_pr_text(field))).second) rt::fail("projection tie does not separate rows");
      }
    }
    // f_pr_topological takes the rows in this order, which settles the row that wins a repeated
    // key and the sequence of rows left in a cycle.
    order_rows(rows, order, work);
    if (kind_text == "topological") rows = f_pr_topological(rows, order, work);
  }
  f_pl_layout(rows, f_pr_text(f_pr_get(f_pr_get(d, "via"), "adjacent")), work);
  for (size_t i = 0; i < rows.size(); ++i) f_pr_set(rows[i], "ordinal", int_node(static_cast<int64_t>(i)));
  return seq_node(ValueList(std::move(rows)));
}

}  // namespace presentation
