/*
 * Converts big integers that fit int64 and fails on anything else.
 */
#include "sql/base/slots.h"

namespace pg_library {

int64_t big_int_of(const rt::Value& v) {
  int64_t out = 0;
  if (v.is_big() && rt::to_int64(v, out)) return out;
  rt::fail("expected integer");
}

}  // namespace pg_library
