// Shared map edits, built on the edit-path operations so that annotations
// and untouched entries are kept exactly as they are.
#include "document/kernel/maps.h"

#include "document/kernel/paths.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// Looks the key up first to choose the edit: an absent key is set as a new entry, a present one is
// replaced through a path of that single key.
Value f_vg_put(const Value& map, const Value& key, const Value& value) {
  if (node::is(f_vk_get(map, key), node::NodeKind::Absent)) return f_vk_set(map, key, value);
  return f_vk_replace(map, Value::list({key}), Value::native(0), value);
}

Value vg_put(const Value& map, std::string_view key, const Value& value) {
  return f_vg_put(map, Value::text(key), value);
}

// An empty name removes the "name" entry rather than storing an empty text; a name that is not a
// text fails in r_text before either edit.
Value f_vg_named(const Value& map, const Value& name) {
  if (rt::r_text(name).text_view().empty()) return vg_without(map, "name");
  return vg_put(map, "name", node::text(name));
}

// Filters the entries in one pass, so the rest keep their order and a repeated key loses every
// occurrence: dropping "a" from a, b, a leaves b. Keys not found are ignored.
Value f_vg_without(const Value& map, const Value& keys) {
  const ValueList& drop = rt::r_list(keys).items();
  const Value& stripped = strip_annotations(map);
  if (!node::is(stripped, node::NodeKind::Map)) rt::fail("Expected a map");
  ValueList kept;
  for (const Value& entry : node_items(stripped)) {
    // Null for a key that is not a text node; such an entry matches nothing in the drop list and
    // is kept.
    const Value* k = text_key(entry_key(entry));
    bool dropped = false;
    for (const Value& d : drop) {
      if (k && rt::eq(*k, d)) {
        dropped = true;
        break;
      }
    }
    if (!dropped) kept.push_back(entry);
  }
  return node::map(std::move(kept));
}

Value vg_without(const Value& map, std::string_view key) {
  return f_vg_without(map, Value::list({Value::text(key)}));
}

}  // namespace velmar
