// What the axis merge needs of vectors and locations: integer typed arrays
// written back with their tag, the nodes a policy pattern designates below a
// node, a node put in place at a located path, and maps built in canonical
// key order. Walks keep their own stacks; nothing here changes its
// arguments.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/bigint.h"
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

// An index segment is an integer node, which lets f_dm_replace_at tell it from the text key of a
// map entry.
rt::Value index_segment(size_t i) { return rt::node::integer_text(std::to_string(i)); }

// The path is copied because the entries of one map or sequence each extend the same parent path
// in f_dm_locate.
rt::Value extended(const rt::Value& path, const rt::Value& segment) {
  rt::Value out = rt::Value::list(rt::ValueList(rt::r_list(path).items()));
  out.items().push_back(segment);
  return out;
}

// Pairs [key node, value node] sorted stably by the key nodes' encodings.
// Text keys need no encoding: their encodings order by length first (the
// head grows with the length), then by the UTF-8 bytes.
rt::Value sorted_map(rt::ValueList pairs) {
  rt::Budget budget = rt::Budget::unbounded();
  // One key that is not a text is enough to have the keys compared by their encodings.
  bool texts = true;
  for (const rt::Value& pair : pairs) {
    budget.spend();
    const rt::Value& key = slot(pair, np::kKey);
    texts = texts && has_kind(key, "text") && slot(key, nd::kPayload).is_text();
  }
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    budget.spend();
    // Each key is encoded once and not at every comparison; the position beside it leads back to
    // its pair after sorting.
    order.emplace_back(texts ? std::string() : rt::encode(slot(pairs[i], np::kKey)), i);
  }
  auto text_of = [&](size_t i) { return slot(slot(pairs[i], np::kKey), nd::kPayload).text_view(); };
  if (texts) {
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      const std::string_view x = text_of(a.second), y = text_of(b.second);
      return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
  } else {
    // std::string compares bytes as unsigned values and puts a prefix before the longer string.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  rt::ValueList out;
  out.reserve(pairs.size());
  for (const auto& o : order) out.push_back(pairs[o.second]);
  return rt::node::map(std::move(out));
}

}  // namespace

// Two to the power n: 10 gives 1024, and zero or a negative n gives 1.
rt::Value f_dm_power(int64_t n) {
  if (n <= 0) return rt::Value::integer(1);
  return rt::integer_pow(rt::Value::integer(2), static_cast<uint64_t>(n));
}

// The tag gives the layout. For 69, 69 % 4 = 1 means two bytes per element, 69 % 8 = 5 means
// little-endian, and below 72 means unsigned. Null is the answer as soon as one element is no
// integer or does not fit; no elements give an empty byte string. The callers in the axis merge
// pass no negative tag.
rt::Value f_dm_integer_array(int64_t tag, const rt::Value& elements) {
  const size_t width = size_t{1} << (tag % 4);
  const bool little = tag % 8 >= 4;
  const bool is_signed = tag >= 72;
  const unsigned bits = static_cast<unsigned>(8 * width);
  std::string out;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& element : rt::r_list(elements).items()) {
    budget.spend();
    if (!has_kind(element, "int")) return rt::Value();
    const rt::Value v = rt::r_decimal(slot(element, nd::kPayload));
    uint64_t word = 0;
    if (is_signed) {
      int64_t n = 0;
      if (!rt::to_int64(v, n)) return rt::Value();
      // With 16 bits the range is -32768 to 32767. For 64 bits the conversion above has already
      // settled the range.
      if (bits < 64 && (n < -(int64_t{1} << (bits - 1)) || n >= (int64_t{1} << (bits - 1)))) return rt::Value();
      word = static_cast<uint64_t>(n);
    } else {
      if (rt::is_negative(v) || !rt::to_uint64(v, word)) return rt::Value();
      // With 8 bits, 255 passes and 256 does not. The test on bits comes first because shifting a
      // 64-bit value by 64 is undefined.
      if (bits < 64 && word >= (uint64_t{1} << bits)) return rt::Value();
    }
    char octets[8];
    // The low byte is taken first, so -2 in two bytes gives fe ff, and the reversal makes it ff fe
    // for a big-endian tag.
    for (size_t i = 0; i < width; ++i) octets[i] = static_cast<char>((word >> (8 * i)) & 0xff);
    if (!little) std::reverse(octets, octets + width);
    out.append(octets, width);
  }
  return rt::node::tagged(static_cast<uint64_t>(tag), rt::node::bytes(out));
}

