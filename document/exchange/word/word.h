// Word-processing exchange: a docx package's parts into a document of one
// rich-document subject, and a rich-document subject into the parts of a
// docx package. Both are pure functions over runtime values; the host
// unzips and zips. Bad packages fail with one sentence; what a conversion
// cannot carry is reported as counted notices beside the result.
#pragma once

#include "value/value.h"

namespace velmar {

// [document, notice texts] of a package's part rows; the date is the
// "YYYY-MM-DD" of the import, the file name gives the fallback title.
rt::Value f_vdi_import(const rt::Value& parts, const rt::Value& date, const rt::Value& file_name);
// ExportResult ["package", part rows, notice texts] of one subject.
rt::Value f_vxd_export(const rt::Value& document, const rt::Value& subject_id);

}  // namespace velmar
