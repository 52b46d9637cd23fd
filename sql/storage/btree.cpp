// Nodes are single pool blocks (value/pool.h), so that a large index lies
// in huge pages: a header of array pointers, then the arrays of one node,
// sized for one entry over the node bound so that an insert splits after it
// lands. What a descent reads (inline keys, null flags, children or values)
// comes first, and is fetched as a whole as soon as the node is known, so
// that each level costs one wait for memory. Every array slot past a node's
// count holds null.
//
// An entry's full order is (key, identifier): a leaf reads the identifier
// from its value, a separator keeps its own. Searches by a key prefix ignore
// identifiers. Descents keep their path in a fixed array (the height is
// logarithmic), so no operation recurses, and every step spends from a
// budget of limits::kBtreeSteps.
#include "sql/storage/btree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "sql/base/base.h"
#include "value/budget.h"
#include "value/pool.h"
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
  return items[bt::entry::kKey];
}

// The first position in [lo, hi) whose comparison with a probe (`order(i)`,
// ascending with i) is not below zero (lower) or above it (upper).
template <typename Compare>
size_t bisect(size_t lo, size_t hi, bool upper, Compare&& order) {
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = order(mid);
    if (upper ? c <= 0 : c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Key lists compared column by column, nulls last.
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

  // First position in a list of keys or entries whose key is not less than
  // the probe (lower) or greater than it (upper).
  size_t search(const rt::ValueList& list, const rt::Value& probe, size_t n, bool leaf, bool upper) const {
    return bisect(0, list.size(), upper,
                  [&](size_t i) { return cmp(leaf ? entry_key(list[i]) : list[i], probe, n); });
  }
};

size_t count_arg(const rt::Value& n) {
  int64_t c = 0;
  if (!rt::to_int64(rt::r_int(n), c) || c < 0) rt::fail_index_out_of_bounds();
  return static_cast<size_t>(c);
}

// int8, int2 and int4 order as integers under the types stage's comparison
// and under the kind order alike, so their keys are held inline.
bool is_integer_type(const rt::Value& type) {
  return type.is_native() && (type.as_native() == 20 || type.as_native() == 21 || type.as_native() == 23);
}

constexpr size_t kNodeMax = static_cast<size_t>(limits::kBtreeNodeMax);
constexpr size_t kSlots = kNodeMax + 1;
constexpr size_t kMaxIntColumns = 32;
constexpr size_t kMaxDepth = 64;  // 24^13 entries exceed any memory
constexpr int64_t kNoIdentifier = std::numeric_limits<int64_t>::max();

// Inline integer key columns: a probe beyond 64 bits sorts below or above
// every integer; nulls sort last.
enum Rank : uint8_t { kBelow, kInteger, kAbove, kNull };

// The order among equal keys: a value's integer identifier, or after all of
// them.
int64_t identifier_of(const rt::Value& value) {
  if (!value.is_list()) return kNoIdentifier;
  const rt::ValueList& items = value.items();
  if (items.size() <= bt::row_value::kIdentifier || !items[bt::row_value::kIdentifier].is_native()) return kNoIdentifier;
  return items[bt::row_value::kIdentifier].as_native();
}

struct Node {
  bool leaf = true;
  bool nulled = false;          // integer keys: a null was ever stored here
  uint32_t count = 0;           // entries (leaf) or separators (internal)
  Node* next = nullptr;         // leaf chain
  rt::Value* values = nullptr;  // leaf
  Node** kids = nullptr;        // internal: count + 1
  rt::Value* keys = nullptr;    // other keys: the key lists
  int64_t* ints = nullptr;      // integer keys: `columns` per slot
  uint8_t* nulls = nullptr;     // integer keys: a null flag per column
  int64_t* ties = nullptr;      // internal: the separators' identifiers
};

struct Shape {
  size_t columns;
  bool ints;
};

// The bytes of a node that a descent reads: the header, the keys, and the
// children or values. Key lists live elsewhere and are fetched as they are met.
size_t read_span(const Shape& shape) {
  size_t keys = shape.ints ? kSlots * shape.columns * (sizeof(int64_t) + 1) : kSlots * sizeof(rt::Value);
  return std::min<size_t>(sizeof(Node) + keys + kSlots * sizeof(rt::Value), 2048);
}

// Where a node's arrays lie in its block, and the block's bytes in whole
// cache lines, so that pool blocks of its size start on a line.
struct Layout {
  size_t ints = 0, nulls = 0, keys = 0, kids = 0, values = 0, ties = 0, bytes = 0;
};

Layout layout_of(const Shape& shape, bool leaf) {
  Layout at;
  size_t size = sizeof(Node);
  auto room = [&size](size_t bytes) {
    size_t from = size;
    size += (bytes + 7) & ~size_t{7};
    return from;
  };
  if (shape.ints) {
    at.ints = room(kSlots * shape.columns * sizeof(int64_t));
    at.nulls = room(kSlots * shape.columns);
  } else {
    at.keys = room(kSlots * sizeof(rt::Value));
  }
  if (leaf) {
    at.values = room(kSlots * sizeof(rt::Value));
  } else {
    at.kids = room((kSlots + 1) * sizeof(Node*));
    at.ties = room(kSlots * sizeof(int64_t));
  }
  at.bytes = (size + 63) & ~size_t{63};
  return at;
}

Node* make_node(const Shape& shape, bool leaf) {
  Layout at = layout_of(shape, leaf);
  char* block = static_cast<char*>(rt::pool::allocate(at.bytes));
  Node* n = new (block) Node();
  n->leaf = leaf;
  if (leaf) {
    n->values = reinterpret_cast<rt::Value*>(block + at.values);
    for (size_t i = 0; i < kSlots; ++i) new (n->values + i) rt::Value();
  } else {
    n->kids = reinterpret_cast<Node**>(block + at.kids);
    n->ties = reinterpret_cast<int64_t*>(block + at.ties);
  }
  if (shape.ints) {
    n->ints = reinterpret_cast<int64_t*>(block + at.ints);
    n->nulls = reinterpret_cast<uint8_t*>(block + at.nulls);
  } else {
    n->keys = reinterpret_cast<rt::Value*>(block + at.keys);
    for (size_t i = 0; i < kSlots; ++i) new (n->keys + i) rt::Value();
  }
  return n;
}

void free_node(const Shape& shape, Node* n) noexcept {
  bool leaf = n->leaf;
  for (rt::Value* list : {n->values, n->keys}) {
    if (!list) continue;
    for (size_t i = 0; i < kSlots; ++i) list[i].~Value();
  }
  n->~Node();
  rt::pool::release(n, layout_of(shape, leaf).bytes);
}

// A step of a descent: the node and the child taken.
struct Step {
  Node* node;
  size_t child;
};

// The descent of the last one-column integer lookup that found no entry,
// or whose run of entries ended within its leaf: where an insert of that
// key would go (after the run, for a greater identifier), the same path and
// leaf slot, as long as nothing was inserted since (`changes`; a delete
// keeps it). The key check before an insert and the insert then take one
// descent, and so do an UPDATE's probe and its new version's entry.
struct Descent {
  bool valid = false;
  uint64_t changes = 0;
  int64_t key = 0;
  size_t depth = 0;
  bool rightmost = false;  // every step took the last child
  Step path[kMaxDepth];
  Node* leaf = nullptr;
  size_t first = 0;  // the key's entries are the leaf's slots [first, at)
  size_t at = 0;
  // The identifier of the last entry of the key before `at`: an entry goes
  // to `at` only with a greater one (every new row version has one).
  int64_t after = std::numeric_limits<int64_t>::min();
};

struct Tree final : rt::HostObject {
  rt::Value key_types;
  Shape shape;
  size_t span;
  int64_t count = 0;
  size_t height = 0;  // internal levels above the leaves, the same on every path
  uint64_t changes = 0;      // moves with every insert and delete
  mutable Descent last_miss;  // lookups record it, inserts use it

  // What an integer lookup reads of a node: an internal one's keys and
  // children, a leaf's keys and null flags (it reads one or two values).
  size_t inner_span, leaf_span;
  Node* root;

  Tree(const rt::Value& types, const Shape& s)
      : key_types(types),
        shape(s),
        span(read_span(s)),
        inner_span(std::min<size_t>(layout_of(s, false).kids + (kSlots + 1) * sizeof(Node*), span)),
        leaf_span(std::min<size_t>(layout_of(s, true).values, span)),
        root(make_node(s, true)) {}
  ~Tree() override {
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (!n->leaf) stack.insert(stack.end(), n->kids, n->kids + n->count + 1);
      free_node(shape, n);
    }
  }

  Node* node(bool leaf) { return make_node(shape, leaf); }
};

