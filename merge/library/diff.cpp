// The diff: the patch operations that turn one value node into another,
// emitted so that each applies to the value the ones before it leave. Maps
// go key by key, identified sequences by identity with moves, other
// sequences by a shortest edit script over positions (Myers' greedy search,
// at most limits::kScriptEdits edits, else a linear fallback), everything
// else by one "set".
//
// Recursion follows the nesting of the two values and stops at
// limits::kDiffDepth. Members are compared structurally; a hash of each
// member's tree, computed once per sequence, settles most unequal pairs
// without walking them. The search keeps, per pass, only the diagonals the
// backtracking reads, as 32-bit integers.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "merge/library/limits.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace np = rt::rec::node_pair;

bool is_annotated(const rt::Value& node) noexcept { return f_dm_is_tag(node, "70101"); }
const rt::Value& annotations_of(const rt::Value& node) {
  return rec::annotated::annotations(slot(slot(node, tg::kContent), nd::kPayload));
}
const rt::Value& inner_of(const rt::Value& node) {
  return rec::annotated::inner(slot(slot(node, tg::kContent), nd::kPayload));
}

// Runs after batches as well as single pushes, so the list may pass the limit briefly before the
// diff fails. Exactly kDiffOperations is accepted.
void check_operations(const rt::Value& ops) {
  if (static_cast<int64_t>(ops.items().size()) > limits::kDiffOperations) rt::fail("diff operation budget exceeded");
}

rt::Value position_path(const rt::Value& path, size_t i) {
  return rt::Value::text(std::string(path.text_view()) + "[" + std::to_string(i) + "]");
}
// Path "a" with identity "x" gives "a[@x]". f_dp_identified turns away empty identities and those
// with "]", so the bracket closes where the identity ends.
rt::Value identity_path(const rt::Value& path, const rt::Value& identity) {
  return rt::Value::text(std::string(path.text_view()) + "[@" + std::string(identity.text_view()) + "]");
}

// KeyIndex reads keys as text, hence this test comes first. A map with another kind of key is
// replaced whole by "set".
bool text_keyed(const rt::Value& map) {
  for (const rt::Value& pair : payload_items(map)) {
    if (!has_kind(slot(pair, np::kKey), "text")) return false;
  }
  return true;
}

// The value of each text key of a map, the first entry winning as
// f_dp_field's scan would, so that a map diff finds keys without scanning.
class KeyIndex {
 public:
  // The index holds views and pointers into the map, which has to outlive it unchanged. A later
  // duplicate is ignored because emplace keeps the entry already there.
  KeyIndex(const rt::Value& map, rt::Budget& budget) {
    for (const rt::Value& pair : payload_items(map)) {
      budget.spend();
      values_.emplace(rt::r_text(slot(slot(pair, np::kKey), nd::kPayload)).text_view(), &slot(pair, np::kValue));
    }
  }
  const rt::Value* find(const rt::Value& key) const {
    auto it = values_.find(key.text_view());
    return it == values_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const rt::Value*> values_;
};

// A hash that agrees with f_dp_same: equal trees hash alike.
uint64_t tree_hash(const rt::Value& value, rt::Budget& budget) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t x) {
    h ^= x;
    h *= 1099511628211ull;
  };
  // The length closes each string, so ["ab", "c"] and ["a", "bc"] mix different sequences. Adding
  // 0x100 keeps lengths apart from byte values, which end at 255.
  auto mix_bytes = [&mix](std::string_view s) {
    for (char c : s) mix(static_cast<unsigned char>(c));
    mix(0x100 + s.size());
  };
  std::vector<const rt::Value*> stack{&value};
  while (!stack.empty()) {
    const rt::Value* v = stack.back();
    stack.pop_back();
    budget.spend();
    mix(static_cast<uint64_t>(v->kind()) + 0x200);
    if (v->is_list()) {
      const rt::ValueList& items = v->items();
      mix(items.size());
      for (size_t i = items.size(); i-- > 0;) stack.push_back(&items[i]);
    } else if (v->is_text()) {
      mix_bytes(v->text_view());
    } else if (v->is_bytes()) {
      mix_bytes(v->bytes_view());
    } else if (v->is_int()) {
      mix_bytes(rt::integer_text(*v));
    } else if (v->is_bool()) {
      mix(v->as_bool() ? 1 : 2);
    }
  }
  return h;
}

