// AppTheme: the program's colours follow the system's light or dark
// setting. Made, it applies the seed colour's scheme for the system's
// setting at once; after that, whenever the appearance source or the
// platform's theme changes, every colour role of the application's palette
// moves linearly from the colours shown to the other scheme's over
// kTransitionMs, one frame at a time, and ends exactly on that scheme's
// palette. Under reduced motion the switch is immediate. A change that
// arrives during a transition starts from the colours then shown.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPalette>

#include <cstdint>
#include <functional>
#include <optional>

namespace workspace {

class AppearanceSource;

class AppTheme : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTransitionMs = 200;
  static constexpr int kFrameMs = 16;

  struct Options {
    // Milliseconds on a steady clock; the system's by default.
    std::function<int64_t()> clock;
    // Whether to switch without a transition; the system's setting at each
    // change by default.
    std::optional<bool> reduceMotion;
    // Whether the platform's own colours are dark: the guess while the
    // source has no preference. VelmarApp::systemDark by default.
    std::function<bool()> platformDark;
  };

  // `source` may be null: the platform's colours alone decide.
  explicit AppTheme(AppearanceSource* source, Options options = {}, QObject* parent = nullptr);
  ~AppTheme() override;

  // The scheme shown, or the one a transition moves to.
  bool dark() const { return dark_; }
  bool moving() const { return frames_.isActive(); }

  // Moves to the scheme the system asks for now, if it is not that already.
  void follow();
  // Shows the transition's colours for the clock's time.
  void advance();

  // `to`, with each colour role it sets `t` (0..1) of the way from `from`'s
  // colour for that role, channel by channel.
  static QPalette blend(const QPalette& from, const QPalette& to, double t);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool wanted() const;
  bool reducesMotion() const;
  void moveTo(bool dark);

  QPointer<AppearanceSource> source_;
  Options options_;
  bool dark_ = false;
  QPalette from_;
  QPalette to_;
  int64_t start_ = 0;
  QTimer frames_;
  QElapsedTimer steady_;
  bool followPending_ = false;
};

}  // namespace workspace
