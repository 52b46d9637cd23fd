/*
 * Derives a colour scheme from one seed and turns it into a Qt palette. fromSeed passes the seed
 * through tone with a fixed lightness and a share of its saturation for each colour, and palette
 * then assigns the results to widget roles. Light and dark part ways in those numbers and in the
 * Base role.
 */
#include "interface/theme.h"

#include <algorithm>

namespace ui {
namespace {

// A colour of the seed's hue at a lightness tone (0 black .. 100 white) and
// a saturation scaled from the seed's.
QColor tone(const QColor& seed, int lightness, double saturationScale) {
  // hslHue is -1 for a grey seed. Its saturation is 0, so taking hue 0 still gives a grey.
  const int hue = std::max(0, seed.hslHue());
  const int saturation = std::clamp(static_cast<int>(seed.hslSaturation() * saturationScale), 0, 255);
  // Lightness goes from percent to Qt's 0 to 255 in whole numbers: 32 gives 81.
  return QColor::fromHsl(hue, saturation, std::clamp(lightness * 255 / 100, 0, 255));
}

}  // namespace

UiTheme UiTheme::fromSeed(QRgb seed, bool dark) {
  const QColor s = QColor::fromRgba(seed);
  UiTheme t;
  t.dark = dark;
  if (!dark) {
    t.primary = tone(s, 32, 1.0);
    t.onPrimary = QColor(Qt::white);
    t.surface = tone(s, 98, 0.35);
    t.onSurface = tone(s, 10, 0.25);
    t.surfaceContainer = tone(s, 94, 0.3);
    t.outline = tone(s, 48, 0.2);
    t.outlineVariant = tone(s, 80, 0.2);
  } else {
    t.primary = tone(s, 72, 0.9);
    t.onPrimary = tone(s, 16, 1.0);
    t.surface = tone(s, 8, 0.3);
    t.onSurface = tone(s, 90, 0.2);
    t.surfaceContainer = tone(s, 13, 0.3);
    t.outline = tone(s, 58, 0.2);
    t.outlineVariant = tone(s, 30, 0.2);
  }
  return t;
}

QPalette UiTheme::palette() const {
  QPalette p;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::WindowText, onSurface);
  p.setColor(QPalette::Base, dark ? surfaceContainer.lighter(135) : QColor(Qt::white));
  p.setColor(QPalette::AlternateBase, surfaceContainer);
  p.setColor(QPalette::Text, onSurface);
  p.setColor(QPalette::Button, surfaceContainer);
  p.setColor(QPalette::ButtonText, onSurface);
  p.setColor(QPalette::Highlight, primary);
  p.setColor(QPalette::HighlightedText, onPrimary);
  p.setColor(QPalette::Link, primary);
  p.setColor(QPalette::PlaceholderText, outline);
  p.setColor(QPalette::ToolTipBase, surfaceContainer);
  p.setColor(QPalette::ToolTipText, onSurface);
  p.setColor(QPalette::Mid, outlineVariant);
  p.setColor(QPalette::Dark, outline);
  p.setColor(QPalette::Light, surface.lighter(110));
  // setColor without a group sets the role in all groups, so the disabled colours must come after
  // the lines above or be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    QColor muted = onSurface;
    muted.setAlphaF(0.38f);
    p.setColor(QPalette::Disabled, role, muted);
  }
  return p;
}

}  // namespace ui
