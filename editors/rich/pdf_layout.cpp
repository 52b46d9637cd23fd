// The PDF layout: the view's blocks become elements (paragraphs, spaces,
// conditional breaks, pictures, tables), which flow over A4 pages drawn by
// Qt's PDF writer through QTextLayout, with a page number under each page.
// Paragraphs of the body break between lines; table rows and the contents
// of cells stay whole. Nesting is bounded by the copy of the view.
#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "editors/rich/pdf.h"
#include "editors/rich/rich.h"
#include "interface/values.h"

namespace editors::pdf {

namespace {

// Turns a Source into the bytes of a PDF in two stages. Builder walks the block tree recursively
// into a flat list of Elements, while Characters checks the text it is given and gathers the
// emoji. Pages then places that list from top to bottom, keeping the current page and the height
// used on it, and starts a page when the next piece does not fit. Cells are measured and drawn by
// the same routine. Whatever cannot be rendered throws through refuse. Links, the place of the
// notes and the emoji texts are collected in Finish while drawing and passed to finishFile at the
// end.
constexpr double kWidth = 499.28;
// A4 is 595.28 by 841.89 points, and the margins of 48 set in render leave 595.28 - 96 = 499.28 by
// 841.89 - 96 = 745.89. A change of margins or paper must change both constants, since page breaks
// are decided from them and not from the writer.
constexpr double kHeight = 745.89;
// Space inside each edge of a table cell. It is added in measure and rowHeight and taken off again
// before a cell's contents are stacked, so the uses have to stay in step.
constexpr double kPadding = 7;

[[noreturn]] void refuse(const QString& message) { throw ui::UiError(message.toStdString()); }

const QString kSerif = "Noto Serif";
const QString kNaskh = "Noto Naskh Arabic";
const QString kEmoji = "Noto Color Emoji";

// Qt's writer has no built-in PDF fonts and embeds whatever face it draws
// with, and it takes the first family present: left at "Helvetica" alone, a
// system without it would fall through to the serif. So the standard face
// comes first and the faces that stand in for it follow, metric-compatible
// ones before the sans and mono faces of the Debian font packages.
const QStringList kSansFaces = {"Helvetica", "Liberation Sans", "Arimo", "Nimbus Sans", "Noto Sans", "DejaVu Sans"};
const QStringList kMonoFaces = {"Courier", "Liberation Mono", "Cousine", "Nimbus Mono PS", "Noto Sans Mono",
                                "DejaVu Sans Mono"};

// The fonts of a family word; empty for a word that inherits.
QStringList familiesOf(const QString& word) {
  // Every list ends with the serif, Naskh and emoji families, the three that Characters tests
  // against, so a character that passes the check has a family to fall back on whichever word was
  // chosen.
  if (word == "serif") return {kSerif, kNaskh, kEmoji};
  if (word == "sans") return kSansFaces + QStringList{kSerif, kNaskh, kEmoji};
  if (word == "mono") return kMonoFaces + QStringList{kSerif, kNaskh, kEmoji};
  return {};
}

// Declared ahead because the types are recursive: a cell holds Elements, and an Element may hold
// another table.
struct Element;
using Elements = std::vector<Element>;
struct Row {
  std::vector<Elements> cells;
  bool header = false;  // every cell a header: repeated on each page
  bool shaded = false;  // some cell a header
};
struct Table {
  std::vector<Row> rows;
  size_t columns = 0;
};
// One struct serves all kinds, and `kind` decides which fields count: Space and Break read only
// `amount`, Picture reads `image` and `width`, Table reads `table`, and Text uses most of the
// rest.
struct Element {
  enum class Kind { Space, Break, Text, Picture, Table } kind = Kind::Space;
  double amount = 0;  // a space's height, the room a break needs
  QString text;
  QList<QTextLayout::FormatRange> formats;
  QFont font;
  Qt::Alignment align;
  double indent = 0;
  bool fromLeft = false;  // indented from the left whatever the direction
  bool whole = false;     // kept on one page
  bool notesHeading = false;
  std::vector<std::pair<std::pair<int, int>, QString>> links;  // [start, length], address
  QImage image;
  double width = 0;
  // Shared, so copying an Element does not copy its rows; it is null for the other kinds.
  std::shared_ptr<Table> table;
};

Element space(double amount) {
  Element e;
  e.amount = amount;
  return e;
}

// The character check and the emoji the document draws.
class Characters {
 public:
  explicit Characters(const FontFiles& fonts) {
    // Positions of the serif, Naskh and emoji files within the font set, matching the order of the
    // family list in registerFonts. The result codes of coverage follow this order too.
    const size_t roles[3] = {0, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
      fonts_[i].loadFromData(fonts[roles[i]], 12, QFont::PreferNoHinting);
      if (!fonts_[i].isValid()) refuse(QString("The font ") + kFontAssets[roles[i]] + " could not be read.");
    }
  }

