// The axis merge: a map of parallel vectors over one list of identities is
// re-expressed in each version by identity (its identity form), the three
// identity forms are merged structurally, and the merged form is written
// back as identities, count and vectors. Positions that every version holds
// carry only their place; the others carry their elements with them.
//
// A vector that cannot be written back whole (a position with no element,
// or integers its typed array cannot hold) is a conflict on that vector,
// never a silent null or a change of its stored form; only derived vectors,
// which the check recomputes, are written with holes and listed as stale.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace lc = rec::located;
namespace av = rec::axis_vector;
namespace np = rt::rec::node_pair;

// AxisSide and AxisVector slots.
namespace side_slot {
inline constexpr size_t kIdentities = 0, kVectors = 1;
}
namespace vector_slot {
inline constexpr size_t kName = 0, kPath = 1, kElements = 2, kTag = 3, kContainer = 4;
}
// Axis declaration slots.
namespace axis_slot {
inline constexpr size_t kIdentities = 0, kCount = 1, kVectors = 2, kAnchors = 3;
}

// The positions of one version's identities by text, for the many lookups
// of the identity forms (the same answers as f_dm_find, without a UTF-8 copy
// per lookup); the views point into the version's AxisSide, which outlives
// the index.
using Index = std::unordered_map<std::string_view, int64_t>;

// The caller must keep the identity list alive and unchanged while the index is in use, since the
// map stores views and not copies. A text repeated in the list would keep its first position, but
// f_dm_axis_side has already refused such lists.
Index index_of(const rt::Value& identities, rt::Budget& budget) {
  Index index;
  const rt::ValueList& ids = rt::r_list(identities).items();
  for (size_t k = 0; k < ids.size(); ++k) {
    budget.spend();
    index.emplace(ids[k].text_view(), static_cast<int64_t>(k));
  }
  return index;
}

// A null index stands for a version that takes no part, and such a version holds nothing.
bool holds(const Index* index, std::string_view id) { return index && index->count(id) != 0; }

std::string_view key_of(const rt::Value& declaration) {
  return rt::r_text(slot(declaration, axis_slot::kIdentities)).text_view();
}

// The count is optional in a declaration: a null slot means that the map stores none. The callers
// here ask for count_key only after this check.
bool has_count(const rt::Value& declaration) { return !slot(declaration, axis_slot::kCount).is_null(); }
std::string_view count_key(const rt::Value& declaration) {
  return rt::r_text(slot(declaration, axis_slot::kCount)).text_view();
}

// Builds an annotated value whose single annotation is the identity and whose inner value is the
// one given. first_identifier and f_dm_axis_rebuild take this shape apart again, so a change of
// layout here must be made there too.
rt::Value position_member(const rt::Value& identity, const rt::Value& value) {
  const rt::Value ids = rt::node::seq({rt::node::tagged(rt::node::kTagIdentifier, identity)});
  return rt::node::tagged(rt::node::kTagAnnotated, rt::node::seq({ids, value}));
}

rt::Value joined(const rt::Value& a, const rt::Value& b) {
  // The list is copied before anything is appended, so a keeps its own items.
  rt::Value out = rt::Value::list(rt::ValueList(rt::r_list(a).items()));
  for (const rt::Value& s : rt::r_list(b).items()) out.items().push_back(s);
  return out;
}

rt::Value locations(const rt::Value& node, const rt::Value& pattern) {
  // f_dm_locate appends to the results list it is handed, so a new empty list per call keeps the
  // finds of one pattern apart from those of another.
  return f_dm_locate(node, pattern, 0, rt::Value::list(), node, rt::Value::list());
}

bool is_int_node(const rt::Value& node) { return has_kind(node, "int"); }

// The identity of a position member: its one identifier, read in place when
// the member has the shape the identity form gives it.
rt::Value first_identifier(const rt::Value& member) {
  // The checks follow the layout of position_member: two items, the first a sequence with exactly
  // one identifier tag around a text. A member of another shape, say with two annotations, falls
  // through to the general search at the end.
  const rt::ValueList& content = rt::r_list(slot(slot(member, tg::kContent), nd::kPayload)).items();
  if (content.size() == 2 && has_kind(content[0], "seq")) {
    const rt::ValueList& annotations = payload_items(content[0]);
    if (annotations.size() == 1 && f_dm_is_tag(annotations[0], "70102") &&
        has_kind(slot(annotations[0], tg::kContent), "text")) {
      return rt::r_text(slot(slot(annotations[0], tg::kContent), nd::kPayload));
    }
  }
  return rec::identities::first(f_dm_identifiers(member));
}

