// The source view: the text's lines, breaks removed, as the blocks of a
// read-only plain-text editor (which lays out only what comes into view and
// gives the platform's selection and copy menu), coloured by a highlighter
// over one Tavrel scanner. The highlighter keeps each line's start state in
// its block and scans the lines in order, so a string or comment left open
// colours the lines below it whatever the scroll history; a changed line
// rescans only the lines whose start state changes.
#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "viewer/source/source.h"

namespace velmar::viewer {
namespace {

constexpr QRgb kRowColour = 0xFF252A2D;
constexpr QRgb kBackground = 0xFFFAFAF8;

std::optional<QRgb> tokenColour(TokenKind kind) {
  switch (kind) {
    case TokenKind::comment: return 0xFF667466;
    case TokenKind::string: return 0xFF8B3B20;
    case TokenKind::number: return 0xFF7651A1;
    case TokenKind::keyword: return 0xFF255A9B;
    case TokenKind::name: return 0xFF175D56;
    case TokenKind::meta: return 0xFF86468C;
    case TokenKind::punctuation: return 0xFF62666B;
    case TokenKind::plain: break;
  }
  return std::nullopt;
}

size_t breakLength(std::u16string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[line.size() - 1 - n] == u'\n' || line[line.size() - 1 - n] == u'\r')) ++n;
  return n;
}

// A line's row text. U+2029 would split the row into two blocks; U+2028, its
// twin in every set the grammars use, keeps it one.
QString rowText(std::u16string_view line) {
  QString row = QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size() - breakLength(line)));
  row.replace(QChar(0x2029), QChar(0x2028));
  return row;
}

}  // namespace

std::vector<std::u16string> sourceLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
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

class SourceView::Highlighter : public QSyntaxHighlighter {
 public:
  explicit Highlighter(QTextDocument* document)
      : QSyntaxHighlighter(document), scanner_(*grammarForPath("document.tvrl")) {}

 protected:
  void highlightBlock(const QString& text) override {
    const int previous = previousBlockState();
    scanner_.state = previous < 0 ? 0 : static_cast<uint32_t>(previous);
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    for (const Token& token : scanner_.scan(line)) {
      const std::optional<QRgb> colour = tokenColour(token.kind);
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
  view_->setReadOnly(true);
  view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setAccessibleName("Source");
  view_->setFrameShape(QFrame::NoFrame);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(14);
  view_->setFont(font);
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Base, QColor::fromRgba(kBackground));
  palette.setColor(QPalette::Text, QColor::fromRgba(kRowColour));
  view_->setPalette(palette);
  view_->setBackgroundVisible(false);
  highlighter_ = new Highlighter(view_->document());
  setSource(source);
}

SourceView::~SourceView() = default;

void SourceView::setSource(const QString& source) {
  if (!lines_.empty() && source == source_) return;
  source_ = source;
  lines_ = sourceLines(std::u16string_view(reinterpret_cast<const char16_t*>(source.utf16()),
                                           static_cast<size_t>(source.size())));
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(lines_.size()));
  for (const std::u16string& line : lines_) rows.push_back(rowText(line));
  view_->setPlainText(rows.join(QChar('\n')));
}

}  // namespace velmar::viewer