  // Refuses text at the first character that none of the three fonts has. Emoji are only flagged
  // here, so the slower split into clusters runs just for text that needs it.
  void check(const QString& text) {
    bool emoji = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      char32_t c = text[i].unicode();
      // A character beyond U+FFFF takes two UTF-16 units and must be looked up as one: D83D DE00
      // becomes U+1F600, and the extra step of `i` passes over the second half.
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        ++i;
      }
      // Spaces, tabs, line breaks and other control characters draw nothing that needs a glyph, so
      // they pass without a font.
      if (c <= 0x20) continue;
      int covered = coverage(c);
      if (covered == 0) {
        refuse(QString::fromUtf8("PDF needs a font for \u201c") + QString::fromUcs4(&c, 1) +
               QString::fromUtf8("\u201d. The document has not been changed."));
      }
      emoji = emoji || covered == 3;
    }
    if (emoji) noteEmoji(text);
  }
  void checkPreserved(const QString& text) {
    if (text.contains("[preserved content]")) refuse("This document contains inline content PDF cannot render yet.");
    check(text);
  }
  // The clusters holding a character only the emoji font has, in the order
  // of their first appearance.
  const std::vector<QString>& emoji() const { return emoji_; }

 private:
  // 1 serif, 2 Naskh, 3 emoji, 0 none.
  int coverage(char32_t c) {
    auto known = coverage_.find(c);
    if (known != coverage_.end()) return known->second;
    int found = 0;
    // The first font that has the character wins, so a result of 3 means that neither the serif
    // nor the Naskh face has it.
    for (int i = 0; i < 3 && !found; ++i)
      if (fonts_[i].supportsCharacter(uint(c))) found = i + 1;
    coverage_.emplace(c, found);
    return found;
  }
  void noteEmoji(const QString& text) {
    // Works by grapheme cluster and not by character, so that a sequence drawn as one sign, such
    // as a flag made of two regional indicators, is kept as a single entry.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (clusters.toNextBoundary() != -1) {
      qsizetype end = clusters.position();
      QString cluster = text.mid(start, end - start);
      start = end;
      bool only = false;
      for (char32_t c : cluster.toUcs4()) only = only || (c > 0x20 && coverage(c) == 3);
      // The set filters out repeats while the vector keeps the order of first appearance, which
      // numberEmoji depends on.
      if (only && seen_.insert(cluster).second) emoji_.push_back(cluster);
    }
  }

  QRawFont fonts_[3];
  std::unordered_map<char32_t, int> coverage_;
  std::set<QString> seen_;
  std::vector<QString> emoji_;
};

// The view's blocks as elements.
class Builder {
 public:
  // Keeps references to the source, the pictures and the checker, which must outlive the builder.
  // The elements it returns do not refer back to it.
  Builder(const Source& source, const std::map<std::string, QByteArray>& pictures, Characters& characters)
      : source_(source), pictures_(pictures), chars_(characters) {
    docFamilies_ = familiesOf(source.family.isEmpty() ? QString("serif") : source.family);
    // A family word that familiesOf does not know gives an empty list, and the document then falls
    // back to serif.
    if (docFamilies_.isEmpty()) docFamilies_ = familiesOf("serif");
    bool ok = false;
    double size = source.defaultSize.toDouble(&ok);
    // Maps the document's default size to 12 points. With a default of 16 the scale is 0.75, so a
    // run of size 24 prints at 18 points. A missing, zero or unreadable default leaves run sizes
    // as they are.
    scale_ = ok && std::isfinite(size) && size > 0 ? 12 / size : 1;
  }

