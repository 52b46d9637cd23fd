// Pasting clipboard text into a sheet, and growing sheets by rows. New rows
// of a sheet that keeps row identities need identities made by the host;
// f_vm_entropy says how many a command needs, and the library only checks
// the ones it is given. No sheet grows beyond kMaxSheetRows rows.
#pragma once

#include "value/value.h"

namespace velmar {

rt::Value f_vm_parse_tsv(const rt::Value& text);
rt::Value f_vm_paste_height(const rt::Value& document, const rt::Value& arguments);
rt::Value f_vm_entropy(const rt::Value& document, const rt::Value& command, const rt::Value& arguments);
rt::Value f_vm_grow(const rt::Value& document, const rt::Value& subject_id, const rt::Value& sheet_key,
                    const rt::Value& height, const rt::Value& identities);
rt::Value f_vm_paste(const rt::Value& document, const rt::Value& arguments);

// The path [subject id, "sheets", sheet key].
rt::Value sheet_path(const rt::Value& subject_id, const rt::Value& sheet_key);
// A column's values as value nodes: a typed integer array becomes int nodes.
rt::ValueList value_nodes(const rt::Value& column);

}  // namespace velmar
