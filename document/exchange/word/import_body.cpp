// The body walk, the grouping of paragraph items into blocks, sections,
// and tables. The walk and the table conversion call each other (a cell is
// read like a body), so nested tables carry a depth budget of their own;
// table widths are capped so that spans and grid offsets cannot make an
// unbounded number of filler cells.
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/records/xml.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_import {

using rt::Value;
namespace node = rt::node;

namespace {

// Tables inside tables, each level a cell read like a body.
constexpr int kTableDepthLimit = 32;
// Grid columns a table keeps; Word itself stops at 63.
constexpr int64_t kTableColumnLimit = 63;
constexpr const char* kWideTable = "Table rows wider than 63 columns are cut to 63 columns";

// `depth` counts the compatibility branches opened around the element.
Items element(Import& im, const Value& e, bool nested, int depth) {
  std::string_view n = name_of(e);
  if (n == "w:p") return paragraph(im, e, nested);
  Items out;
  if (n == "mc:AlternateContent") {
    if (depth >= kWrapperDepth) return out;
    const Value branch = alternative(im, e);
    for (const Value& c : children(branch)) {
      if (!is_element(c)) continue;
      Items more = element(im, c, nested, depth + 1);
      for (Item& it : more) out.push_back(std::move(it));
    }
    return out;
  }
  if (n == "w:bookmarkStart") {
    // A bookmark between blocks makes no item. Its name waits here until the next paragraph that
    // reads its runs takes it, ahead of the bookmarks inside that paragraph.
    im.pending_bookmarks.emplace_back(attr(e, "w:name"));
    return out;
  }
  if (n == "w:tbl") {
    Item it;
    it.kind = Item::Table;
    it.node = e;
    out.push_back(std::move(it));
    return out;
  }
  if (n == "w:sectPr") {
    for (const char* setting : {"w:pgSz", "w:pgMar", "w:headerReference", "w:footerReference"})
      if (is_element(child(e, setting))) {
        notice(im, kPageNotice);
        im.page_reported = true;
        break;
      }
    return out;
  }
  // Dropped without a notice. Cell properties are listed because table passes a whole w:tc to
  // body, whose walk then meets w:tcPr next to the paragraphs.
  static constexpr std::string_view kQuiet[] = {"w:bookmarkStart", "w:bookmarkEnd", "w:proofErr", "w:permStart",
                                                "w:permEnd",       "w:tcPr",        "w:tblPr",    "w:trPr",
                                                "w:tblGrid"};
  for (std::string_view q : kQuiet)
    if (n == q) return out;
  notice(im, "Word " + std::string(n) + " content is not imported");
  return out;
}

bool is_para(const Items& items, size_t i, std::string_view role) {
  return i < items.size() && items[i].kind == Item::Para && items[i].role == role;
}

Item block_item(Value block) {
  Item it;
  it.kind = Item::Block;
  it.node = std::move(block);
  return it;
}

Value paragraph_block(const Item& it, bool with_format) {
  return f_vdi_block_node(T("paragraph"), inline_list(it), Value::list(with_format ? format_pairs(it.format) : rt::ValueList()));
}

Value caption_block(const Item& it) { return f_vdi_block_node(T("caption"), inline_list(it), Value::list()); }

// Drops one leading dash, so "- Anonymous" becomes "Anonymous". A first node that carries
// formatting is a map, not plain text, and is left as it is.
rt::ValueList without_dash(rt::ValueList nodes) {
  if (nodes.empty() || !node::is(nodes[0], node::NodeKind::Text)) return nodes;
  std::string_view t = node::payload(nodes[0]).text_view();
  for (std::string_view dash : {std::string_view("\u2014"), std::string_view("\u2013"), std::string_view("-")})
    if (t.starts_with(dash)) {
      nodes[0] = text_node(trim(t.substr(dash.size())));
      break;
    }
  return nodes;
}

// columns and rows are the spans of the cell. rows grows while later rows are read, so table
// shares the record between its row and the open merges. A default record is a filler cell.
struct CellRecord {
  bool header = false;
  Items items;
  int64_t columns = 1, rows = 1;
};

// Needs the final row span, so it runs after all rows are read. The items are grouped here, so
// nested tables are converted inside this call, while the enclosing table still counts in
// table_depth.
Value cell_block(Import& im, const CellRecord& c) {
  std::vector<std::pair<std::string, Value>> pairs{{"block", sym(c.header ? "table-header" : "table-cell")}};
  if (c.header) pairs.emplace_back("scope", sym("column"));
  if (c.columns > 1 || c.rows > 1) {
    std::vector<std::pair<std::string, Value>> span;
    if (c.columns > 1) span.emplace_back("columns", node::integer(c.columns));
    if (c.rows > 1) span.emplace_back("rows", node::integer(c.rows));
    pairs.emplace_back("span", map_of(span));
  }
  Items entries = group(im, c.items);
  // No entries give an empty text as content. A single paragraph is unwrapped, its content and
  // format moving onto the cell. Anything else, such as two paragraphs or a list, goes under
  // children.
  if (entries.empty()) {
    pairs.emplace_back("content", seq_of({text_node("")}));
  } else if (entries.size() == 1 && node::is(entries[0].node, node::NodeKind::Map) &&
             word_of(get(entries[0].node, "block")) == "paragraph") {
    pairs.emplace_back("content", get(entries[0].node, "content"));
    Value format = get(entries[0].node, "format");
    if (!node::is(format, node::NodeKind::Absent)) pairs.emplace_back("format", format);
  } else {
    rt::ValueList blocks;
    for (const Item& e : entries) blocks.push_back(e.node);
    pairs.emplace_back("children", seq_of(std::move(blocks)));
  }
  return map_of(pairs);
}

}  // namespace

Items body(Import& im, const Value& container, bool nested) {
  Items items;
  auto take = [&](const Value& e) {
    Items more = element(im, e, nested, 0);
    for (Item& it : more) items.push_back(std::move(it));
  };
  // A cell or text box is read by this function in the middle of an outer walk, so names waiting
  // outside are set aside and put back afterwards. Names still waiting when this container ends
  // are dropped and cannot reach a paragraph outside it.
  std::vector<std::string> outer = std::move(im.pending_bookmarks);
  im.pending_bookmarks.clear();
  for (const Value& e : children(container)) {
    im.work.spend();
    if (!is_element(e)) continue;
    if (name_of(e) == "w:sdt") {
      for (const Value& inner : children(child(e, "w:sdtContent")))
        if (is_element(inner)) take(inner);
    } else {
      take(e);
    }
  }
  im.pending_bookmarks = std::move(outer);
  // Turns just the heading directly in front of a list item with the same num_id. With headings A
  // and B and item C all in list 5, B becomes an item, but A stays, since its neighbour B was
  // still a heading when A was checked.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    Item& h = items[i];
    if (h.kind != Item::Heading || h.num_id.empty()) continue;
    if (items[i + 1].kind != Item::ListItem || items[i + 1].num_id != h.num_id) continue;
    Item it;
    it.kind = Item::ListItem;
    it.num_id = h.num_id;
    it.level = h.num_level;
    it.inlines = std::move(h.inlines);
    it.format = std::move(h.format);
    it.anchor = std::move(h.anchor);
    h = std::move(it);
    notice(im, "Numbered paragraphs in a heading style are imported as list items");
  }
  Items out;
  // The number of fields still unclosed since the contents began. A TocBegin of count 1 makes it
  // 1, entries whose fields balance leave it, and a TocEnd of count 1 brings it back to 0. Items
  // in between are dropped, because the one contents block replaces them. A field complete in one
  // paragraph has count 0 and hides nothing after it.
  int64_t open = 0;
  for (Item& it : items) {
    if (it.kind == Item::TocBegin) {
      if (open == 0)
        out.push_back(block_item(map_of({{"block", sym("contents")}, {"over", sym("sections")}, {"depth", node::integer(it.depth)}})));
      open += it.count;
      if (open < 0) open = 0;
    } else if (open > 0) {
      // The count is negative when an entry paragraph opens more fields than it closes, which
      // raises open. The floor at 0 keeps surplus ends from carrying over to later contents.
      if (it.kind == Item::TocEnd) open = std::max<int64_t>(0, open - it.count);
    } else if (it.kind != Item::TocEnd) {
      out.push_back(std::move(it));
    }
  }
  return out;
}

