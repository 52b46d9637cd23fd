// The dispatcher commands of this area: inline edits, field and grid views
// (each also over the record of an earlier one), cell edits (also over the
// memo of an earlier one's recalculation),
// grid paste and its entropy, and the stateless grid queries.
#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "document/records/state.h"
#include "document/sheet/edits.h"
#include "document/sheet/grid.h"
#include "document/sheet/paste.h"
#include "document/sheet/view.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

// Each handler adapts one command to a function of the spreadsheet engine: it receives the session
// state and the command's arguments, takes the fields it needs by their generated index, and
// returns what the engine returns. Edits and views work on the document read out of the state,
// while the selection, summary, copy and CSV queries leave the state alone. The table at the end
// ties each command name to a history mode and a handler, and sheet_routes() hands that table to
// the dispatcher.
Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }
Value document_of(const Value& state) { return records::state::document(state); }

Value rename(const Value& s, const Value& a) { return rename_item(document_of(s), a); }
Value text(const Value& s, const Value& a) { return edit_text(document_of(s), a); }
Value bold(const Value& s, const Value& a) { return toggle_bold(document_of(s), a); }
Value fields(const Value& s, const Value& a) { return f_vk_fields(document_of(s), arg(a, args::subject::kSubject)); }
// The subject is looked up in the document first, because f_vk_grid takes the subject itself; the
// fields handler instead passes the document and the key.
Value grid(const Value& s, const Value& a) {
  return f_vk_grid(f_vk_get(document_of(s), arg(a, args::subject::kSubject)));
}
// Shares the grid_request argument layout with grid_over, so a change to that record affects both
// commands.
Value fields_over(const Value& s, const Value& a) {
  return fields_reusing(document_of(s), arg(a, args::grid_request::kSubject), arg(a, args::grid_request::kEarlier));
}
Value grid_over(const Value& s, const Value& a) {
  return grid_view_reusing(f_vk_get(document_of(s), arg(a, args::grid_request::kSubject)),
                           arg(a, args::grid_request::kEarlier));
}
// Cell edits get the whole state rather than just its document, and their routes use
// History::State; keep the two in step.
Value cell(const Value& s, const Value& a) { return edit_cell(s, a); }
Value cell_over(const Value& s, const Value& a) { return edit_cell_reusing(s, a); }
Value formula(const Value& s, const Value& a) { return build_formula(document_of(s), a); }
Value paste(const Value& s, const Value& a) { return f_vm_paste(document_of(s), a); }
Value entropy(const Value& s, const Value& a) {
  return f_vm_entropy(document_of(s), arg(a, args::entropy::kCommand), arg(a, args::entropy::kArguments));
}
Value select(const Value&, const Value& a) { return f_vm_select(a); }
// The columns arrive in the arguments, so the answer depends on nothing stored in the state.
Value summary(const Value&, const Value& a) {
  return f_vm_summary(arg(a, args::selection_query::kColumns), arg(a, args::selection_query::kSelection));
}
Value copy(const Value&, const Value& a) {
  return f_vm_copy(arg(a, args::selection_query::kColumns), arg(a, args::selection_query::kSelection));
}
Value csv(const Value&, const Value& a) { return f_vm_csv(arg(a, args::csv::kColumns)); }

const Route kRoutes[] = {
    {"rename-item", History::PushIfChanged, rename},
    {"fields", History::Value, fields},
    {"fields-reusing", History::Value, fields_over},
    {"edit-text", History::Push, text},
    {"bold", History::Push, bold},
    {"grid", History::Value, grid},
    {"grid-reusing", History::Value, grid_over},
    {"cell", History::State, cell},
    {"cell-reusing", History::State, cell_over},
    {"formula", History::Push, formula},
    {"grid-paste", History::PushIfChanged, paste},
    {"command-entropy", History::Value, entropy},
    {"grid-select", History::Value, select},
    {"grid-summary", History::Value, summary},
    {"grid-copy", History::Value, copy},
    {"grid-csv", History::Value, csv},
};

}  // namespace

RouteList sheet_routes() { return route_list(kRoutes); }

}  // namespace velmar
