// Builders for the contract engine's tests: value nodes written compactly
// (maps with text keys, sequences, symbols), contracts, diagnostic paths,
// and a readable rendering of values for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace contracts_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// Value nodes.
inline Value T(std::string_view s) { return node::text(s); }
inline Value I(int64_t n) { return node::integer(n); }
inline Value Big(std::string_view decimal) { return node::integer_text(decimal); }
inline Value B(bool b) { return node::boolean(b); }
inline Value Null() { return node::null(); }
inline Value Sym(std::string_view name) { return node::symbol(name); }
inline Value Tag(uint64_t tag, Value content) { return node::tagged(tag, std::move(content)); }
inline Value S(std::initializer_list<Value> items) { return node::seq(ValueList(items)); }
inline Value M(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  ValueList pairs;
  for (const auto& [k, v] : entries) pairs.push_back(node::pair(node::text(k), v));
  return node::map(std::move(pairs));
}
inline Value Ref(std::string_view name) { return M({{"ref", T(name)}}); }
inline Value Decimal(int64_t exponent, int64_t mantissa) {
  return node::decimal(Value::native(exponent), Value::native(mantissa));
}
inline Value Annotated(Value annotations, Value v) {
  return Tag(node::kTagAnnotated, S({std::move(annotations), std::move(v)}));
}
inline Value Reference(std::string_view id) { return Tag(node::kTagReference, T(id)); }

// A contract of a root rule and optional definitions.
inline Value Contract(Value root) { return M({{"root", std::move(root)}}); }
inline Value Contract(Value root, Value definitions) {
  return M({{"root", std::move(root)}, {"definitions", std::move(definitions)}});
}

// Runtime lists, diagnostic paths and diagnostics.
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }
inline Value Txt(std::string_view s) { return Value::text(s); }
inline Value Key(std::string_view k) { return L({Txt("key"), T(k)}); }
inline Value Index(int64_t i) { return L({Txt("index"), Value::native(i)}); }
inline Value Content() { return L({Txt("content")}); }
inline Value D(std::initializer_list<Value> path, std::string_view code) { return L({L(path), Txt(code)}); }
// Transaction steps.
inline Value KeyStep(std::string_view k) { return L({Txt("key"), Txt(k)}); }
inline Value IndexStep(std::string_view position) { return L({Txt("index"), Txt(position)}); }

// The message of the failure that f raises, "" when it raises none.
inline std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  } catch (const rt::ProgramError& e) {
    return e.message();
  }
  return "";
}

// A compact rendering for failure messages: lists in brackets, texts quoted.
inline std::string show(const Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return "null";
    case rt::Kind::Bool: return v.as_bool() ? "true" : "false";
    case rt::Kind::Int:
    case rt::Kind::Big: return rt::integer_text(v);
    case rt::Kind::Text: return "\"" + std::string(v.text_view()) + "\"";
    case rt::Kind::Bytes: return "bytes";
    case rt::Kind::List: {
      std::string out = "[";
      for (size_t i = 0; i < v.items().size(); ++i) out += (i ? ", " : "") + show(v.items()[i]);
      return out + "]";
    }
    case rt::Kind::Other: break;
  }
  return "other";
}

inline ::testing::AssertionResult Same(const Value& actual, const Value& expected) {
  if (rt::deep_equal(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  actual:   " << show(actual) << "\n  expected: " << show(expected);
}

}  // namespace contracts_test
