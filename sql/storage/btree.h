// The engine's one ordered structure: an in-memory B+-tree of entries
// [key, value] in key order, a key being a list of column values compared
// column by column with the type comparison, nulls last. Entries with equal
// keys keep their insertion order. Nodes are never merged: deletion leaves
// empty leaves in the chain and the tree never loses height.
//
//   btree     ["btree", root, key types, count]
//   leaf      ["L", entries, next leaf or null]
//   internal  ["I", separators, children]   (one more child than separators)
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

namespace bt {
inline constexpr size_t kTag = 0;
inline constexpr size_t kRoot = 1;
inline constexpr size_t kKeyTypes = 2;
inline constexpr size_t kCount = 3;

inline constexpr size_t kNodeTag = 0;
inline constexpr size_t kEntries = 1;      // leaf
inline constexpr size_t kNext = 2;         // leaf
inline constexpr size_t kSeparators = 1;   // internal
inline constexpr size_t kChildren = 2;     // internal

inline constexpr size_t kEntryKey = 0;
inline constexpr size_t kEntryValue = 1;
// The identifier that f_bt_delete matches: item 4 of a value (a row
// version's ctid).
inline constexpr size_t kValueIdentifier = 4;
}  // namespace bt

// The three-way comparison of two non-null values of one type: the types
// stage's order, which the caller passes (StorageServices::compare). With
// none, integers, texts (code-point order), byte strings and booleans
// compare by kind.
using TypeCompare = int (*)(const rt::Value& type, const rt::Value& a, const rt::Value& b);
int type_compare(TypeCompare compare, const rt::Value& type, const rt::Value& a, const rt::Value& b);

rt::Value f_bt_new(const rt::Value& key_types);
rt::Value f_bt_insert(const rt::Value& tree, const rt::Value& key, const rt::Value& value,
                      TypeCompare compare = nullptr);
rt::Value f_bt_range(const rt::Value& tree, const rt::Value& lower, const rt::Value& lower_count,
                     const rt::Value& lower_inclusive, const rt::Value& upper, const rt::Value& upper_count,
                     const rt::Value& upper_inclusive, TypeCompare compare = nullptr);
bool f_bt_delete(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier,
                 TypeCompare compare = nullptr);

rt::Value f_bt_insert_node(const rt::Value& node, const rt::Value& key, const rt::Value& value,
                           const rt::Value& key_types, TypeCompare compare = nullptr);
rt::Value f_bt_splice(const rt::Value& list, const rt::Value& position, const rt::Value& item);
rt::Value f_bt_cmp(const rt::Value& key_types, const rt::Value& a, const rt::Value& b, const rt::Value& n,
                   TypeCompare compare = nullptr);
rt::Value f_bt_lower(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare = nullptr);
rt::Value f_bt_upper(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare = nullptr);

}  // namespace pg_library
