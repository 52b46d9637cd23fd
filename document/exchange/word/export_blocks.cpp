// Block trees into WordprocessingML body content: paragraphs, headings,
// quotations, code, lists tied to numbering instances, and bordered tables
// with merged cells. A block that carries a bookmark but is written without
// a paragraph of its own hands its bookmark to the next paragraph written,
// so that links to it still land.
#include <algorithm>
#include <string>

#include "document/exchange/package/package.h"
#include "document/exchange/word/internal/export.h"
#include "document/kernel/kernel.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_export {

using rt::Value;
namespace node = rt::node;

namespace {

// Blocks inside blocks that the writers follow; the vocabulary's documents
// stay far inside it.
constexpr int kBlockDepthLimit = 256;
// Word accepts at most 63 columns in a table. The notice sentence in table() spells the number
// out, so a change here needs the same change there.
constexpr int64_t kColumnLimit = 63;

Value T(std::string_view s) { return Value::text(s); }

// Reads an Int node's digits. Any other kind, an empty payload, a stray character or more than 15
// characters gives the fallback; that length cap also keeps v far from int64 overflow.
int64_t integer_or(const Value& n, int64_t fallback) {
  if (!node::is(n, node::NodeKind::Int)) return fallback;
  std::string_view d = node::payload(n).text_view();
  if (d.empty() || d.size() > 15) return fallback;
  int64_t v = 0;
  bool negative = d.front() == '-';
  // For "-12" the sign is skipped, v goes 1, then 12, and the return negates it to -12.
  for (char c : d.substr(negative ? 1 : 0)) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// Callers test the result for null, so a missing or malformed "children" is handled like an empty
// one.
const rt::ValueList* seq_or_null(const Value& n) {
  return node::is(n, node::NodeKind::Seq) ? &node::seq_items(n) : nullptr;
}

// Builds the start indent from the block's own points plus the extra twips that its place in a
// list or definition asks for. A total of zero or less writes no element, which leaves the indent
// of the paragraph style in force.
std::string indent(Export& x, const Value& block, int64_t extra) {
  int64_t points = rt::r_int(f_vd_indent_value(block)).as_native();
  if (points < 0) {
    notice(x, "Indents in units other than points use the default indent");
    points = 0;
  }
  // A point is 20 twips: 36 points with an extra of 720 give 1440.
  int64_t twips = points * 20 + extra;
  return twips > 0 ? "<w:ind w:start=\"" + std::to_string(twips) + "\"/>" : "";
}

// Any other word, or none, returns an empty string, so the paragraph keeps the alignment of its
// style.
std::string alignment(const Value& block) {
  std::string a = word_of(get(get(block, "format"), "align"));
  if (a == "end" || a == "right") return "<w:jc w:val=\"end\"/>";
  if (a == "center") return "<w:jc w:val=\"center\"/>";
  if (a == "justify") return "<w:jc w:val=\"both\"/>";
  return "";
}

// Queues the bookmark of a block in x.carried, which paragraph() empties into the next paragraph
// it writes. A path without a bookmark start queues nothing, so a non-empty queue means a link
// target is still waiting.
void carry(Export& x, const Value& path) {
  Marks m = mark(x, path);
  if (!m.start.empty()) x.carried.push_back(std::move(m));
}

void append(Texts& out, Texts more) {
  for (std::string& s : more) out.push_back(std::move(s));
}

// Declared ahead because block(), list(), table() and cell() call one another. The same pending
// string passes by reference through the recursion until a paragraph writes and clears it.
Texts block(Export& x, const Value& b, const Value& path, int64_t depth, const Value& parent, int64_t level,
            std::string& pending);

Texts children_of(Export& x, const Value& b, const Value& path, int64_t depth, const Value& style, int64_t level,
                  std::string& pending) {
  return blocks(x, get(b, "children"), extend(path, "children"), depth, style, level, pending);
}

// Writes one w:tc. WordprocessingML needs at least one paragraph in a cell, so a cell that wrote
// nothing, a merge continuation included, gets an empty one at the end.
std::string cell(Export& x, const Value& c, const Value& path, int64_t depth, const Value& style, int64_t span,
                 std::string_view merge, bool header) {
  std::string props;
  // The schema fixes the order inside w:tcPr: gridSpan, then vMerge, then shd.
  if (span > 1) props += "<w:gridSpan w:val=\"" + std::to_string(span) + "\"/>";
  if (merge == "restart") props += "<w:vMerge w:val=\"restart\"/>";
  if (merge == "continue") props += "<w:vMerge/>";
  if (header) props += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EEEEEE\"/>";
  std::string out = "<w:tc>";
  if (!props.empty()) out += "<w:tcPr>" + props + "</w:tcPr>";
  bool wrote = false;
  if (merge != "continue") {
    Value own = f_vd_resolved_style(c, style, x.subject);
    Value content = get(c, "content");
    if (!absent(content)) {
      // A local pending string keeps the caller's pending markup out of the cell. x.carried is
      // still shared, so the bookmark of an untitled table can land in its first cell.
      std::string fresh;
      out += paragraph(x, "TableText", "", "", alignment(c), runs(x, content, own, "", "TableText"), fresh, mark(x, path));
      wrote = true;
    }
    std::string fresh;
    // List level 0 makes lists inside the cell start again at the outermost level.
    for (std::string& t : children_of(x, c, path, depth, own, 0, fresh)) {
      // Only paragraphs without a style of their own change; headings, list items and nested
      // tables come back as they were.
      out += restyle(std::move(t), "TableText");
      wrote = true;
    }
  }
  if (!wrote) out += "<w:p><w:pPr><w:pStyle w:val=\"TableText\"/></w:pPr></w:p>";
  return out + "</w:tc>";
}

// A vertical merge still open below its first row: the grid column where it starts, its width in
// columns, and the rows it has yet to cover. A spent entry stays in the vector with rows at 0 and
// is skipped.
struct Merge {
  int64_t column, span, rows;
};

// Fills the positions that cells from earlier rows cover, starting at column, and returns the next
// free column. Word needs an explicit continuation cell for each row of a vertical merge.
int64_t continuations(Export& x, std::string& out, std::vector<Merge>& merges, int64_t column, const Value& style) {
  bool wrote = true;
  // One fill can lead to a merge stored earlier in the vector, so the scan repeats until it writes
  // nothing. With merges at column 0 (width 2) and column 2 (width 1), a start at 0 returns 3.
  while (wrote) {
    wrote = false;
    for (Merge& m : merges) {
      if (m.rows <= 0 || m.column != column) continue;
      out += cell(x, Value(), Value::list(), 0, style, m.span, "continue", false);
      --m.rows;
      column += m.span;
      wrote = true;
    }
  }
  return column;
}

// Works in two passes: the first turns the rows into cell markup, header flags and a column count,
// the second writes the table, because w:tblGrid stands before the rows and needs the widest row.
Texts table(Export& x, const Value& t, const Value& path, int64_t depth, const Value& style, std::string& pending) {
  Texts out;
  std::string title(f_vd_plain(f_vd_runs(get(t, "name"))).text_view());
  // A title paragraph holds the table's bookmark; without a title it waits for the next paragraph
  // written.
  if (!title.empty()) out.push_back(paragraph(x, "TableTitle", "", "", "", run_text(x, title, ""), pending, mark(x, path)));
  else carry(x, path);
  std::vector<std::pair<Value, Value>> rows;
  if (const rt::ValueList* kids = seq_or_null(get(t, "children"))) {
    for (size_t i = 0; i < kids->size(); ++i) {
      const Value& k = (*kids)[i];
      Value p = extend(extend(path, "children"), std::to_string(i));
      // Rows are held back while other children go straight to out, so a caption listed after the
      // rows still comes out above the table.
      if (word_of(get(k, "block")) == "table-row") rows.emplace_back(k, p);
      else append(out, block(x, k, p, depth, style, 0, pending));
    }
  }
  if (rows.empty()) return out;
  std::vector<Merge> merges;
  std::vector<std::string> row_xml;
  std::vector<bool> row_header;
  int64_t columns = 0;
  for (const auto& [row, row_path] : rows) {
    int64_t column = 0;
    bool header = true;
    std::string cells;
    int64_t count = 0;
    const rt::ValueList* kids = seq_or_null(get(row, "children"));
    for (size_t i = 0; kids && i < kids->size(); ++i) {
      const Value& c = (*kids)[i];
      // Columns taken by merges from above are filled before each cell, so column is the cell's
      // true grid position when its span is measured.
      column = continuations(x, cells, merges, column, style);
      Value span = get(c, "span");
      int64_t span_columns = std::max<int64_t>(1, integer_or(get(span, "columns"), 1));
      int64_t span_rows = std::max<int64_t>(1, integer_or(get(span, "rows"), 1));
      // At column 60 a span of 5 would reach 65, so it is cut to 3. At column 63 nothing is left
      // and the cell is skipped.
      if (column + span_columns > kColumnLimit) {
        notice(x, "Table rows wider than 63 columns are cut to 63 columns");
        span_columns = kColumnLimit - column;
        if (span_columns < 1) continue;
      }
      const bool is_header = word_of(get(c, "block")) == "table-header";
      if (!is_header) header = false;
      std::string_view merge;
      if (span_rows > 1) {
        // A row span of 3 leaves 2 continuation rows. This row does not use one up, because column
        // moves past the merge before continuations() runs again.
        merges.push_back(Merge{column, span_columns, span_rows - 1});
        merge = "restart";
      }
      cells += cell(x, c, extend(extend(row_path, "children"), std::to_string(i)), depth, style, span_columns, merge,
                    is_header);
      ++count;
      column += span_columns;
    }
    // Closes merges to the right of the row's last cell, and fills a row that has no cells of its
    // own but is covered from above.
    column = continuations(x, cells, merges, column, style);
    if (cells.empty()) {
      // A w:tr without cells is not valid for Word, so an empty row gets one blank cell and counts
      // as at least one column.
      cells = "<w:tc><w:p><w:pPr><w:pStyle w:val=\"TableText\"/></w:pPr></w:p></w:tc>";
      column = std::max<int64_t>(column, 1);
    }
    columns = std::max(columns, column);
    // An explicit "repeat" overrides what the cells suggest: a boolean decides, a symbol must be
    // "header", and any other present value turns repeating off.
    Value repeat = get(row, "repeat");
    if (node::is(repeat, node::NodeKind::Bool)) header = node::payload(repeat).as_bool();
    else if (node::tag_is(repeat, node::kTagSymbol)) header = word_of(repeat) == "header";
    else if (!absent(repeat)) header = false;
    row_xml.push_back(std::move(cells));
    // header starts out true, so the count test stops a row without written cells from passing as
    // a header row.
    row_header.push_back(header && count > 0);
  }
  std::string tbl = "<w:tbl><w:tblPr>";
  if (x.rtl) tbl += "<w:bidiVisual/>";
  // Percentage widths are in fiftieths of a percent, so 5000 is the full text width.
  tbl += "<w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    tbl += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"BFBFBF\"/>";
  tbl += "</w:tblBorders><w:tblCellMar><w:top w:w=\"100\" w:type=\"dxa\"/><w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar><w:tblLook w:val=\"0420\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/>";
  if (!title.empty()) tbl += "<w:tblCaption w:val=\"" + xml(f_vx_clean(T(title)).text_view()) + "\"/>";
  tbl += "</w:tblPr><w:tblGrid>";
  // 9986 twips is the page width less both side margins set in f_vxd_export (11906 - 960 - 960).
  // Three columns get 3328 each, and the remainder is dropped.
  for (int64_t i = 0; i < columns; ++i) tbl += "<w:gridCol w:w=\"" + std::to_string(9986 / columns) + "\"/>";
  tbl += "</w:tblGrid>";
  bool repeating = true;
  for (size_t i = 0; i < row_xml.size(); ++i) {
    // Word repeats header rows only in an unbroken run from the top: flags true, true, false, true
    // mark just the first two rows.
    repeating = repeating && row_header[i];
    tbl += "<w:tr>";
    if (repeating) tbl += "<w:trPr><w:tblHeader/></w:trPr>";
    tbl += row_xml[i] + "</w:tr>";
  }
  out.push_back(tbl + "</w:tbl>");
  // Keeps Word from joining this table to one that follows directly, and lets a cell that ends in
  // a nested table still close with a paragraph, as Word requires.
  out.push_back("<w:p><w:pPr><w:pStyle w:val=\"TableAfter\"/></w:pPr></w:p>");
  return out;
}

// Gives each list its own numbering instance, so counting starts afresh unless the list continues
// an earlier one. Without a numbering definition it is a bullet list.
Texts list(Export& x, const Value& l, const Value& path, int64_t depth, const Value& style, int64_t level,
           std::string& pending) {
  Texts out;
  std::string format = "bullet";
  int64_t start = 1;
  Value numbering = get(l, "numbering");
  std::string target(f_vd_reference(numbering).text_view());
  // The prefix is 10 characters long, so "numbering.steps" looks up "steps" and a bare
  // "numbering." is ignored.
  if (node::tag_is(numbering, node::kTagReference) && target.starts_with("numbering.") && target.size() > 10) {
    Value def = get(get(x.subject, "numbering"), target.substr(10));
    if (!absent(def)) {
      format = counter(x, word_of(get(def, "style")));
      start = integer_or(get(def, "start"), 1);
    }
  }
  // WordprocessingML has nine list levels, 0 to 8; deeper lists share the last.
  const int64_t at = std::min<int64_t>(level, 8);
  std::string continues(f_vd_reference(get(l, "continues")).text_view());
  int64_t num_id = 0;
  // Ids are positions in x.numbering plus one, which leaves 0 to mean not found. An unknown
  // identifier therefore falls through to a new instance, and of several matches the last wins.
  if (!continues.empty())
    for (size_t i = 0; i < x.numbering.size(); ++i)
      if (x.numbering[i].identifier == continues) num_id = static_cast<int64_t>(i) + 1;
  if (num_id == 0) {
    x.numbering.push_back(NumberingInstance{format, start, at, std::string(f_vd_identifier(l).text_view())});
    num_id = static_cast<int64_t>(x.numbering.size());
  }
  std::string num_pr = "<w:numPr><w:ilvl w:val=\"" + std::to_string(at) + "\"/><w:numId w:val=\"" +
                       std::to_string(num_id) + "\"/></w:numPr>";
  carry(x, path);
  const rt::ValueList* kids = seq_or_null(get(l, "children"));
  if (!kids) return out;
  for (size_t i = 0; i < kids->size(); ++i) {
    const Value& item = (*kids)[i];
    Value item_path = extend(extend(path, "children"), std::to_string(i));
    if (word_of(get(item, "block")) != "list-item") {
      // Level plus one puts the block under the item text: a paragraph inside a level 0 list gets
      // 720 twips, the start that numbering_part() gives level 0.
      append(out, block(x, item, item_path, depth, style, level + 1, pending));
      continue;
    }
    Value own = f_vd_resolved_style(item, style, x.subject);
    Value content = get(item, "content");
    Value text_block = item;
    Value own_text = own;
    size_t skip = SIZE_MAX;
    const rt::ValueList* inner = seq_or_null(get(item, "children"));
    // An item without content borrows its leading paragraph for the numbered line; otherwise the
    // number would stand alone with the text below it. That child is then skipped, and its
    // bookmark is carried onto the same line.
    if (absent(content) && inner && !inner->empty() && word_of(get(inner->front(), "block")) == "paragraph") {
      text_block = inner->front();
      content = get(text_block, "content");
      own_text = f_vd_resolved_style(text_block, own, x.subject);
      skip = 0;
      carry(x, extend(extend(item_path, "children"), "0"));
    }
    // An extra of 0 leaves the indent to the numbering level unless the block sets its own.
    out.push_back(paragraph(x, "ListParagraph", num_pr, indent(x, text_block, 0), alignment(text_block),
                            runs(x, content, own_text, "", "ListParagraph"), pending, mark(x, item_path)));
    for (size_t k = 0; inner && k < inner->size(); ++k) {
      if (k == skip) continue;
      append(out, block(x, (*inner)[k], extend(extend(item_path, "children"), std::to_string(k)), depth, own, level + 1,
                        pending));
    }
  }
  return out;
}

Texts block(Export& x, const Value& b, const Value& path, int64_t depth, const Value& parent, int64_t level,
            std::string& pending) {
  // x.depth counts nested block() calls, while the depth parameter counts enclosing sections and
  // only picks the heading level.
  if (++x.depth > kBlockDepthLimit) rt::fail("This document nests its blocks too deeply to download as Word");
  // The destructor lowers the count on every way out, so sibling blocks do not add up.
  struct Leave {
    Export& x;
    ~Leave() { --x.depth; }
  } leave{x};
  Texts out;
  const std::string kind = word_of(get(b, "block"));
  Value style = f_vd_resolved_style(b, parent, x.subject);
  if (kind == "paragraph" || kind == "term" || kind == "definition" || kind == "caption") {
    std::string id = kind == "caption" ? "Caption" : kind == "term" ? "Term" : "";
    int64_t extra = kind == "definition" ? 720 : 0;
    // Inside a list the list style replaces Caption and Term, and indents add up: a definition at
    // level 2 gets 720 + 1440 = 2160 twips.
    if (level > 0) {
      extra += 720 * level;
      id = "ListParagraph";
    }
    // A paragraph without a style takes that of its container later, through restyle(), so runs()
    // is told that style now.
    std::string in = id.empty() ? x.container_style : id;
    out.push_back(paragraph(x, id, "", indent(x, b, extra), alignment(b), runs(x, get(b, "content"), style, "", in),
                            pending, mark(x, path)));
    append(out, children_of(x, b, path, depth, style, level, pending));
  } else if (kind == "section") {
    // Only Heading1 to Heading9 are defined, so deeper sections stay at 9.
    std::string id = "Heading" + std::to_string(std::min<int64_t>(depth + 1, 9));
    out.push_back(paragraph(x, id, "", indent(x, b, 0), alignment(b), runs(x, get(b, "name"), style, "", id), pending,
                            mark(x, path)));
    append(out, children_of(x, b, path, depth + 1, style, level, pending));
  } else if (kind == "quotation") {
    carry(x, path);
    // Saved and put back so that blocks after the quotation, or an outer one around it, see their
    // own container again.
    std::string saved = x.container_style;
    x.container_style = "Quote";
    for (std::string& t : children_of(x, b, path, depth, style, level, pending)) out.push_back(restyle(std::move(t), "Quote"));
    x.container_style = saved;
    Value source = get(b, "source");
    // The quotation's bookmark was already carried, so the source line passes empty marks.
    if (!absent(source))
      out.push_back(paragraph(x, "QuoteSource", "", "", "",
                              run_text(x, "\u2014 ", "") + runs(x, source, style, "", "QuoteSource"), pending, Marks{}));
  } else if (kind == "list") {
    append(out, list(x, b, path, depth, style, level, pending));
  } else if (kind == "list-item") {
    out.push_back(paragraph(x, "ListParagraph", "", indent(x, b, 720 * level), alignment(b),
                            runs(x, get(b, "content"), style, "", "ListParagraph"), pending, mark(x, path)));
    append(out, children_of(x, b, path, depth, style, level, pending));
  } else if (kind == "table") {
    append(out, table(x, b, path, depth, style, pending));
  } else if (kind == "contents") {
    carry(x, path);
    append(out, contents(x, b, pending));
  } else if (kind == "code") {
    carry(x, path);
    const rt::ValueList* lines = seq_or_null(get(b, "lines"));
    // Code lines are written left to right even in a right-to-left document: paragraph() adds
    // w:bidi from x.rtl, so the flag is off for the loop and then restored.
    bool rtl = x.rtl;
    x.rtl = false;
    for (size_t i = 0; lines && i < lines->size(); ++i)
      out.push_back(paragraph(x, "Code", "", "", "", run_text(x, display((*lines)[i]), ""), pending, Marks{}));
    x.rtl = rtl;
  } else if (kind == "separator") {
    carry(x, path);
    out.push_back(paragraph(x, "Separator", "", "", "", "", pending, Marks{}));
  } else if (kind == "group" || kind == "definition-list" || kind == "definitions") {
    carry(x, path);
    append(out, children_of(x, b, path, depth, style, level, pending));
  } else if (kind == "figure") {
    // An empty result means no picture could be written. The children follow in both cases, which
    // is how the caption survives.
    std::string drawing = picture(x, b);
    if (!drawing.empty()) {
      out.push_back(paragraph(x, "Figure", "", "", alignment(b), drawing, pending, mark(x, path)));
    } else {
      notice(x, "Figures that are not pictures stored in the document are not included in Word yet; their captions are kept");
      carry(x, path);
    }
    append(out, children_of(x, b, path, depth, style, level, pending));
  } else if (kind == "form") {
    notice(x, "Forms are written as their text; Word receives no form controls");
    carry(x, path);
    append(out, children_of(x, b, path, depth, style, level, pending));
  } else {
    // Children of an unknown kind are not visited; the notice and the carried bookmark are all
    // that remain.
    notice(x, "The " + kind + " blocks are not included in Word yet");
    carry(x, path);
  }
  return out;
}

}  // namespace

Texts blocks(Export& x, const Value& sequence, const Value& path, int64_t depth, const Value& style, int64_t list_level,
             std::string& pending) {
  Texts out;
  const rt::ValueList* items = seq_or_null(sequence);
  for (size_t i = 0; items && i < items->size(); ++i)
    append(out, block(x, (*items)[i], extend(path, std::to_string(i)), depth, style, list_level, pending));
  return out;
}

}  // namespace velmar::word_export
