// The word-processing import's shared working record (ImportContext, see
// document/records/word_import.h), its block builders, block identifiers,
// the on/off property reader, the report of character formatting a rich
// document cannot hold, and the notice collector. A context lives for one
// import; nothing in it survives the call.
#pragma once

#include "value/value.h"

namespace velmar {

// The notice of runs whose superscript or subscript is dropped.
inline constexpr const char* kRaisedTextNotice = "Superscript and subscript are imported as plain text";

// A fresh context over the package's part rows, every list empty.
rt::Value f_vdi_context(const rt::Value& parts);
// Records one occurrence of a notice sentence.
void f_vdi_notice(const rt::Value& context, const rt::Value& sentence);
// The notices as the result gives them: "sentence (count)", in order of
// first report.
rt::Value f_vdi_notice_texts(const rt::Value& context);
// A block map: "block" = symbol kind, "content" = the inline nodes (one
// empty text node when there are none), then "format" when any pair.
rt::Value f_vdi_block_node(const rt::Value& kind, const rt::Value& inlines, const rt::Value& format_pairs);
// The [key, value] pairs followed by "format" when format pairs exist.
rt::Value f_vdi_with_format(const rt::Value& pairs, const rt::Value& format_pairs);
// The block annotated with an identifier (tag 70101 over [[70102 id], block]).
rt::Value f_vdi_identify(const rt::Value& block, const rt::Value& identifier);
// f_vdi_identify, recording the identifier as placed.
rt::Value f_vdi_place(const rt::Value& context, const rt::Value& block, const rt::Value& identifier);
// The block identifier of a bookmark name, the same for the same name.
rt::Value f_vdi_identifier(const rt::Value& context, const rt::Value& bookmark_name);
// -1 without the element, 0 for "w:val" "0", "false" or "off", else 1.
int f_vdi_flag(const rt::Value& element);
void f_vdi_lost_formatting(const rt::Value& context, const rt::Value& run_properties);

}  // namespace velmar
