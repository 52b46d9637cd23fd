// Small builders shared by the kernel's tests: texts, paths, map entries,
// annotated quantities, and the message of a failing call.
#pragma once

#include "tests/support/failure.h"

#include <functional>
#include <initializer_list>
#include <string>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace kernel_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

inline Value T(const char* s) { return Value::text(s); }
inline Value N(int64_t n) { return Value::native(n); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

inline Value path(std::initializer_list<const char*> steps) {
  ValueList items;
  for (const char* s : steps) items.push_back(T(s));
  return Value::list(std::move(items));
}

inline Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }

inline Value annotated(const char* unit, Value v) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol(unit)}), std::move(v)}));
}

using test_support::failure;

}  // namespace kernel_test
