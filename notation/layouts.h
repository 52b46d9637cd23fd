// Layout records: what the parser writes beside a value (comments, the
// written key order, table headers) and the formatter reads back, and the
// document record that holds a root with its layout. Their slots are named
// in generated/records.h; other code reads and builds them through this
// header, never by slot number.
//
//   document         [version, schema, [root node, root layout], leading comments]
//   map layout       ["map", entry layouts, closing comments, block]
//   entry layout     [key text, value layout, comments, trailing comment or null]
//   sequence layout  ["seq", item layouts, item comments, closing comments, table headers or null]
//   tag layout       ["tag", inner layout]
//
// Entry layouts stand in the order of the written keys; item layouts and item
// comments (one list per item) in item order. A null layout is the default
// one wherever a layout is expected: the readers of a layout's parts that
// accept null give the default part (null, no comments, not a block). A
// record of the wrong shape fails as the runtime's list operations do
// ("expected list", "index out of bounds", "expected boolean").
#pragma once

#include <cstddef>
#include <utility>

#include "notation/nodes.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

// The records' slots are named in generated/records.h.

// ---- Checked slots ---------------------------------------------------------------------

// The null value that stands for "no layout" where a layout is passed by
// reference.
const rt::Value& no_layout();
// The empty item list of a missing part.
inline const rt::ValueList& no_items() {
  static const rt::ValueList none;
  return none;
}

inline const rt::ValueList& list_items(const rt::Value& list) {  // "expected list"
  if (!list.is_list()) rt::fail("expected list");
  return list.items();
}
// Over a temporary, readers copy out and what would point into it is refused.
const rt::ValueList& list_items(const rt::Value&& list) = delete;
inline const rt::Value& layout_item(const rt::Value& layout, size_t slot) {
  const rt::ValueList& items = list_items(layout);
  if (slot >= items.size()) rt::fail("index out of bounds");
  return items[slot];
}
inline rt::Value layout_item(const rt::Value&& layout, size_t slot) { return layout_item(layout, slot); }

// ---- Documents ---------------------------------------------------------------------------

inline const rt::Value& document_version(const rt::Value& doc) { return layout_item(doc, document_slot::kVersion); }
inline rt::Value document_version(const rt::Value&& doc) { return document_version(doc); }
inline const rt::Value& document_schema(const rt::Value& doc) { return layout_item(doc, document_slot::kSchema); }
inline rt::Value document_schema(const rt::Value&& doc) { return document_schema(doc); }
inline const rt::ValueList& document_leading(const rt::Value& doc) {
  return list_items(layout_item(doc, document_slot::kLeading));
}
const rt::ValueList& document_leading(const rt::Value&& doc) = delete;
inline const rt::Value& document_root(const rt::Value& doc) {
  return layout_item(layout_item(doc, document_slot::kRoot), root_slot::kNode);
}
inline rt::Value document_root(const rt::Value&& doc) { return document_root(doc); }
inline const rt::Value& document_root_layout(const rt::Value& doc) {
  return layout_item(layout_item(doc, document_slot::kRoot), root_slot::kLayout);
}
inline rt::Value document_root_layout(const rt::Value&& doc) { return document_root_layout(doc); }
inline rt::Value make_document(rt::Value version, rt::Value schema, rt::Value root, rt::Value root_layout,
                               rt::Value leading) {
  return rt::Value::list({std::move(version), std::move(schema),
                          rt::Value::list({std::move(root), std::move(root_layout)}), std::move(leading)});
}

// The builders below forward their parts as given (references are copied
// into the record, temporaries moved), so that they cost what list_of does.

// ---- Map layouts and their entries -----------------------------------------------------

inline const rt::ValueList& map_entry_layouts(const rt::Value& map_layout) {
  return list_items(layout_item(map_layout, map_layout_slot::kEntries));
}
const rt::ValueList& map_entry_layouts(const rt::Value&& map_layout) = delete;
inline const rt::ValueList& map_closing_comments(const rt::Value& map_layout) {  // null: none
  return map_layout.is_null() ? no_items() : list_items(layout_item(map_layout, map_layout_slot::kClosing));
}
const rt::ValueList& map_closing_comments(const rt::Value&& map_layout) = delete;
inline bool map_block(const rt::Value& map_layout) {  // null: not a block
  return !map_layout.is_null() && rt::truth(layout_item(map_layout, map_layout_slot::kBlock));
}
template <typename Entries, typename Closing>
rt::Value make_map_layout(Entries&& entries, Closing&& closing, bool block) {
  static const rt::Value& kind = rt::node::interned("map");
  return list_of(kind, std::forward<Entries>(entries), std::forward<Closing>(closing), rt::Value::boolean(block));
}

