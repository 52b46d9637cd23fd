// The bounds of the JSON stage, each with why it is what it is. Input past a
// bound is refused with an SQL error value; nothing here is ever raised.
#pragma once

#include <cstdint>

namespace pg_library::limits {

// Containers a JSON text may nest: a scalar may stand inside at most this
// many, an empty container at this depth itself. PostgreSQL's own bound, so
// every value it accepts reads here too. Past it: 22P02 with the detail
// "JSON nesting is deeper than this engine accepts.".
inline constexpr int64_t kJsonNesting = 1000;

// The engine-wide depth budget of a built jsonb value (jsonb_build_object,
// "||", assignment) and of a JSON path's parse and run: the input bound plus
// the one level a builder may add, so that everything read can be wrapped
// once more. Printing and ordering walk on explicit stacks and never meet
// it; containment and the path executor descend one frame per level. Past
// it: 54001 "stack depth limit exceeded".
inline constexpr int64_t kJsonDepth = 1001;

// Bytes the elements of one jsonb container may take in PostgreSQL's
// stored form (the largest offset its entries can hold, 2^28 - 1): checked
// with the depth of every built value, it also bounds what a value that
// holds one value many times (a doubling) unfolds to when printed. Past it:
// 54000 "total size of jsonb array elements exceeds the maximum of
// 268435455 bytes" (object elements for an object), PostgreSQL's message.
inline constexpr int64_t kJsonbElementBytes = (int64_t{1} << 28) - 1;

// Elements an array grows to when assignment pads it with nulls
// (j[n] := v): sixteen bytes per element, so the largest padding costs
// 16 MB. Past it: 54000 "program limit exceeded".
inline constexpr int64_t kJsonbPadding = int64_t{1} << 20;

// Nesting of a JSON path: parenthesised and signed operands, filters,
// subscripts and negations the parser descends into, and the operand
// depth of the finished tree (accessor chains are walked in loops and do
// not count). The printer, the check walk and the executor recurse once per
// operand level, a few frames each, so 256 levels stay far inside a
// thread's stack, as the SQL parser's nesting bound does. Past it: 54001
// "stack depth limit exceeded", the same as every depth budget of the engine.
inline constexpr int64_t kJsonPathNesting = 256;
// The operand depth of a finished tree: half the nesting, because printing
// a level may add a pair of parentheses and a sign, and the printed text of
// every accepted path must read back within kJsonPathNesting.
inline constexpr int64_t kJsonPathTreeDepth = kJsonPathNesting / 2;

// Steps a JSON path run may nest: each step of a chain runs the rest of the
// chain, and each level of a recursive descent one more, a few frames of a
// few hundred bytes each (several times that in a sanitizer build); 1200
// leave a document of the full input depth descendable and stay inside a
// thread's stack in every build. Past it: 54001 "stack depth limit exceeded".
inline constexpr int64_t kJsonPathRunDepth = 1200;

// Work one JSON path run may spend (items visited, steps taken); the
// recursive descent "**" multiplies a document's size by the path's length.
inline constexpr int64_t kJsonPathSteps = int64_t{1} << 32;

}  // namespace pg_library::limits
