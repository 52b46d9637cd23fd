// StartupLogo: the start-up splash. A textured ribbon waves across the
// screen, its ribs fold one after another into the logo, the finished logo
// fades in under them, the ribs fade out and the wordmark rises in below;
// then the picture holds and the splash reports that it is done. A tap
// skips it; under reduced motion, or when a branding image cannot be
// decoded, a still logo stands for one frame instead.
//
// Time comes from an injected clock, read on every frame tick, so the whole
// play (3200 ms, then 1800 ms held) runs the same under a test. The ribbon's
// buffers are made once with the decoded images; a frame only rewrites them.
// The completion callback runs exactly once.
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QTimer>
#include <QtGui/QBrush>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace workspace {

// (value − start) / (end − start), clamped to 0..1.
double span(double value, double start, double end);

// The parts of a splash frame that follow from its animation value, its
// size and the wordmark image's size.
struct SplashFrame {
  double logoWidth = 0, logoHeight = 0, left = 0, top = 0;
  double wordWidth = 0, wordHeight = 0, gap = 0;
  double reveal = 0;      // the wordmark's rise and the logo's move up
  double ribbonScale = 0;  // below 1 when the straight ribbon would pass 92 % of the width
  double fadeIn = 0;
  double finished = 0;    // the finished image's opacity factor
  double ribs = 0;        // the ribs' fade-out factor: no rib drawn at 0
};
SplashFrame splashFrame(double t, QSizeF size, QSizeF wordmark);

// The decoded images and the drawing buffers (160 ribs, 320 vertices).
class RibbonPieces {
 public:
  static constexpr int kRibs = 160;
  static constexpr int kVertices = 2 * kRibs;

  RibbonPieces(QImage ribbon, QImage strip, QImage wordmark);

  // Prepares the textured drawing off screen before the first frame.
  void warmUp();
  void dispose();
  // Rewrites the positions and colours for value t on a canvas of `size`.
  void layout(double t, QSizeF size);
  void paint(QPainter& painter, QSizeF size, double t);

  const std::array<float, 2 * kVertices>& positions() const { return positions_; }
  const std::array<uint32_t, kVertices>& ribbonColours() const { return ribbonColours_; }
  const std::array<uint32_t, kVertices>& stripColours() const { return stripColours_; }
  QSizeF wordmarkSize() const { return QSizeF(wordmark_.size()); }

 private:
  // One run of ribs in the buffers.
  struct Length {
    int first = 0;
    int count = 0;
  };
  void drawLayer(QPainter& painter, const Length& run, const std::array<float, 2 * kVertices>& coordinates,
                 const std::array<uint32_t, kVertices>& colours, const QBrush& paint) const;

  QImage ribbon_, strip_, wordmark_;
  QBrush ribbonPaint_, stripPaint_;
  std::array<float, 2 * kVertices> ribbonCoordinates_{}, stripCoordinates_{}, positions_{};
  std::array<uint32_t, kVertices> ribbonColours_{}, stripColours_{};
  std::vector<Length> lengths_;  // made on first use
};

class StartupLogo : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPlayMs = 3200;
  static constexpr int kHoldMs = 1800;
  static constexpr int kFrameMs = 16;

  enum class Phase { Loading, Still, Ready, Running, Holding, Done };

  struct Options {
    // Milliseconds on a steady clock; the system's by default.
    std::function<int64_t()> clock;
    // Whether to show the still logo; the system's setting by default.
    std::optional<bool> reduceMotion;
    // Decodes one branding image ("branding/ribbon.png", …); a null image
    // when it cannot. Reads the assets by default.
    std::function<QImage(const std::string& name)> decode;
  };

  explicit StartupLogo(std::function<void()> onDone, QWidget* parent = nullptr);
  StartupLogo(std::function<void()> onDone, Options options, QWidget* parent = nullptr);
  ~StartupLogo() override;

  Phase phase() const;
  double value() const { return value_; }
  bool isDone() const { return done_; }
  const RibbonPieces* pieces() const { return pieces_.get(); }
  // Reads the clock: moves the animation, starts and ends the hold.
  void advance();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void load();
  void start();
  void finish();
  bool still() const;

  std::function<void()> onDone_;
  Options options_;
  QImage stillLogo_;
  std::unique_ptr<RibbonPieces> pieces_;
  QTimer frames_;
  bool loading_ = true;
  bool begun_ = false;
  bool started_ = false;
  bool done_ = false;
  bool holding_ = false;
  int64_t startedAt_ = 0;
  int64_t holdFrom_ = 0;
  double value_ = 0;
};

}  // namespace workspace
