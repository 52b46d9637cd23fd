// The pixel studio over the real document library: a held application state
// answers "pixel-commit" as the item's editor worker would, and the studio
// is driven by pointer input on its canvas. Also the host's decoding, the
// view's zoom and fit, the size dialog and the painter's grid.
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>

#include <set>

#include "document/records/state.h"
#include "document/velmar.h"
#include "editors/pixel/canvas.h"
#include "editors/pixel/pixel.h"
#include "interface/toolbar.h"
#include "tests/editors/choices_support.h"
#include "tests/workspace/screen/support.h"
#include "value/bigint.h"
#include "value/runtime.h"
#include "workspace/app/app.h"
#include "interface/json.h"

namespace {

using editors::PixelSamples;
using editors::PixelStudio;
using rt::Value;
using shell_test::await;
using shell_test::L;
using shell_test::T;
using shell_test::waitUntil;
namespace pixel = editors::pixel;

Value call(const char* command, const Value& state, const Value& arguments) {
  return velmar::f_velmar(L({T(command), state, arguments}));
}

// One pixel-art item open as the editor worker holds it.
struct Item {
  Value state;
  std::optional<std::string> refusal;  // the next commit fails with this text
  int commits = 0;

  Item() {
    Value document = call("new-item", Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")}));
    state = rt::item_at(call("open", Value(), L({document, T("R0")})), velmar::records::step::kState);
  }
  std::string projection() const { return std::string(call("vector", state, L({T("graphic")})).text_view()); }
  Value document() const { return velmar::records::state::document(state); }
  size_t undoDepth() const {
    const Value undo = rt::r_list(velmar::records::state::undo(state));
    return undo.items().size();
  }

  PixelStudio::ProjectionCommand command() {
    return [this](const std::string& operation, const Value& arguments) {
      ++commits;
      if (refusal) {
        auto failure = platform::Failure::state(*refusal);
        refusal.reset();
        return platform::Task<std::string>::failed(failure);
      }
      try {
        state = rt::item_at(call(operation.c_str(), state, arguments), velmar::records::step::kState);
      } catch (const std::exception& e) {
        return platform::Task<std::string>::failed(platform::Failure::state(platform::Failure::of(e).displayText()));
      }
      return platform::Task<std::string>::resolved(projection());
    };
  }
  // The stored picture, decoded.
  PixelSamples pixels() const {
    ui::Json p = ui::Json::parse(projection());
    return pixel::decodePng(p["scene"][0]["source"].get<std::string>(), p["space"]["width"], p["space"]["height"]);
  }
};

struct Studio : ::testing::Test {
  Item item;
  std::unique_ptr<PixelStudio> studio;

  void SetUp() override {
    studio = std::make_unique<PixelStudio>(item.projection(), "graphic", item.command());
    studio->resize(640, 480);
    studio->show();
    ASSERT_TRUE(waitUntil([&] { return studio->pixels() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return studio->transform().scale > 1; }));
  }
  bool idle() { return waitUntil([&] { return !studio->busy() && studio->stroke().empty() && studio->pixels(); }); }
  // Canvas units to a canvas widget position.
  QPoint at(double x, double y) { return studio->transform().matrix().map(QPointF(x, y)).toPoint(); }
  void drag(std::initializer_list<std::pair<double, double>> points) {
    auto* canvas = studio->canvas();
    auto it = points.begin();
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(it->first, it->second));
    for (++it; it != points.end(); ++it) {
      QMouseEvent move(QEvent::MouseMove, at(it->first, it->second), canvas->mapToGlobal(at(it->first, it->second)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(canvas, &move);
      QApplication::processEvents();
    }
    auto last = *(points.end() - 1);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(last.first, last.second));
  }
};

TEST_F(Studio, PencilStrokeCommitsExactlyTheLinePixelsOnce) {
  studio->chooseColour("#ff0000");
  ASSERT_TRUE(waitUntil([&] { return studio->colour() == 0xFF0000FF; }));
  EXPECT_EQ(studio->colourField()->text(), "#ff0000");
  drag({{0.5, 0.5}, {3.5, 1.5}});
  ASSERT_TRUE(idle());
  EXPECT_EQ(item.commits, 1);
  PixelSamples stored = item.pixels();
  for (size_t i = 0; i < stored.size(); ++i) {
    const bool red = i == 0 || i == 1 || i == 32 + 2 || i == 32 + 3;
    EXPECT_EQ(stored[i], red ? 0xFF0000FF : 0) << i;
  }
  EXPECT_EQ(*studio->pixels(), stored);
  // The same picture committed again changes nothing and adds no undo step.
  const size_t depth = item.undoDepth();
  auto again = await(studio->flushStroke());
  ASSERT_TRUE(again.ok());
  drag({{0.5, 0.5}});
  ASSERT_TRUE(idle());
  EXPECT_EQ(item.commits, 2);
  EXPECT_EQ(item.undoDepth(), depth);
  // The download is the stored PNG, stroke included.
  auto png = await(studio->png());
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.value(), pixel::pixelPngBytes(studio->source()));
}

// Every size the brush menu offers, picked from the menu, paints a tap of
// that size: the sizes grow and each square covers the one before it.
TEST_F(Studio, EveryBrushOfTheMenuPaintsItsSize) {
  QWidget* panel = studio.get();
  ASSERT_EQ(choices_test::choiceNames(panel), std::vector<QString>{"Brush"});
  const std::vector<choices_test::Entry> entries = choices_test::entriesOf(studio->brushMenu());
  ASSERT_EQ(entries.size(), 7u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const int size = entries[i].label.section(' ', 0, 0).toInt();
    SCOPED_TRACE(size);
    choices_test::pick(panel, "Brush", static_cast<int>(i));
    ASSERT_EQ(studio->brush(), size);
    drag({{16.5, 16.5}});
    ASSERT_TRUE(idle());
    const PixelSamples stored = item.pixels();
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](int64_t p) { return p != 0; }), size * size);
  }
  EXPECT_EQ(item.commits, 7);
}

