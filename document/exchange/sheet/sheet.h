// Spreadsheet exchange: an xlsx package's parts into a document of one
// spreadsheet subject, and a spreadsheet subject into the parts of an xlsx
// package. Excel formulas become spreadsheet expressions where the
// spreadsheet computes the same result, and expressions become Excel
// formulas where Excel does; everything else keeps its values and is
// reported. Pure functions over runtime values; the host unzips and zips.
#pragma once

#include "value/value.h"

namespace velmar {

// ImportResult [document, notice texts, row-identity count] of a package's
// part rows; the date is the "YYYY-MM-DD" of the import, the file name
// gives the fallback title.
rt::Value f_vxi_import(const rt::Value& parts, const rt::Value& date, const rt::Value& file_name);
// The main part's name through "_rels/.rels".
rt::Value f_vxi_main_part(const rt::Value& parts);
// ExportResult ["package", part rows, notice sentences] of one subject.
rt::Value f_vxl_export(const rt::Value& document, const rt::Value& subject_id);

}  // namespace velmar
