// The table form of a sequence of records: a header row of column keys and
// one row per map, the columns aligned to their widest text. A sequence is a
// table only when every item is a plain map with the same keys, no comments
// and one-line values, and when the cells read back as written (identifier
// values only in the last column, annotations only symbols).
//
// The cells are written once, at the end of the output with each cell's end
// and length in code points, and moved from there to their places in the
// lines.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "notation/chars.h"
#include "notation/format.h"
#include "notation/nodes.h"
#include "notation/temporal.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace text {

namespace {

using rt::node::NodeKind;

const rt::ValueList& items_of(const rt::Value& node) { return list_items(rt::item_at(node, node_slot::kPayload)); }

// What a cell's value ends with once its annotations and extensions are
// looked through: an identifier (f_fx_ends_identifier), a temporal (whose
// text the cell then ends with), and whether every annotation on the way is
// a symbol: an identifier annotation in a table row would read back as a
// cell of its own.
struct CellEnd {
  bool identifier = false;
  bool symbols_only = true;
  const rt::Value* temporal = nullptr;
};

CellEnd cell_end(const rt::Value& start) {
  CellEnd end;
  const rt::Value* node = &start;
  for (;;) {
    switch (tag_of(*node)) {
      case Tag::Annotated: {
        const rt::ValueList& pair = prefix_pair(*node);
        for (const rt::Value& a : items_of(pair[0])) {
          if (tag_of(a) != Tag::Symbol) end.symbols_only = false;
        }
        node = &pair[1];
        continue;
      }
      case Tag::Extension: node = &prefix_pair(*node)[1]; continue;
      case Tag::Identifier: end.identifier = true; return end;
      case Tag::Temporal: end.temporal = &node->items()[node_slot::kContent].items()[node_slot::kPayload]; return end;
      default: return end;
    }
  }
}

// The one-line form of a cell value of a kind at a depth appended to out,
// and its length in code points; false when it has none.
bool cell_text(const rt::Value& value, NodeKind kind, const rt::Value& layout, int depth, TextBuffer& out,
               size_t& points) {
  const Form form = form_of_kind(value, kind);
  if (kind == NodeKind::Text) return quote_line(checked_text_node(value), out, points);
  if (form == Form::Scalar) {
    points = scalar_of_kind(value, kind, &out);
    return !scalar_has_line_feed(value, kind);
  }
  size_t left = kOneLineLimit;
  if (!one_line(value, layout, depth, left, out)) return false;
  points = kOneLineLimit - left;
  return true;
}

bool has_duplicates(const std::vector<const rt::Value*>& columns) {
  std::vector<std::string_view> keys;
  keys.reserve(columns.size());
  for (const rt::Value* c : columns) keys.push_back(c->text_view());
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

std::vector<uint32_t> column_widths(const TableCells& cells) {
  std::vector<uint32_t> widths(cells.columns, 0);
  for (size_t i = 0; i < cells.points.size(); ++i) {
    uint32_t& w = widths[i % cells.columns];
    w = std::max(w, cells.points[i]);
  }
  return widths;
}

// A date followed by one space and a time reads as one date and time: a
// cell ending in a temporal that fills its column must not be followed by a
// cell that the temporal scanner would join to it. temporals holds the cells
// that end in a temporal, in cell order.
struct TemporalCell {
  size_t cell;  // index among the cells, the header row's first
  const rt::Value* text;
};

bool cells_stay_apart(const TableCells& cells, const std::vector<TemporalCell>& temporals) {
  const std::vector<uint32_t> widths = column_widths(cells);
  const size_t columns = cells.columns;
  std::string joined;
  for (const TemporalCell& t : temporals) {
    const size_t c = t.cell % columns;
    if (c + 1 == columns || cells.points[t.cell] != widths[c]) continue;
    joined.assign(t.text->text_view());
    joined += ' ';
    joined += cells.cell(t.cell + 1);
    if (f_tx_temporal(joined, 0).bytes > t.text->text_view().size()) return false;
  }
  return true;
}

// Reading ahead (see ReadAhead): while a row is written, the next kAhead
// rows are fetched one level further each. Shared lists (a key node, say)
// are read often enough to be at hand; an object's second line is left to
// the walk (fetching it too made the rows slower).
constexpr size_t kAhead = 12;
using RowReadAhead = rt::speed::ReadAhead<rt::speed::ReadAheadShape{kAhead, 96, 16, true, false}>;

// Moves n bytes from `from` to `to`, which may overlap: most cells are a
// few bytes, for which copy_short reads both its words before it writes.
inline void move_cell(char* to, const char* from, size_t n) {
  if (n >= 4 && n <= 32) {
    rt::speed::copy_short(to, from, n);
  } else {
    std::memmove(to, from, n);
  }
}

[[gnu::always_inline]] inline void end_cell(TableCells& cells, size_t points) {
  cells.ends.push_back(static_cast<uint32_t>(cells.bytes()));
  cells.points.push_back(static_cast<uint32_t>(points));
}

// The cells already written for values that several rows share. The reader
// makes one node of equal values within a parse, so the rows of a table
// often hold the very same value object under the same layout object; such
// a cell's text, length and end are those of its first writing (the depth
// is the table's, and nothing else goes into them). Entries are direct
// mapped by the value's address and compared whole, so a collision only
// costs the walk. Only cells that were written are kept: a refusal or a
// failure stands at the first occurrence.
struct SharedCells {
  struct Slot {
    const rt::Object* value = nullptr;
    const rt::Value* layout = nullptr;  // the layout handle, compared by its object
    uint32_t begin = 0, end = 0;        // the first writing's bytes, from the cells' base
    uint32_t points = 0;
    CellEnd cell_end;
  };
  static constexpr size_t kSlots = 1024;
  std::vector<Slot> slots;  // made at the first store: most tables are short

  static size_t slot_of(const rt::Object* o) {
    return (reinterpret_cast<uintptr_t>(o) * 0x9E3779B97F4A7C15ull) >> (64 - 10);
  }
  void clear() {
    if (!slots.empty()) std::fill(slots.begin(), slots.end(), Slot{});
  }
  const Slot* find(const rt::Value& value, const rt::Value& layout) const {
    if (slots.empty()) return nullptr;
    const Slot& s = slots[slot_of(value.object())];
    return s.value == value.object() && s.layout->same(layout) ? &s : nullptr;
  }
  void store(const Slot& s) {
    if (slots.empty()) slots.resize(kSlots);
    slots[slot_of(s.value)] = s;
  }
};

}  // namespace

bool f_fx_ends_identifier(const rt::Value& start) {
  const rt::Value* node = &start;
  for (;;) {
    if (node_kind(*node) != NodeKind::Tagged) return false;
    Tag tag = tag_of(*node);
    if (tag == Tag::Identifier) return true;
    if (tag != Tag::Annotated && tag != Tag::Extension) return false;
    node = &prefix_pair(*node)[1];
  }
}

bool f_fx_table(const rt::Value& seq, const rt::Value& layout, int depth, TableCells& cells) {
  const rt::ValueList& items = items_of(seq);
  if (items.size() < 2) return false;
  for (const rt::Value& item : items) {
    if (node_kind(item) != NodeKind::Map) return false;
  }
  const rt::Value* headers = &no_layout();
  const rt::ValueList* item_layouts = nullptr;
  if (!layout.is_null()) {
    for (const rt::Value& comments : seq_item_comments(layout)) {
      if (!list_items(comments).empty()) return false;
    }
    if (!seq_closing_comments(layout).empty()) return false;
    headers = &seq_headers(layout);
    item_layouts = &seq_item_layouts(layout);
  }
  auto item_layout = [&](size_t i) -> const rt::Value& {
    return item_layouts && i < item_layouts->size() ? f_fx_layout(items[i], (*item_layouts)[i]) : no_layout();
  };

  // Rows are checked as they are first read: [0, checked) are. A row
  // checked now leaves its entry layouts in `entries`.
  std::vector<const rt::Value*> entries;
  bool commented = false;  // whether any of them has comments
  size_t checked = 0;
  // A row with the layout and the very key nodes of the row checked before
  // it (the reader shares both between the rows of a table) has the same
  // entry layouts, and every check of it but the shape of its pairs has the
  // same outcome: those are all that is made again.
  const rt::Value* last_layout = nullptr;  // a handle of the same value, or null
  std::vector<const rt::Object*> last_keys;
  auto same_keys = [&](const rt::ValueList& pairs) {
    if (pairs.size() != last_keys.size()) return false;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const rt::Value& p = pairs[i];
      if (!p.is_list() || p.items().size() < 2 || p.items()[pair_slot::kKey].object() != last_keys[i]) return false;
    }
    return true;
  };
  auto check_row = [&](size_t r) {
    if (r < checked) return false;
    const rt::ValueList& pairs = items_of(items[r]);
    const rt::Value& layout = item_layout(r);
    if (!last_layout || !layout.same(*last_layout) || !same_keys(pairs)) {
      entries.resize(pairs.size());
      check_node(items[r], NodeKind::Map, Form::Map, layout, depth + 1, entries.data(), entries.size(), &commented);
      last_layout = &layout;
      last_keys.clear();
      for (const rt::Value& p : pairs) last_keys.push_back(p.items()[pair_slot::kKey].object());
    }
    checked = r + 1;
    return true;
  };
  check_row(0);
  const rt::ValueList& first = items_of(items[0]);
  if (first.size() < 2) return false;
  // The first item's key texts in its entry order: written order for a map
  // written as a map, else key order (every value of a table row has a
  // one-line form, so one-line values first changes nothing).
  std::vector<const rt::Value*> own;
  own.reserve(first.size());
  for (const rt::Value& pair : first)
    own.push_back(&rt::r_text(rt::item_at(rt::item_at(pair, pair_slot::kKey), node_slot::kPayload)));
  const rt::Value& first_layout = item_layout(0);
  if (!map_block(first_layout)) {
    std::stable_sort(own.begin(), own.end(),
                     [](const rt::Value* a, const rt::Value* b) { return a->text_view() < b->text_view(); });
  }
  std::vector<TemporalCell> temporals;
  std::vector<bool> used;
  std::unordered_map<std::string_view, size_t> index;
  SharedCells memo;
  auto attempt = [&](const std::vector<const rt::Value*>& columns) {
    cells.out->resize(cells.base);
    cells.ends.clear();
    cells.points.clear();
    cells.columns = columns.size();
    // One cell per column and row, the header row too (items and columns
    // are counts of lists in memory, so the product is bounded).
    cells.ends.reserve((items.size() + 1) * columns.size());
    cells.points.reserve((items.size() + 1) * columns.size());
    temporals.clear();
    memo.clear();
    // Two equal columns take the same pair of a row; a pair that no column
    // takes is not written, and so is checked on its own.
    const bool duplicates = has_duplicates(columns);
    for (const rt::Value* c : columns) {
      size_t mark = cells.out->size();
      f_fx_key(*c, *cells.out);
      end_cell(cells, point_count(std::string_view(*cells.out).substr(mark)));
    }
    RowReadAhead ahead;
    rt::Budget work = rt::Budget::unbounded();
    for (size_t r = 0; r < items.size(); ++r) {
      work.spend(static_cast<int64_t>(columns.size()) + 1);  // a row's cells
      if (items.size() > kAhead) ahead.step(r, items.size(), [&](size_t j) -> const rt::Value& { return items[j]; });
      const bool fresh = check_row(r);
      const rt::ValueList& pairs = items_of(items[r]);
      const rt::Value& map_layout = item_layout(r);
      if (!map_closing_comments(map_layout).empty()) return false;
      if (pairs.size() != columns.size()) return false;
      if (!fresh) {
        entry_layouts(items[r], map_layout, entries);
        commented = false;
        for (const rt::Value* e : entries) commented = commented || has_comments(*e);
      }
      if (commented) return false;
      auto key_at = [&](size_t i) -> const rt::Value& {
        return pairs[i].items()[pair_slot::kKey].items()[node_slot::kPayload];
      };
      auto key_is = [&](size_t i, const rt::Value* column) {
        const rt::Value& k = key_at(i);
        return k.same(*column) || k.text_view() == column->text_view();
      };
      const bool hashed = pairs.size() > 16;
      if (hashed) {
        index.clear();
        for (size_t i = 0; i < pairs.size(); ++i) index.emplace(key_at(i).text_view(), i);
      }
      if (duplicates) used.assign(pairs.size(), false);
      for (size_t c = 0; c < columns.size(); ++c) {
        // Rows usually hold their keys in column order: look there first.
        size_t at = pairs.size();
        if (hashed) {
          auto found = index.find(columns[c]->text_view());
          if (found != index.end()) at = found->second;
        } else if (key_is(c, columns[c])) {
          at = c;
        } else {
          for (size_t i = 0; i < pairs.size(); ++i) {
            if (key_is(i, columns[c])) at = i;
          }
        }
        if (at == pairs.size()) return false;
        const rt::Value& value = pairs[at].items()[pair_slot::kValue];
        const rt::Value& entry = *entries[at];
        if (duplicates) used[at] = true;
        const rt::Value& cell_layout = entry_value_layout(entry);
        const bool shared = rt::is_shared(value);
        if (const SharedCells::Slot* s = shared ? memo.find(value, cell_layout) : nullptr) {
          // Written before in this attempt, and accepted where it stood then.
          if (c + 1 < columns.size() && s->cell_end.identifier) return false;
          const size_t len = s->end - s->begin;
          char* to = cells.out->extend(len);
          rt::speed::copy_short(to, cells.out->data() + cells.base + s->begin, len);
          if (s->cell_end.temporal) temporals.push_back({cells.ends.size(), s->cell_end.temporal});
          end_cell(cells, s->points);
          continue;
        }
        const size_t begin = cells.bytes();
        size_t points = 0;
        const NodeKind kind = node_kind(value);
        if (!cell_text(value, kind, cell_layout, depth + 2, *cells.out, points)) return false;
        const CellEnd end = kind == NodeKind::Tagged ? cell_end(value) : CellEnd{};  // it looks through tags only
        if (shared && end.symbols_only) {
          memo.store({value.object(), &cell_layout, static_cast<uint32_t>(begin),
                      static_cast<uint32_t>(cells.bytes()), static_cast<uint32_t>(points), end});
        }
        if ((c + 1 < columns.size() && end.identifier) || !end.symbols_only) return false;
        if (end.temporal) temporals.push_back({cells.ends.size(), end.temporal});
        end_cell(cells, points);
      }
      for (size_t i = 0; duplicates && i < pairs.size(); ++i) {
        if (used[i]) continue;
        const rt::Value& entry = *entries[i];
        check_tree(pairs[i].items()[pair_slot::kValue], entry_value_layout(entry), depth + 2);
      }
    }
    return temporals.empty() || cells_stay_apart(cells, temporals);
  };
  if (!headers->is_null() && list_items(*headers).size() == first.size()) {
    std::vector<const rt::Value*> columns;
    for (const rt::Value& h : list_items(*headers)) columns.push_back(&rt::r_text(h));
    if (attempt(columns)) return true;
    // Refused in the header order (an identifier outside the last column),
    // the rows are written as maps in their own order, and that text, read
    // again, is tested in the first row's order: test that order now, so
    // that formatting the output again gives the same text.
  }
  return attempt(own);
}

