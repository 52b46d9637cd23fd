// Pictures in the vector studio: loading the image sources of the scene,
// picking and inserting pictures, importing SVG and Tavrel files, the crop of
// a full-page background, exports, and copy and paste through the system
// clipboard.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QFileDialog>

#include <cmath>

#include "editors/vector/studio_internal.h"
#include "platform/failure.h"

namespace editors {

using rt::Value;
using vector::Json;
using vector::member;
using vector::textOf;
using vector::vn;

namespace {

using vector::fixed;
using vector::T;
using vector::refusal;

// Brings pictures into the scene from files and the clipboard, crops the page, and sends artwork
// out as exports or clipboard data. Decoded pictures wait in two maps keyed by their full source
// string, images_ for rasters and pictures_ for SVG, and cropping and exporting look them up
// there. Changes to the drawing go through command or onImport_, and the outcome comes back
// through the caller's Completion. Callbacks that run later test alive_ before they touch the
// studio.
std::string failureOf(const std::exception& e) { return platform::Failure::of(e).displayText(); }

// The image sources of marks, groups walked through their children.
void collectSources(const Json& marks, std::vector<std::string>& out) {
  // Marks are pushed last to first so that they pop in scene order: for [a, b], b is pushed, then
  // a, and a comes off first. A group's children are visited before the group's next sibling.
  std::vector<const Json*> stack;
  if (marks.is_array())
    for (size_t i = marks.size(); i > 0; --i) stack.push_back(&marks[i - 1]);
  while (!stack.empty()) {
    const Json* m = stack.back();
    stack.pop_back();
    const std::string role = textOf(member(*m, "role"));
    // A source used by several marks is listed once per mark; the callers deal with the repeats.
    if (role == "image") out.push_back(textOf(member(*m, "source")));
    const Json& children = member(*m, "children");
    if (role == "group" && children.is_array())
      for (size_t i = children.size(); i > 0; --i) stack.push_back(&children[i - 1]);
  }
}

// Gives a future that has already finished with an exception, so a refused export reaches its
// caller the same way as one that failed while running.
QFuture<QByteArray> failedFuture(const std::string& message) {
  QPromise<QByteArray> promise;
  QFuture<QByteArray> future = promise.future();
  promise.start();
  promise.setException(std::make_exception_ptr(platform::Failure::state(message)));
  promise.finish();
  return future;
}

QByteArray pngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return png;
}

// Goes by the last suffix alone, ignoring case, and never looks at the content: "Photo.PNG" gives
// image/png. Every suffix not listed, jpg and jpeg included, gives image/jpeg.
std::string mediaTypeOf(const QString& name) {
  const QString ext = QFileInfo(name).suffix().toLower();
  if (ext == "tvrl") return "application/vnd.tavrel";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "gif") return "image/gif";
  return "image/jpeg";
}

// The data URL of a file the user picks, or nullopt when none was chosen.
std::optional<std::string> pick(QWidget* over, bool graphic) {
  QString filter = graphic ? "Images (*.png *.jpg *.jpeg *.webp *.gif *.svg *.tvrl)" : "Images (*.png *.jpg *.jpeg *.webp *.gif)";
  const QString name = QFileDialog::getOpenFileName(over, graphic ? "Import graphic" : "Add image", QString(), filter);
  if (name.isEmpty()) return std::nullopt;
  QFile file(name);
  // Failures are thrown because nullopt already means that the user cancelled; addImage and
  // importPicked turn them into failed outcomes.
  if (!file.open(QIODevice::ReadOnly)) throw platform::Failure::state("The file could not be read.");
  // The size is checked before readAll, so a file over the limit is not loaded into memory.
  if (file.size() > vector::kMaxStoredImageBytes) throw platform::Failure::state(vector::kStoredImageTooLarge);
  return vector::dataUrl(mediaTypeOf(name), file.readAll());
}

}  // namespace

std::set<std::string> VectorStudio::imageSources() const {
  std::vector<std::string> sources;
  collectSources(scene(), sources);
  // The set drops repeats: three marks showing one picture give one entry.
  return std::set<std::string>(sources.begin(), sources.end());
}

