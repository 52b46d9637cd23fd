// The text functions: case, lengths, cutting (substr, left, right,
// overlay), searching (strpos), trimming, replacing, repeating, reversing,
// concatenation, chr and ascii, quoting and the hexadecimal text of an
// integer. Positions and lengths count code points; an ASCII text (flagged
// by the value layer) is cut by bytes directly.
//
// lower and upper change only the ASCII letters. Every result whose size
// the input decides (repeat, overlay, concatenation, replace) is checked
// against the per-value budget before it is built.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/internal/functions.h"
#include "sql/expressions/limits.h"
#include "sql/parser/parser.h"
#include "sql/types/types.h"
#include "value/utf8.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// ---- Code points ------------------------------------------------------------------------------

bool is_ascii(const Value& t) { return t.text_object().ascii; }
size_t points_of(const Value& t) { return t.text_object().points; }

std::u32string points(const Value& t) { return rt::text_code_points(t); }

// Encodes code points back into UTF-8. The reserve counts one byte per code point, which is exact
// for ASCII; wider characters make the string grow past it.
Value text_of_points(std::u32string_view p) {
  std::string out;
  out.reserve(p.size());
  for (char32_t c : p) rt::append_utf8(out, static_cast<uint32_t>(c));
  return Value::text(std::move(out));
}

// The code points [from, to) of a text, 0 <= from <= to <= its length.
Value cut(const Value& t, size_t from, size_t to) {
  if (from >= to) return Value::text("");
  // In an ASCII text byte offsets and code point offsets are the same, so the range applies to the
  // bytes directly and its length doubles as the code point count. Other texts are decoded first,
  // since a byte cut could split a character.
  if (is_ascii(t)) return Value::text_valid(t.text_view().substr(from, to - from), to - from);
  std::u32string p = points(t);
  return text_of_points(std::u32string_view(p).substr(from, to - from));
}

int64_t clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// ---- Case and lengths ------------------------------------------------------------------------

Value map_ascii(const Value& t, bool upper) {
  // Works on a byte copy. Bytes of multi-byte UTF-8 sequences lie outside both letter ranges, so
  // they pass through unchanged and the text stays valid.
  std::string s(t.text_view());
  for (char& c : s) {
    // The two cases of an ASCII letter differ only in bit 0x20 ('A' is 0x41, 'a' is 0x61), so one
    // flip serves both directions.
    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  }
  return is_ascii(t) ? Value::text_valid(s, s.size()) : Value::text(std::move(s));
}
Value f_lower(const Value&, const Value&, const rt::ValueList& a) { return map_ascii(a[0], false); }
Value f_upper(const Value&, const Value&, const rt::ValueList& a) { return map_ascii(a[0], true); }
Value f_length(const Value&, const Value&, const rt::ValueList& a) { return Value::integer(int64_t(points_of(a[0]))); }
// Counts bytes where f_length counts code points: 'é' has length 1 and octet length 2.
Value f_octet_length(const Value&, const Value&, const rt::ValueList& a) {
  return Value::integer(int64_t(a[0].text_view().size()));
}
Value f_bytea_length(const Value&, const Value&, const rt::ValueList& a) {
  return Value::integer(int64_t(rt::r_bytes(a[0]).bytes_view().size()));
}

// ---- Cutting ----------------------------------------------------------------------------------

Value f_substr(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t n = int64_t(points_of(a[0]));
  int64_t start = int_arg(a[1]);
  // Both bounds are 1-based and the end is exclusive, so n + 1 means "to the end of the text" when
  // no count is given.
  int64_t end = n + 1;
  if (a.size() > 2) {
    int64_t count = int_arg(a[2]);
    if (count < 0) {
      fail(ctx, "22011", "negative substring length not allowed");
      return Value();
    }
    // The count runs from the requested start even when that lies before the text. For ('hello',
    // 0, 3) the end is 3, the clamped range is [0, 2) and the result is "he".
    end = start + count;
  }
  int64_t from = clamp(start - 1, 0, n), to = clamp(end - 1, 0, n);
  // Keeps the precondition of cut, from <= to, before the signed bounds become unsigned sizes.
  return cut(a[0], size_t(from), size_t(to < from ? from : to));
}

