// Number spelling for the presentation library. The spelling itself is
// the notation's (notation/numbers.h); this file adapts it to runtime
// integers and keeps the exponent bound that every power of ten here obeys.
#include "notation/numbers.h"

#include "presentation/render.h"
#include "value/bigint.h"

namespace presentation {

std::string f_fx_decimal(const Value& exponent, const Value& mantissa) {
  return text::f_fx_decimal(rt::integer_text(exponent), rt::integer_text(mantissa));
}

void check_exponent(const Value& exponent) {
  int64_t e;
  if (!rt::to_int64(rt::r_int(exponent), e) || e > kExponentLimit || e < -kExponentLimit) rt::fail(kExponentMessage);
}

Value f_tx_pow(const Value& base, const Value& exponent) {
  if (!rt::is_positive(exponent)) return Value::integer(1);
  check_exponent(exponent);
  int64_t e;
  rt::to_int64(exponent, e);
  return rt::integer_pow(rt::r_int(base), static_cast<uint64_t>(e));
}

}  // namespace presentation
