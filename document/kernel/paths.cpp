// Edit paths over value nodes. The walks are iterative: a path's depth is
// bounded only by the document, never by the call stack.
#include "document/kernel/paths.h"

#include <string_view>

#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

bool is_annotated(const Value& n) { return node::tag_is(n, node::kTagAnnotated); }

// Rebuilds one annotation layer around a new annotated value.
Value rewrap(const Value& layer, Value inner) {
  const Value& annotation = node::seq_items(node::tag_content(layer))[0];
  return node::tagged(layer.items()[1], node::seq({annotation, std::move(inner)}));
}

// Position step: canonical decimal text.
Value position_of(const Value& step) { return rt::r_decimal(step); }

bool key_matches(const Value& entry, std::string_view key) {
  const Value& k = entry.items()[0];
  return node::kind_of(k) == node::NodeKind::Text && k.items()[1].text_view() == key;
}

}  // namespace

const Value& strip_annotations(const Value& n) {
  const Value* current = &n;
  while (is_annotated(*current)) current = &node::seq_items(node::tag_content(*current))[1];
  return *current;
}

Value vk_get(const Value& n, std::string_view key) {
  const Value& stripped = strip_annotations(n);
  if (!node::is(stripped, node::NodeKind::Map)) return node::absent();
  for (const Value& entry : node::map_pairs(stripped)) {
    if (key_matches(entry, key)) return strip_annotations(entry.items()[1]);
  }
  return node::absent();
}

Value f_vk_get(const Value& n, const Value& key) {
  if (key.is_text()) return vk_get(n, key.text_view());
  // Text keys compare with the runtime's scalar equality: a non-text key
  // matches none, and a list key fails at the first comparison.
  const Value& stripped = strip_annotations(n);
  if (!node::is(stripped, node::NodeKind::Map)) return node::absent();
  for (const Value& entry : node::map_pairs(stripped)) {
    const Value& k = entry.items()[0];
    if (node::kind_of(k) == node::NodeKind::Text && rt::eq(k.items()[1], key)) {
      return strip_annotations(entry.items()[1]);
    }
  }
  return node::absent();
}

Value f_vk_path(const Value& n, const Value& path, const Value& start) {
  const ValueList& steps = rt::r_list(path).items();
  int64_t i = rt::r_index(start, static_cast<int64_t>(steps.size()), true);
  Value current = n;
  for (; i < static_cast<int64_t>(steps.size()); ++i) {
    const Value& step = steps[static_cast<size_t>(i)];
    Value stripped = strip_annotations(current);
    if (node::is(stripped, node::NodeKind::Map)) {
      current = f_vk_get(stripped, step);
      continue;
    }
    if (!node::is(stripped, node::NodeKind::Seq)) rt::fail("Path crosses unsupported content");
    Value position = position_of(step);
    current = rt::r_get(node::payload(stripped), position);
  }
  return current;
}

Value vk_path(const Value& n, const Value& path) { return f_vk_path(n, path, Value::native(0)); }

Value f_vk_set(const Value& n, const Value& key, const Value& value) {
  // Descend through annotation layers, then rebuild them outward.
  std::vector<const Value*> layers;
  const Value* current = &n;
  while (node::is(*current, node::NodeKind::Tagged)) {
    if (!is_annotated(*current)) rt::fail("Cannot edit through this tag");
    layers.push_back(current);
    current = &node::seq_items(node::tag_content(*current))[1];
  }
  if (!node::is(*current, node::NodeKind::Map)) rt::fail("Expected a map");
  ValueList entries;
  const ValueList& old = node::map_pairs(*current);
  entries.reserve(old.size() + 1);
  bool matched = false;
  for (const Value& entry : old) {
    if (rt::eq(rt::r_get(entry.items()[0], Value::native(1)), key)) {
      entries.push_back(Value::list({entry.items()[0], value}));
      matched = true;
    } else {
      entries.push_back(entry);
    }
  }
  if (!matched) entries.push_back(Value::list({node::text(rt::r_text(key)), value}));
  Value result = node::map(std::move(entries));
  for (size_t k = layers.size(); k-- > 0;) result = rewrap(*layers[k], std::move(result));
  return result;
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
      if (!is_annotated(current)) rt::fail("Cannot edit through this tag");
      levels.push_back({current, Level::Annotation, 0, static_cast<size_t>(i)});
      current = node::seq_items(node::tag_content(current))[1];
      continue;
    }
    if (node::is(current, node::NodeKind::Map)) {
      if (node::is(f_vk_get(current, step), node::NodeKind::Absent)) rt::fail("Unknown field");
      const ValueList& entries = node::map_pairs(current);
      size_t first = entries.size();
      for (size_t k = 0; k < entries.size(); ++k) {
        if (rt::eq(rt::r_get(entries[k].items()[0], Value::native(1)), step)) {
          first = k;
          break;
        }
      }
      levels.push_back({current, Level::MapEntry, first, static_cast<size_t>(i)});
      current = entries[first].items()[1];
      ++i;
      continue;
    }
    if (node::is(current, node::NodeKind::Seq)) {
      Value position = position_of(step);
      const ValueList& items = node::seq_items(current);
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
  if (!is_annotated(replacement)) {
    std::vector<Value> target_layers;
    const Value* t = &current;
    while (is_annotated(*t)) {
      target_layers.push_back(*t);
      t = &node::seq_items(node::tag_content(*t))[1];
    }
    for (size_t k = target_layers.size(); k-- > 0;) result = rewrap(target_layers[k], std::move(result));
  }
  // Rebuild upward.
  for (size_t k = levels.size(); k-- > 0;) {
    const Level& level = levels[k];
    switch (level.how) {
      case Level::Annotation: result = rewrap(level.node, std::move(result)); break;
      case Level::SeqItem: {
        ValueList items = node::seq_items(level.node);
        items[level.index] = std::move(result);
        result = node::seq(std::move(items));
        break;
      }
      case Level::MapEntry: {
        // Every entry whose key payload equals the step is rebuilt; a second
        // match (keys of different kinds with one payload) is rare and takes
        // the recursive road.
        const ValueList& old = node::map_pairs(level.node);
        const Value& step = steps[level.step];
        ValueList entries;
        entries.reserve(old.size());
        for (size_t e = 0; e < old.size(); ++e) {
          if (e == level.index) {
            entries.push_back(Value::list({old[e].items()[0], result}));
          } else if (e > level.index && rt::eq(rt::r_get(old[e].items()[0], Value::native(1)), step)) {
            Value rebuilt = f_vk_replace(old[e].items()[1], path,
                                         Value::native(static_cast<int64_t>(level.step) + 1), replacement);
            entries.push_back(Value::list({old[e].items()[0], std::move(rebuilt)}));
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
    entries.push_back(Value::list({node::text(rt::r_get(p, Value::native(0))), rt::r_get(p, Value::native(1))}));
  }
  return node::map(std::move(entries));
}

Value f_vk_sym(const Value& word) { return node::tagged(node::kTagSymbol, node::text(word)); }

}  // namespace velmar
