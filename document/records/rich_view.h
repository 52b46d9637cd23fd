// The rich-document records: DocumentView [title, blocks, direction, notes,
// defaults], NoteView [target, doc text, blocks], BlockView (sixteen slots),
// RunView (eleven slots), the resolved RunStyle (seven), FigureView (seven) and
// ContentsEntry [name text, name path, level]. The library builds every view
// itself, so its own readers here are unchecked; a reader of views it did
// not build uses records::read_slot over the same slot names.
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

// Slots of a DocumentView's defaults.
enum DefaultsSlot : size_t { kDefaultFamily = 0, kDefaultSize = 1, kDefaultSlots = 2 };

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
  kBlockSpan = 12,  // [columns, rows]: a table cell's span
  kBlockIdentifier = 13,
  kBlockContents = 14,
  kBlockFigure = 15,
  kBlockSlots = 16,
};

// Slots of a BlockView's span.
enum SpanSlot : size_t { kSpanColumns = 0, kSpanRows = 1, kSpanSlots = 2 };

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
  kRunPreserved = 10,  // true when the text stands for content the view cannot show
  kRunSlots = 11,
};

// Slots of a RunStyle. Styles also arrive as arguments (an inherited
// style), so they are read with records::read_slot.
enum StyleSlot : size_t {
  kStyleBold = 0,
  kStyleItalic = 1,
  kStyleUnderline = 2,
  kStyleStrikethrough = 3,
  kStyleColour = 4,
  kStyleFamily = 5,
  kStyleSize = 6,
  kStyleSlots = 7,
};

// Slots of a FigureView.
enum FigureSlot : size_t {
  kFigureKey = 0,
  kFigureMediaType = 1,
  kFigureDigest = 2,
  kFigureWidth = 3,
  kFigureHeight = 4,
  kFigureCaption = 5,
  kFigureDecorative = 6,
  kFigureSlots = 7,
};

// Slots of a ContentsEntry.
enum ContentsSlot : size_t { kContentsText = 0, kContentsPath = 1, kContentsLevel = 2, kContentsSlots = 3 };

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
