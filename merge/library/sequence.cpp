// The sequence merge: members of the three versions matched by key, each
// member merged three-way, then the order of the survivors reconciled.
//
// Every version's keys are distinct (the structural merge keys a sequence
// only then), so each key finds at most one member per version and the
// survivors are distinct too. The reconciliation builds a precedence graph
// over survivor positions from four key lists (fewer than 4n edges) and
// places the survivors by Kahn's algorithm, smallest key first among those
// whose predecessors are placed; the result depends only on the graph. The
// side order weaves the other versions into the taken side's order through
// a linked list of survivor positions, so each insertion is constant time.
//
// Keys compare by their UTF-8 bytes, unsigned, which is code-point order.
// Every loop over members spends from the round's work budget.
#include <algorithm>
#include <functional>
#include <queue>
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
namespace dp = rec::document_path;
namespace row_slot = rec::merged_row;

using Keys = std::vector<std::string_view>;
using Positions = std::vector<size_t>;
constexpr size_t kNone = static_cast<size_t>(-1);

// Positions of distinct keys: the C++ form of a KeyIndex over one list.
class Index {
 public:
  Index() = default;
  Index(const Keys& keys, rt::Budget& budget) {
    at_.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      budget.spend();
      at_.emplace(keys[i], i);
    }
  }
  size_t find(std::string_view key) const {
    auto it = at_.find(key);
    return it == at_.end() ? kNone : it->second;
  }
  bool holds(std::string_view key) const { return at_.count(key) != 0; }

 private:
  std::unordered_map<std::string_view, size_t> at_;
};

// Views of the key texts of a list; the list keeps them alive.
Keys key_views(const rt::Value& keys, rt::Budget& budget) {
  Keys out;
  const rt::ValueList& items = rt::r_list(keys).items();
  out.reserve(items.size());
  for (const rt::Value& k : items) {
    budget.spend();
    out.push_back(rt::r_text(k).text_view());
  }
  return out;
}

// The survivor positions of a version's keys, in that version's order.
Positions surviving(const Keys& keys, const Index& survivors, rt::Budget& budget) {
  Positions out;
  for (std::string_view k : keys) {
    budget.spend();
    const size_t at = survivors.find(k);
    if (at != kNone) out.push_back(at);
  }
  return out;
}

Positions kept_if(const Positions& list, const std::vector<char>& member, rt::Budget& budget) {
  Positions out;
  for (size_t p : list) {
    budget.spend();
    if (member[p]) out.push_back(p);
  }
  return out;
}

std::vector<char> flags(size_t n, const Positions& list, rt::Budget& budget) {
  std::vector<char> out(n, 0);
  for (size_t p : list) {
    budget.spend();
    out[p] = 1;
  }
  return out;
}

struct Graph {
  std::vector<Positions> successors;
  std::vector<size_t> predecessors;
};

// Adds the edge x -> y for each consecutive pair that `admit` accepts.
template <typename Admit>
void chain(Graph& graph, const Positions& list, Admit admit, rt::Budget& budget) {
  for (size_t i = 1; i < list.size(); ++i) {
    budget.spend();
    const size_t x = list[i - 1], y = list[i];
    if (!admit(x, y)) continue;
    graph.successors[x].push_back(y);
    ++graph.predecessors[y];
  }
}