  Elements document() {
    Elements out;
    for (size_t b : source_.body) blockElements(b, QString::fromUtf8("\u2022"), false, out);
    if (source_.notes.empty()) return out;
    Element room;
    room.kind = Element::Kind::Break;
    // Starts a new page unless 100 points remain, so that the heading of the notes does not end up
    // alone at the foot of a page.
    room.amount = 100;
    out.push_back(room);
    Element heading = plain("Notes", 18, true);
    // The flag makes flowText record the page and height where this heading lands, for finishFile.
    heading.notesHeading = true;
    out.push_back(heading);
    out.push_back(space(9));
    for (size_t n = 0; n < source_.notes.size(); ++n) {
      const Note& note = source_.notes[n];
      out.push_back(plain("[" + QString::number(n + 1) + "]", 12, false, docFamilies_));
      out.push_back(space(9));
      if (!note.label.isEmpty()) {
        chars_.checkPreserved(note.label);
        out.push_back(plain(note.label, 12, false, docFamilies_));
        out.push_back(space(9));
      }
      for (size_t b : note.blocks) blockElements(b, "", false, out);
    }
    return out;
  }

 private:
  QFont font(const QStringList& families, double size) const {
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(size);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
  }

  Qt::Alignment alignment(const QString& word) const {
    // Qt mirrors plain left and right alignment in right-to-left text, and AlignAbsolute prevents
    // that. The words "left" and "right" therefore mean the physical side, while "end" is resolved
    // here from the document's direction: left in a right-to-left document. An unknown or empty
    // word acts as "start".
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute, right = Qt::AlignRight | Qt::AlignAbsolute;
    if (word == "center") return Qt::AlignHCenter;
    if (word == "justify") return Qt::AlignJustify;
    if (word == "right") return right;
    if (word == "left") return left;
    if (word == "end") return source_.rtl ? left : right;
    return source_.rtl ? right : left;
  }

  // A fixed text in one style.
  Element plain(const QString& text, double size, bool bold, const QStringList& families = familiesOf("serif")) const {
    Element e;
    e.kind = Element::Kind::Text;
    e.text = text;
    e.font = font(families, size);
    e.font.setBold(bold);
    e.align = alignment("start");
    return e;
  }

  Element text(const Block& b, const QString& prefix, bool cell) {
    double size = cell ? 10 : 12;
    // Headings shrink by 2 points per level within 14 to 22: depth 1 gives 22, depth 3 gives 18,
    // and depth 5 or deeper gives 14.
    if (b.kind == "section") size = std::clamp(22.0 - 2.0 * (b.depth - 1), 14.0, 22.0);
    // The list marker goes in first as unformatted text, so the offsets of the runs below already
    // count it.
    Element e = plain(prefix, size, false, docFamilies_);
    e.whole = cell;
    e.align = alignment(b.align);
    static const QRegularExpression hex("^#[0-9a-fA-F]{6}$");
    for (const Run& run : b.runs) {
      if (run.preserved) refuse("This document contains inline content PDF cannot render yet.");
      chars_.check(run.text);
      QTextCharFormat f;
      QStringList families = familiesOf(run.family);
      if (!families.isEmpty()) f.setFontFamilies(families);
      bool ok = false;
      double runSize = run.size.toDouble(&ok);
      // Only a run's own size is scaled. The fallback `size` is in points already, and scaling it
      // would shrink or enlarge it a second time.
      f.setFontPointSize(ok && std::isfinite(runSize) && runSize > 0 ? runSize * scale_ : size);
      f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(run.italic);
      f.setFontUnderline(run.underline);
      f.setFontStrikeOut(run.strike);
      // Only a colour written as # and six hex digits is used; anything else prints black.
      f.setForeground(hex.match(run.colour).hasMatch() ? QColor(run.colour) : QColor(Qt::black));
      int start = int(e.text.size());
      QString shown = run.text;
      // QTextLayout breaks a line at the line separator, not at a newline. The swap is one
      // character for one, so format and link offsets stay valid.
      shown.replace('\n', QChar::LineSeparator);
      e.text += shown;
      e.formats.append({start, int(shown.size()), f});
      // Other kinds of target still print their text but get no link area.
      if (run.target.startsWith("https://") || run.target.startsWith("http://"))
        e.links.push_back({{start, int(shown.size())}, run.target});
    }
    return e;
  }

