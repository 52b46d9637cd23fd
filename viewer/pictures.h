// The pictures a preview shows: bytes that a scene or a document carries
// itself (a byte string, a "data:" URL, a document resource), decoded on the
// thread pool, never on the interface thread. SVG is sanitised and rendered
// at its own size within 4096 × 4096; raster images within the studio's
// pixel cap. Nothing names a file or an address that is read.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <optional>
#include <string>

#include "platform/task.h"
#include "viewer/prose_node.h"

namespace velmar::viewer {

struct PictureBytes {
  std::string mediaType;  // empty when the bytes do not say
  QByteArray bytes;
};

// The bytes of an image source that the scene carries itself: a byte
// string or a data URL. Anything else (a path, a URL) is never read.
std::optional<PictureBytes> embeddedPicture(const ProseNode& source);

// Decodes on the thread pool and settles on the calling thread's loop: the
// picture, or a null image when the bytes are too large or do not decode.
platform::Task<QImage> decodePicture(PictureBytes picture);

// Called on the decoding thread at the start of every decode, with the
// media type; for tests that check where decoding runs. Set it while no
// decode runs.
using DecodeProbe = void (*)(const std::string& mediaType);
void setDecodeProbe(DecodeProbe probe);

}  // namespace velmar::viewer
