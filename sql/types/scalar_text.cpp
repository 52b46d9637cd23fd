// Text readers of the scalar types without a family of their own: tid, bytea
// (hex and escape), boolean and uuid, the uuid writer, the length rules of
// character(n) and character varying(n), and a plain splitter. Lengths count
// code points; every reader walks its text once under the text budget.
#include <cstdint>
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"
#include "value/digits.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;

Value invalid_input(std::string_view type, std::string_view text) {
  return fail("22P02", "invalid input syntax for type " + std::string(type) + ": " + detail::quoted(text));
}

// A decimal number read as the C library's strtoul and strtol read one:
// white space, an optional sign, digits. `end` is the index after the
// digits, or `from` when there are none; a magnitude past 2^64 - 1
// overflows.
struct CNumber {
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
  size_t end = 0;
};

// A text with no digits yields zero with `end` back at `from`, even after white space or a sign,
// so the caller's test of the character at `end` decides whether an empty number passes. In
// f_ty_tid_in "(,5)" reads as block 0, while "( ,5)" fails because `end` points at the space.
CNumber read_c_number(std::string_view t, size_t from) {
  CNumber n;
  size_t i = from;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negative = t[i++] == '-';
  const size_t digits = i;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    const uint64_t d = static_cast<uint64_t>(t[i] - '0');
    // Tested before the multiplication, which would wrap. With 1844674407370955161 read so far, a
    // next digit 5 still fits and a 6 does not. The loop goes on after an overflow so that `end`
    // still lands after the last digit; the magnitude is then meaningless.
    if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
    n.magnitude = n.magnitude * 10 + d;
  }
  if (i == digits) return CNumber{false, false, 0, from};
  n.end = i;
  return n;
}