// A negative count means all but that many characters, taken from the far side. With 'hello' and
// -2 the count becomes 3, so left gives "hel" and right gives "llo"; -9 stops at 0 and gives an
// empty text.
Value f_left_right(const Value& t, int64_t count, bool left) {
  int64_t n = int64_t(points_of(t));
  if (count < 0) count = n + count < 0 ? 0 : n + count;
  if (count > n) count = n;
  return left ? cut(t, 0, size_t(count)) : cut(t, size_t(n - count), size_t(n));
}
Value f_left(const Value&, const Value&, const rt::ValueList& a) { return f_left_right(a[0], int_arg(a[1]), true); }
Value f_right(const Value&, const Value&, const rt::ValueList& a) { return f_left_right(a[0], int_arg(a[1]), false); }

Value f_overlay(const Value& ctx, const Value&, const rt::ValueList& a) {
  std::u32string s = points(a[0]), r = points(a[1]);
  int64_t start = int_arg(a[2]);
  // Without a fourth argument the replacement covers as many characters as it has itself.
  int64_t count = a.size() > 3 ? int_arg(a[3]) : int64_t(r.size());
  if (count < 0 || start < 1) {
    fail(ctx, "22011", "negative substring length not allowed");
    return Value();
  }
  int64_t n = int64_t(s.size());
  // A start past the end is clamped to n, so the whole text is kept and the replacement is
  // appended to it.
  std::u32string out = s.substr(0, size_t(clamp(start - 1, 0, n)));
  out += r;
  // Skips count characters of the original from start on. For 'abcdef', 'XY', start 3, count 1 the
  // head is "ab", the tail begins at index 3, and the result is "abXYdef". The test matters
  // because substr throws when its offset is past the end.
  if (start + count - 1 < n) out += s.substr(size_t(start + count - 1));
  if (!within_text_budget(ctx, a[0].text_view().size() + a[1].text_view().size())) return Value();
  return text_of_points(out);
}

// ---- Searching, trimming, replacing ------------------------------------------------------------

Value f_strpos(const Value&, const Value&, const rt::ValueList& a) {
  std::string_view s = a[0].text_view(), sub = a[1].text_view();
  // An empty search text is found at position 1, even in an empty text.
  if (sub.empty()) return Value::integer(1);
  size_t at = s.find(sub);
  if (at == std::string_view::npos) return Value::integer(0);
  // A byte offset at a character boundary: count the code points before it.
  size_t before = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, by
  // its lead byte. In 'éa' the 'a' is at byte 2, one lead byte comes before it, and the result is
  // 2.
  for (size_t i = 0; i < at; ++i) before += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return Value::integer(int64_t(before) + 1);
}

// The characters to trim form a set, not a prefix or suffix: their order and repeats don't matter,
// and an empty set removes nothing. The name picks the sides, since each loop is skipped only for
// the function that trims the other end.
Value trim(std::string_view name, const Value& t, const Value& chars) {
  std::u32string s = points(t), set = points(chars);
  size_t start = 0, end = s.size();
  auto member = [&](char32_t c) { return set.find(c) != std::u32string::npos; };
  if (name != "rtrim") {
    while (start < end && member(s[start])) ++start;
  }
  if (name != "ltrim") {
    while (start < end && member(s[end - 1])) --end;
  }
  return text_of_points(std::u32string_view(s).substr(start, end - start));
}
Value f_btrim(const Value&, const Value&, const rt::ValueList& a) { return trim("btrim", a[0], a[1]); }
Value f_ltrim(const Value&, const Value&, const rt::ValueList& a) { return trim("ltrim", a[0], a[1]); }
Value f_rtrim(const Value&, const Value&, const rt::ValueList& a) { return trim("rtrim", a[0], a[1]); }

}  // namespace

// Occurrences left to right, never overlapping; a replaced text is never
// searched again. On whole UTF-8 sequences, so byte matches are character
// matches.
Value f_ex_replace(const Value& string, const Value& from, const Value& to) {
  std::string_view s = string.text_view(), f = from.text_view(), t = to.text_view();
  // An empty search text matches everywhere without advancing, so the loop below would never end.
  if (f.empty()) return string;
  std::string out;
  size_t at = 0;
  // The search resumes after the match in the source, never in the output. Replacing 'aa' by 'b'
  // in 'aaa' matches at 0, resumes at 2 and gives "ba".
  for (size_t next; (next = s.find(f, at)) != std::string_view::npos; at = next + f.size()) {
    out.append(s.substr(at, next - at));
    out.append(t);
  }
  out.append(s.substr(at));
  return Value::text(std::move(out));
}

