// Structure inference: a map described as flat rows, one per entry and,
// below, per entry of inner maps and item of irregular sequences, each
// classified (block, collection, table, tags, list, sequence, prose,
// value). Rows stop silently below depth 31; the walk keeps its own stack.
#include <algorithm>
#include <set>

#include "presentation/render.h"

namespace presentation {

namespace {

using KeySet = std::vector<std::string_view>;

// Key sets of the values, or none when one of them is not a map.
std::vector<KeySet> keysets(const ValueList& values) {
  std::vector<KeySet> sets;
  for (const Value& v : values) {
    const Value& m = f_pr_strip(v);
    // One member that is not a map discards everything collected. An empty input gives the same
    // empty result, so callers read it as "not a set of maps".
    if (!is_map(m)) return {};
    KeySet keys;
    // The sorted order matters: shared_count runs a binary search on these keys. They are views of
    // text held by the values, which must outlive the sets.
    for (const Value& pair : f_pr_sorted_pairs(m)) keys.push_back(f_pr_text(pair_key(pair)));
    sets.push_back(std::move(keys));
  }
  return sets;
}

// The set removes duplicates and sorts, which also fixes the column order of a table.
std::vector<std::string_view> union_of(const std::vector<KeySet>& sets) {
  std::set<std::string_view> all;
  for (const KeySet& s : sets) all.insert(s.begin(), s.end());
  return {all.begin(), all.end()};
}

// Counts the keys found in all sets: {a, b, c} and {a, c, d} have four keys in their union and
// share two. With no sets each key would count, so callers test for that first.
size_t shared_count(const std::vector<KeySet>& sets, const std::vector<std::string_view>& keys) {
  size_t n = 0;
  for (std::string_view k : keys) {
    bool everywhere = true;
    for (const KeySet& s : sets) everywhere = everywhere && std::binary_search(s.begin(), s.end(), k);
    n += everywhere;
  }
  return n;
}

// A map or sequence without text of its own becomes an ellipsis, so a table cell stays flat. A
// value without text gives an empty cell.
Value cell(const Value& value) {
  std::string_view t = f_pr_text(value);
  const Value& bare = f_pr_strip(value);
  if (t.empty() && (is_map(bare) || is_seq(bare))) return text_node("\u2026");
  return text_node(t);
}

// An entry waiting for its row. It holds its own name, path and value, so it does not depend on
// the entry that pushed it.
struct Pending {
  std::string name, path;
  Value value;
  int64_t depth;
};

}  // namespace

// Prose needs at least 80 characters, counted as code points and not bytes, and a sentence mark at
// the end or before a space. The point in "3.14" does not count.
bool f_pr_structure_prose(std::string_view text) {
  std::u32string p = points_of(text);
  if (p.size() < 80) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != U'.' && p[i] != U'!' && p[i] != U'?') continue;
    if (i + 1 == p.size() || f_pr_space(p[i + 1])) return true;
  }
  return false;
}

