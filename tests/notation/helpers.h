// Small helpers of the notation tests: a compact printer of runtime values
// (lists in brackets, texts in quotes), the API call, and the failure of a call.
#pragma once

#include <functional>
#include <string>

#include "value/value.h"

namespace testing_notation {

// [1, "a", null, true, [...]] with texts quoted and escapes for quotes, backslashes and line feeds.
std::string show(const rt::Value& v);
rt::Value api(const char* operation, const rt::Value& argument);
rt::Value api(const char* operation, std::string_view text);
// "message at offset N", "message" for an argument error, or "" when nothing failed.
std::string failure(const std::function<void()>& call);
std::string parse_failure(std::string_view text);
// The formatted text of a parsed text ("format" of "parse").
std::string reformat(std::string_view text);
// The headerless text of a root value given as notation (parse, take the root, format it alone).
std::string format_root(std::string_view text);

}  // namespace testing_notation