// Kahn's algorithm, the smallest free key first; fewer than n positions
// when the edges form a cycle.
Positions topological(Graph& graph, const Keys& survivors, rt::Budget& budget) {
  auto later = [&survivors](size_t a, size_t b) { return survivors[a] > survivors[b]; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> free(later);
  for (size_t p = 0; p < survivors.size(); ++p) {
    budget.spend();
    if (graph.predecessors[p] == 0) free.push(p);
  }
  Positions out;
  out.reserve(survivors.size());
  while (!free.empty()) {
    budget.spend();
    const size_t p = free.top();
    free.pop();
    out.push_back(p);
    for (size_t s : graph.successors[p]) {
      budget.spend();
      if (--graph.predecessors[s] == 0) free.push(s);
    }
  }
  return out;
}

rt::Value keys_at(const Positions& order, const rt::Value& survivors, rt::Budget& budget) {
  rt::Value out = rt::Value::list();
  out.items().reserve(order.size());
  for (size_t p : order) {
    budget.spend();
    out.items().push_back(survivors.items()[p]);
  }
  return out;
}

struct Versions {
  bool has_base;
  Keys base, ours, theirs, survivors;
};

Versions versions(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs, const rt::Value& survivors,
                  rt::Budget& budget) {
  Versions v;
  v.has_base = !base.is_null();
  if (v.has_base) v.base = key_views(base, budget);
  v.ours = key_views(ours, budget);
  v.theirs = key_views(theirs, budget);
  v.survivors = key_views(survivors, budget);
  return v;
}

bool is_identifier_segment(const rt::Value& node) noexcept { return f_dm_is_tag(node, "70102"); }

// The member keys a custom order names, or none when it is not a
// permutation of the survivors. Key and index segments name no member.
bool valid_custom(const rt::Value& value, const Keys& survivors, const Index& survivor_index, rt::Value& keys,
                  rt::Budget& budget) {
  if (!has_kind(value, "seq")) return false;
  bool valid = true;
  keys = rt::Value::list();
  for (const rt::Value& item : payload_items(value)) {
    budget.spend();
    if (has_kind(item, "text") || has_kind(item, "int")) {
      valid = false;
      continue;
    }
    keys.items().push_back(f_dm_segment_key(item));
  }
  if (!valid) return false;
  if (keys.items().size() != survivors.size() || !f_dm_unique(keys)) return false;
  for (const rt::Value& k : keys.items()) {
    budget.spend();
    if (!survivor_index.holds(k.text_view())) return false;
  }
  return true;
}

}  // namespace

// ---- Key index -------------------------------------------------------------------

rt::Value f_dm_index(const rt::Value& keys) {
  rt::Budget budget = rt::Budget::unbounded();
  rt::Value entries = rt::Value::list();
  int64_t position = 0;
  for (const rt::Value& k : rt::r_list(keys).items()) {
    budget.spend();
    entries.items().push_back(rt::Value::list({rt::r_utf8(k), rt::Value::native(position++)}));
  }
  std::stable_sort(entries.items().begin(), entries.items().end(), [](const rt::Value& a, const rt::Value& b) {
    return rec::lookup_row::key(a).bytes_view() < rec::lookup_row::key(b).bytes_view();
  });
  return entries;
}

int64_t f_dm_find(const rt::Value& index, const rt::Value& key) {
  const rt::ValueList& entries = rt::r_list(index).items();
  const rt::Value bytes = rt::r_utf8(key);
  const std::string_view sought = bytes.bytes_view();
  auto it = std::lower_bound(entries.begin(), entries.end(), sought, [](const rt::Value& e, std::string_view s) {
    return rt::r_bytes(slot(e, rec::lookup_row::kKey)).bytes_view() < s;
  });
  if (it == entries.end() || rt::r_bytes(slot(*it, rec::lookup_row::kKey)).bytes_view() != sought) return -1;
  int64_t position = 0;
  if (!rt::to_int64(slot(*it, rec::lookup_row::kPosition), position)) rt::fail("expected integer");
  return position;
}

rt::Value f_dm_filter(const rt::Value& keys, const rt::Value& index) {
  rt::Budget budget = rt::Budget::unbounded();
  rt::Value out = rt::Value::list();
  for (const rt::Value& k : rt::r_list(keys).items()) {
    budget.spend();
    if (f_dm_find(index, k) != -1) out.items().push_back(k);
  }
  return out;
}

bool f_dm_unique(const rt::Value& keys) {
  const rt::Value index = f_dm_index(keys);
  const rt::ValueList& entries = index.items();
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t i = 1; i < entries.size(); ++i) {
    budget.spend();
    if (rec::lookup_row::key(entries[i - 1]).bytes_view() == rec::lookup_row::key(entries[i]).bytes_view()) return false;
  }
  return true;
}

bool f_dm_same_keys(const rt::Value& a, const rt::Value& b) {
  const rt::ValueList& x = rt::r_list(a).items();
  const rt::ValueList& y = rt::r_list(b).items();
  if (x.size() != y.size()) return false;
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t i = 0; i < x.size(); ++i) {
    budget.spend();
    if (!rt::eq(x[i], y[i])) return false;
  }
  return true;
}

// ---- Segments ----------------------------------------------------------------------

rt::Value f_dm_axis_node(const rt::Value& key, const rt::Value& identity) {
  return rt::node::map({rt::node::pair(rt::node::text("is"), rt::node::text(rt::r_text(identity))),
                        rt::node::pair(rt::node::text("axis"), rt::node::text(rt::r_text(key)))});
}