// At the width an 800 wide window leaves the studio, in either scheme, each
// control of the settings row can be scrolled to and then stands whole in
// what the row shows, never under its scroll bar.
TEST_F(Studio, TheSettingsRowShowsItsControlsWholeWhenNarrow) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    workspace::VelmarApp::applyTheme(dark);
    studio->resize(519, 540);
    shell_test::drain(30);
    QWidget* brush = studio->brushMenu();
    auto* area = qobject_cast<QScrollArea*>(brush->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    for (QWidget* control : {static_cast<QWidget*>(studio->colourField()), brush}) {
      area->ensureWidgetVisible(control, 0, 0);  // the row scrolls sideways
      shell_test::drain(10);
      const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(area->viewport()->rect().contains(shown))
          << control->accessibleName().toStdString() << " at " << shown.x() << "," << shown.y() << " "
          << shown.width() << "x" << shown.height() << " in " << area->viewport()->width() << "x"
          << area->viewport()->height();
    }
    EXPECT_TRUE(studio->grab().save(QCoreApplication::applicationDirPath() +
                                    QString("/pixel-studio-800-%1.png").arg(dark ? "dark" : "light")));
  }
  workspace::VelmarApp::applyTheme(false);
}

TEST_F(Studio, PointerRulesAndTools) {
  // A press outside the picture starts nothing; a secondary button neither.
  studio->pointerDown(1, QPointF(-1, 3), Qt::LeftButton);
  studio->pointerDown(1, QPointF(2, 2), Qt::RightButton);
  EXPECT_TRUE(studio->stroke().empty());
  // Moves inside one pixel add nothing, a second pointer is ignored, a move
  // outside is dropped and the stroke goes on when it comes back.
  studio->pointerDown(1, QPointF(2.2, 2.2), Qt::LeftButton);
  studio->pointerMove(1, QPointF(2.8, 2.9));
  studio->pointerDown(2, QPointF(5, 5), Qt::LeftButton);
  studio->pointerMove(1, QPointF(40, 2));
  studio->pointerMove(1, QPointF(4, 2));
  EXPECT_EQ(studio->stroke(), (std::vector<std::array<int, 2>>{{2, 2}, {4, 2}}));
  // A cancel leaves the picture unchanged and sends nothing.
  studio->pointerCancel(1);
  EXPECT_TRUE(studio->stroke().empty());
  QTest::qWait(50);
  EXPECT_EQ(item.commits, 0);

  // A fill has one point however the pointer moves.
  studio->press("tool", "fill");
  ASSERT_TRUE(waitUntil([&] { return studio->tool() == "fill"; }));
  studio->pointerDown(1, QPointF(1, 1), Qt::LeftButton);
  studio->pointerMove(1, QPointF(5, 5));
  EXPECT_EQ(studio->stroke().size(), 1u);
  studio->pointerUp(1);
  ASSERT_TRUE(idle());
  EXPECT_EQ(item.pixels(), PixelSamples(32 * 32, 0x365E50FF));

  // The eyedropper takes the whole sample, alpha included.
  studio->setAlpha(128);
  EXPECT_EQ(studio->colour(), 0x365E5080);
  studio->press("tool", "eyedropper");
  ASSERT_TRUE(waitUntil([&] { return studio->tool() == "eyedropper"; }));
  studio->pointerDown(1, QPointF(3, 3), Qt::LeftButton);
  EXPECT_EQ(studio->colour(), 0x365E50FF);
  EXPECT_EQ(studio->opacitySlider()->value(), 255);
  // A colour from the field keeps the opacity.
  studio->setAlpha(7);
  studio->chooseColour("#0a0b0c");
  ASSERT_TRUE(waitUntil([&] { return studio->colour() == 0x0A0B0C07; }));
  EXPECT_EQ(studio->canvas()->label(), "Pixel canvas, 32 by 32 pixels. eyedropper tool");
}

