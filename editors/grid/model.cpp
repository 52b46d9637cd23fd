// Reading the grid model and the grid's geometry.
#include "editors/grid/model.h"

#include <algorithm>
#include <cmath>

#include "document/records/sheet.h"
#include "value/runtime.h"

namespace editors::grid {

namespace records = velmar::records;
using rt::Value;

// The view borrows the text held in the column's list, so it must not outlive that list. The row
// test also protects items(), since count is 0 when texts is not a list.
std::string_view ColumnView::value(int64_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= count) return {};
  const Value& text = texts.items()[static_cast<size_t>(row)];
  return text.is_text() ? text.text_view() : std::string_view();
}

std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// An integer that to_int64 cannot convert also gives 0, so callers cannot tell a real 0 from a
// failed read.
int64_t integerOf(const Value& v) {
  int64_t n = 0;
  return v.is_int() && rt::to_int64(v, n) ? n : 0;
}

namespace {

ColumnView readColumn(const Value& column) {
  ColumnView view;
  view.key = textOf(records::grid_column::key(column));
  view.header = textOf(records::grid_column::header(column));
  view.type = textOf(records::grid_column::type(column));
  Value calculated = records::grid_column::calculated(column);
  // Only a boolean true counts; a missing or differently typed slot reads as not calculated.
  view.calculated = calculated.is_bool() && calculated.as_bool();
  view.texts = records::grid_column::texts(column);
  view.count = view.texts.is_list() ? view.texts.items().size() : 0;
  view.formula = textOf(records::grid_column::formula(column));
  return view;
}

CellView readCell(const Value& cell) {
  Value calculated = records::grid_cell::calculated(cell);
  return {textOf(records::grid_cell::key(cell)), textOf(records::grid_cell::type(cell)),
          textOf(records::grid_cell::text(cell)), calculated.is_bool() && calculated.as_bool()};
}

}  // namespace

