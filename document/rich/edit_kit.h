// The kit every rich-document edit command shares: the checked target
// block, paths, UTF-16 measuring and slicing of texts and run lists, and
// the normalising append of runs. Offsets count UTF-16 units. Run lists
// built here are fresh C++ vectors; nothing a command was given is changed.
#pragma once

#include <cstdint>

#include "document/rich/content.h"

namespace velmar::rich {

// f_vd_target: the block view of an editable block of the subject's body at
// the block path ("Select document text", "Select a rich document",
// "Unknown document text", "This content is preserved; edit it only with a
// supported editor"). `checked` is the record a view of the document left,
// or null (seek_block).
Value target_block(const Value& document, const Value& block_path, const Value& checked = Value());
// The optional record a view left at a slot of a command's arguments; null
// when the arguments end before it.
Value checked_record(const Value& arguments, size_t slot);

// f_vd_parent: the path without its last step.
Value parent_path(const Value& path);
// The last step of a path read as a position (a canonical decimal).
int64_t last_position(const Value& path);
// The path with a position and further steps appended.
Value child_path(const Value& path, int64_t position, std::string_view last);

// An integer argument clamped into int64 ("expected integer" otherwise);
// clamping keeps every comparison with a length exact.
int64_t int_argument(const Value& v);

// f_vd_slice: the part of a text between UTF-16 offsets ("Selection splits a
// Unicode character" when an offset falls inside a character above U+FFFF).
Value slice_text(const Value& text, int64_t start, int64_t end);
// f_vd_write: the run with another text.
Value write_run(const Value& run, const Value& text);
// f_vd_append: appends unless empty; merges with a last run alike but for its text.
void append_run(ValueList& runs, const Value& run);
// f_vd_slice_runs: the chunks of the runs that cover [start, end).
ValueList slice_runs(const Runs& runs, int64_t start, int64_t end);

// The runs and plain text of the text field at a block path.
struct Field {
  Value node;
  Runs runs;
  Value plain;
};
Field field_at(const Value& document, const Value& block_path);

Value runs_node(ValueList&& runs);  // a seq node of the runs
Value empty_paragraph();            // {"block": paragraph, "content": [""]}

}  // namespace velmar::rich
