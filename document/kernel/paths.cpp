// Edit paths over value nodes. The walks are iterative: a path's depth is
// bounded only by the document, never by the call stack (the batch
// replacement recurses once per step, on paths of at most kBatchDepth).
#include "document/kernel/paths.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace nd = rt::rec::node;
namespace np = rt::rec::node_pair;

const ValueList& node_items(const Value& n) {
  const ValueList& slots = rt::r_list(n).items();
  if (slots.size() < 2) rt::fail("index out of bounds");
  return rt::r_list(slots[1]).items();
}

const Value& entry_key(const Value& entry) {
  if (!entry.is_list()) rt::fail("index requires list or bytes");
  if (entry.items().size() < 2) rt::fail("index out of bounds");
  return node::pair_key(entry);
}

const Value& entry_value(const Value& entry) {
  entry_key(entry);
  return node::pair_value(entry);
}

const Value* text_key(const Value& key_node) {
  if (node::kind_of(key_node) != node::NodeKind::Text || key_node.items().size() < 2) return nullptr;
  const Value& payload = node::payload(key_node);
  return payload.is_text() ? &payload : nullptr;
}

bool is_annotation(const Value& n) {
  if (!node::tag_is(n, node::kTagAnnotated)) return false;
  const Value& content = node::tag_content(n);
  if (!node::is(content, node::NodeKind::Seq) || content.items().size() < 2) return false;
  const Value& items = node::payload(content);
  return items.is_list() && items.items().size() == 2;
}

const Value& strip_annotations(const Value& n) {
  const Value* current = &n;
  // Only a tagged node can be an annotation; most nodes are not tagged.
  while (node::kind_of(*current) == node::NodeKind::Tagged && is_annotation(*current))
    current = &node::seq_items(node::tag_content(*current))[1];
  return *current;
}

const ValueList& map_entries(const Value& n) {
  static const Value empty = [] {
    Value v = Value::list();
    rt::make_immortal(v);
    return v;
  }();
  const Value& stripped = strip_annotations(n);
  if (node::is(stripped, node::NodeKind::Absent)) return empty.items();
  if (!node::is(stripped, node::NodeKind::Map)) rt::fail("expected map");
  return node_items(stripped);
}

namespace {

// Rebuilds one annotation layer around a new annotated value.
Value rewrap(const Value& layer, Value inner) {
  const Value& annotation = node::seq_items(node::tag_content(layer))[0];
  return node::tagged(node::tag_text(layer), node::seq({annotation, std::move(inner)}));
}

// The node beneath its annotation layers, which `layers` receives outermost
// first; any other tag cannot be edited through.
const Value& below_annotations(const Value& n, std::vector<const Value*>& layers) {
  const Value* current = &n;
  while (node::is(*current, node::NodeKind::Tagged)) {
    if (!is_annotation(*current)) rt::fail("Cannot edit through this tag");
    layers.push_back(current);
    current = &node::seq_items(node::tag_content(*current))[1];
  }
  return *current;
}

// A rebuilt node inside the layers it was found in.
Value rewrapped(const std::vector<const Value*>& layers, Value inner) {
  for (size_t k = layers.size(); k-- > 0;) inner = rewrap(*layers[k], std::move(inner));
  return inner;
}

// The payload of an entry's key node, whatever its kind (f_vk_set and
// f_vk_replace match keys this way).
Value key_payload(const Value& entry) { return rt::r_get(entry_key(entry), Value::native(nd::kPayload)); }

}  // namespace

const Value* vk_find(const Value& n, std::string_view key) {
  const Value& stripped = strip_annotations(n);
  if (!node::is(stripped, node::NodeKind::Map)) return nullptr;
  for (const Value& entry : node_items(stripped)) {
    const Value* k = text_key(entry_key(entry));
    if (k && k->text_view() == key) return &strip_annotations(node::pair_value(entry));
  }
  return nullptr;
}

Value vk_get(const Value& n, std::string_view key) {
  const Value* found = vk_find(n, key);
  return found ? *found : node::absent();
}

