// Shared pieces of the formatter: the scalar spellings, the layout matching,
// the one-line forms and the table form. Texts are appended to std::string
// output as UTF-8; lengths count code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "value/node.h"
#include "value/value.h"

namespace text {

// ---- Spellings -------------------------------------------------------------------------

bool f_fx_bare(std::string_view text);
void f_fx_quote(std::string_view text, std::string& out);
void f_fx_key(const rt::Value& key_text, std::string& out);
// The sigil and its payload (":" quotes what cannot stand bare; the other
// sigils fail "unspellable sigil payload").
void f_fx_name(const rt::Value& payload, char sigil, std::string& out);
// The annotations, each followed by one space.
void f_fx_ann(const rt::Value& annotations, std::string* out);
// The spelling of a leaf that is no array literal. With out null only the
// checks run (the formatter checks the whole tree before it writes).
void f_fx_scalar(const rt::Value& node, std::string* out);
// Whether a leaf's spelling holds a line feed (it then has no one-line form).
bool scalar_has_line_feed(const rt::Value& node);

// ---- Node shapes ------------------------------------------------------------------------

// rt::node::kind_of, answering first by identity with the shared kind texts
// that the parser, the decoder and the node builders use.
rt::node::NodeKind node_kind(const rt::Value& node);

// Whether a node is tagged with the tag whose canonical decimal text is given.
inline bool has_tag(const rt::Value& node, std::string_view tag) {
  if (!node.is_list()) return false;
  const rt::ValueList& items = node.items();
  return items.size() == 3 && items[0].is_text() && items[0].text_view() == "tagged" && items[1].is_text() &&
         items[1].text_view() == tag;
}

enum class Form : uint8_t { Map, Seq, Array, Prefix, Scalar };
Form form_of(const rt::Value& node);
// The wrapped pair [annotations or name, value] of a 70101 or 70105 node.
const rt::ValueList& prefix_pair(const rt::Value& node);

// ---- Layouts ----------------------------------------------------------------------------

// f_fx_layout: the layout when it applies to the node, else null.
rt::Value f_fx_layout(const rt::Value& node, const rt::Value& layout);
// An item of a layout list, or null beyond it (lists of the wrong shape fail
// as the runtime's list operations do).
const rt::Value& layout_item(const rt::Value& layout, size_t slot);
const rt::ValueList& list_items(const rt::Value& list);  // "expected list"

// The entry layouts of a map in pair order (f_fx_layout_pair for each pair);
// null where the default layout applies.
std::vector<rt::Value> entry_layouts(const rt::Value& map, const rt::Value& map_layout);

// ---- One-line forms ---------------------------------------------------------------------

inline constexpr size_t kOneLineLimit = 56;

// Appends the one-line form of a node with its applying layout when it has
// one of at most budget code points; false otherwise (out is then left in
// any state). Leaves without a line feed always have one, the budget aside.
bool one_line(const rt::Value& node, const rt::Value& layout, size_t budget, std::string& out);

// ---- Tables -----------------------------------------------------------------------------

using TableRows = std::vector<std::vector<std::string>>;
// f_fx_table: the rows of a sequence written as a table, or false.
bool f_fx_table(const rt::Value& seq, const rt::Value& layout, TableRows& rows);
void f_fx_table_text(const TableRows& rows, size_t indent, std::string& out);
bool f_fx_ends_identifier(const rt::Value& node);

void append_spaces(std::string& out, size_t n);

}  // namespace text
