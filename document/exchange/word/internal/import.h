// The working state of one word-processing import and the steps that share
// it. The ImportContext record (document/records/word_import.h) keeps what
// the context helpers read (notices, identifiers in use, placed identifiers);
// the tables read once from the package (styles, numbering, relationships)
// and the counters sit beside it in plain C++ form. An Import lives for one
// call of f_vdi_import; nothing in it survives the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/budget.h"
#include "value/value.h"

namespace velmar::word_import {

// Wrappers (hyperlinks, content controls, tracked changes, compatibility
// branches) opened inside one another; deeper content is dropped.
inline constexpr int kWrapperDepth = 64;
// Given for a section with page settings or headers and footers, or for
// header and footer parts that no section names.
inline constexpr const char* kPageNotice =
    "Page size, margins, headers and footers are not imported; the document reflows";

// The character formatting of a run or style; size in half-points, 0 unset.
struct RunFormat {
  bool bold = false, italic = false, underline = false, strike = false;
  std::string colour, family;
  int64_t size = 0;
  bool operator==(const RunFormat&) const = default;
};

struct WordStyle {
  std::string id, type, name, based_on;
  rt::Value ppr, rpr;  // elements or absent
  bool is_default = false;
};

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

struct NumInstance {
  std::string num_id, abstract_id;
  std::vector<std::pair<int64_t, int64_t>> start_overrides;  // [level, start]
};
struct NumLevel {
  int64_t level = 0;
  std::string format;
  int64_t start = 1;
};
struct AbstractNum {
  std::string id;
  std::vector<NumLevel> levels;
};

struct ListRecord {
  std::string num_id;
  int64_t level = 0;
  std::string identifier;
  rt::Value block;  // the list map, annotated in place once continued
  bool placed = false;
};

// ParagraphItem: what one paragraph or block-level element becomes before
// grouping.
struct Item {
  enum Kind { Para, Heading, ListItem, Block, Table, TocBegin, TocEnd } kind = Para;
  std::string role;  // Para: the role kind
  rt::ValueList inlines;
  std::vector<std::pair<std::string, rt::Value>> format;
  std::string anchor;
  std::string plain;
  int64_t level = 0;      // Heading: level; ListItem: list level
  std::string num_id;     // Heading, ListItem
  int64_t num_level = 0;  // Heading: its numbering level
  rt::Value node;         // Block: the block; Table: the w:tbl element; Para: the w:p
  bool figure = false;    // Block: a picture split out of a paragraph
  int64_t count = 0;      // TocBegin: open fields; TocEnd: closed fields
  int64_t depth = 0;      // TocBegin
};
using Items = std::vector<Item>;

struct Resource {
  std::string key, part;
  rt::Value map;
};

struct Import {
  rt::Value context;  // ImportContext
  rt::Value parts;
  std::vector<WordStyle> styles;
  std::vector<Relationship> main_relationships;
  // The relationships of the part being read: the main part's, or a notes
  // part's own while its notes are converted.
  const std::vector<Relationship>* relationships = nullptr;
  std::string minor_font, major_font;
  RunFormat defaults;
  std::vector<std::string> fonts_seen;
  std::vector<NumInstance> instances;
  std::vector<AbstractNum> abstracts;
  std::vector<std::pair<std::string, rt::Value>> numbering_definitions;
  std::vector<ListRecord> lists;
  int64_t lists_made = 0, tables_made = 0;
  std::vector<std::string> link_targets;
  struct NoteElement {
    std::string kind, id;
    rt::Value element;
    const std::vector<Relationship>* relationships;
  };
  std::vector<NoteElement> note_elements;
  std::vector<std::vector<Relationship>> note_relationships;  // one per notes part
  std::vector<std::string> note_keys;
  std::vector<Resource> resources;
  int table_depth = 0;
  int box_depth = 0;            // text boxes being read (Word puts none inside another)
  bool page_reported = false;   // the page-setup notice has been given
  // Bookmarks that start between paragraphs (pandoc puts a heading's there),
  // for the next paragraph of the same container.
  std::vector<std::string> pending_bookmarks;
  rt::Budget work{400'000'000, "This Word file is too large to import"};
};

// ---- Styles and measures -------------------------------------------------------------
void read_styles(Import& im, const rt::Value& main_rels);
const WordStyle* find_style(const Import& im, std::string_view id);
std::vector<const WordStyle*> chain(Import& im, std::string_view id);
std::string default_style(const Import& im);
rt::Value defaults_rpr(const Import& im);
rt::Value defaults_ppr(const Import& im);
RunFormat apply(Import& im, RunFormat format, const rt::Value& rpr);
RunFormat effective(Import& im, const rt::Value& rpr, const std::vector<const WordStyle*>& styles);
std::string generic(std::string_view font);
// Whole target units of a Word measure, or the fallback.
int64_t measure(std::string_view text, int64_t factor, int64_t fallback);
// A quantity node: value / divisor in the unit, at most six decimals.
rt::Value length(std::string_view unit, int64_t value, int64_t divisor);
std::string ppr_value(const rt::Value& direct, const std::vector<const WordStyle*>& styles, std::string_view child,
                      std::string_view attribute);
rt::Value document_defaults(Import& im);
std::string language(const Import& im);
bool right_to_left(const rt::Value& body);

// ---- Numbering and lists -------------------------------------------------------------
void read_numbering(Import& im, const rt::Value& main_rels);
// The list block of a run of "item" and continuation "para" items.
rt::Value make_list(Import& im, const Items& run, size_t begin, size_t end, int64_t min_level, int64_t first_level);

// ---- Paragraphs, runs, pictures ------------------------------------------------------
Items paragraph(Import& im, const rt::Value& p, bool nested);
void inferred_headings(Import& im, Items& items);
struct InlineRead {
  rt::ValueList nodes;
  std::vector<std::string> bookmarks;
};
InlineRead runs(Import& im, const rt::Value& p, std::string_view kind);
// The marker a picture leaves among a paragraph's inline nodes, and its figure.
rt::Value figure_marker(const rt::Value& figure);
bool is_figure_marker(const rt::Value& node);
rt::Value marked_figure(const rt::Value& marker);
// The marker a text box leaves, holding its w:txbxContent element.
rt::Value box_marker(const rt::Value& content);
bool is_box_marker(const rt::Value& node);
rt::Value marked_box(const rt::Value& marker);
bool is_marker(const rt::Value& node);  // a picture's or a text box's
// The branch of an mc:AlternateContent that the import reads: the first
// mc:Choice that holds text, a text box, an equation or an embedded
// picture, else the mc:Fallback when it does; absent, with a notice, when
// neither does.
rt::Value alternative(Import& im, const rt::Value& wrapper);
// Appends to the items of a seq node in place.
void seq_push(const rt::Value& seq, rt::Value item);
rt::Value figure(Import& im, const rt::Value& drawing);            // figure block or []

// ---- Body, grouping, tables ----------------------------------------------------------
Items body(Import& im, const rt::Value& container, bool nested);
// Group entries: Heading items passed through, everything else as Block items.
Items group(Import& im, const Items& items);
rt::ValueList nest(Import& im, const Items& items);  // top-level blocks
rt::Value table(Import& im, const rt::Value& tbl, std::string_view title, rt::ValueList captions);

// The [key, value] pair lists a block builder takes.
rt::ValueList format_pairs(const std::vector<std::pair<std::string, rt::Value>>& format);
// The inline nodes of a paragraph item as a runtime list.
rt::Value inline_list(const Item& item);

// ---- Small helpers shared by the steps -------------------------------------------------
bool is_element(const rt::Value& v);
std::string_view name_of(const rt::Value& element);
std::string_view attr(const rt::Value& element, std::string_view name);
rt::Value child(const rt::Value& element, std::string_view name);  // element or absent
const rt::ValueList& children(const rt::Value& element);           // every child node
void notice(Import& im, std::string_view sentence);
std::string trim(std::string_view s);
int64_t whole(std::string_view s, int64_t fallback);  // "-"? digits, else fallback
rt::Value T(std::string_view s);
rt::Value text_node(std::string_view s);
rt::Value sym(std::string_view s);
rt::Value reference(std::string_view target);
rt::Value map_of(std::initializer_list<std::pair<std::string_view, rt::Value>> pairs);
rt::Value map_of(const std::vector<std::pair<std::string, rt::Value>>& pairs);
rt::Value seq_of(rt::ValueList items);
// The value of a map node's key, annotations looked through, or absent.
rt::Value get(const rt::Value& node, std::string_view key);
std::string word_of(const rt::Value& node);  // a symbol's text, "" otherwise

// Visits the elements at and below `root` in document order, on an explicit
// stack and within the import's budget. `visit` answers whether to go below
// the element, to pass over what lies below it, or to stop.
enum class Visit { Below, Past, Stop };
template <class Visitor>
void each_element(Import& im, const rt::Value& root, Visitor&& visit) {
  std::vector<rt::Value> stack{root};
  while (!stack.empty()) {
    im.work.spend();
    rt::Value at = std::move(stack.back());
    stack.pop_back();
    if (!is_element(at)) continue;
    Visit next = visit(at);
    if (next == Visit::Stop) return;
    if (next == Visit::Past) continue;
    const rt::ValueList& kids = children(at);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
  }
}

}  // namespace velmar::word_import