void VectorStudio::loadImages() {
  std::vector<std::string> sources;
  collectSources(scene(), sources);
  for (const std::string& source : sources) {
    // Each source is scheduled once, even if several marks use it. A source that failed stays in
    // requestedImages_, so later calls do not try it again while its entry is there.
    if (images_.count(source) || pictures_.count(source) || requestedImages_.count(source)) continue;
    requestedImages_.insert(source);
    // The callback holds its own copy of the source, since the vector being walked is gone by the
    // time the timer fires.
    std::weak_ptr<bool> alive = alive_;
    // Started without waiting: the decode runs on the next turn of the loop.
    QTimer::singleShot(0, this, [this, alive, source] {
      if (!alive.lock()) return;
      try {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that does not scan a long URL.
        if (source.rfind("data:image/", 0) != 0)
          throw platform::Failure::state("This image needs its asset resolved before it can be displayed.");
        auto url = vector::parseDataUrl(source);
        if (!url) throw platform::Failure::state("This image's data URL cannot be read.");
        if (url->bytes.size() > vector::kMaxStoredImageBytes) throw platform::Failure::state(vector::kStoredImageTooLarge);
        if (url->mediaType == "image/svg+xml")
          pictures_[source] = vector::loadSvgPicture(url->bytes);
        else
          images_[source] = vector::decodeImage(url->bytes);
        // The picture must be in its map before this point, so that the repaint can find it.
        if (canvas_) canvas_->invalidate();
        refresh();
      } catch (const std::exception& e) {
        // While a source in the scene has an entry here, raster and the formats other than SVG
        // refuse to export.
        imageFailures_[source] = failureOf(e);
        setStatus("Image unavailable: " + imageFailures_[source]);
      }
    });
  }
}

void VectorStudio::insertImage(const std::string& source, bool background, Completion done) {
  QImage image;
  try {
    // A cheap test on the text length before anything is parsed. Base64 spends 4 characters on 3
    // bytes, so a limit of 3000 bytes would allow 4000 characters, and the 64 leaves room for the
    // URL's prefix.
    if (source.size() > static_cast<size_t>(vector::kMaxStoredImageBytes) * 4 / 3 + 64)
      throw platform::Failure::state(vector::kStoredImageTooLarge);
    auto url = vector::parseDataUrl(source);
    if (!url) throw platform::Failure::state("This picture is not a data URL.");
    image = vector::decodeImage(url->bytes);
  } catch (const std::exception& e) {
    return done(Outcome::failed(failureOf(e)));
  }
  const double W = image.width(), H = image.height();
  const double pageWidth = vector::pageSize(projection_).width();
  // Stored before the command runs, so the new mark finds its picture at once and loadImages skips
  // this source.
  images_[source] = image;
  if (background) {
    // Wide pictures are reduced to 1600 and keep their proportions: 3200 by 2400 becomes 1600 by
    // 1200. Smaller ones keep their own size.
    const double w = std::min(W, 1600.0);
    std::weak_ptr<bool> alive = alive_;
    return command("background", {{"width", T(fixed(w))}, {"height", T(fixed(H * w / W))}, {"source", T(source)}},
                   [this, alive, done](const Outcome& o) {
                     if (o.ok() && alive.lock()) {
                       fit();
                       refresh();
                     }
                     // The caller is told the outcome even if the studio is gone; only the view
                     // update depends on it.
                     done(o);
                   });
  }
  // The picture takes at most 80% of the page width. On a page 1000 wide, a 2000 by 1000 picture
  // is placed at 800 by 400, with corners (80, 80) and (880, 480).
  const double placed = std::min(W, 0.8 * pageWidth);
  std::weak_ptr<bool> alive = alive_;
  command("add",
          {{"tool", T("image")},
           {"x", T("80")},
           {"y", T("80")},
           {"x2", T(fixed(placed + 80))},
           {"y2", T(fixed(placed * H / W + 80))},
           {"source", T(source)}},
          [this, alive, done](const Outcome& o) {
            // The second command runs only after the first succeeded, and then takes over done, so
            // the caller hears one outcome for the pair.
            if (!o.ok() || !alive.lock()) return done(o);
            command("back", {}, done);
          });
}

