// The finishing of the PDF writer's file, as an incremental update: exact
// A4 page boxes, the link annotations, the outline entry of the notes and
// the text of the emoji glyphs, which the writer maps only inside the
// Basic Multilingual Plane. Reads only the file the writer has just made;
// anything it does not find there fails the export.
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <map>
#include <utility>

#include "editors/rich/pdf.h"
#include "interface/values.h"

namespace editors::pdf {

namespace {

// The page's origin in PDF space: the top left corner of the text area.
constexpr double kLeft = 48;
// PDF measures y upwards from the bottom, so heights in the text area are subtracted from this
// 794: a top of 10 becomes 784.
constexpr double kTop = 842 - 48;

[[noreturn]] void unexpected() { throw ui::UiError("The PDF writer made a file that cannot be completed."); }

// Returns the first capture group of the first match; a missing match fails the export.
int number(const QByteArray& text, const char* pattern) {
  QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromLatin1(text));
  if (!m.hasMatch()) unexpected();
  return m.captured(1).toInt();
}

// Fixed notation with a point, whatever the locale, since PDF numbers allow no exponent.
QByteArray decimal(double v) { return QByteArray::number(v, 'f', 2); }

// Collects new and replaced objects behind an unchanged copy of the file. Reads go to the original
// only, so a body passed to write() is not seen by object(). Numbers come from add(), bodies from
// write(), and finish() comes last, once.
class Update {
 public:
  explicit Update(const QByteArray& file) : file_(file) {
    qsizetype at = file.lastIndexOf("startxref");
    if (at < 0) unexpected();
    // Skips the nine characters of "startxref" and takes the next line, the offset of the existing
    // xref section.
    previous_ = file.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    QByteArray trailer = file.mid(file.lastIndexOf("trailer"));
    size_ = number(trailer, "/Size (\\d+)");
    root_ = number(trailer, "/Root (\\d+) 0 R");
    info_ = number(trailer, "/Info (\\d+) 0 R");
    // One xref section: "xref", "0 n", then twenty bytes an object.
    if (previous_ <= 0 || previous_ >= file.size() || !file.mid(previous_).startsWith("xref")) unexpected();
    qsizetype line = file.indexOf('\n', previous_) + 1;
    qsizetype entries = file.indexOf('\n', line) + 1;
    // The first ten bytes of an entry are the object's offset; object 3 starts 60 bytes into the
    // entries.
    for (int n = 0; n < size_; ++n) offsets_.push_back(file.mid(entries + qsizetype(n) * 20, 10).toLongLong());
    // The original bytes stay in front untouched, which keeps the old offsets valid.
    out_ = file;
    if (!out_.endsWith('\n')) out_ += '\n';
  }

  // The dictionary of an object (its text before any stream).
  QByteArray object(int n) const {
    // Object 0 heads the free list, and numbers given out by add() have no offset in the original
    // file.
    if (n <= 0 || n >= size_) unexpected();
    qsizetype start = file_.indexOf("obj", offsets_[n]);
    qsizetype end = file_.indexOf("endobj", start);
    qsizetype stream = file_.indexOf("stream", start);
    if (start < 0 || end < 0) unexpected();
    if (stream >= 0 && stream < end) end = stream;
    return file_.mid(start + 3, end - start - 3).trimmed();
  }
  int objects() const { return size_; }
  int root() const { return root_; }