Tree& tree_of(const rt::Value& v) {
  if (Tree* t = rt::host_as<Tree>(v)) return *t;
  rt::fail("expected a B-tree");
}

// A key prepared for comparison against node slots: its first `columns`
// columns, then (when tied) an identifier.
struct Probe {
  const rt::Value* key = nullptr;
  size_t columns = 0;
  bool tied = false;
  int64_t tie = 0;
  int64_t ints[kMaxIntColumns];
  uint8_t ranks[kMaxIntColumns];
};

// `stored`: the key of a new entry, which must be representable inline.
Probe make_probe(const Tree& t, const rt::Value& key, size_t columns, bool stored) {
  const rt::ValueList& items = items_of(key);
  if (columns > items.size() || columns > t.shape.columns) rt::fail_index_out_of_bounds();
  Probe p;
  p.key = &key;
  p.columns = columns;
  if (!t.shape.ints) return p;
  for (size_t c = 0; c < columns; ++c) {
    const rt::Value& v = items[c];
    p.ints[c] = 0;
    if (v.is_null()) {
      p.ranks[c] = kNull;
    } else if (v.is_native()) {
      p.ranks[c] = kInteger;
      p.ints[c] = v.as_native();
    } else if (!v.is_big()) {
      rt::fail("values are not comparable");
    } else if (rt::to_int64(v, p.ints[c])) {
      p.ranks[c] = kInteger;
    } else if (stored) {
      rt::fail("index key out of range");
    } else {
      p.ranks[c] = rt::is_negative(v) ? kBelow : kAbove;
    }
  }
  return p;
}

struct Order {
  const Tree& tree;
  Keys keys;

  Order(const Tree& t, TypeCompare compare) : tree(t), keys(t.key_types, compare) {}

  int columns_cmp(const Node* n, size_t slot, const Probe& p) const {
    if (!tree.shape.ints) return keys.cmp(n->keys[slot], *p.key, p.columns);
    const int64_t* k = n->ints + slot * tree.shape.columns;
    const uint8_t* z = n->nulls + slot * tree.shape.columns;
    for (size_t c = 0; c < p.columns; ++c) {
      uint8_t rank = z[c] ? kNull : kInteger;
      if (rank != p.ranks[c]) return rank < p.ranks[c] ? -1 : 1;
      if (rank == kInteger && k[c] != p.ints[c]) return k[c] < p.ints[c] ? -1 : 1;
    }
    return 0;
  }

  int cmp(const Node* n, size_t slot, const Probe& p) const {
    int c = columns_cmp(n, slot, p);
    if (c != 0 || !p.tied) return c;
    int64_t tie = n->leaf ? identifier_of(n->values[slot]) : n->ties[slot];
    return tie < p.tie ? -1 : (tie > p.tie ? 1 : 0);
  }

  // First slot not less than the probe (lower) or greater than it (upper);
  // in an internal node, the child to descend to.
  size_t search(const Node* n, const Probe& p, bool upper) const {
    if (tree.shape.ints && p.columns > 0 && p.ranks[0] == kInteger && !n->nulled) {
      return search_integers(n, p, upper);
    }
    return search_between(n, p, upper, 0, n->count);
  }

  // The same among slots [lo, hi), which hold the answer.
  size_t search_between(const Node* n, const Probe& p, bool upper, size_t lo, size_t hi) const {
    return bisect(lo, hi, upper, [&](size_t i) { return cmp(n, i, p); });
  }

  size_t search_integers(const Node* n, const Probe& p, bool upper) const;
};

