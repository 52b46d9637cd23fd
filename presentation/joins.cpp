// Projection joins: each join writes one field into every row, found in
// another collection either directly (the entry the row refers to) or
// inversely (the first entry whose list refers back to the row). Joins
// keyed by another join's field run after it.
#include <algorithm>

#include "presentation/render.h"

namespace presentation {

// Reduces a reference to its last segment. A slash takes precedence over dots: "@a/b.c" gives
// "b.c", while "x.y.z" gives "z". The result is a view into text and must not outlive it.
std::string_view f_pr_last(std::string_view text) {
  if (!text.empty() && text[0] == '@') text.remove_prefix(1);
  std::vector<std::string_view> segments = f_pr_split(text, '/');
  if (segments.size() == 1) segments = f_pr_split(text, '.');
  return segments.back();
}

// All conditions must match, each compared by text. A where that is not a map sets no condition
// and holds.
bool f_pr_holds(const Value& node, const Value& where) {
  const Value& w = f_pr_strip(where);
  if (!is_map(w)) return true;
  for (const Value& pair : node_items(w)) {
    Value found = f_pr_path(node, f_pr_text(pair_key(pair)));
    if (f_pr_text(found) != f_pr_text(pair_value(pair))) return false;
  }
  return true;
}

// Each pass places the joins whose keyed-by starts with a plain field, with their own name or with
// a join already placed. If a is keyed by "b.x" and b by "id", the first pass places b and the
// second a. As many passes as there are joins are enough for the longest chain.
std::vector<std::string_view> f_pr_join_order(const Value& joins) {
  std::vector<Value> pairs = f_pr_sorted_pairs(joins);
  std::vector<std::string_view> names, placed;
  for (const Value& pair : pairs) names.push_back(f_pr_text(pair_key(pair)));
  auto is_placed = [&](std::string_view n) { return std::find(placed.begin(), placed.end(), n) != placed.end(); };
  auto is_join = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  for (size_t pass = 0; pass < names.size(); ++pass) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (is_placed(names[i])) continue;
      std::string_view dependency = f_pr_split(f_pr_text(f_pr_get(pair_value(pairs[i]), "keyed-by")), '.')[0];
      if (dependency == names[i] || !is_join(dependency) || is_placed(dependency)) placed.push_back(names[i]);
    }
  }
  // What is left depends on itself through other joins. Those joins still run, in name order,
  // after the ones that could be ordered.
  for (std::string_view n : names) {
    if (!is_placed(n)) placed.push_back(n);
  }
  return placed;
}

namespace {

// Returns true only when found holds a value to write. The candidate's list is read from the path
// "in", and each element of it refers back through the path "by".
bool inverse(const Value& collection, std::string_view key, const Value& definition, Value& found) {
  const Value& c = f_pr_strip(collection);
  if (key.empty() || !is_map(c)) return false;
  const Value& naming = f_pr_get(definition, "naming");
  std::string_view in = f_pr_text(f_pr_get(naming, "in")), by = f_pr_text(f_pr_get(naming, "by"));
  std::string_view take = f_pr_text(f_pr_get(definition, "take"));
  // Sorted order settles which entry is the first when several refer to the same row.
  for (const Value& pair : f_pr_sorted_pairs(c)) {
    const Value& candidate = f_pr_strip(pair_value(pair));
    if (!is_map(candidate) || !f_pr_holds(candidate, f_pr_get(definition, "where"))) continue;
    Value list = f_pr_path(candidate, in);
    bool matches = false;
    for (const Value& element : f_pr_list(list)) {
      if (!is_map(f_pr_strip(element))) continue;
      Value ref = f_pr_path(element, by);
      if (f_pr_last(f_pr_text(ref)) == key && f_pr_holds(element, f_pr_get(naming, "where"))) {
        matches = true;
        break;
      }
    }
    if (!matches) continue;
    if (take == "key") {
      found = text_node(f_pr_text(pair_key(pair)));
      return true;
    }
    found = f_pr_path(candidate, take);
    // The first matching entry decides. If the field to take is null there, the join writes
    // nothing, and later entries are not tried.
    return !is_null(f_pr_strip(found));
  }
  return false;
}

}  // namespace

// Writes the fields straight into the row maps. Within a row the joins run in dependency order, so
// keyed-by can read what an earlier join has just written.
void f_pr_joins(std::vector<Value>& rows, const Value& joins, const Value& subject, const Value& view,
                rt::Budget& work) {
  if (!is_map(f_pr_strip(joins))) return;
  std::vector<std::string_view> order = f_pr_join_order(joins);
  // Each join's collection depends on its definition alone: resolved and
  // indexed once, not once per row.
  std::vector<Value> collections;
  std::vector<KeyIndex> indexes;
  for (std::string_view name : order) {
    std::string_view from = f_pr_text(f_pr_get(f_pr_get(joins, name), "from"));
    // A source that starts with "subject." is looked up in the subject without that prefix, and
    // other sources in the view.
    collections.push_back(f_pr_prefix(from, "subject.") ? f_pr_resolve(subject, f_pr_tail(from, "subject."))
                                                         : f_pr_resolve(view, from));
  }
  // Indexing waits until the list is complete, because adding to the vector may move the values it
  // holds. Position j then means the same join in order, collections and indexes.
  for (const Value& c : collections) indexes.emplace_back(c);
  for (const Value& row : rows) {
    for (size_t j = 0; j < order.size(); ++j) {
      work.spend();
      std::string_view name = order[j];
      const Value& definition = f_pr_get(joins, name);
      Value keyed = f_pr_row_field(row, f_pr_text(f_pr_get(definition, "keyed-by")));
      std::string key(f_pr_last(f_pr_text(keyed)));
      if (is_map(f_pr_strip(f_pr_get(definition, "naming")))) {
        Value found;
        // When no entry refers back to the row, the field is left as it was.
        if (inverse(collections[j], key, definition, found)) f_pr_set(row, name, found);
        continue;
      }
      const Value& entry = indexes[j].get(key);
      // An entry that is missing or is not a map leaves the row untouched, so no null field is
      // written.
      if (!is_map(f_pr_strip(entry))) continue;
      std::string_view take = f_pr_text(f_pr_get(definition, "take"));
      f_pr_set(row, name, take == "key" ? text_node(key) : f_pr_path(entry, take));
    }
  }
}

}  // namespace presentation
