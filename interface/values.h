// The value model of interface documents: decoded JSON held as
// nlohmann::ordered_json (maps keep their key order, "2" is an integer and
// "2.0" a float), the marker tests, and the failures of the interface side.
// Only the boolean true counts as true. The heavy JSON header stays out of
// this one; sources that build values include "interface/json.h".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace ui {

using Json = nlohmann::ordered_json;

// A failure of the interface side: a platform Failure of the state or the
// argument kind, so that it crosses the Qt side as one. Its message is the
// sentence the user sees; a state failure displays as "Bad state: " and the
// message, an argument failure as "Invalid argument(s): " and the message.
class UiError : public platform::Failure {
 public:
  enum class Kind { State, Argument };
  explicit UiError(const std::string& message, Kind kind = Kind::State)
      : platform::Failure(kind == Kind::Argument ? platform::Failure::Kind::Argument : platform::Failure::Kind::State,
                          message),
        kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

[[noreturn]] void fail(const std::string& message);

// Marker tests: a map holding the key.
bool isRef(const Json& v);
bool isExpr(const Json& v);
bool isMsg(const Json& v);
bool isSym(const Json& v);
bool isTime(const Json& v);
bool isDec(const Json& v);

// Only the boolean true is true.
bool isTrue(const Json& v);

// A number is a 64-bit integer or a 64-bit float; JSON's unsigned integers
// beyond the signed range count as floats.
bool isNumber(const Json& v);
bool isInteger(const Json& v);
int64_t integerOf(const Json& v);
double floatOf(const Json& v);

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
