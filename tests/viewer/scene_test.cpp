// The scene painter and the scene view: colours, dashes per contour, the
// zoom tools, hit targets, images that come only from the scene, and
// pictures decoded off the interface thread.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <mutex>
#include <set>

#include <sys/inotify.h>
#include <unistd.h>

#include "tests/viewer/support.h"
#include "value/node.h"
#include "viewer/pictures.h"
#include "viewer/prose_reader.h"
#include "viewer/scene_view.h"

namespace viewer_test {
namespace {

namespace nd = rt::node;

// The body is parsed as the value of a field s, which is then handed back, so it must be one
// complete value such as "{ scene [ ] }".
ProseNode sceneOf(const std::string& body) { return ProseDocument::parse("s " + body).field("s"); }

// The image starts black, so the white that tests find around the marks is put there by the
// painter and not left over from the fill. Painting happens on this thread and is over when the
// image is returned.
QImage painted(const ProseNode& scene, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  ScenePainter(scene, nullptr, ThemeColours{}).paint(p);
  return image;
}

// A path mark with the op codes as u8 and the coordinates as i32 counts.
rt::Value pathMark(const std::vector<uint8_t>& ops, const std::vector<int32_t>& coords, const rt::Value& dash) {
  std::string opHex, coordHex;
  // Eight hex digits and the closing NUL: the longest text written here is one 32-bit coordinate.
  char buf[9];
  for (uint8_t o : ops) std::snprintf(buf, sizeof buf, "%02x", o), opHex += buf;
  // The cast keeps the bit pattern, so a negative coordinate is written in two's complement: 10
  // becomes 0000000a and -1 becomes ffffffff. The padding matters, because the digits are joined
  // without separators and a short number would shift those after it.
  for (int32_t c : coords) std::snprintf(buf, sizeof buf, "%08x", static_cast<uint32_t>(c)), coordHex += buf;
  rt::Value stroke = nd::map({nd::pair(nd::text("paint"), nd::text("#000")), nd::pair(nd::text("dash"), dash)});
  return nd::map({nd::pair(nd::text("role"), nd::symbol("path")),
                  nd::pair(nd::text("ops"), nd::tagged(64, nd::bytes_hex(opHex))),
                  nd::pair(nd::text("coords"), nd::tagged(74, nd::bytes_hex(coordHex))),
                  nd::pair(nd::text("stroke"), stroke)});
}

ProseNode sceneWith(const rt::Value& mark) {
  return ProseNode(nd::map({nd::pair(nd::text("scene"), nd::seq({mark}))}));
}

// Eight digits put alpha first, six get full alpha and three are doubled. Four digits are read as
// a plain number, which leaves alpha at 0, and text that is no hex colour gives 0.
TEST(ScenePainter, Colours) {
  struct Case {
    const char* text;
    QRgb colour;
  } cases[] = {{"#f00", 0xFFFF0000}, {"#80ff0000", 0x80FF0000}, {"#00ff00", 0xFF00FF00}, {"#abcd", 0x0000ABCD},
               {"red", 0}, {"#zzz", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(paintColour(ProseNode(nd::text(c.text))), c.colour) << c.text;
  EXPECT_EQ(paintColour(sceneOf("{ paint \"solid\", colour \"#123456\" }")), 0xFF123456u);
  // A named paint has no colour of its own: without a theme it is 0, and with one it is looked up
  // by name.
  EXPECT_EQ(paintColour(sceneOf("{ paint :accent }")), 0u);
  ThemeColours theme;
  theme.colours["accent"] = 0xFF326352;
  EXPECT_EQ(paintColour(sceneOf("{ paint :accent }"), &theme), 0xFF326352u);

  // Alpha 0x80 is 128 of 255, so red over white keeps red at 255 and lets through 255 - 128 = 127
  // of the green. The tolerance of 2 allows for rounding in the blend.
  QImage image = painted(sceneOf("{ scene [ { role :rect, x 0, y 0, width 10, height 10, fill \"#80ff0000\" } ] }"),
                         QSize(20, 20));
  const QColor half = image.pixelColor(5, 5);
  EXPECT_EQ(half.red(), 255);
  EXPECT_NEAR(half.green(), 127, 2);
  EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::white));
}

TEST(ScenePainter, DashesRestartOnEveryContourAndTinyDashesEnd) {
  // Two contours 5 long: [4, 2] draws 0..4 of each, so x = 1.5 is inked
  // on the second contour too (a pattern carried over would be in a gap).
  rt::Value dash = nd::seq({nd::integer(4), nd::integer(2)});
  QImage image = painted(sceneWith(pathMark({0, 1, 0, 1}, {0, 10, 5, 10, 0, 20, 5, 20}, dash)), QSize(10, 30));
  // A line at y = 10 runs along the border of pixel rows 9 and 10, so its ink may be shared
  // between them and their lightness is added. Two white rows give 510; a sum under 400 means ink.
  EXPECT_LT(image.pixelColor(1, 9).lightness() + image.pixelColor(1, 10).lightness(), 400);
  EXPECT_LT(image.pixelColor(1, 19).lightness() + image.pixelColor(1, 20).lightness(), 400);
  // Pixel 4 covers x from 4 to 5, the start of the gap after the dash of 4, so both rows stay
  // light.
  EXPECT_GT(image.pixelColor(4, 9).lightness() + image.pixelColor(4, 10).lightness(), 400);
  // A dash of 1e-9 along a long line ends within the piece budget.
  rt::Value tiny = nd::seq({nd::decimal(rt::Value::integer(-9), rt::Value::integer(1))});
  QElapsedTimer timer;
  timer.start();
  // 4000 units cut into pieces of 1e-9 would be 4e12 pieces, far too many to walk in the time
  // allowed below.
  painted(sceneWith(pathMark({0, 1}, {0, 5, 4000, 5}, tiny)), QSize(100, 10));
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ScenePainter, NamedRectanglesAndUnknownRoles) {
  ProseNode scene = sceneOf(
      "{ scene [ { role :group, name \"g\", children [ { role :rect, x 0, y 0, width 10, height 10 }, "
      "{ role :rect, name \"own\", x 5, y 5, width 10, height 10 } ] }, { role :rect, x 0, y 0, width 1, height 1 }, "
      "{ role :shape, x 2, y 2 } ] }");
  ScenePainter painter(scene, nullptr, ThemeColours{});
  QImage image(40, 40, QImage::Format_ARGB32);
  QPainter p(&image);
  painter.paint(p);
  // Targets are read after painting. Only marks with a name give one, the group ahead of its
  // child; the unnamed rectangles and the unknown role add none, and the unknown role does not
  // stop the painting.
  ASSERT_EQ(painter.targets().size(), 2u);
  EXPECT_EQ(painter.targets()[0].name, "g");
  EXPECT_EQ(painter.targets()[1].name, "own");
}

TEST(SceneView, ZoomTools) {
  SceneView view(sceneOf("{ space { width 1600, height 400 }, scene [ ] }"));
  view.resize(800, 600);
  view.show();
  view.fitWholeScene();
  // The width decides: 800 / 1600 = 0.5, while the height alone would allow more than 1.
  EXPECT_DOUBLE_EQ(view.scale(), 0.5);
  view.setTransform(8, QPointF(10, 10));
  // 8 * 1.25 would be 10, but the scale is held at 8. The zoom also puts the pan back to zero,
  // from the (10, 10) set before.
  view.zoom(1.25);
  EXPECT_DOUBLE_EQ(view.scale(), 8);
  EXPECT_EQ(view.pan(), QPointF());
  view.actualSize();
  view.zoom(0.8);
  EXPECT_DOUBLE_EQ(view.scale(), 0.8);
  EXPECT_EQ(view.pan(), QPointF());
  // Panning stops 100 beyond the content's edges.
  view.setTransform(1, QPointF(500, -5000));
  // The limit is applied by setTransform itself, so 500 is cut to 100 as soon as it is set.
  EXPECT_EQ(view.pan().x(), 100);
  EXPECT_EQ(view.pan().y(), -100);  // 400 high in a viewport 520 high
  // A space with no width cannot be scaled to fit, so the view holds a sceneUnusable widget
  // instead of failing. A scene without any space is different: it gets 800 by 500.
  SceneView unusable(sceneOf("{ space { width 0, height 10 } }"));
  EXPECT_NE(unusable.findChild<QWidget*>("sceneUnusable"), nullptr);
  SceneView plain(sceneOf("{ scene [ ] }"));
  EXPECT_EQ(plain.sceneWidth(), 800);
  EXPECT_EQ(plain.sceneHeight(), 500);
}

TEST(SceneView, ImagesComeOnlyFromTheScene) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A 10 GB file (sparse) and /dev/zero named as images: neither is opened.
  const QString huge = dir.filePath("huge.png");
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing data, so the file takes almost no disk space.
    ASSERT_TRUE(f.resize(10LL * 1024 * 1024 * 1024));
  }
  // Non-blocking, so that the read at the end returns at once when there are no events instead of
  // hanging the test.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is added after the file has been made and closed; otherwise the test's own opening
  // of it would be reported as an event.
  ASSERT_GE(inotify_add_watch(watch, dir.path().toLocal8Bit().constData(), IN_OPEN | IN_ACCESS), 0);
  // One red pixel as a data URL.
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  ProseNode scene = sceneOf("{ space { width 300, height 100 }, scene [ "
                            "{ role :image, x 0, y 0, width 100, height 100, source \"" + huge.toStdString() + "\" }, "
                            "{ role :group, children [ { role :image, x 100, y 0, width 100, height 100, source \"/dev/zero\" } ] }, "
                            "{ role :image, x 200, y 0, width 100, height 100, source \"" + png + "\" }, "
                            "{ role :image, x 200, y 0, width 50, height 50, source \"" + png + "\" } ] }");
  SceneView view(scene);
  view.resize(400, 600);
  view.show();
  // Four image marks but three settled: the count goes by distinct source, and the last two marks
  // share one. Refused sources settle too, yet only the decoded PNG appears among the images.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.settledImages() == 3; }, 5000));
  EXPECT_EQ(view.images().size(), 1u);
  // The grab comes before the events are read, so an open caused by painting would be caught as
  // well.
  QImage shot = view.grab().toImage();
  char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "a named file was opened";
  close(watch);
  EXPECT_FALSE(shot.isNull());
  QDir().mkpath(QString(VELMAR_BUILD_DIR) + "/viewer-shots");
  shot.save(QString(VELMAR_BUILD_DIR) + "/viewer-shots/image-placeholders.png");
}

