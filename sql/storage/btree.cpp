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
#include "value/speed.h"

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

// Whether values of a key type order as the native integers they hold: every
// kind without the types stage's order, and int2, int4, int8 and oid with it.
bool integer_ordered(const rt::Value& type, TypeCompare compare) {
  if (!compare) return true;
  if (!type.is_native()) return false;
  int64_t oid = type.as_native();
  return oid == 20 || oid == 21 || oid == 23 || oid == 26;
}

int native_compare(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

struct Keys {
  const rt::ValueList& types;
  TypeCompare compare;
  bool native_first;  // whether nodes may mirror the first column

  Keys(const rt::Value& key_types, TypeCompare order)
      : types(rt::r_list(key_types).items()),
        compare(order),
        native_first(!types.empty() && integer_ordered(types[0], order)) {}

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

  // The probe's first column when a mirrored node can be searched with it.
  bool native_probe(const rt::ValueList* first, const rt::Value& probe, size_t n, int64_t& out) const {
    if (!first || !native_first || n == 0) return false;
    const rt::ValueList& p = items_of(probe);
    if (n > p.size() || n > types.size() || !p[0].is_native()) return false;  // cmp fails the short ones
    out = p[0].as_native();
    return true;
  }

  // A key at a position of a node against the probe on n columns; the
  // mirrored first column decides unless it ties on a longer comparison.
  int cmp_at(const rt::ValueList& list, const rt::ValueList* first, bool native, int64_t probe0, size_t at,
             const rt::Value& probe, size_t n, bool leaf) const {
    if (native) {
      int c = native_compare((*first)[at].as_native(), probe0);
      if (c != 0 || n == 1) return c;
    }
    return cmp(leaf ? entry_key(list[at]) : list[at], probe, n);
  }

  // First position whose key is not less than the probe (lower) or greater
  // than it (upper). `first` is the node's mirrored first column or null.
  size_t search(const rt::ValueList& list, const rt::ValueList* first, const rt::Value& probe, size_t n, bool leaf,
                bool upper) const {
    int64_t probe0 = 0;
    bool native = native_probe(first, probe, n, probe0);
    if (native) rt::speed::prefetch_items(*first);
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      int c = cmp_at(list, first, native, probe0, mid, probe, n, leaf);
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

// The mirrored first column of a node whose `count` keys it matches, or null.
const rt::ValueList* mirrored(const rt::Value& node, size_t count) {
  const rt::ValueList& slots = items_of(node);
  if (slots.size() <= bt::kFirstColumn) return nullptr;
  const rt::Value& first = slots[bt::kFirstColumn];
  if (!first.is_list() || first.items().size() != count) return nullptr;
  return &first.items();
}

// The first column of a key, when it can be mirrored: a native integer in a
// key that holds every key column.
bool mirror_value(const rt::Value& key, const Keys& keys, rt::Value& out) {
  const rt::ValueList& k = items_of(key);
  if (k.size() < keys.types.size() || !k[0].is_native()) return false;
  out = k[0];
  return true;
}

// Stores a node's mirrored column, or false when its keys cannot be mirrored.
void set_mirror(const rt::Value& node, rt::Value first) {
  if (rt::is_frozen(node)) return;
  rt::ValueList& slots = rt::r_list(node).items();
  if (slots.size() > bt::kFirstColumn) {
    slots[bt::kFirstColumn] = std::move(first);
  } else {
    slots.resize(bt::kFirstColumn);
    slots.push_back(std::move(first));
  }
}

// The mirrored column of a node that is about to change, ready to change
// with it: made from the node's keys when it has none yet, null when the
// tree's order or a key rules it out.
rt::ValueList* own_mirror(const rt::Value& node, const rt::ValueList& list, bool leaf, const Keys& keys,
                          rt::Budget& budget) {
  if (!keys.native_first) return nullptr;
  if (mirrored(node, list.size())) return &own_list(node, bt::kFirstColumn);
  const rt::ValueList& slots = items_of(node);
  if (slots.size() > bt::kFirstColumn && slots[bt::kFirstColumn].is_bool()) return nullptr;  // a key here cannot be
  rt::Value first = rt::Value::list();
  first.items().reserve(list.size() + 1);
  for (const rt::Value& item : list) {
    budget.spend();
    rt::Value v;
    if (!mirror_value(leaf ? entry_key(item) : item, keys, v)) {
      set_mirror(node, rt::Value::boolean(false));
      return nullptr;
    }
    first.items().push_back(std::move(v));
  }
  set_mirror(node, std::move(first));
  if (!mirrored(node, list.size())) return nullptr;
  return &own_list(node, bt::kFirstColumn);
}

// Puts a key's first column into a node's mirrored column at `at`, or drops
// the column when the key cannot be mirrored; the column after the change.
rt::ValueList* mirror_insert(const rt::Value& node, rt::ValueList* first, size_t at, const rt::Value& key,
                             const Keys& keys) {
  if (!first) return nullptr;
  rt::Value v;
  if (!mirror_value(key, keys, v)) {
    set_mirror(node, rt::Value::boolean(false));
    return nullptr;
  }
  first->insert(first->begin() + at, std::move(v));
  return first;
}

rt::Value cut(const rt::ValueList& items, size_t from, size_t to) {
  rt::Value out = rt::Value::list();
  out.items().assign(items.begin() + from, items.begin() + to);
  return out;
}

// A new node of a tag and two slots, with its share of a mirrored column.
rt::Value new_node(const rt::Value& tag, rt::Value a, rt::Value b, const rt::ValueList* first, size_t from) {
  rt::Value node = rt::Value::list({tag, std::move(a), std::move(b)});
  if (first) node.items().push_back(cut(*first, from, first->size()));
  return node;
}

rt::Value split_leaf(const rt::Value& leaf, rt::ValueList& entries, rt::ValueList* first) {
  size_t mid = entries.size() / 2;
  rt::Value right = new_node(leaf_tag(), cut(entries, mid, entries.size()), get(leaf, bt::kNext), first, mid);
  entries.resize(mid);
  if (first) first->resize(mid);
  put(leaf, bt::kNext, right);
  return rt::Value::list({get(get(get(right, bt::kEntries), 0), bt::kEntryKey), right});
}

rt::Value split_internal(rt::ValueList& seps, rt::ValueList& kids, rt::ValueList* first) {
  size_t mid = static_cast<size_t>(limits::kBtreeNodeMax / 2);
  rt::Value up = seps[mid];
  rt::Value right = new_node(internal_tag(), cut(seps, mid + 1, seps.size()), cut(kids, mid + 1, kids.size()), first,
                             mid + 1);
  seps.resize(mid);
  kids.resize(mid + 1);
  if (first) first->resize(mid);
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
    size_t child = keys.search(seps, mirrored(node, seps.size()), key, n, false, true);
    path.push_back({node, child});
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  rt::ValueList& entries = own_list(node, bt::kEntries);
  rt::ValueList* first = own_mirror(node, entries, true, keys, budget);
  size_t at = keys.search(entries, first, key, n, true, true);
  entries.insert(entries.begin() + at, rt::Value::list({key, value}));
  first = mirror_insert(node, first, at, key, keys);
  if (static_cast<int64_t>(entries.size()) <= limits::kBtreeNodeMax) return rt::Value();
  rt::Value split = split_leaf(node, entries, first);
  while (!path.empty()) {
    budget.spend();
    Step step = std::move(path.back());
    path.pop_back();
    rt::ValueList& seps = own_list(step.node, bt::kSeparators);
    rt::ValueList& kids = own_list(step.node, bt::kChildren);
    rt::ValueList* mirror = own_mirror(step.node, seps, false, keys, budget);
    const rt::Value& separator = get(split, 0);
    seps.insert(seps.begin() + step.child, separator);
    mirror = mirror_insert(step.node, mirror, step.child, separator, keys);
    kids.insert(kids.begin() + step.child + 1, get(split, 1));
    if (static_cast<int64_t>(seps.size()) <= limits::kBtreeNodeMax) return rt::Value();
    split = split_internal(seps, kids, mirror);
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
    const rt::Value& separator = get(split, 0);
    rt::Value top = rt::Value::list({internal_tag(), rt::Value::list({separator}), rt::Value::list({root, get(split, 1)})});
    rt::Value v;
    if (keys.native_first && mirror_value(separator, keys, v)) top.items().push_back(rt::Value::list({v}));
    put(tree, bt::kRoot, top);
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
    size_t child = 0;
    if (!lower.is_null()) {
      const rt::ValueList& seps = list_items(node, bt::kSeparators);
      child = keys.search(seps, mirrored(node, seps.size()), lower, ln, false, false);
    }
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  rt::Value out = rt::Value::list();
  rt::ValueList& result = out.items();
  size_t at = 0;
  if (!lower.is_null()) {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    at = keys.search(entries, mirrored(node, entries.size()), lower, ln, true, false);
  }
  while (node.is_list()) {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    const rt::ValueList* first = upper.is_null() ? nullptr : mirrored(node, entries.size());
    int64_t upper0 = 0;
    bool native = keys.native_probe(first, upper, un, upper0);
    for (; at < entries.size(); ++at) {
      budget.spend();
      if (!lower.is_null() && !lo_inc && keys.cmp(entry_key(entries[at]), lower, ln) == 0) continue;
      if (!upper.is_null()) {
        int c = keys.cmp_at(entries, first, native, upper0, at, upper, un, true);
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
    const rt::ValueList& seps = list_items(node, bt::kSeparators);
    size_t child = keys.search(seps, mirrored(node, seps.size()), key, n, false, false);
    node = rt::item_at(get(node, bt::kChildren), child);
  }
  size_t at = 0;
  {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    at = keys.search(entries, mirrored(node, entries.size()), key, n, true, false);
  }
  while (node.is_list()) {
    const rt::ValueList& entries = list_items(node, bt::kEntries);
    for (; at < entries.size(); ++at) {
      budget.spend();
      if (keys.cmp(entry_key(entries[at]), key, n) != 0) return false;
      const rt::Value& value = get(entries[at], bt::kEntryValue);
      if (!rt::eq(get(value, bt::kValueIdentifier), identifier)) continue;
      bool had_mirror = mirrored(node, entries.size()) != nullptr;
      rt::ValueList& mine = own_list(node, bt::kEntries);
      mine.erase(mine.begin() + at);
      if (had_mirror) {
        rt::ValueList& first = own_list(node, bt::kFirstColumn);
        first.erase(first.begin() + at);
      }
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
      Keys(key_types, compare).search(rt::r_list(list).items(), nullptr, probe, count_arg(n), leaf, false)));
}

rt::Value f_bt_upper(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare) {
  return num(static_cast<int64_t>(
      Keys(key_types, compare).search(rt::r_list(list).items(), nullptr, probe, count_arg(n), leaf, true)));
}

}  // namespace pg_library
