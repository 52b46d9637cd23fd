// The value nodes of the database image and journal: every runtime value of
// an engine record becomes a node by its kind, and back. Engine records hold
// only null, booleans, integers, texts, byte strings and lists (floats are
// IEEE bit patterns held as integers).
#pragma once

#include <string_view>

#include "value/runtime.h"

namespace pg_library {

rt::Value f_im_node(const rt::Value& value);   // "expected list" for any other kind
rt::Value f_im_map(const rt::Value& pairs);    // [[key text, node]...], order kept
rt::Value f_im_seq(const rt::Value& nodes);
rt::Value f_im_label();                        // "brastel/postgres-image/v0"

// Readers of a decoded image or journal record.
rt::Value f_im_get(const rt::Value& map_node, const rt::Value& key);      // "database image lacks " + key
rt::Value f_im_get_opt(const rt::Value& map_node, const rt::Value& key);  // or ["null"]
rt::Value f_im_value(const rt::Value& node);  // "unexpected node in database image: " + kind

inline constexpr std::string_view kImageFormat = "brastel/postgres-image/v0";

}  // namespace pg_library
