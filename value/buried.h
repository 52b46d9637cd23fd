// Long lists let go while an exception unwinds a statement (a cancel at a
// probe, most often) are set aside instead of freed on the spot: their
// frees cost a cache miss an item, and nothing may pause in a destructor,
// so a cancelled statement over millions of rows would hold every other
// session while it unwinds. The host frees what was set aside a stretch at
// a time between its steps (free_buried); a library entry frees it all at
// its end unless its host said it does so itself. Nothing else holds a set
// aside list: the items it holds stay alive until it is freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/value.h"
#include "value/value_list.h"

namespace rt {

// Lists of at least this many items are set aside while unwinding.
inline constexpr size_t kBuriedFrom = 65536;

// Whether lists wait to be freed.
bool buried_pending() noexcept;
// Frees set aside lists' items, about `items` of them (all by default), the
// newest list first; answers whether any list is still waiting.
bool free_buried(size_t items = SIZE_MAX) noexcept;
// Whether the thread's host frees set aside lists between its steps (the
// server's loop); otherwise each library entry frees them at its end.
void set_host_frees_buried(bool host) noexcept;
// Sets the items aside as a list of their own when the thread is unwinding
// and they are many, leaving `items` empty; else leaves them, to be freed by
// their owner as usual. For the destructors of structures that hold items
// outside a runtime list.
void bury_on_unwind(ValueList& items) noexcept;

// Holds a list of at least kBuriedFrom items aside, as one let go while
// unwinding is, until the host frees it: for a long list let go where a
// statement holds pauses. A shorter one is left to its other holders.
void bury(const Value& list) noexcept;

namespace detail {
// Whether lists wait that the thread's host does not free itself.
extern thread_local bool free_at_end;
}  // namespace detail

// At the end of a library entry: frees what was set aside, unless the host
// does.
struct BuriedFreedAtEnd {
  BuriedFreedAtEnd() = default;
  BuriedFreedAtEnd(const BuriedFreedAtEnd&) = delete;
  BuriedFreedAtEnd& operator=(const BuriedFreedAtEnd&) = delete;
  ~BuriedFreedAtEnd() {
    if (detail::free_at_end) free_buried();
  }
};

namespace detail {
// For the list frees: sets the list (its last reference) aside when the
// thread is unwinding; false when it is to be freed now.
bool bury_list(Object* list) noexcept;
}  // namespace detail

}  // namespace rt
