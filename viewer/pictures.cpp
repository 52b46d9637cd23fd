/*
 * Takes picture bytes out of a scene node and turns them into an image: embeddedPicture yields
 * bytes with a media type, and decodePicture moves both into a pooled task, where that type alone
 * selects SVG rendering or raster decoding.
 */
#include "viewer/pictures.h"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <atomic>

#include "editors/vector/vector.h"
#include "platform/handover.h"

namespace velmar::viewer {

namespace {

// Atomic because pool threads read it while another thread may have set it.
std::atomic<DecodeProbe> probe{nullptr};

QImage decodeNow(const PictureBytes& picture) {
  if (DecodeProbe p = probe.load()) p(picture.mediaType);
  if (picture.bytes.size() > editors::vector::kMaxStoredImageBytes) return {};
  try {
    if (picture.mediaType == "image/svg+xml") {
      editors::vector::Picture svg = editors::vector::loadSvgPicture(picture.bytes);
      // Each side is capped separately: 8000 × 2000 becomes 4096 × 2000.
      QImage image(svg.size.toSize().boundedTo(QSize(4096, 4096)), QImage::Format_ARGB32_Premultiplied);
      if (image.isNull()) return {};
      // A new QImage holds uninitialised pixels, which would show wherever the SVG paints nothing.
      image.fill(Qt::transparent);
      QPainter painter(&image);
      svg.renderer->render(&painter);
      return image;
    }
    return editors::vector::decodeImage(picture.bytes);
  } catch (const std::exception&) {
    return {};  // bytes that do not decode show no picture
  }
}

}  // namespace

std::optional<PictureBytes> embeddedPicture(const ProseNode& source) {
  if (source.kind() == "bytes") {
    // The last item holds the hex digits; with no media type, these bytes take the raster path.
    const rt::Value bare = source.bare();
    const std::string_view hex = bare.items().back().is_text() ? bare.items().back().text_view() : std::string_view();
    return PictureBytes{{}, QByteArray::fromHex(QByteArray(hex.data(), static_cast<qsizetype>(hex.size())))};
  }
  auto url = editors::vector::parseDataUrl(source.text());
  if (!url) return std::nullopt;
  return PictureBytes{url->mediaType, url->bytes};
}

platform::Task<QImage> decodePicture(PictureBytes picture) {
  return platform::pooled<QImage>([picture = std::move(picture)] { return decodeNow(picture); });
}

void setDecodeProbe(DecodeProbe p) { probe.store(p); }

}  // namespace velmar::viewer
