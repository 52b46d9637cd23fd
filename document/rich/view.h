// The search over the document view (its records are named in
// document/records/rich_view.h), for the edit commands that find their
// block in a freshly built view.
#pragma once

#include "document/records/rich_view.h"
#include "value/value.h"

namespace velmar::rich {

// f_vd_find: the block view whose path equals the path, depth first in
// document order; nullptr when there is none.
const rt::Value* find_block(const rt::Value& block_views, const rt::Value& path);
// Over a temporary, readers copy out and what would point into it is refused.
const rt::Value* find_block(const rt::Value&& block_views, const rt::Value& path) = delete;

// The BlockView of the body block whose path is the block path, found by
// the walk that builds the subject's view, with the same failures, but
// building no other view; null when there is none. Given the record a view
// of the subject left (document_view_reusing), the walk passes over the
// top-level blocks that view took or built in the same context and whose
// view read nothing beyond them: their checks passed then and would again.
rt::Value seek_block(const rt::Value& document, const rt::Value& block_path, const rt::Value& checked = rt::Value());

}  // namespace velmar::rich