inline const rt::Value& entry_key(const rt::Value& entry) { return layout_item(entry, entry_slot::kKey); }
inline rt::Value entry_key(const rt::Value&& entry) { return entry_key(entry); }
inline const rt::Value& entry_value_layout(const rt::Value& entry) {  // null: the default
  return entry.is_null() ? no_layout() : layout_item(entry, entry_slot::kValueLayout);
}
inline rt::Value entry_value_layout(const rt::Value&& entry) { return entry_value_layout(entry); }
inline const rt::ValueList& entry_comments(const rt::Value& entry) {
  return list_items(layout_item(entry, entry_slot::kComments));
}
const rt::ValueList& entry_comments(const rt::Value&& entry) = delete;
inline const rt::Value& entry_trailing(const rt::Value& entry) { return layout_item(entry, entry_slot::kTrailing); }
inline rt::Value entry_trailing(const rt::Value&& entry) { return entry_trailing(entry); }
template <typename Key, typename Layout, typename Comments, typename Trailing>
rt::Value make_entry_layout(Key&& key, Layout&& value_layout, Comments&& comments, Trailing&& trailing) {
  return list_of(std::forward<Key>(key), std::forward<Layout>(value_layout), std::forward<Comments>(comments),
                 std::forward<Trailing>(trailing));
}

// ---- Sequence layouts --------------------------------------------------------------------

inline const rt::ValueList& seq_item_layouts(const rt::Value& seq_layout) {
  return list_items(layout_item(seq_layout, seq_layout_slot::kItemLayouts));
}
const rt::ValueList& seq_item_layouts(const rt::Value&& seq_layout) = delete;
inline const rt::ValueList& seq_item_comments(const rt::Value& seq_layout) {
  return list_items(layout_item(seq_layout, seq_layout_slot::kItemComments));
}
const rt::ValueList& seq_item_comments(const rt::Value&& seq_layout) = delete;
inline const rt::ValueList& seq_closing_comments(const rt::Value& seq_layout) {  // null: none
  return seq_layout.is_null() ? no_items() : list_items(layout_item(seq_layout, seq_layout_slot::kClosing));
}
const rt::ValueList& seq_closing_comments(const rt::Value&& seq_layout) = delete;
inline const rt::Value& seq_headers(const rt::Value& seq_layout) {  // null: no table
  return seq_layout.is_null() ? no_layout() : layout_item(seq_layout, seq_layout_slot::kHeaders);
}
inline rt::Value seq_headers(const rt::Value&& seq_layout) { return seq_headers(seq_layout); }
template <typename Layouts, typename Comments, typename Closing, typename Headers>
rt::Value make_seq_layout(Layouts&& item_layouts, Comments&& item_comments, Closing&& closing, Headers&& headers) {
  static const rt::Value& kind = rt::node::interned("seq");
  return list_of(kind, std::forward<Layouts>(item_layouts), std::forward<Comments>(item_comments),
                 std::forward<Closing>(closing), std::forward<Headers>(headers));
}

// ---- Tag layouts ---------------------------------------------------------------------------

inline const rt::Value& tag_inner_layout(const rt::Value& tag_layout) {  // null: the default
  return tag_layout.is_null() ? no_layout() : layout_item(tag_layout, tag_layout_slot::kInner);
}
inline rt::Value tag_inner_layout(const rt::Value&& tag_layout) { return tag_inner_layout(tag_layout); }
template <typename Inner>
rt::Value make_tag_layout(Inner&& inner) {
  static const rt::Value& kind = rt::node::interned("tag");
  return list_of(kind, std::forward<Inner>(inner));
}

// The kind text of a layout record ("map", "seq", "tag"), or null when it
// has none.
static_assert(map_layout_slot::kKind == seq_layout_slot::kKind && map_layout_slot::kKind == tag_layout_slot::kKind);
inline const rt::Value* layout_kind(const rt::Value& layout) {
  constexpr size_t kind = map_layout_slot::kKind;
  if (!layout.is_list() || layout.items().size() <= kind || !layout.items()[kind].is_text()) return nullptr;
  return &layout.items()[kind];
}
const rt::Value* layout_kind(const rt::Value&& layout) = delete;

}  // namespace text
