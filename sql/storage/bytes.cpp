// Big-endian forms are computed on 64-bit words when the integer is native
// and through the runtime's big integers otherwise; lengths are bounded
// (limits::kByteFormMax) before anything is allocated for them.
#include "sql/storage/bytes.h"

#include <string>

#include "sql/base/base.h"
#include "value/budget.h"

namespace pg_library {
namespace {

// A negative count is read as 0, so be_octets gets an n from 0 to kByteFormMax and its size_t cast
// cannot wrap.
int64_t length_arg(const rt::Value& n) {
  rt::r_int(n);
  int64_t len = 0;
  if (!rt::to_int64(n, len) || len > limits::kByteFormMax) rt::fail("byte form too long");
  return len < 0 ? 0 : len;
}

// Gives the n low octets of v in two's complement, highest first: -2 in 2 octets is FF FE, and 300
// in 1 octet wraps to 2C. Large positive values wrap, but a value below -256^n fails on both
// paths.
std::string be_octets(const rt::Value& v, int64_t n) {
  rt::r_int(v);
  std::string out(static_cast<size_t>(n), '\0');
  if (v.is_native()) {
    int64_t x = v.as_native();
    // Below -256^n there is nothing to wrap to; at 7 bytes and more every
    // native integer fits.
    if (x < 0 && n < 7 && x < -(int64_t{1} << (8 * n))) rt::fail("remainder domain");
    uint64_t u = static_cast<uint64_t>(x);
    for (int64_t i = 0; i < n; ++i) {
      int64_t shift = 8 * i;
      // Shifting a 64-bit word by 64 or more is undefined, so octets past the eighth are filled
      // from the sign instead: FF for a negative x, 0 otherwise.
      unsigned char b = shift < 64 ? static_cast<unsigned char>((u >> shift) & 0xFF) : (x < 0 ? 0xFF : 0);
      out[static_cast<size_t>(n - 1 - i)] = static_cast<char>(b);
    }
    return out;
  }
  rt::Value p = f_u_pow(rt::Value::native(256), rt::Value::native(n));
  rt::Value w = v;
  // Adding 256^n once lifts any value down to -256^n to zero or above. One that is still negative
  // lies below the bound the native path also enforces.
  if (rt::is_negative(w)) w = rt::r_add(w, p);
  if (rt::is_negative(w)) rt::fail("remainder domain");
  // This comes after the domain check, so a large negative value still fails when no octets are
  // wanted.
  if (n == 0) return out;
  w = rt::r_mod(w, p);
  rt::Value bytes = rt::f_uint_bytes(w, rt::Value::native(n));
  return std::string(bytes.bytes_view());
}

rt::Value octet_list(std::string_view b) {
  rt::Value out = rt::Value::list();
  rt::ValueList& items = out.items();
  items.reserve(b.size());
  // Plain char may be signed; without the cast, octet FF could enter the list as -1 instead of
  // 255.
  for (char c : b) items.push_back(rt::Value::native(static_cast<unsigned char>(c)));
  return out;
}

// n is not checked here, so callers must pass a small non-negative width; those below pass 2, 4
// and 8.
rt::Value bytes_of(const rt::Value& v, int64_t n) { return rt::Value::bytes(be_octets(v, n)); }

// The n bytes from the offset, failing "index out of bounds" past the end.
std::string_view window(const rt::Value& bytes, const rt::Value& offset, const rt::Value& n) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  rt::r_int(offset);
  int64_t off = 0, len = 0;
  if (!rt::to_int64(offset, off) || !rt::to_int64(rt::r_int(n), len)) rt::fail_index_out_of_bounds();
  // An empty window is returned before the offset is compared with the size, so a length of zero
  // or less succeeds even at an offset past the end.
  if (len <= 0) return {};
  // Comparing len with size - off avoids the overflow off + len could have. With 10 bytes and
  // offset 8, a length of 3 exceeds the remaining 2 and fails.
  if (off < 0 || off > static_cast<int64_t>(b.size()) || len > static_cast<int64_t>(b.size()) - off) {
    rt::fail_index_out_of_bounds();
  }
  // The result is a view and not a copy, so it must be used while the argument's bytes are still
  // held.
  return b.substr(static_cast<size_t>(off), static_cast<size_t>(len));
}

}  // namespace

rt::Value f_u_be(const rt::Value& v, const rt::Value& n) { return octet_list(be_octets(v, length_arg(n))); }
// Values above the signed range wrap rather than fail: 65535 gives FF FF, the same octets as -1.
rt::Value f_u_i16(const rt::Value& v) { return bytes_of(v, 2); }
rt::Value f_u_i32(const rt::Value& v) { return bytes_of(v, 4); }
rt::Value f_u_i64(const rt::Value& v) { return bytes_of(v, 8); }

// Unlike the fixed-width forms above, nothing wraps here: 256 and -1 both fail.
rt::Value f_u_byte(const rt::Value& v) {
  rt::r_int(v);
  if (!v.is_native() || v.as_native() < 0 || v.as_native() > 255) rt::fail("octet out of range");
  return rt::Value::bytes(std::string(1, static_cast<char>(v.as_native())));
}

rt::Value f_u_cstr(const rt::Value& text) {
  std::string out(rt::r_text(text).text_view());
  out.push_back('\0');
  return rt::Value::bytes(std::move(out));
}

rt::Value f_u_uint_at(const rt::Value& bytes, const rt::Value& offset, const rt::Value& n) {
  std::string_view w = window(bytes, offset, n);
  return rt::f_unsigned(rt::Value::bytes(w));
}

