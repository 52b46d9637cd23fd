// Descents keep their path on an explicit stack, so no operation recurses.
// A node's list is changed in place when the node is its only holder (its
// reference count is 1) and rebuilt otherwise, so a list that a caller
// still holds never changes under it. Every step spends from a budget of
// limits::kBtreeSteps.
#include "sql/storage/btree.h"

#include <vector>

#include "sql/storage/limits.h"
#include "sql/storage/slots.h"
#include "value/budget.h"
#include "value/node.h"

namespace pg_library {
namespace {

rt::Budget step_budget() { return rt::Budget(limits::kBtreeSteps, "index operation too long"); }

int kind_compare(const rt::Value& a, const rt::Value& b) {
  if (a.is_native() && b.is_native()) {
    return a.as_native() < b.as_native() ? -1 : (a.as_native() > b.as_native() ? 1 : 0);
  }
  if (a.is_int() && b.is_int()) return rt::compare_integers(a, b);
  if (a.is_text() && b.is_text()) {
    int c = a.text_view().compare(b.text_view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.is_bytes() && b.is_bytes()) {
    int c = a.bytes_view().compare(b.bytes_view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.is_bool() && b.is_bool()) return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
  rt::fail("values are not comparable");
}

// The items of a key or entry list, checked in line: the searches run this
// on every probe.
inline const rt::ValueList& items_of(const rt::Value& v) {
  if (__builtin_expect(!v.is_list(), 0)) rt::r_list(v);
  return v.items();
}

inline const rt::Value& entry_key(const rt::Value& entry) {
  const rt::ValueList& items = items_of(entry);
  if (__builtin_expect(items.empty(), 0)) rt::fail_index_out_of_bounds();
  return items[bt::kEntryKey];
}

struct Keys {
  const rt::ValueList& types;
  TypeCompare compare;

  Keys(const rt::Value& key_types, TypeCompare order) : types(rt::r_list(key_types).items()), compare(order) {}

  int cmp(const rt::Value& a, const rt::Value& b, size_t n) const {
    const rt::ValueList& x = items_of(a);
    const rt::ValueList& y = items_of(b);
    if (n > x.size() || n > y.size() || n > types.size()) rt::fail_index_out_of_bounds();
    for (size_t i = 0; i < n; ++i) {
      const rt::Value& u = x[i];
      const rt::Value& v = y[i];
      if (!compare && u.is_native() && v.is_native()) {
        if (u.as_native() != v.as_native()) return u.as_native() < v.as_native() ? -1 : 1;
        continue;
      }
      if (u.is_null()) {
        if (v.is_null()) continue;
        return 1;
      }
      if (v.is_null()) return -1;
      int c = compare ? compare(types[i], u, v) : kind_compare(u, v);
      if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
  }

  // First position whose key is not less than the probe (lower) or greater
  // than it (upper).
  size_t search(const rt::ValueList& list, const rt::Value& probe, size_t n, bool leaf, bool upper) const {
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      const rt::Value& key = leaf ? entry_key(list[mid]) : list[mid];
      int c = cmp(key, probe, n);
      if (upper ? c <= 0 : c < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
};

// Node tags are shared immortal texts, so the common test is one pointer
// comparison; a tree built elsewhere with its own texts still reads right.
const rt::Value& leaf_tag() {
  static const rt::Value& tag = rt::node::interned("L");
  return tag;
}
const rt::Value& internal_tag() {
  static const rt::Value& tag = rt::node::interned("I");
  return tag;
}

bool is_leaf(const rt::Value& node) {
  const rt::Value& tag = get(node, bt::kNodeTag);
  if (tag.same(leaf_tag())) return true;
  if (tag.same(internal_tag())) return false;
  return tag.is_text() && tag.text_view() == "L";
}

size_t count_arg(const rt::Value& n) {
  int64_t c = 0;
  if (!rt::to_int64(rt::r_int(n), c) || c < 0) rt::fail_index_out_of_bounds();
  return static_cast<size_t>(c);
}

// The list of a node slot, ready to change: the node's own list when no one
// else holds it and it is not frozen, else a copy stored in its place.
rt::ValueList& own_list(const rt::Value& node, size_t slot) {
  rt::Value& list = ref(node, slot);
  rt::r_list(list);
  if (!rt::is_sole_open_list(list)) list = rt::Value::list(rt::ValueList(list.items()));
  return list.items();
}

rt::Value cut(const rt::ValueList& items, size_t from, size_t to) {
  rt::Value out = rt::Value::list();
  out.items().assign(items.begin() + from, items.begin() + to);
  return out;
}

rt::Value split_leaf(const rt::Value& leaf, rt::ValueList& entries) {
  size_t mid = entries.size() / 2;
  rt::Value right = rt::Value::list({leaf_tag(), cut(entries, mid, entries.size()), get(leaf, bt::kNext)});
  entries.resize(mid);
  put(leaf, bt::kNext, right);
  return rt::Value::list({get(get(get(right, bt::kEntries), 0), bt::kEntryKey), right});
}

rt::Value split_internal(const rt::Value& node, rt::ValueList& seps, rt::ValueList& kids) {
  size_t mid = static_cast<size_t>(limits::kBtreeNodeMax / 2);
  rt::Value up = seps[mid];
  rt::Value right = rt::Value::list({internal_tag(), cut(seps, mid + 1, seps.size()), cut(kids, mid + 1, kids.size())});
  seps.resize(mid);
  kids.resize(mid + 1);
  (void)node;
  return rt::Value::list({up, right});
}

// Inserts below `node`; null or [separator, new right node] when it split.
rt::Value insert_below(const rt::Value& start, const rt::Value& key, const rt::Value& value, const Keys& keys,
                       size_t n) {
  struct Step {
    rt::Value node;
    size_t child;
  };
  std::vector<Step> path;
  rt::Budget budget = step_budget();
  rt::Value node = start;
  while (!is_leaf(node)) {
    budget.spend();
    const rt::ValueList& seps = list_items(node, bt::kSeparators);
    size_t child = keys.search(seps, key, n, false, true);
    path.push_back({node, child});
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  rt::ValueList& entries = own_list(node, bt::kEntries);
  size_t at = keys.search(entries, key, n, true, true);
  entries.insert(entries.begin() + at, rt::Value::list({key, value}));
  if (static_cast<int64_t>(entries.size()) <= limits::kBtreeNodeMax) return rt::Value();
  rt::Value split = split_leaf(node, entries);
  while (!path.empty()) {
    budget.spend();
    Step step = std::move(path.back());
    path.pop_back();
    rt::ValueList& seps = own_list(step.node, bt::kSeparators);
    rt::ValueList& kids = own_list(step.node, bt::kChildren);
    seps.insert(seps.begin() + step.child, get(split, 0));
    kids.insert(kids.begin() + step.child + 1, get(split, 1));
    if (static_cast<int64_t>(seps.size()) <= limits::kBtreeNodeMax) return rt::Value();
    split = split_internal(step.node, seps, kids);
  }
  return split;
}

}  // namespace

int type_compare(TypeCompare compare, const rt::Value& type, const rt::Value& a, const rt::Value& b) {
  return compare ? compare(type, a, b) : kind_compare(a, b);
}

rt::Value f_bt_new(const rt::Value& key_types) {
  rt::r_list(key_types);
  rt::Value leaf = rt::Value::list({leaf_tag(), rt::Value::list(), rt::Value()});
  return rt::Value::list({rt::Value::text("btree"), leaf, key_types, num(0)});
}

rt::Value f_bt_insert_node(const rt::Value& node, const rt::Value& key, const rt::Value& value,
                           const rt::Value& key_types, TypeCompare compare) {
  Keys keys(key_types, compare);
  return insert_below(node, key, value, keys, keys.types.size());
}

rt::Value f_bt_insert(const rt::Value& tree, const rt::Value& key, const rt::Value& value, TypeCompare compare) {
  Keys keys(get(tree, bt::kKeyTypes), compare);
  rt::Value root = get(tree, bt::kRoot);
  rt::Value split = insert_below(root, key, value, keys, keys.types.size());
  if (split.is_list()) {
    put(tree, bt::kRoot,
        rt::Value::list({internal_tag(), rt::Value::list({get(split, 0)}), rt::Value::list({root, get(split, 1)})}));
  }
  put(tree, bt::kCount, num(int_at(tree, bt::kCount) + 1));
  return tree;
}

rt::Value f_bt_range(const rt::Value& tree, const rt::Value& lower, const rt::Value& lower_count,
                     const rt::Value& lower_inclusive, const rt::Value& upper, const rt::Value& upper_count,
                     const rt::Value& upper_inclusive, TypeCompare compare) {
  Keys keys(get(tree, bt::kKeyTypes), compare);
  bool lo_inc = rt::truth(lower_inclusive), hi_inc = rt::truth(upper_inclusive);
  size_t ln = lower.is_null() ? 0 : count_arg(lower_count);
  size_t un = upper.is_null() ? 0 : count_arg(upper_count);
  rt::Budget budget = step_budget();
  rt::Value node = get(tree, bt::kRoot);
  while (!is_leaf(node)) {
    budget.spend();
    size_t child = lower.is_null() ? 0 : keys.search(list_items(node, bt::kSeparators), lower, ln, false, false);
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  rt::Value out = rt::Value::list();
  rt::ValueList& result = out.items();
  size_t at = lower.is_null() ? 0 : keys.search(list_items(node, bt::kEntries), lower, ln, true, false);
  while (node.is_list()) {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    for (; at < entries.size(); ++at) {
      budget.spend();
      const rt::Value& key = entry_key(entries[at]);
      if (!lower.is_null() && !lo_inc && keys.cmp(key, lower, ln) == 0) continue;
      if (!upper.is_null()) {
        int c = keys.cmp(key, upper, un);
        if (c > 0 || (c == 0 && !hi_inc)) return out;
      }
      result.push_back(get(entries[at], bt::kEntryValue));
    }
    budget.spend();
    node = get(node, bt::kNext);
    at = 0;
  }
  return out;
}

bool f_bt_delete(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier, TypeCompare compare) {
  Keys keys(get(tree, bt::kKeyTypes), compare);
  size_t n = keys.types.size();
  rt::Budget budget = step_budget();
  rt::Value node = get(tree, bt::kRoot);
  while (!is_leaf(node)) {
    budget.spend();
    size_t child = keys.search(list_items(node, bt::kSeparators), key, n, false, false);
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  size_t at = keys.search(list_items(node, bt::kEntries), key, n, true, false);
  while (node.is_list()) {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    for (; at < entries.size(); ++at) {
      budget.spend();
      if (keys.cmp(entry_key(entries[at]), key, n) != 0) return false;
      const rt::Value& value = get(entries[at], bt::kEntryValue);
      if (!rt::eq(get(value, bt::kValueIdentifier), identifier)) continue;
      rt::ValueList& mine = own_list(node, bt::kEntries);
      mine.erase(mine.begin() + at);
      put(tree, bt::kCount, num(int_at(tree, bt::kCount) - 1));
      return true;
    }
    budget.spend();
    node = get(node, bt::kNext);
    at = 0;
  }
  return false;
}

rt::Value f_bt_splice(const rt::Value& list, const rt::Value& position, const rt::Value& item) {
  const rt::ValueList& items = rt::r_list(list).items();
  size_t at = count_arg(position);
  if (at > items.size()) rt::fail_index_out_of_bounds();
  rt::Value out = rt::Value::list();
  rt::ValueList& made = out.items();
  made.reserve(items.size() + 1);
  made.assign(items.begin(), items.begin() + at);
  made.push_back(item);
  for (size_t i = at; i < items.size(); ++i) made.push_back(items[i]);
  return out;
}

rt::Value f_bt_cmp(const rt::Value& key_types, const rt::Value& a, const rt::Value& b, const rt::Value& n,
                   TypeCompare compare) {
  return num(Keys(key_types, compare).cmp(a, b, count_arg(n)));
}

rt::Value f_bt_lower(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare) {
  return num(static_cast<int64_t>(
      Keys(key_types, compare).search(rt::r_list(list).items(), probe, count_arg(n), leaf, false)));
}

rt::Value f_bt_upper(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare) {
  return num(static_cast<int64_t>(
      Keys(key_types, compare).search(rt::r_list(list).items(), probe, count_arg(n), leaf, true)));
}

}  // namespace pg_library
