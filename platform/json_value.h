// JSON on the Qt side: decoded JSON held as nlohmann::ordered_json (maps keep
// their key order, "2" is an integer and "2.0" a float), its numbers, its
// bounded reader, and the interface side's failure type that the reader and
// every JSON user above it raise. The heavy JSON header stays out of this
// one; sources that build or inspect values include "platform/json.h".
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

// A number is a 64-bit integer or a 64-bit float; JSON's unsigned integers
// beyond the signed range count as floats.
bool isNumber(const Json& v);
bool isInteger(const Json& v);
int64_t integerOf(const Json& v);
double floatOf(const Json& v);

// Decodes any JSON value, nested no deeper than platform::kMaxJsonDepth.
// Fails (UiError) on text that is not JSON and on deeper nesting.
Json decodeJson(std::string_view text);

}  // namespace ui