std::vector<SheetView> readSheets(const Value& grids) {
  std::vector<SheetView> sheets;
  // Anything other than a list gives no sheets rather than a failure.
  if (!grids.is_list()) return sheets;
  for (const Value& record : grids.items()) {
    SheetView sheet;
    sheet.record = record;
    sheet.key = textOf(records::grid_sheet::key(record));
    sheet.title = textOf(records::grid_sheet::title(record));
    sheet.columns = records::grid_sheet::columns(record);
    // The views keep the order of the list, so one index serves columnViews, the edges and the
    // runtime list. Without a list there are no views, and rows() is then 0.
    if (sheet.columns.is_list())
      for (const Value& column : sheet.columns.items()) sheet.columnViews.push_back(readColumn(column));
    Value cells = records::grid_sheet::cells(record);
    if (cells.is_list())
      for (const Value& cell : cells.items()) sheet.cells.push_back(readCell(cell));
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

std::string gridLetter(int64_t column) {
  std::string letters;
  // The -1 makes this bijective, as there is no zero digit. Column 27 gives 27 % 26 = 1, so B,
  // then n = 27 / 26 - 1 = 0, so A in front, then -1 ends the loop: AB. A negative column gives an
  // empty string.
  for (int64_t n = column; n >= 0; n = n / 26 - 1) letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
  return letters;
}

std::string cellAddress(int64_t row, int64_t column) { return gridLetter(column) + std::to_string(row + 1); }

std::string selectionAddress(const Selection& s) {
  std::string address = cellAddress(s[0], s[1]);
  // The anchor is added only when it differs from the active cell. The ends are not sorted: {2, 1,
  // 0, 0} gives B3:A1.
  if (s[2] != s[0] || s[3] != s[1]) address += ":" + cellAddress(s[2], s[3]);
  return address;
}

// The anchor may lie on either side of the active cell, so both axes are sorted first; both ends
// are included.
bool selected(const Selection& s, int64_t row, int64_t column) {
  return row >= std::min(s[0], s[2]) && row <= std::max(s[0], s[2]) && column >= std::min(s[1], s[3]) &&
         column <= std::max(s[1], s[3]);
}

// Built from keys rather than positions, so a dragged width stays with its column when the columns
// change order.
std::string widthKey(const std::string& sheet, const std::string& column) { return sheet + "/" + column; }

// Returns one more entry than there are columns: column i runs from edges[i] to edges[i + 1]. A
// text column followed by a number column, neither dragged, gives 48, 232, 380.
std::vector<double> columnEdges(const SheetView& sheet, const std::map<std::string, double>& widths) {
  std::vector<double> edges{kGutterWidth};
  for (const ColumnView& column : sheet.columnViews) {
    auto dragged = widths.find(widthKey(sheet.key, column.key));
    double width = dragged != widths.end()       ? dragged->second
                   : column.type == "text" ? kTextColumnWidth
                                                 : kOtherColumnWidth;
    edges.push_back(edges.back() + width);
  }
  return edges;
}

// Rows run from firstRow up to but not including endRow, capped at the row count. With top 100 and
// height 600, the first is floor(100 / 36) = 2 and the end ceil((100 + 600 - 62) / 36) = 18. The
// header height drops out of firstRow because rows start below the header in the content and also
// show below it in the viewport.
Window visibleWindow(const std::vector<double>& edges, int64_t rows, double left, double top, QSizeF viewport) {
  Window window;
  window.firstRow = std::max<int64_t>(0, static_cast<int64_t>(std::floor(top / kRowHeight)));
  double end = std::ceil((top + viewport.height() - kHeaderHeight) / kRowHeight);
  window.endRow = std::min<int64_t>(rows, std::max<int64_t>(0, static_cast<int64_t>(end)));
  for (size_t i = 0; i + 1 < edges.size(); ++i)
    if (edges[i + 1] > left + kGutterWidth && edges[i] < left + viewport.width()) window.columns.push_back(i);
  return window;
}

// Describes cells as they are seen: each rectangle, in content coordinates, is cut to the area
// that the gutter and header leave free.
std::vector<CellNode> cellNodes(const SheetView& sheet, const std::vector<double>& edges, const Selection& selection,
                                double left, double top, QSizeF viewport) {
  std::vector<CellNode> nodes;
  // With no room beside the gutter or below the header there are no cells to describe.
  if (viewport.height() <= kHeaderHeight || viewport.width() <= kGutterWidth) return nodes;
  Window window = visibleWindow(edges, sheet.rows(), left, top, viewport);
  const double dataRight = left + kGutterWidth + std::max(0.0, viewport.width() - kGutterWidth);
  const double dataBottom = top + kHeaderHeight + std::max(0.0, viewport.height() - kHeaderHeight);
  for (int64_t j = window.firstRow; j < window.endRow; ++j) {
    double y0 = kHeaderHeight + kRowHeight * static_cast<double>(j), y1 = y0 + kRowHeight;
    if (!(y1 > top + kHeaderHeight && y0 < top + viewport.height())) continue;
    for (size_t i : window.columns) {
      const ColumnView& column = sheet.columnViews[i];
      CellNode node;
      // With top 100 the header reaches down to 162, so row 2, which spans 134 to 170, is
      // described from 162 on.
      node.rect = QRectF(QPointF(std::max(edges[i], left + kGutterWidth), std::max(y0, top + kHeaderHeight)),
                         QPointF(std::min(edges[i + 1], dataRight), std::min(y1, dataBottom)));
      // The parts are address, header, text and, if it applies, the calculated mark, as in "B3,
      // Units, 12, calculated". An empty row keeps its separators with no text between them.
      std::string label = cellAddress(j, static_cast<int64_t>(i)) + ", " + column.header + ", " +
                          std::string(column.value(j)) + (column.calculated ? ", calculated" : "");
      node.label = QString::fromStdString(label);
      node.selected = editors::grid::selected(selection, j, static_cast<int64_t>(i));
      node.row = j;
      node.column = i;
      nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

QString summaryLine(const Value& summary) {
  // The size test comes before the slot reads below; a summary with fewer than three slots gives
  // an empty line.
  if (!summary.is_list() || summary.items().size() < 3) return {};
  namespace summary_record = velmar::records::summary;
  QString line = QString::number(integerOf(summary_record::cells(summary))) + " selected";
  // The sum is shown only when the selection has numeric cells, and is printed as the text it
  // arrives as, without reformatting.
  if (integerOf(summary_record::numeric(summary)) != 0)
    line += QString::fromUtf8("  ·  Sum ") + QString::fromStdString(textOf(summary_record::sum(summary)));
  return line;
}

std::string columnTakes(const ColumnView& column) {
  // Tested before the type, so a calculated number column is not said to take numbers.
  if (column.calculated) return "calculated values";
  if (column.type == "number") return "numbers";
  if (column.type == "text") return "text";
  if (column.type == "boolean") return "true or false";
  if (column.type == "date") return "dates";
  return "values that cannot be edited here";
}

QString headerTip(const ColumnView& column, int64_t index) {
  // A column without a header is named by its key, the same fallback the painted caption uses.
  std::string tip = "Column " + gridLetter(index) + " · " + (column.header.empty() ? column.key : column.header);
  if (column.calculated)
    tip += " · calculated: " + column.formula;
  else
    tip += " · holds " + columnTakes(column);
  return QString::fromStdString(tip);
}

}  // namespace editors::grid
