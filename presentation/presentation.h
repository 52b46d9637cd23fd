// The presentation library: a view document and a subject in, one output
// block out (an interface surface, a rich document in canonical spelling
// or a picture scene). run is the entry for host lists; f_pr_render the
// same on runtime values. Beside it, presentation_table::run places table
// cells with row and column spans on a grid.
//
// Pure: nothing is kept between calls, no clock, no files. A render spends
// from one work budget ("presentation work limit") besides its depth
// budgets, so that no view, however it multiplies its output, runs away.
#pragma once

#include "value/value.h"

namespace presentation {

// [view, subject] or [view, subject, libraries] -> PresentationOutput.
rt::Value f_pr_render(const rt::Value& arguments);
// r_import -> f_pr_render -> r_export.
rt::Value run(const rt::Value& arguments);

}  // namespace presentation

namespace presentation_table {

// Rows of cells [column span, row span, ...] -> [columns, rows, placements].
rt::Value f_ui_table(const rt::Value& rows);
// r_import -> f_ui_table -> r_export.
rt::Value run(const rt::Value& rows);

}  // namespace presentation_table