void VectorStudio::addImage(bool background, Completion done) {
  std::optional<std::string> source;
  try {
    source = pick(this, false);
  } catch (const std::exception& e) {
    return done(Outcome::failed(failureOf(e)));
  }
  // Closing the dialog without a choice counts as success with nothing inserted, so no error is
  // reported.
  if (!source) return done(Outcome::success());
  insertImage(*source, background, done);
}

void VectorStudio::importPicked(const std::string& given, Completion done) {
  // An empty string asks the user for a file; anything else is taken as the data URL to import.
  std::optional<std::string> source = given.empty() ? std::nullopt : std::optional(given);
  try {
    if (!source) source = pick(this, true);
  } catch (const std::exception& e) {
    return done(Outcome::failed(failureOf(e)));
  }
  if (!source) return done(Outcome::success());
  auto url = vector::parseDataUrl(*source);
  if (!url) return done(refusal("This file cannot be imported."));
  std::weak_ptr<bool> alive = alive_;
  // The media type picks one of three ways: SVG becomes a background that stays a vector picture,
  // Tavrel goes to onImport_ as editable content, and the rest is decoded as a raster background.
  if (url->mediaType == "image/svg+xml") {
    vector::Picture picture;
    try {
      picture = vector::loadSvgPicture(url->bytes);
    } catch (const std::exception& e) {
      return done(Outcome::failed(failureOf(e)));
    }
    pictures_[*source] = picture;
    return command("background",
                   {{"source", T(*source)}, {"width", T(fixed(picture.size.width()))}, {"height", T(fixed(picture.size.height()))}},
                   [this, alive, done](const Outcome& o) {
                     if (o.ok() && alive.lock()) {
                       fit();
                       setStatus("SVG preserved as a background. Import converted Tavrel to edit its individual shapes.");
                     }
                     done(o);
                   });
  }
  if (url->mediaType == "application/vnd.tavrel") {
    if (!onImport_) return done(refusal("The drawing is not connected to a document"));
    return onImport_(url->bytes.toStdString(), [this, alive, done](const Outcome& o) {
      if (o.ok() && alive.lock()) {
        // The new model comes first, so that fit works on the imported drawing. The selection is
        // emptied because it may name marks the new drawing does not have.
        if (modelSource_) setModel(modelSource_());
        selected_.clear();
        fit();
        setStatus("Opened editable graphic");
      }
      done(o);
    });
  }
  insertImage(*source, true, done);
}

void VectorStudio::crop(QRectF rect, Completion done) {
  const QSizeF page = vector::pageSize(projection_);
  // The part outside the page is cut off: a rectangle at (-20, 10) sized 100 by 50 becomes (0, 10)
  // sized 80 by 50. One entirely outside comes out empty and is refused below.
  const QRectF r = rect.intersected(QRectF(QPointF(0, 0), page));
  if (r.width() < 1 || r.height() < 1) return done(refusal("Drag a crop rectangle inside the page"));
  Args args{{"x", T(fixed(r.x()))}, {"y", T(fixed(r.y()))}, {"width", T(fixed(r.width()))}, {"height", T(fixed(r.height()))}};
  const Json* first = scene().is_array() && !scene().empty() ? &scene()[0] : nullptr;
  // A new picture is cut only if the lowest mark is an untransformed image covering the page
  // exactly, compared without tolerance. In other cases the command gets just the rectangle.
  if (first && textOf(member(*first, "role")) == "image" && !member(*first, "transform").is_object() &&
      vn(member(*first, "x")) == 0 && vn(member(*first, "y")) == 0 && vn(member(*first, "width")) == page.width() &&
      vn(member(*first, "height")) == page.height()) {
    const std::string source = textOf(member(*first, "source"));
    // Rounded up so that a fraction at the edge is kept: a crop 100.4 wide needs 101 pixels. The
    // product is checked as a double before the sizes become ints and the image is allocated.
    const double cw = std::ceil(r.width()), ch = std::ceil(r.height());
    if (cw * ch > static_cast<double>(vector::kMaxPixels)) return done(refusal(vector::kExportLimit));
    auto image = images_.find(source);
    auto picture = pictures_.find(source);
    if (image == images_.end() && picture == pictures_.end())
      return done(refusal("Wait for the background image to finish loading"));
    QImage out(static_cast<int>(cw), static_cast<int>(ch), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and a fractional crop does not fully cover its last
    // column or row.
    out.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is encoded.
      QPainter p(&out);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      const double mw = vn(member(*first, "width")), mh = vn(member(*first, "height"));
      if (image != images_.end()) {
        const QImage& im = image->second;
        // Converts page units to image pixels: with a 2000-pixel picture on a page 1000 wide, a
        // crop starting at x 100 reads from pixel 200.
        QRectF from(r.x() / mw * im.width(), r.y() / mh * im.height(), r.width() / mw * im.width(),
                    r.height() / mh * im.height());
        p.drawImage(QRectF(0, 0, r.width(), r.height()), im, from);
      } else {
        // The shift comes before the scale, so it is in page units. The whole SVG is drawn at page
        // size with the crop's corner at the origin, and what lies outside the image is clipped.
        p.translate(-r.x(), -r.y());
        p.scale(mw / picture->second.size.width(), mh / picture->second.size.height());
        picture->second.renderer->render(&p, QRectF(QPointF(0, 0), picture->second.size));
      }
    }
    args.emplace_back("source", T(vector::dataUrl("image/png", pngOf(out))));
  }
  std::weak_ptr<bool> alive = alive_;
  command("crop", args, [this, alive, done](const Outcome& o) {
    if (o.ok() && alive.lock()) {
      fit();
      refresh();
    }
    done(o);
  });
}

