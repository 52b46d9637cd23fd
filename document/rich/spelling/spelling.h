// The rich-document spelling library: a rich document's blocks written in
// the expanded spelling (every cell, header, item and definition holds
// child blocks; every row and list entry is a block map) or the canonical
// one (a holder of one plain paragraph holds its runs under "content"; a
// plain cell or item inside a row or list is its bare run sequence, or its
// single text). The one implementation serves the document library, this
// library's own run entry and the presentation library. Nodes deeper than
// 255 levels below the converted node are refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "value/value.h"

namespace rich_document_spelling {

inline constexpr int64_t kDepthLimit = 256;

// [command, node]: "expand" or "canonical".
rt::Value f_rich_document_spelling(const rt::Value& arguments);
rt::Value f_rs_canonical(const rt::Value& node, int64_t depth);
rt::Value f_rs_expand(const rt::Value& node, int64_t depth);
// The map {"block": symbol kind, "content": node}; never fails.
rt::Value f_rs_block(std::string_view kind, const rt::Value& content);

// The items of a row's or list's children with every text or seq entry
// made a block of the entry kind (a text first wrapped in a one-item seq);
// the same seq node when there is none.
rt::Value entry_blocks(std::string_view entry_kind, const rt::Value& children);

// The entry for host values: imports [command, node], respells, exports.
rt::Value run(const rt::Value& arguments);

}  // namespace rich_document_spelling

namespace velmar {

// The document library names the same operations as its own.
using rich_document_spelling::f_rich_document_spelling;
using rich_document_spelling::f_rs_block;
using rich_document_spelling::f_rs_canonical;
using rich_document_spelling::f_rs_expand;

}  // namespace velmar
