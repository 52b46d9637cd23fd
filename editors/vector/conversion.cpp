// Raster and SVG export of drawings (conversion.h).
#include "editors/vector/conversion.h"

#include <QtCore/QBuffer>
#include <QtCore/QPromise>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "editors/vector/pictures.h"
#include "interface/json.h"
#include "platform/handover.h"

namespace editors::vector {

// Matching is exact, so "PNG" or "jpg" yields nullopt, and the caller has to handle that case.
std::optional<GraphicFormat> graphicFormat(const std::string& name) {
  if (name == "svg") return GraphicFormat::svg;
  if (name == "png") return GraphicFormat::png;
  if (name == "jpeg") return GraphicFormat::jpeg;
  return std::nullopt;
}

QByteArray exportPng(const Json& projection, const Images& images, const Pictures& pictures) {
  const QSizeF page = pageSize(projection);
  // Part pixels round up so the edge of the page is not cut off: a page of 800.2 × 600 becomes an
  // image of 801 × 600.
  const double w = std::ceil(page.width()), h = std::ceil(page.height());
  // The product is taken in double, so a huge declared page cannot overflow an int before it is
  // compared. The negated form also refuses NaN, for which each comparison is false.
  if (!(w > 0 && h > 0 && w * h <= static_cast<double>(kMaxPixels))) throw PaintError(kExportLimit);
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw PaintError("Could not encode the drawing.");
  image.fill(Qt::transparent);
  VectorPainter painter(projection, images, pictures);
  painter.workspace = false;
  {
    // The scope ends the QPainter before the image is read below; a paint device should not be
    // converted while a painter is still active on it.
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(w, h));
  }
  // The painter records a problem in `failure` rather than as a return value, so a half-painted
  // image is dropped here before encoding.
  if (!painter.failure.empty()) throw PaintError(painter.failure);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image.convertToFormat(QImage::Format_RGBA8888)) || png.isEmpty())
    throw PaintError("Could not encode the drawing.");
  return png;
}

namespace {

// libjpeg reports errors through a callback that must not return: it jumps
// back to the encoder with the message.
struct JpegError {
  // Must stay the first member: jpegFailed gets only a pointer to the manager and casts it back to
  // the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void jpegFailed(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  // Lands in the setjmp branch of encodeRgb. That function holds only plain locals, so the jump
  // skips no destructor.
  std::longjmp(error->back, 1);
}

// libjpeg's error exit jumps back into encodeRgb; nothing it keeps in a
// register is read after the jump.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
// Encodes rows of 8-bit RGB; false with the message in `error` on failure.
bool encodeRgb(const QImage& rgb, JpegError& error, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFailed;
  // setjmp returns 0 at first and 1 after a jump from jpegFailed. It has to come before the first
  // libjpeg call that can fail, or the jump would have no valid target.
  if (setjmp(error.back)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // JFIF 1.01 with no density unit and density 1 × 1; no chroma subsampling.
  info.write_JFIF_header = TRUE;
  info.JFIF_major_version = 1;
  info.JFIF_minor_version = 1;
  info.density_unit = 0;
  info.X_density = 1;
  info.Y_density = 1;
  // Comes after jpeg_set_defaults, which would otherwise put back its 2 × 2 luma sampling. With 1
  // × 1 for all three components, colour keeps full resolution.
  for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_set_quality(&info, 92, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, though it only reads the row. jpeg_write_scanlines advances
    // next_scanline, which is what ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}
#pragma GCC diagnostic pop

}  // namespace

QByteArray jpegOf(const QByteArray& png) {
  QImage decoded = QImage::fromData(png, "png");
  if (decoded.isNull()) throw PaintError("Could not decode the rendered image.");
  QImage rgb(decoded.size(), QImage::Format_RGB888);
  rgb.fill(Qt::white);
  {
    QPainter p(&rgb);
    p.drawImage(0, 0, decoded);
  }
  JpegError error{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool done = encodeRgb(rgb, error, &out, &size);
  // The bytes are copied into the QByteArray, so the result does not depend on the buffer that
  // libjpeg allocated.
  QByteArray jpeg = done ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size)) : QByteArray();
  std::free(out);
  if (!done) throw PaintError(std::string("Could not encode the drawing: ") + error.message);
  return jpeg;
}

QFuture<QByteArray> exportGraphic(const Json& projection, GraphicFormat format, const Images& images,
                                  const Pictures& pictures) {
  auto promise = std::make_shared<QPromise<QByteArray>>();
  QFuture<QByteArray> future = promise->future();
  promise->start();
  try {
    if (format == GraphicFormat::svg) {
      promise->addResult(QByteArray::fromStdString(vectorSvg(projection)));
      promise->finish();
      return future;
    }
    QByteArray png = exportPng(projection, images, pictures);
    if (format == GraphicFormat::png) {
      promise->addResult(png);
      promise->finish();
      return future;
    }
    // `owner` is captured here, on the calling thread, so that the pool task can pass it to
    // finishAcross. The task catches its own exceptions because the outer catch cannot see what
    // happens on another thread.
    platform::startPooled([promise, owner = platform::LoopHandle::current(), png = std::move(png)]() mutable {
      try {
        promise->addResult(jpegOf(png));
      } catch (const std::exception&) {
        promise->setException(std::current_exception());
      }
      platform::finishAcross(promise, owner);
    });
  } catch (const std::exception&) {
    // Errors from the SVG and PNG steps reach the caller through the future, not as a throw.
    promise->setException(std::current_exception());
    promise->finish();
  }
  return future;
}

}  // namespace editors::vector
