// Helpers of the presentation tests: value nodes written in the notation,
// nodes shown back as notation, and the failure message of a call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace testing_presentation {

// The value node of a notation value ("{ a 1 }", "[ :add, 1, 2 ]", ...).
rt::Value node(std::string_view notation);
// The notation text of a node, on one line where it fits.
std::string show(const rt::Value& node);
// The message of the failure a call raises, or "" when it raises none.
std::string failure(const std::function<void()>& call);

}  // namespace testing_presentation
