// Repetition over maps and lists, the header test, the per-row renaming of
// identifiers, the rows of a collection, and the row comparison behind
// every sorted order of the library. The comparison is not transitive over
// a mix of numeric and other texts, so the insertion sort here is the
// definition of the order, not one implementation of it.
#include <algorithm>
#include <unordered_set>

#include "presentation/render.h"

namespace presentation {

// Turns a collection into rows: none for null, one per pair in sorted key order for a map, one per
// item in list order for a sequence. Anything else fails.
std::vector<Value> f_pr_members(const Value& collection) {
  const Value& c = f_pr_strip(collection);
  std::vector<Value> rows;
  if (is_null(c)) return rows;
  if (is_map(c)) {
    for (const Value& pair : f_pr_sorted_pairs(c)) {
      Value row = map_node();
      f_pr_set(row, "key", pair_key(pair));
      f_pr_set(row, "name", pair_key(pair));
      const Value& entry = f_pr_strip(pair_value(pair));
      // A map entry spreads its fields into the row, and another value goes under "target": a: {x:
      // 1} gives key a, name a, x 1, while b: 5 gives key b, name b, target 5.
      if (is_map(entry)) {
        for (const Value& field : node_items(entry)) f_pr_set(row, f_pr_text(pair_key(field)), pair_value(field));
      } else {
        f_pr_set(row, "target", pair_value(pair));
      }
      rows.push_back(row);
    }
    return rows;
  }
  if (is_seq(c)) {
    // An item that is not a map still produces an empty row, so the number and positions of rows
    // match the list.
    for (const Value& item : node_items(c)) rows.push_back(is_map(f_pr_strip(item)) ? f_pr_copy(item) : map_node());
    return rows;
  }
  rt::fail("unsupported projection collection");
}

bool f_pr_less(std::string_view x, std::string_view y, std::string_view direction) {
  bool less = x < y;
  std::optional<int64_t> a = f_pr_number(x), b = f_pr_number(y);
  // Numbers decide only when both texts are numeric, so "9" comes before "10". Mixing in other
  // texts can form a cycle: "9" is less than "10", "10" less than "1a", and "1a" less than "9".
  if (a && b) less = *a < *b;
  // Negation alone would make two equal texts each less than the other, so equal texts are ruled
  // out.
  if (direction == "descending") return !less && x != y;
  return less;
}

bool f_pr_order_less(const Value& a, const Value& b, const Value& order) {
  std::string_view by = f_pr_text(f_pr_get(order, "by"));
  // fa and fb have to stay alive as long as x and y, which are views of their text. The same holds
  // for ta and tb below.
  Value fa = f_pr_row_field(a, by), fb = f_pr_row_field(b, by);
  std::string_view x = f_pr_text(fa), y = f_pr_text(fb);
  // The tie field and its own direction matter only when the two "by" texts are identical.
  if (x != y) return f_pr_less(x, y, f_pr_text(f_pr_get(order, "direction")));
  std::string_view tie = f_pr_text(f_pr_get(order, "tie"));
  Value ta = f_pr_row_field(a, tie), tb = f_pr_row_field(b, tie);
  return f_pr_less(f_pr_text(ta), f_pr_text(tb), f_pr_text(f_pr_get(order, "tie-direction")));
}

void order_rows(std::vector<Value>& rows, const Value& order, rt::Budget& work) {
  for (size_t i = 1; i < rows.size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      // Each comparison costs one unit of work: four rows already in order cost 3, four rows in
      // reverse order cost up to 6.
      work.spend();
      // Stops at the first neighbour that is not greater, so rows that compare equal keep their
      // order. Replacing this with a library sort would change results, and such sorts require a
      // consistent ordering.
      if (!f_pr_order_less(rows[j], rows[j - 1], order)) break;
      std::swap(rows[j], rows[j - 1]);
    }
  }
}

