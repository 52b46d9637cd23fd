// The bounds of the regular-expression engine, each with why it is what it
// is. Reaching any of them ends compilation or matching with the message
// kTooComplex, which callers report as 2201B like any other pattern error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library::regex_limits {

// The message of every bound below.
inline constexpr const char* kTooComplex = "regular expression is too complex";

// Group nesting the parser descends into (one native frame set per level).
// Far above any pattern written by hand, low enough for a worker's stack.
inline constexpr int32_t kMaxNesting = 100;

// Nodes of one compiled tree (about 100 bytes each): bounds the memory a
// pattern text can ask for. A bound such as {255} copies nothing, so the
// tree grows with the text only.
inline constexpr size_t kMaxNodes = 200'000;

// PostgreSQL refuses a pattern whose automaton grows past its size bound;
// the two shapes that reach it first, measured against PostgreSQL 15, are
// a run of items that may match nothing (each can be skipped to any later
// one: 1542 in a row, as in repeat('x*', 1542)) and quantified items in
// all (14538). Past either the pattern is refused as there.
inline constexpr size_t kMaxOptionalRun = 1542;
inline constexpr size_t kMaxQuantifiers = 14538;

// Steps of one search, or of one call's matches with their dissections
// (every match of regexp_count, regexp_replace 'g', regexp_matches 'g' and
// regexp_split_* together), one step per node tried: a fixed allowance of
// about a tenth of a second, plus a share per code point of the subject, so
// that long texts are searched to the end while a pattern with nested
// repetition ends with an error instead of running for hours.
inline constexpr int64_t kMatchSteps = 10'000'000;
inline constexpr int64_t kStepsPerCodePoint = 64;

// A search past those steps is decided by simulating the pattern's
// automaton (states: its one-character nodes, branches and constraints,
// each bounded repetition copied out), which costs the text's length times
// their number. Past either bound it ends with the same error.
inline constexpr size_t kMaxAutomatonStates = 100'000;
inline constexpr int64_t kMaxAutomatonVisits = 100'000'000;

// Open choice points and continuation cells of one backtracking run: the
// depth of the current path, which grows by one per character that a
// general repetition consumes. Bounds the matcher's memory.
inline constexpr size_t kMaxChoices = 2'000'000;
inline constexpr size_t kMaxCells = 4'000'000;

// Code points of one regexp_replace result, checked before each append: a
// short pattern over a long text with a long replacement could otherwise
// ask for far more memory than any text value may hold. Past it the call
// fails with 54000 "program limit exceeded".
inline constexpr size_t kMaxResultPoints = size_t{64} << 20;

// Compiled patterns a statement's cache keeps; a query rarely uses more
// distinct patterns, and a miss only costs a compilation.
inline constexpr size_t kCacheEntries = 16;

}  // namespace pg_library::regex_limits