Items group(Import& im, const Items& items) {
  // Receives just headings and finished blocks, which lets nest append the node of an entry that
  // is not a heading. Each branch moves i forward by at least one.
  Items out;
  size_t i = 0;
  while (i < items.size()) {
    im.work.spend();
    const Item& it = items[i];
    if (it.kind == Item::Heading) {
      out.push_back(it);
      ++i;
    } else if (it.kind == Item::Block) {
      out.push_back(it);
      ++i;
      if (it.figure && is_para(items, i, "caption")) {
        // out already holds the figure block, so this relies on the children sequence being shared
        // between the two copies of the item.
        Value kids = get(it.node, "children");
        if (node::is(kids, node::NodeKind::Seq)) seq_push(kids, caption_block(items[i]));
        ++i;
      }
    } else if (it.kind == Item::ListItem) {
      // The run takes deeper items of any list, items of the same list at any level, and
      // continuation paragraphs. After a first item of list 5 at level 1, list 7 at level 2
      // belongs, while list 7 at level 1 ends the run.
      size_t end = i + 1;
      while (end < items.size()) {
        const Item& next = items[end];
        bool belongs = (next.kind == Item::ListItem && (next.level > it.level || next.num_id == it.num_id)) ||
                       (next.kind == Item::Para && next.role == "continuation");
        if (!belongs) break;
        ++end;
      }
      out.push_back(block_item(make_list(im, items, i, end, 0, it.level)));
      i = end;
    } else if (it.kind == Item::Table) {
      rt::ValueList captions;
      size_t next = i + 1;
      if (is_para(items, next, "caption")) captions.push_back(caption_block(items[next++]));
      out.push_back(block_item(table(im, it.node, "", std::move(captions))));
      i = next;
    } else if (it.kind == Item::Para && (it.role == "table-title" || it.role == "caption")) {
      std::string title;
      bool titled = false;
      rt::ValueList captions;
      size_t j = i;
      while (j < items.size() && items[j].kind == Item::Para) {
        if (items[j].role == "table-title") {
          if (titled) break;
          title = f_vdi_clean(T(items[j].plain)).text_view();
          titled = true;
        } else if (items[j].role == "caption") {
          captions.push_back(caption_block(items[j]));
        } else {
          break;
        }
        ++j;
      }
      if (j < items.size() && items[j].kind == Item::Table) {
        size_t next = j + 1;
        if (is_para(items, next, "caption")) captions.push_back(caption_block(items[next++]));
        out.push_back(block_item(table(im, items[j].node, title, std::move(captions))));
        i = next;
      } else {
        // The look-ahead found no table, so just the first paragraph is emitted and the rest are
        // examined afresh. With title, title, table, the first title becomes a paragraph and the
        // second names the table.
        out.push_back(block_item(paragraph_block(it, true)));
        ++i;
      }
    } else if (it.kind == Item::Para && it.role == "quote") {
      rt::ValueList paragraphs;
      while (is_para(items, i, "quote")) paragraphs.push_back(paragraph_block(items[i++], false));
      rt::ValueList source{text_node("")};
      if (is_para(items, i, "quote-source")) {
        source = without_dash(items[i++].inlines);
      } else {
        notice(im, "Quotations without a source are imported with an empty source");
      }
      out.push_back(block_item(map_of({{"block", sym("quotation")},
                                       {"source", seq_of(std::move(source))},
                                       {"children", seq_of(std::move(paragraphs))}})));
    } else if (it.kind == Item::Para && it.role == "code") {
      rt::ValueList lines;
      while (is_para(items, i, "code")) {
        std::string_view text = items[i++].plain;
        // Splits the paragraph at its line breaks and keeps empty pieces: "a\n\nb" gives three
        // lines, the middle one empty.
        while (true) {
          im.work.spend();
          size_t lf = text.find('\n');
          lines.push_back(text_node(text.substr(0, lf)));
          if (lf == std::string_view::npos) break;
          text.remove_prefix(lf + 1);
        }
      }
      out.push_back(block_item(map_of({{"block", sym("code")}, {"lines", seq_of(std::move(lines))}})));
    } else if (it.kind == Item::Para && it.role == "term") {
      rt::ValueList kids;
      while (is_para(items, i, "term")) kids.push_back(f_vdi_block_node(T("term"), inline_list(items[i++]), Value::list()));
      while (is_para(items, i, "normal")) {
        bool indented = false;
        // Indentation is what marks a definition, as recorded by paragraph_format. The first
        // unindented paragraph stays for the next round, and a term after a definition opens a new
        // block.
        for (const auto& [k, v] : items[i].format) indented = indented || k == "indent-start";
        if (!indented) break;
        kids.push_back(f_vdi_block_node(T("definition"), inline_list(items[i++]), Value::list()));
      }
      out.push_back(block_item(map_of({{"block", sym("definition-list")}, {"children", seq_of(std::move(kids))}})));
    } else if (it.kind == Item::Para) {
      Value block = paragraph_block(it, true);
      if (!it.anchor.empty()) block = f_vdi_place(im.context, block, T(it.anchor));
      out.push_back(block_item(block));
      ++i;
    } else {
      ++i;  // contents marks were resolved by the body walk
    }
  }
  return out;
}

