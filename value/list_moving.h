// Lists made from handles moved out of a range, at their final size: a
// builder that gathers items on a stack of its own (a reader's open
// containers) makes each finished list with one allocation, its items
// beside its header up to ListObject::kMostPlaced, as Value::list does for
// an initializer list, and no reference count is touched.
#pragma once

#include <cstddef>

#include "value/pool.h"
#include "value/value.h"

namespace rt {

// The block of a list of two that list_moving makes; a pool::Run of this
// size serves them.
inline constexpr size_t kShortListBytes = sizeof(ListObject) - sizeof(Value);

// The two cases of list_moving: two items in a short list, any other count.
Value list_moving_two(Value* first);
Value list_moving_any(Value* first, size_t count);

// The same, the block taken from `shorts`, a run of kShortListBytes.
Value list_moving_two(Value* first, pool::Run& shorts);

// The list of the `count` values at `first`, moved out (they are left null).
inline Value list_moving(Value* first, size_t count) {
  return count == ValueList::kShortInline ? list_moving_two(first) : list_moving_any(first, count);
}
inline Value list_moving(Value* first, size_t count, pool::Run& shorts) {
  return count == ValueList::kShortInline ? list_moving_two(first, shorts) : list_moving_any(first, count);
}
// The list [a, b], its block from `shorts`.
Value list_two(Value&& a, Value&& b, pool::Run& shorts);

// The list of copies of the `count` values at `first`, in one block as
// list_moving makes it.
Value list_copying(const Value* first, size_t count);

// A list of `count` nulls in one block, for its maker to fill in slot by slot.
Value list_of_nulls(size_t count);

}  // namespace rt
