/*
 * After construction, source signals and platform theme events both lead to follow(), which starts
 * a move only when the scheme wanted now differs from dark_. moveTo() records the start palette,
 * the end palette and the start time, and advance() derives each frame from the clock, so a late
 * timer tick skips colours instead of stretching the fade. dark_ already holds the target while a
 * move runs, so repeated notices of the same setting do not restart it.
 */
#include "workspace/app/app_theme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <algorithm>

#include "interface/interface.h"
#include "workspace/app/app.h"
#include "workspace/app/system_appearance.h"

namespace workspace {

namespace {

// A channel going from 0.2 to 0.6 is 0.3 at t = 0.25.
QColor mix(const QColor& from, const QColor& to, double t) {
  auto at = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
  return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()), at(from.blueF(), to.blueF()),
                          at(from.alphaF(), to.alphaF()));
}

QPalette schemePalette(bool dark) { return ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette(); }

}  // namespace

AppTheme::AppTheme(AppearanceSource* source, Options options, QObject* parent)
    : QObject(parent), source_(source), options_(std::move(options)) {
  if (!options_.clock) {
    // The default clock reads this object's own timer, which has to be started before elapsed()
    // means anything.
    steady_.start();
    options_.clock = [this] { return steady_.elapsed(); };
  }
  if (!options_.platformDark) options_.platformDark = VelmarApp::systemDark;
  frames_.setInterval(kFrameMs);
  connect(&frames_, &QTimer::timeout, this, &AppTheme::advance);
  if (source_) connect(source_, &AppearanceSource::changed, this, &AppTheme::follow);
  // The platform tells its windows of a new theme (and palette); one look
  // answers all of them.
  QCoreApplication::instance()->installEventFilter(this);
  dark_ = wanted();
  VelmarApp::applyTheme(dark_);
}

AppTheme::~AppTheme() {
  // instance() is null once the application object is gone, and then there is no filter left to
  // remove.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool AppTheme::wanted() const {
  // source_ is a QPointer, so a source destroyed before the theme reads as null here.
  if (source_)
    if (std::optional<bool> preference = source_->preference()) return *preference;
  return options_.platformDark();
}

bool AppTheme::reducesMotion() const {
  if (options_.reduceMotion) return *options_.reduceMotion;
  QStyle* style = QApplication::style();
  return style && !style->styleHint(QStyle::SH_Widget_Animate);
}

void AppTheme::follow() {
  const bool next = wanted();
  if (next != dark_) moveTo(next);
}

void AppTheme::moveTo(bool dark) {
  dark_ = dark;
  if (reducesMotion()) {
    // A transition still running would paint its old blend over the new scheme at its next tick.
    frames_.stop();
    VelmarApp::applyTheme(dark_);
    return;
  }
  from_ = QGuiApplication::palette();
  to_ = schemePalette(dark_);
  start_ = options_.clock();
  frames_.start();
  // The first frame is shown without waiting for a tick; the timer must already run, because
  // advance() returns when it is inactive.
  advance();
}

void AppTheme::advance() {
  if (!frames_.isActive()) return;
  // With kTransitionMs at 200, 50 ms gives 0.25, and 250 ms is clamped to 1, which ends the move.
  const double t = std::clamp(double(options_.clock() - start_) / kTransitionMs, 0.0, 1.0);
  if (t < 1) {
    VelmarApp::applyPalette(blend(from_, to_, t));
    return;
  }
  frames_.stop();
  VelmarApp::applyTheme(dark_);
}

QPalette AppTheme::blend(const QPalette& from, const QPalette& to, double t) {
  QPalette out = to;
  for (int g = 0; g < QPalette::NColorGroups; ++g) {
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto group = static_cast<QPalette::ColorGroup>(g);
      const auto role = static_cast<QPalette::ColorRole>(r);
      // Setting a colour marks its role as set, so roles the target leaves unset are skipped.
      if (role == QPalette::NoRole || !to.isBrushSet(group, role)) continue;
      out.setColor(group, role, mix(from.color(group, role), to.color(group, role), t));
    }
  }
  return out;
}

bool AppTheme::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ThemeChange && !followPending_) {
    // Cleared before follow() runs, so a notice arriving during that look schedules another one.
    followPending_ = true;
    QTimer::singleShot(0, this, [this] {
      followPending_ = false;
      follow();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace workspace