rt::ValueList nest(Import& im, const Items& items) {
  Items entries = group(im, items);
  rt::ValueList top;
  struct Open {
    int64_t level;
    Value children;  // a seq node, or null for the top level
  };
  // The bottom entry stands for the top level; the size test in the pop loop keeps it. With
  // headings of levels 1, 3, 2, the 3 nests in the 1, then the 2 closes the 3 and becomes its
  // sibling inside the 1.
  std::vector<Open> stack{{0, Value()}};
  auto append = [&](Value block) {
    if (stack.back().children.is_null()) top.push_back(std::move(block));
    else seq_push(stack.back().children, std::move(block));
  };
  for (Item& e : entries) {
    im.work.spend();
    if (e.kind != Item::Heading) {
      append(e.node);
      continue;
    }
    while (stack.size() >= 2 && stack.back().level >= e.level) stack.pop_back();
    Value kids = seq_of({});
    // kids goes in while still empty and is filled later through the stack, so the map and the
    // stack entry must hold the same sequence node.
    Value section = map_of({{"block", sym("section")}, {"name", seq_of(std::move(e.inlines))}, {"children", kids}});
    if (!e.anchor.empty()) section = f_vdi_place(im.context, section, T(e.anchor));
    append(section);
    stack.push_back(Open{e.level, kids});
  }
  return top;
}