// A refused commit keeps the stroke on the canvas, says so, and saves it
// with the next action once the picture it was drawn on is replaced.
TEST_F(Studio, RefusedCommitKeepsTheStrokeForARetry) {
  const std::string stale = "Invalid argument(s): The bitmap changed; reload it before editing";
  item.refusal = stale;
  drag({{1.5, 1.5}, {2.5, 1.5}});
  ASSERT_TRUE(waitUntil([&] { return studio->strokeRefused(); }));
  EXPECT_EQ(studio->stroke().size(), 2u);
  ASSERT_TRUE(studio->previewSamples());
  EXPECT_EQ((*studio->previewSamples())[32 + 1], 0x365E50FF);
  EXPECT_TRUE(studio->diagnostic().empty());
  EXPECT_TRUE(studio->statusLabel()->isVisible());
  EXPECT_EQ(studio->status().toStdString().rfind("This stroke was not saved: Bad state: " + stale, 0), 0u);
  EXPECT_TRUE(studio->holdsInput());
  EXPECT_EQ(item.pixels(), PixelSamples(32 * 32, 0));

  // Another device changed the picture: the studio loads it and paints the
  // kept stroke on it; the next press saves the stroke on the new picture.
  Value other(Value::list({T("graphic"), T(studio->source()), Value::integer(32), Value::integer(32),
                           [] {
                             rt::ValueList p(32 * 32, Value::integer(0));
                             p[0] = Value::integer(0x112233FF);
                             return Value::list(std::move(p));
                           }()}));
  item.state = velmar::records::step::state(call("pixel-commit", item.state, other));
  studio->setModel(item.projection());
  ASSERT_TRUE(waitUntil([&] { return studio->pixels() && studio->previewSamples(); }));
  EXPECT_EQ((*studio->previewSamples())[0], 0x112233FF);
  studio->pointerDown(1, QPointF(10, 10), Qt::LeftButton);
  ASSERT_TRUE(idle());
  PixelSamples stored = item.pixels();
  EXPECT_EQ(stored[0], 0x112233FF);
  EXPECT_EQ(stored[32 + 1], 0x365E50FF);
  EXPECT_EQ(stored[32 + 2], 0x365E50FF);
  EXPECT_FALSE(studio->statusLabel()->isVisible());

  // Escape drops a refused stroke.
  item.refusal = stale;
  drag({{5.5, 5.5}});
  ASSERT_TRUE(waitUntil([&] { return studio->strokeRefused(); }));
  QTest::keyClick(studio.get(), Qt::Key_Escape);
  EXPECT_TRUE(studio->stroke().empty());
  EXPECT_FALSE(studio->holdsInput());
  EXPECT_EQ(item.pixels()[5 * 32 + 5], 0);
}

TEST_F(Studio, ResizeAndClearCommitThroughTheDocument) {
  drag({{0.5, 0.5}});
  ASSERT_TRUE(idle());
  studio->press("action", "resize");
  ASSERT_TRUE(waitUntil([&] { return studio->sizeDialog() != nullptr; }));
  pixel::PixelSizeDialog* dialog = studio->sizeDialog();
  EXPECT_EQ(dialog->widthField()->text(), "32");
  dialog->widthField()->setText("513");
  dialog->heightField()->setText("512");
  dialog->apply();
  EXPECT_EQ(dialog->errorLabel()->text(), "Use 1–1024 per side, up to 262144 pixels.");
  EXPECT_TRUE(dialog->isVisible());
  dialog->widthField()->setText("4");
  dialog->heightField()->setText(" 2 ");
  dialog->apply();
  ASSERT_TRUE(waitUntil([&] { return studio->pictureWidth() == 4 && studio->pixels(); }));
  EXPECT_EQ(studio->sizeLabel()->text(), "4 × 2 pixels");
  EXPECT_EQ(item.pixels(), (PixelSamples{0x365E50FF, 0, 0, 0, 0, 0, 0, 0}));

  studio->press("action", "clear");
  ASSERT_TRUE(waitUntil([&] { return studio->pixels() && (*studio->pixels())[0] == 0; }));
  EXPECT_EQ(item.pixels(), PixelSamples(8, 0));
}

