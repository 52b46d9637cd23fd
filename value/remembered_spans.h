// The spans of one output that a later call may copy instead of writing
// them again: each span holds the node it was written from (so its address
// is not reused while the span lives) and says where its text begins and
// how long it is. Spans are kept by where they begin, so the spans inside
// one follow it; they are found by node, and a caller's test picks among a
// node's spans (the depth, the layout).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "value/value.h"

namespace rt {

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