// Every anchor the declaration locates in node, seen through annotations:
// a pair [item 0, item 1] whose item 1 `moved` answers anew (null: kept).
template <typename Moved>
rt::Value rewrite_anchors(rt::Value node, const rt::Value& declaration, rt::Budget& budget, Moved moved) {
  // The patterns are applied one after the other, each to the node as the one before left it. A
  // located value that is not a two-item sequence is passed over.
  for (const rt::Value& pattern : rt::r_list(slot(declaration, axis_slot::kAnchors)).items()) {
    const rt::Value found = locations(node, pattern);
    for (const rt::Value& location : found.items()) {
      budget.spend();
      const rt::Value inner = f_dp_inner(slot(location, lc::kNode));
      if (!has_kind(inner, "seq") || payload_items(inner).size() != 2) continue;
      const rt::Value now = moved(payload_items(inner)[1]);
      if (now.is_null()) continue;
      // Item 0 is kept as it was. f_dm_replace_at answers a new node, so its result must be stored
      // back or the change is lost.
      node = f_dm_replace_at(node, slot(location, lc::kPath), 0, rt::node::seq({payload_items(inner)[0], now}));
    }
  }
  return node;
}

// The stored form of a version's vector, from its elements and tag.
rt::Value stored_vector(const rt::Value& vector) {
  int64_t tag = -1;
  rt::to_int64(slot(vector, vector_slot::kTag), tag);
  const rt::Value& elements = slot(vector, vector_slot::kElements);
  // A tag of zero or more means that the version stored a typed array, which is packed again;
  // below zero the elements stand as a plain sequence.
  if (tag >= 0) return f_dm_integer_array(tag, elements);
  return rt::node::seq(rt::ValueList(rt::r_list(elements).items()));
}

}  // namespace

// Vectors are matched by name, which is the text of their path, so a vector is found in another
// version whatever its place in that version's list. Null means that the version lacks it.
rt::Value f_dm_vector_of(const rt::Value& side, const rt::Value& name) {
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& vector : rt::r_list(slot(side, side_slot::kVectors)).items()) {
    budget.spend();
    if (rt::eq(slot(vector, vector_slot::kName), name)) return vector;
  }
  return rt::Value();
}

// Reads one version as an axis, or answers null if it does not fit the declaration; one null makes
// f_dm_axis_merge give up on the axis. It needs a map, a sequence of distinct non-empty texts, a
// matching count where one is declared, and vectors as long as the identities. Three identities
// with a count of 4, or with a vector of two elements, give null.
rt::Value f_dm_axis_side(const rt::Value& node, const rt::Value& declaration) {
  if (!has_kind(node, "map")) return rt::Value();
  const rt::Value identities = f_dm_field(node, key_of(declaration));
  if (!has_kind(identities, "seq")) return rt::Value();
  rt::Budget budget = rt::Budget::unbounded();
  rt::Value texts = rt::Value::list();
  for (const rt::Value& item : payload_items(identities)) {
    budget.spend();
    if (!has_kind(item, "text")) return rt::Value();
    const rt::Value& text = slot(item, nd::kPayload);
    if (!text.is_text() || text.text_view().empty()) return rt::Value();
    texts.items().push_back(text);
  }
  // Distinct identities are what lets an identity stand for a position: with "a" listed twice, a
  // map from identity to element could not tell the two elements apart.
  if (!f_dm_unique(texts)) return rt::Value();
  const int64_t n = static_cast<int64_t>(texts.items().size());
  if (has_count(declaration)) {
    const rt::Value count = f_dm_field(node, count_key(declaration));
    if (!is_int_node(count)) return rt::Value();
    if (rt::compare_integers(rt::r_decimal(slot(count, nd::kPayload)), rt::Value::integer(n)) != 0) return rt::Value();
  }
  rt::Value vectors = rt::Value::list();
  for (const rt::Value& pattern : rt::r_list(slot(declaration, axis_slot::kVectors)).items()) {
    const rt::Value found_1 = locations(node, pattern);
    for (const rt::Value& location : found_1.items()) {
      budget.spend();
      const rt::Value& located = slot(location, lc::kNode);
      if (f_dm_is_tag(located, "70101")) return rt::Value();
      const rt::Value elements = f_dm_vector_elements(located);
      // The equal length matters later: f_dm_axis_transform reads the elements by identity
      // position with no bounds check of its own.
      if (elements.is_null() || static_cast<int64_t>(rt::r_list(elements).items().size()) != n) return rt::Value();
      const rt::Value& path = slot(location, lc::kPath);
      // These five items are read back by the positions in vector_slot, so their order must match
      // it.
      vectors.items().push_back(rt::Value::list({f_dm_path_text(path), path, elements,
                                                 rt::Value::integer(f_dm_integer_tag(located)),
                                                 slot(location, lc::kContainer)}));
    }
  }
  return rt::Value::list({texts, vectors});
}

