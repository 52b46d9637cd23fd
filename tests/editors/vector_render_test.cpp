// The vector studio's drawing side without a window: the SVG writer, hit
// testing, the painter's connector preview, raster export with its limits,
// the SVG sanitiser and the preference file. SVG exports are checked by
// xmllint and rendered by rsvg-convert for comparison with the PNG export.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "editors/vector/conversion.h"
#include "editors/vector/painter.h"
#include "editors/vector/pictures.h"
#include "editors/vector/preferences.h"
#include "tests/editors/vector_support.h"

namespace vector_test {
namespace {

namespace vec = editors::vector;
using graphic_test::options;

// Only builds the add command; nothing changes until the caller hands the value to run. The
// corners are two opposite points, not a size: "100", "100", "300", "200" gives a box 200 wide and
// 100 high. Stroke, fill, width and text are sent whatever the tool.
Value addRect(Drawing&, const char* x, const char* y, const char* x2, const char* y2, const char* tool = "rect") {
  return Value::list({T("graphic"), T("add"), Value::list(),
                      options({{"tool", tool}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}, {"stroke", "#365e50"},
                               {"fill", "#eef4e8"}, {"width", "2"}, {"text", "New idea"}})});
}

// The left half is red and the right half blue, so a mirrored or shifted picture shows up in a
// comparison. The split uses integer division: a width of 23 gives 11 red columns and 12 blue
// ones.
std::string pngDataUrl(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor("#2463c5"));
  // The temporary painter ends with this statement, so the image is no longer being painted on
  // when it is saved below.
  QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor("#e54b4b"));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return vec::dataUrl("image/png", png);
}

// A page of gradients, dashes, an arrow, a picture and right-to-left text.
Json parityDrawing() {
  // The title holds an ampersand and angle brackets so that the exported file passes xmllint only
  // if the writer escapes them.
  Json p = Json::parse(R"({
    "title": "Parity & <checks>",
    "space": {"width": 400, "height": 300, "unit": "user"},
    "paints": {
      "sunset": {"kind": "linear", "ramp": {"$ref": "ramps.warm"}, "from": {"x": 0, "y": 0}, "to": {"x": 1, "y": 0}},
      "glow": {"kind": "radial", "ramp": {"$ref": "ramps.warm"}, "centre": {"x": 0.5, "y": 0.5}, "radius": 0.5}
    },
    "ramps": {"warm": [{"at": 0, "colour": "#e54b4b"}, {"at": 1, "colour": "#2463c5", "opacity": 0.8}]},
    "scene": [
      {"role": "rect", "x": 20, "y": 20, "width": 160, "height": 80, "radius": 12.0,
       "fill": {"paint": {"$ref": "paints.sunset"}}, "stroke": {"paint": "#263d35", "width": 3, "join": "round"}},
      {"role": "ellipse", "cx": 290, "cy": 60, "rx": 80, "ry": 40, "fill": {"paint": {"$ref": "paints.glow"}}},
      {"role": "polyline", "points": [{"x": 20, "y": 140}, {"x": 180, "y": 140}, {"x": 180, "y": 190}],
       "stroke": {"paint": "#148c80", "width": 4, "dash": [12, 6], "cap": "butt"}, "fill": {"paint": "none"}},
      {"role": "group", "children": [
        {"role": "line", "x1": 220, "y1": 180, "x2": 360, "y2": 140, "stroke": {"paint": "#7045a0", "width": 3, "cap": "round"}},
        {"role": "polygon", "points": [{"x": 372, "y": 136}, {"x": 352, "y": 132}, {"x": 358, "y": 150}],
         "fill": {"paint": "#7045a0"}}]},
      {"role": "image", "x": 30, "y": 210, "width": 80, "height": 60},
      {"role": "text", "x": 290, "y": 250, "content": "مرحبا بالعالم", "font": ["sans"], "size": 24,
       "anchor": "middle", "direction": "rtl", "fill": {"paint": "#263d35"}},
      {"role": "text", "x": 130, "y": 250, "content": "Hello", "font": ["sans"], "size": 22, "weight": "bold",
       "fill": {"paint": "#000000"}}
    ]})");
  // Index 4 is the image mark, counted from the first rect. A mark inserted before it in the text
  // above moves the picture to the wrong mark unless this number follows.
  p["scene"][4]["source"] = pngDataUrl(QSize(16, 12));
  return p;
}

// The PNG export with the drawing's pictures decoded, as the studio holds them.
QImage render(const Json& projection) {
  // Decoded pictures are keyed by the full data URL, the same string the mark carries as its
  // source.
  vec::Images images;
  // Only top-level marks are searched. A picture placed inside a group would not be decoded here.
  for (const Json& mark : projection["scene"])
    if (mark.value("role", "") == "image") {
      // The source of an image mark has to be a data URL that parses, because the result is
      // dereferenced directly on the next line.
      const std::string source = mark.value("source", "");
      images[source] = vec::decodeImage(vec::parseDataUrl(source)->bytes);
    }
  return QImage::fromData(vec::exportPng(projection, images, {}), "png").convertToFormat(QImage::Format_ARGB32);
}

