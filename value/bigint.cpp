// Integers of any size. Each operation tests its operands in argument order,
// takes the native path when operands and result stay within +-(2^53 - 1),
// and otherwise computes on GMP and normalises the result.
#include "value/bigint.h"

#include <cstring>
#include <limits>

#include "value/runtime.h"

namespace rt {

namespace {

// Both ends belong to the range: 9007199254740991 is native, 9007199254740992 is not.
bool in_native(int64_t n) noexcept { return n >= kSafeMin && n <= kSafeMax; }

// Hands back the same reference, so a check can be used inside an expression.
const Value& require_int(const Value& v) {
  if (!v.is_int()) fail("expected integer");
  return v;
}

}  // namespace

// ---- GMP glue ----------------------------------------------------------------

void mpz_set_int64(mpz_ptr z, int64_t n) noexcept {
  if (n >= std::numeric_limits<long>::min() && n <= std::numeric_limits<long>::max() &&
      sizeof(long) == 8) {
    mpz_set_si(z, static_cast<long>(n));
    return;
  }
  // Negating in unsigned arithmetic gives the right magnitude for INT64_MIN too, where -n would
  // overflow. mpz_import reads only unsigned words, so the sign is put back afterwards.
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  mpz_import(z, 1, 1, sizeof(mag), 0, 0, &mag);
  if (n < 0) mpz_neg(z, z);
}

bool mpz_fits_int64(mpz_srcptr z) noexcept {
  static_assert(sizeof(long) == 8, "64-bit long expected");
  return mpz_fits_slong_p(z) != 0;  // -2^63 included
}

// Meaningful only when mpz_fits_int64 holds; mpz_get_si drops the higher bits otherwise.
int64_t mpz_get_int64(mpz_srcptr z) noexcept {
  static_assert(sizeof(long) == 8, "64-bit long expected");
  return static_cast<int64_t>(mpz_get_si(z));
}

void Mpz::set(int64_t n) { mpz_set_int64(z_, n); }

Mpz::Mpz(const Value& integer) {
  mpz_init(z_);
  load_mpz(z_, integer);
}

// z must be initialised already. Anything not native is read as big, so the caller checks the type
// first. The big number is copied, which lets integer_pow work in place without touching its
// operand.
void load_mpz(mpz_ptr z, const Value& integer) {
  if (integer.is_native()) {
    mpz_set_int64(z, integer.as_native());
  } else {
    mpz_set(z, integer.big().z);
  }
}

// Gives each integer its single normal form. Fitting in int64 is not enough: 2^53 fits but fails
// in_native, and so stays big.
Value integer_from_mpz(mpz_srcptr z) {
  if (mpz_fits_int64(z)) {
    int64_t n = mpz_get_int64(z);
    if (in_native(n)) return Value::native(n);
  }
  return big_from_mpz(z);
}

// Does not normalise, so a small number passed here stays in the big form.
Value big_from_mpz(mpz_srcptr z) { return Value::adopt(make_big(z)); }

std::string mpz_decimal(mpz_srcptr z) {
  // GMP asks for the digit count plus two, for a sign and the closing NUL, and the count may be
  // one too high in base 10. The resize cuts the surplus: -5 gets 3 bytes and keeps 2.
  std::string out(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(out.data(), 10, z);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Value unsigned_integer(uint64_t n) {
  if (n <= static_cast<uint64_t>(kSafeMax)) return Value::native(static_cast<int64_t>(n));
  // Straight into the new integer: a float's bits come here for nearly
  // every float value made.
  static_assert(sizeof(unsigned long) == sizeof n, "64-bit unsigned long expected");
  mp_limb_t limb = n;
  mpz_t z;
  // z is a read-only view of the local limb, with nothing allocated, so it needs no mpz_clear and
  // must not be used after this function.
  mpz_roinit_n(z, &limb, 1);
  return Value::adopt(make_big(z));
}

// On false, out is left as it was: v is no integer, or lies outside the int64 range.
bool to_int64(const Value& v, int64_t& out) noexcept {
  if (v.is_native()) {
    out = v.as_native();
    return true;
  }
  if (v.is_big() && mpz_fits_int64(v.big().z)) {
    out = mpz_get_int64(v.big().z);
    return true;
  }
  return false;
}

// ---- Operations ----------------------------------------------------------------

Value r_int(const Value& v) { return require_int(v); }

// The result may be a big value within the native range, which the other operations accept; r_norm
// turns it back.
Value r_big(const Value& v) {
  require_int(v);
  if (v.is_big()) return v;
  return Value::big_from_int64(v.as_native());
}

Value r_norm(const Value& b) {
  // Values that are not big pass through without a type check.
  if (!b.is_big()) return b;
  return integer_from_mpz(b.big().z);
}

namespace {

// Both operands must have been checked as integers. They may differ in form, since each is loaded
// into an Mpz of its own.
template <typename Op>
Value big_binary(const Value& a, const Value& b, Op op) {
  Mpz x(a), y(b), r;
  op(r.get(), x.get(), y.get());
  return integer_from_mpz(r);
}

}  // namespace

Value r_add(const Value& a, const Value& b) {
  require_int(a);
  require_int(b);
  if (a.is_native() && b.is_native()) {
    // Two natives add up to at most 2^54 - 2 in magnitude, so the int64 sum cannot overflow; only
    // the native range needs testing.
    int64_t s = a.as_native() + b.as_native();
    if (in_native(s)) return Value::native(s);
  }
  return big_binary(a, b, mpz_add);
}

Value r_sub(const Value& a, const Value& b) {
  require_int(a);
  require_int(b);
  if (a.is_native() && b.is_native()) {
    int64_t s = a.as_native() - b.as_native();
    if (in_native(s)) return Value::native(s);
  }
  return big_binary(a, b, mpz_sub);
}

Value r_mul(const Value& a, const Value& b) {
  require_int(a);
  require_int(b);
  if (a.is_native() && b.is_native()) {
    int64_t p;
    // A product of natives can approach 2^106, so overflow is tested first. 2^30 * 2^30 = 2^60
    // does not overflow but is outside the native range, and is computed again on GMP.
    if (!__builtin_mul_overflow(a.as_native(), b.as_native(), &p) && in_native(p)) {
      return Value::native(p);
    }
  }
  return big_binary(a, b, mpz_mul);
}

bool is_positive(const Value& v) {
  // The native case needs no type check; the others must pass require_int before big() is read.
  if (v.is_native()) return v.as_native() > 0;
  require_int(v);
  return mpz_sgn(v.big().z) > 0;
}

bool is_negative(const Value& v) {
  if (v.is_native()) return v.as_native() < 0;
  require_int(v);
  return mpz_sgn(v.big().z) < 0;
}

namespace {

// Requires a >= 0 and b > 0, testing a first. Without negative operands, truncating and flooring
// division agree, so the choice of GMP function does not affect the result.
void division_domain(const Value& a, const Value& b, const char* message) {
  if (is_negative(a) || !is_positive(b)) fail(message);
}

}  // namespace

Value r_div(const Value& a, const Value& b) {
  division_domain(a, b, "division domain");
  // Neither quotient nor remainder can exceed a, so no range check is needed.
  if (a.is_native() && b.is_native()) return Value::native(a.as_native() / b.as_native());
  return big_binary(a, b, mpz_tdiv_q);
}

Value r_mod(const Value& a, const Value& b) {
  division_domain(a, b, "remainder domain");
  if (a.is_native() && b.is_native()) return Value::native(a.as_native() % b.as_native());
  return big_binary(a, b, mpz_tdiv_r);
}

namespace {

// Both domain checks run before the path is chosen, so a negative operand fails whichever form the
// other has.
bool bits_native(const Value& a, const Value& b) {
  if (is_negative(a)) fail("bitwise domain");
  if (is_negative(b)) fail("bitwise domain");
  return a.is_native() && b.is_native();
}

}  // namespace

Value r_bit_and(const Value& a, const Value& b) {
  if (bits_native(a, b)) return Value::native(a.as_native() & b.as_native());
  return big_binary(a, b, mpz_and);
}

Value r_bit_or(const Value& a, const Value& b) {
  // Both operands are below 2^53, so they have no bit above the 53rd and the result stays native.
  if (bits_native(a, b)) return Value::native(a.as_native() | b.as_native());
  return big_binary(a, b, mpz_ior);
}

Value r_bit_xor(const Value& a, const Value& b) {
  if (bits_native(a, b)) return Value::native(a.as_native() ^ b.as_native());
  return big_binary(a, b, mpz_xor);
}

namespace {

int64_t shift_count(const Value& v, const Value& n) {
  if (is_negative(v)) fail("shift domain");
  // A count in the big form is refused even if its value is small. The upper limit means a left
  // shift adds at most 65535 bits.
  if (!n.is_native() || n.as_native() < 0 || n.as_native() > 65535) fail("shift domain");
  return n.as_native();
}

}  // namespace

Value r_shift_left(const Value& v, const Value& n) {
  int64_t count = shift_count(v, n);
  // Tests the room before shifting. For a count of 52 the quotient is 1, so 1 is shifted natively
  // and 2 goes to GMP. The count test has to come first, as it keeps the 1 << count defined.
  if (v.is_native() && count <= 52 && v.as_native() <= kSafeMax / (int64_t{1} << count)) {
    return Value::native(v.as_native() << count);
  }
  Mpz x(v), r;
  mpz_mul_2exp(r, x, static_cast<mp_bitcnt_t>(count));
  return integer_from_mpz(r);
}

Value r_shift_right(const Value& v, const Value& n) {
  int64_t count = shift_count(v, n);
  // A native value has at most 53 bits, so larger counts give 0; shifting an int64 by 64 or more
  // would be undefined.
  if (v.is_native()) return Value::native(count < 53 ? v.as_native() >> count : 0);
  Mpz r;
  mpz_fdiv_q_2exp(r, v.big().z, static_cast<mp_bitcnt_t>(count));
  return integer_from_mpz(r);
}

std::string integer_text(const Value& v) {
  if (v.is_native()) return std::to_string(v.as_native());
  require_int(v);
  return mpz_decimal(v.big().z);
}

Value r_integer_text(const Value& v) { return Value::text(integer_text(v)); }

// Allows one spelling per integer: "0", "-7" and "120" pass, while "", "-", "-0", "007" and "+5"
// do not.
bool canonical_decimal(std::string_view t) noexcept {
  size_t i = 0;
  if (t == "0") return true;
  if (!t.empty() && t[0] == '-') i = 1;
  if (i >= t.size() || t[i] < '1' || t[i] > '9') return false;
  for (++i; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

Value decimal_value(std::string_view t) {
  if (!canonical_decimal(t)) fail("invalid integer spelling");
  // At most 15 digits, and 999999999999999 is below 2^53 - 1, so no range check is needed. Longer
  // spellings can still end up native through integer_from_mpz, as 9007199254740991 does.
  if (t.size() < 16) {
    int64_t n = 0;
    size_t i = t[0] == '-' ? 1 : 0;
    for (size_t k = i; k < t.size(); ++k) n = n * 10 + (t[k] - '0');
    return Value::native(i ? -n : n);
  }
  Mpz z;
  // mpz_set_str needs a closing NUL, which a string_view does not promise.
  std::string s(t);
  mpz_set_str(z, s.c_str(), 10);
  return integer_from_mpz(z);
}

Value r_decimal(const Value& t) {
  if (!t.is_text()) fail("expected text");
  return decimal_value(t.text_view());
}

int compare_integers(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) {
    return a.as_native() < b.as_native() ? -1 : (a.as_native() > b.as_native() ? 1 : 0);
  }
  require_int(a);
  require_int(b);
  int c;
  if (a.is_big() && b.is_big()) {
    c = mpz_cmp(a.big().z, b.big().z);
  } else if (a.is_big()) {
    // The native side is loaded and compared in full, because a big value from r_big may be small;
    // its form alone does not decide the order.
    Mpz y(b);
    c = mpz_cmp(a.big().z, y);
  } else {
    Mpz x(a);
    c = mpz_cmp(x, b.big().z);
  }
  // mpz_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Value negate(const Value& v) {
  // The native range is symmetric, so the negated value is native too.
  if (v.is_native()) return Value::native(-v.as_native());
  require_int(v);
  Mpz r;
  mpz_neg(r, v.big().z);
  return integer_from_mpz(r);
}

bool r_safe(int64_t n) noexcept { return in_native(n); }

// ---- Named operations ---------------------------------------------------------------

size_t bit_length(const Value& integer) noexcept {
  if (integer.is_native()) {
    int64_t n = integer.as_native();
    uint64_t m = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // Zero is handled apart because __builtin_clzll(0) is undefined. For 5 there are 61 leading
    // zeros, which gives 3 bits.
    return m == 0 ? 0 : static_cast<size_t>(64 - __builtin_clzll(m));
  }
  // mpz_sizeinbase returns 1 for zero, where the native path gives 0.
  return mpz_sgn(integer.big().z) == 0 ? 0 : mpz_sizeinbase(integer.big().z, 2);
}

bool is_odd(const Value& integer) noexcept {
  if (integer.is_native()) return (integer.as_native() & 1) != 0;
  return mpz_odd_p(integer.big().z) != 0;
}

Value integer_abs(const Value& integer) { return is_negative(integer) ? negate(integer) : integer; }

// An exponent of 0 gives 1, for a base of 0 as well.
Value integer_pow(const Value& base, uint64_t exponent) {
  Mpz z(base);
  static_assert(sizeof(unsigned long) == 8, "GMP's unsigned long holds a 64-bit exponent");
  mpz_pow_ui(z, z, static_cast<unsigned long>(exponent));
  return integer_from_mpz(z);
}

// Returns false and leaves out alone for a negative integer or one of more than 64 bits. The
// caller must pass an integer, since the type is not checked.
bool to_uint64(const Value& integer, uint64_t& out) noexcept {
  if (integer.is_native()) {
    if (integer.as_native() < 0) return false;
    out = static_cast<uint64_t>(integer.as_native());
    return true;
  }
  mpz_srcptr z = integer.big().z;
  if (mpz_sgn(z) < 0) return false;
  // Read from the limbs: floats are held as their bit patterns, most of
  // them big integers, and every float comparison reads two.
  const size_t limbs = mpz_size(z);
  if constexpr (GMP_NUMB_BITS >= 64) {
    if (limbs > 1) return false;
    out = limbs == 0 ? 0 : static_cast<uint64_t>(mpz_getlimbn(z, 0));
  } else {
    if (mpz_sizeinbase(z, 2) > 64) return false;
    uint64_t value = 0;
    // Runs from the highest limb down, each step making room for the next lower one.
    for (size_t i = limbs; i-- > 0;) value = value << GMP_NUMB_BITS | static_cast<uint64_t>(mpz_getlimbn(z, i));
    out = value;
  }
  return true;
}

Value integer_from_octets(std::string_view big_endian) {
  // Six octets reach at most 2^48 - 1, so the result is native without a check; seven could pass
  // 2^53. No octets at all give 0.
  if (big_endian.size() <= 6) {
    int64_t n = 0;
    for (char c : big_endian) n = n * 256 + static_cast<unsigned char>(c);
    return Value::native(n);
  }
  // Up to four limbs read into place, without GMP's allocation: an image's
  // numerics are millions of these.
  constexpr size_t kPlaced = 4;
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t), "64-bit limbs");
  if (big_endian.size() <= kPlaced * sizeof(mp_limb_t)) {
    mp_limb_t limbs[kPlaced] = {};
    const size_t count = big_endian.size();
    for (size_t i = 0; i < count; ++i) {
      const size_t from_end = count - 1 - i;
      // The last octet is the lowest. Of nine octets, the first has from_end 8 and lands in the
      // low byte of limb 1; the other eight fill limb 0.
      limbs[from_end / 8] |= static_cast<mp_limb_t>(static_cast<unsigned char>(big_endian[i])) << (8 * (from_end % 8));
    }
    // Rounds up to whole limbs, 9 octets to 2. Leading zero octets can leave the top limbs zero,
    // and the loop drops those so that the view has no zero limb on top.
    size_t used = (count + 7) / 8;
    while (used > 0 && limbs[used - 1] == 0) --used;
    mpz_t view;
    // The view borrows the array on the stack, so it is turned into a Value before returning.
    mpz_roinit_n(view, limbs, static_cast<mp_size_t>(used));
    return integer_from_mpz(view);
  }
  Mpz z;
  mpz_import(z, big_endian.size(), 1, 1, 1, 0, big_endian.data());
  return integer_from_mpz(z);
}

// Writes the magnitude only, as mpz_export ignores the sign. 258 becomes the octets 2, 1, and zero
// gives an empty string because nothing is written.
std::string octets_little_endian(const Value& integer) {
  Mpz z(integer);
  std::string octets(mpz_sizeinbase(z, 256) + 1, '\0');
  size_t written = 0;
  mpz_export(octets.data(), &written, -1, 1, 0, 0, z);
  octets.resize(written);
  return octets;
}

}  // namespace rt