namespace {

Value f_replace(const Value& ctx, const Value&, const rt::ValueList& a) {
  std::string_view s = a[0].text_view(), f = a[1].text_view();
  size_t hits = 0;
  if (!f.empty()) {
    // Steps exactly as f_ex_replace does, so the hits equal the replacements it will make.
    for (size_t at = s.find(f); at != std::string_view::npos; at = s.find(f, at + f.size())) ++hits;
  }
  // The replaced bytes are not subtracted, so the sum is an upper bound on the result's size.
  size_t grown = hits * a[2].text_view().size();
  if (!within_text_budget(ctx, s.size() + grown)) return Value();
  return f_ex_replace(a[0], a[1], a[2]);
}

Value f_repeat(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t count = int_arg(a[1]);
  std::string_view s = a[0].text_view();
  if (count < 1 || s.empty()) return Value::text("");
  // Dividing the limit instead of multiplying the operands keeps the product below from
  // overflowing. The division is defined because an empty text has already returned.
  if (uint64_t(count) > expr_limits::kMaxValueBytes / s.size()) {
    fail(ctx, "54000", "requested length too large");
    return Value();
  }
  size_t length = s.size() * size_t(count);
  if (!within_text_budget(ctx, length)) return Value();
  // Built in the block the text keeps, by doubling what is written.
  char* block = static_cast<char*>(std::malloc(rt::kTextHeader + length));
  if (block == nullptr) throw std::bad_alloc();
  char* out = block + rt::kTextHeader;
  std::memcpy(out, s.data(), s.size());
  // What is written is at each step a whole number of copies, so copying from the front continues
  // the pattern. For 'ab' five times, done goes 2, 4, 8, and the last step copies the remaining 2
  // bytes. The two ranges never overlap, as memcpy requires.
  for (size_t done = s.size(); done < length;) {
    size_t more = std::min(done, length - done);
    std::memcpy(out + done, out, more);
    done += more;
  }
  // The text takes over the malloc'd block, so it is not freed here. The code point count is
  // multiplied rather than recounted.
  return Value::text_adopt(block, length, points_of(a[0]) * size_t(count));
}

// Reverses code points, not bytes, so multi-byte characters stay intact; a combining mark, being a
// code point of its own, does move to the other side of its base.
Value f_reverse(const Value&, const Value&, const rt::ValueList& a) {
  std::u32string p = points(a[0]);
  return text_of_points(std::u32string(p.rbegin(), p.rend()));
}

// The n-th field of the text split at each delimiter, counted from the end
// when n is negative; a field past the last is empty, and an empty
// delimiter leaves the whole text as the only field.
Value f_split_part(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t n = int_arg(a[2]);
  if (n == 0) {
    fail(ctx, "22023", "field position must not be zero");
    return Value();
  }
  std::string_view s = a[0].text_view(), delimiter = a[1].text_view();
  // The fields are views into the argument's bytes; only the chosen one is copied.
  std::vector<std::string_view> parts;
  if (delimiter.empty()) {
    if (!s.empty()) parts.push_back(s);
  } else if (!s.empty()) {
    size_t from = 0;
    for (size_t at = s.find(delimiter); at != std::string_view::npos; at = s.find(delimiter, from)) {
      parts.push_back(s.substr(from, at - from));
      from = at + delimiter.size();
    }
    // The rest after the last delimiter is a field too, even when empty: 'a,' has the fields 'a'
    // and ''.
    parts.push_back(s.substr(from));
  }
  int64_t count = int64_t(parts.size());
  if (n > count || -n > count) return Value::text("");
  // With three fields, 2 selects index 1 and -1 selects index 3 - 1 = 2. The range test above
  // rules out other indexes, and with no fields it rejects every n.
  return Value::text(std::string(parts[size_t(n > 0 ? n - 1 : count + n)]));
}

// ---- Concatenation --------------------------------------------------------------------------------

Value join(const Value& ctx, const rt::ValueList& a, size_t first, std::string_view separator) {
  std::string out;
  // Records that an argument was written, which the output's size can't tell: after a first empty
  // text the separator is still due, so ',' with '' and 'a' gives ",a". Null arguments add neither
  // text nor separator.
  bool any = false;
  for (size_t i = first; i < a.size(); ++i) {
    if (a[i].is_null()) continue;
    if (any) out.append(separator);
    out.append(a[i].text_view());
    any = true;
    if (!within_text_budget(ctx, out.size())) return Value();
  }
  return Value::text(std::move(out));
}
Value f_concat(const Value& ctx, const Value&, const rt::ValueList& a) { return join(ctx, a, 0, ""); }
Value f_concat_ws(const Value& ctx, const Value&, const rt::ValueList& a) {
  // A null separator makes the whole result null, while null values after it are merely skipped by
  // join.
  if (a[0].is_null()) return Value();
  return join(ctx, a, 1, a[0].text_view());
}

// ---- Characters --------------------------------------------------------------------------------

Value f_chr(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t n = int_arg(a[0]);
  if (n < 0) return fail(ctx, "54000", "character number must be positive"), Value();
  if (n == 0) return fail(ctx, "54000", "null character not permitted"), Value();
  if (n > 1114111) return fail(ctx, "54000", "requested character too large for encoding: " + std::to_string(n)), Value();
  // This range is the UTF-16 surrogates, D800 to DFFF, which UTF-8 may not encode.
  if (n >= 55296 && n <= 57343) {
    return fail(ctx, "54000", "requested character not valid for encoding: " + std::to_string(n)), Value();
  }
  std::string out;
  rt::append_utf8(out, uint32_t(n));
  return Value::text(std::move(out));
}

Value f_ascii(const Value&, const Value&, const rt::ValueList& a) {
  if (a[0].text_view().empty()) return Value::integer(0);
  return Value::integer(int64_t(points(a[0]).front()));
}

// ---- Quoting and hexadecimal ---------------------------------------------------------------------

bool plain_identifier(std::string_view s) {
  // An identifier may go unquoted only if it reads back as the same name. Upper case fails the
  // test because SQL folds unquoted names to lower case, and a leading digit would not parse as a
  // name.
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || s[0] == '_')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  // A reserved word has the right shape but would be read as a keyword, so it needs quotes as
  // well.
  return !f_ps_reserved(s);
}

