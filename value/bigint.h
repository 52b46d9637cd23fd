// Big integers: the one wrapper around GMP. A runtime integer stays a native
// int64 on the fast path and becomes a BigObject only outside the native
// range (or when r_big widens it explicitly).
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "value/value.h"

namespace rt {

// A big integer of up to kPlacedLimbs limbs keeps them in its own pool
// block, right after the object: z is then a read-only GMP integer over
// them (no allocation of GMP's own, _mp_alloc 0), which is all a made big
// integer ever is, since nothing writes to one. Larger ones hold GMP's.
struct BigObject : Object {
  static constexpr size_t kPlacedLimbs = 64;
  mpz_t z;
  BigObject() : Object(Kind::Big) { mpz_init(z); }
  // Over `size` limbs (negative for a negative integer, never 0) that the
  // maker writes right after the object, as mpz_roinit_n would set it.
  struct Placed {};
  BigObject(Placed, int size) noexcept : Object(Kind::Big) {
    z->_mp_alloc = 0;
    z->_mp_size = size;
    z->_mp_d = reinterpret_cast<mp_limb_t*>(this + 1);
  }
  ~BigObject() {
    if (z->_mp_alloc != 0) mpz_clear(z);
  }
  BigObject(const BigObject&) = delete;
  BigObject& operator=(const BigObject&) = delete;
  // The bytes of the object's pool block.
  size_t block_bytes() const noexcept {
    if (z->_mp_alloc != 0) return sizeof(BigObject);
    return sizeof(BigObject) + sizeof(mp_limb_t) * static_cast<size_t>(std::abs(z->_mp_size));
  }
};

inline const BigObject& Value::big() const& noexcept { return *static_cast<const BigObject*>(object()); }

// An owned GMP integer for intermediate arithmetic.
class Mpz {
 public:
  Mpz() { mpz_init(z_); }
  explicit Mpz(int64_t n) {
    mpz_init(z_);
    set(n);
  }
  explicit Mpz(const Value& integer);  // the value of a native or big integer
  Mpz(const Mpz& other) {
    mpz_init_set(z_, other.z_);
  }
  Mpz& operator=(const Mpz& other) {
    mpz_set(z_, other.z_);
    return *this;
  }
  ~Mpz() { mpz_clear(z_); }
  void set(int64_t n);
  mpz_ptr get() noexcept { return z_; }
  mpz_srcptr get() const noexcept { return z_; }
  operator mpz_ptr() noexcept { return z_; }
  operator mpz_srcptr() const noexcept { return z_; }

 private:
  mpz_t z_;
};

// A new big integer object equal to z, from the pool of value objects.
BigObject* make_big(mpz_srcptr z);

// The runtime integer of a GMP value: native within the native range, else big.
Value integer_from_mpz(mpz_srcptr z);
// Always a big integer, whatever the magnitude (r_big, export).
Value big_from_mpz(mpz_srcptr z);
// Loads a native or big integer into z (the kind must have been tested).
void load_mpz(mpz_ptr z, const Value& integer);
bool mpz_fits_int64(mpz_srcptr z) noexcept;
int64_t mpz_get_int64(mpz_srcptr z) noexcept;
void mpz_set_int64(mpz_ptr z, int64_t n) noexcept;
// Decimal digits of any size, sub-quadratic (GMP's divide and conquer).
std::string mpz_decimal(mpz_srcptr z);

// ---- Named operations for the folders above value/, which call no GMP ------------
// Each takes runtime integers (the kind must have been tested) and keeps the
// native fast path.

// Bits of the magnitude: 0 for zero, 1 for ±1.
size_t bit_length(const Value& integer) noexcept;
bool is_odd(const Value& integer) noexcept;
// |integer|.
Value integer_abs(const Value& integer);
// base to the power `exponent`, exactly; the caller bounds the result's size.
Value integer_pow(const Value& base, uint64_t exponent);
// A non-negative integer of at most 64 bits as a word; false otherwise.
bool to_uint64(const Value& integer, uint64_t& out) noexcept;
// The integer whose octets these are, most significant first.
Value integer_from_octets(std::string_view big_endian);
// The octets of a non-negative integer, least significant first, without
// high zero octets (empty for zero).
std::string octets_little_endian(const Value& integer);

}  // namespace rt
