// The positional records of the document library, one header per family:
// each names every slot of its records and gives small readers. Records
// that arrive from outside (an application state, command arguments,
// diagnostics handed back) are read with the checked readers, which fail as
// the runtime's r_get does ("index requires list or bytes", "index out of
// bounds") and never read past the end; records the library has just made
// itself are read with the unchecked `_of` readers. The
// headers include only the value model, so that the interface side can use
// them too.
#pragma once

#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "document/records/organisation.h"
#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "document/records/state.h"
