// The source view: rows without breaks, Tavrel colours, line state that
// follows the text and not the scroll history, splitting once per text, and
// selection across rows.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QClipboard>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include "interface/theme.h"
#include "viewer/source/source.h"

namespace {

using velmar::viewer::sourceLines;
using velmar::viewer::SourceView;

QStringList rows(const SourceView& view) {
  QStringList out;
  const QTextDocument* document = view.textView()->document();
  if (document->isEmpty()) return out;
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

// The colour at a position of a row, none when the row colour shows.
std::optional<QRgb> colourAt(const SourceView& view, int row, int column) {
  const QTextBlock block = view.textView()->document()->findBlockByNumber(row);
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    if (column >= range.start && column < range.start + range.length) return range.format.foreground().color().rgba();
  }
  return std::nullopt;
}

TEST(SourceLines, KeepEachBreakAndNoEmptyTail) {
  const struct {
    std::u16string text;
    std::vector<std::u16string_view> lines;
  } cases[] = {
      {u"", {}},
      {u"a\r\nb\rc\nd", {u"a\r\n", u"b\r", u"c\n", u"d"}},
      {u"a\n\n", {u"a\n", u"\n"}},
      {u"\r\n", {u"\r\n"}},
      {u"x\n", {u"x\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceLines(c.text), c.lines);
}

TEST(SourceView, RowsHaveNoBreaks) {
  SourceView empty("");
  EXPECT_TRUE(empty.lines().empty());
  EXPECT_TRUE(rows(empty).isEmpty());
  SourceView mixed("a\r\nb\rc\nd");
  EXPECT_EQ(rows(mixed), (QStringList{"a", "b", "c", "d"}));
  SourceView doubled("a\n\n");
  EXPECT_EQ(rows(doubled), (QStringList{"a", ""}));
}

TEST(SourceView, ColoursTavrelRows) {
  SourceView view("title \"Report\"\n-- a comment \"x\n{ count 12 }");
  EXPECT_EQ(colourAt(view, 0, 0), 0xFF175D56u);        // name
  EXPECT_EQ(colourAt(view, 0, 5), std::nullopt);       // plain: the row colour
  EXPECT_EQ(colourAt(view, 0, 6), 0xFF8B3B20u);        // string, quotes included
  EXPECT_EQ(colourAt(view, 0, 13), 0xFF8B3B20u);
  EXPECT_EQ(colourAt(view, 1, 0), 0xFF667466u);        // comment to the end
  EXPECT_EQ(colourAt(view, 1, 14), 0xFF667466u);
  EXPECT_EQ(colourAt(view, 2, 0), 0xFF62666Bu);        // punctuation
  EXPECT_EQ(colourAt(view, 2, 8), 0xFF7651A1u);        // number
  EXPECT_EQ(view.textView()->palette().color(QPalette::Base).rgba(), 0xFFFAFAF8u);
}

// A string left open colours the lines below it, however the view was
// scrolled before they came into view; the colours follow each line's start
// state, not the order rows were last drawn in.
TEST(SourceView, OpenStringColoursFollowTheText) {
  QString text = "note \"opens here\n";
  for (int i = 0; i < 300; ++i) text += "inside the string " + QString::number(i) + "\n";
  text += "ends\" key \"v\"\n";
  for (int i = 0; i < 300; ++i) text += "key" + QString::number(i) + " \"v\"\n";
  SourceView view(text);
  view.resize(600, 300);
  view.show();
  QScrollBar* bar = view.textView()->verticalScrollBar();
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  bar->setValue(bar->maximum() / 3);
  QApplication::processEvents();
  bar->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(colourAt(view, 150, 0), 0xFF8B3B20u);
  EXPECT_EQ(colourAt(view, 301, 0), 0xFF8B3B20u);  // "ends\"" closes the string
  EXPECT_EQ(colourAt(view, 301, 6), 0xFF175D56u);  // back in key position
  EXPECT_EQ(colourAt(view, 400, 0), 0xFF175D56u);
  // Editing a line above changes the colours below it.
  view.setSource(QString(text).replace("note \"opens here", "note \"closed\""));
  EXPECT_EQ(colourAt(view, 150, 0), 0xFF175D56u);
}

// Every row is 1.5 times the 14-pixel font high, also after a new text,
// and the rows stand that far apart on screen.
TEST(SourceView, RowsAreOneAndAHalfTimesTheFontHigh) {
  SourceView view("title \"Report\"\n-- note\n{ count 12 }");
  view.resize(400, 300);
  view.show();
  QApplication::processEvents();
  const QRect first = view.textView()->cursorRect(QTextCursor(view.textView()->document()->findBlockByNumber(0)));
  const QRect second = view.textView()->cursorRect(QTextCursor(view.textView()->document()->findBlockByNumber(1)));
  EXPECT_EQ(second.top() - first.top(), 21);
  for (const QString& text : {QString(), QString("other\nrows\nhere\n")}) {
    if (!text.isEmpty()) view.setSource(text);
    const QTextDocument* document = view.textView()->document();
    ASSERT_GE(document->blockCount(), 3);
    // The last row also carries the document's bottom margin.
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      const qreal margin = b.next().isValid() ? 0 : document->documentMargin();
      EXPECT_DOUBLE_EQ(document->documentLayout()->blockBoundingRect(b).height(), 21.0 + margin) << b.text().toStdString();
    }
  }
}

// On a dark palette the background and the token colours are dark ones,
// and they change back with the palette; pictured in both.
TEST(SourceView, FollowsTheTheme) {
  for (bool dark : {false, true}) {
    SourceView shown("-- a report\nreport {\n  title \"Quarterly\", count 12,\n  tags [:draft, @people/owner]\n}\n");
    shown.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette());
    shown.resize(420, 160);
    shown.show();
    QApplication::processEvents();
    QDir().mkpath(QString(VELMAR_BUILD_DIR) + "/viewer-shots");
    shown.grab().save(QString(VELMAR_BUILD_DIR) + "/viewer-shots/source-" + (dark ? "dark" : "light") + ".png");
  }
  SourceView view("title \"Report\"");
  view.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, true).palette());
  const QColor base = view.textView()->palette().color(QPalette::Base);
  EXPECT_LT(base.lightness(), 128);
  const std::optional<QRgb> name = colourAt(view, 0, 0);
  ASSERT_TRUE(name);
  EXPECT_NE(*name, 0xFF175D56u);
  EXPECT_GT(QColor::fromRgba(*name).lightness(), base.lightness() + 60);  // readable on the background
  view.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, false).palette());
  EXPECT_EQ(view.textView()->palette().color(QPalette::Base).rgba(), 0xFFFAFAF8u);
  EXPECT_EQ(colourAt(view, 0, 0), 0xFF175D56u);
}

