// The source view: the text's lines, breaks removed, as the blocks of a
// read-only plain-text editor (which lays out only what comes into view and
// gives the platform's selection and copy menu), coloured by a highlighter
// over one Tavrel scanner. The highlighter keeps each line's start state in
// its block and scans the lines in order, so a string or comment left open
// colours the lines below it whatever the scroll history; a changed line
// rescans only the lines whose start state changes. Rows are 1.5 times the
// font size high; on a dark palette the colours are their dark twins.
#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPlainTextDocumentLayout>
#include <QtWidgets/QVBoxLayout>

#include "viewer/source/source.h"

namespace velmar::viewer {
namespace {

constexpr int kFontSize = 14;
constexpr qreal kLineHeight = 1.5;

QRgb rowColour(bool dark) { return dark ? 0xFFD7DBDF : 0xFF252A2D; }
QRgb background(bool dark) { return dark ? 0xFF1D2124 : 0xFFFAFAF8; }

std::optional<QRgb> tokenColour(TokenKind kind, bool dark) {
  switch (kind) {
    case TokenKind::comment: return dark ? 0xFF93A693 : 0xFF667466;
    case TokenKind::string: return dark ? 0xFFE4A184 : 0xFF8B3B20;
    case TokenKind::number: return dark ? 0xFFC3A8EA : 0xFF7651A1;
    case TokenKind::keyword: return dark ? 0xFF86B4EE : 0xFF255A9B;
    case TokenKind::name: return dark ? 0xFF6CC6BB : 0xFF175D56;
    case TokenKind::meta: return dark ? 0xFFD8A0DE : 0xFF86468C;
    case TokenKind::punctuation: return dark ? 0xFFA9AEB4 : 0xFF62666B;
    case TokenKind::plain: break;
  }
  return std::nullopt;
}

bool darkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

size_t breakLength(std::u16string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[line.size() - 1 - n] == u'\n' || line[line.size() - 1 - n] == u'\r')) ++n;
  return n;
}

bool highSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool lowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Characters (code points) of a run of UTF-16.
size_t characters(std::u16string_view units) {
  size_t n = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (highSurrogate(units[i]) && i + 1 < units.size() && lowSurrogate(units[i + 1])) ++i;
    ++n;
  }
  return n;
}

// 52345678 as "52,345,678".
QString grouped(size_t n) {
  QString digits = QString::number(static_cast<qulonglong>(n));
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(','));
  return digits;
}

// A line's row text. U+2029 would split the row into two blocks; U+2028, its
// twin in every set the grammars use, keeps it one. A line past
// kLongestRowUnits shows its start and its end around a note of what is
// left out: one row of millions of characters (an image in base64) would
// take the layout and the highlighter tens of seconds and gigabytes.
QString rowText(std::u16string_view line) {
  line.remove_suffix(breakLength(line));
  QString row;
  if (line.size() <= kLongestRowUnits) {
    row = QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()));
  } else {
    size_t head = kLongRowHeadUnits, tail = line.size() - kLongRowTailUnits;
    if (highSurrogate(line[head - 1]) && lowSurrogate(line[head])) --head;
    if (lowSurrogate(line[tail]) && highSurrogate(line[tail - 1])) ++tail;
    row = QString::fromUtf16(line.data(), static_cast<qsizetype>(head));
    row += QString(" \u2026 %1 characters not shown \u2026 ").arg(grouped(characters(line.substr(head, tail - head))));
    row += QString::fromUtf16(line.data() + tail, static_cast<qsizetype>(line.size() - tail));
  }
  row.replace(QChar(0x2029), QChar(0x2028));
  return row;
}

}  // namespace

std::vector<std::u16string_view> sourceLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (end < text.size()) end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

// Rows kLineHeight times the font size high. The plain-text layout stacks
// blocks by their bounding rectangles and ignores block line heights, so
// each block answers the height of its lines at the row height, and its
// lines are placed centred in their rows.
class RowLayout : public QPlainTextDocumentLayout {
 public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    QRectF bounds = QPlainTextDocumentLayout::blockBoundingRect(block);
    QTextLayout* layout = block.layout();
    if (!block.isVisible() || !layout || layout->lineCount() == 0) return bounds;
    const qreal row = kLineHeight * kFontSize;
    for (int i = 0; i < layout->lineCount(); ++i) {
      QTextLine line = layout->lineAt(i);
      const QPointF at(line.position().x(), i * row + (row - line.height()) / 2);
      if (line.position() != at) line.setPosition(at);
    }
    const qreal margin = block.next().isValid() ? 0 : document()->documentMargin();
    bounds.setHeight(layout->lineCount() * row + margin);
    return bounds;
  }
};

}  // namespace

class SourceView::Highlighter : public QSyntaxHighlighter {
 public:
  explicit Highlighter(QTextDocument* document)
      : QSyntaxHighlighter(document), scanner_(*grammarForPath("document.tvrl")) {}

  bool dark = false;

 protected:
  void highlightBlock(const QString& text) override {
    const int previous = previousBlockState();
    scanner_.state = previous < 0 ? 0 : static_cast<uint32_t>(previous);
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    for (const Token& token : scanner_.scan(line)) {
      const std::optional<QRgb> colour = tokenColour(token.kind, dark);
      if (colour) setFormat(token.start, token.length(), QColor::fromRgba(*colour));
    }
    setCurrentBlockState(static_cast<int>(scanner_.state));
  }

 private:
  Scanner scanner_;
};

SourceView::SourceView(const QString& source, QWidget* parent) : QWidget(parent), view_(new QPlainTextEdit(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view_);
  auto* document = new QTextDocument(view_);
  document->setDocumentLayout(new RowLayout(document));
  view_->setDocument(document);
  view_->setReadOnly(true);
  view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setAccessibleName("Source");
  view_->setFrameShape(QFrame::NoFrame);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(kFontSize);
  view_->setFont(font);
  view_->setBackgroundVisible(false);
  highlighter_ = new Highlighter(view_->document());
  applyColours();
  setSource(source);
}

void SourceView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && darkPalette(palette()) != highlighter_->dark) applyColours();
}

void SourceView::applyColours() {
  const bool dark = darkPalette(palette());
  QPalette colours = view_->palette();
  colours.setColor(QPalette::Base, QColor::fromRgba(background(dark)));
  colours.setColor(QPalette::Text, QColor::fromRgba(rowColour(dark)));
  view_->setPalette(colours);
  if (highlighter_->dark != dark) {
    highlighter_->dark = dark;
    highlighter_->rehighlight();
  }
}



SourceView::~SourceView() = default;

void SourceView::setSource(const QString& source) {
  if (!lines_.empty() && source == source_) return;
  source_ = source;
  // Views into the view's own copy, which lives as long as they do.
  lines_ = sourceLines(std::u16string_view(reinterpret_cast<const char16_t*>(source_.constData()),
                                           static_cast<size_t>(source_.size())));
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(lines_.size()));
  for (std::u16string_view line : lines_) rows.push_back(rowText(line));
  view_->setPlainText(rows.join(QChar('\n')));
}

}  // namespace velmar::viewer
