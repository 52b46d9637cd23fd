// Edit paths: finding, reading and rebuilding nodes of a document. Paths are
// lists of steps (a text key at a map, a canonical decimal position at a
// sequence). Annotations (tag 70101) are seen through and kept around
// replaced values; every other tag stops a path. Only the nodes along a path
// are rebuilt; everything else is shared with the input.
//
// Documents reach the library from hosts, stores and peers, so no reader here
// trusts a node's shape: a malformed node fails with the runtime's kind
// messages ("index out of bounds", "expected list", ...), never undefined
// behaviour.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "value/value.h"

namespace velmar {

rt::Value f_vk_path(const rt::Value& node, const rt::Value& path, const rt::Value& start);
rt::Value f_vk_get(const rt::Value& node, const rt::Value& key);
rt::Value f_vk_set(const rt::Value& node, const rt::Value& key, const rt::Value& value);
rt::Value f_vk_replace(const rt::Value& node, const rt::Value& path, const rt::Value& start,
                       const rt::Value& replacement);
rt::Value f_vk_extend(const rt::Value& list, const rt::Value& item);
rt::Value f_vk_same_path(const rt::Value& a, const rt::Value& b);
rt::Value f_vk_map(const rt::Value& pairs);
rt::Value f_vk_sym(const rt::Value& word);

// C++ forms over the same rules.
// True for one annotation layer: ["tagged", "70101", ["seq", [annotation, value]]].
bool is_annotation(const rt::Value& node);
// The node with its annotation layers removed (the node itself when none).
const rt::Value& strip_annotations(const rt::Value& node);
// Over a temporary, readers copy out and what would point into it is refused.
inline rt::Value strip_annotations(const rt::Value&& node) { return strip_annotations(node); }
// f_vk_get with a C++ key; vk_find: the value in place, or nullptr when absent.
rt::Value vk_get(const rt::Value& node, std::string_view key);
const rt::Value* vk_find(const rt::Value& node, std::string_view key);
const rt::Value* vk_find(const rt::Value&& node, std::string_view key) = delete;
rt::Value vk_path(const rt::Value& node, const rt::Value& path);
rt::Value vk_replace(const rt::Value& node, const rt::Value& path, const rt::Value& replacement);
// vk_replace of each [path, replacement] in turn, in one walk: a node that
// several paths cross is rebuilt once, so writing n values into a map of m
// entries costs n + m, not n × m. The result, and a failure's message, are
// those of the replacements made one after another.
rt::Value vk_replace_all(const rt::Value& node, const std::vector<std::pair<rt::Value, rt::Value>>& edits);
rt::Value vk_set(const rt::Value& node, std::string_view key, const rt::Value& value);

// Checked readers. node_items: slot 1 of a node as a list (the items of a
// sequence, the entries of a map). entry_key / entry_value: the two slots of
// a map entry.
const rt::ValueList& node_items(const rt::Value& node);
const rt::ValueList& node_items(const rt::Value&& node) = delete;
const rt::Value& entry_key(const rt::Value& entry);
inline rt::Value entry_key(const rt::Value&& entry) { return entry_key(entry); }
const rt::Value& entry_value(const rt::Value& entry);
inline rt::Value entry_value(const rt::Value&& entry) { return entry_value(entry); }
// The text payload of a "text" key node, or nullptr for any other key.
const rt::Value* text_key(const rt::Value& key_node);
const rt::Value* text_key(const rt::Value&& key_node) = delete;
// The entries of a map node after stripping annotations; none for an absent
// node; "expected map" for anything else.
const rt::ValueList& map_entries(const rt::Value& node);
const rt::ValueList& map_entries(const rt::Value&& node) = delete;

}  // namespace velmar