TEST_F(Studio, DiagnosticDisablesEditing) {
  std::string projection = item.projection();
  ui::Json model = ui::Json::parse(projection);
  model["diagnostic"] = "Pixelart needs static non-interlaced 8-bit RGBA PNG";
  studio->setModel(model.dump());
  ASSERT_TRUE(waitUntil([&] { return !studio->diagnostic().empty(); }));
  EXPECT_FALSE(studio->pixels());
  EXPECT_TRUE(studio->diagnosticLabel()->isVisible());
  for (auto* b : studio->toolbarButtons()) EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
  studio->pointerDown(1, QPointF(1, 1), Qt::LeftButton);
  EXPECT_TRUE(studio->stroke().empty());
  auto png = await(studio->png());
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.failure().displayText(), "Bad state: The pixel image is not ready.");
  // The same projection again reloads it.
  studio->setModel(projection);
  ASSERT_TRUE(waitUntil([&] { return studio->pixels() && studio->diagnostic().empty(); }));
}

TEST(PixelHost, DecodesItsOwnPngsAndChecksTheDeclaredSize) {
  Value document = call("new-item", Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")}));
  Value state = rt::item_at(call("open", Value(), L({document, T("R0")})), velmar::records::step::kState);
  rt::ValueList samples(32 * 32, Value::integer(0));
  samples[0] = Value::integer(0xFF0000FF);
  samples[1] = Value::integer(0x0000FF80);
  ui::Json before = ui::Json::parse(std::string(call("vector", state, L({T("graphic")})).text_view()));
  Value args = L({T("graphic"), T(before["scene"][0]["source"].get<std::string>()), Value::integer(32),
                  Value::integer(32), Value::list(std::move(samples))});
  state = velmar::records::step::state(call("pixel-commit", state, args));
  ui::Json p = ui::Json::parse(std::string(call("vector", state, L({T("graphic")})).text_view()));
  const std::string source = p["scene"][0]["source"];
  pixel::PixelHost host;
  auto decoded = await(host.decode(source, 32, 32));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value()[0], 0xFF0000FF);
  EXPECT_EQ(decoded.value()[1], 0x0000FF80);
  // Without a comma the whole text is base64.
  auto whole = await(host.decode(source.substr(source.rfind(',') + 1), 32, 32));
  ASSERT_TRUE(whole.ok());
  auto wrong = await(host.decode(source, 32, 16));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure().displayText(), "The PNG could not be decoded at its declared dimensions.");
  // A failure of the library reaches the caller unchanged.
  auto shared = std::make_shared<const PixelSamples>(PixelSamples(4, 0));
  auto painted = await(host.paint({2, 2, shared, "spray", {{0, 0}}, 0, 1}));
  ASSERT_FALSE(painted.ok());
  EXPECT_EQ(painted.failure().displayText(), "Invalid argument(s): Unknown pixel tool");
  // Big integers become machine integers; beyond 64 bits they are clamped.
  Value big = rt::Value::big_from_int64(5);
  Value huge = rt::integer_pow(Value::integer(2), 70);
  EXPECT_EQ(pixel::pixelSamples(L({big, huge, rt::r_sub(Value::integer(0), huge)})),
            (PixelSamples{5, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}));
}

TEST(PixelView, ZoomFitAndTheSizeRule) {
  // A 1 × 1 picture in an 80 × 60 area fits at 20; a large one stops at 0.1.
  EXPECT_DOUBLE_EQ(pixel::fitted(1, 1, QSizeF(80, 60))->scale, 20);
  EXPECT_DOUBLE_EQ(pixel::fitted(1024, 1024, QSizeF(60, 60))->scale, 0.1);
  EXPECT_FALSE(pixel::fitted(1, 1, QSizeF(0, 0)));
  const auto fit = *pixel::fitted(10, 10, QSizeF(140, 100));
  EXPECT_DOUBLE_EQ(fit.scale, 6);
  EXPECT_EQ(fit.offset, QPointF(40, 20));
  // Zoom keeps the point under the centre and stays within 0.1 to 64.
  const auto in = pixel::zoomed(fit, 2, QSizeF(140, 100));
  EXPECT_EQ(fit.toCanvas(QPointF(70, 50)), in.toCanvas(QPointF(70, 50)));
  EXPECT_DOUBLE_EQ(pixel::zoomed({64, {}}, 2, QSizeF(10, 10)).scale, 64);
  EXPECT_DOUBLE_EQ(pixel::zoomed({0.1, {}}, 0.5, QSizeF(10, 10)).scale, 0.1);
  const std::pair<std::pair<int, int>, bool> sizes[] = {
      {{512, 512}, true}, {{513, 512}, false}, {{1024, 1024}, false}, {{1024, 256}, true},
      {{0, 5}, false},    {{-3, 5}, false},    {{1, 1}, true},
  };
  for (const auto& [size, valid] : sizes) EXPECT_EQ(pixel::validPixelSize(size.first, size.second), valid);
}

