// The records of the Office exchange's package layer: parsed XML elements
// ["el", name, attributes, children] with their [name, value] attributes,
// package relationships [id, type, target, external] and core properties
// [title, subject, keywords, modified, creator]. Rows of package parts are [name, text]
// or, for media, [name, "", hex, digest].
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

namespace xml_element {
enum Slot : size_t { kTag = 0, kName = 1, kAttributes = 2, kChildren = 3, kSize = 4 };
// Whether a node is an element as the reader makes them (text nodes and
// the absent node are not).
inline bool is(const rt::Value& node) {
  if (!node.is_list() || node.items().size() != kSize) return false;
  const rt::Value& tag = node.items()[kTag];
  return tag.is_text() && tag.text_view() == "el";
}
// Unchecked readers for nodes that passed is().
inline const rt::Value& name_of(const rt::Value& e) { return e.items()[kName]; }
inline const rt::Value& attributes_of(const rt::Value& e) { return e.items()[kAttributes]; }
inline const rt::Value& children_of(const rt::Value& e) { return e.items()[kChildren]; }
inline rt::Value make(rt::Value name, rt::Value attributes, rt::Value children) {
  return rt::Value::list({rt::Value::text("el"), std::move(name), std::move(attributes), std::move(children)});
}
}  // namespace xml_element

namespace xml_attribute {
enum Slot : size_t { kName = 0, kValue = 1 };
inline const rt::Value& name_of(const rt::Value& a) { return a.items()[kName]; }
inline const rt::Value& value_of(const rt::Value& a) { return a.items()[kValue]; }
inline rt::Value make(rt::Value name, rt::Value value) { return rt::Value::list({std::move(name), std::move(value)}); }
}  // namespace xml_attribute

// A text node of the tree: ["text", text], the shape of a text value node.
namespace xml_text {
enum Slot : size_t { kTag = 0, kText = 1, kSize = 2 };
inline bool is(const rt::Value& node) {
  if (!node.is_list() || node.items().size() != kSize) return false;
  const rt::Value& tag = node.items()[kTag];
  return tag.is_text() && tag.text_view() == "text" && node.items()[kText].is_text();
}
inline const rt::Value& text_of(const rt::Value& t) { return t.items()[kText]; }
}  // namespace xml_text

// An imported package part: [name, text] or [name, "", hex, digest].
namespace package_part {
enum Slot : size_t { kName = 0, kText = 1, kHex = 2, kDigest = 3 };
inline rt::Value name(const rt::Value& p) { return read_slot(p, kName); }
inline rt::Value text(const rt::Value& p) { return read_slot(p, kText); }
inline rt::Value hex(const rt::Value& p) { return read_slot(p, kHex); }
inline rt::Value digest(const rt::Value& p) { return read_slot(p, kDigest); }
}  // namespace package_part

namespace package_relationship {
enum Slot : size_t { kId = 0, kType = 1, kTarget = 2, kExternal = 3 };
inline rt::Value id(const rt::Value& r) { return read_slot(r, kId); }
inline rt::Value type(const rt::Value& r) { return read_slot(r, kType); }
inline rt::Value target(const rt::Value& r) { return read_slot(r, kTarget); }
inline rt::Value external(const rt::Value& r) { return read_slot(r, kExternal); }
inline rt::Value make(rt::Value id, rt::Value type, rt::Value target, rt::Value external) {
  return rt::Value::list({std::move(id), std::move(type), std::move(target), std::move(external)});
}
}  // namespace package_relationship

namespace core_properties {
enum Slot : size_t { kTitle = 0, kSubject = 1, kKeywords = 2, kModified = 3, kCreator = 4 };
inline rt::Value title(const rt::Value& c) { return read_slot(c, kTitle); }
inline rt::Value subject(const rt::Value& c) { return read_slot(c, kSubject); }
inline rt::Value keywords(const rt::Value& c) { return read_slot(c, kKeywords); }
inline rt::Value modified(const rt::Value& c) { return read_slot(c, kModified); }
inline rt::Value creator(const rt::Value& c) { return read_slot(c, kCreator); }
inline rt::Value make(rt::Value title, rt::Value subject, rt::Value keywords, rt::Value modified, rt::Value creator) {
  return rt::Value::list({std::move(title), std::move(subject), std::move(keywords), std::move(modified),
                          std::move(creator)});
}
}  // namespace core_properties

// A content-type entry of the writer: [key, content type].
namespace content_type_entry {
enum Slot : size_t { kKey = 0, kType = 1 };
inline rt::Value key(const rt::Value& e) { return read_slot(e, kKey); }
inline rt::Value type(const rt::Value& e) { return read_slot(e, kType); }
}  // namespace content_type_entry

}  // namespace velmar::records
