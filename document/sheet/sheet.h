// The spreadsheet engine of the document library, over the value model's
// exact decimals (value/decimal.h): civil dates (dates.h), spreadsheet
// values and value-node access (values.h), formula evaluation (formula.h),
// workbook recalculation and its write-back (recalc.h, writeback.h), the
// grid's queries (grid.h), paste and row growth (paste.h), the field and
// grid views (view.h) and the inline edits (edits.h). Everything here is a pure function over runtime
// values; the dispatcher reaches it through sheet_routes().
#pragma once

#include "document/kernel/kernel.h"
#include "document/sheet/dates.h"
#include "document/sheet/edits.h"
#include "document/sheet/formula.h"
#include "document/sheet/grid.h"
#include "document/sheet/paste.h"
#include "document/sheet/recalc.h"
#include "document/sheet/values.h"
#include "document/sheet/view.h"
#include "document/sheet/writeback.h"
#include "value/decimal.h"

namespace velmar {

// The dispatcher commands of spreadsheets.
RouteList sheet_routes();

}  // namespace velmar
