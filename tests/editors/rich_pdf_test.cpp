// The rich document's PDF over hand-made views, read back with poppler's
// and qpdf's tools: page format and metadata, embedded fonts, notes and
// their outline, Arabic and emoji text, links, alignment and indents, table
// headers on every page, and the refusals.
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editors/rich/rich.h"
#include "interface/values.h"
#include "platform/future.h"
#include "tests/support/child_process.h"

namespace {

using rt::Value;

Value T(const std::string& s) { return Value::text(s); }
Value L(std::initializer_list<Value> items) { return Value::list(items); }
Value B(bool b) { return Value::boolean(b); }
Value N(int64_t n) { return Value::native(n); }

// Tests fill this by position, so the order of the members matters: {"bold", "", false, true} is a
// bold run with no target that is not preserved.
struct Run {
  std::string text;
  std::string target = "";
  bool preserved = false;
  bool bold = false;
  std::string family = "";
};
// The slot after the target says "link" when there is a target and is empty otherwise, so the two
// always agree. The last slot marks content that the document keeps but cannot edit as text.
Value run(const Run& r) {
  return L({T(r.text), B(r.bold), B(false), B(false), B(false), T(""), T(r.target), T(r.target.empty() ? "" : "link"),
            T(r.family), T(""), B(r.preserved)});
}

// Every member has a default, so a test names just what matters to it. Designated initializers
// must follow the order of declaration, so moving a member breaks the calls below.
struct Shape {
  std::string kind = "paragraph";
  std::vector<Run> runs = {};
  std::vector<Value> children = {};
  std::string align = "";
  int64_t indent = 0;
  std::vector<std::string> labels = {};
  std::string name = "";
  int64_t columns = 1;
  Value figure = L({});
  Value contents = L({});
};
Value block(const Shape& s) {
  rt::ValueList runs, labels;
  for (const Run& r : s.runs) runs.push_back(run(r));
  for (const std::string& l : s.labels) labels.push_back(T(l));
  // The slots are read by position. All blocks share one path, a section gets level 1 and other
  // kinds 0, and a cell spans the given columns and one row. The contents come before the figure
  // here, the reverse of their order in Shape.
  return L({L({T("report"), T("content")}), T(s.kind), Value::list(std::move(runs)), Value::list(rt::ValueList(s.children)),
            B(false), T(s.align), N(s.kind == "section" ? 1 : 0), N(s.indent), T(""), Value::list(std::move(labels)),
            T(s.name), B(false), L({N(s.columns), N(1)}), T(""), s.contents, s.figure});
}
Value para(const std::string& text, const std::string& align = "") { return block({.runs = {{text}}, .align = align}); }

// The title is fixed, and the metadata test looks for it. The last slot holds the document's
// default family and size; an empty text leaves the choice to the export.
Value document(std::vector<Value> blocks, const std::string& direction = "ltr", Value notes = L({}),
               const std::string& family = "") {
  return L({T("Quarterly report"), Value::list(rt::ValueList(blocks)), T(direction), notes, L({T(family), T("")})});
}

std::string assetFile(const std::string& name) { return std::string(VELMAR_BUILD_DIR) + "/workspace/assets/" + name; }

// The bytes of the export, or its failure's message.
struct Exported {
  QByteArray bytes;
  std::optional<std::string> failure;
};
// The events are processed in turns of at most 20 ms while the export runs, so work that is
// delivered through this thread's event loop can finish. Blocking on the future here could wait
// forever. A ui::UiError becomes the failure text; other exceptions go on to the test framework.
Exported exportPdf(const Value& view, std::map<std::string, QByteArray> pictures = {}) {
  QFuture<QByteArray> future = editors::documentPdf(view, std::move(pictures), assetFile);
  while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  try {
    return {platform::resultOf(future), std::nullopt};
  } catch (const ui::UiError& e) {
    return {{}, std::string(e.what())};
  }
}

class RichPdf : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without these tools reports
  // skipped tests and not failed ones.
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdffonts", "pdftotext", "qpdf"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(dir_.isValid());
  }

  // Writes the export and runs a tool on it; its standard output.
  QString tool(const QByteArray& pdf, const QString& program, QStringList arguments, int* status = nullptr) {
    // Each call writes the same file again in the test's own temporary directory, so every tool
    // reads exactly the bytes it was given.
    QString path = dir_.filePath("out.pdf");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // The file is closed before the tool starts, so that buffered bytes have reached it.
    file.close();
    // FILE stands for the path in the argument lists and is replaced wherever it occurs in an
    // argument.
    arguments.replaceInStrings("FILE", path);
    std::vector<std::string> words;
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    const test_support::ToolRun run = test_support::runTool(program.toStdString(), words, std::chrono::seconds(30));
    EXPECT_TRUE(run.finished);
    if (status) *status = run.exitCode;
    // The error output is appended to the standard output, so a search for WARNING covers both.
    return QString::fromStdString(run.output + run.errors);
  }
  // The layout option keeps columns side by side, as the table test needs. Compatibility
  // normalization turns ligatures and Arabic presentation forms back into plain letters, so the
  // text can be compared with what was put in.
  QString text(const QByteArray& pdf) {
    return tool(pdf, "pdftotext", {"-layout", "FILE", "-"}).normalized(QString::NormalizationForm_KC);
  }
  QByteArray exported(const Value& view) {
    Exported e = exportPdf(view);
    EXPECT_FALSE(e.failure) << *e.failure;
    return e.bytes;
  }
  // Left and right edges of the words of a one-page PDF.
  std::vector<std::pair<QString, std::pair<double, double>>> words(const QByteArray& pdf) {
    QString html = tool(pdf, "pdftotext", {"-bbox", "FILE", "-"});
    // The three groups are the left edge, the right edge and the word; the vertical positions are
    // matched but not kept. The edges are in points from the left of the page. Words of several
    // pages would run together without a page number, hence the limit to one page.
    static const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    std::vector<std::pair<QString, std::pair<double, double>>> out;
    for (const QRegularExpressionMatch& m : word.globalMatch(html))
      out.push_back({m.captured(3), {m.captured(1).toDouble(), m.captured(2).toDouble()}});
    return out;
  }

  QTemporaryDir dir_;
};

