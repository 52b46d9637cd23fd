// The automaton search beside the backtracking matcher (nfa.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "sql/regex/internal/program.h"

namespace pg_library::regex_detail {

// Whether the pattern matches anywhere in the text; kTooComplex for a
// pattern with back-references or lookahead, or past the automaton's bounds.
RegexOutcome f_rx_nfa_search(const ProgramData& prog, std::u32string_view text);

// Whether the one-character node matches the code point, and whether the
// constraint (^, $, \A, \Z, \y, \Y, \m, \M) holds at position p, as the
// matcher tests them (match.cpp).
bool f_rx_one_point(const ProgramData& prog, const Node* n, int64_t x);
bool f_rx_constraint(const ProgramData& prog, const Node* n, std::u32string_view text, int32_t p);

}  // namespace pg_library::regex_detail