Value f_vk_get(const Value& n, const Value& key) {
  if (key.is_text()) return vk_get(n, key.text_view());
  // Text keys compare with the runtime's scalar equality: a non-text key
  // matches none, and a list key fails at the first comparison.
  const Value& stripped = strip_annotations(n);
  if (!node::is(stripped, node::NodeKind::Map)) return node::absent();
  for (const Value& entry : node_items(stripped)) {
    const Value* k = text_key(entry_key(entry));
    if (k && rt::eq(*k, key)) return strip_annotations(node::pair_value(entry));
  }
  return node::absent();
}

Value f_vk_path(const Value& n, const Value& path, const Value& start) {
  const ValueList& steps = rt::r_list(path).items();
  int64_t i = rt::r_index(start, static_cast<int64_t>(steps.size()), true);
  Value current = n;
  for (; i < static_cast<int64_t>(steps.size()); ++i) {
    const Value& step = steps[static_cast<size_t>(i)];
    const Value& stripped = strip_annotations(current);
    if (node::is(stripped, node::NodeKind::Map)) {
      current = f_vk_get(stripped, step);
      continue;
    }
    if (!node::is(stripped, node::NodeKind::Seq)) rt::fail("Path crosses unsupported content");
    Value position = rt::r_decimal(step);
    const ValueList& items = node_items(stripped);
    current = items[static_cast<size_t>(rt::r_index(position, static_cast<int64_t>(items.size())))];
  }
  return current;
}

Value vk_path(const Value& n, const Value& path) { return f_vk_path(n, path, Value::native(0)); }

Value f_vk_set(const Value& n, const Value& key, const Value& value) {
  // Descend through annotation layers, then rebuild them outward.
  std::vector<const Value*> layers;
  const Value* current = &below_annotations(n, layers);
  if (!node::is(*current, node::NodeKind::Map)) rt::fail("Expected a map");
  const ValueList& old = node_items(*current);
  ValueList entries;
  entries.reserve(old.size() + 1);
  bool matched = false;
  for (const Value& entry : old) {
    if (rt::eq(key_payload(entry), key)) {
      entries.push_back(Value::list({node::pair_key(entry), value}));
      matched = true;
    } else {
      entries.push_back(entry);
    }
  }
  if (!matched) entries.push_back(Value::list({node::text(rt::r_text(key)), value}));
  return rewrapped(layers, node::map(std::move(entries)));
}

Value vk_set(const Value& n, std::string_view key, const Value& value) {
  return f_vk_set(n, Value::text(key), value);
}