namespace {

// The `want` elements (rows of a table, cells of a row) among the children
// of `parent`, also where Word wraps them: in a content control (as a
// repeating section writes its rows), a custom XML element, or a
// compatibility wrapper, of which the first branch that holds one is read.
void wrapped(Import& im, const Value& parent, std::string_view want, std::vector<Value>& out, int depth = 0) {
  for (const Value& c : children(parent)) {
    im.work.spend();
    if (!is_element(c)) continue;
    std::string_view n = name_of(c);
    // Tested before the depth limit, so a wanted element at the limit is still taken. It is not
    // searched further, which keeps rows of nested tables out of the result.
    if (n == want) {
      out.push_back(c);
    } else if (depth >= kWrapperDepth) {
      continue;
    } else if (n == "w:sdt") {
      wrapped(im, child(c, "w:sdtContent"), want, out, depth + 1);
    } else if (n == "w:customXml") {
      wrapped(im, c, want, out, depth + 1);
    } else if (n == "mc:AlternateContent") {
      for (const Value& branch : children(c)) {
        if (!is_element(branch) || (name_of(branch) != "mc:Choice" && name_of(branch) != "mc:Fallback")) continue;
        // The sizes tell whether this branch gave anything. Without the break, a choice and its
        // fallback could both add their version of the same rows.
        const size_t before = out.size();
        wrapped(im, branch, want, out, depth + 1);
        if (out.size() > before) break;
      }
    }
  }
}

}  // namespace

