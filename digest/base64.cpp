// Base64 (RFC 4648 section 4) for SCRAM messages and stored verifiers. The
// reader is strict: length a multiple of 4, only the standard alphabet, at
// most two "=" and nothing after the first; white space and the URL-safe
// letters are refused. Leftover bits of a short final group are ignored.
#include "digest/values.h"
#include "value/digits.h"
#include "value/runtime.h"

namespace pg_library {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

rt::Value f_hs_base64(const rt::Value& data) {
  if (!data.is_bytes() && !data.is_list()) rt::fail("length requires list or bytes");
  rt::Value bytes = data.is_bytes() ? data : rt::r_octets(data);
  std::string_view in = bytes.bytes_view();
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t g = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(g >> s) & 63]);
  }
  size_t rest = in.size() - i;
  if (rest > 0) {
    uint32_t g = uint32_t(uint8_t(in[i])) << 16;
    if (rest == 2) g |= uint32_t(uint8_t(in[i + 1])) << 8;
    out.push_back(kAlphabet[(g >> 18) & 63]);
    out.push_back(kAlphabet[(g >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(g >> 6) & 63] : '=');
    out.push_back('=');
  }
  return rt::Value::text(std::move(out));
}

rt::Value f_hs_unbase64(const rt::Value& text) {
  std::string_view in = rt::r_text(text).text_view();
  // Every accepted character is ASCII, so bytes and code points agree; a
  // multi-byte character is refused by the alphabet test below.
  if (in.size() % 4 != 0) return rt::Value();
  std::string out;
  out.reserve(in.size() / 4 * 3);
  int pads = 0;
  for (size_t i = 0; i < in.size(); i += 4) {
    uint32_t g = 0;
    for (size_t j = 0; j < 4; ++j) {
      unsigned char c = static_cast<unsigned char>(in[i + j]);
      int v = 0;
      if (c == '=') {
        ++pads;
      } else {
        if (pads > 0) return rt::Value();
        v = rt::base64_digit(char(c));
        if (v < 0) return rt::Value();
      }
      g = (g << 6) | uint32_t(v);
    }
    out.push_back(char(g >> 16));
    out.push_back(char((g >> 8) & 0xFF));
    out.push_back(char(g & 0xFF));
  }
  if (pads > 2) return rt::Value();
  out.resize(out.size() - static_cast<size_t>(pads));
  return rt::Value::bytes(std::move(out));
}

rt::Value f_hs_xor(const rt::Value& a, const rt::Value& b) {
  std::string_view x = rt::r_bytes(a).bytes_view(), y = rt::r_bytes(b).bytes_view();
  if (y.size() < x.size()) rt::fail_index_out_of_bounds();
  std::string out(x);
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(uint8_t(out[i]) ^ uint8_t(y[i]));
  return rt::Value::bytes(std::move(out));
}

}  // namespace pg_library