  void figure(const Block& b, Elements& out) {
    auto found = b.figure ? pictures_.find(b.pictureKey) : pictures_.end();
    if (found == pictures_.end() || found->second.isEmpty())
      refuse("PDF export of figures that are not stored pictures is not available yet.");
    QBuffer bytes;
    bytes.setData(found->second);
    QImageReader reader(&bytes);
    QByteArray format = reader.format();
    Element e;
    e.kind = Element::Kind::Picture;
    // The format is detected from the bytes themselves; the declared media type appears only in
    // the message.
    if ((format != "png" && format != "jpeg") || !reader.read(&e.image) || e.image.isNull())
      refuse("PDF export supports PNG and JPEG pictures; this one is " + b.mediaType + ".");
    bool ok = false;
    double width = b.width.toDouble(&ok);
    // A picture prints at its given width, capped at the text width: 300 stays 300, 800 becomes
    // 499.28. Without a usable width it fills the text width.
    e.width = ok && std::isfinite(width) && width > 0 ? std::min(width, kWidth) : kWidth;
    out.push_back(std::move(e));
    out.push_back(space(6));
    for (size_t child : b.children) blockElements(child, "", false, out);
    out.push_back(space(9));
  }

  void contents(const Block& b, Elements& out) {
    out.push_back(plain("Contents", 18, true));
    for (const auto& [entry, level] : b.contents) {
      chars_.checkPreserved(entry);
      out.push_back(space(5));
      Element e = plain(entry, 12, false);
      // Each level below the first moves the entry in by 12 points, so level 3 starts at 24.
      // Levels of 1 or less are not indented.
      e.indent = std::max(0, level - 1) * 12.0;
      e.fromLeft = true;
      out.push_back(std::move(e));
    }
    out.push_back(space(12));
  }

  void table(const Block& b, Elements& out) {
    std::vector<const Block*> rows;
    for (size_t child : b.children)
      if (source_.blocks[child].kind == "table-row") rows.push_back(&source_.blocks[child]);
    // A table without rows adds nothing at all, neither its name nor its caption.
    if (rows.empty()) return;
    auto t = std::make_shared<Table>();
    t->columns = rows.front()->children.size();
    for (const Block* row : rows) {
      // Equal row lengths and cells spanning one column and one row are what allow a cell's index
      // to serve as its column number in the measuring and drawing code.
      if (row->children.size() != t->columns) refuse("PDF export of merged table cells is not available yet.");
      for (size_t cell : row->children)
        if (source_.blocks[cell].columns != 1 || source_.blocks[cell].rows != 1)
          refuse("PDF export of merged table cells is not available yet.");
    }
    if (!b.name.isEmpty()) {
      chars_.checkPreserved(b.name);
      out.push_back(plain(b.name, 12, true));
      out.push_back(space(6));
    }
    // Captions go to the surrounding list, not into the table, but are built with cell styling: 10
    // points, a small gap after them, and marked whole so that flowText keeps them on one page.
    for (size_t child : b.children)
      if (source_.blocks[child].kind == "caption") blockElements(child, "", true, out);
    for (const Block* row : rows) {
      Row r;
      // An empty row must not count as a header, which the loop below would otherwise conclude for
      // lack of a cell to say no.
      r.header = !row->children.empty();
      for (size_t cell : row->children) {
        bool header = source_.blocks[cell].kind == "table-header";
        r.header = r.header && header;
        r.shaded = r.shaded || header;
        r.cells.emplace_back();
        // The reference to the last cell stays valid during the recursion, because nested blocks
        // only append to that cell's list and never to `r.cells`.
        blockElements(cell, "", true, r.cells.back());
      }
      t->rows.push_back(std::move(r));
    }
    Element e;
    e.kind = Element::Kind::Table;
    e.table = std::move(t);
    out.push_back(std::move(e));
    out.push_back(space(12));
  }

