// Exact decimals: [unscaled integer, scale >= 0], worth unscaled x 10^-scale,
// never normalised (1.500 keeps its three places). Every result is exact or
// rounded once by a named mode ("half-even", "half-up", "down"); nothing
// passes through binary floating point.
//
// The f_xd_ functions take and return runtime values. The C++ layer below
// them (Decimal, with the scale as a native integer) is what the formula
// engine computes with; both share one implementation. Powers of ten come
// from a process-wide cache. A power or a padded text that would exceed
// kPrimitiveDigitLimit digits is refused ("decimal digit limit exceeded"),
// so no input can make these primitives allocate without bound; callers that
// face documents bound numbers much lower (kDigitLimit).
#pragma once

#include <cstdint>
#include <string>

#include "value/value.h"

namespace velmar {

// Numbers that documents and formulas may hold: at most this many digits
// before the point and this many places after it.
inline constexpr int64_t kDigitLimit = 4096;
// The primitives' own safety bound on the digits of a power or a text.
inline constexpr int64_t kPrimitiveDigitLimit = 65536;

rt::Value f_xd_pow(const rt::Value& base, const rt::Value& exponent);
rt::Value f_xd_abs(const rt::Value& integer);
rt::Value f_xd_round(const rt::Value& dividend, const rt::Value& divisor, const rt::Value& mode);
rt::Value f_xd_rescale(const rt::Value& decimal, const rt::Value& scale, const rt::Value& mode);
rt::Value f_xd_align(const rt::Value& a, const rt::Value& b);
rt::Value f_xd_cmp(const rt::Value& a, const rt::Value& b);
rt::Value f_xd_sub(const rt::Value& a, const rt::Value& b);
rt::Value f_xd_mul(const rt::Value& a, const rt::Value& b);
rt::Value f_xd_div(const rt::Value& a, const rt::Value& b, const rt::Value& scale, const rt::Value& mode);
rt::Value f_xd_mod(const rt::Value& a, const rt::Value& b);
rt::Value f_xd_text(const rt::Value& decimal);
rt::Value f_xd_join(const rt::Value& lists);

// ---- C++ layer -----------------------------------------------------------------

enum class Rounding : uint8_t { HalfEven, HalfUp, Down, Unknown };

struct Decimal {
  rt::Value unscaled;  // a runtime integer, native or big
  int64_t scale = 0;
};

// "half-even", "half-up", "down"; anything else is Unknown, refused only
// when a result must actually round.
Rounding rounding_of(const rt::Value& word);
Rounding rounding_of(std::string_view word);

// 10^k as a runtime integer; 1 for k <= 0.
rt::Value pow10(int64_t k);

// Reads an ExactDecimal list with the runtime's messages; a scale beyond the
// native range fails "decimal digit limit exceeded".
Decimal decimal_of(const rt::Value& list);
rt::Value decimal_value(const Decimal& d);  // [unscaled, scale]

// Rounded quotient; the divisor must be positive (checked by the caller).
rt::Value round_quotient(const rt::Value& dividend, const rt::Value& divisor, Rounding mode);
Decimal rescale(const Decimal& x, int64_t scale, Rounding mode);  // scale >= 0
// Both unscaled integers at the larger scale (a's when equal).
struct Aligned {
  rt::Value a, b;
  int64_t scale;
};
Aligned align(const Decimal& a, const Decimal& b);
int compare(const Decimal& a, const Decimal& b);
Decimal add(const Decimal& a, const Decimal& b);
Decimal subtract(const Decimal& a, const Decimal& b);
Decimal multiply(const Decimal& a, const Decimal& b);
Decimal divide(const Decimal& a, const Decimal& b, int64_t scale, Rounding mode);  // b non-zero
Decimal modulo(const Decimal& a, const Decimal& b);                                // b non-zero
std::string decimal_text(const Decimal& d);

bool is_zero(const rt::Value& integer);
int sign_of(const rt::Value& integer);
// The count of decimal digits of |n| (1 for 0).
int64_t digit_count(const rt::Value& integer);
// Within kDigitLimit digits and kDigitLimit places.
bool within_digit_limit(const Decimal& d);

}  // namespace velmar