std::mutex decodesMutex;
std::vector<std::pair<std::string, QThread*>> decodes;

// Runs on whichever thread does the decoding, which is why the current thread is the one to record
// and why the list needs the lock.
void recordDecode(const std::string& mediaType) {
  std::lock_guard<std::mutex> lock(decodesMutex);
  decodes.push_back({mediaType, QThread::currentThread()});
}

// Pictures are decoded on the thread pool, SVG as well as raster images, in
// a scene and in a paragraph alike: the interface thread only receives the
// decoded images.
TEST(SceneView, PicturesAreDecodedOffTheInterfaceThread) {
  const std::string svg = "data:image/svg+xml;base64," +
                          QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                     "<rect width='20' height='10' fill='#00ff00'/></svg>")
                              .toBase64()
                              .toStdString();
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  decodes.clear();
  // Set before the view and the reader are made, so that no decode can start unrecorded.
  setDecodeProbe(recordDecode);
  SceneView view(sceneOf("{ space { width 100, height 100 }, scene [ "
                         "{ role :image, x 0, y 0, width 20, height 10, source \"" + svg + "\" }, "
                         "{ role :image, x 0, y 20, width 10, height 10, source \"" + png + "\" } ] }"));
  ProseReader reader(ProseDocument::parse("d { content [ { block :paragraph, content [ { kind :image, source \"" + svg +
                                          "\" } ] } ] }")
                         .field("d"),
                     "");
  EXPECT_EQ(view.settledImages(), 0u);  // nothing was decoded while the views were made
  // Waiting runs the event loop, which lets this thread receive the images decoded elsewhere.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.settledImages() == 2 && reader.pictures().size() == 1; }, 5000));
  // Taken out before the checks, which may fail and return early, so that later tests do not go on
  // recording.
  setDecodeProbe(nullptr);
  ASSERT_EQ(view.images().size(), 2u);
  for (const auto& [source, image] : view.images()) EXPECT_FALSE(image.isNull()) << source;
  EXPECT_EQ(reader.pictures().begin()->second.size(), QSize(20, 10));
  std::lock_guard<std::mutex> lock(decodesMutex);
  std::multiset<std::string> types;
  for (const auto& [type, thread] : decodes) {
    types.insert(type);
    EXPECT_NE(thread, QThread::currentThread()) << type << " was decoded on the interface thread";
  }
  // Three decodes for two sources: the scene and the reader each decode the SVG for themselves. A
  // multiset keeps that duplicate and ignores the order in which the threads finish.
  EXPECT_EQ(types, (std::multiset<std::string>{"image/png", "image/svg+xml", "image/svg+xml"}));
}

}  // namespace
}  // namespace viewer_test