  void blockElements(size_t at, const QString& marker, bool cell, Elements& out) {
    static const std::set<QString> kinds{"figure",  "paragraph", "section",    "list",       "list-item",
                                         "quotation", "table",   "table-cell", "table-header", "caption",
                                         "term",    "definition", "definition-list", "definitions", "contents"};
    const Block& b = source_.blocks[at];
    // Kinds are checked before anything is added, and an unknown one stops the whole export
    // instead of being dropped silently from the result.
    if (!kinds.count(b.kind)) refuse("PDF export does not yet support " + b.kind + " blocks.");
    if (b.kind == "figure") return figure(b, out);
    if (b.kind == "contents") return contents(b, out);
    if (b.kind == "table") return table(b, out);
    if (b.kind == "section" && !cell) {
      Element room;
      room.kind = Element::Kind::Break;
      // The 75 points include the space of 12 that follows. At height 680 only 65.89 remain and
      // the heading moves to a new page; at 670 there are 75.89 and it stays.
      room.amount = 75;
      out.push_back(room);
      out.push_back(space(12));
    }
    if (!b.runs.empty()) {
      Element e = text(b, b.kind == "list-item" ? marker + "  " : QString(), cell);
      double indent = (b.indent > 0 ? b.indent : 0) + (b.kind == "quotation" ? 16 : 0);
      if (!cell) e.indent = indent;
      out.push_back(std::move(e));
      out.push_back(space(cell ? 2 : 9));
    }
    for (size_t i = 0; i < b.children.size(); ++i) {
      // Items beyond the end of the label list get a bullet, as do the children of blocks that are
      // not lists.
      QString childMarker = b.kind == "list" && i < b.labels.size() ? b.labels[i] : QString::fromUtf8("\u2022");
      blockElements(b.children[i], childMarker, cell, out);
    }
  }

  const Source& source_;
  const std::map<std::string, QByteArray>& pictures_;
  Characters& chars_;
  QStringList docFamilies_;
  double scale_ = 1;
};

// Places elements on the pages.
class Pages {
 public:
  Pages(QPdfWriter& writer, QPainter& painter, bool rtl, Finish& finish)
      : writer_(writer), painter_(painter), rtl_(rtl), finish_(finish) {
    footer_.setFamilies(familiesOf("serif"));
    footer_.setPointSizeF(9);
  }

  void flow(const Elements& elements) {
    for (const Element& e : elements) {
      switch (e.kind) {
        case Element::Kind::Space:
          // A space never starts a page. At height 740 a gap of 9 stops at 745.89, and the next
          // line then begins at the top of the following page with no gap above it.
          y_ = std::min(y_ + e.amount, kHeight);
          break;
        case Element::Kind::Break:
          // The test for `y_ > 0`, here and at the other page breaks, keeps a piece too large for
          // any page from producing an empty page before it.
          if (kHeight - y_ < e.amount && y_ > 0) newPage();
          break;
        case Element::Kind::Text:
          flowText(e);
          break;
        case Element::Kind::Picture: {
          QSizeF size = pictureSize(e, kWidth);
          if (y_ + size.height() > kHeight && y_ > 0) newPage();
          painter_.drawImage(QRectF((kWidth - size.width()) / 2, y_, size.width(), size.height()), e.image);
          y_ += size.height();
          break;
        }
        case Element::Kind::Table:
          flowTable(*e.table);
          break;
      }
    }
  }

  // newPage numbers only the pages it leaves, so the last page gets its number here. Call it once,
  // after the flow.
  void end() { footer(); }

 private:
  void newPage() {
    // The footer has to be drawn before the writer moves on, since the painter draws on the
    // current page, and while `page_` still names the page being left.
    footer();
    if (!writer_.newPage()) refuse("The PDF writer could not start a page.");
    ++page_;
    y_ = 0;
  }
  void footer() {
    painter_.setFont(footer_);
    painter_.setPen(Qt::black);
    // Drawn below the text area, within the bottom margin: 16 + 14 = 30 of its 48 points.
    painter_.drawText(QRectF(0, kHeight + 16, kWidth, 14), Qt::AlignRight | Qt::AlignTop, QString::number(page_ + 1));
  }

  static QSizeF pictureSize(const Element& e, double available) {
    double w = std::min(e.width, available);
    double h = e.image.width() > 0 ? w * e.image.height() / e.image.width() : 0;
    // A tall picture is shrunk to the page height in proportion. An image of 100 by 400 pixels at
    // width 300 would be 1200 high, so it becomes about 186.5 by 745.89.
    if (h > kHeight) {
      w *= kHeight / h;
      h = kHeight;
    }
    return {w, h};
  }

  std::unique_ptr<QTextLayout> layOut(const Element& e, double width) const {
    // Measured against the writer, so that line heights and widths are those of the final page.
    // The QTextLine objects taken from a layout refer to it, so callers keep it alive while they
    // use them.
    auto layout = std::make_unique<QTextLayout>(e.text, e.font, &writer_);
    QTextOption option(e.align);
    option.setTextDirection(rtl_ ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setFormats(e.formats);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      // The width must be set before the height is read, because setting it is what fills the line
      // with text. The 3 points between lines are added again wherever lines are placed.
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height() + 3;
    }
    layout->endLayout();
    return layout;
  }

