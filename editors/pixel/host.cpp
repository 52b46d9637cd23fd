// The pixel host: decoding, painting and resizing as one-shot background
// computations. Each runs on the global thread pool with plain copies of its
// arguments; the library values it makes live and die on that thread, and
// only machine integers come back. The answer is settled on the event loop
// of the thread that asked.
#include "editors/pixel/pixel.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <limits>

#include "document/velmar.h"
#include "platform/failure.h"
#include "platform/handover.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace editors::pixel {

using rt::Value;

namespace {

const char* const kDecodeFailure = "The PNG could not be decoded at its declared dimensions.";

// Runs `work` in the background and settles the task with its answer on the
// calling thread's loop.
platform::Task<PixelSamples> background(std::function<PixelSamples()> work) {
  return platform::pooled<PixelSamples>(std::move(work));
}

Value integers(const PixelSamples& samples) {
  rt::ValueList items;
  items.reserve(samples.size());
  for (int64_t s : samples) items.push_back(Value::integer(s));
  return Value::list(std::move(items));
}

// Runs one stateless pixel command of the document library. The values are
// made on this thread for the dispatcher itself, so the samples need not
// pass through the host entry's import and its export of every integer as
// a big integer.
PixelSamples runCommand(const char* command, Value arguments) {
  Value answer = velmar::f_velmar(Value::list({Value::text(command), Value(), std::move(arguments)}));
  if (!answer.is_list()) throw platform::Failure::state(std::string(command) + " answered no pixel list");
  return pixelSamples(answer);
}

int64_t machineInteger(const Value& v) {
  if (v.is_native()) return v.as_native();
  if (!v.is_int()) throw platform::Failure::state("Pixels must be exact RGBA8 samples");
  uint64_t word = 0;
  if (rt::to_uint64(v, word)) {
    return word > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(word);
  }
  const bool negative = rt::r_lt(v, Value::integer(0)).as_bool();
  if (!negative) return std::numeric_limits<int64_t>::max();
  // A negative big integer: within range when its magnitude fits.
  Value magnitude = rt::integer_abs(v);
  if (rt::to_uint64(magnitude, word) && word <= uint64_t(std::numeric_limits<int64_t>::max()) + 1) {
    return word == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                     : -int64_t(word);
  }
  return std::numeric_limits<int64_t>::min();
}

}  // namespace

PixelSamples pixelSamples(const Value& list) {
  const rt::ValueList& items = list.items();
  PixelSamples samples;
  samples.reserve(items.size());
  for (const Value& item : items) samples.push_back(machineInteger(item));
  return samples;
}

QByteArray pixelPngBytes(const std::string& dataUrl) {
  const size_t comma = dataUrl.rfind(',');
  std::string text = comma == std::string::npos ? dataUrl : dataUrl.substr(comma + 1);
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw platform::Failure(platform::Failure::Kind::Other, "Invalid base64 data");
  return *decoded;
}

PixelSamples decodePng(const std::string& source, int width, int height) {
  QByteArray bytes = pixelPngBytes(source);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // The header's size is checked before any pixel is allocated.
  if (width <= 0 || height <= 0 || reader.size() != QSize(width, height)) throw platform::Failure(platform::Failure::Kind::Other, kDecodeFailure);
  QImage image = reader.read();
  if (image.isNull() || image.width() != width || image.height() != height) {
    throw platform::Failure(platform::Failure::Kind::Other, kDecodeFailure);
  }
  image = image.convertToFormat(QImage::Format_RGBA8888);
  PixelSamples samples;
  samples.reserve(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uchar* p = row + 4 * x;
      samples.push_back(int64_t(p[0]) << 24 | int64_t(p[1]) << 16 | int64_t(p[2]) << 8 | int64_t(p[3]));
    }
  }
  return samples;
}

platform::Task<PixelSamples> PixelHost::decode(std::string source, int width, int height) const {
  return background([source = std::move(source), width, height] { return decodePng(source, width, height); });
}

platform::Task<PixelSamples> PixelHost::paint(PaintRequest request) const {
  return background([request = std::move(request)] {
    rt::ValueList points;
    for (const auto& p : request.stroke) points.push_back(Value::list({Value::integer(p[0]), Value::integer(p[1])}));
    return runCommand("pixel-paint", Value::list({Value::integer(request.width), Value::integer(request.height),
                                                  integers(*request.pixels), Value::text(request.tool),
                                                  Value::list(std::move(points)), Value::integer(request.colour),
                                                  Value::integer(request.brush)}));
  });
}

platform::Task<PixelSamples> PixelHost::resize(int width, int height, std::shared_ptr<const PixelSamples> pixels,
                                               int newWidth, int newHeight) const {
  return background([=] {
    return runCommand("pixel-resize", Value::list({Value::integer(width), Value::integer(height), integers(*pixels),
                                                   Value::integer(newWidth), Value::integer(newHeight)}));
  });
}

}  // namespace editors::pixel
