// MenuLayout: where a toolbar menu's popup goes, next to its button on a
// screen of a given size. Below the button when there is at least as much
// room there as above it (or always above when forced, for the bottom
// toolbar); 300 wide at most; kept 8 pixels inside the safe area and 4 from
// the button. Plain geometry in logical pixels, so that the toolbar's popup
// and the tests share one rule.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace ui {

struct MenuLayout {
  QRectF anchor;           // the menu button, in screen coordinates
  bool forceAbove = false;
  QMarginsF padding;       // the screen's safe-area padding
  qreal bottomInset = 0;   // height covered at the bottom (an on-screen keyboard)

  // The lowest point a popup may reach.
  qreal bottom(const QSizeF& screen) const;
  bool opensAbove(const QSizeF& screen) const;
  // The popup's exact width and its greatest height (its least is 0).
  qreal popupWidth(const QSizeF& screen) const;
  qreal maxPopupHeight(const QSizeF& screen) const;
  QPointF position(const QSizeF& screen, const QSizeF& popup) const;
  // Whether a popup laid out under `old` must be laid out again under this.
  bool needsRelayout(const MenuLayout& old) const;
};

}  // namespace ui
