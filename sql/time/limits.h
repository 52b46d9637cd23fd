// The bounds of the date/time layer, each with why it is what it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library::time_limits {

// Longest date, time, timestamp or interval text read; longer texts are
// syntax errors, as PostgreSQL's fixed field buffers make them. Every loop of
// the readers walks this text, so this bounds them all.
inline constexpr size_t kMaxInputText = 256;

// Digits of one field kept as a value; a longer run is out of range for
// every field, and 18 digits cannot overflow 64 bits.
inline constexpr size_t kFieldDigits = 18;

// Fraction digits of an interval number kept: a microsecond of a millennium
// needs 17, and 18 keep every product inside 128 bits.
inline constexpr size_t kIntervalFractionDigits = 18;

// Fraction digits of a multiplier or divisor kept, for the same reason.
inline constexpr int32_t kScaleDigits = 18;

}  // namespace pg_library::time_limits

namespace pg_library::time_limits {

// Longest datetime template and longest string read by one, in code points.
// Compiling and reading walk each once; longer texts are refused with
// 54000 rather than walked.
inline constexpr size_t kMaxTemplateText = 4096;

}  // namespace pg_library::time_limits
