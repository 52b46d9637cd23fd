// Helpers shared by the files of the expression stage: error recording at
// position 0, small integers of OIDs and flags, and the conversion results
// of the type layer. For sql/expressions alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/storage/storage.h"
#include "sql/types/generated/records.h"
#include "value/runtime.h"

namespace pg_library::expr {

// small() of a value that is no native integer.
int64_t small_off_line(const rt::Value& v);

// A type OID or another small integer; anything else reads as -1.
inline int64_t small(const rt::Value& v) {
  if (__builtin_expect(v.is_native(), 1)) return v.as_native();
  return small_off_line(v);
}

inline void fail(const rt::Value& ctx, std::string_view sqlstate, std::string_view message) {
  ex_fail(ctx, sqlstate, message, 0);
}

inline bool converted(const rt::Value& result) { return rt::truth(rec::conversion::ok(result)); }

inline rt::Value boolean(bool b) { return rt::Value::boolean(b); }

inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

}  // namespace pg_library::expr
