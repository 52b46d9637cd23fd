// The table form of a sequence of records: a header row of column keys and
// one row per map, the columns aligned to their widest text. A sequence is a
// table only when every item is a plain map with the same keys, no comments
// and one-line values, and when the cells read back as written (identifier
// values only in the last column, annotations only symbols).
#include <algorithm>
#include <unordered_map>

#include "notation/chars.h"
#include "notation/format.h"
#include "notation/temporal.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

using rt::node::NodeKind;

const rt::ValueList& items_of(const rt::Value& node) { return list_items(node.items().at(1)); }

// Every annotation of the cell's own annotated values, looking through
// extensions too, is a symbol: an identifier annotation in a table row would
// read back as a cell of its own.
bool symbol_annotations_only(const rt::Value& start) {
  const rt::Value* node = &start;
  for (;;) {
    if (has_tag(*node, "70101")) {
      const rt::ValueList& pair = prefix_pair(*node);
      for (const rt::Value& a : items_of(pair[0])) {
        if (!has_tag(a, "70100")) return false;
      }
      node = &pair[1];
    } else if (has_tag(*node, "70105")) {
      node = &prefix_pair(*node)[1];
    } else {
      return true;
    }
  }
}

bool entry_has_comments(const rt::Value& entry) {
  if (entry.is_null()) return false;
  return !list_items(layout_item(entry, 2)).empty() || !layout_item(entry, 3).is_null();
}

// The one-line form of a cell value, or false.
bool cell_text(const rt::Value& value, const rt::Value& layout, std::string& out) {
  if (form_of(value) == Form::Scalar) {
    if (scalar_has_line_feed(value)) return false;
    f_fx_scalar(value, &out);
    return true;
  }
  return one_line(value, layout, kOneLineLimit, out);
}

// The temporal text a cell's one-line form ends with, if any (annotations
// and extensions are written before their value).
const rt::Value* trailing_temporal(const rt::Value& start) {
  const rt::Value* node = &start;
  while (has_tag(*node, "70101") || has_tag(*node, "70105")) node = &prefix_pair(*node)[1];
  if (!has_tag(*node, "70106")) return nullptr;
  return &node->items()[2].items()[1];
}

// A date followed by one space and a time reads as one date and time: a
// cell ending in a temporal that fills its column must not be followed by a
// cell that the temporal scanner would join to it.
bool cells_stay_apart(const TableRows& rows, const std::vector<std::vector<const rt::Value*>>& temporals) {
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], point_count(row[c]));
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    for (size_t c = 0; c + 1 < rows[r].size(); ++c) {
      const rt::Value* t = temporals[r - 1][c];
      if (!t || point_count(rows[r][c]) != widths[c]) continue;
      std::string joined(t->text_view());
      joined += ' ';
      joined += rows[r][c + 1];
      if (f_tx_temporal(joined, 0).bytes > t->text_view().size()) return false;
    }
  }
  return true;
}

}  // namespace

bool f_fx_ends_identifier(const rt::Value& start) {
  const rt::Value* node = &start;
  for (;;) {
    if (node_kind(*node) != NodeKind::Tagged) return false;
    if (has_tag(*node, "70102")) return true;
    if (!has_tag(*node, "70101") && !has_tag(*node, "70105")) {
      return false;
    }
    node = &prefix_pair(*node)[1];
  }
}

