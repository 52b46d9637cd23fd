// New subjects through a vocabulary's construction contract: the begin
// subject names the vocabulary it conforms to, and every key of the content
// is set on it by one checked transaction, so a new subject conforms before
// it is ever saved. The kernel reaches this through its create hook.
#include <string_view>
#include <vector>

#include "document/contracts/catalog.h"
#include "document/contracts/check.h"
#include "document/contracts/transaction.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace nd = rt::rec::node;

namespace {

Value key_value(const char* key, Value value) { return node::pair(node::text(key), std::move(value)); }

// The transaction works on canonical copies, so its subject lists its keys in
// canonical order. A new subject lists "conforms" first and then its keys in
// the order they were set; the values inside stay canonical. The encoded
// bytes are the same either way.
Value in_set_order(const Value& committed, const Value& content) {
  const ValueList& entries = map_entries(committed);
  std::vector<bool> placed(entries.size(), false);
  ValueList ordered;
  ordered.reserve(entries.size());
  auto place = [&](std::string_view key) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const Value* k = text_key(entry_key(entries[i]));
      if (!placed[i] && k && k->text_view() == key) {
        placed[i] = true;
        ordered.push_back(entries[i]);
        return;
      }
    }
  };
  place("conforms");
  for (const Value& e : map_entries(content)) {
    if (const Value* k = text_key(entry_key(e))) place(k->text_view());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!placed[i]) ordered.push_back(entries[i]);
  }
  return node::map(std::move(ordered));
}

}  // namespace

Value f_vb_begin(const Value& vocabulary) {
  Value reference = node::tagged(node::kTagReference, node::text(f_vb_name(vocabulary)));
  return rt::decode(rt::encode(node::map({key_value("conforms", std::move(reference))})));
}

Value f_vc_create(const Value& subject_id, const Value& vocabulary, const Value& content) {
  Value entry = f_vc_contract(f_vc_catalog(), vocabulary);
  if (entry.items().empty()) rt::fail("Construction contract unavailable");
  ValueList edits;
  for (const Value& e : map_entries(content)) {
    Value key = rt::r_get(entry_key(e), Value::native(nd::kPayload));
    if (rt::eq(key, Value::text("conforms"))) continue;
    edits.push_back(records::edit::make_long(Value::text(records::edit::kTagSet), Value::list(), key, entry_value(e)));
  }
  Value outcome = f_vb_transaction(records::catalog_entry::contract(entry), f_vb_begin(vocabulary),
                                   Value::list(std::move(edits)));
  const Value& diagnostics = records::transaction_result::diagnostics(outcome);
  if (!rt::r_list(diagnostics).items().empty()) rt::fail(f_vc_message(diagnostics).text_view());
  Value subject = in_set_order(records::transaction_result::subject(outcome), content);
  return node::map({node::pair(node::text(rt::r_text(subject_id)), std::move(subject))});
}

}  // namespace velmar
