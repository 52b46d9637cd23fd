// Graphic import: a Tavrel document's "graphic" subject replaces one graphic
// subject, and the document's other entries come along as companions. The
// imported graphic is checked against the built-in graphic contract and
// projected once; then the closing steps of an edit run on the result, so a
// malformed companion is refused or repaired here, once, instead of
// failing every later command and save.
#include "document/contracts/contracts.h"
#include "document/graphic/graphic.h"
#include "document/graphic/pixel.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

Value f_vg_import(const Value& document, const Value& subject_id, const Value& imported) {
  if (!node::is(px_meta(document, std::string(rt::r_text(subject_id).text_view())), node::NodeKind::Absent)) {
    rt::fail("Pixelart documents use pixel tools");
  }
  Value graphic = vk_get(imported, "graphic");
  if (!kind_is(strip(vk_get(graphic, "scene")), node::NodeKind::Seq)) rt::fail("Import a graphic/v0 Tavrel document");
  Value vocabulary = Value::text("vocab/graphic/v0");
  Value contract = f_vc_contract(f_vc_catalog(), vocabulary);
  if (contract.items().empty()) rt::fail("Import a graphic/v0 Tavrel document");
  Value expectation =
      records::expectation::make(Value::text("graphic"), vocabulary, records::catalog_entry::pin(contract));
  f_vc_write(imported, Value::list({expectation}));
  Value result = document;
  rt::Budget work = graphic_budget();
  for (const Value& entry : map_entries(strip(imported))) {
    work.spend();
    Value key = f_vk_display(entry_key(entry));
    if (key.text_view() == "graphic") continue;
    Value mine = f_vk_get(result, key);
    if (!kind_is(mine, node::NodeKind::Absent) && !rt::deep_equal(mine, f_vk_get(imported, key))) {
      rt::fail("Imported companion conflicts with this workspace item; use a separate item");
    }
    result = f_vk_set(result, key, entry_value(entry));
  }
  Value own = diagram_of(document, subject_id);
  if (kind_is(vk_get(imported, "diagram"), node::NodeKind::Absent) && !kind_is(own, node::NodeKind::Absent)) {
    result = f_vk_set(result, Value::text("diagram"), vg_put(own, "links", node::seq({})));
  }
  f_vg_project(imported, Value::text("graphic"));
  result = f_vk_set(result, subject_id, graphic);
  // A graphic that is shown read-only takes no edits, so no closing steps.
  if (!f_vg_gate(strip(graphic)).empty()) return result;
  return finish_edit(result, subject_id, ValueList(f_vg_seq_at(graphic, "scene")), false);
}

}  // namespace velmar
