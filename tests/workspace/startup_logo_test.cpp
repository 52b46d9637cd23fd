// The start-up splash on an injected clock: the frame geometry's bounds, the
// rib table against its own position rule, the play, hold and tap, the still
// logo, a frame that allocates nothing, and pictures of three frames.
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "platform/handover.h"
#include "tests/workspace/tree_support.h"
#include "workspace/state/app_assets.h"
#include "workspace/screen/startup_logo.h"
#include "workspace/screen/startup_logo_ribs.h"

// Counts the allocations of the calling thread while `counting` is set.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

#if defined(VELMAR_THREAD_SANITIZER) || defined(__SANITIZE_ADDRESS__)
#define VELMAR_ALLOCATION_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMAR_ALLOCATION_HOOK 1
#endif
#endif

#ifdef VELMAR_ALLOCATION_HOOK
// The sanitizer's allocator tells of each allocation through its hook. A
// replaced operator new would make Qt's allocations and frees our code's,
// out of the sanitizer's handling of Qt, whose own hand-overs would then
// read as races; and under AddressSanitizer the forms it leaves alone (the
// nothrow new of std::stable_sort's buffer) would be freed by the replaced
// delete, a mismatch.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                                         void (*freed)(const volatile void*));
namespace {
void countAllocation(const volatile void*, std::size_t) {
  if (counting) ++allocations;
}
void ignoreFree(const volatile void*) {}
[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
}  // namespace
#else
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace workspace_test {
namespace {

using workspace::StartupLogo;

QImage branding(const std::string& name) { return QImage(QString::fromStdString(workspace::assetPath(name))); }

// A shown splash over a clock the test moves, counting its completions.
struct Splash {
  int64_t now = 1000;
  int completions = 0;
  std::unique_ptr<StartupLogo> logo;

  explicit Splash(StartupLogo::Options options = {}) {
    options.clock = [this] { return now; };
    if (!options.reduceMotion) options.reduceMotion = false;
    logo = std::make_unique<StartupLogo>([this] { ++completions; }, std::move(options));
    logo->resize(900, 600);
    logo->show();
  }
  void at(int64_t ms) {
    now = 1000 + ms;
    logo->advance();
  }
  bool running() {
    return waitUntil([&] { return logo->phase() == StartupLogo::Phase::Running; });
  }
};

TEST(StartupLogoFrame, GeometryFollowsTheWindow) {
  const QSizeF wordmark(1000, 260);
  struct Case {
    const char* name;
    double width, height, logoWidth;
  };
  const Case cases[] = {
      {"wide and short: bound by the height", 1600, 300, 0.46 * 300 * 1.33333},
      {"narrow: bound by the width", 400, 900, 0.62 * 400},
      {"large: never above 460", 2000, 2000, 460},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace::SplashFrame f = workspace::splashFrame(0.5, QSizeF(c.width, c.height), wordmark);
    EXPECT_NEAR(f.logoWidth, c.logoWidth, 1e-6);
    EXPECT_NEAR(f.left, (c.width - c.logoWidth) / 2, 1e-6);
    EXPECT_NEAR(f.top, (c.height - f.logoHeight) / 2, 1e-6) << "centred until the wordmark rises";
  }
  // The straight ribbon is at most 92 % of a narrow window.
  workspace::SplashFrame narrow = workspace::splashFrame(0.2, QSizeF(400, 900), wordmark);
  EXPECT_LT(narrow.ribbonScale, 1.0);
  EXPECT_NEAR(3.00797 * narrow.logoWidth * narrow.ribbonScale, 0.92 * 400, 1e-6);
  EXPECT_EQ(workspace::splashFrame(0.2, QSizeF(2000, 600), wordmark).ribbonScale, 1.0);

  // Nothing is visible at 0; from 0.97 no rib is drawn and the logo and the
  // wordmark stand alone, logo, gap and wordmark centred together.
  EXPECT_EQ(workspace::splashFrame(0, QSizeF(900, 600), wordmark).fadeIn, 0.0);
  workspace::SplashFrame last = workspace::splashFrame(0.97, QSizeF(900, 600), wordmark);
  EXPECT_EQ(last.ribs, 0.0);
  EXPECT_NEAR(last.finished, 1.0, 1e-9);
  EXPECT_NEAR(last.reveal, 1.0, 1e-9);
  EXPECT_NEAR(last.top, (600 - (last.logoHeight + last.gap + last.wordHeight)) / 2, 1e-6);
  EXPECT_EQ(workspace::span(5, 0, 10), 0.5);
  EXPECT_EQ(workspace::span(-1, 0, 10), 0.0);
  EXPECT_EQ(workspace::span(11, 0, 10), 1.0);
}

// The table's positions follow from its ribs: each rib adds the distance of
// its middle from the previous one's, vertical differences over 1.33333.
TEST(StartupLogoFrame, RibPositionsFollowTheRibTable) {
  using workspace::branding::kRibPositions;
  using workspace::branding::kRibTable;
  const float foot[3][4] = {{-0.05483f, 1.00601f, 0.32525f, 1.00177f},
                            {-0.05492f, 0.98088f, 0.32506f, 0.97642f},
                            {-0.05497f, 0.95576f, 0.32483f, 0.95106f}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(kRibTable[i][k], foot[i][k]);
  double position = 0;
  for (int i = 1; i < workspace::branding::kRibCount; ++i) {
    const double dx = (kRibTable[i][0] + kRibTable[i][2]) / 2 - (kRibTable[i - 1][0] + kRibTable[i - 1][2]) / 2;
    const double dy = (kRibTable[i][1] + kRibTable[i][3]) / 2 - (kRibTable[i - 1][1] + kRibTable[i - 1][3]) / 2;
    position = std::round((position + std::hypot(dx, dy / 1.33333)) * 1e5) / 1e5;
    ASSERT_NEAR(kRibPositions[i], position, 2e-5) << "rib " << i;
  }
  EXPECT_NEAR(kRibPositions[workspace::branding::kRibCount - 1], 3.00797, 2e-5);
}

TEST(StartupLogo, PlaysOnTheClockThenHoldsAndEndsOnce) {
  Splash splash;
  EXPECT_EQ(splash.logo->accessibleName(), "Opening Velmar");
  ASSERT_TRUE(splash.running()) << "the play starts after the first frame";
  splash.at(1600);
  EXPECT_DOUBLE_EQ(splash.logo->value(), 0.5);
  splash.at(3200);
  EXPECT_EQ(splash.logo->phase(), StartupLogo::Phase::Holding);
  splash.at(3200 + 1799);
  EXPECT_EQ(splash.completions, 0);
  splash.at(3200 + 1800);
  EXPECT_EQ(splash.completions, 1);
  QTest::mouseClick(splash.logo.get(), Qt::LeftButton);
  splash.at(9000);
  EXPECT_EQ(splash.completions, 1) << "later taps and ticks do nothing more";
}

TEST(StartupLogo, ATapEndsItAtOnceWhileRunningOrHolding) {
  for (int64_t tapAt : {800, 4000}) {
    SCOPED_TRACE(tapAt);
    Splash splash;
    ASSERT_TRUE(splash.running());
    splash.at(tapAt);
    QTest::mouseClick(splash.logo.get(), Qt::LeftButton);
    EXPECT_EQ(splash.completions, 1);
    EXPECT_EQ(splash.logo->phase(), StartupLogo::Phase::Done);
    splash.at(20000);
    QTest::mouseClick(splash.logo.get(), Qt::LeftButton);
    EXPECT_EQ(splash.completions, 1);
  }
}

// Reduced motion shows the still logo at once; a missing branding image
// gives the still logo when loading ends. Either ends after one frame.
TEST(StartupLogo, TheStillLogoEndsAfterOneFrame) {
  struct Case {
    const char* name;
    bool reduceMotion;
    const char* missing;
  };
  const Case cases[] = {{"reduced motion", true, ""}, {"no strip image", false, "branding/ribbon-strip.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupLogo::Options options;
    options.reduceMotion = c.reduceMotion;
    std::string missing = c.missing;
    options.decode = [missing](const std::string& name) { return name == missing ? QImage() : branding(name); };
    Splash splash(options);
    if (c.reduceMotion) {
      EXPECT_EQ(splash.logo->phase(), StartupLogo::Phase::Still) << "before any image is loaded";
    }
    ASSERT_TRUE(waitUntil([&] { return splash.completions > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(splash.completions, 1);
    EXPECT_EQ(splash.logo->pieces() != nullptr, c.reduceMotion) << "the pieces exist only when all images decode";
  }
}

TEST(StartupLogo, AFrameRewritesItsBuffersWithoutAllocating) {
  workspace::RibbonPieces pieces(branding("branding/ribbon.png"), branding("branding/ribbon-strip.png"),
                                 branding("branding/wordmark.png"));
  const float* positions = pieces.positions().data();
  counting = true;
  allocations = 0;
  for (double t : {0.0, 0.1, 0.45, 0.8, 1.0}) pieces.layout(t, QSizeF(900, 600));
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(pieces.positions().data(), positions);

  // Folding ends each rib on its logo point; the strip layer is gone then.
  pieces.layout(1.0, QSizeF(900, 600));
  workspace::SplashFrame f = workspace::splashFrame(1.0, QSizeF(900, 600), pieces.wordmarkSize());
  EXPECT_NEAR(pieces.positions()[0], f.left + workspace::branding::kRibTable[0][0] * f.logoWidth, 1e-3);
  EXPECT_NEAR(pieces.positions()[1], f.top + workspace::branding::kRibTable[0][1] * f.logoHeight, 1e-3);
  EXPECT_EQ(pieces.stripColours()[0] >> 24, 0u);
  pieces.layout(0.3, QSizeF(900, 600));
  EXPECT_GT(pieces.stripColours()[0] >> 24, 0u) << "the first rib is still unfolding at 0.3";
}

TEST(StartupLogo, PicturesOfThreeFrames) {
  Splash splash;
  ASSERT_TRUE(splash.running());
  for (int64_t ms : {900, 2300, 3200}) {
    splash.at(ms);
    QImage picture = splash.logo->grab().toImage();
    // Something of the ribbon or the logo is drawn on the white.
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; y += 4)
      for (int x = 0; x < picture.width() && !drawn; x += 4) drawn = picture.pixelColor(x, y).lightness() < 200;
    EXPECT_TRUE(drawn) << ms;
    QString path = QCoreApplication::applicationDirPath() + "/splash-" + QString::number(ms) + ".png";
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace workspace_test