namespace {

// Turns version v into its identity form: identities become position members, each vector becomes
// a map from identity to element over the common positions, the count is dropped and anchors past
// the end become offsets. The other sides are needed to tell which positions are common; a null
// side is skipped.
rt::Value f_dm_axis_transform(const rt::Value& node, const rt::Value* sides[3], const Index* indexes[3], size_t v,
                              const rt::Value& vector_list, const std::vector<bool>& derived,
                              const rt::Value& declaration) {
  rt::Budget budget = rt::Budget::unbounded();
  const rt::Value& side = *sides[v];
  const rt::ValueList& ids = rt::r_list(slot(side, side_slot::kIdentities)).items();
  const rt::ValueList& list = rt::r_list(vector_list).items();
  std::vector<bool> common(ids.size(), true);
  for (size_t k = 0; k < ids.size(); ++k) {
    for (size_t u = 0; u < 3; ++u) {
      budget.spend();
      // If base and theirs hold a and b while ours holds a, b and c, then a and b are common and c
      // is not. Without a base only ours and theirs have a say.
      if (sides[u] && !holds(indexes[u], ids[k].text_view())) common[k] = false;
    }
  }
  // One key node per position, shared by its member and its map entries.
  std::vector<rt::Value> keys;
  keys.reserve(ids.size());
  for (const rt::Value& id : ids) keys.push_back(rt::node::text(id));
  rt::ValueList members;
  for (size_t k = 0; k < ids.size(); ++k) {
    budget.spend();
    if (common[k]) {
      // The member of a common position has the same null value in each version, so only its place
      // can differ here; its elements are compared in the position maps built below.
      members.push_back(position_member(keys[k], rt::node::shared_null()));
      continue;
    }
    rt::Value carried = rt::Value::list();
    for (size_t j = 0; j < list.size(); ++j) {
      // Derived vectors are not carried, so a position that is not common has no element for them.
      // f_dm_axis_rebuild then leaves a hole and lists the vector as stale.
      if (derived[j]) continue;
      const rt::Value& name = slot(list[j], av::kName);
      // An element is carried only if each version that holds this identity also has the vector.
      // If ours and theirs both add "c" but only ours has the vector "w", then "w" is left out of
      // c's member in both, and the members do not differ merely because of it.
      bool everywhere = true;
      for (size_t u = 0; u < 3 && everywhere; ++u) {
        budget.spend();
        if (!sides[u] || !holds(indexes[u], ids[k].text_view())) continue;
        everywhere = !f_dm_vector_of(*sides[u], name).is_null();
      }
      if (!everywhere) continue;
      // This cannot be null: version v holds the identity itself, so the loop above has looked for
      // the vector in it too.
      const rt::Value own = f_dm_vector_of(side, name);
      carried.items().push_back(rt::node::pair(rt::node::text(name),
                                               rt::item_at(slot(own, vector_slot::kElements), k)));
    }
    members.push_back(position_member(keys[k], f_dm_canonical_map(carried)));
  }
  rt::Value form = f_dm_with_key(node, key_of(declaration), rt::node::seq(std::move(members)));
  // The count is taken out so that it cannot mislead the merge: if two versions each grow 3
  // positions to 4 by different additions, both say 4 while the merged map has 5.
  // f_dm_axis_rebuild counts anew.
  if (has_count(declaration)) form = f_dm_with_key(form, count_key(declaration), f_dm_absent());
  // The common positions in canonical key order, sorted once for every
  // position map: text keys order by length, then by their UTF-8 bytes.
  std::vector<size_t> order;
  for (size_t k = 0; k < ids.size(); ++k) {
    if (common[k]) order.push_back(k);
  }
  // So "b" comes before "aa", as 1 < 2, and "aa" before "ab" by their bytes.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const std::string_view x = ids[a].text_view(), y = ids[b].text_view();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  for (const rt::Value& vector : rt::r_list(slot(side, side_slot::kVectors)).items()) {
    const rt::ValueList& elements = rt::r_list(slot(vector, vector_slot::kElements)).items();
    rt::ValueList pairs;
    pairs.reserve(order.size());
    for (size_t k : order) {
      budget.spend();
      pairs.push_back(rt::node::pair(keys[k], elements[k]));
    }
    // The path was taken from the node before its keys were changed. It still fits, because a map
    // entry is addressed by its key and not by its place, so the sorting in f_dm_with_key does not
    // disturb it.
    form = f_dm_replace_at(form, slot(vector, vector_slot::kPath), 0, rt::node::map(std::move(pairs)));
  }
  const int64_t n = static_cast<int64_t>(ids.size());
  // Only an anchor at or past the end is rewritten; an earlier position stays a plain number. With
  // n = 5, position 7 becomes {"beneath": 2}, a distance from the end that still holds when
  // positions are added or removed.
  return rewrite_anchors(form, declaration, budget, [&](const rt::Value& position) {
    if (!is_int_node(position)) return rt::Value();
    const rt::Value p = rt::r_decimal(slot(position, nd::kPayload));
    if (rt::compare_integers(p, rt::Value::integer(n)) < 0) return rt::Value();
    return rt::node::map(
        {rt::node::pair(rt::node::text("beneath"), rt::node::integer(rt::r_sub(p, rt::Value::integer(n))))});
  });
}

