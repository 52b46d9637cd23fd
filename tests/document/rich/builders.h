// The rich-document tests' builders: the shared ones of tests/support, and
// runs, blocks and rich-document subjects.
#pragma once

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "tests/support/values.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace rich_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

using test_support::B;
using test_support::dec;
using test_support::Entry;
using test_support::I;
using test_support::L;
using test_support::M;
using test_support::path;
using test_support::S;
using test_support::sym;
using test_support::T;
using test_support::tx;

inline Value ref(const std::string& s) { return node::tagged(node::kTagReference, node::text(s)); }
// The number is wrapped as given, so tests can also build lengths around a text or a float.
inline Value length(Value number, const std::string& unit) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol(unit)}), std::move(number)}));
}
// Uses the same annotation tag as length, but the annotation is an identifier instead of a unit
// symbol.
inline Value identified(const std::string& id, Value n) {
  return node::tagged(node::kTagAnnotated,
                      node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text(id))}), std::move(n)}));
}


// Runs and blocks.
inline Value run(const std::string& text, Value format) {
  return M({{"kind", sym("text")}, {"text", tx(text)}, {"format", std::move(format)}});
}
// Weight 700 is the weight that style resolution reports as bold.
inline Value bold(const std::string& text) { return run(text, M({{"weight", I(700)}})); }
inline Value para(Value content) { return M({{"block", sym("paragraph")}, {"content", std::move(content)}}); }
// The content is a sequence of one bare text, so para("") holds one empty text and differs from a
// paragraph whose content is an empty sequence.
inline Value para(const std::string& text) { return para(S({tx(text)})); }
// The block key comes first and the others follow in the order given.
inline Value block(const std::string& kind, std::initializer_list<Entry> rest) {
  ValueList pairs{node::pair(node::text("block"), sym(kind))};
  for (const Entry& e : rest) pairs.push_back(node::pair(node::text(e.first), e.second));
  return node::map(std::move(pairs));
}

// A rich-document subject with the given body and further root keys.
inline Value subject(Value content, std::initializer_list<Entry> rest = {}) {
  // The further keys are appended after these three; a key given twice is not merged here.
  ValueList pairs{node::pair(node::text("conforms"), ref("vocab/rich-document/v0")),
                  node::pair(node::text("title"), tx("Report")), node::pair(node::text("content"), std::move(content))};
  for (const Entry& e : rest) pairs.push_back(node::pair(node::text(e.first), e.second));
  return node::map(std::move(pairs));
}
// Paths in the tests start with this root key, report.
inline Value document(Value subject_node) { return M({{"report", std::move(subject_node)}}); }

using test_support::failure;

inline std::string cbor(const Value& n) { return rt::encode(n); }
// Compares by structure, so separately built nodes can match; the member same() is what tests use
// to ask for the very same value.
inline bool same(const Value& a, const Value& b) { return rt::deep_equal(a, b); }

// The slot of a runtime list, and a list's items.
inline const Value& at(const Value& list, size_t i) { return list.items().at(i); }
inline std::string text_at(const Value& list, size_t i) { return std::string(at(list, i).text_view()); }

}  // namespace rich_test