// Members of one side with their hashes, for structural comparison.
struct Side {
  const rt::ValueList& items;
  std::vector<uint64_t> hashes;
  Side(const rt::ValueList& members, rt::Budget& budget) : items(members) {
    hashes.reserve(members.size());
    for (const rt::Value& m : members) hashes.push_back(tree_hash(m, budget));
  }
};

// Equal hashes may still be a collision, so f_dp_same has the last word; differing hashes settle
// the pair at once.
bool same_member(const Side& a, size_t i, const Side& b, size_t j) {
  return a.hashes[i] == b.hashes[j] && f_dp_same(a.items[i], b.items[j]);
}

// Finds a shortest list of "keep", "delete" and "insert" steps that turns a[a0, a1) into b[b0,
// b1). Returns an empty list when both ranges are empty, but null when more than kScriptEdits
// edits would be needed, and callers have to tell the two apart.
rt::Value script(const Side& a, size_t a0, size_t a1, const Side& b, size_t b0, size_t b1, rt::Budget& budget) {
  const int32_t n = static_cast<int32_t>(a1 - a0), m = static_cast<int32_t>(b1 - b0);
  rt::Value out = rt::Value::list();
  if (n == 0 && m == 0) return out;
  constexpr int32_t kMax = static_cast<int32_t>(limits::kScriptEdits);
  constexpr int32_t kOffset = kMax + 1;
  // v[k + kOffset] is the furthest old position x reached on diagonal k = x - y. The size leaves
  // room for diagonals -(kMax + 1) to kMax + 1, so reading both neighbours stays in range on the
  // last pass.
  std::vector<int32_t> v(2 * kMax + 3, 0);
  std::vector<std::vector<int32_t>> trace;
  int32_t found = -1;
  for (int32_t d = 0; d <= kMax && found < 0; ++d) {
    // Only diagonals -(d+1) to d+1 are read back for pass d.
    trace.emplace_back(v.begin() + (kOffset - d - 1), v.begin() + (kOffset + d + 2));
    for (int32_t k = -d; k <= d; k += 2) {
      budget.spend();
      // Coming from diagonal k + 1 is an insertion, which keeps x; coming from k - 1 is a
      // deletion, which adds one to x. On pass 0 the zero stored at diagonal 1 gives the start x =
      // 0, y = 0. Ties go to the deletion, and the backtracking has to repeat the same choice.
      int32_t x = (k == -d || (k != d && v[k - 1 + kOffset] < v[k + 1 + kOffset])) ? v[k + 1 + kOffset]
                                                                                  : v[k - 1 + kOffset] + 1;
      int32_t y = x - k;
      while (x < n && y < m && same_member(a, a0 + x, b, b0 + y)) {
        budget.spend();
        ++x;
        ++y;
      }
      v[k + kOffset] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return rt::Value();
  std::vector<const char*> steps;
  // Walks back from the end, so steps are collected in reverse. For old [A, B] and new [B], found
  // is 1 on diagonal 1: one "keep" takes x, y from 2, 1 to 1, 0, then x differs from px = 0, which
  // gives "delete". Reversed, the script is delete, keep.
  int32_t x = n, y = m;
  for (int32_t d = found; d >= 0; --d) {
    const std::vector<int32_t>& w = trace[static_cast<size_t>(d)];
    auto at = [&w, d](int32_t diagonal) { return w[static_cast<size_t>(diagonal + d + 1)]; };
    const int32_t k = x - y;
    const int32_t previous = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const int32_t px = at(previous), py = px - previous;
    while (px < x && py < y) {
      budget.spend();
      steps.push_back("keep");
      --x;
      --y;
    }
    if (d > 0) steps.push_back(x == px ? "insert" : "delete");
    x = px;
    y = py;
  }
  for (size_t i = steps.size(); i-- > 0;) out.items().push_back(rt::Value::text(steps[i]));
  return out;
}

void diff(const rt::Value& old_node, const rt::Value& new_node, const rt::Value& path, const rt::Value& ops,
          int64_t depth, rt::Budget& budget);

// i and j count members of the old and new sequence, p the position in the sequence as the
// operations so far have left it. All three start after the common prefix.
void script_ops(const Side& a, const Side& b, size_t start, const rt::Value& steps, const rt::Value& path,
                const rt::Value& ops, int64_t depth, rt::Budget& budget) {
  size_t i = start, j = start, p = start;
  std::vector<size_t> deletions, insertions;
  auto flush = [&] {
    // Within a run between two keeps, deletions and insertions are paired as changes in place. Old
    // A, B against new X gives a diff of A and X at p, then a drop of B at p + 1.
    const size_t c = std::min(deletions.size(), insertions.size());
    for (size_t t = 0; t < c; ++t) {
      diff(a.items[deletions[t]], b.items[insertions[t]], position_path(path, p), ops, depth + 1, budget);
      ++p;
    }
    // p stays put here, because a drop moves the next member into the same position; an add below
    // moves p past the new member.
    for (size_t t = c; t < deletions.size(); ++t) {
      ops.items().push_back(f_dp_op("drop", position_path(path, p), a.items[deletions[t]], f_dm_absent()));
    }
    for (size_t t = c; t < insertions.size(); ++t) {
      ops.items().push_back(f_dp_op("add", position_path(path, p), f_dm_absent(), b.items[insertions[t]]));
      ++p;
    }
    check_operations(ops);
    deletions.clear();
    insertions.clear();
  };
  const rt::ValueList& list = steps.items();
  for (size_t s = 0; s <= list.size(); ++s) {
    budget.spend();
    // The extra round past the end acts as a "keep" and so flushes the last run.
    const std::string_view step = s < list.size() ? list[s].text_view() : std::string_view("keep");
    if (step == "delete") {
      deletions.push_back(i++);
    } else if (step == "insert") {
      insertions.push_back(j++);
    } else {
      flush();
      ++i;
      ++j;
      ++p;
    }
  }
}

void positional(const rt::ValueList& a_items, const rt::ValueList& b_items, const rt::Value& path,
                const rt::Value& ops, int64_t depth, rt::Budget& budget) {
  Side a(a_items, budget), b(b_items, budget);
  const size_t na = a_items.size(), nb = b_items.size();
  size_t prefix = 0;
  while (prefix < na && prefix < nb && same_member(a, prefix, b, prefix)) {
    budget.spend();
    ++prefix;
  }
  size_t suffix = 0;
  // Counting the prefix in both tests stops the suffix from claiming a member twice. For old [A]
  // and new [A, A] the prefix is 1 and the suffix 0, leaving one insertion at position 1.
  while (prefix + suffix < na && prefix + suffix < nb && same_member(a, na - 1 - suffix, b, nb - 1 - suffix)) {
    budget.spend();
    ++suffix;
  }
  rt::Value steps = script(a, prefix, na - suffix, b, prefix, nb - suffix, budget);
  if (!steps.is_null()) {
    script_ops(a, b, prefix, steps, path, ops, depth, budget);
    return;
  }
  size_t i = prefix;
  for (; i < na - suffix && i < nb - suffix; ++i) diff(a_items[i], b_items[i], position_path(path, i), ops, depth + 1, budget);
  const size_t m = i;
  // Dropped from the back so that positions still to come do not shift: surplus members at 1 and 2
  // go as [2], then [1].
  for (size_t k = na - suffix; k-- > m;) {
    budget.spend();
    ops.items().push_back(f_dp_op("drop", position_path(path, k), a_items[k], f_dm_absent()));
  }
  for (size_t k = m; k < nb - suffix; ++k) {
    budget.spend();
    ops.items().push_back(f_dp_op("add", position_path(path, k), f_dm_absent(), b_items[k]));
    check_operations(ops);
  }
}

// Needs two tables that f_dp_identified marked ok, so an identity occurs once per side. Members
// gone from the new sequence are dropped first; then the new order is walked, and after step j the
// positions 0 to j hold the right identities.
void identified(const rt::ValueList& a, const rt::ValueList& b, const rt::Value& old_table,
                const rt::Value& new_table, const rt::Value& path, const rt::Value& ops, int64_t depth,
                rt::Budget& budget) {
  const rt::ValueList& a_ids = rec::identified::ids(old_table).items();
  const rt::ValueList& b_ids = rec::identified::ids(new_table).items();
  const rt::Value& old_lookup = rec::identified::lookup(old_table);
  const rt::Value& new_lookup = rec::identified::lookup(new_table);
  std::vector<size_t> kept;
  std::vector<char> placed(a.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    budget.spend();
    rt::Value key = rt::f_encode(rt::node::text(a_ids[i]));
    const rt::Value found = f_lookup_values(new_lookup, key);
    if (found.items().empty()) {
      ops.items().push_back(f_dp_op("drop", identity_path(path, a_ids[i]), a[i], f_dm_absent()));
    } else {
      kept.push_back(i);
    }
  }
  check_operations(ops);
  size_t q = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    budget.spend();
    rt::Value found = f_lookup_values(old_lookup, rt::f_encode(rt::node::text(b_ids[j])));
    if (found.items().empty()) {
      ops.items().push_back(f_dp_op("add", position_path(path, j), f_dm_absent(), b[j]));
    } else {
      int64_t o = 0;
      rt::to_int64(found.items().front(), o);
      const size_t old_position = static_cast<size_t>(o);
      // kept[q] becomes the first surviving old member not yet placed, which is the one now
      // standing at position j. For old a, b, c and new c, a, b, c is not kept[0], so it moves to
      // [0]; a and b then stand where they are needed and no other move follows.
      while (q < kept.size() && placed[kept[q]]) {
        budget.spend();
        ++q;
      }
      if (q >= kept.size() || kept[q] != old_position) {
        ops.items().push_back(f_dp_move(identity_path(path, b_ids[j]), position_path(path, j)));
      }
      placed[old_position] = 1;
      diff(a[old_position], b[j], identity_path(path, b_ids[j]), ops, depth + 1, budget);
    }
    check_operations(ops);
  }
}

void diff(const rt::Value& old_node, const rt::Value& new_node, const rt::Value& path, const rt::Value& ops,
          int64_t depth, rt::Budget& budget) {
  if (depth > limits::kDiffDepth) rt::fail("diff depth budget exceeded");
  if (f_dp_same(old_node, new_node)) return;
  budget.spend();
  rt::Value o = old_node, n = new_node;
  // Wrappers with equal annotations add nothing to the path. If the annotations differ, the pair
  // is seen neither as sequences nor as maps and ends in "set".
  while (is_annotated(o) && is_annotated(n) && f_dp_same(annotations_of(o), annotations_of(n))) {
    budget.spend();
    o = inner_of(o);
    n = inner_of(n);
  }
  const bool seqs = has_kind(o, "seq") && has_kind(n, "seq");
  const bool maps = has_kind(o, "map") && has_kind(n, "map") && text_keyed(o) && text_keyed(n);
  if (seqs) {
    rt::Value a_table = f_dp_identified(slot(o, nd::kPayload));
    rt::Value b_table = f_dp_identified(slot(n, nd::kPayload));
    // An empty sequence counts as identified, so filling or emptying one takes the identity route
    // if the other side qualifies. One member without a single usable identity sends both sides to
    // positional.
    if (rt::truth(rec::identified::ok(a_table)) && rt::truth(rec::identified::ok(b_table))) {
      identified(payload_items(o), payload_items(n), a_table, b_table, path, ops, depth, budget);
    } else {
      positional(payload_items(o), payload_items(n), path, ops, depth, budget);
    }
  } else if (maps) {
    const KeyIndex old_keys(o, budget), new_keys(n, budget);
    for (const rt::Value& pair : payload_items(o)) {
      budget.spend();
      const rt::Value& key = slot(slot(pair, np::kKey), nd::kPayload);
      const rt::Value child_path = f_dp_key_path(path, key);
      const rt::Value* now = new_keys.find(key);
      if (!now) {
        ops.items().push_back(f_dp_op("drop", child_path, slot(pair, np::kValue), f_dm_absent()));
      } else {
        diff(slot(pair, np::kValue), *now, child_path, ops, depth + 1, budget);
      }
    }
    for (const rt::Value& pair : payload_items(n)) {
      budget.spend();
      const rt::Value& key = slot(slot(pair, np::kKey), nd::kPayload);
      if (old_keys.find(key)) continue;
      ops.items().push_back(f_dp_op("add", f_dp_key_path(path, key), f_dm_absent(), slot(pair, np::kValue)));
    }
  } else {
    // Writes the nodes as passed in, including wrappers the loop above stepped through, because
    // path names the wrapped value.
    ops.items().push_back(f_dp_op("set", path, old_node, new_node));
  }
  check_operations(ops);
}

}  // namespace

