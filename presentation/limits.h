// The bounds of the presentation library, each with the message it fails
// with and why it is there. Every recursion over a view, a subject or a row
// graph, and every loop whose length input decides, is held by one of them.
#pragma once

#include <cstdint>

namespace presentation {

// Element expansion, substitution and evaluation share one nesting budget.
inline constexpr int64_t kDepthLimit = 64;                 // "presentation depth limit"
// The per-row renaming of identifiers walks the nodes of one row this deep.
inline constexpr int64_t kRenameDepthLimit = 128;          // "presentation depth limit"
// Interface derivations and their parameters.
inline constexpr int64_t kDerivationDepthLimit = 128;      // "UI derivation nesting limit"
inline constexpr int64_t kParameterDepthLimit = 128;       // "UI parameter nesting limit"
// The layered layout's chains: generations, slots, hosts and centres.
inline constexpr int64_t kLayoutDepthLimit = 256;          // "generation depth limit" and the others
// Structure inference makes rows only this deep, silently.
inline constexpr int64_t kStructureDepth = 32;
// A reference walk follows at most this many redirects, silently.
inline constexpr int64_t kRedirectLimit = 16;
// The nest slot search below the previous element.
inline constexpr int64_t kNestSlotDepth = 64;              // "nest slot depth limit"

// One total budget of nodes built and steps taken per render. Derivations
// used twice side by side, or nested repetitions, multiply the output
// within the depth limits (2^64 nodes from a chain of 64 definitions), so
// the depth limits alone do not bound a render; this does. A render that
// builds a preview of ten thousand rows spends about a million; four
// million keep a runaway render to a few seconds and half a gigabyte.
inline constexpr int64_t kWorkLimit = 4'000'000;           // "presentation work limit"
inline constexpr const char* kWorkMessage = "presentation work limit";

// Decimal exponents that number texts, decimal sums and powers of ten
// accept. 10^x is built exactly, so an exponent of 2^62 would ask for an
// integer of exabytes; a bound far beyond any measured quantity keeps the
// largest power a few kilobytes.
inline constexpr int64_t kExponentLimit = 10'000;          // "decimal exponent out of range"
inline constexpr const char* kExponentMessage = "decimal exponent out of range";

// Texts that repetition builds (f_tx_repeat): checked before the copies
// are allocated, far below the runtime's own text bound.
inline constexpr uint64_t kTextLimit = 64u << 20;          // "presentation text limit"
inline constexpr const char* kTextMessage = "presentation text limit";

// A band scale holds one band per whole value of its domain, allocated
// before any row is read: an explicit domain of [0, 10^12] would ask for
// 10^12 bands. A chart with more bands than this has no legible band.
inline constexpr int64_t kBandLimit = 100'000;             // "scene band limit"
inline constexpr const char* kBandMessage = "scene band limit";

// Solid meshes: ear clipping tests every point of a ring for every ear
// candidate, cubic in the points of a face, so a shape's rings and points
// are bounded before any face is built. A storey outline of ten thousand
// points is already far beyond a drawn plan.
inline constexpr int64_t kMeshPointLimit = 10'000;         // "solid mesh point and ring limit"
inline constexpr int64_t kMeshRingLimit = 1'000;           // "solid mesh point and ring limit"
inline constexpr const char* kMeshLimitMessage = "solid mesh point and ring limit";

// The spanning table's spans and width.
inline constexpr int64_t kTableSpanMax = 1024;             // "invalid table span"
inline constexpr int64_t kTableColumnMax = 4096;           // "table column limit"

}  // namespace presentation
