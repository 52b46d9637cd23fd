// The grid's pure queries: selection moves, the summary of a selection,
// the clipboard text of Copy and the CSV text of a sheet. They read the grid
// columns of a GridSheet ([key, header, type word, calculated, display
// texts, formula text]) and no document state.
#pragma once

#include <cstdint>

#include "document/limits.h"
#include "value/value.h"

namespace velmar {

// Refuses a row count beyond kMaxSheetRows (a runtime integer).
void check_sheet_rows(const rt::Value& rows);

rt::Value f_vm_select(const rt::Value& arguments);
rt::Value f_vm_clamp(const rt::Value& index, const rt::Value& count);
rt::Value f_vm_bounds(const rt::Value& selection);
rt::Value f_vm_summary(const rt::Value& columns, const rt::Value& selection);
rt::Value f_vm_numeric(const rt::Value& text);
rt::Value f_vm_copy(const rt::Value& columns, const rt::Value& selection);
rt::Value f_vm_quote(const rt::Value& text);
rt::Value f_vm_csv(const rt::Value& columns);

}  // namespace velmar
