/*
 * Keeps maps as lists of pairs, searched linearly from the front.
 */
#include "platform/keyed.h"

#include "value/node.h"

namespace platform::keyed {

void add(rt::Value& map, std::string_view key, rt::Value value) {
  // An existing key is not replaced: with "a" added as 1, then as 2, find gives 1.
  map.items().push_back(rt::Value::list({rt::Value::text(key), std::move(value)}));
}

bool find(const rt::Value& map, std::string_view key, rt::Value& out) {
  if (!map.is_list()) return false;
  for (const rt::Value& pair : map.items()) {
    if (!pair.is_list() || pair.items().size() != 2) continue;
    const rt::Value& k = rt::node::pair_key(pair);
    if (k.is_text() && k.text_view() == key) {
      out = rt::node::pair_value(pair);
      return true;
    }
  }
  return false;
}

rt::Value get(const rt::Value& map, std::string_view key, rt::Value fallback) {
  rt::Value out;
  // The fallback stands in for a missing key, not for an empty stored value.
  return find(map, key, out) ? out : fallback;
}

}  // namespace platform::keyed
