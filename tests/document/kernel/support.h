// The kernel tests' builders: the shared ones of tests/support, annotated
// quantities, and the message of a failing call.
#pragma once

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "tests/support/values.h"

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

using test_support::entry;
using test_support::L;
using test_support::N;
using test_support::path;
using test_support::T;

inline Value annotated(const char* unit, Value v) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol(unit)}), std::move(v)}));
}

using test_support::failure;

}  // namespace kernel_test
