// The contract engine of the document library. A vocabulary's contract is a
// value node {root, definitions} of rules in a small rule language; the
// engine examines contracts for well-formedness (rules.h), validates values
// against them within a work budget (validate.h), applies checked
// transactions of edits at contract-resolved paths (transaction.h,
// resolve.h) and checks whole documents against the vocabularies they were
// expected to conform to (check.h). Everything is a pure function over
// value nodes: arguments are never changed, and subjects, contracts and
// edit values are replaced by canonical copies before use.
#pragma once

#include "document/contracts/catalog.h"
#include "document/contracts/check.h"
#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/contracts/transaction.h"
#include "document/contracts/validate.h"
#include "document/kernel/kernel.h"

namespace velmar {

// The dispatcher commands of contracts and the vocabulary catalog.
RouteList contract_routes();

}  // namespace velmar
