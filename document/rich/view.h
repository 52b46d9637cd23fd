// The document view's record layout and the search over it, for the edit
// commands that find their block in a freshly built view.
#pragma once

#include "value/value.h"

namespace velmar::rich {

// Slots of a BlockView.
enum BlockSlot : int64_t {
  kBlockPath = 0,
  kBlockKind = 1,
  kBlockRuns = 2,
  kBlockChildren = 3,
  kBlockEditable = 4,
  kBlockAlign = 5,
  kBlockDepth = 6,
  kBlockIndent = 7,
  kBlockNumbering = 8,
  kBlockLabels = 9,
  kBlockName = 10,
  kBlockTableSafe = 11,
  kBlockSpan = 12,
  kBlockIdentifier = 13,
  kBlockContents = 14,
  kBlockFigure = 15,
};

// Slots of a RunView.
enum RunSlot : int64_t { kRunText = 0, kRunBold = 1, kRunItalic = 2, kRunUnderline = 3, kRunStrikethrough = 4 };

// Slot 1 of a DocumentView: the body's block views.
inline constexpr int64_t kViewBlocks = 1;

// f_vd_find: the block view whose path equals the path, depth first in
// document order; nullptr when there is none.
const rt::Value* find_block(const rt::Value& block_views, const rt::Value& path);

// The BlockView of the body block whose path is the block path, found by
// the walk that builds the subject's view, with the same failures, but
// building no other view; null when there is none.
rt::Value seek_block(const rt::Value& document, const rt::Value& block_path);

}  // namespace velmar::rich