// The first of `count` keys, `w` apart, above the probe (`equal_too`) or
// not below it. Branch-free, the halving moves its base by a mask and costs
// the same whichever way the comparisons go, which suits probes side by side
// at random keys; with branches, a run of neighbouring keys (an ascending
// load, say) is predicted, and a lone probe's next reads are started early.
template <bool kBranchFree>
size_t first_over(const int64_t* k, size_t count, size_t w, int64_t pv, bool equal_too) {
  auto over = [equal_too, pv](int64_t v) { return equal_too ? v <= pv : v < pv; };
  if constexpr (kBranchFree) {
    if (count == 0) return 0;
    size_t base = 0;
    while (count > 1) {
      size_t half = count / 2;
      base += (0 - static_cast<size_t>(over(k[(base + half) * w]))) & half;
      count -= half;
    }
    return base + static_cast<size_t>(over(k[base * w]));
  } else {
    size_t lo = 0;
    while (count > 0) {
      size_t half = count / 2, mid = lo + half;
      if (over(k[mid * w])) {
        lo = mid + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return lo;
  }
}

// Keys held inline in a node without nulls, probed by an integer: the
// first column decides, and only the run of slots that tie on it is
// searched again by the other columns and the identifier.
size_t Order::search_integers(const Node* n, const Probe& p, bool upper) const {
  const size_t w = tree.shape.columns;
  const int64_t* k = n->ints;
  const int64_t pv = p.ints[0];
  if (p.columns == 1 && !p.tied) return first_over<false>(k, n->count, w, pv, upper);
  size_t lo = first_over<false>(k, n->count, w, pv, false), hi = lo;
  while (hi < n->count && k[hi * w] == pv) ++hi;
  return search_between(n, p, upper, lo, hi);
}

// A separator on its way up from a split.
struct Separator {
  rt::Value key;
  int64_t tie = 0;
  int64_t ints[kMaxIntColumns];
  uint8_t nulls[kMaxIntColumns];
};

Separator separator_at(const Tree& t, const Node* n, size_t slot) {
  Separator s;
  size_t w = t.shape.columns;
  if (t.shape.ints) {
    std::copy(n->ints + slot * w, n->ints + (slot + 1) * w, s.ints);
    std::copy(n->nulls + slot * w, n->nulls + (slot + 1) * w, s.nulls);
  } else {
    s.key = n->keys[slot];
  }
  s.tie = n->leaf ? identifier_of(n->values[slot]) : n->ties[slot];
  return s;
}

// Values are handles without pointers into themselves, so a run of slots
// moves by its bytes: the slot left behind is made null without a release,
// and the slot a run moves over was null (every slot past the count is).
void relocate(rt::Value* to, rt::Value* from, size_t count) {
  std::memmove(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(rt::Value));
}

// Opens slot `at` of a node's per-slot arrays (not its children).
void open_slot(const Tree& t, Node* n, size_t at) {
  size_t end = n->count, w = t.shape.columns;
  for (rt::Value* list : {n->values, n->keys}) {
    if (!list || at == end) continue;
    relocate(list + at + 1, list + at, end - at);
    new (list + at) rt::Value();
  }
  if (n->ints) {
    std::memmove(n->ints + (at + 1) * w, n->ints + at * w, (end - at) * w * sizeof(int64_t));
    std::memmove(n->nulls + (at + 1) * w, n->nulls + at * w, (end - at) * w);
  }
  if (n->ties) std::memmove(n->ties + at + 1, n->ties + at, (end - at) * sizeof(int64_t));
}

// Moves slots [from, n->count) of a node's per-slot arrays to the start of
// an empty node of the same kind.
void move_tail(const Tree& t, Node* n, size_t from, Node* to) {
  size_t end = n->count, w = t.shape.columns;
  if (n->values) std::move(n->values + from, n->values + end, to->values);
  if (n->keys) std::move(n->keys + from, n->keys + end, to->keys);
  if (n->ints) {
    std::memcpy(to->ints, n->ints + from * w, (end - from) * w * sizeof(int64_t));
    std::memcpy(to->nulls, n->nulls + from * w, (end - from) * w);
  }
  if (n->ties) std::memcpy(to->ties, n->ties + from, (end - from) * sizeof(int64_t));
}

void set_key(const Tree& t, Node* n, size_t slot, const Probe& p) {
  if (!t.shape.ints) {
    n->keys[slot] = *p.key;
    return;
  }
  size_t w = t.shape.columns;
  for (size_t c = 0; c < w; ++c) {
    n->ints[slot * w + c] = p.ints[c];
    n->nulls[slot * w + c] = p.ranks[c] == kNull;
    n->nulled |= p.ranks[c] == kNull;
  }
}

void set_separator(const Tree& t, Node* n, size_t slot, const Separator& s) {
  size_t w = t.shape.columns;
  if (t.shape.ints) {
    std::copy(s.ints, s.ints + w, n->ints + slot * w);
    std::copy(s.nulls, s.nulls + w, n->nulls + slot * w);
    n->nulled |= std::any_of(s.nulls, s.nulls + w, [](uint8_t z) { return z != 0; });
  } else {
    n->keys[slot] = s.key;
  }
  n->ties[slot] = s.tie;
}

// Where a full node splits: in half, or, when the entry that filled it
// went past the last of the tree's rightmost node (keys loaded in
// ascending order), with nine tenths kept on the left, so that such a load
// leaves its nodes nine tenths full instead of half.
size_t split_point(size_t count, bool appended) { return appended ? count * 9 / 10 : count / 2; }

// Splits a full leaf (in half, the right half taking the odd entry, unless
// `appended`) and answers the new right leaf's first key.
Separator split_leaf(Tree& t, Node* n, Node*& right, bool appended) {
  right = t.node(true);
  right->nulled = n->nulled;
  size_t mid = split_point(n->count, appended);
  move_tail(t, n, mid, right);
  right->count = n->count - static_cast<uint32_t>(mid);
  n->count = static_cast<uint32_t>(mid);
  right->next = n->next;
  n->next = right;
  return separator_at(t, right, 0);
}

// Splits a full internal node around its middle separator (or the one at
// nine tenths when `appended`), which moves up.
Separator split_internal(Tree& t, Node* n, Node*& right, bool appended) {
  right = t.node(false);
  right->nulled = n->nulled;
  size_t mid = split_point(kNodeMax, appended);
  Separator up = separator_at(t, n, mid);
  move_tail(t, n, mid + 1, right);
  std::copy(n->kids + mid + 1, n->kids + n->count + 1, right->kids);
  right->count = n->count - static_cast<uint32_t>(mid) - 1;
  if (n->keys) n->keys[mid] = rt::Value();
  n->count = static_cast<uint32_t>(mid);
  return up;
}

// Whether the recorded descent is where the probe of a new entry goes: an
// integer key of a one-column tree equal to the one that was looked up.
bool descent_fits(const Tree& t, const Probe& p) {
  const Descent& d = t.last_miss;
  return d.valid && d.changes == t.changes && t.shape.ints && t.shape.columns == 1 && p.ranks[0] == kInteger &&
         p.ints[0] == d.key && p.tied && p.tie > d.after;
}

void insert_entry(Tree& t, const Order& order, const Probe& p, const rt::Value& value) {
  Step local[kMaxDepth];
  Step* path = local;
  size_t depth = 0;
  rt::Budget budget = step_budget();
  Node* n = t.root;
  bool rightmost = true;  // every step took the last child
  size_t at = 0;
  if (descent_fits(t, p)) {
    Descent& d = t.last_miss;
    path = d.path;
    depth = d.depth;
    rightmost = d.rightmost;
    n = d.leaf;
    at = d.at;
  } else {
    while (!n->leaf) {
      budget.spend();
      if (depth == kMaxDepth) rt::fail("index too deep");
      size_t child = order.search(n, p, true);
      rightmost = rightmost && child == n->count;
      path[depth++] = {n, child};
      n = n->kids[child];
      rt::speed::prefetch_block(n, t.span);
    }
    at = order.search(n, p, true);
  }
  t.last_miss.valid = false;
  ++t.changes;
  open_slot(t, n, at);
  set_key(t, n, at, p);
  n->values[at] = value;
  ++n->count;
  ++t.count;
  if (n->count <= kNodeMax) return;
  bool appended = rightmost && at + 1 == n->count;
  Node* right = nullptr;
  Separator up = split_leaf(t, n, right, appended);
  while (depth > 0) {
    budget.spend();
    Step step = path[--depth];
    Node* parent = step.node;
    open_slot(t, parent, step.child);
    set_separator(t, parent, step.child, up);
    std::copy_backward(parent->kids + step.child + 1, parent->kids + parent->count + 1,
                       parent->kids + parent->count + 2);
    parent->kids[step.child + 1] = right;
    ++parent->count;
    if (parent->count <= kNodeMax) return;
    up = split_internal(t, parent, right, appended);
  }
  Node* root = t.node(false);
  set_separator(t, root, 0, up);
  root->kids[0] = t.root;
  root->kids[1] = right;
  root->count = 1;
  t.root = root;
  ++t.height;
}

// How far ahead a copy of a run of entries' values fetches the versions they
// name: each copy counts one more holder of a version, whose count lies in
// memory apart from its neighbours' once updates have rewritten the table.
constexpr size_t kCountsAhead = 16;

// Hands the values from the lower bound on to `sink` while they stay within
// the upper bound and the sink answers true. A null bound is open.
template <typename Sink>
void walk(const Tree& t, const Order& order, const Probe* lower, bool lower_inclusive, const Probe* upper,
          bool upper_inclusive, Sink&& sink) {
  rt::Budget budget = step_budget();
  const Node* n = t.root;
  while (!n->leaf) {
    budget.spend();
    n = n->kids[lower ? order.search(n, *lower, !lower_inclusive) : 0];
    rt::speed::prefetch_block(n, t.span);
  }
  size_t at = lower ? order.search(n, *lower, !lower_inclusive) : 0;
  for (; n; n = n->next, at = 0) {
    budget.spend();
    for (; at < n->count; ++at) {
      budget.spend();
      // A sink holds each version it is handed, whose count lies apart.
      if (at + kCountsAhead < n->count) rt::speed::prefetch(n->values[at + kCountsAhead].object());
      if (upper) {
        int c = order.columns_cmp(n, at, *upper);
        if (c > 0 || (c == 0 && !upper_inclusive)) return;
      }
      if (!sink(n->values[at])) return;
    }
  }
}

void erase_entry(const Tree& t, Node* n, size_t at) {
  size_t end = n->count, w = t.shape.columns;
  for (rt::Value* list : {n->values, n->keys}) {
    if (!list) continue;
    list[at] = rt::Value();
    relocate(list + at, list + at + 1, end - at - 1);
    new (list + end - 1) rt::Value();
  }
  if (n->ints) {
    std::memmove(n->ints + at * w, n->ints + (at + 1) * w, (end - at - 1) * w * sizeof(int64_t));
    std::memmove(n->nulls + at * w, n->nulls + (at + 1) * w, (end - at - 1) * w);
  }
  --n->count;
}

rt::Value key_at(const Tree& t, const Node* n, size_t slot) {
  if (!t.shape.ints) return n->keys[slot];
  rt::Value key = rt::Value::list();
  size_t w = t.shape.columns;
  for (size_t c = 0; c < w; ++c) {
    key.items().push_back(n->nulls[slot * w + c] ? rt::Value() : rt::Value::integer(n->ints[slot * w + c]));
  }
  return key;
}

}  // namespace

int type_compare(TypeCompare compare, const rt::Value& type, const rt::Value& a, const rt::Value& b) {
  return compare ? compare(type, a, b) : kind_compare(a, b);
}

rt::Value f_bt_new(const rt::Value& key_types) {
  const rt::ValueList& types = rt::r_list(key_types).items();
  bool ints = types.size() <= kMaxIntColumns && std::all_of(types.begin(), types.end(), is_integer_type);
  return rt::Value::host(new Tree(key_types, Shape{types.size(), ints}));
}

namespace {

// Bulk build: each level is filled left to right to the share of a node an
// ascending load leaves (split_point), and a node's first entry, the least of
// its subtree, is the separator its parent keeps before it.
constexpr size_t kFill = (kNodeMax + 1) * 9 / 10;

// Entries read ahead of the one placed: their rows lie in input order.
constexpr size_t kAhead = 8;

// An inline integer key from its column values, as set_key stores a probe.
void set_integer_key(const Tree& t, Node* n, size_t slot, const rt::Value* key) {
  size_t w = t.shape.columns;
  for (size_t c = 0; c < w; ++c) {
    const rt::Value& v = key[c];
    int64_t x = 0;
    bool null = v.is_null();
    if (v.is_native()) {
      x = v.as_native();
    } else if (!null && (!v.is_int() || !rt::to_int64(v, x))) {
      rt::fail(v.is_int() ? "index key out of range" : "values are not comparable");
    }
    n->ints[slot * w + c] = x;
    n->nulls[slot * w + c] = null;
    n->nulled |= null;
  }
}

// The number of nodes of a level over `count` entries or children, and how
// many of them the i-th node takes: as even as the level allows, none over
// kFill (entries) or kFill + 1 (children).
struct Spread {
  size_t nodes, base, extra;
  Spread(size_t count, size_t per) : nodes((count + per - 1) / per), base(count / nodes), extra(count % nodes) {}
  size_t take(size_t i) const { return base + (i < extra ? 1 : 0); }
};

// The entries of a bulk build in the tree's order: keys flat and sorted by
// an order of positions, or the rows themselves, in order, each holding its
// key's columns side by side from slot `first`.
struct SortedSource {
  const rt::Value* columns;
  size_t stride;
  const size_t* order;
  const rt::Value* values;
  const rt::Value* key(size_t at) const { return columns + order[at] * stride; }
  const rt::Value& value(size_t at) const { return values[order[at]]; }
  // Two stages ahead: the handles first, then the objects they name.
  void ahead(size_t at, size_t count, bool ints) const {
    if (at + 2 * kAhead < count) {
      rt::speed::prefetch(columns + order[at + 2 * kAhead] * stride);
      rt::speed::prefetch(values + order[at + 2 * kAhead]);
    }
    if (at + kAhead < count) {
      rt::speed::prefetch(values[order[at + kAhead]].object());
      if (!ints) rt::speed::prefetch(columns[order[at + kAhead] * stride].object());
    }
  }
};

struct RowSource {
  const rt::Value* rows;
  size_t first;
  const rt::Value* key(size_t at) const { return rows[at].items().data() + first; }
  const rt::Value& value(size_t at) const { return rows[at]; }
  void ahead(size_t at, size_t count, bool ints) const {
    if (at + 2 * kAhead < count) rt::speed::prefetch(rows[at + 2 * kAhead].object());
    if (at + kAhead < count) {
      const rt::Value* k = key(at + kAhead);
      rt::speed::prefetch(k);
      if (!ints) rt::speed::prefetch(k->object());
    }
  }
};

template <typename Source>
rt::Value build_tree(const rt::Value& key_types, const Source& source, size_t count, rt::Budget& budget) {
  rt::Value made = f_bt_new(key_types);
  Tree& t = tree_of(made);
  if (count == 0) return made;
  size_t w = t.shape.columns;
  // Nodes not yet reachable from the root: freed if the build fails
  // (cancellation, a key out of range).
  struct Loose {
    Tree& t;
    std::vector<Node*> nodes;
    ~Loose() {
      for (Node* n : nodes) {
        if (n) free_node(t.shape, n);
      }
    }
    Node* make(bool leaf) {
      nodes.push_back(nullptr);
      return nodes.back() = t.node(leaf);
    }
  } loose{t, {}};
  std::vector<Node*> level;
  std::vector<Separator> firsts;
  Spread leaves(count, kFill);
  level.reserve(leaves.nodes);
  firsts.reserve(leaves.nodes);
  size_t at = 0;
  Node* previous = nullptr;
  for (size_t i = 0; i < leaves.nodes; ++i) {
    Node* n = i == 0 ? t.root : loose.make(true);
    size_t take = leaves.take(i);
    budget.spend(int64_t(take));
    for (size_t slot = 0; slot < take; ++slot, ++at) {
      source.ahead(at, count, t.shape.ints);
      const rt::Value* key = source.key(at);
      if (t.shape.ints) {
        set_integer_key(t, n, slot, key);
      } else {
        n->keys[slot] = rt::Value::list(rt::ValueList(key, key + w));
      }
      n->values[slot] = source.value(at);
    }
    n->count = uint32_t(take);
    if (previous) previous->next = n;
    previous = n;
    level.push_back(n);
    firsts.push_back(separator_at(t, n, 0));
  }
  t.count = int64_t(count);
  while (level.size() > 1) {
    Spread inner(level.size(), kFill + 1);
    std::vector<Node*> up;
    std::vector<Separator> up_firsts;
    up.reserve(inner.nodes);
    up_firsts.reserve(inner.nodes);
    size_t child = 0;
    for (size_t i = 0; i < inner.nodes; ++i) {
      budget.spend();
      Node* n = loose.make(false);
      size_t take = inner.take(i);
      up_firsts.push_back(firsts[child]);
      for (size_t k = 0; k < take; ++k, ++child) {
        n->kids[k] = level[child];
        if (k > 0) set_separator(t, n, k - 1, firsts[child]);
      }
      n->count = uint32_t(take - 1);
      up.push_back(n);
    }
    level.swap(up);
    firsts.swap(up_firsts);
    ++t.height;
  }
  t.root = level[0];
  loose.nodes.clear();
  return made;
}

}  // namespace

rt::Value f_bt_build(const rt::Value& key_types, const rt::Value* columns, size_t stride, const size_t* order,
                     const rt::Value* values, size_t count, rt::Budget& budget) {
  return build_tree(key_types, SortedSource{columns, stride, order, values}, count, budget);
}

rt::Value f_bt_build_from_rows(const rt::Value& key_types, const rt::Value* rows, size_t first, size_t count,
                               rt::Budget& budget) {
  return build_tree(key_types, RowSource{rows, first}, count, budget);
}

rt::Value f_bt_insert(const rt::Value& tree, const rt::Value& key, const rt::Value& value, TypeCompare compare) {
  Tree& t = tree_of(tree);
  Order order(t, compare);
  Probe p = make_probe(t, key, t.shape.columns, true);
  p.tied = true;
  p.tie = identifier_of(value);
  insert_entry(t, order, p, value);
  return tree;
}

rt::Value f_bt_range(const rt::Value& tree, const rt::Value& lower, const rt::Value& lower_count,
                     const rt::Value& lower_inclusive, const rt::Value& upper, const rt::Value& upper_count,
                     const rt::Value& upper_inclusive, TypeCompare compare) {
  const Tree& t = tree_of(tree);
  Order order(t, compare);
  bool lo_inc = rt::truth(lower_inclusive), hi_inc = rt::truth(upper_inclusive);
  Probe lo, hi;
  if (!lower.is_null()) lo = make_probe(t, lower, count_arg(lower_count), false);
  if (!upper.is_null()) hi = make_probe(t, upper, count_arg(upper_count), false);
  rt::Value out = rt::Value::list();
  rt::ValueList& result = out.items();
  walk(t, order, lower.is_null() ? nullptr : &lo, lo_inc, upper.is_null() ? nullptr : &hi, hi_inc,
       [&result](const rt::Value& v) {
         result.push_back(v);
         return true;
       });
  return out;
}

namespace {

// An entry's place: its leaf and slot.
struct Place {
  const Node* leaf;
  size_t slot;
};

// Up to `count` places of the entries from position `from` on in key order;
// the entries before it are passed a leaf at a time.
std::vector<Place> places(const Tree& t, size_t from, size_t count) {
  std::vector<Place> out;
  rt::Budget budget = step_budget();
  const Node* n = t.root;
  while (!n->leaf) {
    budget.spend();
    n = n->kids[0];
  }
  for (; n && from >= n->count; n = n->next) {
    budget.spend();
    from -= n->count;
  }
  out.reserve(std::min<size_t>(count, size_t(t.count)));
  for (size_t at = from; n && out.size() < count; n = n->next, at = 0) {
    budget.spend();
    for (; at < n->count && out.size() < count; ++at) out.push_back({n, at});
  }
  return out;
}

}  // namespace

rt::Value f_bt_slice(const rt::Value& tree, size_t skip, size_t count) {
  rt::Value out = rt::Value::list();
  rt::ValueList& result = out.items();
  const std::vector<Place> at = places(tree_of(tree), skip, count);
  result.reserve(at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    if (i + kCountsAhead < at.size()) {
      const Place& ahead = at[i + kCountsAhead];
      rt::speed::prefetch(ahead.leaf->values[ahead.slot].object());
    }
    result.push_back(at[i].leaf->values[at[i].slot]);
  }
  return out;
}

namespace {

// Whether two entries hold equal keys in the tree's own order.
bool same_key(const Tree& t, const Keys& keys, const Place& a, const Place& b) {
  const size_t w = t.shape.columns;
  if (!t.shape.ints) return keys.cmp(a.leaf->keys[a.slot], b.leaf->keys[b.slot], w) == 0;
  for (size_t c = 0; c < w; ++c) {
    const uint8_t za = a.leaf->nulls[a.slot * w + c], zb = b.leaf->nulls[b.slot * w + c];
    if (za != zb || (!za && a.leaf->ints[a.slot * w + c] != b.leaf->ints[b.slot * w + c])) return false;
  }
  return true;
}

}  // namespace

rt::Value f_bt_slice_back(const rt::Value& tree, size_t skip, size_t count, size_t& taken, TypeCompare compare) {
  const Tree& t = tree_of(tree);
  Keys keys(t.key_types, compare);
  taken = 0;
  rt::Value out = rt::Value::list();
  const size_t total = size_t(t.count);
  if (count == 0 || skip >= total) return out;
  const size_t hi = total - skip;
  std::vector<Place> run;
  size_t first = 0;
  for (size_t want = count;; want *= 2) {
    const size_t lo = hi > want ? hi - want : 0;
    // One entry more before the batch tells whether its first key's run
    // began earlier; that run is left whole to a later batch.
    run = places(t, lo > 0 ? lo - 1 : 0, hi - (lo > 0 ? lo - 1 : 0));
    first = lo > 0 ? 1 : 0;
    if (first == 0 || !same_key(t, keys, run[0], run[1])) break;
    while (first < run.size() && same_key(t, keys, run[1], run[first])) ++first;
    if (first < run.size()) break;
  }
  // Runs from the last key down, each in the order its entries are kept.
  rt::ValueList& result = out.items();
  result.reserve(run.size() - first);
  for (size_t end = run.size(); end > first;) {
    size_t begin = end - 1;
    while (begin > first && same_key(t, keys, run[begin - 1], run[end - 1])) --begin;
    for (size_t i = begin; i < end; ++i) result.push_back(run[i].leaf->values[run[i].slot]);
    end = begin;
  }
  taken = result.size();
  return out;
}

namespace {

// Probes by one integer over inline integer keys take one search of the
// first column per level, while no node on the way has held a null.
bool plain_integer_node(const Node* n) { return !n->nulled; }

template <bool kBranchFree>
size_t integer_slot(const Tree& t, const Node* n, int64_t key) {
  return first_over<kBranchFree>(n->ints, n->count, t.shape.columns, key, false);
}

// Hands on the run of entries equal to `key` from slot `at` of a leaf, while
// the sink answers true; answers how many it handed.
template <typename Sink>
size_t visit_integer_run(const Tree& t, const Node* n, size_t at, int64_t key, rt::Budget& budget, Sink&& sink) {
  const size_t w = t.shape.columns;
  size_t handed = 0;
  for (; n; n = n->next, at = 0) {
    budget.spend();
    for (; at < n->count; ++at) {
      budget.spend();
      if (n->nulls[at * w] || n->ints[at * w] != key) return handed;
      ++handed;
      if (!sink(n->values[at])) return handed;
    }
  }
  return handed;
}

// The integer of a one-column probe that the plain path can take, if any.
bool integer_probe(const Tree& t, const rt::Value& key, size_t columns, int64_t& out) {
  if (!t.shape.ints || columns != 1 || !key.is_list()) return false;
  const rt::ValueList& items = key.items();
  if (items.empty() || !items[0].is_native()) return false;
  out = items[0].as_native();
  return true;
}

// Whether a one-column key lies past the last entry of the rightmost leaf
// (an ascending load's next key): the last entry is at or above every
// separator on the rightmost path, so the lookup finds nothing and an insert
// goes to the end of that leaf. The path is recorded for the insert.
bool past_the_last(const Tree& t, int64_t key) {
  if (t.shape.columns != 1 || t.height >= kMaxDepth) return false;
  Descent& d = t.last_miss;
  Node* n = t.root;
  size_t depth = 0;
  while (!n->leaf) {
    if (n->nulled) return false;
    d.path[depth++] = {n, n->count};
    n = n->kids[n->count];
  }
  if (n->nulled || n->count == 0 || n->ints[n->count - 1] >= key) return false;
  d.valid = true;
  d.changes = t.changes;
  d.key = key;
  d.depth = depth;
  d.rightmost = true;
  d.leaf = n;
  d.first = d.at = n->count;
  d.after = std::numeric_limits<int64_t>::min();
  return true;
}

// Answers false (having handed nothing) when a node with nulls is met. A
// lookup in a one-column tree that finds nothing records its descent for an
// insert of the key: where no separator on the way equals the key, the
// insert's search (by key and identifier) takes the same children and slot.
bool visit_integer(const Tree& t, int64_t key, BtreeVisit visit, void* context, size_t& handed) {
  rt::Budget budget = step_budget();
  Descent& d = t.last_miss;
  d.valid = false;
  if (past_the_last(t, key)) {
    handed = 0;
    return true;
  }
  bool record = t.shape.columns == 1;
  size_t depth = 0;
  bool rightmost = true;
  Node* n = t.root;
  size_t above = t.height;  // internal levels from n down
  while (!n->leaf) {
    budget.spend();
    if (!plain_integer_node(n)) return false;
    size_t child = integer_slot<false>(t, n, key);
    if (record) {
      record = depth < kMaxDepth && (child == n->count || n->ints[child] != key);
      if (record) d.path[depth++] = {n, child};
      rightmost = rightmost && child == n->count;
    }
    n = n->kids[child];
    rt::speed::prefetch_block(n, --above == 0 ? t.leaf_span : t.inner_span);
  }
  if (!plain_integer_node(n)) return false;
  size_t at = integer_slot<false>(t, n, key);
  bool whole = true;  // the visitor took the whole run
  handed = visit_integer_run(t, n, at, key, budget, [&](const rt::Value& v) { return whole = visit(context, v); });
  // A run that ends within the leaf is followed by the slot of an entry of
  // the key with a greater identifier: the next version of a row the
  // lookup found.
  if (record && (handed == 0 || (whole && at + handed <= n->count))) {
    d.valid = true;
    d.changes = t.changes;
    d.key = key;
    d.depth = depth;
    d.rightmost = rightmost;
    d.leaf = n;
    d.first = at;
    d.at = at + handed;
    d.after = handed == 0 ? std::numeric_limits<int64_t>::min() : identifier_of(n->values[at + handed - 1]);
  }
  return true;
}

size_t visit_equal_walk(const Tree& t, const rt::Value& key, size_t columns, BtreeVisit visit, void* context,
                        TypeCompare compare) {
  Order order(t, compare);
  Probe p = make_probe(t, key, columns, false);
  size_t handed = 0;
  walk(t, order, &p, true, &p, true, [&](const rt::Value& v) {
    ++handed;
    return visit(context, v);
  });
  return handed;
}

// Probes that go down side by side: each level's nodes are asked for all of
// them before any is read, and the first matching value of each before any
// is handed on, so that their waits for memory overlap.
constexpr size_t kProbeGroup = 32;

}  // namespace

size_t f_bt_visit_equal(const rt::Value& tree, const rt::Value& key, size_t columns, BtreeVisit visit,
                        void* context, TypeCompare compare) {
  const Tree& t = tree_of(tree);
  int64_t integer = 0;
  size_t handed = 0;
  if (integer_probe(t, key, columns, integer) && visit_integer(t, integer, visit, context, handed)) return handed;
  return visit_equal_walk(t, key, columns, visit, context, compare);
}

size_t f_bt_visit_value(const rt::Value& tree, const rt::Value& value, BtreeVisit visit, void* context,
                        TypeCompare compare) {
  const Tree& t = tree_of(tree);
  size_t handed = 0;
  if (value.is_native() && t.shape.ints && visit_integer(t, value.as_native(), visit, context, handed)) return handed;
  return visit_equal_walk(t, rt::Value::list({value}), 1, visit, context, compare);
}

size_t f_bt_visit_equal_many(const rt::Value& tree, const rt::Value* keys, size_t count, size_t columns,
                             BtreeVisitMany visit, void* context, TypeCompare compare) {
  const Tree& t = tree_of(tree);
  struct One {
    BtreeVisitMany visit;
    void* context;
    size_t position;
    static bool call(void* self, const rt::Value& v) {
      auto* one = static_cast<One*>(self);
      return one->visit(one->context, one->position, v);
    }
  };
  size_t handed = 0;
  for (size_t from = 0; from < count; from += kProbeGroup) {
    const size_t group = std::min(kProbeGroup, count - from);
    const Node* node[kProbeGroup];
    int64_t key[kProbeGroup];
    bool plain[kProbeGroup];
    for (size_t j = 0; j < group; ++j) {
      plain[j] = integer_probe(t, keys[from + j], columns, key[j]);
      node[j] = t.root;
    }
    // Each level in two rounds: search every node and ask for the line of
    // the child's pointer, then read the pointers and ask for the children's
    // keys. The leaves likewise: the value's line, then the value.
    const size_t search_span = std::min(t.span, sizeof(Node) + kSlots * t.shape.columns * sizeof(int64_t));
    size_t slot[kProbeGroup];
    // Searches each probe's node (a node with nulls sends the probe the
    // general way) and asks for the line that `line` gives of its slot.
    auto search_all = [&](auto&& line) {
      for (size_t j = 0; j < group; ++j) {
        if (!plain[j]) continue;
        if (!plain_integer_node(node[j])) {
          plain[j] = false;
          continue;
        }
        slot[j] = integer_slot<true>(t, node[j], key[j]);
        rt::speed::prefetch(line(node[j], slot[j]));
      }
    };
    rt::Budget budget = step_budget();
    for (size_t level = t.height; level > 0; --level) {
      budget.spend(static_cast<int64_t>(group));
      search_all([](const Node* n, size_t at) { return n->kids + at; });
      for (size_t j = 0; j < group; ++j) {
        if (!plain[j]) continue;
        node[j] = node[j]->kids[slot[j]];
        rt::speed::prefetch_block(node[j], search_span);
      }
    }
    search_all([](const Node* n, size_t at) { return n->values + at; });
    for (size_t j = 0; j < group; ++j) {
      if (plain[j] && slot[j] < node[j]->count && node[j]->values[slot[j]].is_list()) {
        rt::speed::prefetch_block(&node[j]->values[slot[j]].items(), 128);
      }
    }
    for (size_t j = 0; j < group; ++j) {
      One one{visit, context, from + j};
      if (!plain[j]) {
        handed += visit_equal_walk(t, keys[from + j], columns, &One::call, &one, compare);
        continue;
      }
      rt::Budget run = step_budget();
      handed += visit_integer_run(t, node[j], slot[j], key[j], run,
                                  [&one](const rt::Value& v) { return One::call(&one, v); });
    }
  }
  return handed;
}

namespace {

// The leaf and slot of the first entry with the key whose value has the
// identifier; false when there is none.
bool find_entry(Tree& t, Order& order, const rt::Value& key, const rt::Value& identifier, Node*& found,
                size_t& found_at) {
  Probe p = make_probe(t, key, t.shape.columns, false);
  // An integer identifier leads straight to its entry; any other is looked
  // for along the whole run of equal keys.
  bool exact = identifier.is_native();
  p.tied = true;
  p.tie = exact ? identifier.as_native() : std::numeric_limits<int64_t>::min();
  rt::Budget budget = step_budget();
  Node* n = t.root;
  while (!n->leaf) {
    budget.spend();
    n = n->kids[order.search(n, p, false)];
    rt::speed::prefetch_block(n, t.span);
  }
  size_t at = order.search(n, p, false);
  for (; n; n = n->next, at = 0) {
    budget.spend();
    for (; at < n->count; ++at) {
      budget.spend();
      if (order.columns_cmp(n, at, p) != 0) return false;
      const rt::Value& value = n->values[at];
      if (exact) {
        int64_t tie = identifier_of(value);
        if (tie > p.tie) return false;
        if (tie != p.tie) continue;
      } else if (!rt::eq(get(value, bt::row_value::kIdentifier), identifier)) {
        continue;
      }
      found = n;
      found_at = at;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// The slot of the entry among the run of its key that the recorded descent
// holds, as pruning after a lookup deletes an older version's entry.
bool recorded_entry(const Tree& t, const rt::Value& key, const rt::Value& identifier, Node*& found,
                    size_t& found_at) {
  const Descent& d = t.last_miss;
  int64_t integer = 0;
  if (!d.valid || d.changes != t.changes || !identifier.is_native() || !integer_probe(t, key, 1, integer) ||
      t.shape.columns != 1 || integer != d.key) {
    return false;
  }
  for (size_t at = d.first; at < d.at; ++at) {
    if (identifier_of(d.leaf->values[at]) == identifier.as_native()) {
      found = d.leaf;
      found_at = at;
      return true;
    }
  }
  return false;
}

}  // namespace

bool f_bt_delete(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier, TypeCompare compare) {
  Tree& t = tree_of(tree);
  Node* n = nullptr;
  size_t at = 0;
  if (!recorded_entry(t, key, identifier, n, at)) {
    Order order(t, compare);
    if (!find_entry(t, order, key, identifier, n, at)) return false;
  }
  // A delete moves no separator and merges no node: a recorded descent
  // still leads where it did, one slot earlier past an entry of its leaf.
  Descent& d = t.last_miss;
  bool kept = d.valid && d.changes == t.changes;
  erase_entry(t, n, at);
  --t.count;
  ++t.changes;
  if (kept) {
    if (d.leaf == n && at < d.first) --d.first;
    if (d.leaf == n && at < d.at) --d.at;
    d.changes = t.changes;
  }
  return true;
}

bool f_bt_holds(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier, TypeCompare compare) {
  Tree& t = tree_of(tree);
  Order order(t, compare);
  Node* n = nullptr;
  size_t at = 0;
  return find_entry(t, order, key, identifier, n, at);
}

void f_bt_release(const rt::Value& tree) {
  Tree* t = rt::host_as<Tree>(tree);
  if (!t || rt::is_shared(tree)) return;
  Node* fresh = t->node(true);
  // What a cancel leaves is freed as the stack unwinds.
  struct Nodes {
    const Shape& shape;
    std::vector<Node*> stack;
    void free_one() {
      Node* n = stack.back();
      stack.pop_back();
      if (!n->leaf) stack.insert(stack.end(), n->kids, n->kids + n->count + 1);
      free_node(shape, n);
    }
    ~Nodes() {
      while (!stack.empty()) free_one();
    }
  } nodes{t->shape, {t->root}};
  t->root = fresh;
  t->count = 0;
  t->height = 0;
  ++t->changes;
  t->last_miss.valid = false;
  rt::Budget probes = rt::Budget::unbounded();
  while (!nodes.stack.empty()) {
    nodes.free_one();
    probes.spend(int64_t{kSlots});
  }
}

rt::Value f_bt_copy(const rt::Value& tree) {
  const Tree* from = rt::host_as<Tree>(tree);
  if (!from) return rt::Value();
  const Shape& shape = from->shape;
  // The nodes are copied depth first, children left to right, so that the
  // leaves are met in their chain's order and linked as they are made.
  Node* root = nullptr;
  Node* last_leaf = nullptr;
  std::vector<std::pair<const Node*, Node**>> stack{{from->root, &root}};
  while (!stack.empty()) {
    auto [source, place] = stack.back();
    stack.pop_back();
    Node* n = make_node(shape, source->leaf);
    *place = n;
    n->nulled = source->nulled;
    n->count = source->count;
    const size_t count = source->count;
    if (shape.ints) {
      std::copy(source->ints, source->ints + count * shape.columns, n->ints);
      std::copy(source->nulls, source->nulls + count * shape.columns, n->nulls);
    } else {
      std::copy(source->keys, source->keys + count, n->keys);
    }
    if (source->leaf) {
      std::copy(source->values, source->values + count, n->values);
      if (last_leaf) last_leaf->next = n;
      last_leaf = n;
      continue;
    }
    std::copy(source->ties, source->ties + count, n->ties);
    for (size_t i = count + 1; i-- > 0;) stack.push_back({source->kids[i], &n->kids[i]});
  }
  Tree* made = new Tree(from->key_types, shape);
  free_node(shape, made->root);
  made->root = root;
  made->count = from->count;
  made->height = from->height;
  return rt::Value::host(made);
}

bool f_bt_is_tree(const rt::Value& tree) { return rt::host_as<Tree>(tree) != nullptr; }

int64_t f_bt_count(const rt::Value& tree) { return tree_of(tree).count; }

rt::Value f_bt_layout(const rt::Value& tree) {
  const Tree& t = tree_of(tree);
  rt::Budget budget = step_budget();
  // Nodes level by level from the root; the last level holds the leaves.
  std::vector<std::vector<const Node*>> levels{{t.root}};
  while (!levels.back().front()->leaf) {
    std::vector<const Node*> below;
    for (const Node* n : levels.back()) {
      budget.spend();
      below.insert(below.end(), n->kids, n->kids + n->count + 1);
    }
    levels.push_back(std::move(below));
  }
  std::unordered_map<const Node*, rt::Value> views;
  for (const Node* n : levels.back()) {
    rt::Value entries = rt::Value::list();
    for (size_t i = 0; i < n->count; ++i) {
      budget.spend();
      entries.items().push_back(rt::Value::list({key_at(t, n, i), n->values[i]}));
    }
    views[n] = rt::Value::list({rt::Value::text(bt::leaf::kTag), entries, rt::Value()});
  }
  for (const Node* n : levels.back()) {
    budget.spend();
    auto next = n->next ? views.find(n->next) : views.end();
    if (next != views.end()) put(views[n], bt::leaf::kNext, next->second);
  }
  for (size_t level = levels.size() - 1; level-- > 0;) {
    for (const Node* n : levels[level]) {
      rt::Value separators = rt::Value::list(), children = rt::Value::list();
      for (size_t i = 0; i <= n->count; ++i) {
        budget.spend();
        if (i < n->count) separators.items().push_back(key_at(t, n, i));
        children.items().push_back(views[n->kids[i]]);
      }
      views[n] = rt::Value::list({rt::Value::text(bt::inner::kTag), separators, children});
    }
  }
  return rt::Value::list({rt::Value::text(bt::tree::kTag), views[t.root], t.key_types, num(t.count)});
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
