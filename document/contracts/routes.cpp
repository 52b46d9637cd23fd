// The dispatcher commands of the contract engine. All take a null state and
// return a plain value: the expectations of a document, its check, the
// checked transaction of the "construction-transaction" command, and the
// canonical document that a save or a merge writes.
//
// "write-document" and "prepare-document" first pass the document through
// the hook that rebuilds the scene shapes of UML class stencils (a step of
// the graphic documents, which this folder does not include).
#include "document/contracts/catalog.h"
#include "document/contracts/check.h"
#include "document/contracts/transaction.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "document/records/generated/arguments.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

Value expectations(const Value&, const Value& a) { return f_vc_expectations(arg(a, args::expectations::kDocument)); }

Value check_document(const Value&, const Value& a) {
  namespace cd = args::checked_document;
  return f_vc_check(arg(a, cd::kDocument), arg(a, cd::kExpectations));
}

Value construction_transaction(const Value&, const Value& a) {
  namespace co = args::construction;
  Value entry = f_vc_contract(f_vc_catalog(), arg(a, co::kVocabulary));
  if (entry.items().empty()) rt::fail("Construction contract unavailable");
  return f_vb_transaction(records::catalog_entry::contract(entry), arg(a, co::kSubject), arg(a, co::kEdits));
}

Value write_document(const Hooks& hooks, const Value&, const Value& a) {
  namespace cd = args::checked_document;
  return f_vc_write(hooks.before_write(arg(a, cd::kDocument)), arg(a, cd::kExpectations));
}

// [the canonical document, whether it equals the document given].
Value prepare_document(const Hooks& hooks, const Value&, const Value& a) {
  namespace cd = args::checked_document;
  Value document = arg(a, cd::kDocument);
  Value written = f_vc_write(hooks.before_write(document), arg(a, cd::kExpectations));
  return Value::list({written, Value::boolean(rt::deep_equal(written, document))});
}

constexpr Route kRoutes[] = {
    {"expectations", History::Value, expectations},
    {"check-document", History::Value, check_document},
    {"construction-transaction", History::Value, construction_transaction},
    {"write-document", History::Value, nullptr, write_document},
    {"prepare-document", History::Value, nullptr, prepare_document},
};

}  // namespace

RouteList contract_routes() { return route_list(kRoutes); }

}  // namespace velmar