bool f_fx_table(const rt::Value& seq, const rt::Value& layout, TableRows& rows) {
  const rt::ValueList& items = items_of(seq);
  if (items.size() < 2) return false;
  for (const rt::Value& item : items) {
    if (node_kind(item) != NodeKind::Map) return false;
  }
  rt::Value headers;
  rt::ValueList item_layouts_list;
  if (!layout.is_null()) {
    for (const rt::Value& comments : list_items(layout_item(layout, 2))) {
      if (!list_items(comments).empty()) return false;
    }
    if (!list_items(layout_item(layout, 3)).empty()) return false;
    headers = layout_item(layout, 4);
    item_layouts_list = list_items(layout_item(layout, 1));
  }
  auto item_layout = [&](size_t i) {
    return i < item_layouts_list.size() ? f_fx_layout(items[i], item_layouts_list[i]) : rt::Value();
  };

  const rt::ValueList& first = items_of(items[0]);
  if (first.size() < 2) return false;
  // The first item's key texts in its entry order: written order for a map
  // written as a map, else key order (every value of a table row has a
  // one-line form, so one-line values first changes nothing).
  std::vector<rt::Value> own;
  for (const rt::Value& pair : first) own.push_back(rt::r_text(list_items(pair)[0].items().at(1)));
  rt::Value first_layout = item_layout(0);
  if (first_layout.is_null() || !rt::truth(layout_item(first_layout, 3))) {
    std::stable_sort(own.begin(), own.end(),
                     [](const rt::Value& a, const rt::Value& b) { return a.text_view() < b.text_view(); });
  }
  auto attempt = [&](const std::vector<rt::Value>& columns) {
    rows.clear();
    rows.emplace_back();
    for (const rt::Value& c : columns) {
      rows.back().emplace_back();
      f_fx_key(c, rows.back().back());
    }
    std::unordered_map<std::string_view, size_t> index;
    std::vector<std::vector<const rt::Value*>> temporals;
    for (size_t r = 0; r < items.size(); ++r) {
      const rt::ValueList& pairs = items_of(items[r]);
      rt::Value map_layout = item_layout(r);
      if (!map_layout.is_null() && !list_items(layout_item(map_layout, 2)).empty()) return false;
      if (pairs.size() != columns.size()) return false;
      std::vector<rt::Value> entries = entry_layouts(items[r], map_layout);
      for (const rt::Value& e : entries) {
        if (entry_has_comments(e)) return false;
      }
      auto key_at = [&](size_t i) { return pairs[i].items()[0].items()[1].text_view(); };
      const bool hashed = pairs.size() > 16;
      if (hashed) {
        index.clear();
        for (size_t i = 0; i < pairs.size(); ++i) index.emplace(key_at(i), i);
      }
      std::vector<std::string> row;
      row.reserve(columns.size());
      temporals.emplace_back();
      for (size_t c = 0; c < columns.size(); ++c) {
        // Rows usually hold their keys in column order: look there first.
        std::string_view wanted = columns[c].text_view();
        size_t at = pairs.size();
        if (hashed) {
          auto found = index.find(wanted);
          if (found != index.end()) at = found->second;
        } else if (key_at(c) == wanted) {
          at = c;
        } else {
          for (size_t i = 0; i < pairs.size(); ++i) {
            if (key_at(i) == wanted) at = i;
          }
        }
        if (at == pairs.size()) return false;
        const rt::Value& value = pairs[at].items()[1];
        const rt::Value& entry = entries[at];
        std::string cell;
        if (!cell_text(value, entry.is_null() ? rt::Value() : layout_item(entry, 1), cell)) return false;
        if (c + 1 < columns.size() && f_fx_ends_identifier(value)) return false;
        if (!symbol_annotations_only(value)) return false;
        row.push_back(std::move(cell));
        temporals.back().push_back(trailing_temporal(value));
      }
      rows.push_back(std::move(row));
    }
    return cells_stay_apart(rows, temporals);
  };
  if (!headers.is_null() && list_items(headers).size() == first.size()) {
    std::vector<rt::Value> columns;
    for (const rt::Value& h : list_items(headers)) columns.push_back(rt::r_text(h));
    if (attempt(columns)) return true;
    // Refused in the header order (an identifier outside the last column),
    // the rows are written as maps in their own order, and that text, read
    // again, is tested in the first row's order: test that order now, so
    // that formatting the output again gives the same text.
  }
  return attempt(own);
}

void f_fx_table_text(const TableRows& rows, size_t indent, std::string& out) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], point_count(row[c]));
  }
  for (const auto& row : rows) {
    append_spaces(out, indent);
    out.push_back('|');
    for (size_t c = 0; c < row.size(); ++c) {
      out.push_back(' ');
      out.append(row[c]);
      if (c + 1 < row.size()) append_spaces(out, widths[c] - point_count(row[c]));
    }
    out.push_back('\n');
  }
}

}  // namespace text
