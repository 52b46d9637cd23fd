// Which values the server converts to and from text without the session's
// time zone. Finding the zone's offset walks its rules, and every DataRow
// value and every Bind parameter used to pay for it; the built-in scalar
// types named here never read it, so their conversions are given 0.
#pragma once

#include <cstdint>

namespace pg_library {

inline bool zone_free(int64_t type) {
  switch (type) {
    case 16:    // bool
    case 17:    // bytea
    case 19:    // name
    case 20:    // int8
    case 21:    // int2
    case 23:    // int4
    case 25:    // text
    case 26:    // oid
    case 1042:  // bpchar
    case 1043:  // varchar
    case 1700:  // numeric
      return true;
    default:
      return false;
  }
}

}  // namespace pg_library
