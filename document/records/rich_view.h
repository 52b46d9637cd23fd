// The rich-document view records: DocumentView [title, blocks, direction,
// notes, defaults], NoteView [target, doc text, blocks], BlockView (sixteen
// slots) and RunView (ten slots). The library builds every view itself, so
// its own readers here are unchecked; a reader of views it did not build
// uses records::read_slot over the same slot names.
#pragma once

#include <cstddef>

#include "value/value.h"

namespace velmar::rich {

// Slots of a DocumentView.
enum DocumentSlot : size_t {
  kViewTitle = 0,
  kViewBlocks = 1,
  kViewDirection = 2,
  kViewNotes = 3,
  kViewDefaults = 4,  // [default family, default size]
  kViewSlots = 5,
};

// Slots of a NoteView.
enum NoteSlot : size_t { kNoteTarget = 0, kNoteText = 1, kNoteBlocks = 2, kNoteSlots = 3 };

// Slots of a BlockView.
enum BlockSlot : size_t {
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
  kBlockSlots = 16,
};

// Slots of a RunView.
enum RunSlot : size_t {
  kRunText = 0,
  kRunBold = 1,
  kRunItalic = 2,
  kRunUnderline = 3,
  kRunStrikethrough = 4,
  kRunColour = 5,
  kRunTarget = 6,
  kRunLinkKind = 7,
  kRunFamily = 8,
  kRunSize = 9,
  kRunSlots = 10,
};

// Unchecked readers of views the library built.
inline const rt::Value& document_view_blocks(const rt::Value& view) { return view.items()[kViewBlocks]; }
inline const rt::Value& block_view_path(const rt::Value& view) { return view.items()[kBlockPath]; }
inline const rt::Value& block_view_kind(const rt::Value& view) { return view.items()[kBlockKind]; }
inline const rt::Value& block_view_runs(const rt::Value& view) { return view.items()[kBlockRuns]; }
inline const rt::Value& block_view_children(const rt::Value& view) { return view.items()[kBlockChildren]; }
inline bool block_view_editable(const rt::Value& view) { return view.items()[kBlockEditable].as_bool(); }
inline const rt::Value& run_view_text(const rt::Value& run) { return run.items()[kRunText]; }
inline bool run_view_flag(const rt::Value& run, RunSlot flag) { return run.items()[flag].as_bool(); }

}  // namespace velmar::rich