Value f_quote_ident(const Value&, const Value&, const rt::ValueList& a) {
  if (plain_identifier(a[0].text_view())) return a[0];
  Value doubled = f_ex_replace(a[0], Value::text("\""), Value::text("\"\""));
  return Value::text("\"" + std::string(doubled.text_view()) + "\"");
}

Value f_quote_literal(const Value&, const Value&, const rt::ValueList& a) {
  std::string_view s = a[0].text_view();
  bool backslash = s.find('\\') != std::string_view::npos;
  Value doubled = f_ex_replace(a[0], Value::text("'"), Value::text("''"));
  // Inside E'...' a backslash starts an escape, so each is doubled; without one the plain form is
  // used and this step is skipped. For a\b the result is E'a\\b'.
  if (backslash) doubled = f_ex_replace(doubled, Value::text("\\"), Value::text("\\\\"));
  return Value::text(std::string(backslash ? "E'" : "'") + std::string(doubled.text_view()) + "'");
}

// format(text, ...): %s, %I and %L with an optional argument position
// (n$), the - flag and a width; %% is a percent sign.
Value f_format(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (a[0].is_null()) return Value();
  std::string_view f = a[0].text_view();
  // Records the error and hands back the null value that the caller returns at once.
  auto bad = [&](const std::string& message, const char* hint = nullptr) {
    if (hint == nullptr) {
      fail(ctx, "22023", message);
    } else {
      f_ex_fail_full(ctx, Value::text("22023"), Value::text(message), Value::integer(0), Value(), Value::text(hint));
    }
    return Value();
  };
  // Reads a run of digits and advances i past it; no digits give 0. Reading stops once the value
  // reaches 2^31, so it can't overflow, and digits left over are then rejected as an unknown type.
  auto digits = [&](size_t& i) {
    int64_t v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9' && v < (int64_t{1} << 31)) v = v * 10 + (f[i++] - '0');
    return v;
  };
  std::string out;
  size_t next = 1;  // the argument a specifier without a position takes
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out.push_back(f[i]);
      continue;
    }
    if (++i >= f.size()) return bad("unterminated format() type specifier", "For a single \"%\" use \"%%\".");
    if (f[i] == '%') {
      out.push_back('%');
      continue;
    }
    size_t start = i;
    int64_t n = digits(i);
    size_t arg = next;
    if (i > start && i < f.size() && f[i] == '$') {
      if (n == 0) return bad("format specifies argument 0, but arguments are numbered from 1");
      arg = size_t(n);
      ++i;
    } else {
      // The digits were not followed by $, so they are a width and are read again below: in %10s
      // the 10 is the width, in %2$10s the 2 is the position.
      i = start;
    }
    bool left = false;
    while (i < f.size() && f[i] == '-') {
      left = true;
      ++i;
    }
    int64_t width = digits(i);
    if (i >= f.size()) return bad("unterminated format() type specifier", "For a single \"%\" use \"%%\".");
    char type = f[i];
    if (type != 's' && type != 'I' && type != 'L') {
      return bad(std::string("unrecognized format() type specifier \"") + type + "\"",
                 "For a single \"%\" use \"%%\".");
    }
    // The format text itself is argument 0, so position 1 is the first value and a.size() - 1 the
    // last.
    if (arg >= a.size()) return bad("too few arguments for format()");
    // An explicit position also moves the running one: after %3$s a plain %s takes argument 4.
    next = arg + 1;
    const Value& v = a[arg];
    std::string item;
    if (type == 's') {
      if (!v.is_null()) item = v.text_view();
    } else if (type == 'I') {
      if (v.is_null()) {
        fail(ctx, "22004", "null values cannot be formatted as an SQL identifier");
        return Value();
      }
      item = f_quote_ident(ctx, Value(), {v}).text_view();
    } else {
      // A null becomes the bare word NULL, without quotes, so that it reads as SQL null and not as
      // a text.
      item = v.is_null() ? "NULL" : std::string(f_quote_literal(ctx, Value(), {v}).text_view());
    }
    size_t shown = points(Value::text(item)).size();
    // The width is a minimum counted in code points; a longer item is not cut. The comparison
    // comes before the subtraction, which would wrap around in unsigned arithmetic.
    std::string pad(width > int64_t(shown) ? size_t(width) - shown : 0, ' ');
    out += left ? item + pad : pad + item;
    if (!within_text_budget(ctx, out.size())) return Value();
  }
  return Value::text(std::move(out));
}

}  // namespace

