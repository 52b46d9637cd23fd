// Data URLs, bounded raster decoding and the SVG sanitiser (pictures.h).
#include "editors/vector/pictures.h"
#include "interface/json.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <QtGui/QImageReader>
#include <QtSvg/QSvgRenderer>

namespace editors::vector {

namespace {

// Bounds of the sanitising pass.
constexpr int kMaxSvgDepth = 256;
// sanitisedSvg counts each token the reader hands it before looking at it, so the 2,000,000th is
// still handled and the next one raises.
constexpr int64_t kMaxSvgTokens = 2000000;

// The value is trimmed first, so " #g" passes as "#g". An empty value matches neither prefix and
// is refused, which is why an empty href is dropped.
bool safeReference(QStringView value) {
  QString v = value.trimmed().toString();
  return v.startsWith('#') || v.startsWith("data:", Qt::CaseInsensitive);
}

// Every url(…) of a text refers to a fragment or a data URL.
bool safeUrls(const QString& text) {
  // The capture starts after an optional quote and stops at the next quote or bracket: "url('#g')"
  // yields "#g", while "url(a.png)" yields "a.png" and fails the text.
  static const QRegularExpression url(R"(url\s*\(\s*['"]?([^'")]*))", QRegularExpression::CaseInsensitiveOption);
  for (auto it = url.globalMatch(text); it.hasNext();)
    if (!safeReference(it.next().captured(1))) return false;
  return true;
}

bool unsafeElement(QStringView name) {
  return name.compare(u"script", Qt::CaseInsensitive) == 0 || name.compare(u"foreignObject", Qt::CaseInsensitive) == 0;
}

}  // namespace

// For "data:image/png;base64,AAAA" the comma is at 21, the head is the 16 characters
// "image/png;base64", and cutting the last 7 leaves "image/png". "data:,hi" gives an empty media
// type and the bytes "hi".
std::optional<DataUrl> parseDataUrl(std::string_view source) {
  if (source.substr(0, 5) != "data:") return std::nullopt;
  const size_t comma = source.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // The prefix test puts the comma at index 5 or later, so the subtraction cannot wrap.
  std::string_view head = source.substr(5, comma - 5);
  const bool base64 = head.size() >= 7 && head.substr(head.size() - 7) == ";base64";
  if (base64) head = head.substr(0, head.size() - 7);
  DataUrl out;
  // Parameters after the first semicolon, such as a charset, are not kept.
  out.mediaType = std::string(head.substr(0, head.find(';')));
  QByteArray content(source.data() + comma + 1, static_cast<qsizetype>(source.size() - comma - 1));
  if (base64) {
    // One illegal character fails the whole decode, so a damaged URL gives nullopt, not a
    // shortened picture.
    auto decoded = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    out.bytes = *decoded;
  } else {
    out.bytes = QByteArray::fromPercentEncoding(content);
  }
  return out;
}

// parseDataUrl reads this form back to the same bytes, as long as the media type holds no comma,
// which would end its head early.
std::string dataUrl(const std::string& mediaType, const QByteArray& bytes) {
  return "data:" + mediaType + ";base64," + bytes.toBase64().toStdString();
}

QByteArray sanitisedSvg(const QByteArray& svg) {
  QXmlStreamReader reader(svg);
  // With namespaces off, xmlns declarations arrive as ordinary attributes and are copied through
  // with the rest.
  reader.setNamespaceProcessing(false);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  int depth = 0;
  int64_t tokens = 0;
  bool inStyle = false;
  while (!reader.atEnd()) {
    if (++tokens > kMaxSvgTokens) throw PaintError("This SVG picture is too complex to show.");
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        throw PaintError("SVG pictures with a document type declaration are not shown.");
      case QXmlStreamReader::StartElement: {
        if (unsafeElement(reader.name())) {
          // The skip consumes the matching end tag as well. Since depth has not been raised yet
          // and nothing was written, both stay balanced.
          reader.skipCurrentElement();
          break;
        }
        if (++depth > kMaxSvgDepth) throw PaintError("This SVG picture is nested too deeply to show.");
        inStyle = reader.name() == u"style";
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& a : reader.attributes()) {
          const QStringView name = a.name();
          // Both forms of the name are tested, so a prefixed "xlink:href" counts as a reference
          // too.
          const bool reference = name == u"href" || name.endsWith(u":href") || a.qualifiedName().endsWith(u":href");
          if (reference && !safeReference(a.value())) continue;
          if (!safeUrls(a.value().toString())) continue;
          if (name.startsWith(u"on", Qt::CaseInsensitive)) continue;
          writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        --depth;
        inStyle = false;
        writer.writeEndElement();
        break;
      case QXmlStreamReader::Characters: {
        const QString text = reader.text().toString();
        // A style sheet that imports or points outside is dropped whole.
        if (inStyle && (text.contains("@import", Qt::CaseInsensitive) || !safeUrls(text))) break;
        if (reader.isCDATA())
          writer.writeCDATA(text);
        else
          writer.writeCharacters(text);
        break;
      }
      case QXmlStreamReader::EntityReference:
        throw PaintError("SVG pictures with entity references are not shown.");
      default:
        // Comments, processing instructions and the declaration are left out.
        break;
    }
  }
  // atEnd is also true after a parse error, so the error has to be asked for here, or a cut-off
  // copy would be returned as the picture.
  if (reader.hasError()) throw PaintError("This SVG picture cannot be read: " + reader.errorString().toStdString());
  return out;
}

Picture loadSvgPicture(const QByteArray& svg) {
  if (svg.size() > kMaxStoredImageBytes) throw PaintError(kStoredImageTooLarge);
  auto renderer = std::make_shared<QSvgRenderer>(sanitisedSvg(svg));
  if (!renderer->isValid()) throw PaintError("This SVG picture cannot be shown.");
  QSizeF size = renderer->defaultSize();
  // isEmpty holds when either side is zero or less; the view box then gives the size.
  if (size.isEmpty()) size = renderer->viewBoxF().size();
  // Written as a negated "greater than zero" so that a NaN side is refused as well.
  if (!(size.width() > 0 && size.height() > 0)) throw PaintError("This SVG picture has no size.");
  if (size.width() * size.height() > static_cast<double>(kMaxPixels)) throw PaintError(kPixelLimit);
  return {std::move(renderer), size};
}

// The allocation limit is one setting for the whole process, in megabytes: 128,000,000 bytes
// divide to 122, and one more makes 123 so that rounding down does not refuse a full-size picture.
QImage decodeImage(const QByteArray& bytes) {
  // 32 million pixels of four bytes, for every decoder Qt runs.
  QImageReader::setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // The size comes from the header before any pixel is decoded; a format that cannot tell it gives
  // an invalid size and is measured after decoding.
  const QSize size = reader.size();
  if (size.isValid() && static_cast<int64_t>(size.width()) * size.height() > kMaxPixels) throw PaintError(kPixelLimit);
  QImage image = reader.read();
  if (image.isNull()) {
    const QString why = reader.errorString();
    throw PaintError("This picture cannot be decoded" + (why.isEmpty() ? std::string(".") : ": " + why.toStdString()));
  }
  if (static_cast<int64_t>(image.width()) * image.height() > kMaxPixels) throw PaintError(kPixelLimit);
  return image;
}

}  // namespace editors::vector
