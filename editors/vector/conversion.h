// Exports of a drawing: SVG text, a PNG of the page at one pixel per unit,
// and a JPEG made from that PNG over white. Raster exports hold at most
// 32 million pixels, whatever page size the drawing declares.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>

#include <string>

#include "editors/vector/painter.h"

namespace editors::vector {

enum class GraphicFormat { svg, png, jpeg };
// The format named by a download key ("svg", "png", "jpeg"), or nullopt.
std::optional<GraphicFormat> graphicFormat(const std::string& name);

inline constexpr const char* kExportLimit = "Image export is limited to 32 million pixels.";

// The PNG of the page, painted outside the studio. Raises PaintError with
// the sentence the user sees.
QByteArray exportPng(const Json& projection, const Images& images, const Pictures& pictures);
// Baseline JPEG at quality 92, no chroma subsampling, transparent parts
// white. Raises PaintError.
QByteArray jpegOf(const QByteArray& png);
// The bytes of one format; JPEG encoding runs on the thread pool.
QFuture<QByteArray> exportGraphic(const Json& projection, GraphicFormat format, const Images& images,
                                  const Pictures& pictures);

}  // namespace editors::vector
