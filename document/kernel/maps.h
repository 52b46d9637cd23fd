// Map edits that the whole document library shares: put a key (appending a
// new one, replacing an existing one in place with its annotations kept),
// name a subject by its schema identifier, and drop keys.
#pragma once

#include <string_view>

#include "value/value.h"

namespace velmar {

// The key absent (by f_vk_get): appended through f_vk_set; present: its value
// replaced in place through f_vk_replace along [key].
rt::Value f_vg_put(const rt::Value& map, const rt::Value& key, const rt::Value& value);
// Puts the text node `name` under "name", or removes "name" when it is empty.
rt::Value f_vg_named(const rt::Value& map, const rt::Value& name);
// The map (annotations seen through) without the entries whose text key is
// one of `keys`; the rest keep their order.
rt::Value f_vg_without(const rt::Value& map, const rt::Value& keys);

// C++ forms.
rt::Value vg_put(const rt::Value& map, std::string_view key, const rt::Value& value);
rt::Value vg_without(const rt::Value& map, std::string_view key);

}  // namespace velmar