rt::Value f_dp_move(const rt::Value& path, const rt::Value& to) {
  return rt::node::map({rt::node::pair(rt::node::text("op"), rt::node::symbol("move")),
                        rt::node::pair(rt::node::text("path"), rt::node::text(rt::r_text(path))),
                        rt::node::pair(rt::node::text("to"), rt::node::text(rt::r_text(to)))});
}

rt::Value f_lookup_build(const rt::Value& pairs) { return rt::r_sort_bytes_at(pairs); }

// Binary search over rows sorted by key bytes, as f_lookup_build leaves them. Without upper it
// finds the first row not below the key, with upper the first row above it. For keys a, b, b, d,
// looking up b gives 1 and 3; looking up c gives 3 both times.
int64_t f_lookup_bound(const rt::Value& table, const rt::Value& key, bool upper) {
  const rt::ValueList& rows = rt::r_list(table).items();
  const std::string_view k = rt::r_bytes(key).bytes_view();
  size_t low = 0, high = rows.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const std::string_view at = rt::r_bytes(rec::lookup_row::key(rows[middle])).bytes_view();
    const bool go_low = upper ? k < at : at >= k;
    if (go_low) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return static_cast<int64_t>(low);
}

// Equal bounds give an empty list, which identified reads as an absent member.
rt::Value f_lookup_values(const rt::Value& table, const rt::Value& key) {
  rt::Value out = rt::Value::list();
  const size_t low = static_cast<size_t>(f_lookup_bound(table, key, false));
  const size_t high = static_cast<size_t>(f_lookup_bound(table, key, true));
  for (size_t i = low; i < high; ++i) out.items().push_back(rec::lookup_row::position(rt::item_at(table, i)));
  return out;
}