bool f_dm_axis_segment(const rt::Value& node) {
  return has_kind(node, "map") && !f_dm_is_absent(f_dm_field(node, "axis"));
}

// ---- Order -------------------------------------------------------------------------

rt::Value f_dm_order(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                     const rt::Value& survivors) {
  rt::Budget budget = rt::Budget::unbounded();
  const Versions v = versions(base, ours, theirs, survivors, budget);
  const size_t n = v.survivors.size();
  const Index s(v.survivors, budget);
  const Positions o = surviving(v.ours, s, budget), t = surviving(v.theirs, s, budget);
  const Positions b = v.has_base ? surviving(v.base, s, budget) : Positions();
  const std::vector<char> in_o = flags(n, o, budget), in_t = flags(n, t, budget), in_b = flags(n, b, budget);

  std::vector<char> common(n, 0);
  for (size_t p : o) {
    budget.spend();
    common[p] = in_t[p] && (!v.has_base || in_b[p]);
  }
  const Positions oc = kept_if(o, common, budget), tc = kept_if(t, common, budget);
  const Positions bc = kept_if(b, common, budget);

  Positions agreed;
  const char* from = nullptr;
  if (oc == tc) {
    agreed = oc;
    from = !v.has_base || oc == bc ? "base" : "both";
  } else if (v.has_base && oc == bc) {
    agreed = tc;
    from = "theirs";
  } else if (v.has_base && tc == bc) {
    agreed = oc;
    from = "ours";
  } else {
    return rt::Value::list({rt::node::interned("conflict")});
  }
  const rt::Value from_text = rt::Value::text(from);
  if (agreed.size() == n) return rt::Value::list({rt::node::interned("ok"), keys_at(agreed, survivors, budget), from_text});

  Graph graph{std::vector<Positions>(n), std::vector<size_t>(n, 0)};
  chain(graph, agreed, [](size_t, size_t) { return true; }, budget);
  auto not_both_common = [&common](size_t x, size_t y) { return !(common[x] && common[y]); };
  chain(graph, o, not_both_common, budget);
  chain(graph, t, not_both_common, budget);
  if (v.has_base) {
    auto outside = [&](size_t p) { return !in_o[p] && !in_t[p]; };
    chain(graph, b, [&](size_t x, size_t y) { return outside(x) || outside(y); }, budget);
  }
  const Positions order = topological(graph, v.survivors, budget);
  if (order.size() < n) return rt::Value::list({rt::node::interned("conflict")});
  return rt::Value::list({rt::node::interned("ok"), keys_at(order, survivors, budget), from_text});
}

rt::Value f_dm_order_side(std::string_view take, const rt::Value& base, const rt::Value& ours,
                          const rt::Value& theirs, const rt::Value& survivors) {
  rt::Budget budget = rt::Budget::unbounded();
  const Versions v = versions(base, ours, theirs, survivors, budget);
  const size_t n = v.survivors.size();
  const Index s(v.survivors, budget);
  const Keys* taken = take == "ours" ? &v.ours : take == "theirs" ? &v.theirs : &v.base;

  // R as a singly linked list of survivor positions.
  std::vector<size_t> next(n, kNone);
  std::vector<char> placed(n, 0);
  size_t head = kNone, tail = kNone;
  for (size_t p : surviving(*taken, s, budget)) {
    budget.spend();
    placed[p] = 1;
    (tail == kNone ? head : next[tail]) = p;
    tail = p;
  }
  const std::pair<const Keys*, bool> walks[] = {{&v.ours, take != "ours"},
                                                {&v.theirs, take != "theirs"},
                                                {&v.base, take != "base" && v.has_base}};
  for (const auto& [keys, visit] : walks) {
    if (!visit) continue;
    size_t previous = kNone;
    for (size_t p : surviving(*keys, s, budget)) {
      budget.spend();
      if (!placed[p]) {
        placed[p] = 1;
        if (previous == kNone) {
          next[p] = head;
          head = p;
        } else {
          next[p] = next[previous];
          next[previous] = p;
        }
      }
      previous = p;
    }
  }
  Positions order;
  order.reserve(n);
  for (size_t p = head; p != kNone; p = next[p]) {
    budget.spend();
    order.push_back(p);
  }
  return keys_at(order, survivors, budget);
}

// ---- Rows and operands -------------------------------------------------------------

