// The workspace's folder organisation: one document with the subject
// "workspace" holding "version" 1, "folders" (id → {name, parent}), "items"
// (item id → folder id, "" for the top level) and the schema name
// "velmar/organisation/v0". Every edit takes and returns the whole document
// and keeps the tree valid: parent chains reach the top level without a
// cycle, and every parent and placement names an existing folder.
#pragma once

#include "value/value.h"

namespace velmar {

rt::Value f_wo_empty();
// operation: "create", "rename", "move-folder", "move-item", "forget-item", "remove".
rt::Value f_wo_edit(const rt::Value& document, const rt::Value& operation, const rt::Value& identity,
                    const rt::Value& destination, const rt::Value& name);
// The document itself when valid; otherwise fails with the first broken rule.
rt::Value f_wo_check(const rt::Value& document);
// [folder rows [id, name, parent], placements [item id, folder id]].
rt::Value f_wo_view(const rt::Value& document);

}  // namespace velmar
