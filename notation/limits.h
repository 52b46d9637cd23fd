// The notation library's fixed bounds, each with the reason it exists. Input
// past a bound fails with the message beside the check; this header includes
// no file of the library, so every file of it may include it.
#pragma once

#include <cstddef>

namespace text {

// Nesting the parser descends: each level holds a frame of its explicit
// stack, so a hostile text cannot grow the stack or the tree without end.
// Past it: "text depth limit".
inline constexpr int kParseDepthLimit = 1024;
// Nesting the formatter follows, the parser's bound, so that every parsed
// document can be written back. Past it: "format depth limit".
inline constexpr int kFormatDepthLimit = 1024;
// Code points of a temporal literal: the longest valid form is well below,
// and the lexer scans a temporal into fixed arrays of this size.
inline constexpr int kTemporalMaxPoints = 64;
// The lexer's intern table: texts of at most kInternLength bytes are shared,
// up to kInternCount of them, so that the table's memory is bounded whatever
// the input; longer or later texts are simply not shared.
inline constexpr size_t kInternLength = 32;
inline constexpr size_t kInternCount = 4096;

}  // namespace text
