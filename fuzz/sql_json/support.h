// What the JSON fuzz targets share: the property check and conversion
// result reading.
#pragma once

#include <cstdlib>

#include "sql/types/types.h"
#include "value/runtime.h"

namespace json_fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}
inline bool ok(const rt::Value& r) { return rt::truth(pg_library::rec::conversion::ok(r)); }
inline const rt::Value& payload(const rt::Value& r) { return pg_library::rec::conversion::value(r); }

}  // namespace json_fuzz
