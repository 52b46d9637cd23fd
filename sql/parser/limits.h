// The bounds of the SQL lexer and parser, each with its reason. Input past a
// bound is refused with an SQL error value; nothing here is ever raised.
#pragma once

#include <cstdint>

namespace pg_library::limits {

// Nesting steps of the recursive descent (parenthesised expressions, NOT and
// sign chains, subqueries, array brackets, common table expressions). A step
// costs about twenty stack frames, up to 4 KB (16 KB under AddressSanitizer),
// so 256 steps need at most 1 MB (4 MB) of a thread's 8 MB stack; each step
// adds at most a few list levels
// to the tree, keeping trees well inside the image's structural depth limit
// (4096). Past it: 54001 "stack depth limit exceeded".
inline constexpr int32_t kMaxNesting = 256;

// The largest exponent, either sign, of a numeric literal. The exponent is
// applied exactly, so 1e999999999 would otherwise ask for a billion digits.
// Past it: 22003 "value overflows numeric format".
inline constexpr int64_t kMaxExponent = 1000;

// The largest positional parameter number ($n); the wire protocol counts
// parameters in 16 bits.
inline constexpr int64_t kMaxParameter = 65535;

// Work steps the parser may spend per token (plus a fixed allowance). Every
// input-driven loop consumes a token or stops, so the budget only trips on a
// parser fault; it mainly carries the cancellation probe.
inline constexpr int64_t kStepsPerToken = 64;
inline constexpr int64_t kStepAllowance = 4096;

// Statement shapes (sql/parser/shape.cpp): a text of at most kShapeText
// bytes with at most kShapeLiterals integer literals of at most
// kShapeDigits digits each (so every value is a native integer, as the lexer
// makes it). Longer texts and more literals are parsed as they come. A walk
// over a shaped tree visits at most kShapeNodes lists; the parser's own
// budgets keep trees of such texts far smaller.
inline constexpr size_t kShapeText = 4096;
// Keys of texts up to this length are made without a heap block.
inline constexpr size_t kShapeKeyInline = 256;
inline constexpr size_t kShapeLiterals = 32;
inline constexpr size_t kShapeDigits = 15;
inline constexpr int64_t kShapeNodes = int64_t{1} << 20;

}  // namespace pg_library::limits
