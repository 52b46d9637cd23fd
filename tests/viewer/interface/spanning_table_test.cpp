// The spanning table: placement, equal columns, rows stretched by spanning
// cells, right to left, and the mended input an imported table may carry.
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

#include "viewer/interface/interface.h"

namespace {

using velmar::viewer::SpanningTable;
using P = SpanningTable::Placement;

QWidget* cell(int height) {
  auto* w = new QWidget;
  w->setMinimumHeight(height);
  return w;
}

std::vector<QWidget*> cells(std::initializer_list<int> heights) {
  std::vector<QWidget*> out;
  for (int h : heights) out.push_back(cell(h));
  return out;
}

QRect at(SpanningTable& table, int k) { return table.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)[k]->geometry(); }

TEST(SpanningTable, UnboundedThreeColumnsAre540Wide) {
  SpanningTable table(cells({10, 10, 10}), {{{1, 1}, {1, 1}, {1, 1}}});
  EXPECT_EQ(table.columns(), 3);
  EXPECT_EQ(table.sizeHint(), QSize(540, 10));
}

TEST(SpanningTable, SpanningCellsStretchTheirRowsEvenly) {
  // Row 0: a tall cell over two rows and a 10-high cell; row 1: a 20-high cell.
  SpanningTable tall(cells({70, 10, 20}), {{{1, 2}, {1, 1}}, {{1, 1}}});
  EXPECT_EQ(tall.placements(), (std::vector<P>{{0, 0, 1, 2}, {0, 1, 1, 1}, {1, 1, 1, 1}}));
  tall.show();
  tall.resize(200, tall.heightForWidth(200));
  EXPECT_EQ(tall.height(), 70);  // rows 10 and 20 grow by 20 each
  EXPECT_EQ(at(tall, 1), QRect(100, 0, 100, 30));
  EXPECT_EQ(at(tall, 2), QRect(100, 30, 100, 40));
  EXPECT_EQ(at(tall, 0), QRect(0, 0, 100, 70));
  // A shorter spanning cell leaves the rows as they are.
  SpanningTable shorter(cells({5, 10, 20}), {{{1, 2}, {1, 1}}, {{1, 1}}});
  EXPECT_EQ(shorter.heightForWidth(200), 30);
  // A row of spanning cells only is as high as they need; empty rows add 0.
  SpanningTable onlySpans(cells({40}), {{{1, 2}}, {}, {}});
  EXPECT_EQ(onlySpans.rows(), 3);
  EXPECT_EQ(onlySpans.heightForWidth(100), 40);
}

TEST(SpanningTable, EarlierSpansPushCellsRight) {
  SpanningTable table(cells({10, 10, 10}), {{{2, 2}, {1, 1}}, {{1, 1}}});
  EXPECT_EQ(table.placements()[2], (P{1, 2, 1, 1}));
  EXPECT_EQ(table.columns(), 3);
}

TEST(SpanningTable, RightToLeftStartsAtTheRightEdge) {
  SpanningTable table(cells({10, 10, 10}), {{{2, 1}, {1, 1}}, {{1, 1}}});
  table.setLayoutDirection(Qt::RightToLeft);
  table.show();
  table.resize(300, table.heightForWidth(300));
  EXPECT_EQ(at(table, 0), QRect(100, 0, 200, 10));  // right edge with column 0's
  EXPECT_EQ(at(table, 1), QRect(0, 0, 100, 10));
  EXPECT_EQ(at(table, 2), QRect(200, 10, 100, 10));
}

// Imported tables may hold any span and any number of cells: nothing is
// raised, the spans are clamped and the counts matched, each with a notice.
TEST(SpanningTable, MendsWhatAnImportedTableHolds) {
  SpanningTable clamped(cells({10, 10}), {{{0, 1}, {1, 5000}}});
  EXPECT_EQ(clamped.placements(), (std::vector<P>{{0, 0, 1, 1}, {0, 1, 1, 1024}}));
  EXPECT_EQ(clamped.notice(), "Some cell spans were outside 1 to 1024 and were clamped.");
  EXPECT_TRUE(clamped.findChild<QLabel*>("tableNotice"));

  SpanningTable fewer(cells({10, 10, 10}), {{{1, 1}}});
  EXPECT_EQ(fewer.placements(), (std::vector<P>{{0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
  EXPECT_NE(fewer.notice().indexOf("do not match"), -1);
  SpanningTable more(cells({10}), {{{1, 1}, {1, 1}}, {{1, 1}}});
  EXPECT_EQ(more.placements().size(), 1u);

  std::vector<std::pair<int64_t, int64_t>> wide(5, {1000, 1});
  SpanningTable tooWide(cells({1, 1, 1, 1, 1}), {wide});
  EXPECT_EQ(tooWide.notice(), "This table could not be laid out: table column limit");
  EXPECT_TRUE(tooWide.placements().empty());
  tooWide.resize(300, tooWide.heightForWidth(300));
  EXPECT_GT(tooWide.height(), 0);
}

}  // namespace
