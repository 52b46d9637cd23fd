// Pictures from outside the program: data URLs, raster images and SVG.
// Every decode is bounded before anything is allocated for it: at most
// 32,000,000 pixels (QImageReader's allocation limit holds the decoders to
// it as well), and SVG is rendered only after a sanitising pass that keeps
// no reference to anything but the picture itself: an "href" or "url(…)"
// that is not a "data:" URL or a "#" fragment is dropped, as are scripts,
// foreign objects, style sheets that import, processing instructions and
// document type declarations. No file or network address is ever read.
//
// `loadSvgPicture` is the one entry for showing SVG that came from outside
// (picked files, data URLs, server copies); the other studios and previews
// use it too.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editors/vector/painter.h"

namespace editors::vector {

inline constexpr int64_t kMaxPixels = 32000000;
// The largest picture file a drawing stores (it is kept whole, in base64,
// in the document).
inline constexpr int64_t kMaxStoredImageBytes = 16 * 1024 * 1024;
inline constexpr const char* kStoredImageTooLarge = "Pictures larger than 16 MB cannot be added to a drawing.";
inline constexpr const char* kPixelLimit = "Images are limited to 32 million pixels.";

struct DataUrl {
  std::string mediaType;
  QByteArray bytes;
};
// The media type and content of a "data:" URL (base64 or percent-encoded);
// nullopt for anything else.
std::optional<DataUrl> parseDataUrl(std::string_view source);
// "data:", the media type, ";base64," and the base64 of the bytes.
std::string dataUrl(const std::string& mediaType, const QByteArray& bytes);

// The SVG text with every outside reference removed (see above). Raises
// PaintError for text that is not well-formed XML or that declares a
// document type.
QByteArray sanitisedSvg(const QByteArray& svg);
// A sanitised SVG picture with its own size. Raises PaintError when the
// text is not a picture or its size is above the pixel cap.
Picture loadSvgPicture(const QByteArray& svg);
// The first frame of a raster image. Raises PaintError when no decoder reads
// it or it has more than kMaxPixels pixels.
QImage decodeImage(const QByteArray& bytes);

}  // namespace editors::vector
