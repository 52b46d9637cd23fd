// Write-back of recalculated results: every calculated column's "values"
// and every calculated cell's "value" of a spreadsheet subject are replaced
// by freshly computed results, and a second calculation proves the result.
#pragma once

#include "document/sheet/values.h"
#include "value/value.h"

namespace velmar {

rt::Value f_vk_recalculate(const rt::Value& subject);

// The value node that stores a computed value; numbers keep every place of
// their scale (1.50 stays a decimal fraction with exponent -2).
rt::Value stored_node(const SValue& v);

}  // namespace velmar
