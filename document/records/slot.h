// The checked slot read of every record family: slot i of a record that
// came from outside, read as the runtime's r_get reads it. A record that is
// not a list fails "index requires list or bytes", a short one "index out
// of bounds"; nothing is read past the end.
#pragma once

#include <cstddef>

#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

inline rt::Value read_slot(const rt::Value& record, size_t i) {
  if (record.is_list()) {
    const rt::ValueList& items = record.items();
    if (i >= items.size()) rt::fail_index_out_of_bounds();
    return items[i];
  }
  return rt::r_get(record, rt::Value::native(static_cast<int64_t>(i)));  // bytes, or the kind failure
}

}  // namespace velmar::records