rt::Value f_dm_rows_value(const rt::Value& rows) {
  rt::Budget budget = rt::Budget::unbounded();
  rt::ValueList values;
  values.reserve(rt::r_list(rows).items().size());
  for (const rt::Value& row : rows.items()) {
    budget.spend();
    values.push_back(slot(row, row_slot::kValue));
  }
  return rt::node::seq(std::move(values));
}

rt::Value f_dm_ordered(const rt::Value& rows, const rt::Value& order) {
  rt::Budget budget = rt::Budget::unbounded();
  Keys keys;
  for (const rt::Value& row : rt::r_list(rows).items()) {
    budget.spend();
    keys.push_back(rt::r_text(slot(row, row_slot::kKey)).text_view());
  }
  const Index index(keys, budget);
  rt::ValueList values;
  for (const rt::Value& k : rt::r_list(order).items()) {
    budget.spend();
    const size_t at = index.find(rt::r_text(k).text_view());
    if (at == kNone) rt::fail("index out of bounds");
    values.push_back(slot(rows.items()[at], row_slot::kValue));
  }
  return rt::node::seq(std::move(values));
}

rt::Value f_dm_order_operand(const rt::Value& table, const rt::Value& survivors) {
  rt::Budget budget = rt::Budget::unbounded();
  const Keys keys = key_views(slot(table, members_slot::kKeys), budget);
  const Index s(key_views(survivors, budget), budget);
  const rt::ValueList& segments = rt::r_list(slot(table, members_slot::kSegments)).items();
  rt::ValueList out;
  for (size_t i = 0; i < keys.size() && i < segments.size(); ++i) {
    budget.spend();
    if (s.holds(keys[i])) out.push_back(segments[i]);
  }
  return rt::node::seq(std::move(out));
}

rt::Value f_dm_axis_operand(const Context& context, const rt::Value& path, const rt::Value& operand) {
  const rt::ValueList& frames = rt::r_list(context.get(context_slot::kAxes)).items();
  if (frames.empty() || f_dm_is_absent(operand)) return operand;
  const rt::Value& frame = frames.back();
  int64_t d = 0;
  if (!rt::to_int64(slot(frame, rec::axis_frame::kDepth), d) || d < 0) return operand;
  const rt::Value& key = rt::r_text(slot(frame, rec::axis_frame::kKey));
  const rt::ValueList& segments = rt::r_list(path).items();
  const size_t at = static_cast<size_t>(d);
  if (segments.size() != at + 1) return operand;
  const rt::Value& last = segments[at];
  if (!has_kind(last, "text") || !rt::eq(slot(last, nd::kPayload), key)) return operand;
  rt::Budget budget = rt::Budget::unbounded();
  rt::ValueList items;
  for (const rt::Value& item : payload_items(operand)) {
    budget.spend();
    items.push_back(is_identifier_segment(item) ? f_dm_axis_node(key, slot(slot(item, tg::kContent), nd::kPayload))
                                                : item);
  }
  return rt::node::seq(std::move(items));
}

// ---- The merge -----------------------------------------------------------------------

