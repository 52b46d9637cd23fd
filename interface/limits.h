// Bounds of the interface runtime. Interface documents, host patches and the
// expressions they hold are input: each bound below keeps a walk, a recursion
// or a regular-expression match from being driven without limit by them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui {

// Nesting of a value stored in the state, counted from the state map. Values
// enter the state from the document, from effects and from host patches;
// this bound keeps every later copy and comparison shallow.
inline constexpr int kMaxStateDepth = 160;

// Nesting of expressions being evaluated at once ("$expr" inside "$expr").
inline constexpr int kMaxEvalDepth = 96;

// Steps and backtracking depth of one "matches" (PCRE2 match and depth
// limits): a pattern that needs more fails instead of running on.
inline constexpr uint32_t kMaxPatternSteps = 1'000'000;
inline constexpr uint32_t kMaxPatternDepth = 10'000;

// Length of a "matches" pattern in UTF-16 code units.
inline constexpr size_t kMaxPatternLength = 4096;

}  // namespace ui