// Every picture pixel is a sharp square of its sample over the checker,
// blended as a fill of that colour would be, at whole and fractional
// scales; a missing sample shows the checker.
TEST(PixelView, SamplesArePaintedOverTheChecker) {
  const PixelSamples samples = {0xFF0000FF, 0x00000000, 0x0000FF80, 0x00FF00FF, 0x12345600};  // one short of 3 × 2
  const auto blend = [](QRgb under, int64_t s) {
    const int a = int(s & 0xFF);
    const auto over = [a](int source, int below) { return (source * a + below * (255 - a) + 127) / 255; };
    return qRgb(over(int((s >> 24) & 0xFF), qRed(under)), over(int((s >> 16) & 0xFF), qGreen(under)),
                over(int((s >> 8) & 0xFF), qBlue(under)));
  };
  for (double scale : {1.0, 4.0, 2.5, 7.0}) {
    QImage image(int(3 * scale) + 1, int(2 * scale) + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    pixel::paintPixels(painter, samples, 3, 2, false, scale);
    painter.end();
    std::set<QRgb> colours;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const QRgb under = (x + y) % 2 == 0 ? qRgb(0xEE, 0xEE, 0xEE) : qRgb(0xCC, 0xCC, 0xCC);
        const size_t index = size_t(y) * 3 + size_t(x);
        const QRgb expected = index < samples.size() ? blend(under, samples[index]) : under;
        const QRgb got = image.pixel(int((x + 0.5) * scale), int((y + 0.5) * scale));
        EXPECT_NEAR(qRed(got), qRed(expected), 1) << scale << " at " << x << "," << y;
        EXPECT_NEAR(qGreen(got), qGreen(expected), 1) << scale << " at " << x << "," << y;
        EXPECT_NEAR(qBlue(got), qBlue(expected), 1) << scale << " at " << x << "," << y;
        colours.insert(got | 0xFF000000);
      }
    // Sharp squares: inside the picture no pixel takes a colour between them.
    for (int y = 0; y < int(2 * scale); ++y)
      for (int x = 0; x < int(3 * scale); ++x)
        EXPECT_TRUE(colours.count(image.pixel(x, y) | 0xFF000000)) << scale << " at " << x << "," << y;
  }
}

TEST(PixelView, GridIsDrawnFromScaleSix) {
  // The pixels that are neither checker colour.
  auto gridPixels = [](double scale) {
    QImage image(int(2 * scale), int(2 * scale), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    pixel::paintPixels(painter, PixelSamples(4, 0), 2, 2, true, scale);
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (c != qRgb(0xEE, 0xEE, 0xEE) && c != qRgb(0xCC, 0xCC, 0xCC)) ++count;
      }
    return count;
  };
  EXPECT_GT(gridPixels(6), 0);
  EXPECT_EQ(gridPixels(5.9), 0);
}

TEST(PixelInterface, ButtonsInDocumentOrder) {
  std::vector<std::string> seen;
  for (const pixel::ToolbarNode& n : pixel::toolbarNodes(pixel::pixelInterface()))
    seen.push_back(n.name + "|" + n.intent + "|" + n.value);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Pencil|tool|pencil", "Eraser|tool|eraser", "Flood fill|tool|fill", "Eyedropper|tool|eyedropper",
                      "Pan|tool|pan", "Pixel grid|action|grid", "Zoom out|action|zoom-out", "Zoom in|action|zoom-in",
                      "Fit canvas|action|fit", "Resize pixel canvas|action|resize", "Clear pixels|action|clear"}));
  ui::Json document = ui::Json::parse(pixel::pixelInterface());
  EXPECT_EQ(document["title"], "Pixelart studio");
  EXPECT_EQ(document["icons"]["lock"], "\U0001F512");
}

}  // namespace