Value f_ex_hex_text(const Value& n) {
  if (rt::compare_integers(n, Value::integer(0)) == 0) return Value::text("0");
  std::string digits;
  Value rest = n;
  const Value sixteen = Value::integer(16);
  while (rt::is_positive(rest)) {
    // Remainders come lowest digit first, so the text is reversed at the end: 26 yields 'a', then
    // '1', and returns "1a".
    digits.push_back("0123456789abcdef"[int_of(rt::r_mod(rest, sixteen))]);
    rest = rt::r_div(rest, sixteen);
  }
  return Value::text(std::string(digits.rbegin(), digits.rend()));
}

namespace {

Value f_to_hex(const Value&, const Value& node, const rt::ValueList& a) {
  Value n = a[0];
  bool narrow = false;
  // The value doesn't show its SQL integer width, so that is taken from the argument's type in the
  // bound node.
  for (const Value& arg : record_items(bound::func::arguments(node))) narrow = small(node_type(arg)) == oid::kInt4;
  // Adding 2^32 or 2^64 gives the two's complement reading, and a non-negative number for
  // f_ex_hex_text, whose loop runs only on positive values. An int4 -1 becomes 4294967295 and
  // prints as ffffffff.
  if (rt::is_negative(n)) n = rt::r_add(n, f_power_two(Value::integer(narrow ? 32 : 64)));
  return f_ex_hex_text(n);
}

// The functions marked Own test for nulls themselves; the Strict ones read their arguments without
// such a test, so changing a mark means changing the function too.
const FunctionEntry kText[] = {
    {"lower", Nulls::Strict, f_lower},
    {"upper", Nulls::Strict, f_upper},
    {"length", Nulls::Strict, f_length},
    {"octet_length", Nulls::Strict, f_octet_length},
    {"bytea_length", Nulls::Strict, f_bytea_length},
    {"substr", Nulls::Strict, f_substr},
    {"replace", Nulls::Strict, f_replace},
    {"btrim", Nulls::Strict, f_btrim},
    {"ltrim", Nulls::Strict, f_ltrim},
    {"rtrim", Nulls::Strict, f_rtrim},
    {"strpos", Nulls::Strict, f_strpos},
    {"left", Nulls::Strict, f_left},
    {"right", Nulls::Strict, f_right},
    {"repeat", Nulls::Strict, f_repeat},
    {"reverse", Nulls::Strict, f_reverse},
    {"split_part", Nulls::Strict, f_split_part},
    {"overlay", Nulls::Strict, f_overlay},
    {"concat", Nulls::Own, f_concat},
    {"concat_ws", Nulls::Own, f_concat_ws},
    {"format", Nulls::Own, f_format},
    {"chr", Nulls::Strict, f_chr},
    {"ascii", Nulls::Strict, f_ascii},
    {"quote_ident", Nulls::Strict, f_quote_ident},
    {"quote_literal", Nulls::Strict, f_quote_literal},
    {"to_hex", Nulls::Strict, f_to_hex},
};

}  // namespace

FunctionFamily text_functions() { return {kText, std::size(kText)}; }

}  // namespace expr
}  // namespace pg_library
