// Checked slot access for the engine's positional records. Records reach the
// storage layer from other stages and from restored images, so a short
// record fails "index out of bounds" instead of reading past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/list_moving.h"
#include "value/runtime.h"

namespace pg_library {

// The items of a record, failing "expected list" for any other value. The
// test is in line: every slot read of the hot paths passes here.
[[gnu::always_inline]] inline rt::ValueList& record_items(const rt::Value& record) {
  if (__builtin_expect(!record.is_list(), 0)) rt::r_list(record);
  return record.items();
}
// A temporary's items would not outlive the statement: name the record first.
rt::ValueList& record_items(const rt::Value&& record) = delete;

// Slot i of a record, for reading.
[[gnu::always_inline]] inline const rt::Value& get(const rt::Value& record, size_t i) {
  const rt::ValueList& items = record_items(record);
  if (__builtin_expect(i >= items.size(), 0)) rt::fail_index_out_of_bounds();
  return items[i];
}

// A slot of a temporary record is copied out: a reference into it would dangle.
inline rt::Value get(const rt::Value&& record, size_t i) { return get(record, i); }

// Slot i of a record that older records lack: null past their end.
inline const rt::Value& late_slot(const rt::Value& record, size_t i) {
  static const rt::Value kAbsent;
  const rt::ValueList& items = record_items(record);
  return i < items.size() ? items[i] : kAbsent;
}

inline rt::Value late_slot(const rt::Value&& record, size_t i) { return late_slot(record, i); }

// Slot i of a record, for writing in place.
[[gnu::always_inline]] inline rt::Value& ref(const rt::Value& record, size_t i) {
  rt::ValueList& items = record_items(record);
  if (__builtin_expect(i >= items.size(), 0)) rt::fail_index_out_of_bounds();
  return items[i];
}

rt::Value& ref(const rt::Value&& record, size_t i) = delete;

[[gnu::always_inline]] inline void put(const rt::Value& record, size_t i, rt::Value v) {
  ref(record, i) = std::move(v);
}

// Makes a list slot an empty list: the slot's own list, cleared in place,
// when nothing else holds it and it is not frozen, else a new one.
inline void reset_list(const rt::Value& record, size_t i) {
  rt::Value& slot = ref(record, i);
  if (rt::is_sole_open_list(slot)) {
    slot.items().clear();
  } else {
    slot = rt::Value::list();
  }
}

// The items of a list slot.
[[gnu::always_inline]] inline rt::ValueList& list_items(const rt::Value& record, size_t i) {
  return record_items(get(record, i));
}
rt::ValueList& list_items(const rt::Value&& record, size_t i) = delete;

// An integer slot as int64 ("expected integer" for any other kind, and for
// integers too large for the counters they stand for).
int64_t big_int_of(const rt::Value& v);
inline int64_t int_of(const rt::Value& v) {
  if (__builtin_expect(v.is_native(), 1)) return v.as_native();
  return big_int_of(v);
}
inline int64_t int_at(const rt::Value& record, size_t i) { return int_of(get(record, i)); }
inline bool bool_at(const rt::Value& record, size_t i) { return rt::truth(get(record, i)); }

inline rt::Value num(int64_t n) { return rt::Value::integer(n); }

// A record of n null slots, for its maker to fill in.
inline rt::Value blank_record(size_t n) { return rt::list_of_nulls(n); }

}  // namespace pg_library