rt::Value f_dm_merge_sequence(Context& context, const rt::Value& base, const rt::Value& ours,
                              const rt::Value& theirs, const rt::Value& path, const rt::Value& text,
                              const rt::Value& policies) {
  const rt::Value* tables[3] = {&base, &ours, &theirs};
  Keys keys[3];
  Index indexes[3];
  for (size_t v = 0; v < 3; ++v) {
    keys[v] = key_views(slot(*tables[v], members_slot::kKeys), context.work);
    indexes[v] = Index(keys[v], context.work);
  }
  // Key union: base's keys, then ours' new ones, then theirs' new ones.
  std::vector<std::pair<size_t, size_t>> union_keys;  // [version, position]
  for (size_t i = 0; i < keys[0].size(); ++i) {
    context.work.spend();
    union_keys.emplace_back(0, i);
  }
  for (size_t i = 0; i < keys[1].size(); ++i) {
    context.work.spend();
    if (!indexes[0].holds(keys[1][i])) union_keys.emplace_back(1, i);
  }
  for (size_t i = 0; i < keys[2].size(); ++i) {
    context.work.spend();
    if (!indexes[0].holds(keys[2][i]) && !indexes[1].holds(keys[2][i])) union_keys.emplace_back(2, i);
  }

  const size_t length = rt::r_list(path).items().size();
  const rt::Value scheme =
      length == 0 ? rt::Value::text("auto")
                  : f_dm_rule(policies, path, block_slot::kIdentities, rt::Value::text("auto"));
  bool open = false;
  rt::Value survivors = rt::Value::list(), rows = rt::Value::list();
  for (const auto& [version, position] : union_keys) {
    context.work.spend();
    const rt::Value& key = rt::item_at(slot(*tables[version], members_slot::kKeys), position);
    const std::string_view k = key.text_view();
    rt::Value members[3], segment;
    for (size_t v = 0; v < 3; ++v) {
      const size_t at = indexes[v].find(k);
      if (at == kNone) {
        members[v] = f_dm_absent();
        continue;
      }
      members[v] = rt::item_at(slot(*tables[v], members_slot::kItems), at);
      segment = rt::item_at(slot(*tables[v], members_slot::kSegments), at);
    }
    rt::Value member_path = rt::Value::list();
    member_path.items().reserve(length + 1);
    for (const rt::Value& s : path.items()) member_path.items().push_back(s);
    member_path.items().push_back(segment);
    rt::Value merged = f_dm_merge(context, members[0], members[1], members[2], member_path,
                                  f_dm_segment_text(text, segment), policies, text,
                                  rt::Value::list({scheme, key}), rt::Value::list());
    if (f_dm_is_open(merged)) {
      open = true;
      continue;
    }
    if (f_dm_is_absent(merged)) continue;
    survivors.items().push_back(key);
    rows.items().push_back(rt::Value::list({key, segment, merged}));
  }

  if (open) {
    rt::r_append(context.get(context_slot::kDeferred), slot(f_dm_document_path(context, path, text), dp::kPath));
    return f_dm_rows_value(rows);
  }
  const rt::Value base_keys = context.no_base() ? rt::Value() : slot(base, members_slot::kKeys);
  const rt::Value& ours_keys = slot(ours, members_slot::kKeys);
  const rt::Value& theirs_keys = slot(theirs, members_slot::kKeys);
  const rt::Value outcome = f_dm_order(base_keys, ours_keys, theirs_keys, survivors);
  if (has_kind(outcome, "ok")) {
    const rt::Value& from = slot(outcome, rec::order_outcome::kFrom);
    if (!is_text_value(from, "base")) f_dm_auto(context, path, text, from);
    return f_dm_ordered(rows, slot(outcome, rec::order_outcome::kOrder));
  }

  const rt::Value document = f_dm_document_path(context, path, text);
  const rt::Value id = rt::Value::text("order:" + std::string(rt::r_text(slot(document, dp::kText)).text_view()));
  const rt::Value choice = f_dm_decision(context, id);
  if (choice.is_null()) {
    const rt::Value& conflicts = context.get(context_slot::kConflicts);
    if (static_cast<int64_t>(conflicts.items().size()) >= context.limit(limit_slot::kConflicts)) {
      rt::fail("merge conflict limit exceeded");
    }
    const rt::Value base_operand =
        context.no_base() ? f_dm_absent() : f_dm_axis_operand(context, path, f_dm_order_operand(base, survivors));
    rt::r_append(conflicts, rt::Value::list({id, rt::Value::text("order"), slot(document, dp::kPath),
                                             slot(document, dp::kText),
                                             base_operand,
                                             f_dm_axis_operand(context, path, f_dm_order_operand(ours, survivors)),
                                             f_dm_axis_operand(context, path, f_dm_order_operand(theirs, survivors)),
                                             text}));
    return f_dm_open();
  }
  const rt::Value& take = slot(choice, choice_slot::kTake);
  if (is_text_value(take, "custom")) {
    const Keys survivor_keys = key_views(survivors, context.work);
    const Index survivor_index(survivor_keys, context.work);
    rt::Value custom;
    if (valid_custom(slot(choice, choice_slot::kValue), survivor_keys, survivor_index, custom, context.work)) {
      return f_dm_ordered(rows, custom);
    }
    f_dm_refuse(context, rt::Value::text("order-invalid"), id);
    return f_dm_rows_value(rows);
  }
  if (is_text_value(take, "base") && context.no_base()) {
    f_dm_refuse(context, rt::Value::text("choice-unavailable"), id);
    return f_dm_rows_value(rows);
  }
  if (!is_text_value(take, "ours") && !is_text_value(take, "theirs") && !is_text_value(take, "base")) {
    rt::fail("invalid choice record");
  }
  return f_dm_ordered(rows, f_dm_order_side(rt::r_text(take).text_view(), base_keys, ours_keys, theirs_keys,
                                            survivors));
}

}  // namespace document_merge
