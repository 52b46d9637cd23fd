// Keyed lists: the maps that cross between an editor worker and the
// interface thread (the editor snapshot, the save-begin answer, the
// projection maps). The value model has no map kind, so a map travels as a
// list of [key text, value] pairs in the order the keys were added.
#pragma once

#include <string_view>

#include "value/value.h"

namespace platform::keyed {

// Appends the pair [key, value] to a keyed list.
void add(rt::Value& map, std::string_view key, rt::Value value);
// The value under `key`; false when the list has no such key (or is no
// keyed list at all).
bool find(const rt::Value& map, std::string_view key, rt::Value& out);
// The value under `key`, or `fallback` when there is none.
rt::Value get(const rt::Value& map, std::string_view key, rt::Value fallback = rt::Value());

}  // namespace platform::keyed
