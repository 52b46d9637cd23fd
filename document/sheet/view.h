// View models of the simplest editors: the editable text fields of a
// rich-text subject (FieldEntry [edit path, label, text, bold]) and the grid
// model of a spreadsheet subject (GridSheet [key, title, columns, cells]).
#pragma once

#include <initializer_list>

#include "document/sheet/values.h"
#include "value/value.h"

namespace velmar {

rt::Value f_vk_fields(const rt::Value& document, const rt::Value& subject_id);
// f_vk_fields as [fields, record]: `earlier` is the record an earlier call
// left (anything else lends nothing); a top-level block that is the very
// node at its position then keeps the entries it gave.
rt::Value fields_reusing(const rt::Value& document, const rt::Value& subject_id, const rt::Value& earlier);
rt::Value f_vk_editable(const rt::Value& document, const rt::Value& path);
rt::Value f_vk_grid(const rt::Value& subject);
// f_vk_grid as [view, record]: `earlier` is the record an earlier call left
// (or anything else, which lends nothing); sheets, columns and display texts
// built from the very nodes they were built from then are that view's own.
rt::Value grid_view_reusing(const rt::Value& subject, const rt::Value& earlier);

// A new path: the path's steps followed by the given ones.
rt::Value path_with(const rt::Value& path, std::initializer_list<rt::Value> steps);
// A stored spreadsheet value as the grid shows it.
rt::Value grid_display(const SValue& v);

}  // namespace velmar
