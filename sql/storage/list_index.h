// A hash index over a list slot of a record, kept in another slot of the
// same record: [indexed list, its length then, buckets], each bucket the
// items whose hash falls in it, in list order. The index serves while the
// slot holds the same list at the same length, so a list that anyone
// replaced or grew is indexed again at the next lookup, in one pass.
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

using ItemHash = size_t (*)(const rt::Value& item);

// The hash of a pair of keys; integers hash by value, other keys alike,
// so that keys equal by rt::eq always share a bucket.
size_t hash_pair(const rt::Value& a, const rt::Value& b);

// The items that may have the given hash: all of them that do, and others
// that share their bucket. With `aside`, an index made anew lets the old
// one's lists go through rt::bury, so that the host frees them between its
// steps: for an index that may hold millions of items (the row locks').
const rt::ValueList& index_bucket(const rt::Value& holder, size_t list_slot, size_t index_slot, ItemHash hash_of,
                                  size_t hash, bool aside = false);

// Appends an item to the list and to its bucket. With `pausable`, an index
// made anew as the list outgrows it serves pauses (rt::pause_point) while
// it is filled, and lets the old one's lists go as `aside` does: for an
// index that no statement run in a pause reads (the row locks').
void index_append(const rt::Value& holder, size_t list_slot, size_t index_slot, ItemHash hash_of, rt::Value item,
                  bool pausable = false);

}  // namespace pg_library