namespace {

// Validates the order block before any row moves, and reports through sorted whether sorting is
// wanted. An option outside the five known ones fails instead of being ignored.
void check_repetition_order(const Value& order, const std::vector<Value>& rows, bool& sorted) {
  for (const Value& pair : node_items(order)) {
    std::string_view k = f_pr_text(pair_key(pair));
    if (k != "kind" && k != "by" && k != "direction" && k != "tie" && k != "tie-direction") {
      rt::fail("unsupported order option");
    }
  }
  std::string_view kind_text = f_pr_text(f_pr_get(order, "kind"));
  // A missing kind is accepted and behaves as "document": the rows stay as they came.
  if (!kind_text.empty() && kind_text != "document" && kind_text != "sorted") rt::fail("unsupported repetition order");
  std::string_view tie = f_pr_text(f_pr_get(order, "tie"));
  // Ordinals are assigned from the sorted positions, so they cannot also help to decide those
  // positions.
  if (tie == "ordinal") rt::fail("circular ordinal tie");
  sorted = kind_text == "sorted";
  if (!sorted || tie.empty()) return;
  std::unordered_set<std::string> seen;
  // A tie field must have a different text in every row, even in rows whose "by" texts already
  // differ. This is checked only when sorting with a tie.
  for (const Value& row : rows) {
    Value field = f_pr_row_field(row, tie);
    if (!seen.insert(std::string(f_pr_text(field))).second) rt::fail("repetition tie does not separate rows");
  }
}

// The element's entries, substituted, less each, children and a decided when.
Value rendered_entries(Render& r, const Value& element, std::string_view name, const Value& scope, int64_t depth) {
  Value out = map_node();
  for (const Value& pair : node_items(element)) {
    std::string_view k = f_pr_text(pair_key(pair));
    if (k == "each" || k == "children") continue;
    // A condition that is already decided has served its purpose and is dropped; one still open is
    // substituted and kept on the result.
    if (k == "when" && f_pr_decided(pair_value(pair), name, scope)) continue;
    // The element's own entries are substituted in the enclosing scope, so they do not see the
    // fields of any row.
    f_pr_set(out, k, f_pr_sub(r, pair_value(pair), name, scope, depth + 1));
  }
  return out;
}

// Shared core of both repetitions. The element comes out once, and its children are repeated
// inside it: header children first, each expanded once in the enclosing scope, then all templates
// for row 0, all for row 1, and so on. A header listed after a template still moves ahead of it.
template <typename EachRow>
ValueList repeat(Render& r, const Value& element, const Value& each, size_t count, std::string_view name,
                 const Value& scope, int64_t depth, EachRow scope_for) {
  Value rendered = rendered_entries(r, element, name, scope, depth);
  std::string_view as = f_pr_text(f_pr_get(each, "as"));
  ValueList children;
  std::vector<Value> templates;
  for (const Value& child : f_pr_list(f_pr_get(element, "children"))) {
    if (f_pr_header(child)) {
      for (Value& node : f_pr_element(r, child, name, scope, depth + 1)) children.push_back(std::move(node));
    } else {
      templates.push_back(child);
    }
  }
  for (size_t n = 0; n < count; ++n) {
    for (const Value& t : templates) {
      Value row_scope = scope_for(n);
      // Identifiers are gathered from the output of one template at a time, so a reference gets
      // the row suffix only if its identifier occurs in that same output.
      ValueList nodes = f_pr_per_row(f_pr_element(r, t, as, row_scope, depth + 1), static_cast<int64_t>(n), r.work);
      for (Value& node : nodes) children.push_back(std::move(node));
    }
  }
  // An element that has children keeps the entry even with no rows, as a sequence holding just the
  // headers or nothing.
  if (f_pr_has(element, "children")) f_pr_set(rendered, "children", seq_node(std::move(children)));
  return ValueList{rendered};
}

}  // namespace

ValueList f_pr_repeat_rows(Render& r, const Value& element, const Value& each, const Value& collection,
                           std::string_view name, const Value& scope, int64_t depth) {
  std::vector<Value> rows = f_pr_members(collection);
  const Value& order = f_pr_strip(f_pr_get(each, "order"));
  if (!is_null(order)) {
    bool sorted = false;
    check_repetition_order(order, rows, sorted);
    if (sorted) order_rows(rows, order, r.work);
  }
  // Numbered after sorting, so ordinals count from 0 in the final order.
  for (size_t n = 0; n < rows.size(); ++n) f_pr_set(rows[n], "ordinal", int_node(static_cast<int64_t>(n)));
  // Rows from a collection carry everything in the row itself, so the scope's item is null here.
  return repeat(r, element, each, rows.size(), name, scope, depth,
                [&](size_t n) { return view_scope(rows[n], name, scope, null_node()); });
}