TEST(VectorSvg, WritesMarksAsTheSvgWriterSays) {
  // The library's rect: default options give the radius 14, written 14.0.
  Drawing d;
  // An empty string from run means the command succeeded; anything else is the error text, which
  // the assertion then prints.
  ASSERT_EQ(d.run("vector-command", addRect(d, "100", "100", "300", "200")), "");
  std::string svg = vec::vectorSvg(d.projection());
  EXPECT_NE(svg.find("rx=\"14.0\" ry=\"14.0\""), std::string::npos) << svg;
  // Searching backwards from position 0 can match at position 0 only, so this checks that the text
  // starts with the root element. The page of this drawing is 1200 by 800.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\" viewBox=\"0 0 1200 800\">", 0), 0u);

  // Each expected text is looked up as a part of the output, so a case pins one detail and ignores
  // the rest. Two rules recur: numbers keep the spelling of the JSON (2.0 stays 2.0, 10 stays 10),
  // and transform entries left out take the identity's values, so {"e":10,"f":20} becomes matrix(1
  // 0 0 1 10 20).
  struct Case {
    const char* projection;
    const char* expected;
  } cases[] = {
      {R"({"scene":[]})", "<title>Artwork</title><defs></defs></svg>"},
      {R"({"title":"a & b < c > d \" e ' f","scene":[]})", "<title>a &amp; b &lt; c &gt; d &quot; e ' f</title>"},
      {R"({"scene":[{"role":"group","transform":{"e":10,"f":20},"children":[{"role":"group","transform":{"a":2.0},"children":[]}]}]})",
       "<g transform=\"matrix(1 0 0 1 10 20)\"><g transform=\"matrix(2.0 0 0 1 0 0)\"></g></g>"},
      {R"({"scene":[{"role":"rect","x":0,"y":0,"width":4,"height":4,"stroke":{"paint":"#000000","width":1}}]})",
       "<rect fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>"},
      {R"({"styles":{"ink":{"fill":{"paint":"#ff0000"}}},"scene":[{"role":"text","x":1,"y":2,"content":"A<B","font":["serif","Georgia"],"style":"italic","styled":"ink","weight":"medium"}]})",
       "<text fill=\"#ff0000\" stroke=\"none\" x=\"1\" y=\"2\" font-family=\"serif, Georgia\" font-weight=\"500\" font-style=\"italic\" xml:space=\"preserve\">A&lt;B</text>"},
      {R"({"paints":{"g":{"kind":"radial","ramp":{"$ref":"ramps.r"},"centre":{"x":0.5,"y":0.5},"radius":0.5}},"ramps":{"r":[{"at":0,"colour":"#000000"}]},"scene":[]})",
       "<radialGradient id=\"g\" gradientUnits=\"objectBoundingBox\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\"><stop offset=\"0\" stop-color=\"#000000\"/></radialGradient>"},
      {R"({"scene":[{"role":"path","ops":["move","line","close"],"coords":[0.0,0.0,10.5,0.0],"fill":{"paint":"none"}}]})",
       "d=\"M0.0 0.0 L10.5 0.0 Z\""},
  };
  for (const Case& c : cases) EXPECT_NE(vec::vectorSvg(Json::parse(c.projection)).find(c.expected), std::string::npos) << c.projection << "\n" << vec::vectorSvg(Json::parse(c.projection));
  // The writer refuses an unknown path operation with an exception. The painter, tested further
  // down, records the same kind of failure and carries on.
  EXPECT_THROW(vec::vectorSvg(Json::parse(R"({"scene":[{"role":"path","ops":["spiral"],"coords":[]}]})")), vec::PaintError);
}

// Every export passes xmllint, and rsvg-convert's rendering of it matches
// the PNG export: the mean difference over all channels stays below 2 of
// 255 and fewer than 1.5 % of the pixels differ by more than 64 in a channel
// (anti-aliased edges and glyph hinting are where the two differ).
TEST(VectorSvg, ExportsMatchRsvgConvertPixelForPixel) {
  // The second drawing comes from real library commands, so marks as the library builds them are
  // compared as well as the handwritten ones.
  Drawing library;
  ASSERT_EQ(library.run("vector-command", addRect(library, "100", "100", "300", "200")), "");
  ASSERT_EQ(library.run("vector-command", addRect(library, "400", "100", "700", "300", "node")), "");
  ASSERT_EQ(library.run("vector-command", addRect(library, "800", "400", "1000", "600", "ellipse")), "");
  // Both pairs must have the same type for this list to compile: a C string as the name and a Json
  // by value.
  for (const auto& [name, projection] : {std::pair{"parity", parityDrawing()}, std::pair{"library", library.projection()}}) {
    SCOPED_TRACE(name);
    // The SVG, the rsvg-convert rendering and the studio's own PNG all get the drawing's name, so
    // the pair can be compared by eye after a failure.
    const QString svgFile = buildFile(QString("vector-%1.svg").arg(name));
    const QString rsvgFile = buildFile(QString("vector-%1-rsvg.png").arg(name));
    QFile out(svgFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(vec::vectorSvg(projection)));
    // Closing writes out what is still buffered. Without it the two tools below could read a
    // truncated file.
    out.close();
    auto [lint, lintText] = runTool("xmllint", {"--noout", svgFile});
    EXPECT_EQ(lint, 0) << lintText;
    // rsvg-convert is told the page size explicitly, so that both images have the same pixel
    // dimensions and can be compared point by point.
    const QSizeF page = vec::pageSize(projection);
    auto [rsvg, rsvgText] = runTool("rsvg-convert", {"-w", QString::number(page.width()), "-h",
                                                     QString::number(page.height()), "-o", rsvgFile, svgFile});
    ASSERT_EQ(rsvg, 0) << rsvgText;
    QImage ours = render(projection);
    ours.save(buildFile(QString("vector-%1-ours.png").arg(name)));
    QImage theirs = QImage(rsvgFile).convertToFormat(QImage::Format_ARGB32);
    // This has to stop the test and not merely report, because the loop reads both images with
    // coordinates taken from one of them.
    ASSERT_EQ(ours.size(), theirs.size());
    // For the 400 by 300 parity page there are 120,000 pixels and 480,000 channel values, so the
    // limits allow a total difference below 960,000 and fewer than 1,800 far pixels.
    double total = 0;
    int64_t far = 0;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x) {
        const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
        const int d[] = {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                         std::abs(qAlpha(a) - qAlpha(b))};
        total += d[0] + d[1] + d[2] + d[3];
        // The largest of the four channel differences decides, so a pixel counts once however many
        // of its channels are off. A difference of exactly 64 does not count.
        if (*std::max_element(d, d + 4) > 64) ++far;
      }
    const double pixels = double(ours.width()) * ours.height();
    const double mean = total / (pixels * 4), share = far / pixels;
    // The measured values are printed on success too, which shows how close a passing run is to
    // the limits.
    std::printf("[parity %s] mean channel difference %.3f of 255, %.3f %% of pixels beyond 64\n", name, mean, share * 100);
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(share, 0.015);
  }
}