  // The left edge and width of a paragraph in a width from `x`.
  std::pair<double, double> textBox(const Element& e, double x, double width) const {
    // At least one point of width is left, however deep the indent. An indent of 30 gives a box
    // 469.28 wide, starting at 30 in a left-to-right document and at 0 in a right-to-left one,
    // where the gap falls on the right.
    double indent = std::min(e.indent, width - 1);
    bool left = e.fromLeft || !rtl_;
    return {left ? x + indent : x, width - indent};
  }

  void drawLine(const Element& e, const QTextLine& line, double x, double top) {
    // A line remembers its height within the whole paragraph. Subtracting it puts the line at
    // `top`, which is needed once a paragraph continues on another page.
    QPointF offset(x, top - line.y());
    line.draw(&painter_, offset);
    drawEmoji(line, offset);
    for (const auto& [range, url] : e.links) {
      // Cuts the link to the part on this line, so a link that wraps gets one rectangle per line.
      // A link over characters 10 to 29, with a line break at 16, yields 10 to 15 and 16 to 29.
      int start = std::max(range.first, line.textStart());
      int end = std::min(range.first + range.second, line.textStart() + line.textLength());
      if (start >= end) continue;
      // In right-to-left text the end lies to the left of the start, hence the minimum and the
      // absolute difference.
      double a = line.cursorToX(start), b = line.cursorToX(end);
      finish_.links.push_back({page_, QRectF(x + std::min(a, b), top, std::abs(b - a), line.height()), url});
    }
  }

  // The colour emoji font's glyphs are bitmaps a PDF font cannot show: the
  // glyphs stay as text (for copying and search) under a picture of them.
  void drawEmoji(const QTextLine& line, QPointF offset) {
    for (const QGlyphRun& run : line.glyphRuns()) {
      if (!run.rawFont().familyName().contains("Emoji")) continue;
      QRectF bounds = run.boundingRect();
      if (bounds.isEmpty()) continue;
      constexpr double kScale = 4;
      // Four pixels per point keep the picture sharp: a glyph box of 12 by 12 becomes 48 by 48
      // pixels.
      QImage picture(int(std::ceil(bounds.width() * kScale)), int(std::ceil(bounds.height() * kScale)),
                     QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
      QPainter p(&picture);
      p.scale(kScale, kScale);
      p.translate(-bounds.topLeft());
      p.drawGlyphRun(QPointF(0, 0), run);
      p.end();
      painter_.drawImage(bounds.translated(offset), picture);
    }
  }

  void flowText(const Element& e) {
    auto [x, width] = textBox(e, 0, kWidth);
    std::unique_ptr<QTextLayout> layout = layOut(e, width);
    // Moves a whole element to a fresh page if it does not fit in the rest of this one. One taller
    // than a page is still split between lines by the loop below.
    if (e.whole && y_ > 0 && y_ + layout->boundingRect().height() > kHeight) newPage();
    for (int i = 0; i < layout->lineCount(); ++i) {
      QTextLine line = layout->lineAt(i);
      if (y_ + line.height() > kHeight && y_ > 0) newPage();
      // Recorded after the possible page break, so it names the page on which the heading is
      // really drawn.
      if (i == 0 && e.notesHeading) finish_.notes = std::make_pair(page_, y_);
      drawLine(e, line, x, y_);
      y_ += line.height() + 3;
    }
  }

  // The height of elements stacked in a width, drawn from (x, top) when
  // `draw` says so.
  double stack(const Elements& elements, double x, double top, double width, bool draw) {
    double y = top;
    for (const Element& e : elements) {
      switch (e.kind) {
        case Element::Kind::Space:
          y += e.amount;
          break;
        case Element::Kind::Break:
          break;
        case Element::Kind::Text: {
          auto [left, w] = textBox(e, x, width);
          std::unique_ptr<QTextLayout> layout = layOut(e, w);
          for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            if (draw) drawLine(e, line, left, y);
            y += line.height() + 3;
          }
          break;
        }
        case Element::Kind::Picture: {
          QSizeF size = pictureSize(e, width);
          if (draw) painter_.drawImage(QRectF(x + (width - size.width()) / 2, y, size.width(), size.height()), e.image);
          y += size.height();
          break;
        }
        case Element::Kind::Table: {
          std::vector<double> widths = columnWidths(*e.table, width);
          for (const Row& row : e.table->rows) {
            // A nested row is measured before it is drawn, since its boxes all take the height of
            // its tallest cell.
            double h = rowHeight(row, widths);
            if (draw) drawRow(row, widths, x, width, y, h);
            y += h;
          }
          break;
        }
      }
    }
    return y - top;
  }

