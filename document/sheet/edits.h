// The dispatcher's inline edits of open documents: renaming a subject,
// editing a text field, toggling bold, typing into a spreadsheet cell and
// building a two-operand column formula. Each takes the application state
// and the argument list; rename, edit-text, bold and formula return the new
// document, "cell" returns [state, effects] itself (it may change nothing).
// "cell-reusing" is "cell" over the memo of the workbook's recalculation
// that an earlier edit left, and answers [step, memo].
#pragma once

#include "value/value.h"

namespace velmar {

rt::Value rename_item(const rt::Value& document, const rt::Value& arguments);
rt::Value edit_text(const rt::Value& document, const rt::Value& arguments);
rt::Value toggle_bold(const rt::Value& document, const rt::Value& arguments);
rt::Value edit_cell(const rt::Value& state, const rt::Value& arguments);
rt::Value edit_cell_reusing(const rt::Value& state, const rt::Value& request);
rt::Value build_formula(const rt::Value& document, const rt::Value& arguments);

}  // namespace velmar