// The export limit is tested on both sides, then the rounding of fractional pages, then the JPEG
// made from a PNG export.
TEST(RasterExport, PageSizesAndFormats) {
  auto page = [](double w, double h) { return Json{{"space", {{"width", w}, {"height", h}}}, {"scene", Json::array()}}; };
  // 8000 × 4000 is exactly 32,000,000 pixels, so the limit itself is still allowed.
  QByteArray big = vec::exportPng(page(8000, 4000), {}, {});
  QFile file(buildFile("vector-8000x4000.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(big);
  file.close();
  // The size is read by a separate program, so this does not depend on Qt reading back its own
  // file.
  EXPECT_EQ(runTool("identify", {"-format", "%wx%h", file.fileName()}).second, "8000x4000");
  EXPECT_EQ(runTool("pngcheck", {file.fileName()}).first, 0);
  // 8001 × 4000 is 32,004,000 pixels, one column too many. Pages with a zero or negative side are
  // refused with the same message, although their area is far below the limit.
  for (const Json& p : {page(8001, 4000), page(0, 10), page(-1, 10)}) {
    try {
      vec::exportPng(p, {}, {});
      ADD_FAILURE() << p.dump();
    } catch (const vec::PaintError& e) {
      EXPECT_STREQ(e.what(), "Image export is limited to 32 million pixels.");
    }
  }
  // A fractional page is rounded up so that its last partial column is kept: 1200.2 becomes 1201.
  EXPECT_EQ(QImage::fromData(vec::exportPng(page(1200.2, 800), {}, {})).size(), QSize(1201, 800));

  // JPEG: white where the drawing is transparent, quality 92, no subsampling.
  Json drawing = page(64, 32);
  // The red square covers the left half of the 64 by 32 page. The point (16, 16) therefore lies in
  // the drawing and (48, 16) on the empty page, and both are checked in the PNG and the JPEG.
  drawing["scene"].push_back(Json::parse(R"({"role":"rect","x":0,"y":0,"width":32,"height":32,"fill":{"paint":"#e54b4b"}})"));
  QByteArray png = vec::exportPng(drawing, {}, {});
  QImage transparent = QImage::fromData(png);
  // The PNG must really be transparent here; otherwise the white found in the JPEG would say
  // nothing about how transparency is filled.
  EXPECT_EQ(qAlpha(transparent.pixel(48, 16)), 0);
  EXPECT_EQ(qAlpha(transparent.pixel(16, 16)), 255);
  QFile jpeg(buildFile("vector-white.jpg"));
  ASSERT_TRUE(jpeg.open(QIODevice::WriteOnly));
  jpeg.write(vec::jpegOf(png));
  jpeg.close();
  QImage decoded(jpeg.fileName());
  // The sum must exceed 750 of 765, nearly pure white, with a little room for JPEG loss.
  EXPECT_GT(qRed(decoded.pixel(48, 16)) + qGreen(decoded.pixel(48, 16)) + qBlue(decoded.pixel(48, 16)), 3 * 250);
  // The fill #e54b4b has red 229 and green 75. The limits of 200 and 110 leave room for JPEG loss
  // but would catch swapped channels.
  EXPECT_GT(qRed(decoded.pixel(16, 16)), 200);
  EXPECT_LT(qGreen(decoded.pixel(16, 16)), 110);
  const std::string verbose = runTool("identify", {"-verbose", jpeg.fileName()}).second;
  EXPECT_NE(verbose.find("Quality: 92"), std::string::npos) << verbose;
  // A factor of 1x1 for all three components means that colour is stored at the same resolution as
  // brightness.
  EXPECT_NE(verbose.find("sampling-factor: 1x1,1x1,1x1"), std::string::npos) << verbose;
  EXPECT_THROW(vec::jpegOf("not a png"), vec::PaintError);
}

// A press finds marks through their outlines, transforms and tolerances.
TEST(VectorHit, MarksUnderAPoint) {
  // The first case has a transform that flattens everything to a point and cannot be inverted, so
  // it misses although (5, 5) lies within the bounds. The second shows that a rect with fill
  // "none" is still hit in its middle. At y = 7.1 the line is nearer than 8 but outside its bounds
  // grown by 7, so it misses. For the scaled group, 46 / 4 = 11.5 is within 10 + 1.75, while 48 /
  // 4 = 12 is not.
  struct Case {
    const char* mark;
    QPointF point;
    double tolerance;
    bool hit;
  } cases[] = {
      {R"({"role":"rect","x":0,"y":0,"width":10,"height":10,"bounds":[0,0,10,10],"transform":{"a":0,"b":0,"c":0,"d":0}})", {5, 5}, 7, false},
      {R"({"role":"rect","x":0,"y":0,"width":100,"height":100,"bounds":[0,0,100,100],"fill":{"paint":"none"}})", {50, 50}, 7, true},
      // Stroke width 2: within 7 + 1 of a sample of the line, inside the grown bounds.
      {R"({"role":"line","x1":0,"y1":0,"x2":100,"y2":0,"bounds":[0,0,100,0],"stroke":{"paint":"#000000","width":2}})", {50, 6.9}, 7, true},
      {R"({"role":"line","x1":0,"y1":0,"x2":100,"y2":0,"bounds":[0,0,100,0],"stroke":{"paint":"#000000","width":2}})", {50, 7.1}, 7, false},
      // Half-open bounds: the grown right edge misses, the left edge hits.
      {R"({"role":"image","x":0,"y":0,"width":10,"height":10,"bounds":[0,0,10,10]})", {17, 5}, 7, false},
      {R"({"role":"image","x":0,"y":0,"width":10,"height":10,"bounds":[0,0,10,10]})", {-7, 5}, 7, true},
      // Scaled by 4: the tolerance is 7 / 4 in the mark's own units.
      {R"({"role":"group","bounds":[0,0,40,40],"transform":{"a":4,"d":4},"children":[{"role":"image","x":0,"y":0,"width":10,"height":10,"bounds":[0,0,10,10]}]})", {46, 20}, 7, true},
      {R"({"role":"group","bounds":[0,0,40,40],"transform":{"a":4,"d":4},"children":[{"role":"image","x":0,"y":0,"width":10,"height":10,"bounds":[0,0,10,10]}]})", {48, 20}, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vec::vectorHit(Json::parse(c.mark), c.point, Json::object(), c.tolerance), c.hit) << c.mark << " at " << c.point.x() << "," << c.point.y();

  // The frame covers the whole page and is named by "canvas-frame". The marks "low" and "high"
  // overlap between 20 and 50, with "high" later in the scene.
  Json projection = Json::parse(R"({"canvas-frame":{"id":"frame"},"scene":[
    {"id":"frame","role":"rect","x":0,"y":0,"width":100,"height":100,"bounds":[0,0,100,100]},
    {"id":"low","role":"rect","x":0,"y":0,"width":50,"height":50,"bounds":[0,0,50,50]},
    {"id":"high","role":"rect","x":20,"y":20,"width":50,"height":50,"bounds":[20,20,50,50]}]})");
  auto idAt = [&](QPointF p) {
    // hitMark gives a null pointer when nothing is found, and "none" keeps that apart from a mark
    // that has no id.
    const Json* m = vec::hitMark(projection, p, 1);
    return m ? m->value("id", "") : std::string("none");
  };
  // The point lies in both squares, and the mark later in the scene wins because it is drawn on
  // top.
  EXPECT_EQ(idAt({30, 30}), "high");
  // Only "low" and the frame cover this point.
  EXPECT_EQ(idAt({5, 5}), "low");
  EXPECT_EQ(idAt({90, 90}), "none") << "the canvas frame is never hit";
  // The bounds contain the point, so the search gets as far as building the outline, and the error
  // there reaches the caller instead of counting as a miss.
  Json broken = Json::parse(R"({"scene":[{"id":"p","role":"path","ops":["spiral"],"coords":[],"bounds":[0,0,10,10]}]})");
  try {
    vec::hitMark(broken, {5, 5}, 1);
    ADD_FAILURE();
  } catch (const vec::PaintError& e) {
    EXPECT_STREQ(e.what(), "Unknown graphic path operation: spiral");
  }
}

// A connector whose end is dragged is re-routed by the library; when the
// preview command fails, paint keeps the message and draws the stored
// connector instead of throwing.
TEST(VectorPainter, ConnectorPreviewFailureDrawsTheStoredConnector) {
  // The boxes become v1 and v2 and stand side by side, both from y 0 to 50, so a straight
  // connector between them runs level at y = 25.
  Drawing d;
  ASSERT_EQ(d.run("vector-command", addRect(d, "0", "0", "100", "50")), "");
  ASSERT_EQ(d.run("vector-command", addRect(d, "200", "0", "300", "50")), "");
  ASSERT_EQ(d.run("vector-command", Value::list({T("graphic"), T("connect"), Value::list({T("v1"), T("v2")}),
                                                 options({{"route", "straight"}, {"colour", "#000000"}})})),
            "");
  // This is a copy that the lambda below captures by reference. Erasing the colour from it later
  // therefore changes what the third call paints.
  Json projection = d.projection();
  const vec::Images images;
  const vec::Pictures pictures;
  auto paint = [&](const vec::ConnectorPreview& preview, std::string* failure) {
    // Starting from a transparent image lets the alpha at one point tell whether a connector was
    // drawn there.
    QImage image(320, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    vec::VectorPainter painter(projection, images, pictures);
    painter.workspace = false;
    painter.selected = {"v2"};
    // The matrix is stored column by column, so the 20 at index 13 is a move of 20 units down. The
    // selected box v2 is previewed from y 20 to 70.
    painter.preview = vec::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 20, 0, 1};
    painter.connectorPreview = preview;
    QPainter canvas(&image);
    // A failing preview must not leave paint as an exception. It is read from the painter's
    // failure text afterwards.
    EXPECT_NO_THROW(painter.paint(canvas, QSizeF(320, 80)));
    *failure = painter.failure;
    return image;
  };
  std::string failure;
  // The library's answer: the connector runs to the moved box.
  QImage moved = paint({}, &failure);
  EXPECT_EQ(failure, "");
  // With v2 moved down its centre is at y = 45, so the re-routed line slopes away from y = 25 and
  // the old midpoint between the boxes stays empty.
  EXPECT_EQ(qAlpha(moved.pixel(150, 25)), 0) << "the stored straight connector is gone";
  // A callback given here stands in for the library's answer. Its exception must turn into the
  // failure text, prefix included, while the stored connector is still drawn.
  QImage stored = paint([](const std::vector<std::string>&) -> std::string {
    throw rt::ArgumentError("Use a six-digit colour");
  }, &failure);
  EXPECT_EQ(failure, "Invalid argument(s): Use a six-digit colour");
  EXPECT_GT(qAlpha(stored.pixel(150, 25)), 0) << "the stored connector is drawn";
  // A link without a colour makes the library itself refuse the preview.
  projection["scene"][0]["connection"].erase("colour");
  QImage refused = paint({}, &failure);
  // The wording belongs to the library, so the test asks only that some message is kept.
  EXPECT_NE(failure, "");
  EXPECT_GT(qAlpha(refused.pixel(150, 25)), 0);
}

// A scene large enough to be painted in bands: the benchmark's mix of small
// marks, and marks that cross band edges and the page edge: a page-wide
// gradient ellipse, long dashed and mitred strokes, an arrow, rotated and
// faded groups, a stretched picture, outlined, bold, italic, multi-line,
// anchored and right-to-left texts, and one mark that fails.
Json bandedDrawing(const std::string& picture, bool gradients) {
  // Marks reach past the page on purpose: the third one starts at x = -30 and ends at x = 950 on a
  // page 900 wide.
  Json p = Json::parse(R"({
    "space": {"width": 900, "height": 640},
    "canvas-frame": {"id": "frame", "background-id": "paper"},
    "paints": {
      "sunset": {"kind": "linear", "ramp": {"$ref": "ramps.warm"}, "from": {"x": 0, "y": 0}, "to": {"x": 0.3, "y": 1},
                 "spread": "reflect"},
      "glow": {"kind": "radial", "ramp": {"$ref": "ramps.warm"}, "centre": {"x": 0.5, "y": 0.5}, "radius": 0.4,
               "focus": {"x": 0.3, "y": 0.4}, "spread": "repeat", "units": "user",
               "transform": {"a": 400, "d": 300, "e": 40, "f": 20}}
    },
    "ramps": {"warm": [{"at": 0, "colour": "#e54b4b"}, {"at": 0.5, "colour": "#f0c020", "opacity": 0.6},
                       {"at": 1, "colour": "#2463c5", "opacity": 0.8}]},
    "scene": [
      {"role": "rect", "id": "paper", "x": 0, "y": 0, "width": 900, "height": 640, "fill": {"paint": "#fbfbf4"}},
      {"role": "ellipse", "cx": 450, "cy": 330, "rx": 430, "ry": 300, "fill": {"paint": {"$ref": "paints.glow"}},
       "stroke": {"paint": "#263d35", "width": 7, "dash": [17, 9, 3, 9]}},
      {"role": "path", "ops": ["move", "arc", "quad", "line"], "coords": [-30, 40, 300, 200, 15, 1, 0, 700, 500,
       800, 700, 950, 300], "stroke": {"paint": "#7045a0", "width": 11, "join": "miter", "miter": 8},
       "fill": {"paint": {"$ref": "paints.sunset"}, "rule": "evenodd", "opacity": 0.5}},
      {"role": "group", "children": [
        {"role": "line", "x1": 60, "y1": 620, "x2": 860, "y2": 30, "stroke": {"paint": "#148c80", "width": 3,
         "cap": "round"}},
        {"role": "polygon", "points": [{"x": 870, "y": 22}, {"x": 846, "y": 30}, {"x": 858, "y": 44}],
         "fill": {"paint": "#148c80"}}]},
      {"role": "group", "opacity": 0.55, "transform": {"a": 0.866, "b": 0.5, "c": -0.5, "d": 0.866, "e": 420, "f": -80},
       "children": [
        {"role": "rect", "x": 20, "y": 60, "width": 260, "height": 150, "radius": 24,
         "fill": {"paint": {"$ref": "paints.sunset"}}, "stroke": {"paint": "#263d35", "width": 2.5}},
        {"role": "text", "x": 150, "y": 140, "content": "Turned and faded", "size": 26, "anchor": "middle",
         "fill": {"paint": "#101010"}}]},
      {"role": "image", "x": 700, "y": 150, "width": 173.3, "height": 310.7},
      {"role": "text", "x": 880, "y": 318, "content": "مرحبا بالعالم\nسطر ثان", "size": 30, "direction": "rtl",
       "anchor": "end", "fill": {"paint": "#263d35"}, "stroke": {"paint": "#f0c020", "width": 1.2}},
      {"role": "text", "x": 30, "y": 160, "content": "Heavy\nand slanted", "size": 40, "weight": "bold",
       "style": "italic", "font": ["serif"], "fill": {"paint": {"$ref": "paints.sunset"}}},
      {"role": "path", "ops": ["move", "spiral"], "coords": [0, 0]},
      {"role": "group", "id": "frame", "children": [
        {"role": "rect", "x": 0, "y": 0, "width": 900, "height": 640, "stroke": {"paint": "#537b62", "width": 4}}]}
    ]})");
  // Index 5 is the image mark. The source must be set before the erase below, because after it
  // index 5 is the right-to-left text.
  p["scene"][5]["source"] = picture;
  // Without gradients the picture goes too, so the picture argument then has no effect. The ids,
  // the group, the texts and the failing path stay the same in both variants.
  if (!gradients) {
    p.erase("paints");
    p.erase("ramps");
    p["scene"].erase(5);
  }
  // The marks fill 30 columns and 10 rows. For i = 37 the column is 7 and the row 1, giving x =
  // 216.5 and y = 207.25, and 37 % 5 = 2 makes it a text. The fractional steps place edges at
  // different positions within a pixel.
  for (int i = 0; i < 300; ++i) {
    const double x = 10 + (i % 30) * 29.5, y = 170 + (i / 30) * 37.25;
    Json fill = {{"paint", "#eef4e8"}};
    Json stroke = {{"paint", "#365e50"}, {"width", 1.5}, {"cap", "round"}, {"join", "round"}};
    Json mark;
    switch (i % 5) {
      case 0: mark = {{"role", "rect"}, {"x", x}, {"y", y}, {"width", 20.0}, {"height", 14.0}, {"radius", 3.0}}; break;
      case 1: mark = {{"role", "ellipse"}, {"cx", x + 10}, {"cy", y + 7}, {"rx", 10.0}, {"ry", 7.0}}; break;
      case 2:
        mark = {{"role", "text"}, {"x", x}, {"y", y + 12}, {"content", "Idea " + std::to_string(i)}, {"size", 6.0},
                {"font", {"sans"}}, {"fill", {{"paint", "#263d35"}}}};
        break;
      case 3:
        mark = {{"role", "path"}, {"ops", {"move", "cubic", "line", "close"}},
                {"coords", {x, y, x + 5, y - 4, x + 15, y + 18, x + 20, y, x + 10, y + 14}}};
        break;
      default:
        mark = {{"role", "polyline"},
                {"points", Json::array({{{"x", x}, {"y", y}}, {{"x", x + 10}, {"y", y + 14}}, {{"x", x + 20}, {"y", y}}})}};
    }
    // Texts already have their own fill and get no stroke. The polylines get a stroke but no fill,
    // since they are open lines.
    if (i % 5 != 2) {
      if (i % 5 != 4) mark["fill"] = fill;
      mark["stroke"] = stroke;
    }
    // The ids let a test select one of these marks; "m3" is a closed path with a curve.
    mark["id"] = "m" + std::to_string(i);
    p["scene"].push_back(mark);
  }
  return p;
}

// Strokes of every join and cap, and outlined texts, stepped down the page
// 1.3 units apart, so that wherever the band edges fall, the ink of some
// mark of each kind ends within a pixel of an edge: a band that skips a mark
// whose stroke, cap, miter or outline still reaches it leaves pixels out,
// and so does one that places a turned or sheared mark where it is not.
// One mark, prepared by another thread than the first, fails.
Json staircaseDrawing() {
  // The scene holds 660 steps of four marks plus the failing one, 2,641 in all.
  Json scene = Json::array();
  for (int i = 0; i < 660; ++i) {
    // The last step, i = 659, starts at y = 860.7, so the staircase runs down nearly the whole 900
    // units of the page.
    const double y = 4 + i * 1.3;
    for (int kind = 0; kind < 4; ++kind) {
      // Each kind has its own strip 170 wide. Within it, neighbouring steps are set side by side
      // in four places, so the next mark in the same place comes 5.2 units lower and leaves the
      // ends of the one before partly visible.
      const double x = 4 + kind * 170 + (i % 4) * 36;
      Json mark;
      switch (kind) {
        case 0:
          // A sharp mitred turn: the tip goes 7 widths below the corner.
          mark = {{"role", "polyline"},
                  {"points", Json::array({{{"x", x}, {"y", y}}, {{"x", x + 6}, {"y", y + 40}}, {{"x", x + 12}, {"y", y}}})},
                  {"stroke", {{"paint", "#7045a0"}, {"width", 4}, {"join", "miter"}, {"miter", 10}}}};
          break;
        // The square caps reach half the stroke width, 3.5 units, beyond the ends of the line.
        // Bounds taken from the points alone would miss that ink.
        case 1:
          mark = {{"role", "path"}, {"ops", {"move", "line", "line"}}, {"coords", {x + 3, y, x + 3, y + 20, x + 40, y + 9}},
                  {"stroke", {{"paint", "#148c80"}, {"width", 7}, {"join", "bevel"}, {"cap", "square"}}}};
          break;
        // The stroke adds 2.5 units on each side, so the ink runs from y - 2.5 to y + 14.5 and not
        // just over the 12 units of the rect.
        case 2:
          mark = {{"role", "rect"}, {"x", x}, {"y", y}, {"width", 30.0}, {"height", 12.0}, {"radius", 4.0},
                  {"fill", {{"paint", "#eef4e8"}}}, {"stroke", {{"paint", "#365e50"}, {"width", 5}, {"join", "round"}}}};
          break;
        default:
          mark = {{"role", "text"}, {"x", x}, {"y", y + 10}, {"content", "Step " + std::to_string(i)}, {"size", 11.0},
                  {"fill", {{"paint", "#263d35"}}}, {"stroke", {{"paint", "#f0c020"}, {"width", 1.2}}}};
      }
      // Some turned and sheared (not the texts: a turned text clips each
      // draw to a path, which is slow), some faded.
      if (i % 3 == 1 && kind != 3) mark["transform"] = {{"a", 0.96}, {"b", 0.28}, {"c", -0.2}, {"d", 0.98}, {"e", 5.5}, {"f", -90.25}};
      // Faded marks show double painting: if the same ink were laid down twice near a band edge,
      // its colour would change.
      if (i % 5 == 2) mark["opacity"] = 0.6;
      scene.push_back(mark);
    }
    // The failing path follows step 330, at index 1,324 of the scene and so about halfway through
    // it.
    if (i == 330) scene.push_back({{"role", "path"}, {"ops", {"move", "spiral"}}, {"coords", {0, 0}}});
  }
  return {{"space", {{"width", 700}, {"height", 900}}}, {"scene", scene}};
}

// Painting in bands gives the bytes of one pass, on the studio's canvas and
// in export, at whole and fractional pans and zooms, over texts laid out
// afresh and kept from a frame before.
TEST(VectorPainter, BandsPaintTheBytesOfOnePass) {
  const std::string picture = pngDataUrl(QSize(23, 17));
  const Json plain = bandedDrawing(picture, false), shaded = bandedDrawing(picture, true), stairs = staircaseDrawing();
  // The picture is decoded once and keyed by its data URL, which is also the source set in the
  // scene.
  const vec::Images none, images{{picture, vec::decodeImage(vec::parseDataUrl(picture)->bytes)}};
  const vec::Pictures pictures;
  // The projection and the pictures are held by reference, so the drawings above have to outlive
  // the table.
  struct Case {
    const char* name;
    const Json& projection;
    const vec::Images& images;
    bool workspace;
    QPointF pan;
    double scale;
    QSize size;
  };
  // The gradient and picture cases repeat the view of an earlier plain case, which helps to tell
  // whether a difference comes from the view or from the paints.
  const Case cases[] = {
      {"studio", plain, none, true, {100, 50}, 1, {1400, 900}},
      {"studio, fractional view", plain, none, true, {-37.3, 21.6}, 1.37, {1003, 777}},
      {"studio, zoomed out", plain, none, true, {5.5, 300.25}, 0.43, {640, 1201}},
      {"export", plain, none, false, {0, 0}, 1, {900, 640}},
      {"studio, gradients and a picture", shaded, images, true, {-37.3, 21.6}, 1.37, {1003, 777}},
      {"export, gradients and a picture", shaded, images, false, {0, 0}, 1, {900, 640}},
      {"export, a staircase of strokes", stairs, none, false, {0, 0}, 1, {700, 900}},
      {"studio, a staircase of strokes between pixels", stairs, none, true, {3.3, 0.45}, 1.013, {700, 930}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each case makes the first run that uses it start empty.
    vec::TextCache kept;
    auto paint = [&](bool inBands, vec::TextCache* texts, std::string* failure) {
      QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
      // A new QImage has undefined contents. Both runs must start from the same pixels or the byte
      // comparison below would fail by chance.
      image.fill(Qt::transparent);
      vec::VectorPainter painter(c.projection, c.images, pictures);
      painter.inBands = inBands;
      painter.texts = texts;
      painter.workspace = c.workspace;
      painter.pan = c.pan;
      painter.scale = c.scale;
      // The selection, the trail and the tool are set for the studio cases only, so that overlays
      // are compared there as well, while export cases keep the painter's defaults.
      if (c.workspace) {
        painter.canvasSize = QSizeF(870, 655);
        painter.selected = {"m3"};
        painter.selection = QRectF(300, 200, 250, 180);
        painter.trail = {QPointF(50, 40), QPointF(400, 380), QPointF(800, 100)};
        painter.tool = "pen";
      }
      QPainter canvas(&image);
      painter.paint(canvas, QSizeF(c.size));
      *failure = painter.failure;
      return image;
    };
    std::string onePassFailure, failure;
    const QImage onePass = paint(false, nullptr, &onePassFailure);
    // The failing path does not stop the painting. Its message is also checked here so that the
    // comparison with the banded runs is not between two empty strings.
    EXPECT_EQ(onePassFailure, "Unknown graphic path operation: spiral");
    // Three banded runs follow: without a cache, with an empty cache that gets filled, and with
    // the texts kept from the run before.
    for (vec::TextCache* texts : {static_cast<vec::TextCache*>(nullptr), &kept, &kept}) {
      const QImage banded = paint(true, texts, &failure);
      EXPECT_EQ(failure, onePassFailure);
      // Equal sizes are needed before the rows are compared, since the loop takes its height and
      // row length from the one-pass image alone.
      ASSERT_EQ(banded.sizeInBytes(), onePass.sizeInBytes());
      int differing = 0, first = -1;
      // Whole rows can be compared as memory because pixels of four bytes leave no padding at the
      // end of a row. The first differing row and the number of rows help to find the band edge
      // concerned.
      for (int y = 0; y < onePass.height(); ++y)
        if (std::memcmp(banded.constScanLine(y), onePass.constScanLine(y), onePass.bytesPerLine()) != 0) {
          if (first < 0) first = y;
          ++differing;
        }
      EXPECT_EQ(differing, 0) << c.name << ": rows differ, the first at y=" << first;
    }
  }
}

// The studio paints a large scene in bands on an image of its own and lays
// it on the canvas: the canvas shows the pixels of one pass.
TEST(VectorPainter, TheStudioShowsTheBandedFrameAsOnePass) {
  Studio s;
  s.fixCanvas();
  // No picture is needed, as this variant removes the image mark. The keys added below complete
  // the projection to a model for the studio.
  Json model = bandedDrawing("", false);
  model["diagnostic"] = "";
  model["tool-controls"] = Json::object();
  s.studio->setModel(model.dump());
  drain(20);
  // If the studio did not choose bands for this scene, the comparison below would set one pass
  // against another and prove nothing.
  ASSERT_TRUE(s.studio->painter().paintsInBands());
  const QImage shown = s.canvas()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // The result must be the same whether or not the target image has an alpha channel. The images
  // are not filled first, so the painter also has to cover every pixel itself.
  for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    QImage onePass(s.canvas()->size(), format);
    // The painter is copied with the studio's pan, scale and other settings. Turning bands off
    // changes the copy and leaves the studio as it was.
    vec::VectorPainter painter = s.studio->painter();
    painter.inBands = false;
    {
      // The inner block ends the painter before the image is converted and compared.
      QPainter canvas(&onePass);
      painter.paint(canvas, QSizeF(onePass.size()));
    }
    EXPECT_TRUE(shown == onePass.convertToFormat(QImage::Format_ARGB32)) << format;
  }
}

// An SVG picture that points at a file, a web address or a style sheet is
// drawn without any of them: the file is never opened.
TEST(VectorPictures, SvgReferencesOutsideThePictureAreNeverRead) {
  PlantedFile planted;
  // Without a working watch, opened() could not report anything, and the expectation that the file
  // stays closed would pass for nothing.
  ASSERT_TRUE(planted.watched());
  const QString& secret = planted.path;
  const std::string url = "file://" + secret.toStdString();
  // The raw strings need the delimiter x because the SVG contains a bracket followed by a quote,
  // which would end a plain raw string early.
  const std::string svg = R"x(<?xml version="1.0"?><?xml-stylesheet href=")x" + url + R"x("?>
    <svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20">
      <style>@import url(")x" + url + R"x(");</style>
      <image href=")x" + url + R"x(" width="20" height="20"/>
      <image xlink:href=")x" + secret.toStdString() + R"x(" width="20" height="20"/>
      <image href="http://127.0.0.1:9/x.png" width="20" height="20"/>
      <rect width="10" height="10" fill="#00ff00" style="fill: url()x" + url + R"x()"/>
      <script>alert(1)</script>
      <image xlink:href=")x" + pngDataUrl(QSize(4, 4)) + R"x(" x="10" y="10" width="10" height="10"/>
    </svg>)x";
  (void)planted.opened();
  vec::Picture picture = vec::loadSvgPicture(QByteArray::fromStdString(svg));
  QImage out(20, 20, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    // Drawing is part of the test, since a renderer may fetch a reference as late as this and not
    // while loading.
    picture.renderer->render(&p, QRectF(0, 0, 20, 20));
  }
  EXPECT_FALSE(planted.opened()) << "the planted file was opened";
  const QByteArray cleaned = vec::sanitisedSvg(QByteArray::fromStdString(svg));
  EXPECT_FALSE(cleaned.contains("secret")) << cleaned.toStdString();
  EXPECT_FALSE(cleaned.contains("127.0.0.1"));
  EXPECT_FALSE(cleaned.contains("script"));
  // Cleaning must not remove all pictures: the one embedded as a data URL has to survive.
  EXPECT_TRUE(cleaned.contains("data:image/png;base64,"));
  out.save(buildFile("vector-sanitised.png"));
  // At (15, 5) neither the green rect nor the embedded picture reaches, so only one of the outside
  // images, which span all 20 units, could have painted it.
  EXPECT_EQ(qAlpha(out.pixel(15, 5)), 0) << "nothing of the file is drawn\n" << cleaned.toStdString();
  EXPECT_EQ(qAlpha(out.pixel(15, 15)), 255) << "the data URL picture is drawn";
  // The same text handed to the renderer unsanitised opens the file: the
  // watch sees what the sanitiser prevents.
  { QSvgRenderer raw(QByteArray::fromStdString(svg)); }
  // This outcome is only printed, so the test does not depend on how the installed Qt treats such
  // references.
  std::printf("[svg] unsanitised renderer opened the planted file: %s\n", planted.opened() ? "yes" : "no");

  // A document type that declares an external entity is refused as a whole instead of being
  // cleaned.
  EXPECT_THROW(vec::sanitisedSvg("<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;</svg>"), vec::PaintError);
}

// An SVG picture inside a data URL of another is a picture from outside too:
// what it points at is never read either, and it is still drawn.
TEST(VectorPictures, AnSvgInsideADataUrlIsCleanedToo) {
  PlantedFile planted;
  ASSERT_TRUE(planted.watched());
  const QString& secret = planted.path;
  // The left half can be painted only by the file reference and the right half only by the blue
  // rect, so one pixel from each half tells the two apart.
  const std::string inner = R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20">
      <image xlink:href="file://)x" + secret.toStdString() + R"x(" width="20" height="20"/>
      <rect x="10" width="10" height="20" fill="#0000ff"/></svg>)x";
  // The inner SVG is hidden in an encoded data URL. A search through the outer text would not find
  // the file name, so the payload itself has to be cleaned.
  const std::string outer = R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20">
      <image xlink:href=")x" + vec::dataUrl("image/svg+xml", QByteArray::fromStdString(inner)) + R"x(" width="20" height="20"/></svg>)x";
  (void)planted.opened();
  vec::Picture picture = vec::loadSvgPicture(QByteArray::fromStdString(outer));
  QImage out(20, 20, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    picture.renderer->render(&p, QRectF(0, 0, 20, 20));
  }
  EXPECT_FALSE(planted.opened()) << "the file named inside the inner picture was opened";
  EXPECT_EQ(qAlpha(out.pixel(5, 10)), 0) << "nothing of the file is drawn";
  EXPECT_EQ(qBlue(out.pixel(15, 10)), 255) << "the inner picture is drawn";
}

// CRC-32 of PNG chunks.
uint32_t crc(const QByteArray& bytes) {
  // This is the reflected form of the checksum, started with all bits set and inverted at the end.
  // It covers the chunk type and data but not the length; for the bare type "IEND" it gives
  // 0xAE426082.
  uint32_t c = 0xFFFFFFFFu;
  // The bytes are taken as unsigned, since a negative char would be sign-extended and disturb the
  // upper bits.
  for (unsigned char b : bytes) {
    c ^= b;
    // The bracket with the subtraction is all ones when the lowest bit is set and zero otherwise,
    // so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(VectorPictures, PixelCapsComeBeforeDecoding) {
  // A PNG whose header claims 8001 × 4000 pixels: refused from the header.
  QByteArray ihdr("IHDR");
  // PNG stores numbers with the highest byte first: 8001 is 0x1F41 and is written as 00 00 1F 41.
  auto be = [](QByteArray& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.append(char((v >> s) & 0xFF));
  };
  be(ihdr, 8001);
  be(ihdr, 4000);
  // Eight bits per channel, colour type 6 for RGBA, and the three method bytes at zero. The length
  // is given because the text contains zero bytes that would otherwise end it.
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // The length counts the data alone: 4 + 4 + 5 = 13 bytes, without the four letters of the chunk
  // type.
  be(png, 13);
  png += ihdr;
  be(png, crc(ihdr));
  // The image data chunk is empty, so there are no pixels to decode. The message about the limit
  // can therefore come only from the size in the header.
  for (const char* chunk : {"IDAT", "IEND"}) {
    be(png, 0);
    png += chunk;
    be(png, crc(chunk));
  }
  try {
    vec::decodeImage(png);
    ADD_FAILURE();
  } catch (const vec::PaintError& e) {
    EXPECT_STREQ(e.what(), "Images are limited to 32 million pixels.");
  }
  EXPECT_THROW(vec::loadSvgPicture("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8001\" height=\"4000\"/>"), vec::PaintError);
  // Exactly 32 million pixels is accepted, the same inclusive limit as for export.
  EXPECT_EQ(vec::loadSvgPicture("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8000\" height=\"4000\"/>").size,
            QSizeF(8000, 4000));
  EXPECT_THROW(vec::decodeImage("not a picture"), vec::PaintError);
}

// The preference file: two lines, written through ".pending"; a damaged file
// is reported.
TEST(ShapePreferences, FileBytesAndDamage) {
  // The names come out sorted because they are held in a set, so the same choice gives the same
  // bytes in whatever order it was made.
  EXPECT_EQ(vec::encodeShapePreferences({"uml", "er"}),
            "%tavrel 0 velmar/preferences/v0\nsettings { libraries [\"er\",\"uml\"] }\n");
  EXPECT_EQ(vec::encodeShapePreferences({}), "%tavrel 0 velmar/preferences/v0\nsettings { libraries [] }\n");
  // Reading accepts another schema name in the first line and different spacing in the list.
  EXPECT_EQ(vec::decodeShapePreferences("%tavrel 0 other/schema/v9\nsettings { libraries [\"er\", \"x\"] }\n"),
            (std::set<std::string>{"er", "x"}));
  // Three kinds of damage: the settings are absent, the libraries are not a list, and the text
  // breaks off. All must end in the same message, whatever the parser reported.
  for (const char* damaged : {"%tavrel 0 velmar/preferences/v0\nother { }\n",
                              "%tavrel 0 velmar/preferences/v0\nsettings { libraries { a 1 } }\n", "settings {"}) {
    try {
      vec::decodeShapePreferences(damaged);
      ADD_FAILURE() << damaged;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), vec::kDamagedPreferences);
    }
  }
  QTemporaryDir dir;
  // Neither folder exists yet, so save has to create the whole path.
  vec::LocalShapePreferences store(dir.filePath("deep/support"));
  // A file that does not exist yet counts as an empty choice, not as damage.
  EXPECT_TRUE(store.load().empty());
  store.save({"uml", "er"});
  QFile file(store.file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "%tavrel 0 velmar/preferences/v0\nsettings { libraries [\"er\",\"uml\"] }\n");
  // The pending file must be gone after a successful save, leaving just the finished one under its
  // real name.
  EXPECT_FALSE(QFile::exists(store.file() + ".pending"));
  EXPECT_EQ(store.load(), (std::set<std::string>{"er", "uml"}));
}

}  // namespace
}  // namespace vector_test