TEST_F(RichPdf, EmptyDocumentIsOneA4PageWithItsMetadataAndEmbeddedSerif) {
  QByteArray pdf = exported(document({}));
  ASSERT_TRUE(pdf.startsWith("%PDF"));
  QString info = tool(pdf, "pdfinfo", {"FILE"});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595.28 x 841.89 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+Velmar\\n")));
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Quarterly report\\n")));
  QString fonts = tool(pdf, "pdffonts", {"FILE"});
  EXPECT_TRUE(fonts.contains(QRegularExpression("NotoSerif-Regular\\s+CID TrueType\\s+Identity-H\\s+yes"))) << fonts.toStdString();
  // The status starts at -1, so a zero can only come from the tool. qpdf also ends with a nonzero
  // status for warnings.
  int status = -1;
  QString check = tool(pdf, "qpdf", {"--check", "FILE"}, &status);
  EXPECT_EQ(status, 0) << check.toStdString();
  EXPECT_FALSE(check.contains("WARNING")) << check.toStdString();
  // The page number is the sole text on the page.
  EXPECT_EQ(text(pdf).trimmed(), "1");
}

TEST_F(RichPdf, NotesArabicEmojiAndLinksAreExtractable) {
  Value noteBlocks = L({para("The note's own text.")});
  // A note is its key, its title and its own list of blocks.
  Value notes = L({L({T("notes.one"), T("Source"), noteBlocks})});
  QByteArray pdf = exported(document({block({.runs = {{"Growth"}, {"[1]"}, {" "}, {"home", "https://velmar.example/a"}}}),
                                      para("مرحبا بالعالم"), para("Party 😀 time")},
                                     "ltr", notes));
  // "Growth" and "[1]" are separate runs, and finding "Growth[1]" shows that no gap was put
  // between them.
  QString all = text(pdf);
  for (const char* expected : {"Growth[1]", "Notes", "[1]", "Source", "The note's own text.", "مرحبا", "😀"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
  QString fonts = tool(pdf, "pdffonts", {"FILE"});
  for (const char* font : {"NotoNaskhArabic", "NotoColorEmoji"}) EXPECT_TRUE(fonts.contains(font)) << font;
  // The whole output must parse as JSON. If the tool added a message, parsing would give an empty
  // object, and the size check below would stop the test.
  QJsonObject json = QJsonDocument::fromJson(tool(pdf, "qpdf", {"--json", "--json-key=outlines", "FILE"}).toUtf8()).object();
  QJsonArray outlines = json["outlines"].toArray();
  ASSERT_EQ(outlines.size(), 1);
  EXPECT_EQ(outlines[0].toObject()["title"].toString(), "Notes");
  // The address is not part of the visible text, which is just "home", so it is looked for among
  // the link annotations.
  EXPECT_TRUE(tool(pdf, "pdfinfo", {"-url", "FILE"}).contains("https://velmar.example/a"));
  int status = -1;
  QString check = tool(pdf, "qpdf", {"--check", "FILE"}, &status);
  EXPECT_EQ(status, 0) << check.toStdString();
  EXPECT_FALSE(check.contains("WARNING")) << check.toStdString();
}

// A sans document is set in a sans face and its mono runs in a mono face,
// each embedded; the serif only serves the page numbers.
TEST_F(RichPdf, SansAndMonoFamiliesEmbedSansAndMonoFaces) {
  QByteArray pdf = exported(document({block({.runs = {{"Quarterly field notes"}, {"bold", "", false, true}}}),
                                      block({.runs = {{"mono text", "", false, false, "mono"}}})},
                                     "ltr", L({}), "sans"));
  QString fonts = tool(pdf, "pdffonts", {"FILE"});
  // Several face names are accepted because the sans and mono families may resolve to different
  // fonts from one machine to another. The last column matched, "yes", says that the font is
  // embedded.
  static const QRegularExpression sans("(Helvetica|LiberationSans|NotoSans)-Regular\\s+CID TrueType\\s+Identity-H\\s+yes");
  static const QRegularExpression sansBold("(Helvetica|LiberationSans|NotoSans)-Bold\\s");
  static const QRegularExpression mono("(Courier|LiberationMono|NotoSansMono|DejaVuSansMono)(-Regular)?\\s+CID TrueType");
  EXPECT_TRUE(fonts.contains(sans)) << fonts.toStdString();
  EXPECT_TRUE(fonts.contains(sansBold)) << fonts.toStdString();
  EXPECT_TRUE(fonts.contains(mono)) << fonts.toStdString();
  EXPECT_TRUE(text(pdf).contains("Quarterly field notes"));
}

TEST_F(RichPdf, AlignmentFollowsTheDirectionAndIndentsTakeTheStartSide) {
  // The page is 595.28 pt wide with margins of 48, so the right edge lies at 595.28 - 48 = 547.28.
  // A quotation is set in 16 more on its start side: 64 in ltr, 531.28 in rtl. An indent of 20
  // adds to that, 84, and a negative one counts as none. "start" and "end" follow the direction,
  // while "left" stays left.
  struct Case {
    std::string direction;
    Shape shape;
    double left, right;  // expected edges of the word, within 2 pt; NaN when free
  } cases[] = {
      {"ltr", {.runs = {{"Word"}}, .align = "start"}, 48, NAN},
      {"ltr", {.runs = {{"Word"}}, .align = "end"}, NAN, 547.28},
      {"rtl", {.runs = {{"Word"}}, .align = "start"}, NAN, 547.28},
      {"rtl", {.runs = {{"Word"}}, .align = "end"}, 48, NAN},
      {"rtl", {.runs = {{"Word"}}, .align = "left"}, 48, NAN},
      {"ltr", {.kind = "quotation", .runs = {{"Word"}}, .indent = -1}, 64, NAN},
      {"ltr", {.kind = "quotation", .runs = {{"Word"}}, .indent = 20}, 84, NAN},
      {"rtl", {.kind = "quotation", .runs = {{"Word"}}}, NAN, 531.28},
  };
  for (const Case& c : cases) {
    auto found = words(exported(document({block(c.shape)}, c.direction)));
    ASSERT_FALSE(found.empty());
    // The page number is a word too, so the first one found is checked to be the block's.
    auto [name, edges] = found.front();
    EXPECT_EQ(name, "Word");
    // A free edge is skipped, because no comparison with NaN can succeed.
    if (!std::isnan(c.left)) {
      EXPECT_NEAR(edges.first, c.left, 2) << c.direction << " " << c.shape.align;
    }
    if (!std::isnan(c.right)) {
      EXPECT_NEAR(edges.second, c.right, 2) << c.direction << " " << c.shape.align;
    }
  }
}

TEST_F(RichPdf, ListsSectionsAndTablesFlowOverPagesWithHeadersRepeated) {
  std::vector<Value> rows;
  // The header row has the same kind as the other rows; its cells are what make it a header.
  Value header = block({.kind = "table-row",
                        .children = {block({.kind = "table-header", .runs = {{"Region"}}}),
                                     block({.kind = "table-header", .runs = {{"Amount"}}})}});
  rows.push_back(header);
  // Eighty rows are too many for one A4 page, so the table has to break.
  for (int i = 0; i < 80; ++i)
    rows.push_back(block({.kind = "table-row",
                          .children = {block({.kind = "table-cell", .runs = {{"North " + std::to_string(i)}}}),
                                       block({.kind = "table-cell", .runs = {{std::to_string(i * 10)}}})}}));
  // The labels belong to the list and match its items by position.
  Value list = block({.kind = "list",
                      .children = {block({.kind = "list-item", .runs = {{"first"}}}),
                                   block({.kind = "list-item", .runs = {{"second"}}})},
                      .labels = {"1.", "2."}});
  Value table = block({.kind = "table", .children = rows, .name = "Sales"});
  QByteArray pdf = exported(document({block({.kind = "section", .runs = {{"Overview"}}}), list, table}));
  QString info = tool(pdf, "pdfinfo", {"FILE"});
  QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
  ASSERT_TRUE(pages.hasMatch());
  // This stops the test before page 2 is read from the list below.
  ASSERT_GE(pages.captured(1).toInt(), 2);
  // pdftotext ends each page with a form feed, so the empty part after the last one is dropped.
  QStringList pageTexts = text(pdf).split('\f', Qt::SkipEmptyParts);
  EXPECT_TRUE(pageTexts[0].contains(QRegularExpression("1\\.\\s+first")));
  EXPECT_TRUE(pageTexts[0].contains(QRegularExpression("2\\.\\s+second")));
  EXPECT_TRUE(pageTexts[0].contains("Sales"));
  for (int p = 0; p < 2; ++p) {
    EXPECT_TRUE(pageTexts[p].contains(QRegularExpression("Region\\s+Amount"))) << p;
    EXPECT_TRUE(pageTexts[p].contains(QRegularExpression("\\s" + QString::number(p + 1) + "\\s*$"))) << p;  // the footer
  }
}

TEST_F(RichPdf, RefusesWhatItCannotShowFaithfully) {
  QImage gifSource(4, 4, QImage::Format_RGB32);
  QByteArray bmp;
  {
    // The inner block ends the buffer's life before its bytes are used as a picture.
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    gifSource.save(&buffer, "BMP");
  }
  // The key is looked up in the pictures given to the export. "missing" is not among them, while
  // "bitmap" is, so that case gets as far as the check of the picture's type.
  auto figure = [](const std::string& key, const std::string& type) {
    return block({.kind = "figure", .figure = L({T(key), T(type), T(""), T("200"), T("100"), T(""), B(false)})});
  };
  // Rows of 3 and 2 cells in one table are refused as merged cells, although no cell has a span.
  auto row = [](int cells) {
    std::vector<Value> children;
    for (int i = 0; i < cells; ++i) children.push_back(block({.kind = "table-cell", .runs = {{"c"}}}));
    return block({.kind = "table-row", .children = children});
  };
  // Here the row is alone, so the refusal can come only from the cell's span of 2 columns.
  Value spanned = block({.kind = "table-row", .children = {block({.kind = "table-cell", .runs = {{"c"}}, .columns = 2})}});
  struct Case {
    Value block;
    std::string message;
  } cases[] = {
      {block({.kind = "code", .runs = {{"x"}}}), "PDF export does not yet support code blocks."},
      {figure("missing", "image/png"), "PDF export of figures that are not stored pictures is not available yet."},
      {figure("bitmap", "image/bmp"), "PDF export supports PNG and JPEG pictures; this one is image/bmp."},
      {block({.kind = "table", .children = {row(3), row(2)}}), "PDF export of merged table cells is not available yet."},
      {block({.kind = "table", .children = {spanned}}), "PDF export of merged table cells is not available yet."},
      {block({.runs = {{"[preserved content]", "", true}}}), "This document contains inline content PDF cannot render yet."},
      {block({.kind = "contents", .contents = L({L({T("[preserved content]"), L({}), N(1)})})}),
       "This document contains inline content PDF cannot render yet."},
      {para("Price 中"), "PDF needs a font for \u201c中\u201d. The document has not been changed."},
  };
  for (const Case& c : cases) {
    Exported e = exportPdf(document({c.block}), {{"bitmap", bmp}});
    ASSERT_TRUE(e.failure) << c.message;
    // The whole message is compared, since it is shown to the user; for the missing font it names
    // just the one character and not the text around it.
    EXPECT_EQ(*e.failure, c.message);
  }
  // The words typed by the user, controls and a table without rows pass.
  Exported typed = exportPdf(document({para("[preserved content]\x01"), block({.kind = "table", .name = "Unseen"})}));
  // The same words as in the refused case pass here because the run is not marked as preserved:
  // the mark decides, not the text.
  ASSERT_FALSE(typed.failure) << *typed.failure;
  QString all = text(typed.bytes);
  EXPECT_TRUE(all.contains("[preserved content]"));
  // A table without rows draws nothing, not even its name.
  EXPECT_FALSE(all.contains("Unseen"));
}

}  // namespace