  // The narrowest and the widest a cell's elements want to be.
  std::pair<double, double> measure(const Elements& elements) const {
    double narrow = 0, wide = 0;
    for (const Element& e : elements) {
      if (e.kind == Element::Kind::Text) {
        // The huge width leaves only the breaks written in the text, so the natural width is that
        // of the longest unwrapped line.
        std::unique_ptr<QTextLayout> layout = layOut(e, 1e6);
        for (int i = 0; i < layout->lineCount(); ++i) wide = std::max(wide, layout->lineAt(i).naturalTextWidth());
        QFontMetricsF metrics(e.font, &writer_);
        for (const QString& word : e.text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
          narrow = std::max(narrow, std::min(metrics.horizontalAdvance(word), 160.0));
      } else if (e.kind == Element::Kind::Picture) {
        wide = std::max(wide, e.width);
        narrow = std::max(narrow, std::min(e.width, 48.0));
      } else if (e.kind == Element::Kind::Table) {
        wide = std::max(wide, 240.0);
        narrow = std::max(narrow, 48.0);
      }
    }
    // Padding on both sides plus one spare point: a longest word of 40 asks for at least 55. The
    // maximum keeps the preferred width from falling below the minimum.
    return {narrow + 2 * kPadding + 1, std::max(narrow, wide) + 2 * kPadding + 1};
  }

  std::vector<double> columnWidths(const Table& table, double width) const {
    ColumnMeasures m;
    m.minimum.assign(table.columns, 0);
    m.preferred.assign(table.columns, 0);
    for (const Row& row : table.rows)
      for (size_t c = 0; c < row.cells.size() && c < table.columns; ++c) {
        auto [narrow, wide] = measure(row.cells[c]);
        m.minimum[c] = std::max(m.minimum[c], narrow);
        m.preferred[c] = std::max(m.preferred[c], wide);
      }
    std::vector<double> widths = fitColumns(m, width);
    double total = 0;
    for (double w : widths) total += w;
    // If the fitted columns are still too wide, all shrink by the same factor: a total of 600 in
    // 499.28 turns a column of 100 into about 83.2.
    if (total > width && total > 0)
      for (double& w : widths) w *= width / total;
    return widths;
  }

  double rowHeight(const Row& row, const std::vector<double>& widths) {
    double h = 0;
    for (size_t c = 0; c < row.cells.size() && c < widths.size(); ++c)
      h = std::max(h, stack(row.cells[c], 0, 0, widths[c] - 2 * kPadding, false));
    return h + 2 * kPadding;
  }

  void drawRow(const Row& row, const std::vector<double>& widths, double x, double width, double top, double height) {
    double start = 0;
    for (size_t c = 0; c < row.cells.size() && c < widths.size(); ++c) {
      // In a right-to-left document the first column sits at the right edge: with a width of
      // 499.28, a first column of 100 starts at 399.28.
      double left = rtl_ ? x + width - start - widths[c] : x + start;
      start += widths[c];
      QRectF box(left, top, widths[c], height);
      // The shading goes first so that it does not cover the contents, and the border is drawn
      // last.
      if (row.shaded) painter_.fillRect(box, QColor::fromRgbF(0.9333f, 0.9333f, 0.9333f));
      stack(row.cells[c], left + kPadding, top + kPadding, widths[c] - 2 * kPadding, true);
      painter_.setPen(QPen(QColor(189, 189, 189), 0.5));
      painter_.setBrush(Qt::NoBrush);
      painter_.drawRect(box);
      // Text without a colour of its own is drawn with the painter's pen, so the grey of the
      // border must not remain set.
      painter_.setPen(Qt::black);
    }
  }

  void flowTable(const Table& table) {
    std::vector<double> widths = columnWidths(table, kWidth);
    std::vector<double> heights;
    for (const Row& row : table.rows) heights.push_back(rowHeight(row, widths));
    // Counts only the header rows at the top; one further down is drawn in its place and not
    // repeated.
    size_t headers = 0;
    while (headers < table.rows.size() && table.rows[headers].header) ++headers;
    for (size_t i = 0; i < table.rows.size(); ++i) {
      if (heights[i] > kHeight) refuse("A table row is taller than a PDF page.");
      if (y_ + heights[i] > kHeight && y_ > 0) {
        newPage();
        // Headers are repeated only above body rows, and only while the waiting row still fits
        // below them. With a header of 100 and a row of 700, the sum exceeds 745.89, so the row is
        // drawn without it.
        for (size_t h = 0; i >= headers && h < headers && y_ + heights[h] + heights[i] <= kHeight; ++h) {
          drawRow(table.rows[h], widths, 0, kWidth, y_, heights[h]);
          y_ += heights[h];
        }
      }
      drawRow(table.rows[i], widths, 0, kWidth, y_, heights[i]);
      y_ += heights[i];
    }
  }

  QPdfWriter& writer_;
  QPainter& painter_;
  bool rtl_;
  Finish& finish_;
  QFont footer_;
  // Counted from zero, as the links and the notes position store it; the footer prints one more.
  int page_ = 0;
  double y_ = 0;
};

// Adds the six fonts to the font database where it lacks their families,
// once for the process: an export never takes fonts away from another.
void registerFonts(const FontFiles& fonts) {
  static std::mutex lock;
  static bool done = false;
  std::lock_guard<std::mutex> guard(lock);
  if (done) return;
  // Read once before the loop, so that adding the first serif file does not make the other three
  // look already present.
  const QStringList present = QFontDatabase::families();
  const QString families[6] = {kSerif, kSerif, kSerif, kSerif, kNaskh, kEmoji};
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (present.contains(families[i])) continue;
    if (QFontDatabase::addApplicationFontFromData(fonts[i]) < 0)
      refuse(QString("The font ") + kFontAssets[i] + " could not be read.");
  }
  // Set only at the end, so a call that threw does not mark the fonts as registered.
  done = true;
}