// Walks from start along the pattern, beginning at segment from, and appends [path, node,
// container] to results for each match. The caller's list is filled in place and also returned. A
// step that fits nothing simply ends that branch.
rt::Value f_dm_locate(const rt::Value& start, const rt::Value& pattern, size_t from, const rt::Value& path,
                      const rt::Value& container, const rt::Value& results) {
  struct Visit {
    rt::Value node;
    size_t i;
    rt::Value path, container;
  };
  const rt::ValueList& segments = rt::r_list(pattern).items();
  rt::Budget budget = rt::Budget::unbounded();
  std::vector<Visit> stack{{start, from, path, container}};
  std::vector<Visit> next;
  while (!stack.empty()) {
    Visit v = std::move(stack.back());
    stack.pop_back();
    budget.spend();
    if (v.i >= segments.size()) {
      // The node is reported with its annotations still on, while the steps further down look
      // through them.
      rt::r_append(results, rt::Value::list({v.path, v.node, v.container}));
      continue;
    }
    const rt::Value inner = f_dp_inner(v.node);
    const rt::Value& s = segments[v.i];
    const std::string_view kind = slot(s, rec::pattern_step::kKind).text_view();
    const bool any = kind == "any";
    next.clear();
    // The "any" step matches zero or more levels. The same node goes on to the next segment, and
    // its children stay on this one, so "any" followed by an exact "x" finds an "x" at the top as
    // well as deeper ones.
    if (any) next.push_back({v.node, v.i + 1, v.path, v.container});
    const size_t step = any ? v.i : v.i + 1;
    if (has_kind(inner, "map") && kind != "member") {
      for (const rt::Value& pair : payload_items(inner)) {
        budget.spend();
        const rt::Value& key = slot(pair, np::kKey);
        if (!has_kind(key, "text")) continue;
        if (kind == "exact" && !rt::eq(slot(key, nd::kPayload), slot(s, rec::pattern_step::kText))) continue;
        next.push_back({slot(pair, np::kValue), step, extended(v.path, key), inner});
      }
    } else if (has_kind(inner, "seq") && (any || kind == "member")) {
      const rt::ValueList& items = payload_items(inner);
      for (size_t k = 0; k < items.size(); ++k) {
        budget.spend();
        next.push_back({items[k], step, extended(v.path, index_segment(k)), inner});
      }
    }
    // The stack is popped from its end, so pushing in reverse visits the first child first, and
    // the results come in document order.
    for (size_t k = next.size(); k-- > 0;) stack.push_back(std::move(next[k]));
  }
  return results;
}

// Answers a copy of start with the node at the path replaced. If a key is missing or an index is
// out of range, the replacement is not used and the content stays as it was. With no segments
// left, the replacement itself is the answer.
rt::Value f_dm_replace_at(const rt::Value& start, const rt::Value& path, size_t from, const rt::Value& replacement) {
  // Down the path, one frame per layer passed; then the new node is put
  // back up through every frame.
  struct Frame {
    rt::Value node;  // the annotated value, map or sequence passed
    size_t at;       // the entry or item replaced; unused for an annotation
  };
  const rt::ValueList& segments = rt::r_list(path).items();
  rt::Budget budget = rt::Budget::unbounded();
  std::vector<Frame> frames;
  rt::Value current = start;
  size_t i = from;
  bool found = true;
  while (i < segments.size()) {
    budget.spend();
    // An annotation uses up no segment, as paths from f_dm_locate do not mention it. i therefore
    // stays put while the walk steps inside.
    if (is_annotated(current)) {
      frames.push_back({current, 0});
      current = rec::annotated::inner(slot(slot(current, tg::kContent), nd::kPayload));
      continue;
    }
    const rt::Value& g = segments[i];
    if (has_kind(current, "map")) {
      // Keys of a read map are distinct: the first equal key is the one.
      const rt::ValueList& pairs = payload_items(current);
      size_t at = pairs.size();
      for (size_t k = 0; k < pairs.size() && at == pairs.size(); ++k) {
        budget.spend();
        if (f_dp_same(slot(pairs[k], np::kKey), g)) at = k;
      }
      if (at == pairs.size()) {
        found = false;
        break;
      }
      frames.push_back({current, at});
      current = slot(pairs[at], np::kValue);
      ++i;
      continue;
    }
    // A segment that cannot address this kind of node fails outright, unlike a missing key or
    // index, which only ends the search.
    if (!has_kind(current, "seq") || !has_kind(g, "int")) rt::fail("axis location is not addressable");
    const rt::ValueList& items = payload_items(current);
    int64_t n = -1;
    if (!rt::to_int64(rt::r_decimal(slot(g, nd::kPayload)), n) || n < 0 || static_cast<size_t>(n) >= items.size()) {
      found = false;
      break;
    }
    frames.push_back({current, static_cast<size_t>(n)});
    current = items[static_cast<size_t>(n)];
    ++i;
  }
  if (found) current = replacement;
  // From the innermost frame outwards, each layer is copied with its one changed part. Layers off
  // the path are taken over as they are.
  for (size_t k = frames.size(); k-- > 0;) {
    budget.spend();
    const Frame& f = frames[k];
    if (is_annotated(f.node)) {
      const rt::Value& annotations = rec::annotated::annotations(slot(slot(f.node, tg::kContent), nd::kPayload));
      current = rt::node::tagged(rt::node::kTagAnnotated, rt::node::seq({annotations, current}));
    } else if (has_kind(f.node, "map")) {
      rt::ValueList pairs(payload_items(f.node));
      // The key and the place of the entry are kept, so the map's key order holds without sorting.
      pairs[f.at] = rt::node::pair(slot(pairs[f.at], np::kKey), current);
      current = rt::node::map(std::move(pairs));
    } else {
      rt::ValueList items(payload_items(f.node));
      items[f.at] = current;
      current = rt::node::seq(std::move(items));
    }
  }
  return current;
}

// Sets, replaces or removes one text key: the old entry is dropped first, and an absent value is
// not put back. Setting "n" to 5 in {"n": 3, "ids": []} gives {"n": 5, "ids": []}. The result is
// sorted again, so the new entry may go at the end here.
rt::Value f_dm_with_key(const rt::Value& map, std::string_view key, const rt::Value& value) {
  rt::ValueList pairs;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& pair : payload_items(map)) {
    budget.spend();
    const rt::Value& k = slot(pair, np::kKey);
    if (has_kind(k, "text") && slot(k, nd::kPayload).text_view() == key) continue;
    pairs.push_back(pair);
  }
  if (!has_kind(value, "absent")) pairs.push_back(rt::node::pair(rt::node::text(key), value));
  return sorted_map(std::move(pairs));
}

rt::Value f_dm_canonical_map(const rt::Value& pairs) { return sorted_map(rt::ValueList(rt::r_list(pairs).items())); }

}  // namespace document_merge
