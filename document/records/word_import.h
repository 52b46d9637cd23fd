// Slot writes of the word-processing import's working records, which the
// import steps update in place; the records' slots are named in
// generated/word_import.h.
#pragma once

#include <cstddef>
#include <utility>

#include "document/records/generated/word_import.h"
#include "document/records/slot.h"
#include "value/value.h"

namespace velmar::records {

namespace import_context {
inline rt::Value get(const rt::Value& context, size_t slot) { return read_slot(context, slot); }
inline void set(const rt::Value& context, size_t slot, rt::Value value) {
  read_slot(context, slot);  // the checked form: fails on a short record
  context.items()[slot] = std::move(value);
}
}  // namespace import_context

namespace import_notice {
inline void set_count(const rt::Value& n, rt::Value count) {
  read_slot(n, kCount);
  n.items()[kCount] = std::move(count);
}
}  // namespace import_notice

}  // namespace velmar::records