ValueList f_pr_repeat_list(Render& r, const Value& element, const Value& each, const ValueList& items,
                           std::string_view name, const Value& scope, int64_t depth) {
  return repeat(r, element, each, items.size(), name, scope, depth, [&](size_t n) {
    const Value& item = items[n];
    // A plain item has no fields to offer, so its row holds only the ordinal and the value travels
    // as the scope's item: the second of "a", "b" gives ordinal 1 and item "b".
    Value row = is_map(f_pr_strip(item)) ? f_pr_copy(item) : map_node();
    f_pr_set(row, "ordinal", int_node(static_cast<int64_t>(n)));
    return view_scope(row, name, scope, item);
  });
}

// A child is a header if it is marked so, or if it has children and every one of them is a table
// header by role. The block entry is consulted only where the role is empty.
bool f_pr_header(const Value& child) {
  if (f_pr_text(f_pr_get(child, "repeat")) == "header") return true;
  const ValueList& children = f_pr_list(f_pr_get(child, "children"));
  if (children.empty()) return false;
  for (const Value& c : children) {
    std::string_view role = f_pr_text(f_pr_get(c, "role"));
    if (role.empty()) role = f_pr_text(f_pr_get(c, "block"));
    if (role != "table-header") return false;
  }
  return true;
}

namespace {

// Gathers the distinct identifiers found in annotations, in the order first met. Only map values
// and sequence items are descended into. One unit of work is spent per node, which also covers the
// later walk by rename, as that one takes no budget.
void collect_ids(const Value& node, std::vector<std::string>& ids, int64_t depth, rt::Budget& work) {
  if (depth >= kRenameDepthLimit) rt::fail("presentation depth limit");
  work.spend();
  if (has_tag(node, kAnnotated)) {
    const Value& annotations = annotation_list(node);
    for (const Value& a : f_pr_list(annotations)) {
      const Value& bare = f_pr_strip(a);
      if (!has_tag(bare, kIdentifier)) continue;
      std::string id(f_pr_text(bare));
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  const Value& v = f_pr_strip(node);
  if (is_map(v)) {
    for (const Value& pair : node_items(v)) collect_ids(pair_value(pair), ids, depth + 1, work);
  } else if (is_seq(v)) {
    for (const Value& item : node_items(v)) collect_ids(item, ids, depth + 1, work);
  }
}

bool listed(const std::vector<std::string>& ids, std::string_view t) {
  return std::find(ids.begin(), ids.end(), t) != ids.end();
}

// Rebuilds the tree with the suffix added to listed identifiers and to references to them. It must
// descend into the same places as collect_ids, or a collected identifier could be left unchanged.
Value rename(const Value& node, const std::vector<std::string>& ids, const std::string& suffix, int64_t depth) {
  if (depth >= kRenameDepthLimit) rt::fail("presentation depth limit");
  const Value& v = f_pr_strip(node);
  Value out = v;
  if (is_map(v)) {
    out = map_node();
    for (const Value& pair : node_items(v)) {
      f_pr_set(out, f_pr_text(pair_key(pair)), rename(pair_value(pair), ids, suffix, depth + 1));
    }
  } else if (is_seq(v)) {
    ValueList items;
    for (const Value& item : node_items(v)) items.push_back(rename(item, ids, suffix, depth + 1));
    out = seq_node(std::move(items));
  } else if (has_tag(v, kReference) && listed(ids, f_pr_text(v))) {
    out = reference_node(std::string(f_pr_text(v)) + suffix);
  }
  if (!has_tag(node, kAnnotated)) return out;
  ValueList annotations;
  for (const Value& a : f_pr_list(annotation_list(node))) {
    const Value& bare = f_pr_strip(a);
    if (has_tag(bare, kIdentifier) && listed(ids, f_pr_text(bare))) {
      annotations.push_back(tagged_node(kIdentifier, text_node(std::string(f_pr_text(bare)) + suffix)));
    } else {
      annotations.push_back(a);
    }
  }
  // The node was stripped above, so its annotations are wrapped around the rebuilt value again.
  return tagged_node(kAnnotated, rt::node::seq({seq_node(std::move(annotations)), out}));
}

}  // namespace

ValueList f_pr_per_row(ValueList nodes, int64_t ordinal, rt::Budget& work) {
  std::vector<std::string> ids;
  for (const Value& node : nodes) collect_ids(node, ids, 0, work);
  // Without identifiers nothing can clash between rows, and the nodes go back without being
  // rebuilt.
  if (ids.empty()) return nodes;
  // In row 2 the identifier "cell" and the references to it both become "cell-2".
  std::string suffix = "-" + std::to_string(ordinal);
  ValueList out;
  for (const Value& node : nodes) out.push_back(rename(node, ids, suffix, 0));
  return out;
}

}  // namespace presentation
