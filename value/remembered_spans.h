// The spans of one output that a later call may copy instead of writing
// them again: each span holds the node it was written from (so its address
// is not reused while the span lives) and says where its text begins and
// how long it is. Spans are kept by where they begin, so the spans inside
// one follow it; they are found by node, and a caller's test picks among a
// node's spans (the depth, the layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "value/value.h"

namespace rt {

// A long frozen sequence is remembered in runs of its items too, so that a
// copy of it with some items changed reuses the runs it shares. Runs are
// cut by the items themselves: a run ends after an item whose address picks
// it (one in 2^kRunSpreadBits), so that an item put in or taken out moves
// only the ends of the runs beside it, and it holds at least kRunLeast and
// at most kRunMost items. Whoever reuses a run must find its items to be the
// very same frozen nodes, one by one (same_items), and hold the list they
// were read from, so that no address among them is reused meanwhile.
inline constexpr size_t kRunList = 64;  // sequences of this many items are walked in runs
inline constexpr size_t kRunLeast = 16, kRunMost = 128;
inline constexpr unsigned kRunSpreadBits = 5;

// Whether a run of `items` items that ends with `last` ends there.
inline bool ends_run(const Value& last, size_t items) noexcept {
  if (items >= kRunMost) return true;
  if (items < kRunLeast) return false;
  auto address = reinterpret_cast<uintptr_t>(last.object());
  return ((address >> 4) * 0x9E3779B97F4A7C15ULL) >> (64 - kRunSpreadBits) == 0;
}

inline bool same_items(const Value* a, const Value* b, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    if (!a[i].same(b[i])) return false;
  }
  return true;
}

template <typename Span>
struct RememberedSpans {
  std::vector<Span> spans;
  std::unordered_map<const Object*, std::vector<size_t>> by_node;

  // The spans of the next output, in the order they begin.
  void keep(std::vector<Span> made) {
    spans = std::move(made);
    by_node.clear();
    for (size_t i = 0; i < spans.size(); ++i) by_node[spans[i].node.object()].push_back(i);
  }
  // The first span of `node` that `fits`, or null.
  template <typename Fits>
  const Span* find(const Value& node, Fits fits) const {
    auto found = by_node.find(node.object());
    if (found == by_node.end()) return nullptr;
    for (size_t i : found->second) {
      if (fits(spans[i])) return &spans[i];
    }
    return nullptr;
  }
  // The spans inside `outer`, its own first.
  std::pair<const Span*, const Span*> within(const Span& outer) const {
    const Span* end = &outer;
    const Span* last = spans.data() + spans.size();
    while (end != last && end->at < outer.at + outer.length) ++end;
    return {&outer, end};
  }
};

}  // namespace rt