  // Existing numbers end at size_ - 1, so with a size of 40 the first new object is 40. This only
  // reserves the number; the body must still be written.
  int add() { return size_ + int(added_++); }
  // The offset is noted before appending. Writing an existing number replaces that object for
  // readers, and a second write of one number wins over the first.
  void write(int n, const QByteArray& body) {
    written_[n] = out_.size();
    out_ += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  void writeStream(int n, const QByteArray& data) {
    // The length counts the data alone, without the line break before endstream.
    write(n, "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }

  // Writes one subsection for each run of consecutive numbers, relying on the map's order: objects
  // 3, 4 and 9 give the headers "3 2" and "9 1".
  QByteArray finish() {
    qsizetype xref = out_.size();
    out_ += "xref\n";
    for (auto it = written_.begin(); it != written_.end();) {
      auto run = it;
      int count = 0;
      while (run != written_.end() && run->first == it->first + count) ++run, ++count;
      out_ += QByteArray::number(it->first) + " " + QByteArray::number(count) + "\n";
      // Ten digits plus this ten-byte tail make the twenty bytes an xref entry must have.
      for (; it != run; ++it) out_ += QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    // /Prev leads readers to the old table for the objects that were not rewritten.
    out_ += "trailer\n<< /Size " + QByteArray::number(size_ + int(added_)) + " /Root " + QByteArray::number(root_) +
            " 0 R /Info " + QByteArray::number(info_) + " 0 R /Prev " + QByteArray::number(previous_) +
            " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out_;
  }

 private:
  // Held by reference, so the file must outlive the Update.
  const QByteArray& file_;
  QByteArray out_;
  qint64 previous_ = 0;
  int size_ = 0, root_ = 0, info_ = 0;
  size_t added_ = 0;
  std::vector<qint64> offsets_;
  std::map<int, qsizetype> written_;
};

// Object numbers in order of appearance, duplicates included; only generation 0 is matched.
std::vector<int> references(const QByteArray& text) {
  std::vector<int> out;
  static const QRegularExpression ref("(\\d+) 0 R");
  for (const QRegularExpressionMatch& m : ref.globalMatch(QString::fromLatin1(text))) out.push_back(m.captured(1).toInt());
  return out;
}

// Works on UTF-16 units, so a character beyond the Basic Multilingual Plane becomes its surrogate
// pair: U+1F600 gives D83DDE00.
QByteArray hex16(const QString& text) {
  QByteArray out;
  for (QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return out;
}

QByteArray toUnicode(const std::map<int, QString>& texts) {
  QByteArray map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<int, QString>> entries;
  for (const auto& [glyph, text] : texts)
    if (!text.isEmpty() && glyph < 0x10000) entries.emplace_back(glyph, text);
  // A bfchar block may hold at most 100 entries, so 250 glyphs are written as 100, 100 and 50.
  for (size_t i = 0; i < entries.size(); i += 100) {
    size_t n = std::min<size_t>(100, entries.size() - i);
    map += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k)
      map += "<" + QByteArray::number(entries[k].first, 16).rightJustified(4, '0').toUpper() + "> <" +
             hex16(entries[k].second) + ">\n";
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

// Parentheses and backslashes would end or alter a PDF string, so a(b) becomes (a\(b\)).
QByteArray literal(const QByteArray& ascii) {
  QByteArray out = "(";
  for (char c : ascii) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

}  // namespace

QByteArray finishFile(const QByteArray& written, const Finish& finish) {
  Update update(written);
  QByteArray catalog = update.object(update.root());
  std::vector<int> pagesRef = references(catalog.mid(catalog.indexOf("/Pages")));
  if (pagesRef.empty()) unexpected();
  QByteArray pagesObject = update.object(pagesRef.front());
  qsizetype kids = pagesObject.indexOf("/Kids");
  if (kids < 0) unexpected();
  // Cut at the closing bracket so that references after /Kids are not taken for pages. The index
  // in this list is the page position that links and notes use.
  std::vector<int> pages = references(pagesObject.mid(kids, pagesObject.indexOf(']', kids) - kids));

  // Exact A4 boxes: the writer rounds the page to whole points.
  static const QRegularExpression box("/MediaBox\\s*\\[[^\\]]*\\]");
  std::map<int, std::vector<int>> annotations;  // by page position
  for (const Link& link : finish.links) {
    QByteArray url = QUrl(link.url).toEncoded();
    if (url.isEmpty() || link.page < 0 || size_t(link.page) >= pages.size()) continue;
    int n = update.add();
    const QRectF& r = link.rect;
    // The vertical edges swap because y is flipped: left 0, top 10, right 50, bottom 22 gives
    // [48.00 772.00 98.00 784.00].
    update.write(n, "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + decimal(kLeft + r.left()) + " " +
                        decimal(kTop - r.bottom()) + " " + decimal(kLeft + r.right()) + " " + decimal(kTop - r.top()) +
                        "] /A << /S /URI /URI " + literal(url) + " >> >>");
    annotations[link.page].push_back(n);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    QString page = QString::fromLatin1(update.object(pages[i]));
    if (!page.contains(box)) unexpected();
    // The upper edge stays at 842, which kTop is measured from; the height is trimmed at the
    // bottom, to 841.89.
    page.replace(box, "/MediaBox [0 0.11 595.28 842]");
    auto links = annotations.find(int(i));
    if (links != annotations.end()) {
      QRegularExpressionMatch annots = QRegularExpression("/Annots (\\d+) 0 R").match(page);
      QByteArray list = "[";
      int listObject = 0;
      if (annots.hasMatch()) {
        listObject = annots.captured(1).toInt();
        // Annotations already listed for the page are kept, and the new ones follow them under the
        // same object number.
        for (int ref : references(update.object(listObject))) list += " " + QByteArray::number(ref) + " 0 R";
      } else {
        listObject = update.add();
        page.insert(page.lastIndexOf(">>"), "/Annots " + QString::number(listObject) + " 0 R\n");
      }
      for (int ref : links->second) list += " " + QByteArray::number(ref) + " 0 R";
      update.write(listObject, list + " ]");
    }
    update.write(pages[i], page.toLatin1());
  }

  if (finish.notes) {
    auto [page, top] = *finish.notes;
    if (page < 0 || size_t(page) >= pages.size()) unexpected();
    // Both numbers are reserved first because the two objects refer to each other.
    int outlines = update.add(), entry = update.add();
    update.write(entry, "<< /Title (Notes) /Parent " + QByteArray::number(outlines) + " 0 R /Dest [" +
                            QByteArray::number(pages[size_t(page)]) + " 0 R /XYZ " + decimal(kLeft) + " " +
                            decimal(kTop - top) + " 0] >>");
    update.write(outlines, "<< /Type /Outlines /First " + QByteArray::number(entry) + " 0 R /Last " +
                               QByteArray::number(entry) + " 0 R /Count 1 >>");
    qsizetype end = catalog.lastIndexOf(">>");
    if (end < 0) unexpected();
    // The catalog keeps its number, so the /Root in the trailer still fits.
    update.write(update.root(), catalog.left(end) + "/Outlines " + QByteArray::number(outlines) + " 0 R\n>>");
  }

  if (!finish.emojiText.empty()) {
    for (int n = 1; n < update.objects(); ++n) {
      QByteArray font = update.object(n);
      if (!font.contains("/Type0") || !font.contains("NotoColorEmoji")) continue;
      QRegularExpressionMatch map = QRegularExpression("/ToUnicode (\\d+) 0 R").match(QString::fromLatin1(font));
      // Overwrites the map under its existing number, so the font object needs no change; a font
      // without /ToUnicode is left alone.
      if (map.hasMatch()) update.writeStream(map.captured(1).toInt(), toUnicode(finish.emojiText));
    }
  }
  return update.finish();
}

}  // namespace editors::pdf