Value table(Import& im, const Value& tbl, std::string_view title, rt::ValueList captions) {
  // Level 32 passes and level 33 fails. The count stays raised until the cells are converted,
  // since nested tables are reached from cell_block. own_items also reads it, to accept list items
  // in nested text that belongs to a table.
  if (++im.table_depth > kTableDepthLimit) rt::fail("This Word file nests tables too deeply to import");
  struct Row {
    std::vector<std::shared_ptr<CellRecord>> cells;
  };
  int64_t width = 0;
  for (const Value& c : children(child(tbl, "w:tblGrid"))) width += is_element(c) && name_of(c) == "w:gridCol";
  if (width > kTableColumnLimit) {
    width = kTableColumnLimit;
    notice(im, kWideTable);
  }
  std::vector<Row> rows;
  // Vertical merges still open, each with its starting column. The record is the one in the row's
  // cells, so raising rows here changes a cell of an earlier row.
  std::vector<std::pair<int64_t, std::shared_ptr<CellRecord>>> merges;
  std::vector<Value> trs;
  wrapped(im, tbl, "w:tr", trs);
  for (const Value& tr : trs) {
    im.work.spend();
    Value trpr = child(tr, "w:trPr");
    const bool header = f_vdi_flag(child(trpr, "w:tblHeader")) == 1;
    Row row;
    int64_t column = std::max<int64_t>(0, whole(attr(child(trpr, "w:gridBefore"), "w:val"), 0));
    if (column > kTableColumnLimit) {
      column = kTableColumnLimit;
      notice(im, kWideTable);
    }
    for (int64_t k = 0; k < column; ++k) row.cells.push_back(std::make_shared<CellRecord>(CellRecord{header, {}, 1, 1}));
    std::vector<Value> tcs;
    wrapped(im, tr, "w:tc", tcs);
    for (const Value& tc : tcs) {
      im.work.spend();
      Value tcpr = child(tc, "w:tcPr");
      int64_t span = whole(attr(child(tcpr, "w:gridSpan"), "w:val"), 1);
      if (span < 1) span = 1;
      if (column + span > kTableColumnLimit) {
        notice(im, kWideTable);
        // At column 60 a span of 5 is cut to 3. At column 63 nothing is left, and the cell is
        // skipped with its content.
        span = kTableColumnLimit - column;
        if (span < 1) continue;
      }
      Value vmerge = child(tcpr, "w:vMerge");
      // Without "restart" the cell continues the one above, which gains a row, and its own content
      // is not read. column still advances, to keep later cells aligned.
      if (is_element(vmerge) && attr(vmerge, "w:val") != "restart") {
        for (auto& [col, rec] : merges)
          if (col == column) ++rec->rows;
      } else {
        auto rec = std::make_shared<CellRecord>(CellRecord{header, body(im, tc, true), span, 1});
        row.cells.push_back(rec);
        // A new cell ends the merge running in its column. Otherwise a later continuation would
        // lengthen the old cell as well as the new one.
        std::erase_if(merges, [&](const auto& m) { return m.first == column; });
        if (is_element(vmerge)) merges.emplace_back(column, rec);
      }
      column += span;
    }
    width = std::max(width, column);
    rows.push_back(std::move(row));
  }
  if (width == 0 || rows.empty()) {
    --im.table_depth;
    if (width == 0) notice(im, "Empty tables are not imported");
    return f_vdi_block_node(T("paragraph"), Value::list(), Value::list());
  }
  std::string name(title);
  // Taken before the name is settled, so titled tables count too: an unnamed third table is "Table
  // 3". Cells are converted later, so an outer table has a lower number than the tables nested in
  // it.
  const int64_t number = ++im.tables_made;
  if (name.empty()) name = f_vdi_clean(T(attr(child(child(tbl, "w:tblPr"), "w:tblCaption"), "w:val"))).text_view();
  if (name.empty()) name = "Table " + std::to_string(number);
  // Columns of each row covered by cells reaching down from above. In a table 3 wide, a one-column
  // cell spanning two rows puts 1 in the next row; if that row has one single-column cell of its
  // own, used reaches 2 and one filler completes it.
  std::vector<int64_t> taken(rows.size(), 0);
  rt::ValueList kids = std::move(captions);
  for (size_t r = 0; r < rows.size(); ++r) {
    int64_t used = taken[r];
    rt::ValueList cells;
    for (const auto& rec : rows[r].cells) {
      im.work.spend();
      cells.push_back(cell_block(im, *rec));
      used += rec->columns;
      for (int64_t k = 1; k < rec->rows && r + k < rows.size(); ++k) {
        im.work.spend();
        taken[r + k] += rec->columns;
      }
    }
    for (; used < width; ++used) cells.push_back(cell_block(im, CellRecord{}));
    kids.push_back(map_of({{"block", sym("table-row")}, {"children", seq_of(std::move(cells))}}));
  }
  --im.table_depth;
  return map_of({{"block", sym("table")}, {"name", seq_of({text_node(name)})}, {"children", seq_of(std::move(kids))}});
}

}  // namespace velmar::word_import
