// encode() and decode() for "hex", "escape" and "base64", the base64
// alphabet, and version 4 UUIDs from random bytes handed in. Format names
// match after ASCII lower-casing; messages quote them as written. Base64
// output breaks lines after every 76 characters, as PostgreSQL's does.
#include <string>

#include "sql/storage/storage.h"
#include "sql/types/internal/common.h"
#include "sql/types/types.h"
#include "value/digits.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;

// The position of a character is its 6-bit value. Decoding goes through rt::base64_digit instead
// of this table, so the two have to agree.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The UTF-8 bytes of the code point that starts at i.
std::string_view point_at(std::string_view t, size_t i) {
  // Expects i to be a valid position. It lets an error message quote a whole character where
  // quoting the single bad byte would cut it apart.
  size_t n = 1;
  while (i + n < t.size() && (static_cast<unsigned char>(t[i + n]) & 0xC0) == 0x80) ++n;
  return t.substr(i, n);
}

std::string escape(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  rt::Budget budget = detail::text_budget();
  for (unsigned char c : b) {
    budget.spend();
    // Zero and bytes from 128 up become a backslash and three octal digits: 200 is written \310,
    // from 200 >> 6 = 3, then 1, then 0. Other control characters, such as a newline, pass
    // unchanged.
    if (c == 0 || c >= 128) {
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else if (c == '\\') {
      // The backslash is doubled so that it cannot be taken for the start of an octal escape when
      // the text is read back.
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string base64(std::string_view b) {
  std::string out;
  // Room for four characters per three bytes, one line break per 57 bytes (57 / 3 * 4 = 76) and a
  // last partial group.
  out.reserve(b.size() / 3 * 4 + b.size() / 57 + 4);
  rt::Budget budget = detail::text_budget();
  size_t i = 0;
  int line = 0;
  for (; i + 3 <= b.size(); i += 3) {
    budget.spend();
    uint32_t n = static_cast<unsigned char>(b[i]) << 16 | static_cast<unsigned char>(b[i + 1]) << 8 |
                 static_cast<unsigned char>(b[i + 2]);
    // Cuts 24 bits into four 6-bit values from the top down. The bytes of "Man" give 19, 22, 5 and
    // 46, which is "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
    line += 4;
    if (line >= 76) {
      // The break follows a full line even when the input ends there, so 57 bytes give 76
      // characters and a newline.
      out += '\n';
      line = 0;
    }
  }
  // One or two bytes may remain. One gives two characters and "==", so "M" becomes "TQ=="; two
  // give three characters and "=", so "Ma" becomes "TWE=". The line had at most 72 characters
  // before this, so no further break is needed.
  size_t rest = b.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<unsigned char>(b[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(b[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Value unhex(std::string_view t) {
  std::string out;
  // Holds the first digit of a pair, or -1 when none is waiting. It survives skipped white space,
  // so "4 1" still reads as the byte 0x41.
  int high = -1;
  rt::Budget budget = detail::text_budget();
  for (size_t i = 0; i < t.size();) {
    budget.spend();
    if (detail::is_space(t[i])) {
      ++i;
      continue;
    }
    int d = rt::hex_digit(t[i]);
    if (d < 0) return fail("22023", "invalid hexadecimal digit: " + detail::quoted(point_at(t, i)));
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
    ++i;
  }
  // A digit still waiting at the end means the last byte is incomplete, which is an error and not
  // an implied zero.
  if (high >= 0) return fail("22023", "invalid hexadecimal data: odd number of digits");
  return detail::ok(Value::bytes(std::move(out)));
}

// Collects 6-bit values into group and writes three bytes after every fourth. Padding is only
// counted on the way, and whether it is right is decided at the end.
Value unbase64(std::string_view t) {
  std::string out;
  uint32_t group = 0;
  int held = 0, pads = 0;
  size_t symbols = 0;
  rt::Budget budget = detail::text_budget();
  for (size_t i = 0; i < t.size(); ++i) {
    budget.spend();
    char c = t[i];
    if (c == '=') {
      ++pads;
      continue;
    }
    if (detail::is_space(c)) continue;
    // Only white space and more '=' may follow the first '='. Any other character is refused here,
    // even a valid symbol.
    if (pads > 0) return fail("22023", "invalid base64 end sequence");
    int v = rt::base64_digit(c);
    if (v < 0) {
      return fail("22023", "invalid symbol " + detail::quoted(point_at(t, i)) + " found while decoding base64 sequence");
    }
    group = group << 6 | static_cast<uint32_t>(v);
    ++symbols;
    if (++held == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      held = 0;
    }
  }
  // Symbols and padding together must fill groups of four, so both "TQ" and "TQ=" fail. More than
  // two pads are refused as well, which rules out a last group with a single symbol.
  if ((symbols + static_cast<size_t>(pads)) % 4 != 0 || pads > 2) return fail("22023", "invalid base64 end sequence");
  if (held > 0) {
    // Moves a short group up to where a full one would sit, then writes one byte fewer than the
    // symbols held. "TQ==" holds 19 and 16, and the top byte after the shift is 77, "M".
    group <<= 6 * (4 - held);
    for (int k = 0; k < held - 1; ++k) out += static_cast<char>(group >> (16 - 8 * k));
  }
  return detail::ok(Value::bytes(std::move(out)));
}

Value unrecognized(const Value& format) {
  return fail("22023", "unrecognized encoding: " + detail::quoted(format.text_view()));
}

}  // namespace

Value f_ty_encode(const Value& bytes, const Value& format) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  Value lowered = f_u_lower(rt::r_text(format));
  std::string_view name = lowered.text_view();
  if (name == "hex") return detail::ok(Value::text(rt::hex(b)));
  if (name == "escape") return detail::ok(Value::text(escape(b)));
  if (name == "base64") return detail::ok(Value::text(base64(b)));
  return unrecognized(format);
}

Value f_ty_decode(const Value& text, const Value& format) {
  std::string_view t = detail::text_of(text);
  Value lowered = f_u_lower(rt::r_text(format));
  std::string_view name = lowered.text_view();
  if (name == "hex") return unhex(t);
  // Hands over the Value itself because the escape form is read by the same routine as bytea
  // input.
  if (name == "escape") return f_ty_bytea_escape_in(text);
  if (name == "base64") return unbase64(t);
  return unrecognized(format);
}

Value f_ty_b64_alphabet() {
  Value out = Value::list();
  // Stops at 64 so that the terminating zero of the array is left out. The entries are byte codes,
  // starting with 65 for 'A'.
  for (int i = 0; i < 64; ++i) out.items().push_back(Value::native(static_cast<unsigned char>(kAlphabet[i])));
  return out;
}

Value f_ty_uuid_v4(const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  // Fewer than 16 bytes is a caller's mistake and fails hard. Bytes after the sixteenth are
  // ignored.
  if (b.size() < 16) rt::fail("a uuid needs 16 random bytes");
  std::string out(b.substr(0, 16));
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
  // variant, 10. The other 122 bits stay as given: 0xFF turns into 0x4F in byte 6 and into 0xBF in
  // byte 8.
  out[6] = static_cast<char>((static_cast<unsigned char>(out[6]) & 0x0F) | 0x40);
  out[8] = static_cast<char>((static_cast<unsigned char>(out[8]) & 0x3F) | 0x80);
  return Value::bytes(std::move(out));
}

}  // namespace pg_library
