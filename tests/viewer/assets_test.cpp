// The viewer's own assets: the default presentation holds one view that
// draws any subject, and each vocabulary view draws the built-in kind it
// is over through the presentation library and passes the output checks.
#include <gtest/gtest.h>

#include <QtCore/QDir>

#include "tests/viewer/support.h"

namespace viewer_test {
namespace {

TEST(Assets, DefaultPresentationIsOneViewThatDrawsAnySubject) {
  ProseNode view = defaultViewOf(defaultPresentation());
  EXPECT_TRUE(ProseDocument::isView(view));
  for (const char* subject : {"s { title \"T\", n 1, list [ 1, 2 ], nested { a \"b\" } }", "s { }", "s { x 0.5 }"}) {
    ProseDocumentPtr d;
    EXPECT_EQ(failureOf([&] { d = load(subject); }), "") << subject;
  }
}

std::vector<std::pair<std::string, std::string>> vocabularyAssets() {
  std::vector<std::pair<std::string, std::string>> assets;
  QDir dir(QString(VELMAR_ASSETS) + "/vocab");
  for (const QString& name : dir.entryList({"*.tvrl"}, QDir::Files, QDir::Name))
    assets.emplace_back("assets/vocab/" + name.toStdString(), asset("vocab/" + name.toStdString()));
  return assets;
}

// The first table block among `blocks` and their children, depth first.
std::optional<ProseNode> firstTableIn(const std::vector<ProseNode>& blocks, int depth = 0) {
  for (const ProseNode& b : blocks) {
    if (b.field("block").text() == "table") return b;
    if (depth < 8) {
      if (auto inner = firstTableIn(b.field("children").items(), depth + 1)) return inner;
    }
  }
  return std::nullopt;
}

// The cell texts of the document's first table, row by row.
std::vector<std::vector<std::string>> firstTable(const ProseDocument& d) {
  std::vector<std::vector<std::string>> rows;
  const std::optional<ProseNode> table = firstTableIn(d.readable().field("content").items());
  if (!table) return rows;
  for (const ProseNode& row : table->field("children").items()) {
    std::vector<std::string> cells;
    for (const ProseNode& cell : row.field("children").items()) {
      std::string text;
      for (const ProseNode& b : cell.field("children").items()) text += b.field("content").plain();
      cells.push_back(text);
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

TEST(Assets, SpreadsheetsPreviewThroughTheirVocabularyView) {
  const std::string sales = asset("sales.tvrl");
  const std::vector<std::string> relevant = relevantVocabularies(sales, vocabularyAssets());
  ASSERT_FALSE(relevant.empty());
  ProseDocumentPtr d;
  ASSERT_EQ(failureOf([&] { d = load(sales, relevant); }), "");
  EXPECT_EQ(d->notice(), std::nullopt);
  EXPECT_NE(d->output().find("North"), std::string::npos);
  EXPECT_NE(d->output().find("1240"), std::string::npos) << d->output();
  EXPECT_NE(d->output().find("\"Region\""), std::string::npos);
  // A section named by the sheet, the right way round: the headers, then
  // one row per sheet row.
  EXPECT_NE(d->output().find("\"Regions\""), std::string::npos);
  const std::vector<std::vector<std::string>> rows = firstTable(*d);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Region", "Q1", "Q2", "Q3", "Q4"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"North", "1240", "1310", "1395", "1502"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"West", "760", "805", "842", "901"}));
}

// Columns stand in the order of their "at", not of their keys; a sheet
// without identities has the rows of column A; a short column leaves its
// cell empty.
TEST(Assets, SpreadsheetColumnsFollowTheirPlaces) {
  const std::string sheet =
      "book {\n  conforms -> @vocab/spreadsheet/v0\n  title \"Book\"\n  sheets { one { ordinal 0, rows 3, title \"One\", "
      "columns { B { at 1, header \"Count\", type :number, values [ 5, 6 ] }, "
      "A { at 0, header \"Name\", type :text, values [ \"x\", \"y\", \"z\" ] } } } }\n}\n";
  ProseDocumentPtr d;
  ASSERT_EQ(failureOf([&] { d = load(sheet, relevantVocabularies(sheet, vocabularyAssets())); }), "");
  EXPECT_EQ(firstTable(*d), (std::vector<std::vector<std::string>>{
                                {"Name", "Count"}, {"x", "5"}, {"y", "6"}, {"z", ""}}));
}

}  // namespace
}  // namespace viewer_test