// Writes the merged identity form back as identities, count and vectors. The order of the merged
// members sets the order of each vector, and the sides supply the tags and the versions' own
// vectors for a conflict. It runs only after a merge that added no conflict and no refusal, and
// charges its work to the context's budget.
rt::Value f_dm_axis_rebuild(Context& context, const rt::Value& merged, const rt::Value* sides[3],
                            const rt::Value& vector_list, const std::vector<bool>& derived,
                            const rt::Value& declaration, const rt::Value& path, const rt::Value& group) {
  rt::Budget& budget = context.work;
  std::vector<rt::Value> ids, values;
  const rt::Value members = f_dm_field(merged, key_of(declaration));
  for (const rt::Value& member : payload_items(members)) {
    budget.spend();
    ids.push_back(first_identifier(member));
    // In the form f_dm_axis_transform gives, this is null for a common position and otherwise a
    // map from vector name to carried element.
    values.push_back(rec::annotated::inner(slot(slot(member, tg::kContent), nd::kPayload)));
  }
  const rt::ValueList& list = rt::r_list(vector_list).items();
  // The locations are collected from merged before the first vector is replaced. After that only
  // node changes, while the loop goes on reading the position maps of merged.
  rt::Value found = rt::Value::list();
  for (const rt::Value& pattern : rt::r_list(slot(declaration, axis_slot::kVectors)).items()) {
    const rt::Value found_3 = locations(merged, pattern);
    for (const rt::Value& location : found_3.items()) found.items().push_back(location);
  }
  rt::Value node = merged;
  for (const rt::Value& location : found.items()) {
    budget.spend();
    const rt::Value& at = slot(location, lc::kPath);
    const rt::Value name = f_dm_path_text(at);
    size_t j = list.size();
    for (size_t k = 0; k < list.size() && j == list.size(); ++k) {
      if (rt::eq(slot(list[k], av::kName), name)) j = k;
    }
    const rt::Value& located = slot(location, lc::kNode);
    // A place whose name is in no version's vectors, or that is not a map, is left as merged.
    if (j == list.size() || !has_kind(located, "map")) continue;
    // The views and pointers reach into located, which found keeps alive throughout the loop.
    std::unordered_map<std::string_view, const rt::Value*> entries;
    for (const rt::Value& pair : payload_items(located)) {
      budget.spend();
      const rt::Value& key = slot(pair, np::kKey);
      if (has_kind(key, "text")) entries.emplace(slot(key, nd::kPayload).text_view(), &slot(pair, np::kValue));
    }
    rt::ValueList elements;
    bool hole = false;
    for (size_t k = 0; k < ids.size(); ++k) {
      budget.spend();
      // The position map is asked first, then the elements carried by the member. With neither, a
      // null node keeps the later elements in step with their identities, and hole records that
      // the vector is not whole.
      auto e = entries.find(ids[k].text_view());
      if (e != entries.end()) {
        elements.push_back(*e->second);
        continue;
      }
      const rt::Value carried = f_dm_field(values[k], name.text_view());
      hole = hole || f_dm_is_absent(carried);
      elements.push_back(f_dm_is_absent(carried) ? rt::node::null() : carried);
    }
    // tag ends as the one tag shared by the versions that have the vector, else as -1: tags 69, 69
    // and 70 give -1, and no later tag can raise it again. typed remembers that some version had a
    // typed array, which a tag of -1 no longer tells.
    int64_t tag = -1;
    bool typed = false, first = true;
    rt::Value held[3];  // each version's AxisVector of this name, or null
    for (size_t v = 0; v < 3; ++v) {
      if (!sides[v]) continue;
      const rt::Value vector = f_dm_vector_of(*sides[v], name);
      if (vector.is_null()) continue;
      held[v] = vector;
      int64_t t = -1;
      rt::to_int64(slot(vector, vector_slot::kTag), t);
      typed = typed || t >= 0;
      if (first) tag = t;
      if (!first && t != tag) tag = -1;
      first = false;
    }
    // This is a copy, since elements itself is moved from when a plain sequence is written.
    const rt::Value element_list = rt::Value::list(rt::ValueList(elements));
    rt::Value written = tag >= 0 ? f_dm_integer_array(tag, element_list) : rt::Value();
    // A plain sequence will do if no version had a typed array or if the vector is derived.
    // Otherwise a failed packing leaves written null and leads to the conflict below. With tag 64,
    // one unsigned byte per element, a merged 300 does so.
    if (written.is_null() && !(typed && !derived[j])) written = rt::node::seq(std::move(elements));
    const rt::Value document_path = joined(path, at);
    if (!derived[j] && (hole || written.is_null())) {
      // Not writable whole: the versions of the vector conflict.
      rt::Value stored[3];
      // held keeps each version's elements in that version's own order, so the conflict shows the
      // vector as each one had it. A version without the vector enters as absent.
      for (size_t v = 0; v < 3; ++v) stored[v] = held[v].is_null() ? f_dm_absent() : stored_vector(held[v]);
      written = f_dm_conflict(context, f_dm_kind(context, stored[0], stored[1], stored[2]).text_view(), stored[0],
                              stored[1], stored[2], document_path, f_dm_path_text(document_path), group, rt::Value());
    }
    node = f_dm_replace_at(node, at, 0, written);
    // A derived vector is listed only if it has a hole, and its path only once.
    if (hole && derived[j]) {
      const rt::Value& stale = context.get(context_slot::kStale);
      bool listed = false;
      for (const rt::Value& p : stale.items()) {
        budget.spend();
        listed = listed || f_dp_same(p, document_path);
      }
      if (!listed) rt::r_append(stale, document_path);
    }
  }
  rt::ValueList texts;
  for (const rt::Value& id : ids) texts.push_back(rt::node::text(id));
  node = f_dm_with_key(node, key_of(declaration), rt::node::seq(std::move(texts)));
  const int64_t n = static_cast<int64_t>(ids.size());
  if (has_count(declaration)) node = f_dm_with_key(node, count_key(declaration), rt::node::integer(n));
  // Undoes the rewriting of f_dm_axis_transform with the new count: {"beneath": 2} over 6
  // identities gives 8, where 5 identities had 7. A plain number, or a map with more than one
  // entry, is kept.
  return rewrite_anchors(node, declaration, budget, [&](const rt::Value& offset) {
    if (!has_kind(offset, "map") || payload_items(offset).size() != 1) return rt::Value();
    const rt::Value b = f_dm_field(offset, "beneath");
    if (!is_int_node(b)) return rt::Value();
    return rt::node::integer(rt::r_add(rt::Value::integer(n), rt::r_decimal(slot(b, nd::kPayload))));
  });
}

}  // namespace

