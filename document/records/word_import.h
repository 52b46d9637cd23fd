// The working record of one word-processing import, ImportContext: one
// slot per kind of state the import steps share, each a list the steps
// extend in place (the default run format and theme fonts excepted), and
// its notice entries [sentence, count].
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/value.h"

namespace velmar::records {

namespace import_context {
enum Slot : size_t {
  kParts = 0,
  kStyles = 1,
  kNumberingTables = 2,
  kRelationships = 3,
  kNotices = 4,
  kNoteElements = 5,
  kLinkTargets = 6,
  kBookmarkIdentifiers = 7,
  kNumberingDefinitions = 8,
  kListRegistry = 9,
  kDefaultRunFormat = 10,
  kThemeFonts = 11,
  kIdentifiersInUse = 12,
  kCounters = 13,
  kNoteKeys = 14,
  kPlacedIdentifiers = 15,
  kResources = 16,
  kFontsSeen = 17,
  kSize = 18,
};
inline rt::Value get(const rt::Value& context, Slot slot) { return read_slot(context, slot); }
inline void set(const rt::Value& context, Slot slot, rt::Value value) {
  read_slot(context, slot);  // the checked form: fails on a short record
  context.items()[slot] = std::move(value);
}
}  // namespace import_context

namespace import_notice {
enum Slot : size_t { kSentence = 0, kCount = 1 };
inline rt::Value sentence(const rt::Value& n) { return read_slot(n, kSentence); }
inline rt::Value count(const rt::Value& n) { return read_slot(n, kCount); }
inline void set_count(const rt::Value& n, rt::Value count) {
  read_slot(n, kCount);
  n.items()[kCount] = std::move(count);
}
inline rt::Value make(rt::Value sentence, rt::Value count) {
  return rt::Value::list({std::move(sentence), std::move(count)});
}
}  // namespace import_notice

// A bookmark's identifier: [bookmark name, identifier].
namespace bookmark_identifier {
enum Slot : size_t { kName = 0, kIdentifier = 1 };
inline rt::Value name(const rt::Value& b) { return read_slot(b, kName); }
inline rt::Value identifier(const rt::Value& b) { return read_slot(b, kIdentifier); }
inline rt::Value make(rt::Value name, rt::Value identifier) {
  return rt::Value::list({std::move(name), std::move(identifier)});
}
}  // namespace bookmark_identifier

// What the word-processing import returns: [document, notice texts].
namespace import_result {
enum Slot : size_t { kDocument = 0, kNotices = 1 };
inline rt::Value document(const rt::Value& r) { return read_slot(r, kDocument); }
inline rt::Value notices(const rt::Value& r) { return read_slot(r, kNotices); }
inline rt::Value make(rt::Value document, rt::Value notices) {
  return rt::Value::list({std::move(document), std::move(notices)});
}
}  // namespace import_result

}  // namespace velmar::records
