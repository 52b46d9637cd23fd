// The two float formats as native parameters, read from a float_format
// list [p, E]; for sql/types alone.
#pragma once

#include <cstdint>

#include "value/runtime.h"

namespace pg_library::detail {

struct Format {
  bool wide;  // binary64; else binary32
  int p, e;
  int width() const noexcept { return p + e; }
  uint64_t sign_bit() const noexcept { return uint64_t{1} << (width() - 1); }
  uint64_t field() const noexcept { return (uint64_t{1} << e) - 1; }
  int64_t bias() const noexcept { return (int64_t{1} << (e - 1)) - 1; }
  int64_t emin() const noexcept { return 2 - (int64_t{1} << (e - 1)) - p + 1; }
  int64_t emax() const noexcept { return bias() - p + 1; }
  uint64_t inf() const noexcept { return field() << (p - 1); }
  uint64_t nan() const noexcept { return inf() | uint64_t{1} << (p - 2); }
};

inline constexpr Format kBinary64{true, 53, 11};
inline constexpr Format kBinary32{false, 24, 8};

// [53, 11] or [24, 8]; any other format is refused.
inline Format format_of(const rt::Value& format) {
  const rt::Value& p = rec::float_format::precision(format);
  const rt::Value& e = rec::float_format::exponent_bits(format);
  if (p.is_native() && e.is_native()) {
    if (p.as_native() == 53 && e.as_native() == 11) return kBinary64;
    if (p.as_native() == 24 && e.as_native() == 8) return kBinary32;
  }
  rt::fail("unsupported float format");
}

// sign * n / d rounded to the format, to nearest with ties to even; status
// is "exact", "inexact", "overflow" or "underflow".
rt::Value round_to(const Format& f, int sign, const rt::Value& n, const rt::Value& d, const char*& status);

}  // namespace pg_library::detail