// Reads each version as a side, indexes the identities, gathers the vectors, then transforms,
// merges and rebuilds. Null means that a version taking part does not fit the declaration; by then
// nothing has been added to the context's lists.
rt::Value f_dm_axis_merge(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                          const rt::Value& path, const rt::Value& text, const rt::Value& policies,
                          const rt::Value& group, const rt::Value& declaration) {
  const rt::Value* nodes[3] = {&base, &ours, &theirs};
  const bool taking[3] = {!context.no_base(), true, true};
  rt::Value side_values[3];
  const rt::Value* sides[3] = {nullptr, nullptr, nullptr};
  for (size_t v = 0; v < 3; ++v) {
    if (!taking[v]) continue;
    side_values[v] = f_dm_axis_side(*nodes[v], declaration);
    if (side_values[v].is_null()) return rt::Value();
    sides[v] = &side_values[v];
  }
  Index index_values[3];
  const Index* indexes[3] = {nullptr, nullptr, nullptr};
  for (size_t v = 0; v < 3; ++v) {
    if (!sides[v]) continue;
    // The index views point into side_values, which must therefore stay unchanged from here on.
    index_values[v] = index_of(slot(*sides[v], side_slot::kIdentities), context.work);
    indexes[v] = &index_values[v];
  }
  // The union of the versions' vectors by name, in order of first appearance. derived runs
  // parallel to it, so both are read with the same position.
  rt::Value vector_list = rt::Value::list();
  for (size_t v = 0; v < 3; ++v) {
    if (!sides[v]) continue;
    for (const rt::Value& vector : rt::r_list(slot(*sides[v], side_slot::kVectors)).items()) {
      context.work.spend();
      bool present = false;
      for (const rt::Value& entry : vector_list.items()) {
        present = present || rt::eq(slot(entry, av::kName), slot(vector, vector_slot::kName));
      }
      if (!present) {
        vector_list.items().push_back(rt::Value::list({slot(vector, vector_slot::kName), slot(vector, vector_slot::kPath)}));
      }
    }
  }
  std::vector<bool> derived;
  for (const rt::Value& entry : vector_list.items()) {
    rt::Value containers = rt::Value::list();
    for (size_t v = 0; v < 3; ++v) {
      if (!sides[v]) continue;
      const rt::Value vector = f_dm_vector_of(*sides[v], slot(entry, av::kName));
      if (!vector.is_null()) containers.items().push_back(slot(vector, vector_slot::kContainer));
    }
    // Without a base no vector counts as derived, so a hole then leads to a conflict and not to a
    // stale entry.
    derived.push_back(!context.no_base() && f_dm_derived(policies, joined(path, slot(entry, av::kPath)), containers));
  }
  rt::Value forms[3];
  for (size_t v = 0; v < 3; ++v) {
    forms[v] = sides[v] ? f_dm_axis_transform(*nodes[v], sides, indexes, v, vector_list, derived, declaration)
                        : f_dm_absent();
  }
  rt::Value stack = context.get(context_slot::kAxes);
  // The entry stands on the axes stack only while f_dm_merge_map runs; it is taken off before
  // either return below.
  rt::r_append(stack, rt::Value::list({rt::Value::integer(static_cast<int64_t>(rt::r_list(path).items().size())),
                                       slot(declaration, axis_slot::kIdentities), vector_list}));
  const size_t conflicts = context.get(context_slot::kConflicts).items().size();
  const size_t refusals = context.get(context_slot::kRefusals).items().size();
  const rt::Value merged = f_dm_merge_map(context, forms[0], forms[1], forms[2], path, text, policies, group);
  stack.items().pop_back();
  // A changed size means that the merge itself met a conflict or refusal. The identity form is
  // then the answer, and no vectors are written back. Conflicts that f_dm_axis_rebuild raises come
  // after this test.
  if (context.get(context_slot::kConflicts).items().size() != conflicts ||
      context.get(context_slot::kRefusals).items().size() != refusals) {
    return merged;
  }
  return f_dm_axis_rebuild(context, merged, sides, vector_list, derived, declaration, path, group);
}

}  // namespace document_merge
