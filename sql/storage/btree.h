// The engine's one ordered structure: an in-memory B+-tree of entries
// [key, value] in key order, a key being a list of column values compared
// column by column with the type comparison, nulls last. Entries with equal
// keys are ordered by the value's identifier (a row version's ctid, which
// grows with every insert), so their insertion order shows and a delete by
// identifier goes straight to its entry; values without an integer
// identifier follow, in insertion order. Nodes are never merged: deletion
// leaves empty leaves in the chain and the tree never loses height.
//
// A tree is a host value (value/value.h) with identity, as a list has: every
// holder sees its changes. Its nodes are native arrays, reachable from no
// other value, and are changed in place. Keys whose columns are all integer
// types are held inline as 64-bit integers and compared without the type
// comparison; other keys keep their key lists.
//
// f_bt_layout pictures the nodes as lists, for tests and tools to read:
//
//   btree     ["btree", root, key types, count]
//   leaf      ["L", entries [key, value], next leaf or null]
//   internal  ["I", separator keys, children]   (one more child than separators)
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/storage/generated/btree.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library {

// The entries' and the layout lists' slots are named in generated/btree.h
// (namespace bt).

// The three-way comparison of two non-null values of one type: the types
// stage's order (compare_values), which the caller passes. With
// none, integers, texts (code-point order), byte strings and booleans
// compare by kind.
using TypeCompare = int (*)(const rt::Value& type, const rt::Value& a, const rt::Value& b);
int type_compare(TypeCompare compare, const rt::Value& type, const rt::Value& a, const rt::Value& b);

rt::Value f_bt_new(const rt::Value& key_types);
rt::Value f_bt_insert(const rt::Value& tree, const rt::Value& key, const rt::Value& value,
                      TypeCompare compare = nullptr);
// A new tree of `count` entries, the i-th in the tree's own order (by key,
// then by the value's identifier) being values[order[i]] with its key's
// columns at columns + order[i] * stride: the bulk build of an index over
// rows sorted once. Its nodes are filled level by level as an ascending
// load of the same entries would leave them. Spends a step of `budget` per
// entry.
rt::Value f_bt_build(const rt::Value& key_types, const rt::Value* columns, size_t stride, const size_t* order,
                     const rt::Value* values, size_t count, rt::Budget& budget);
// The same tree over rows already in its order, the i-th entry being
// rows[i] with its key's columns side by side in its list from slot
// `first`: read in place, with no key copied.
rt::Value f_bt_build_from_rows(const rt::Value& key_types, const rt::Value* rows, size_t first, size_t count,
                               rt::Budget& budget);
rt::Value f_bt_range(const rt::Value& tree, const rt::Value& lower, const rt::Value& lower_count,
                     const rt::Value& lower_inclusive, const rt::Value& upper, const rt::Value& upper_count,
                     const rt::Value& upper_inclusive, TypeCompare compare = nullptr);
// The values of the entries at positions [skip, skip + count) in key order:
// an ordered walk read a batch at a time, so that no caller's code runs
// while the tree is being walked.
rt::Value f_bt_slice(const rt::Value& tree, size_t skip, size_t count);
// The same walk from the last key down, as a descending sort of the keys
// that keeps equal keys in their order orders it: the values of about
// `count` entries before the last `skip`, each run of equal keys in the
// tree's own order. A run is never cut: the batch holds fewer entries when
// the run at its start began before it, and more when one run fills it.
// `taken` becomes the entries it holds, for the next skip.
rt::Value f_bt_slice_back(const rt::Value& tree, size_t skip, size_t count, size_t& taken,
                          TypeCompare compare = nullptr);
bool f_bt_delete(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier,
                 TypeCompare compare = nullptr);
// Whether an entry with the key has a value with the identifier: one
// descent, as f_bt_delete finds the entry it removes.
bool f_bt_holds(const rt::Value& tree, const rt::Value& key, const rt::Value& identifier,
                TypeCompare compare = nullptr);
// A new tree of the same entries (the same keys and values, shared), or
// null when `tree` is not a B-tree.
rt::Value f_bt_copy(const rt::Value& tree);
bool f_bt_is_tree(const rt::Value& tree);
// Frees the entries of a tree no one else holds a node at a time, probing
// the thread's cancellation flag as it goes (a commit's vacuum pauses
// there); the tree is left empty, and a cancel still frees it whole before
// it unwinds. A shared tree, or anything else, is left as it is.
void f_bt_release(const rt::Value& tree);
int64_t f_bt_count(const rt::Value& tree);
rt::Value f_bt_layout(const rt::Value& tree);

// The values whose keys equal `key` on its first `columns` columns, in
// order, handed to `visit` until it answers false: a point lookup that
// builds no result list. Answers how many were handed over.
using BtreeVisit = bool (*)(void* context, const rt::Value& value);
size_t f_bt_visit_equal(const rt::Value& tree, const rt::Value& key, size_t columns, BtreeVisit visit,
                        void* context, TypeCompare compare = nullptr);

// The same for a key of one column given as its value, so that a probe by
// one value builds no key list.
size_t f_bt_visit_value(const rt::Value& tree, const rt::Value& value, BtreeVisit visit, void* context,
                        TypeCompare compare = nullptr);

// f_bt_visit_equal for each of `count` keys in turn, as an index nested loop
// or a key check over a batch of rows asks: `visit` also gets the key's
// position. The descents of neighbouring keys run side by side, so that
// their waits for memory overlap; `visit` must not change the tree. Answers
// the values handed in all.
using BtreeVisitMany = bool (*)(void* context, size_t position, const rt::Value& value);
size_t f_bt_visit_equal_many(const rt::Value& tree, const rt::Value* keys, size_t count, size_t columns,
                             BtreeVisitMany visit, void* context, TypeCompare compare = nullptr);

// Key lists and lists of keys or entries [key, value], as the layout gives
// them.
rt::Value f_bt_splice(const rt::Value& list, const rt::Value& position, const rt::Value& item);
rt::Value f_bt_cmp(const rt::Value& key_types, const rt::Value& a, const rt::Value& b, const rt::Value& n,
                   TypeCompare compare = nullptr);
rt::Value f_bt_lower(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare = nullptr);
rt::Value f_bt_upper(const rt::Value& key_types, const rt::Value& list, const rt::Value& probe, const rt::Value& n,
                     bool leaf, TypeCompare compare = nullptr);

}  // namespace pg_library
