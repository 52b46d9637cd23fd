/*
 * Works out a menu popup's side, size and place from the struct's four fields and the sizes passed
 * in, changing nothing. bottom() is the floor the vertical measures share, so opensAbove(),
 * maxPopupHeight() and position() agree only when given the same screen size.
 */
#include "interface/menu_layout.h"

#include <algorithm>

namespace ui {

qreal MenuLayout::bottom(const QSizeF& screen) const {
  return screen.height() - std::max(bottomInset, padding.bottom()) - 8;
}

bool MenuLayout::opensAbove(const QSizeF& screen) const {
  return forceAbove || bottom(screen) - anchor.bottom() < anchor.top() - padding.top();
}

qreal MenuLayout::popupWidth(const QSizeF& screen) const {
  return std::max<qreal>(0, std::min<qreal>(300, screen.width() - padding.left() - padding.right() - 16));
}

qreal MenuLayout::maxPopupHeight(const QSizeF& screen) const {
  const qreal b = bottom(screen);
  const qreal height = opensAbove(screen) ? std::min(anchor.top() - 4, b) - padding.top() - 8
                                          : b - anchor.bottom() - 4;
  return std::max<qreal>(0, height);
}

QPointF MenuLayout::position(const QSizeF& screen, const QSizeF& popup) const {
  const qreal low = padding.left() + 8;
  const qreal high = screen.width() - padding.right() - popup.width() - 8;
  // std::clamp needs low <= high, so a popup too wide for the screen is pinned to the left limit:
  // an unpadded 200-wide screen and a 190-wide popup give low 8, high 2 and x 8.
  const qreal x = high < low ? low : std::clamp(anchor.left(), low, high);
  const qreal y = opensAbove(screen) ? std::min(anchor.top() - 4, bottom(screen)) - popup.height()
                                     : anchor.bottom() + 4;
  return {x, y};
}

bool MenuLayout::needsRelayout(const MenuLayout& old) const {
  return anchor != old.anchor || forceAbove != old.forceAbove || bottomInset != old.bottomInset ||
         padding != old.padding;
}

}  // namespace ui
