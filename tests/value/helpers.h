// Small helpers for the value tests: bytes written as spaced hexadecimal,
// a readable form of runtime values, and short builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "value/runtime.h"

namespace vt {

using rt::Value;
using rt::ValueList;

// "A2 61 61" -> the three octets; blanks are ignored.
inline std::string octets(std::string_view spaced) {
  std::string digits;
  for (char c : spaced) {
    if (c != ' ') digits.push_back(c);
  }
  std::string out;
  EXPECT_TRUE(rt::unhex(digits, out)) << spaced;
  return out;
}

// The octets as upper-case spaced hexadecimal, the way the tables write them.
inline std::string spaced(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A readable form: lists as [a, b], texts quoted, bytes as h'..'.
inline std::string show(const Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return "null";
    case rt::Kind::Bool: return v.as_bool() ? "true" : "false";
    case rt::Kind::Int:
    case rt::Kind::Big: return rt::integer_text(v);
    case rt::Kind::Text: return "\"" + std::string(v.text_view()) + "\"";
    case rt::Kind::Bytes: return "h'" + rt::hex(v.bytes_view()) + "'";
    case rt::Kind::Other: return "other";
    case rt::Kind::Host: return "host";
    case rt::Kind::List: {
      std::string out = "[";
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ", ";
        out += show(v.items()[i]);
      }
      return out + "]";
    }
  }
  return "?";
}

inline Value T(std::string_view s) { return Value::text(s); }
inline Value I(int64_t n) { return Value::integer(n); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

// The message of the argument error that f() raises, or "" when none.
template <typename F>
std::string argument_error(F&& f) {
  try {
    f();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "";
}

// The text form of the ProgramError that f() raises, or "" when none.
template <typename F>
std::string program_error(F&& f) {
  try {
    f();
  } catch (const rt::ProgramError& e) {
    return e.toString();
  }
  return "";
}

}  // namespace vt
