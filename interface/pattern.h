// "matches": a regular expression in ECMAScript syntax without Unicode mode,
// matched anywhere in a text over its UTF-16 code units. PCRE2's 16-bit
// library without UTF mode runs it, with the JavaScript-compatibility
// options; "." and "\s" are rewritten to ECMAScript's sets, and every match
// has a step limit.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// Fails (UiError) on a pattern PCRE2 cannot compile and on a match that
// needs more than kMaxPatternSteps steps.
bool patternMatches(std::string_view pattern, std::string_view subject);

// The ECMAScript pattern rewritten for PCRE2: "." and "\s"/"\S" (also inside
// classes) become ECMAScript's sets; everything else is left to PCRE2's
// JavaScript-compatible reading. In UTF mode the sets match code points.
std::u16string ecmaPatternSource(std::u16string_view pattern);

}  // namespace ui