// Walks depth first, so the rows of an entry's members follow its own row directly. A start value
// that is not a map gives no rows.
std::vector<Value> f_pr_structure(const Value& start, rt::Budget& work) {
  std::vector<Value> rows;
  if (!is_map(start)) return rows;
  std::vector<Pending> stack;
  auto push_members = [&](const Value& map, const std::string& path, int64_t depth) {
    std::vector<Value> pairs = f_pr_sorted_pairs(map);
    // Pushed in reverse because the stack hands back the last one first; the rows then come out in
    // sorted key order.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      std::string name(f_pr_text(pair_key(*it)));
      stack.push_back({name, path.empty() ? name : path + "." + name, pair_value(*it), depth});
    }
  };
  push_members(start, "", 0);
  while (!stack.empty()) {
    work.spend();
    // Moved out before the pop, since v refers into the item and later pushes may move the stack's
    // storage.
    Pending item = std::move(stack.back());
    stack.pop_back();
    if (item.depth >= kStructureDepth) continue;
    const Value& v = f_pr_strip(item.value);
    Value row = map_node();
    f_pr_set(row, "key", text_node(item.name));
    f_pr_set(row, "name", text_node(item.name));
    f_pr_set(row, "path", text_node(item.path));
    f_pr_set(row, "depth", int_node(item.depth));
    std::string kind_text = "value", text;
    ValueList columns, cells, items;
    int64_t count = 0;
    if (is_map(v)) {
      const ValueList& pairs = node_items(v);
      count = static_cast<int64_t>(pairs.size());
      ValueList values;
      for (const Value& pair : pairs) values.push_back(pair_value(pair));
      std::vector<KeySet> sets = keysets(values);
      kind_text = "block";
      // Entries must all be maps and share two keys, or one key when there are at least three
      // entries. Two entries sharing only "x" stay a block; three become a collection.
      if (pairs.size() >= 2 && !sets.empty()) {
        size_t shared = shared_count(sets, union_of(sets));
        if (shared >= 2 || (shared >= 1 && pairs.size() >= 3)) kind_text = "collection";
      }
    } else if (is_seq(v)) {
      const ValueList& list = node_items(v);
      count = static_cast<int64_t>(list.size());
      std::vector<KeySet> sets = keysets(list);
      bool table = false;
      if (list.size() >= 2 && !sets.empty()) {
        std::vector<std::string_view> keys = union_of(sets);
        size_t shared = shared_count(sets, keys);
        // A table needs all keys shared, or at least two that make up 60 percent of the union.
        // Three of five pass (15 >= 15), two of four do not (10 < 12). A list of empty maps passes
        // with no columns.
        if (shared == keys.size() || (shared >= 2 && 5 * shared >= 3 * keys.size())) {
          table = true;
          kind_text = "table";
          for (std::string_view k : keys) columns.push_back(text_node(k));
          for (const Value& entry : list) {
            ValueList line;
            // Cells follow the order of the columns, so an entry lacking a key still fills its
            // place.
            for (std::string_view k : keys) line.push_back(cell(f_pr_get(entry, k)));
            cells.push_back(seq_node(std::move(line)));
          }
        }
      }
      if (!table) {
        // Tags need at least two entries, all symbols, so a single symbol is a list. An empty
        // sequence leaves plain true and is also a list.
        bool symbols = list.size() >= 2, plain = true;
        for (const Value& e : list) {
          const Value& bare = f_pr_strip(e);
          symbols = symbols && has_tag(bare, kSymbol);
          plain = plain && !is_map(bare) && !is_seq(bare);
        }
        if (symbols || plain) {
          kind_text = symbols ? "tags" : "list";
          for (const Value& e : list) items.push_back(text_node(f_pr_text(e)));
        } else {
          kind_text = "sequence";
        }
      }
    } else {
      text = f_pr_text(v);
      if (f_pr_structure_prose(text)) kind_text = "prose";
    }
    f_pr_set(row, "kind", text_node(kind_text));
    f_pr_set(row, "text", text_node(text));
    f_pr_set(row, "columns", seq_node(std::move(columns)));
    f_pr_set(row, "cells", seq_node(std::move(cells)));
    f_pr_set(row, "items", seq_node(std::move(items)));
    f_pr_set(row, "count", int_node(count));
    rows.push_back(row);
    // Maps, collections included, and irregular sequences are walked further. Tables, tags and
    // lists already carry their content in the row.
    if (is_map(v)) {
      push_members(v, item.path, item.depth + 1);
    } else if (kind_text == "sequence") {
      const ValueList& list = node_items(v);
      // Pushed from the end so the items come out in order. Names count from 1: the first item of
      // "a" has the path "a.1".
      for (size_t p = list.size(); p > 0; --p) {
        std::string name = std::to_string(p);
        stack.push_back({name, item.path + "." + name, list[p - 1], item.depth + 1});
      }
    }
  }
  return rows;
}

}  // namespace presentation
