// The merge library's fixed bounds, each with the reason it exists. The
// round limits (depth, members, conflicts, text, hunk edits) are defaults
// that policies may lower and never raise.
#pragma once

#include <cstdint>

namespace document_merge::limits {

// Deep copies: every list element of one copy, so that a copy of a hostile
// value ends long before memory does.
inline constexpr int64_t kCopyElements = 2000000;
// Patch path texts: segments of one path and the largest position, so that
// a patch cannot ask application for more than a document could hold.
inline constexpr int64_t kPathSegments = 256;
inline constexpr int64_t kPathIndex = 2000000;

// Round defaults (MergeLimits).
inline constexpr int64_t kDepth = 256;          // segments of a merge path
inline constexpr int64_t kMembers = 1000000;    // members of a keyed sequence
inline constexpr int64_t kConflicts = 100000;   // open conflicts of a round
inline constexpr int64_t kText = 20000;         // code points of a text merged by hunks
inline constexpr int64_t kHunkEdits = 2000;     // edit budget of the hunk comparison

}  // namespace document_merge::limits

namespace document_merge::limits {

// Operations of one patch document, the same bound as the diff's.
inline constexpr int64_t kPatchOperations = 100000;

}  // namespace document_merge::limits

namespace document_merge::limits {

inline constexpr int64_t kDiffDepth = 256;           // nesting a diff descends
inline constexpr int64_t kDiffOperations = 100000;   // operations one diff emits
inline constexpr int64_t kScriptEdits = 1000;        // edits an edit script may need before the linear fallback

}  // namespace document_merge::limits
