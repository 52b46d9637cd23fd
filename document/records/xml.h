// Which nodes of a parsed XML tree are elements and text nodes, as the
// package layer's reader makes them; the records' slots are named in
// generated/xml.h.
#pragma once

#include "document/records/generated/xml.h"
#include "value/value.h"

namespace velmar::records {

namespace xml_element {
// Whether a node is an element as the reader makes them (text nodes and
// the absent node are not).
inline bool is(const rt::Value& node) {
  if (!node.is_list() || node.items().size() != kSize) return false;
  const rt::Value& tag = node.items()[kTagSlot];
  return tag.is_text() && tag.text_view() == kTag;
}
}  // namespace xml_element

namespace xml_text {
inline bool is(const rt::Value& node) {
  if (!node.is_list() || node.items().size() != kSize) return false;
  const rt::Value& tag = node.items()[kTagSlot];
  return tag.is_text() && tag.text_view() == kTag && node.items()[kText].is_text();
}
}  // namespace xml_text

}  // namespace velmar::records
