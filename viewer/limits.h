// The viewer's bounds, each with the reason it holds.
#pragma once

#include <cstdint>

namespace velmar::viewer {

// Annotation layers looked through by one read; the notation never nests
// more than a few, and a deeper stack reads as null.
inline constexpr int kAnnotationLayerLimit = 64;
// Nesting followed by a plain-text read of runs; deeper content reads as "".
inline constexpr int kPlainDepthLimit = 256;
// Nesting walked by the output checks and the reference walk before they
// stop with "Document nesting limit".
inline constexpr int64_t kWalkDepthLimit = 512;
// Nodes visited by one walk over an output or a block.
inline constexpr int64_t kWalkNodeLimit = 50'000'000;
// Decoded pixels of one image (the decoders' own allocation limit as well).
inline constexpr int64_t kMaxImagePixels = 32'000'000;
// Dash pieces stroked for one contour: a dash far shorter than the contour
// would otherwise loop for ever.
inline constexpr int64_t kDashPieceLimit = 10'000;
// Marks, points and path ops painted for one scene.
inline constexpr int64_t kPaintItemLimit = 2'000'000;

}  // namespace velmar::viewer
