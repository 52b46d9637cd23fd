// What the grid editor reads of a grid model and how it lays it out: the
// sheets as the live editor hands them over (read once per new model, so a
// repaint never walks runtime records), the column borders, the visible
// window, cell addresses, and the spoken description of every visible
// cell. Pure functions of their inputs; nothing here touches a widget.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace editors::grid {

// Geometry of the content, in pixels.
inline constexpr double kGutterWidth = 48;
inline constexpr double kHeaderHeight = 62;
inline constexpr double kRowHeight = 36;
inline constexpr double kTextColumnWidth = 184;
inline constexpr double kOtherColumnWidth = 148;
inline constexpr double kNarrowestColumn = 84;
// Empty rows offered below the stored ones.
inline constexpr int64_t kEmptyRows = 100;

// [active row, active column, anchor row, anchor column].
using Selection = std::array<int64_t, 4>;

struct ColumnView {
  std::string key, header, type, formula;
  bool calculated = false;
  rt::Value texts;  // the display texts, one per stored row
  size_t count = 0;
  // The display text at a row; empty at or beyond the stored rows.
  std::string_view value(int64_t row) const;
};

struct CellView {
  std::string key, type, text;
  bool calculated = false;
};

struct SheetView {
  std::string key, title;
  rt::Value record;   // the GridSheet itself
  rt::Value columns;  // its grid columns, as the library queries take them
  std::vector<ColumnView> columnViews;
  std::vector<CellView> cells;
  int64_t storedRows() const { return columnViews.empty() ? 0 : static_cast<int64_t>(columnViews[0].count); }
  int64_t rows() const { return columnViews.empty() ? 0 : storedRows() + kEmptyRows; }
};

// The sheets of a grid model; raises the runtime's failure for a record
// that is not a GridSheet.
std::vector<SheetView> readSheets(const rt::Value& grids);

// A text slot as UTF-8, empty for anything else; an integer narrowed to a
// machine integer (0 for anything else).
std::string textOf(const rt::Value& v);
int64_t integerOf(const rt::Value& v);

// Column letters in bijective base 26 (0 "A", 26 "AA", 701 "ZZ"), a cell's
// address (B3 is row 2, column 1) and a selection's address, the active
// cell first.
std::string gridLetter(int64_t column);
std::string cellAddress(int64_t row, int64_t column);
std::string selectionAddress(const Selection& selection);
bool selected(const Selection& selection, int64_t row, int64_t column);

// The width key of a column and the column borders: the gutter's edge,
// then each column's right border.
std::string widthKey(const std::string& sheet, const std::string& column);
std::vector<double> columnEdges(const SheetView& sheet, const std::map<std::string, double>& widths);

// The rows and columns that can show in a viewport scrolled to (left, top).
struct Window {
  int64_t firstRow = 0, endRow = 0;
  std::vector<size_t> columns;
};
Window visibleWindow(const std::vector<double>& edges, int64_t rows, double left, double top, QSizeF viewport);

// One visible cell as assistive technology reads it.
struct CellNode {
  QRectF rect;
  QString label;
  bool selected = false;
  int64_t row = 0;
  size_t column = 0;
};
std::vector<CellNode> cellNodes(const SheetView& sheet, const std::vector<double>& edges, const Selection& selection,
                                double left, double top, QSizeF viewport);

// What a column takes, in the user's words ("numbers", "text"), and the
// tooltip of its header: "Column B · Units · holds numbers".
std::string columnTakes(const ColumnView& column);
QString headerTip(const ColumnView& column, int64_t index);

// The summary line: "2 selected  ·  Sum 3.75".
QString summaryLine(const rt::Value& summary);

}  // namespace editors::grid
