// Contract diagnostics: [path, code], a path a list of steps ["key", key
// node], ["index", position] or ["content"] (the payload of a tagged value).
// Diagnostics come back from the interface side in refused-save messages, so
// they are read checked.
#pragma once

#include <cstddef>
#include <string_view>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

namespace diagnostic {
enum Slot : size_t { kPath = 0, kCode = 1 };
inline rt::Value path(const rt::Value& d) { return read_slot(d, kPath); }
inline rt::Value code(const rt::Value& d) { return read_slot(d, kCode); }
// Unchecked, for diagnostics the library has just made.
inline const rt::Value& path_of(const rt::Value& d) { return d.items()[kPath]; }
inline const rt::Value& code_of(const rt::Value& d) { return d.items()[kCode]; }
inline rt::Value make(rt::Value path, rt::Value code) { return rt::Value::list({std::move(path), std::move(code)}); }
}  // namespace diagnostic

// A step of a diagnostic path, and the edit steps a transaction takes
// (["key", name text], ["index", position]).
namespace path_step {
enum Slot : size_t { kKind = 0, kArgument = 1 };
inline rt::Value kind(const rt::Value& s) { return read_slot(s, kKind); }
// The key node of a "key" step, the position of an "index" step.
inline rt::Value argument(const rt::Value& s) { return read_slot(s, kArgument); }
inline rt::Value make(std::string_view kind, rt::Value argument) {
  return rt::Value::list({rt::Value::text(kind), std::move(argument)});
}
}  // namespace path_step

}  // namespace velmar::records
