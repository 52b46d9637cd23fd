// What the formatter files share: the scalar spellings, the layout matching,
// the one-line forms and the table form. Texts are appended to the output
// buffer as UTF-8; lengths count code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "notation/buffer.h"
#include "notation/layouts.h"
#include "notation/nodes.h"
#include "value/node.h"
#include "value/value.h"

namespace text {

// ---- Spellings -------------------------------------------------------------------------

bool f_fx_bare(std::string_view text);
void f_fx_quote(std::string_view text, TextBuffer& out);
void f_fx_quote(std::string_view text, std::string& out);
void f_fx_escape(std::string_view text, std::string& out);  // f_fx_quote without the quotes
void f_fx_key(const rt::Value& key_text, TextBuffer& out);
void f_fx_key(const rt::Value& key_text, std::string& out);
// The sigil and its payload (":" quotes what cannot stand bare; the other
// sigils fail "unspellable sigil payload").
void f_fx_name(const rt::Value& payload, char sigil, TextBuffer& out);
// The annotations, each followed by one space.
void f_fx_ann(const rt::Value& annotations, TextBuffer* out);
void f_fx_ann(const rt::Value& annotations, std::string* out);
// The spelling of a leaf that is no array literal. With out null only the
// checks run (the formatter checks the whole tree before it writes).
void f_fx_scalar(const rt::Value& node, TextBuffer* out);
void f_fx_scalar(const rt::Value& node, std::string* out);
// Whether a leaf's spelling holds a line feed (it then has no one-line form).
bool scalar_has_line_feed(const rt::Value& node);
// The same three for a node whose kind is known. scalar_of_kind makes
// f_fx_scalar's checks and, with out given, appends the spelling at once and
// returns its length in code points (as spell_checked_scalar would).
size_t scalar_of_kind(const rt::Value& node, rt::node::NodeKind kind, TextBuffer* out);
bool scalar_has_line_feed(const rt::Value& node, rt::node::NodeKind kind);
size_t spell_checked_scalar(const rt::Value& node, rt::node::NodeKind kind, TextBuffer& out);

// The spelling of a leaf that has passed f_fx_scalar's checks, appended to
// out; returns its length in code points. Checks that cannot fail again are
// skipped (the temporal scan, for one).
size_t spell_checked_scalar(const rt::Value& node, TextBuffer& out);
// The key spelling of a text that has passed the checks of f_fx_key;
// returns its length in code points.
size_t spell_checked_key(const rt::Value& key_text, TextBuffer& out);
// The quoted spelling of a text that has passed the checks, appended to out,
// when it holds no line feed (its one-line form), with its length in code
// points; false (out unchanged) when it holds one.
bool quote_line(const rt::Value& text, TextBuffer& out, size_t& points);
// A text node's text after f_fx_scalar's checks of it ("expected text",
// "invalid Unicode scalar").
const rt::Value& checked_text_node(const rt::Value& node);
// f_fx_key's checks alone ("expected text", "invalid Unicode scalar").
void check_key(const rt::Value& key_text);

// ---- Node shapes ------------------------------------------------------------------------

// rt::node::kind_of_spelling with memcmp of a constant length, which
// compiles to a load and a compare (string_view's == calls out of line): the
// formatter reads the kind of every node it meets, often more than once.
inline rt::node::NodeKind kind_of_text(std::string_view s) noexcept {
  using rt::node::NodeKind;
  const char* p = s.data();
  switch (s.size()) {
    case 3:
      if (std::memcmp(p, "int", 3) == 0) return NodeKind::Int;
      if (std::memcmp(p, "map", 3) == 0) return NodeKind::Map;
      if (std::memcmp(p, "seq", 3) == 0) return NodeKind::Seq;
      break;
    case 4:
      if (std::memcmp(p, "text", 4) == 0) return NodeKind::Text;
      if (std::memcmp(p, "bool", 4) == 0) return NodeKind::Bool;
      if (std::memcmp(p, "null", 4) == 0) return NodeKind::Null;
      break;
    case 5:
      if (std::memcmp(p, "float", 5) == 0) return NodeKind::Float;
      if (std::memcmp(p, "bytes", 5) == 0) return NodeKind::Bytes;
      break;
    case 6:
      if (std::memcmp(p, "tagged", 6) == 0) return NodeKind::Tagged;
      if (std::memcmp(p, "absent", 6) == 0) return NodeKind::Absent;
      break;
    default: break;
  }
  return NodeKind::Unknown;
}

// rt::node::kind_of, read from the kind text's bytes.
inline rt::node::NodeKind node_kind(const rt::Value& node) {
  using rt::node::NodeKind;
  if (!node.is_list() || node.items().empty()) return NodeKind::Unknown;
  const rt::Value& k = node.items()[node_slot::kKind];
  if (!k.is_text()) return NodeKind::Unknown;
  return kind_of_text(k.text_view());
}

// The tags whose nodes the formatter looks into, as has_tag tests them: a
// tagged node of exactly three items whose tag text is one of these.
enum class Tag : uint8_t { None, Decimal, Symbol, Annotated, Identifier, Reference, Hash, Extension, Temporal, Other };
Tag tag_of(const rt::Value& node);

// Whether a node is tagged with the tag whose canonical decimal text is given.
inline bool has_tag(const rt::Value& node, std::string_view tag) {
  if (!node.is_list()) return false;
  const rt::ValueList& items = node.items();
  return items.size() == 3 && items[0].is_text() && items[0].text_view() == "tagged" && items[1].is_text() &&
         items[1].text_view() == tag;
}

enum class Form : uint8_t { Map, Seq, Array, Prefix, Scalar };
Form form_of(const rt::Value& node);
// form_of for a node whose kind is known.
Form form_of_kind(const rt::Value& node, rt::node::NodeKind kind);
// The wrapped pair [annotations or name, value] of a 70101 or 70105 node.
const rt::ValueList& prefix_pair(const rt::Value& node);

// ---- Layouts (records in notation/layouts.h) -------------------------------------------

// f_fx_layout: the layout when it applies to the node, else null.
const rt::Value& f_fx_layout(const rt::Value& node, const rt::Value& layout);
const rt::Value& f_fx_layout_kind(rt::node::NodeKind kind, const rt::Value& layout);
// The entry layouts of a map in pair order (f_fx_layout_pair for each pair),
// written to out; the null value where the default layout applies.
void entry_layouts(const rt::Value& map, const rt::Value& map_layout, std::vector<const rt::Value*>& out);
// The same into an array of one pointer per pair.
void entry_layouts(const rt::Value& map, const rt::Value& map_layout, const rt::Value** out);
// Whether an entry layout (or null) holds comments, with the runtime's
// failures for a layout of the wrong shape.
bool has_comments(const rt::Value& entry_layout);

// ---- Checks ------------------------------------------------------------------------------

// The checks that the check walk makes of one node at a depth, given the
// layout passed down to it: both of its visits, without its children.
void check_node(const rt::Value& node, const rt::Value& layout, int depth);
// For a map with at most `room` pairs, its entry layouts (entry_layouts) are
// left in `entries`, whether any of them has comments in `*commented` when
// given, and the answer is true.
bool check_node(const rt::Value& node, rt::node::NodeKind kind, Form form, const rt::Value& layout, int depth,
                const rt::Value** entries, size_t room, bool* commented = nullptr);
// The check walk over a subtree whose root lies at a depth.
void check_tree(const rt::Value& node, const rt::Value& layout, int depth);

// ---- One-line forms ---------------------------------------------------------------------

inline constexpr size_t kOneLineLimit = 56;

// Appends the one-line form of a node at a depth with the layout passed down
// to it when it has one of at most `left` code points, and lowers `left` by
// its length; false otherwise (out is then left in any state). Leaves
// without a line feed always have one, the budget aside. Every node it
// enters is checked first (check_node).
bool one_line(const rt::Value& node, const rt::Value& layout, int depth, size_t& left, TextBuffer& out);

// ---- Tables -----------------------------------------------------------------------------

// The cells of a table, row by row (the header row first), written one
// after the other at the end of the output, from `base` on, where the table
// text is then laid out in place.
struct TableCells {
  TextBuffer* out = nullptr;
  size_t base = 0;
  std::vector<uint32_t> ends;   // where each cell ends, from base
  std::vector<uint32_t> points; // each cell's length in code points
  size_t columns = 0;
  size_t rows() const { return columns ? ends.size() / columns : 0; }
  size_t bytes() const { return out->size() - base; }
  std::string_view cell(size_t i) const {
    size_t begin = i ? ends[i - 1] : 0;
    return std::string_view(*out).substr(base + begin, ends[i] - begin);
  }
};
// f_fx_table: the cells of a checked sequence at a depth written as a
// table, or false (the output then holds cells past base). Every row and
// cell it reads is checked first, and every value left out of the cells (the
// second of two equal keys) is checked too.
bool f_fx_table(const rt::Value& seq, const rt::Value& layout, int depth, TableCells& cells);
// The table's lines made of its cells, in their place in the output.
void f_fx_table_text(const TableCells& cells, size_t indent);
bool f_fx_ends_identifier(const rt::Value& node);

void append_spaces(TextBuffer& out, size_t n);

}  // namespace text
