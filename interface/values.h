// The value model of interface documents: the JSON of the Qt side
// (platform/json_value.h, with the interface side's failure type), its
// marker tests, display texts and walks. Only the boolean true counts as
// true. The heavy JSON header stays out of this one; sources that build
// values include "interface/json.h".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_value.h"

namespace ui {

// Marker tests: a map holding the key.
bool isRef(const Json& v);
bool isExpr(const Json& v);
bool isMsg(const Json& v);
bool isSym(const Json& v);
bool isTime(const Json& v);
bool isDec(const Json& v);

// Only the boolean true is true.
bool isTrue(const Json& v);

// Deep copy on an explicit stack: maps keep their key order.
Json clone(const Json& value);

// Nesting of lists and maps (a scalar is 0), walked on an explicit stack.
int depthOf(const Json& value);

// Display text, number text and equality by display text.
std::string display(const Json& value);
std::string numStr(const Json& number);
bool sameValue(const Json& a, const Json& b);

// Plain text: floats always show a fraction or an exponent ("2.0"), maps
// list their entries in their own order as "key: value".
std::string plainText(const Json& value);

// The shortest form of a float that reads back as the same float, laid out
// as ECMAScript's Number::toString does ("2", "0.5", "1e+21", "1.5e-7").
std::string shortestFloat(double x);

}  // namespace ui