void f_fx_table_text(const TableCells& cells, size_t indent) {
  TextBuffer& out = *cells.out;
  const std::vector<uint32_t> widths = column_widths(cells);
  const size_t columns = cells.columns;
  // Every line is the indent, "|", each cell after one space, the padding of
  // each cell but the last up to its column's width, and a line feed: the
  // padding of a row is the widths less its cells' code points, so the
  // whole text's length is known before it is laid out.
  size_t padded = 0;
  for (size_t c = 0; c + 1 < columns; ++c) padded += widths[c];
  const size_t source = cells.bytes();
  size_t total = source;
  for (size_t r = 0; r < cells.rows(); ++r) {
    size_t points = 0;
    for (size_t c = 0; c + 1 < columns; ++c) points += cells.points[r * columns + c];
    total += indent + 2 + columns + padded - points;
  }
  out.extend(total - source);
  // The lines are laid out from the last to the first, each from its end.
  // A cell never moves towards the front (the line before it is longer than
  // the cells before it), so every byte written lies past the cells still to
  // be moved.
  char* base = out.data() + cells.base;
  size_t at = total;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t r = cells.rows(); r-- > 0;) {
    work.spend(static_cast<int64_t>(columns));
    base[--at] = '\n';
    for (size_t c = columns; c-- > 0;) {
      const size_t i = r * columns + c;
      const size_t begin = i ? cells.ends[i - 1] : 0;
      const size_t len = cells.ends[i] - begin;
      if (c + 1 < columns) {
        const size_t pad = widths[c] - cells.points[i];
        at -= pad;
        std::memset(base + at, ' ', pad);
      }
      at -= len;
      move_cell(base + at, base + begin, len);
      base[--at] = ' ';
    }
    base[--at] = '|';
    at -= indent;
    std::memset(base + at, ' ', indent);
  }
}

}  // namespace text
