// The document library's fixed bounds, each with the reason it exists. Every
// folder of the library reads its bounds here; the refusal each one leads to
// stays beside the code that checks it. This header includes no file of the
// library, so that the record headers and the kernel may include it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmar {

// ---- Kernel --------------------------------------------------------------------------

// Code points of a new item's title, so that a title fits every listing.
inline constexpr size_t kMaxTitle = 160;
// Code points of a folder name, the same bound as a title's.
inline constexpr size_t kMaxName = 160;
// Documents the undo stack keeps: each is a whole document, so the stack's
// memory is bounded by this many copies at most.
inline constexpr size_t kUndoLimit = 100;

// ---- Contracts -----------------------------------------------------------------------

// Validation work: a fixed allowance plus a share for each node of the value,
// so that a hostile contract cannot make validation quadratic.
inline constexpr int64_t kValidationBaseBudget = 100000;
inline constexpr int64_t kValidationNodeBudget = 64;
// Nesting that validation descends, well inside the value model's own depth.
inline constexpr int64_t kValidationDepthBudget = 128;
// References that settling a rule follows in a row, so that a reference
// cycle ends.
inline constexpr int kReferenceChainBudget = 127;

// ---- Rich documents ------------------------------------------------------------------

// Column spans beyond this are written as this many columns: a pipe table
// row holds one cell per column, so the span bounds what is allocated.
inline constexpr int64_t kSpanColumnLimit = 1000;
// Rows and columns of one table insertion, so that one command cannot ask
// for a table larger than an editor can show.
inline constexpr int64_t kMaxInsertRows = 100;
inline constexpr int64_t kMaxInsertColumns = 20;

// ---- Spreadsheets --------------------------------------------------------------------

// The most rows a sheet may reach or a command may address.
inline constexpr int64_t kMaxSheetRows = 1048576;
// Formula nesting; deeper fails "formula depth limit" before the parser's
// recursion can exhaust the stack.
inline constexpr int kFormulaDepthLimit = 256;

// ---- Graphics ------------------------------------------------------------------------

// Deepest nesting of groups that any walk over marks follows.
inline constexpr int kMaxGroupDepth = 256;
// Work steps of one command or projection over a scene (marks, points,
// path coordinates, link visits).
inline constexpr int64_t kGraphicWork = 200'000'000;
// Deepest nesting of values the graphic's JSON writer follows.
inline constexpr int kMaxJsonDepth = 512;
// Side and area of a pixel image, checked before any pixel is allocated.
inline constexpr int64_t kPixelSide = 1024;
inline constexpr int64_t kPixelArea = 262144;
// Side of a pixel brush, so that one stroke paints a bounded square.
inline constexpr int64_t kMaxBrush = 32;
// Code points of an embedded PNG data URL, checked before it is decoded.
inline constexpr size_t kMaxUrl = 1500000;

// ---- Office exchange -----------------------------------------------------------------

// Elements open at once while reading one XML part. Ordinary packages nest
// a few dozen deep; a table inside a table costs three levels, so this
// still reads tables nested far deeper than any word processor writes,
// while every later walk over the tree stays shallow.
inline constexpr size_t kXmlDepthLimit = 768;
// Steps of reading one XML part: each step consumes at least one byte, and
// a package the host hands over holds at most 200 MiB.
inline constexpr int64_t kXmlReadWork = 400'000'000;

// Nesting of one imported Excel formula (parentheses, arguments, signs and
// operators). Excel itself nests functions at most 64 deep; a deeper
// formula keeps its stored value, and every later walk over its tree and
// its translated expression stays shallow.
inline constexpr int kExcelFormulaDepth = 64;
// Decimal exponent of a number read from a workbook. Excel's numbers are
// doubles, which end near 1E308; larger exponents would only make huge
// exact integers.
inline constexpr int64_t kExcelExponentLimit = 308;
// Digits of one number read from a workbook: a double needs 17, so this
// only bounds the exact integer a hostile number text would build.
inline constexpr size_t kExcelNumberDigits = 1000;

}  // namespace velmar
