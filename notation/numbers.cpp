// Float bits and decimal texts. Every result equals the exact big-integer
// algorithm of the notation (rounding to nearest, ties to even, through a
// binary64 value for narrower widths); the tests hold a direct big-integer
// version and compare both on random bit patterns.
#include "notation/numbers.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "notation/nodes.h"
#include "value/bigint.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace text {

namespace {

constexpr FloatFormat kFormats[3] = {{2, 10, 15, 31}, {4, 23, 127, 255}, {8, 52, 1023, 2047}};

bool canonical_decimal(std::string_view s) noexcept {
  if (s == "0") return true;
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty() || s[0] < '1' || s[0] > '9') return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void check_decimal(std::string_view s) {
  if (!canonical_decimal(s)) rt::fail("invalid integer spelling");
}

}  // namespace

const FloatFormat& float_format(int width) { return kFormats[width == 2 ? 0 : width == 4 ? 1 : 2]; }

bool float_is_finite(uint64_t bits, int width) noexcept {
  const FloatFormat& f = float_format(width);
  return ((bits >> f.fraction_bits) & static_cast<uint64_t>(f.all_ones)) != static_cast<uint64_t>(f.all_ones);
}

uint64_t round_dyadic(unsigned sign, uint64_t m, int e2, int width) noexcept {
  const FloatFormat& f = float_format(width);
  const uint64_t P = uint64_t{1} << f.fraction_bits;
  uint64_t result = static_cast<uint64_t>(sign) << (8 * width - 1);
  if (m == 0) return result;
  const uint64_t infinity = static_cast<uint64_t>(f.all_ones) << f.fraction_bits;
  int e = static_cast<int>(std::bit_width(m)) - 1 + e2;  // 2^e <= value < 2^(e+1)
  if (e > f.bias) return result + infinity;
  if (e < 1 - f.bias) e = 1 - f.bias;
  int shift = e2 + f.fraction_bits - e;
  uint64_t q;
  if (shift >= 0) {
    q = m << shift;  // at most fraction_bits + 1 significant bits: exact
  } else if (-shift >= 64) {
    q = 0;  // below half of the smallest step (m < 2^63)
  } else {
    int k = -shift;
    q = m >> k;
    uint64_t rest = m & ((uint64_t{1} << k) - 1), half = uint64_t{1} << (k - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  if (q >= 2 * P) {
    q >>= 1;
    ++e;
  }
  if (e > f.bias) return result + infinity;
  if (q < P) return result + q;
  return result + (static_cast<uint64_t>(e + f.bias) << f.fraction_bits) + (q - P);
}

void float_dyadic(uint64_t bits, int width, unsigned& sign, uint64_t& m, int& e) noexcept {
  const FloatFormat& f = float_format(width);
  const uint64_t P = uint64_t{1} << f.fraction_bits;
  sign = static_cast<unsigned>(bits >> (8 * width - 1)) & 1;
  m = bits & (P - 1);
  int E = static_cast<int>((bits >> f.fraction_bits) & static_cast<uint64_t>(f.all_ones));
  if (E == 0) {
    E = 1;
  } else {
    m += P;
  }
  e = E - f.bias - f.fraction_bits;
}

uint64_t widen_to_binary64(uint64_t bits, int width) noexcept {
  if (width == 8) return bits;
  unsigned s;
  uint64_t m;
  int e;
  float_dyadic(bits, width, s, m, e);
  return round_dyadic(s, m, e, 8);
}

uint64_t narrow_binary64(uint64_t bits64, int width) noexcept {
  if (width == 8) return bits64;
  unsigned s;
  uint64_t m;
  int e;
  if (!float_is_finite(bits64, 8)) {
    const FloatFormat& f = float_format(width);
    return (static_cast<uint64_t>(bits64 >> 63) << (8 * width - 1)) |
           (static_cast<uint64_t>(f.all_ones) << f.fraction_bits);
  }
  float_dyadic(bits64, 8, s, m, e);
  return round_dyadic(s, m, e, width);
}

uint64_t decimal_to_binary64(std::string_view lit) noexcept {
  double d = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
  (void)ptr;
  uint64_t bits = std::bit_cast<uint64_t>(d);
  if (ec == std::errc()) return bits;
  // Out of range: an infinity or a zero, told apart by the position of the
  // decimal point relative to the first significant digit.
  bool negative = !lit.empty() && lit[0] == '-';
  size_t i = negative ? 1 : 0;
  int64_t point = 0;  // digits before the point, from the first non-zero one
  bool seen = false;
  for (; i < lit.size() && lit[i] >= '0' && lit[i] <= '9'; ++i) {
    if (lit[i] != '0') seen = true;
    if (seen) ++point;
  }
  if (i < lit.size() && lit[i] == '.') {
    for (++i; i < lit.size() && lit[i] >= '0' && lit[i] <= '9'; ++i) {
      if (lit[i] != '0') seen = true;
      if (!seen) --point;
    }
  }
  int64_t exponent = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool minus = i < lit.size() && lit[i] == '-';
    if (i < lit.size() && (lit[i] == '-' || lit[i] == '+')) ++i;
    for (; i < lit.size(); ++i) {
      if (exponent < (int64_t{1} << 50)) exponent = exponent * 10 + (lit[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  uint64_t sign = negative ? uint64_t{1} << 63 : 0;
  return point + exponent > 0 ? sign | 0x7FF0000000000000ULL : sign;
}

namespace {

// ["float", width, hex of the bits] over the shared width texts (those of
// rt::node::float_bits); the hex digits are written on the stack.
rt::Value float_node(int width, uint64_t bits) {
  static const char digits[] = "0123456789abcdef";
  char hex[16];
  const size_t length = static_cast<size_t>(2 * width);
  for (size_t i = length; i-- > 0;) {
    hex[i] = digits[bits & 15];
    bits >>= 4;
  }
  const std::string_view lower_hex(hex, length);
  struct Widths {
    const rt::Value& f16 = rt::node::interned("f16");
    const rt::Value& f32 = rt::node::interned("f32");
    const rt::Value& f64 = rt::node::interned("f64");
  };
  static const Widths widths;
  const rt::Value& w = width == 2 ? widths.f16 : width == 4 ? widths.f32 : widths.f64;
  return list_of(kind_name(rt::node::NodeKind::Float), w, rt::Value::text_valid(lower_hex, lower_hex.size()));
}

}  // namespace

rt::Value f_tx_float_node(uint64_t bits) {
  if (!float_is_finite(bits, 8)) {
    if (bits & 0x000FFFFFFFFFFFFFULL) return float_node(2, 0x7e00);
    return float_node(2, (bits >> 63) ? 0xfc00 : 0x7c00);
  }
  // Binary32 keeps 23 of the 52 fraction bits (binary16 fewer): a finite
  // value with any of the lowest 29 set is exact in binary64 alone.
  if (bits & 0x1FFFFFFFULL) return float_node(8, bits);
  for (int width : {2, 4}) {
    uint64_t narrow = narrow_binary64(bits, width);
    if (float_is_finite(narrow, width) && widen_to_binary64(narrow, width) == bits) return float_node(width, narrow);
  }
  return float_node(8, bits);
}

namespace {

// The correctly rounded n-digit candidate of a positive double, written as
// scientific text; true when it reads back to bits at the width.
bool candidate(double value, int n, uint64_t bits, int width, char* buf, size_t& len) {
  auto r = std::to_chars(buf, buf + 64, value, std::chars_format::scientific, n - 1);
  len = static_cast<size_t>(r.ptr - buf);
  uint64_t back = narrow_binary64(decimal_to_binary64(std::string_view(buf, len)), width);
  return back == (bits & ~(uint64_t{1} << (8 * width - 1)));
}

using u128 = unsigned __int128;

// 10^j as a 128-bit integer and an upper bound of its bit length, j <= 38.
struct Powers {
  u128 ten[39];
  int bits[39];
  Powers() {
    u128 p = 1;
    for (int j = 0; j < 39; ++j) {
      ten[j] = p;
      bits[j] = 128 - (p >> 64 ? std::countl_zero(static_cast<uint64_t>(p >> 64))
                               : 64 + std::countl_zero(static_cast<uint64_t>(p)));
      p *= 10;
    }
  }
};

const Powers& powers() {
  static const Powers p;
  return p;
}

// Whether the shortest text s = S * 10^k of a positive finite binary64 value
// is its unique nearest decimal of s's digit count, by exact 128-bit
// arithmetic: 2 |S * 10^k - m * 2^e| < 10^k. Then the correctly rounded
// candidate of that many digits is s itself. False when unsure (the sums do
// not fit, or s is a power of ten, whose neighbours below are finer).
bool shortest_is_nearest(uint64_t bits64, uint64_t S, int k) {
  if (S == 1) return false;
  uint64_t m = bits64 & ((uint64_t{1} << 52) - 1);
  int E = static_cast<int>((bits64 >> 52) & 0x7FF);
  if (E == 0) {
    E = 1;
  } else {
    m |= uint64_t{1} << 52;
  }
  int e = E - 1075;
  const Powers& p = powers();
  int up10 = k > 0 ? k : 0, down10 = k < 0 ? -k : 0;  // scales that make both sides integers
  int up2 = e > 0 ? e : 0, down2 = e < 0 ? -e : 0;
  if (up10 > 38 || down10 > 38) return false;
  int s_bits = 64 - std::countl_zero(S);
  int m_bits = 64 - std::countl_zero(m);
  if (s_bits + p.bits[up10] + down2 > 125 || m_bits + up2 + p.bits[down10] > 125 || p.bits[up10] + down2 > 125) {
    return false;
  }
  u128 a = (static_cast<u128>(S) * p.ten[up10]) << down2;
  u128 b = (static_cast<u128>(m) << up2) * p.ten[down10];
  u128 spacing = p.ten[up10] << down2;
  u128 d = a > b ? a - b : b - a;
  return 2 * d < spacing;
}

// A decimal in scientific form: its digits (no point, at most 17) and the
// power of ten of the first digit.
struct Scientific {
  char digits[24];
  int count = 0;
  int exponent = 0;
  uint64_t value = 0;  // the digits as an integer
};

// Reads std::to_chars's scientific text d[.ddd]e(+|-)xx in one pass.
void read_scientific(const char* s, const char* end, Scientific& out) {
  const char* e = end - 4;  // the exponent has a sign and two or three digits
  while (*e != 'e') --e;
  out.digits[0] = *s;
  uint64_t value = static_cast<uint64_t>(*s - '0');
  size_t count = 1;
  if (e - s > 1) {  // the point, then the other digits
    const char* p = s + 2;
    const auto rest = static_cast<size_t>(e - p);
    std::memcpy(out.digits + 1, p, rest);
    count += rest;
    size_t i = 0;
    for (uint64_t eight = 0; i + 8 <= rest && rt::speed::eight_digits(p + i, eight); i += 8) {
      value = value * 100000000 + eight;
    }
    for (; i < rest; ++i) value = value * 10 + static_cast<uint64_t>(p[i] - '0');
  }
  out.count = static_cast<int>(count);
  out.value = value;
  s = e;
  const bool minus = s[1] == '-';
  int exponent = 0;
  for (s += 2; s < end; ++s) exponent = exponent * 10 + (*s - '0');
  out.exponent = minus ? -exponent : exponent;
}

// The digits and exponent of the float text: the shortest decimal that
// reads back, by the candidates of 1 to 17 digits (binary64 starts at the
// digit count of the shortest round trip).
void float_candidate(uint64_t bits, int width, double value, Scientific& out) {
  char buf[64];
  size_t len = 0;
  int first = 1;
  bool found = false;
  if (width == 8) {
    // No candidate shorter than the shortest round trip can read back.
    char shortest[64];
    auto r = std::to_chars(shortest, shortest + 64, value, std::chars_format::scientific);
    read_scientific(shortest, r.ptr, out);
    first = out.count;
    if (shortest_is_nearest(std::bit_cast<uint64_t>(value), out.value, out.exponent - (first - 1))) return;
    const std::string_view s(shortest, static_cast<size_t>(r.ptr - shortest));
    auto c = std::to_chars(buf, buf + 64, value, std::chars_format::scientific, first - 1);
    len = static_cast<size_t>(c.ptr - buf);
    found = std::string_view(buf, len) == s;
    if (!found) found = candidate(value, first, bits, width, buf, len);
    ++first;
  }
  for (int n = first; !found && n <= 17; ++n) found = candidate(value, n, bits, width, buf, len);
  if (!found) rt::fail("float rendering did not round trip");
  read_scientific(buf, buf + len, out);
}

}  // namespace

size_t float_text(uint64_t bits, int width, char* out) {
  const FloatFormat& f = float_format(width);
  const bool negative = (bits >> (8 * width - 1)) & 1;
  char* p = out;
  auto put = [&](std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  if (!float_is_finite(bits, width)) {
    put(bits & ((uint64_t{1} << f.fraction_bits) - 1) ? "nan" : negative ? "-inf" : "inf");
    return static_cast<size_t>(p - out);
  }
  const uint64_t magnitude = bits & ~(uint64_t{1} << (8 * width - 1));
  if (magnitude == 0) {
    put(negative ? "-0" : "0");
    return static_cast<size_t>(p - out);
  }
  const double value = std::bit_cast<double>(widen_to_binary64(magnitude, width));
  Scientific sci;
  float_candidate(bits, width, value, sci);
  int k = sci.count;
  while (k > 1 && sci.digits[k - 1] == '0') --k;
  const std::string_view d(sci.digits, static_cast<size_t>(k));
  const int n = sci.exponent + 1;  // the point stands n digits after the first digit
  auto zeros = [&](int count) {
    std::memset(p, '0', static_cast<size_t>(count));
    p += count;
  };
  if (negative) *p++ = '-';
  if (k <= n && n <= 21) {
    put(d);
    zeros(n - k);
  } else if (0 < n && n <= 21) {
    put(d.substr(0, static_cast<size_t>(n)));
    *p++ = '.';
    put(d.substr(static_cast<size_t>(n)));
  } else if (-6 < n && n <= 0) {
    put("0.");
    zeros(-n);
    put(d);
  } else {
    *p++ = d[0];
    if (k > 1) {
      *p++ = '.';
      put(d.substr(1));
    }
    *p++ = 'e';
    if (n - 1 >= 0) *p++ = '+';
    p = std::to_chars(p, out + kFloatTextMax, n - 1).ptr;
  }
  return static_cast<size_t>(p - out);
}

void append_float(uint64_t bits, int width, std::string& out) {
  char buf[kFloatTextMax];
  out.append(buf, float_text(bits, width, buf));
}

std::string f_fx_float(uint64_t bits, int width) {
  std::string out;
  append_float(bits, width, out);
  return out;
}

namespace {

// The exponent plus `shift`, as decimal digits, for exponents past any
// native width; kept out of line so that the common path stays small.
[[gnu::noinline]] std::string shifted_exponent(std::string_view exponent, int64_t shift) {
  return rt::integer_text(rt::r_add(rt::decimal_value(exponent), rt::Value::integer(shift)));
}

}  // namespace

void append_decimal(std::string_view exponent, std::string_view mantissa, TextBuffer& out) {
  check_decimal(exponent);
  check_decimal(mantissa);
  std::string_view digits = mantissa;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  const int64_t L = static_cast<int64_t>(digits.size());
  auto scientific = [&](std::string_view exp_text) {
    if (negative) out.push_back('-');
    out.push_back(digits[0]);
    if (L > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    out.append(exp_text);
  };
  if (exponent == "0") {
    if (negative) out.push_back('-');
    out.append(digits);
    out.append("e0");
    return;
  }
  int64_t e = 0;
  if (exponent.size() > 17) {
    // Far beyond any mantissa length: always the scientific form.
    scientific(shifted_exponent(exponent, L - 1));
    return;
  }
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
  if (e > 0 || -e - L >= 6) {
    char exp[24];
    auto r = std::to_chars(exp, exp + sizeof exp, e + L - 1);
    scientific(std::string_view(exp, static_cast<size_t>(r.ptr - exp)));
    return;
  }
  if (negative) out.push_back('-');
  if (-e >= L) {
    out.append("0.");
    out.append(static_cast<size_t>(-e - L), '0');
    out.append(digits);
  } else {
    out.append(digits.substr(0, static_cast<size_t>(L + e)));
    out.push_back('.');
    out.append(digits.substr(static_cast<size_t>(L + e)));
  }
}

std::string f_fx_decimal(std::string_view exponent, std::string_view mantissa) {
  TextBuffer out;
  append_decimal(exponent, mantissa, out);
  return std::string(out);
}

bool hex_bits(std::string_view hex, int width, uint64_t& bits) noexcept {
  // The value of each hexadecimal digit, 16 for every other byte.
  static constexpr auto kDigit = [] {
    std::array<uint8_t, 256> t{};
    for (auto& d : t) d = 16;
    for (int c = 0; c < 10; ++c) t[static_cast<size_t>('0' + c)] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
      t[static_cast<size_t>('a' + c)] = static_cast<uint8_t>(10 + c);
      t[static_cast<size_t>('A' + c)] = static_cast<uint8_t>(10 + c);
    }
    return t;
  }();
  if (hex.size() != static_cast<size_t>(2 * width)) return false;
  if (rt::speed::kUnhex16 && width == 8) {  // a binary64's sixteen digits at once
    char octets[8];
    if (!rt::speed::unhex16(reinterpret_cast<const unsigned char*>(hex.data()), octets)) return false;
    uint64_t v = 0;
    for (char o : octets) v = v << 8 | static_cast<unsigned char>(o);
    bits = v;
    return true;
  }
  uint64_t v = 0;
  unsigned bad = 0;
  for (char c : hex) {
    unsigned d = kDigit[static_cast<unsigned char>(c)];
    bad |= d;
    v = v << 4 | (d & 15);
  }
  bits = v;
  return (bad & 16) == 0;
}

}  // namespace text
