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

// A type OID or another small integer; anything else reads as -1.
inline int64_t small(const rt::Value& v) {
  int64_t n = -1;
  if (v.is_native()) return v.as_native();
  if (v.is_int() && rt::to_int64(v, n)) return n;
  return -1;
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