TEST(SourceView, SplitsOncePerText) {
  SourceView view("a\nb\n");
  const std::u16string_view* before = view.lines().data();
  view.setSource("a\nb\n");
  EXPECT_EQ(view.lines().data(), before);
  view.setSource("a\nb\nc");
  EXPECT_EQ(view.lines().size(), 3u);
  EXPECT_EQ(rows(view), (QStringList{"a", "b", "c"}));
}

// A row past the longest shown keeps its start and its end around the
// count of what is left out, a surrogate pair never cut; the line's colours
// and the state it leaves for the next line are those of its whole text.
TEST(SourceView, ALongRowShowsItsEndsAroundWhatIsLeftOut) {
  using velmar::viewer::kLongestRowUnits;
  using velmar::viewer::kLongRowHeadUnits;
  using velmar::viewer::kLongRowTailUnits;
  const QString pair = QString::fromUtf16(u"\U0001F600");
  const struct {
    QString line;
    QString head, left, tail;  // the shown row is head + note + tail; left empty: the row is the line
  } cases[] = {
      {QString(kLongestRowUnits, 'a'), {}, {}, {}},
      {QString(kLongestRowUnits + 1, 'a'), QString(kLongRowHeadUnits, 'a'), "1,001", QString(kLongRowTailUnits, 'a')},
      // A pair across the head's end stays out of it, one character left out.
      {QString(kLongRowHeadUnits - 1, 'h') + pair + QString(2999, 'm') + QString(kLongRowTailUnits, 't'),
       QString(kLongRowHeadUnits - 1, 'h'), "3,000", QString(kLongRowTailUnits, 't')},
      // A pair across the tail's start stays out of it.
      {QString(kLongRowHeadUnits, 'h') + QString(3000, 'm') + pair + QString(kLongRowTailUnits - 1, 't'),
       QString(kLongRowHeadUnits, 'h'), "3,001", QString(kLongRowTailUnits - 1, 't')},
      {QString(kLongRowHeadUnits, 'h') + QString(2'500'000, 'm') + QString(kLongRowTailUnits, 't'),
       QString(kLongRowHeadUnits, 'h'), "2,500,000", QString(kLongRowTailUnits, 't')},
  };
  for (const auto& c : cases) {
    SourceView view(c.line + "\nnext");
    const QStringList shown = rows(view);
    ASSERT_EQ(shown.size(), 2);
    const QString expected =
        c.left.isEmpty() ? c.line : c.head + QString::fromUtf8(" \u2026 ") + c.left + " characters not shown \u2026 " + c.tail;
    EXPECT_EQ(shown[0], expected) << c.line.size();
    EXPECT_EQ(shown[1], "next");
    EXPECT_EQ(view.lines()[0].size(), size_t(c.line.size()) + 1);  // the line itself is kept whole
  }
  // An image line of the notation: the string runs through the note and
  // closes in the tail, so the next row is a key again.
  SourceView image("  image    \"" + QString(3'000'000, 'Q') + "\"\n  title    \"Records\"\n");
  EXPECT_EQ(colourAt(image, 0, 2), 0xFF175D56u);                                  // name
  EXPECT_EQ(colourAt(image, 0, int(kLongRowHeadUnits) + 5), 0xFF8B3B20u);        // in the note: string
  EXPECT_EQ(colourAt(image, 0, rows(image)[0].size() - 1), 0xFF8B3B20u);        // the closing quote
  EXPECT_EQ(colourAt(image, 1, 2), 0xFF175D56u);
  EXPECT_EQ(colourAt(image, 1, 11), 0xFF8B3B20u);
}

TEST(SourceView, SelectsAndCopiesAcrossRows) {
  SourceView view("first \"a\"\r\nsecond\r\n");
  QPlainTextEdit* text = view.textView();
  EXPECT_TRUE(text->isReadOnly());
  text->selectAll();
  text->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "first \"a\"\nsecond");
}

}  // namespace