// Returns [ok, identities in member order, rows of encoded identity and position sorted by key]. A
// member with no identity or several makes the whole sequence unidentified, answered with false
// and two empty lists.
rt::Value f_dp_identified(const rt::Value& members) {
  const rt::Value no = rt::Value::list({rt::Value::boolean(false), rt::Value::list(), rt::Value::list()});
  rt::Value identities = rt::Value::list(), pairs = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  const rt::ValueList& items = rt::r_list(members).items();
  for (size_t i = 0; i < items.size(); ++i) {
    budget.spend();
    rt::Value ids = f_dp_identities(items[i]);
    if (ids.items().size() != 1) return no;
    const rt::Value& id = ids.items().front();
    if (id.text_view().empty() || id.text_view().find(']') != std::string_view::npos) return no;
    identities.items().push_back(id);
    pairs.items().push_back(rt::Value::list({rt::f_encode(rt::node::text(id)), rt::Value::native(static_cast<int64_t>(i))}));
  }
  rt::Value sorted = f_lookup_build(pairs);
  const rt::ValueList& rows = sorted.items();
  // Sorting makes duplicates neighbours, so a pair that does not strictly ascend means a repeated
  // identity. Writing i + 1 < size keeps an empty list from underflowing.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (!(rec::lookup_row::key(rows[i]).bytes_view() < rec::lookup_row::key(rows[i + 1]).bytes_view())) return no;
  }
  return rt::Value::list({rt::Value::boolean(true), identities, sorted});
}