// Draws each emoji once above the first page, so that the emoji font's
// glyphs are numbered in a known order, and names each glyph's text.
std::map<int, QString> numberEmoji(QPainter& painter, QPaintDevice* device, const std::vector<QString>& emoji) {
  std::map<int, QString> texts;
  if (emoji.empty()) return texts;
  QFont font;
  font.setFamilies({kEmoji});
  font.setPointSizeF(12);
  painter.setFont(font);
  std::set<quint32> seen;
  // Mirrors the order in which the writer meets new glyphs, so this pass has to draw before
  // anything else uses the emoji font.
  int next = 1;  // glyph 0 is the font's missing glyph
  for (const QString& cluster : emoji) {
    QTextLayout layout(cluster, font, device);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool first = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (!run.rawFont().familyName().contains("Emoji")) continue;
      for (quint32 glyph : run.glyphIndexes()) {
        if (!seen.insert(glyph).second) continue;
        // The first new glyph of a cluster carries the whole text and the others an empty one, so
        // copied text holds the cluster once. A cluster that adds glyphs 1 and 2 gives its text to
        // 1 and nothing to 2.
        texts[next++] = first ? cluster : QString();
        first = false;
      }
    }
    painter.drawText(QPointF(0, -4000), cluster);
  }
  return texts;
}

}  // namespace

QByteArray render(const Source& source, const FontFiles& fonts, const std::map<std::string, QByteArray>& pictures) {
  registerFonts(fonts);
  Characters characters(fonts);
  // The whole document is checked and built before the writer exists, so unsupported content is
  // refused before any page is drawn.
  Elements elements = Builder(source, pictures, characters).document();

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  Finish finish;
  {
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, which all the sizes above assume.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(48, 48, 48, 48),
                                     QPageLayout::Point));
    writer.setTitle(source.title);
    writer.setCreator("Velmar");
    QPainter painter;
    if (!painter.begin(&writer)) refuse("The PDF writer could not start.");
    painter.setPen(Qt::black);
    finish.emojiText = numberEmoji(painter, &writer, characters.emoji());
    Pages pages(writer, painter, source.rtl, finish);
    pages.flow(elements);
    pages.end();
    painter.end();
  }
  return finishFile(buffer.data(), finish);
}

}  // namespace editors::pdf
