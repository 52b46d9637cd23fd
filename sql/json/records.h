// The records of the JSON stage, with every slot named: json_node (a read
// JSON text), jsonb_value (a jsonb value) and the error holder of the
// editing operations. The JSON path tree's slots are named in path.h.
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library::rec {

// json_node: [kind, start, end, payload]; offsets count code points, end
// exclusive; the payload is the member list [key, node] (object), the item
// list (array), the decoded text (string) or null.
namespace json_node {
inline constexpr size_t kKind = 0, kStart = 1, kEnd = 2, kPayload = 3;
inline const rt::Value& kind(const rt::Value& r) { return rt::item_at(r, kKind); }
inline const rt::Value& start(const rt::Value& r) { return rt::item_at(r, kStart); }
inline const rt::Value& end(const rt::Value& r) { return rt::item_at(r, kEnd); }
inline const rt::Value& payload(const rt::Value& r) { return rt::item_at(r, kPayload); }
}  // namespace json_node

// A member of an object, json_node or jsonb_value alike: [key text, value].
namespace json_member {
inline constexpr size_t kKey = 0, kValue = 1;
inline const rt::Value& key(const rt::Value& r) { return rt::item_at(r, kKey); }
inline const rt::Value& value(const rt::Value& r) { return rt::item_at(r, kValue); }
}  // namespace json_member

// jsonb_value: [kind tag, payload]; the tag is one of "o", "a", "s", "n",
// "t", "f", "z"; the payload is the member list, the element list, the
// text or the sql_numeric, and absent for the three words.
namespace jsonb {
inline constexpr size_t kKind = 0, kPayload = 1;
inline const rt::Value& kind(const rt::Value& r) { return rt::item_at(r, kKind); }
inline const rt::Value& payload(const rt::Value& r) { return rt::item_at(r, kPayload); }
}  // namespace jsonb

// The one-slot error holder the editing operations fill.
namespace error_holder {
inline constexpr size_t kError = 0;
inline const rt::Value& error(const rt::Value& r) { return rt::item_at(r, kError); }
}  // namespace error_holder

// A token of jsonb_pretty's walk: [kind, argument?]; "bo", "eo", "ea" bare,
// "ba" with the raw flag, "k" with a key, "v" and "e" with a scalar.
namespace jb_token {
inline constexpr size_t kKind = 0, kArgument = 1;
inline const rt::Value& kind(const rt::Value& r) { return rt::item_at(r, kKind); }
inline const rt::Value& argument(const rt::Value& r) { return rt::item_at(r, kArgument); }
}  // namespace jb_token

}  // namespace pg_library::rec
