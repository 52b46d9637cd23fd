// Drawing previews of the merge review: the painter projections of the
// drawing subjects of each version, read from a conflict's merge path text
// to name the element and the changed property in plain words, one frame
// shared by every version, and the framed SVG picture of one version.
//
// The pictures show versions that came from another device, so they are
// outside input: they are drawn only through the vector studio's safe SVG
// path (no reference outside the picture is followed, at most 32 million
// square units), and at the size of the box that shows them, never
// rasterised at their own size.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/values.h"

class QDialog;
class QObject;

namespace editors {

inline constexpr const char* kPreviewUnavailable = "Preview unavailable. Open details to inspect this version.";

// The projection text of every drawing subject of one version's source, by
// subject id, in observation order ("{}" where the subject has none).
using SubjectProjections = std::vector<std::pair<std::string, std::string>>;
using ProjectionReader = std::function<QFuture<SubjectProjections>(const std::string& source)>;
// Opens the source in a one-shot background computation of the document
// library (open, observe, then "vector" for each drawing subject).
QFuture<SubjectProjections> readProjections(const std::string& source);

class MergeGraphics {
 public:
  using Json = ui::Json;
  // Side ("ours", "theirs", "base") → subject id → decoded projection.
  using Versions = std::vector<std::pair<std::string, std::map<std::string, Json>>>;

  // Loads the versions one after the other, in the order given; a side whose
  // source is none or empty is left out. Fails when a version cannot be
  // opened or a projection text is not a JSON object.
  static QFuture<MergeGraphics> load(QObject* context,
                                     std::vector<std::pair<std::string, std::optional<std::string>>> sources,
                                     ProjectionReader reader = readProjections);

  static std::optional<std::string> subject(const std::string& path);
  static std::optional<std::string> target(const std::string& path);
  static std::string property(const std::string& path);
  // The first mark of the projection's scene whose "id" is `id` (the first
  // without an "id" when `id` is none).
  static const Json* mark(const Json& projection, const std::optional<std::string>& id);

  const Json* document(const std::string& side, const std::string& path) const;
  bool supports(const std::string& path) const;
  std::string title(const std::string& path) const;
  QRectF frame(const std::string& path) const;
  // The framed picture of one version, none when it lacks the subject; the
  // empty text when its projection cannot be written as SVG.
  std::optional<std::string> svg(const std::string& side, const std::string& path) const;

  Versions versions;
};

// A white box that draws an SVG picture scaled to fit and centred, 180
// pixels high unless enlarged; a picture that cannot be drawn shows
// kPreviewUnavailable instead.
class MergeGraphicPreview : public QWidget {
  Q_OBJECT

 public:
  MergeGraphicPreview(const std::string& svg, const QString& description, bool enlarged, QWidget* parent = nullptr);
  bool drawable() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Picture;
  std::shared_ptr<Picture> picture_;
  bool enlarged_;
};

// The enlarged picture: a dialog with the description as its heading over a
// pan-and-zoom view (scale 0.5 to 8); returns the open dialog.
QDialog* enlargeMergeGraphic(QWidget* context, const std::string& svg, const QString& description);

}  // namespace editors
