/*
 * Reads the root node out of a parsed notation document and formats such a document again around
 * another root.
 */
#include "workspace/hosting/notation_source.h"

#include "notation/text.h"
#include "value/runtime.h"

namespace workspace {

using rt::Value;

const Value& rootOf(const Value& parsed) {
  return rt::item_at(rt::item_at(parsed, text::document_slot::kRoot), text::root_slot::kNode);
}

Value formatWith(const Value& parsed, const Value& root, bool keepLayout) {
  rt::ValueList items;
  for (const Value& item : rt::r_list(parsed).items()) items.push_back(item);
  if (items.size() <= text::document_slot::kRoot) rt::fail_index_out_of_bounds();
  // The old layout is taken from the root slot before the next line overwrites it; otherwise the
  // layout is null.
  Value layout = keepLayout ? rt::item_at(items[text::document_slot::kRoot], text::root_slot::kLayout) : Value();
  items[text::document_slot::kRoot] = Value::list({root, layout});
  return text::format(Value::list(std::move(items)));
}

}  // namespace workspace
