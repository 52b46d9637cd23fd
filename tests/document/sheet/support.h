// Small builders shared by the spreadsheet tests.
#pragma once

#include <functional>
#include <string>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace sheet_test {

using rt::Value;
namespace node = rt::node;

inline Value T(const char* s) { return Value::text(s); }
inline Value N(int64_t n) { return Value::native(n); }
inline Value I(const std::string& decimal) { return rt::decimal_value(decimal); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }
inline Value D(const std::string& unscaled, int64_t scale) { return L({I(unscaled), N(scale)}); }

// The message of the failure that f raises; "" when it succeeds.
inline std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "";
}

inline Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }
inline Value sym(const char* s) { return node::symbol(s); }
inline Value num(int64_t n) { return node::integer(n); }
inline Value dec(int64_t exponent, int64_t mantissa) { return node::decimal(N(exponent), N(mantissa)); }

}  // namespace sheet_test