rt::Value f_dp_script(const rt::Value& old_members, int64_t a0, int64_t a1, const rt::Value& new_members, int64_t b0,
                      int64_t b1) {
  rt::Budget budget = rt::Budget::unbounded();
  const rt::ValueList& a_items = rt::r_list(old_members).items();
  const rt::ValueList& b_items = rt::r_list(new_members).items();
  // The bounds are tested as signed numbers before the casts below, which would turn a negative
  // into a huge index. Both ranges are half open, so a1 may equal the list's size.
  if (a0 < 0 || a1 < a0 || static_cast<size_t>(a1) > a_items.size() || b0 < 0 || b1 < b0 ||
      static_cast<size_t>(b1) > b_items.size()) {
    rt::fail("index out of bounds");
  }
  Side a(a_items, budget), b(b_items, budget);
  return script(a, static_cast<size_t>(a0), static_cast<size_t>(a1), b, static_cast<size_t>(b0),
                static_cast<size_t>(b1), budget);
}

rt::Value f_dp_diff(const rt::Value& old_node, const rt::Value& new_node, const rt::Value& path, const rt::Value& ops,
                    int64_t depth) {
  rt::Budget budget = rt::Budget::unbounded();
  rt::r_list(ops);
  // Operations are appended to the caller's own list, which is then returned. Those already in it
  // count towards the operation limit, and the depth passed in counts towards kDiffDepth.
  diff(old_node, new_node, rt::r_text(path), ops, depth, budget);
  return ops;
}

}  // namespace document_merge