Value f_vk_replace(const Value& n, const Value& path, const Value& start, const Value& replacement) {
  const ValueList& steps = rt::r_list(path).items();
  int64_t i = rt::r_index(start, static_cast<int64_t>(steps.size()), true);
  // Walk down, remembering how to rebuild each level.
  struct Level {
    Value node;
    enum { Annotation, MapEntry, SeqItem } how;
    size_t index;  // entry or item index
    size_t step;   // the path step taken at this level
  };
  std::vector<Level> levels;
  Value current = n;
  while (i < static_cast<int64_t>(steps.size())) {
    const Value& step = steps[static_cast<size_t>(i)];
    if (node::is(current, node::NodeKind::Tagged)) {
      if (!is_annotation(current)) rt::fail("Cannot edit through this tag");
      levels.push_back({current, Level::Annotation, 0, static_cast<size_t>(i)});
      current = node::seq_items(node::tag_content(current))[1];
      continue;
    }
    if (node::is(current, node::NodeKind::Map)) {
      if (node::is(f_vk_get(current, step), node::NodeKind::Absent)) rt::fail("Unknown field");
      const ValueList& entries = node_items(current);
      size_t first = entries.size();
      for (size_t k = 0; k < entries.size(); ++k) {
        if (rt::eq(key_payload(entries[k]), step)) {
          first = k;
          break;
        }
      }
      levels.push_back({current, Level::MapEntry, first, static_cast<size_t>(i)});
      current = node::pair_value(entries[first]);
      ++i;
      continue;
    }
    if (node::is(current, node::NodeKind::Seq)) {
      Value position = rt::r_decimal(step);
      const ValueList& items = node_items(current);
      if (!position.is_native() || position.as_native() < 0 ||
          position.as_native() >= static_cast<int64_t>(items.size())) {
        rt::fail("Unknown position");
      }
      auto index = static_cast<size_t>(position.as_native());
      levels.push_back({current, Level::SeqItem, index, static_cast<size_t>(i)});
      current = items[index];
      ++i;
      continue;
    }
    rt::fail("Cannot replace unsupported content");
  }
  // At the target: an annotated old node keeps its layers around a bare new node.
  Value result = replacement;
  if (!is_annotation(replacement)) {
    std::vector<const Value*> target_layers;
    const Value* t = &current;
    while (is_annotation(*t)) {
      target_layers.push_back(t);
      t = &node::seq_items(node::tag_content(*t))[1];
    }
    for (size_t k = target_layers.size(); k-- > 0;) result = rewrap(*target_layers[k], std::move(result));
  }
  // Rebuild upward.
  for (size_t k = levels.size(); k-- > 0;) {
    const Level& level = levels[k];
    switch (level.how) {
      case Level::Annotation: result = rewrap(level.node, std::move(result)); break;
      case Level::SeqItem: {
        ValueList items = node_items(level.node);
        items[level.index] = std::move(result);
        result = node::seq(std::move(items));
        break;
      }
      case Level::MapEntry: {
        // Every entry whose key payload equals the step is rebuilt. A second
        // match needs keys of different kinds with one payload (the integer
        // key 5 beside the text key "5"); it is rare and rebuilt on its own.
        const ValueList& old = node_items(level.node);
        const Value& step = steps[level.step];
        ValueList entries;
        entries.reserve(old.size());
        for (size_t e = 0; e < old.size(); ++e) {
          if (e == level.index) {
            entries.push_back(Value::list({node::pair_key(old[e]), result}));
          } else if (e > level.index && rt::eq(key_payload(old[e]), step)) {
            Value rebuilt = f_vk_replace(node::pair_value(old[e]), path,
                                         Value::native(static_cast<int64_t>(level.step) + 1), replacement);
            entries.push_back(Value::list({node::pair_key(old[e]), std::move(rebuilt)}));
          } else {
            entries.push_back(old[e]);
          }
        }
        result = node::map(std::move(entries));
        break;
      }
    }
  }
  return result;
}

Value vk_replace(const Value& n, const Value& path, const Value& replacement) {
  return f_vk_replace(n, path, Value::native(0), replacement);
}

