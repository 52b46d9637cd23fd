// A post-order rebuild of a value-node tree on an explicit stack, for the
// respelling passes. Rules decide per node whether it has children, hand
// them out one at a time (so a refusal of a later child comes after the
// earlier children are done, as in a recursive walk), check each finished
// child and build the node's result. Children lie one level deeper than
// their node.
//
// Rules interface:
//   bool open(RebuildFrame& f)                    true: f has f.count children
//                                                  false: f.result is the result
//   rt::Value child(RebuildFrame& f, size_t i)    the i-th child to rebuild
//   void accept(RebuildFrame& f, size_t i, rt::Value&& result)
//   rt::Value close(RebuildFrame& f)              the node's result
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "value/budget.h"
#include "value/value.h"

namespace rich_document_spelling {

struct RebuildFrame {
  rt::Value node;
  int64_t depth = 0;
  size_t count = 0;  // children to rebuild
  size_t done = 0;   // children rebuilt so far
  rt::ValueList outputs;
  std::vector<uint8_t> marks;  // per-child notes of the rules
  int kind = 0;                // the rules' classification of the node
  std::string_view word;       // the rules' word for the node (a view into it)
  bool flag = false;           // a further note of the rules
  rt::Value result;

  RebuildFrame(rt::Value n, int64_t d) : node(std::move(n)), depth(d) {}
};

template <class Rules>
rt::Value rebuild(const rt::Value& root, int64_t depth, Rules& rules) {
  std::vector<RebuildFrame> stack;
  stack.emplace_back(root, depth);
  if (!rules.open(stack.back())) return std::move(stack.back().result);
  rt::Budget work = rt::Budget::unbounded();
  while (true) {
    work.spend();
    RebuildFrame& f = stack.back();
    if (f.done < f.count) {
      RebuildFrame c(rules.child(f, f.done), f.depth + 1);
      if (!rules.open(c)) {
        size_t i = f.done++;
        rules.accept(f, i, std::move(c.result));
        continue;
      }
      stack.push_back(std::move(c));  // f is not used after this
      continue;
    }
    rt::Value result = rules.close(f);
    stack.pop_back();
    if (stack.empty()) return result;
    RebuildFrame& parent = stack.back();
    size_t i = parent.done++;
    rules.accept(parent, i, std::move(result));
  }
}

}  // namespace rich_document_spelling