// Byte offset after the first n code points of well-formed UTF-8.
size_t prefix_bytes(std::string_view t, int64_t n) {
  size_t i = 0;
  rt::Budget budget = detail::text_budget();
  for (int64_t k = 0; k < n && i < t.size(); ++k) {
    budget.spend();
    // One step over the lead byte, then over its continuation bytes (10xxxxxx), so the offset
    // never falls inside a character. A count of zero or less gives 0, and a count past the end
    // gives the text's size.
    ++i;
    while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// The typmod is the declared length plus 4, so 7 means three code points; a negative one means no
// limit. `pad` selects character(n), which fills short texts with spaces and names itself in the
// error.
Value length_check(const Value& text, const Value& typmod, const Value& explicit_cast, bool pad) {
  int64_t tm = detail::small(typmod);
  if (tm < 0) return detail::ok(text);
  int64_t n = tm - 4;
  const Value& t = rt::r_text(text);
  int64_t length = static_cast<int64_t>(t.text_object().points);
  if (length > n) {
    std::string_view view = t.text_view();
    size_t cut = prefix_bytes(view, n);
    if (!rt::truth(explicit_cast)) {
      // Without an explicit cast only spaces may be cut off: "ab" with three trailing spaces fits
      // character(3) as "ab" and one space, but "abcd" is an error. Comparing bytes is enough,
      // since no byte of a multibyte UTF-8 character equals a space.
      for (size_t i = cut; i < view.size(); ++i) {
        if (view[i] != ' ') {
          return fail("22001", std::string("value too long for type ") + (pad ? "character(" : "character varying(") +
                                   std::to_string(n) + ")");
        }
      }
    }
    return detail::ok(Value::text(view.substr(0, cut)));
  }
  if (!pad || length == n) return detail::ok(text);
  std::string padded(t.text_view());
  // The fill is counted in code points, not bytes: a single two-byte character in character(3)
  // gets two spaces.
  padded.append(static_cast<size_t>(n - length), ' ');
  return detail::ok(Value::text(std::move(padded)));
}

}  // namespace

Value f_ty_split_text(const Value& text, const Value& separator) {
  std::string_view t = detail::text_of(text), sep = detail::text_of(separator);
  // An empty separator would match at `from` without advancing it, and the loop below would never
  // end.
  if (sep.empty()) rt::fail("the separator is one code point");
  Value out = Value::list();
  rt::Budget budget = detail::text_budget();
  size_t from = 0;
  for (;;) {
    budget.spend();
    size_t at = t.find(sep, from);
    if (at == std::string_view::npos) break;
    out.items().push_back(Value::text(t.substr(from, at - from)));
    from = at + sep.size();
  }
  // The rest after the last separator is added even when empty, so the list has one item more than
  // there are separators: "a,,b" gives "a", "" and "b", and an empty text gives one empty item.
  out.items().push_back(Value::text(t.substr(from)));
  return out;
}

// PostgreSQL's reading: the block is the number after the first "(", the
// offset the number after the next ","; the block ends at that "," and
// the offset at a ")". A block is unsigned 32 bits, a negative one down to
// -2^31 wrapping around; an offset is 0 to 65535.
Value f_ty_tid_in(const Value& text) {
  std::string_view t = detail::text_of(text);
  // Start indexes of the two numbers: for "(3,7)" they are 1 and 3. A comma seen before any
  // parenthesis also fills the first slot, and a ")" ends the search.
  size_t coord[2] = {0, 0};
  int found = 0;
  for (size_t p = 0; p < t.size() && found < 2 && t[p] != ')'; ++p) {
    if (t[p] == ',' || (t[p] == '(' && found == 0)) coord[found++] = p + 1;
  }
  if (found < 2) return invalid_input("tid", t);
  const CNumber block = read_c_number(t, coord[0]);
  // Negation modulo 2^64, so that the low 32 bits are the wrapped block: -1 becomes 2^64 - 1 and
  // is stored as 4294967295. The lowest accepted negative, -2147483648, is stored as 2147483648.
  const uint64_t wrapped = block.negative ? uint64_t(0) - block.magnitude : block.magnitude;
  const bool block_fits = wrapped <= 0xFFFFFFFFu || wrapped >= uint64_t(0) - (uint64_t(1) << 31);
  if (block.overflow || block.end >= t.size() || t[block.end] != ',' || !block_fits) return invalid_input("tid", t);
  const CNumber offset = read_c_number(t, coord[1]);
  // The sign is judged together with the magnitude, so "-0" passes as offset 0 and "-1" does not.
  if (offset.overflow || offset.end >= t.size() || t[offset.end] != ')' || offset.magnitude > 65535 ||
      (offset.negative && offset.magnitude != 0)) {
    return invalid_input("tid", t);
  }
  return detail::ok(Value::list({Value::integer(int64_t(wrapped & 0xFFFFFFFFu)), Value::integer(int64_t(offset.magnitude))}));
}

Value f_ty_bytea_in(const Value& text) {
  std::string_view t = detail::text_of(text);
  if (t.size() < 2 || t[0] != '\\' || (t[1] != 'x' && t[1] != 'X')) return f_ty_bytea_escape_in(text);
  std::string out;
  out.reserve((t.size() - 2) / 2);
  rt::Budget budget = detail::text_budget();
  for (size_t i = 2; i < t.size();) {
    budget.spend();
    // White space may stand between pairs of digits but not within one: "\x41 42" is two bytes,
    // while "\x4 1" fails because the space is taken as the low digit.
    if (detail::is_space(t[i])) {
      ++i;
      continue;
    }
    int high = rt::hex_digit(t[i]);
    // An odd digit at the end has no partner; the -1 sends it to the same error as a bad
    // character.
    int low = i + 1 < t.size() ? rt::hex_digit(t[i + 1]) : -1;
    if (high < 0 || low < 0) return fail("22P02", "invalid hexadecimal digit");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return detail::ok(Value::bytes(std::move(out)));
}

// Bytes other than a backslash are copied unchanged. A backslash must begin either a doubled
// backslash or three octal digits; anything else, including a lone one at the end, is an error.
Value f_ty_bytea_escape_in(const Value& text) {
  std::string_view t = detail::text_of(text);
  std::string out;
  out.reserve(t.size());
  rt::Budget budget = detail::text_budget();
  for (size_t i = 0; i < t.size();) {
    budget.spend();
    if (t[i] != '\\') {
      out += t[i++];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '\\') {
      out += '\\';
      i += 2;
      continue;
    }
    // The first digit stops at 3 so that the value fits a byte: \377 is 3 * 64 + 7 * 8 + 7 = 255.
    if (i + 3 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '3' && t[i + 2] >= '0' && t[i + 2] <= '7' &&
        t[i + 3] >= '0' && t[i + 3] <= '7') {
      out += static_cast<char>((t[i + 1] - '0') * 64 + (t[i + 2] - '0') * 8 + (t[i + 3] - '0'));
      i += 4;
      continue;
    }
    return fail("22P02", "invalid input syntax for type bytea");
  }
  return detail::ok(Value::bytes(std::move(out)));
}

// Gives a boolean, or null for an unknown word, rather than a conversion result; the caller must
// turn the null into its own error.
Value f_ty_bool_text_value(const Value& text) {
  std::string_view t = detail::trim(detail::text_of(text));
  // The longest accepted word has five letters, so longer texts are turned away before the copy.
  if (t.empty() || t.size() > 5) return Value();
  std::string w(t);
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Unique prefixes count as the word; a bare "o" is in neither list, since it could begin "on" or
  // "off".
  static constexpr const char* kTrue[] = {"t", "tr", "tru", "true", "y", "ye", "yes", "on", "1"};
  static constexpr const char* kFalse[] = {"f", "fa", "fal", "fals", "false", "n", "no", "of", "off", "0"};
  for (const char* word : kTrue)
    if (w == word) return Value::boolean(true);
  for (const char* word : kFalse)
    if (w == word) return Value::boolean(false);
  return Value();
}

Value f_ty_uuid_in(const Value& text) {
  std::string_view given = detail::text_of(text);
  std::string_view t = given;
  // Braces are dropped only as a pair; a single one stays and fails below as a non-digit. `given`
  // keeps the full text for the error message.
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  std::string out;
  int digits = 0, pending = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    int h = rt::hex_digit(c);
    if (h >= 0) {
      // Stopping at the 33rd digit keeps the output within 16 bytes however long the text is.
      if (++digits > 32) return invalid_input("uuid", given);
      if (pending < 0) {
        pending = h;
      } else {
        out += static_cast<char>(pending * 16 + h);
        pending = -1;
      }
      continue;
    }
    // A hyphen may follow any complete group of four digits, but not another hyphen, nor end the
    // text. Having seen a digit first also makes t[i - 1] a valid index, and a multiple of four
    // means no half byte is pending.
    bool hyphen_ok = c == '-' && digits > 0 && digits % 4 == 0 && t[i - 1] != '-' && i + 1 < t.size();
    if (!hyphen_ok) return invalid_input("uuid", given);
  }
  if (digits != 32) return invalid_input("uuid", given);
  return detail::ok(Value::bytes(std::move(out)));
}

Value f_ty_uuid_text(const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  // The cuts below count on exactly 32 hex digits, in groups of 8, 4, 4, 4 and 12.
  if (b.size() != 16) rt::fail("a uuid is 16 bytes");
  std::string h = rt::hex(b);
  return Value::text(h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
                     h.substr(20));
}

Value f_ty_bpchar_check(const Value& text, const Value& typmod, const Value& explicit_cast) {
  return length_check(text, typmod, explicit_cast, true);
}

Value f_ty_varchar_check(const Value& text, const Value& typmod, const Value& explicit_cast) {
  return length_check(text, typmod, explicit_cast, false);
}

}  // namespace pg_library