rt::Value f_u_sint_at(const rt::Value& bytes, const rt::Value& offset, const rt::Value& n) {
  std::string_view w = window(bytes, offset, n);
  rt::Value u = rt::f_unsigned(rt::Value::bytes(w));
  // The top bit of the first octet is the sign. An empty window has no first octet, so it must be
  // tested before w[0] is read.
  if (w.empty() || static_cast<unsigned char>(w[0]) < 0x80) return u;
  // Subtracting 256^size turns the unsigned reading into the signed one: FF FE reads as 65534, and
  // 65534 - 65536 is -2.
  return rt::r_sub(u, f_u_pow(rt::Value::native(256), rt::Value::integer(static_cast<int64_t>(w.size()))));
}

// The position returned counts from the beginning of the bytes, not from start: in 61 00 62 00
// with start 2 the result is 3. No zero found gives -1, not a failure.
rt::Value f_u_find_zero(const rt::Value& bytes, const rt::Value& start) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  int64_t from = 0;
  if (!rt::to_int64(rt::r_int(start), from)) return rt::Value::native(-1);
  if (from < 0) from = 0;
  if (from >= static_cast<int64_t>(b.size())) return rt::Value::native(-1);
  size_t at = b.find('\0', static_cast<size_t>(from));
  return rt::Value::native(at == std::string_view::npos ? -1 : static_cast<int64_t>(at));
}

rt::Value f_u_bytes_list(const rt::Value& bytes) {
  if (bytes.is_bytes()) return octet_list(bytes.bytes_view());
  // The items are copied into a new list, so adding to or removing from the result leaves the
  // argument's list as it was. They are not checked to be octets.
  if (bytes.is_list()) return rt::Value::list(rt::ValueList(bytes.items()));
  rt::fail("length requires list or bytes");
}

rt::Value f_u_hex2(const rt::Value& octet) {
  static const char digits[] = "0123456789abcdef";
  rt::r_int(octet);
  if (!octet.is_native() || octet.as_native() < 0 || octet.as_native() > 255) rt::fail("octet out of range");
  int64_t b = octet.as_native();
  // The high four bits come first: 171 splits into 10 and 11, giving "ab".
  char out[2] = {digits[b >> 4], digits[b & 15]};
  return rt::Value::text(std::string_view(out, 2));
}

// Takes a character code and answers -1 for anything that is not a hexadecimal digit, so callers
// can test for the end of a run of digits. 'F' is 70, and 70 - 65 + 10 is 15.
rt::Value f_u_hex_value(const rt::Value& point) {
  if (!point.is_native()) return rt::Value::native(-1);
  int64_t c = point.as_native();
  if (c >= '0' && c <= '9') return rt::Value::native(c - '0');
  if (c >= 'a' && c <= 'f') return rt::Value::native(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return rt::Value::native(c - 'A' + 10);
  return rt::Value::native(-1);
}

rt::Value f_u_pow(const rt::Value& base, const rt::Value& n) {
  rt::r_int(base);
  rt::r_int(n);
  // Zero and negative exponents both give 1, whatever the base.
  if (!rt::is_positive(n)) return rt::Value::native(1);
  int64_t count = 0;
  if (!rt::to_int64(n, count) || count > limits::kPowerStepsMax) rt::fail("exponent too large");
  // Square and multiply: the same value as n multiplications.
  rt::Budget budget(limits::kPowerStepsMax, "exponent too large");
  rt::Value result = rt::Value::native(1);
  rt::Value square = base;
  for (int64_t e = count; e > 0; e >>= 1) {
    budget.spend();
    // square holds base^(2^k) at bit k of the exponent. For 13, binary 1101, the result takes in
    // base^1, base^4 and base^8.
    if (e & 1) result = rt::r_mul(result, square);
    // The square after the highest bit would never be used, and it would be the largest product of
    // all.
    if (e > 1) square = rt::r_mul(square, square);
  }
  return result;
}

rt::Value f_u_abs(const rt::Value& v) { return rt::is_negative(v) ? rt::negate(v) : rt::r_int(v); }

rt::Value f_u_idiv(const rt::Value& a, const rt::Value& b) {
  rt::r_int(a);
  rt::r_int(b);
  if (!rt::is_positive(b) && !rt::is_negative(b)) rt::fail("division domain");
  // Dividing magnitudes and restoring the sign afterwards makes the quotient truncate toward zero:
  // -7 by 2 gives 3, then -3.
  rt::Value q = rt::r_div(f_u_abs(a), f_u_abs(b));
  return rt::is_negative(a) != rt::is_negative(b) ? rt::negate(q) : q;
}

// The remainder takes the sign of a: for -7 and 2 it is -7 - (-3 * 2) = -1. A zero divisor fails
// inside f_u_idiv.
rt::Value f_u_imod(const rt::Value& a, const rt::Value& b) {
  return rt::r_sub(a, rt::r_mul(f_u_idiv(a, b), b));
}

rt::Value f_u_min(const rt::Value& a, const rt::Value& b) { return rt::lt(a, b) ? a : b; }
rt::Value f_u_max(const rt::Value& a, const rt::Value& b) { return rt::lt(a, b) ? b : a; }

rt::Value f_u_icmp(const rt::Value& a, const rt::Value& b) {
  if (rt::lt(a, b)) return rt::Value::native(-1);
  if (rt::lt(b, a)) return rt::Value::native(1);
  return rt::Value::native(0);
}

rt::Value f_u_bcmp(const rt::Value& a, const rt::Value& b) {
  // Octets compare as unsigned, and a prefix sorts before the longer string. compare promises only
  // the sign of its result, hence the reduction to -1, 0 or 1.
  int c = rt::r_bytes(a).bytes_view().compare(rt::r_bytes(b).bytes_view());
  return rt::Value::native(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

}  // namespace pg_library
