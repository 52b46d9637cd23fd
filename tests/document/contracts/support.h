// The contract engine tests' builders: the shared ones of tests/support,
// contracts, diagnostic paths and transaction steps.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "tests/support/values.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace contracts_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

using test_support::B;
using test_support::dec;
using test_support::I;
using test_support::L;
using test_support::M;
using test_support::S;
using test_support::sym;
using test_support::T;
using test_support::tag;
using test_support::tx;

// Value nodes of the contract tests.
inline Value Big(std::string_view decimal) { return node::integer_text(decimal); }
inline Value Null() { return node::null(); }
inline Value Ref(std::string_view name) { return M({{"ref", tx(name)}}); }
inline Value Annotated(Value annotations, Value v) {
  return tag(node::kTagAnnotated, S({std::move(annotations), std::move(v)}));
}
inline Value Reference(std::string_view id) { return tag(node::kTagReference, tx(id)); }

// A contract of a root rule and optional definitions.
inline Value Contract(Value root) { return M({{"root", std::move(root)}}); }
inline Value Contract(Value root, Value definitions) {
  return M({{"root", std::move(root)}, {"definitions", std::move(definitions)}});
}

// Diagnostic paths and diagnostics.
inline Value Key(std::string_view k) { return L({T("key"), tx(k)}); }
inline Value Index(int64_t i) { return L({T("index"), Value::native(i)}); }
inline Value Content() { return L({T("content")}); }
inline Value D(std::initializer_list<Value> path, std::string_view code) { return L({L(path), T(code)}); }
// Transaction steps.
inline Value KeyStep(std::string_view k) { return L({T("key"), T(k)}); }
inline Value IndexStep(std::string_view position) { return L({T("index"), T(position)}); }

// The failure messages of a call, and a readable form of values.
using test_support::failure;
using test_support::show;

inline ::testing::AssertionResult Same(const Value& actual, const Value& expected) {
  if (rt::deep_equal(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  actual:   " << show(actual) << "\n  expected: " << show(expected);
}

}  // namespace contracts_test
