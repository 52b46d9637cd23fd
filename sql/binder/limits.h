// The bounds of the SQL binder, each with its reason. Input past a bound is
// refused with an SQL error value; nothing here is ever raised.
#pragma once

#include <cstdint>

namespace pg_library::limits {

// Nested binding steps (an expression inside an expression, a subquery
// inside a query) spend from the statement's nesting budget of
// sql/base/limits.h (limits::kNestingDepth): the parser bounds
// parenthesised nesting, but chains of left-associative operators
// (1 + 1 + ... + 1) arrive as trees as deep as they are long.

// The largest positional parameter number ($n): the protocol counts
// parameters in 16 bits. Past it: 42P02 "there is no parameter $%d".
inline constexpr int64_t kMaxBindParameter = 65535;

// Domains over domains, walked from the outermost to the base type: each
// layer is one CREATE DOMAIN, so a chain longer than this was built to hurt.
// Past it: 54001 "domain chain is too deep".
inline constexpr int64_t kMaxDomainChain = 100;

// A view is analysed afresh from its text at each reference, and what that
// builds (its parse tree and bound query, some 60 to 120 bytes a character
// of a short view's text) lives as long as the statement. Each reference
// charges the statement's memory budget this many bytes a character, so a
// chain of views each reading the one before twice ends with 54000 at
// statement_mem_limit instead of exhausting the machine.
inline constexpr int64_t kViewBytesPerChar = 64;

}  // namespace pg_library::limits