namespace {

// Paths longer than this are replaced one after another: the walk below
// recurses once per step.
constexpr size_t kBatchDepth = 32;

using Edits = std::vector<std::pair<Value, Value>>;

// The edits of `group` (indexes into `edits`) applied to `n`, whose path
// steps before `depth` they all took. Raises whenever any of them would.
Value replace_group(const Value& n, const Edits& edits, const std::vector<size_t>& group, size_t depth) {
  auto steps_of = [&](size_t e) -> const ValueList& { return rt::r_list(edits[e].first).items(); };
  auto in_turn = [&] {
    Value current = n;
    for (size_t e : group)
      current = f_vk_replace(current, edits[e].first, Value::native(static_cast<int64_t>(depth)), edits[e].second);
    return current;
  };
  bool ends_here = false;
  for (size_t e : group) ends_here = ends_here || steps_of(e).size() == depth;
  // A path that ends where another goes on, or twice at one node.
  if (ends_here) return in_turn();
  std::vector<const Value*> layers;
  const Value* current = &below_annotations(n, layers);
  Value result;
  if (node::is(*current, node::NodeKind::Map)) {
    // Every step is matched against every entry's key payload, as the
    // single replacement matches it; keys that are not plain texts (where
    // that comparison may differ from text equality) take the slow road.
    const ValueList& entries = node_items(*current);
    struct Step {
      std::vector<size_t> edits;
      bool found = false;
    };
    std::unordered_map<std::string_view, Step> by_step;
    bool plain = true;
    for (size_t e : group) {
      const Value& step = steps_of(e)[depth];
      plain = plain && step.is_text();
      if (plain) by_step[step.text_view()].edits.push_back(e);
    }
    for (const Value& entry : entries) plain = plain && text_key(entry_key(entry)) != nullptr;
    if (!plain) return in_turn();
    ValueList rebuilt;
    rebuilt.reserve(entries.size());
    for (const Value& entry : entries) {
      auto found = by_step.find(text_key(entry_key(entry))->text_view());
      if (found == by_step.end()) {
        rebuilt.push_back(entry);
        continue;
      }
      // Every entry of the key is rebuilt, as one replacement rebuilds them.
      found->second.found = true;
      Value inner = replace_group(node::pair_value(entry), edits, found->second.edits, depth + 1);
      rebuilt.push_back(Value::list({node::pair_key(entry), std::move(inner)}));
    }
    for (const auto& [step, edits_of_step] : by_step)
      if (!edits_of_step.found) rt::fail("Unknown field");
    result = node::map(std::move(rebuilt));
  } else if (node::is(*current, node::NodeKind::Seq)) {
    const ValueList& items = node_items(*current);
    std::unordered_map<size_t, std::vector<size_t>> by_position;
    for (size_t e : group) {
      Value position = rt::r_decimal(steps_of(e)[depth]);
      if (!position.is_native() || position.as_native() < 0 ||
          position.as_native() >= static_cast<int64_t>(items.size()))
        rt::fail("Unknown position");
      by_position[static_cast<size_t>(position.as_native())].push_back(e);
    }
    ValueList rebuilt = items;
    for (const auto& [index, inner] : by_position) rebuilt[index] = replace_group(items[index], edits, inner, depth + 1);
    result = node::seq(std::move(rebuilt));
  } else {
    rt::fail("Cannot replace unsupported content");
  }
  return rewrapped(layers, std::move(result));
}

}  // namespace

Value vk_replace_all(const Value& n, const Edits& edits) {
  bool shallow = true;
  for (const auto& [path, replacement] : edits) shallow = shallow && rt::r_list(path).items().size() <= kBatchDepth;
  if (shallow && !edits.empty()) {
    std::vector<size_t> all(edits.size());
    for (size_t e = 0; e < edits.size(); ++e) all[e] = e;
    try {
      return replace_group(n, edits, all, 0);
    } catch (const rt::ArgumentError&) {
      // Which edit fails first, and with what message, is the sequence's.
    }
  }
  Value current = n;
  for (const auto& [path, replacement] : edits) current = vk_replace(current, path, replacement);
  return current;
}

Value f_vk_extend(const Value& list, const Value& item) {
  ValueList items = rt::r_list(list).items();
  items.push_back(item);
  return Value::list(std::move(items));
}

Value f_vk_same_path(const Value& a, const Value& b) {
  int64_t n = rt::r_length(a).as_native();
  if (n != rt::r_length(b).as_native()) return Value::boolean(false);
  for (int64_t i = 0; i < n; ++i) {
    if (!rt::eq(rt::r_get(a, Value::native(i)), rt::r_get(b, Value::native(i)))) return Value::boolean(false);
  }
  return Value::boolean(true);
}

Value f_vk_map(const Value& pairs) {
  ValueList entries;
  for (const Value& p : rt::r_list(pairs).items()) {
    entries.push_back(
        Value::list({node::text(rt::r_get(p, Value::native(np::kKey))), rt::r_get(p, Value::native(np::kValue))}));
  }
  return node::map(std::move(entries));
}

Value f_vk_sym(const Value& word) { return node::tagged(node::kTagSymbol, node::text(word)); }

}  // namespace velmar
