// Text readers of the scalar types without a family of their own: tid, bytea
// (hex and escape), boolean and uuid, the uuid writer, the length rules of
// character(n) and character varying(n), and a plain splitter. Lengths count
// code points; every reader walks its text once under the text budget.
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

// Trimmed, an optional sign and one or more ASCII digits.
bool read_integer(std::string_view t, Value& out) {
  t = detail::trim(t);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  std::string digits(t.substr(i));
  size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead == std::string::npos ? digits.size() - 1 : lead);
  out = rt::decimal_value(digits);
  if (t[0] == '-') out = rt::negate(out);
  return true;
}

// Byte offset after the first n code points of well-formed UTF-8.
size_t prefix_bytes(std::string_view t, int64_t n) {
  size_t i = 0;
  rt::Budget budget = detail::text_budget();
  for (int64_t k = 0; k < n && i < t.size(); ++k) {
    budget.spend();
    ++i;
    while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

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
  padded.append(static_cast<size_t>(n - length), ' ');
  return detail::ok(Value::text(std::move(padded)));
}

}  // namespace

Value f_ty_split_text(const Value& text, const Value& separator) {
  std::string_view t = detail::text_of(text), sep = detail::text_of(separator);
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
  out.items().push_back(Value::text(t.substr(from)));
  return out;
}

Value f_ty_tid_in(const Value& text) {
  std::string_view given = detail::text_of(text);
  std::string_view t = detail::trim(given);
  if (t.size() >= 5 && t.front() == '(' && t.back() == ')') {
    std::string_view inner = t.substr(1, t.size() - 2);
    size_t comma = inner.find(',');
    Value block, offset;
    if (comma != std::string_view::npos && inner.find(',', comma + 1) == std::string_view::npos &&
        read_integer(inner.substr(0, comma), block) && read_integer(inner.substr(comma + 1), offset)) {
      return detail::ok(Value::list({block, offset}));
    }
  }
  return invalid_input("tid", given);
}

Value f_ty_bytea_in(const Value& text) {
  std::string_view t = detail::text_of(text);
  if (t.size() < 2 || t[0] != '\\' || (t[1] != 'x' && t[1] != 'X')) return f_ty_bytea_escape_in(text);
  std::string out;
  out.reserve((t.size() - 2) / 2);
  rt::Budget budget = detail::text_budget();
  for (size_t i = 2; i < t.size();) {
    budget.spend();
    if (detail::is_space(t[i])) {
      ++i;
      continue;
    }
    int high = rt::hex_digit(t[i]);
    int low = i + 1 < t.size() ? rt::hex_digit(t[i + 1]) : -1;
    if (high < 0 || low < 0) return fail("22P02", "invalid hexadecimal digit");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return detail::ok(Value::bytes(std::move(out)));
}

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

Value f_ty_bool_text_value(const Value& text) {
  std::string_view t = detail::trim(detail::text_of(text));
  if (t.empty() || t.size() > 5) return Value();
  std::string w(t);
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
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
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  std::string out;
  int digits = 0, pending = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    int h = rt::hex_digit(c);
    if (h >= 0) {
      if (++digits > 32) return invalid_input("uuid", given);
      if (pending < 0) {
        pending = h;
      } else {
        out += static_cast<char>(pending * 16 + h);
        pending = -1;
      }
      continue;
    }
    bool hyphen_ok = c == '-' && digits > 0 && digits % 4 == 0 && t[i - 1] != '-' && i + 1 < t.size();
    if (!hyphen_ok) return invalid_input("uuid", given);
  }
  if (digits != 32) return invalid_input("uuid", given);
  return detail::ok(Value::bytes(std::move(out)));
}

Value f_ty_uuid_text(const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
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
