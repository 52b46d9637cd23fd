// UiTheme: the program's colour scheme, made from one seed colour in a light
// and a dark variant. Tones follow the seed's hue: the accent keeps its
// saturation, the surfaces and outlines take a little of it. The surface
// builder reads the surface and outline-variant colours for its cards; hosts
// apply the palette to their windows.
#pragma once

#include <QColor>
#include <QPalette>

namespace ui {

inline constexpr QRgb kSeedColour = 0xFF326352;

struct UiTheme {
  bool dark = false;
  QColor primary;
  QColor onPrimary;
  QColor surface;
  QColor onSurface;
  QColor surfaceContainer;
  QColor outline;
  QColor outlineVariant;

  static UiTheme fromSeed(QRgb seed, bool dark);
  QPalette palette() const;
};

}  // namespace ui
