// Write-back of recalculated results: every calculated column's "values"
// and every calculated cell's "value" of a spreadsheet subject are replaced
// by freshly computed results, and a second calculation proves the result.
#pragma once

#include "document/sheet/recalc.h"
#include "document/sheet/values.h"
#include "value/value.h"

namespace velmar {

rt::Value f_vk_recalculate(const rt::Value& subject);
// The same through a memo an earlier recalculation of the workbook left:
// what the edit did not change is neither read nor computed again, and the
// result is the one f_vk_recalculate gives.
rt::Value recalculate_reusing(const rt::Value& subject, CalcMemo& memo);
// The same over `first`, a calculation of the subject already made without
// stale-value findings through `memo` (the import's agreement loop ends
// with one), so that the subject is not calculated twice alike.
rt::Value recalculate_with(const rt::Value& subject, const Calculation& first, CalcMemo& memo);

// The value node that stores a computed value; numbers keep every place of
// their scale (1.50 stays a decimal fraction with exponent -2).
rt::Value stored_node(const SValue& v);

}  // namespace velmar
