// The bounds of the type layer, each with why it is what it is.
#pragma once

#include <cstdint>

namespace pg_library::limits {

// Digits of a numeric before and after the point: PostgreSQL's own format
// limits, so that every value this engine holds can be sent and stored by a
// PostgreSQL client; anything larger is "value overflows numeric format".
inline constexpr int64_t kNumericIntegerDigits = 131072;
inline constexpr int64_t kNumericScale = 16383;

// The largest exponent a numeric text may carry, as PostgreSQL reads it.
inline constexpr int64_t kNumericExponent = 1000;

// The display scale of a quotient never goes above this.
inline constexpr int64_t kNumericDivScale = 1000;

// Bytes of a name value and of an identifier: PostgreSQL's NAMEDATALEN - 1,
// so that every name this engine keeps fits a PostgreSQL catalogue.
inline constexpr int64_t kNameBytes = 63;

// Records and arrays nested in one another that text output, binary send,
// comparison and conversion to JSON descend into, a few native frames per
// level: 256 levels stay far inside a thread's stack in every build. A
// record's text doubles its quotes at every level, so no value nested half
// as deep prints within memory anyway. Past it: 54001 "stack depth limit
// exceeded", as PostgreSQL answers when its stack runs short.
inline constexpr int64_t kValueNesting = 256;

// Code points one text reader walks: a text is at most 2^31 - 1 bytes
// (value/value.h); the budget's probe keeps a cancelled worker responsive.
inline constexpr int64_t kTextSteps = int64_t{1} << 32;

// Steps of one geometric operator or function, each a point or a pair of
// edges visited: polygon overlap visits the product of two edge counts, so
// this bounds the work of two large polygons as kTextSteps bounds a text.
inline constexpr int64_t kGeometrySteps = int64_t{1} << 32;

}  // namespace pg_library::limits
