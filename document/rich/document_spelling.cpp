// The spelling of a whole document: every rich-document subject respelled
// canonically, and put into editor form unless only the canonical spelling
// is asked for. Other subjects, and the order of subjects, are kept.
#include "document/rich/nodes.h"
#include "document/rich/rich.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace np = rt::rec::node_pair;
namespace nd = rt::rec::node;
using rt::ValueList;

namespace {

bool is_rich_subject(const Value& subject) {
  const Value* target = rich::reference_target(rich::get(subject, "conforms"));
  return target && target->text_view() == "vocab/rich-document/v0";
}

}  // namespace

Value f_vd_document_spelling(const Value& document, const Value& canonical_only) {
  const Value subjects = rt::r_get(document, Value::native(nd::kPayload));
  const ValueList& entries = rt::r_list(subjects).items();
  bool canonical = rt::truth(canonical_only);
  ValueList pairs;
  pairs.reserve(entries.size());
  for (const Value& entry : entries) {
    Value subject = rt::r_get(entry, Value::native(np::kValue));
    if (!is_rich_subject(subject)) {
      pairs.push_back(entry);
      continue;
    }
    Value respelled = f_rich_document_spelling(Value::list({Value::text("canonical"), subject}));
    if (!canonical) respelled = f_vd_editor_entries(respelled);
    pairs.push_back(respelled.same(subject) ? entry : rt::node::pair(rt::node::pair_key(entry), std::move(respelled)));
  }
  return rt::node::map(std::move(pairs));
}

}  // namespace velmar