QFuture<QByteArray> VectorStudio::renderGraphic(vector::GraphicFormat format) {
  // SVG export does not wait for pictures. The other formats need every source decoded and without
  // a recorded failure.
  if (format != vector::GraphicFormat::svg)
    for (const std::string& s : imageSources())
      if (imageFailures_.count(s) || (!images_.count(s) && !pictures_.count(s)))
        return failedFuture("Wait for all images to load before exporting.");
  return vector::exportGraphic(projection_, format, images_, pictures_);
}

QFuture<QByteArray> VectorStudio::raster() {
  for (const std::string& s : imageSources())
    if (imageFailures_.count(s) || (!images_.count(s) && !pictures_.count(s)))
      return failedFuture("Wait for all images to load before exporting. Unavailable images must be resolved first.");
  return vector::exportGraphic(projection_, vector::GraphicFormat::png, images_, pictures_);
}

void VectorStudio::copyArtwork(Completion done) {
  std::weak_ptr<bool> alive = alive_;
  // With the studio as context, the continuation runs on the studio's thread, where the clipboard
  // may be used.
  raster().then(this, [this, alive, done](const QByteArray& png) {
    if (!alive.lock()) return;
    auto* mime = new QMimeData;
    // Offers both the exact PNG bytes and a decoded image, for programs that ask for one or the
    // other.
    mime->setData("image/png", png);
    mime->setImageData(QImage::fromData(png, "png"));
    // The clipboard takes ownership of mime, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    status_ = "Image copied";
    done(Outcome::success());
  }).onFailed(this, [alive, done](const std::exception& e) {
    if (alive.lock()) done(Outcome::failed(platform::Failure::of(e).displayText()));
  });
}

void VectorStudio::pasteImage(Completion done) {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  std::optional<std::string> source;
  if (mime) {
    // Encoded data is preferred, in this order, because its bytes can be stored as they are. The
    // decoded image below is a fallback that has to be encoded as PNG.
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif"})
      if (mime->hasFormat(type)) {
        const QByteArray bytes = mime->data(type);
        if (bytes.size() > vector::kMaxStoredImageBytes) return done(refusal(vector::kStoredImageTooLarge));
        source = vector::dataUrl(type, bytes);
        break;
      }
    if (!source && mime->hasImage()) {
      const QImage image = qvariant_cast<QImage>(mime->imageData());
      // Multiplied in 64 bits, since 50000 by 50000 would overflow an int. Pixels are counted
      // before the encoding, bytes after it.
      if (static_cast<int64_t>(image.width()) * image.height() > vector::kMaxPixels) return done(refusal(vector::kPixelLimit));
      const QByteArray png = pngOf(image);
      if (png.size() > vector::kMaxStoredImageBytes) return done(refusal(vector::kStoredImageTooLarge));
      source = vector::dataUrl("image/png", png);
    }
  }
  if (!source) return done(refusal("There is no picture on the clipboard to paste."));
  insertImage(*source, false, done);
}

}  // namespace editors
