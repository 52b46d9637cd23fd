// The icon pictures: simple strokes on a 24-unit grid, drawn once per role
// and colour into a 48-pixel picture that the icon scales.
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <utility>

#include "interface/toolbar.h"

namespace ui {

namespace {

// One closed outline serves four roles: the tab runs along y 6 to x 9, slopes down to the body's
// top edge at y 8, and the body ends at y 19. The open folder differs only by a line at y 11. The
// inside stays free of strokes when `open` is false, which leaves room for the plus and the arrow
// that draw() adds.
void folder(QPainter& p, bool open) {
  QPainterPath path;
  path.moveTo(3, 6);
  path.lineTo(9, 6);
  path.lineTo(11, 8);
  path.lineTo(21, 8);
  path.lineTo(21, 19);
  path.lineTo(3, 19);
  path.closeSubpath();
  p.drawPath(path);
  if (open) p.drawLine(QPointF(3, 11), QPointF(21, 11));
}

// Four text lines of the given spans (x from, x to), one per row.
void lines(QPainter& p, std::initializer_list<std::pair<qreal, qreal>> spans) {
  // Rows start at y 6 and step by 4, so four spans land on 6, 10, 14 and 18. A sixth span would
  // fall at 26, outside the 24-unit grid.
  qreal y = 6;
  for (auto [from, to] : spans) {
    p.drawLine(QPointF(from, y), QPointF(to, y));
    y += 4;
  }
}

// A letter of the text tools, set in a bold sans face across the grid.
void letter(QPainter& p, const QString& text, bool italic, bool underline, bool strike) {
  // The size is in grid units: picture() scales the painter by 2, so 17 becomes 34 pixels. The
  // text takes its colour from the painter's pen.
  QFont font("sans-serif");
  font.setPixelSize(17);
  font.setBold(true);
  font.setItalic(italic);
  // The font is set inside save and restore so that it does not stay on the caller's painter.
  p.save();
  p.setFont(font);
  p.drawText(QRectF(2, 1, 20, 19), Qt::AlignCenter, text);
  p.restore();
  // Both lines are drawn with the icon's own pen instead of the font's underline and strikeout, so
  // they match the stroke width of the other icons. The text box ends at y 20, just above the
  // underline at 21.
  if (underline) p.drawLine(QPointF(6, 21), QPointF(18, 21));
  if (strike) p.drawLine(QPointF(4, 11), QPointF(20, 11));
}

void arrow(QPainter& p, bool right) {
  // The head is 5 units wide either way: pointing right it runs from x 4 to 9, pointing left from
  // x 8 to 3. Both stay left of x 12, where the short lines of the indent icons begin.
  const qreal tip = right ? 9 : 3, back = right ? 4 : 8;
  p.drawPolyline(QPolygonF({QPointF(back, 9), QPointF(tip, 12), QPointF(back, 15)}));
}

// Draws one role in grid units with whatever pen and brush the painter carries; picture() sets
// both beforehand. There is no default branch, so a role added to the enum without a case here
// gives an empty picture.
void draw(QPainter& p, IconRole role) {
  switch (role) {
    case IconRole::Close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case IconRole::Check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
      break;
    case IconRole::ChevronDown:
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      break;
    case IconRole::ChevronUp:
      p.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(12, 9), QPointF(17, 14)}));
      break;
    case IconRole::FolderClosed:
      folder(p, false);
      break;
    case IconRole::FolderOpen:
      folder(p, true);
      break;
    case IconRole::NewFolder:
      folder(p, false);
      p.drawLine(QPointF(12, 11), QPointF(12, 17));
      p.drawLine(QPointF(9, 14), QPointF(15, 14));
      break;
    case IconRole::Pencil:
      p.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(16, 5), QPointF(19, 8), QPointF(9, 18)}));
      break;
    case IconRole::MoveToFolder:
      folder(p, false);
      p.drawLine(QPointF(8, 14), QPointF(16, 14));
      p.drawPolyline(QPolygonF({QPointF(13, 11), QPointF(16, 14), QPointF(13, 17)}));
      break;
    case IconRole::MoreDots:
      // These dots rely on picture() setting a brush for this role. With the pen alone, a radius
      // of 1.2 less half the 1.8 stroke would leave a hole of radius 0.3 in the middle.
      for (qreal y : {6.0, 12.0, 18.0}) p.drawEllipse(QPointF(12, y), 1.2, 1.2);
      break;
    case IconRole::Document:
      p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)}));
      for (qreal y : {11.0, 14.0, 17.0}) p.drawLine(QPointF(9, y), QPointF(16, y));
      break;
    case IconRole::Table:
      p.drawRect(QRectF(4, 5, 16, 14));
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(4, 14.5), QPointF(20, 14.5));
      p.drawLine(QPointF(10, 5), QPointF(10, 19));
      break;
    case IconRole::Drawing:
      p.drawEllipse(QPointF(9, 9), 4.5, 4.5);
      p.drawPolygon(QPolygonF({QPointF(13, 20), QPointF(17, 12), QPointF(21, 20)}));
      break;
    case IconRole::Storage:
      p.drawEllipse(QRectF(5, 3, 14, 5));
      // The sides run between the middles of the two end ellipses, 3 + 2.5 = 5.5 and 16 + 2.5 =
      // 18.5, where the ellipses are widest, so the outline joins without a gap.
      p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
      p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
      // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. Starting at
      // 180 and spanning 180 gives the lower half, from the left side through the bottom to the
      // right.
      p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
      p.drawArc(QRectF(5, 10, 14, 5), 180 * 16, 180 * 16);
      break;
    case IconRole::Grid:
      p.drawRect(QRectF(4, 4, 16, 16));
      // Each value serves as both an x and a y, which divides the 16-unit square into four by four
      // cells.
      for (qreal v : {8.0, 12.0, 16.0}) {
        p.drawLine(QPointF(v, 4), QPointF(v, 20));
        p.drawLine(QPointF(4, v), QPointF(20, v));
      }
      break;
    case IconRole::Home:
      p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(12, 4), QPointF(20, 11), QPointF(18, 11), QPointF(18, 20),
                               QPointF(6, 20), QPointF(6, 11)}));
      break;
    case IconRole::Bin:
      p.drawLine(QPointF(4, 7), QPointF(20, 7));
      p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(10, 4), QPointF(14, 4), QPointF(15, 7)}));
      p.drawPolygon(QPolygonF({QPointF(6, 7), QPointF(18, 7), QPointF(17, 20), QPointF(7, 20)}));
      break;
    case IconRole::Add:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case IconRole::Download:
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 20), QPointF(19, 20), QPointF(19, 16)}));
      break;
    case IconRole::Copy:
      // Two sheets, the front one whole and the back one showing above and left.
      p.drawRoundedRect(QRectF(9, 8, 11, 13), 1.5, 1.5);
      // The back sheet is left open where the front one covers it. Shapes here have no fill, so a
      // complete outline would show through the front sheet.
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(15, 3), QPointF(4, 3), QPointF(4, 16), QPointF(6, 16)}));
      break;
    case IconRole::Paste:
      // A clipboard with its clip and a sheet on it.
      p.drawRoundedRect(QRectF(5, 5, 14, 16), 1.5, 1.5);
      p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
      for (qreal y : {12.0, 16.0}) p.drawLine(QPointF(9, y), QPointF(15, y));
      break;
    case IconRole::Formula: {
      // The function sign: a hooked stem with its cross bar, then a small x.
      QPainterPath stem;
      stem.moveTo(15, 4.5);
      stem.cubicTo(12, 3.5, 10.5, 5, 10.2, 8);
      stem.lineTo(9, 17);
      stem.cubicTo(8.6, 20, 7, 21, 4.5, 20);
      p.drawPath(stem);
      p.drawLine(QPointF(7, 10), QPointF(13.5, 10));
      p.drawLine(QPointF(14, 13), QPointF(20, 19));
      p.drawLine(QPointF(20, 13), QPointF(14, 19));
      break;
    }
    case IconRole::Link: {
      // Two chain links side by side, open towards each other, and the bar that joins them.
      QPainterPath links;
      links.moveTo(10.5, 8);
      links.lineTo(7, 8);
      // arcTo takes whole degrees, unlike drawArc. From the top of the circle centred on (7, 12)
      // it sweeps 180 degrees counterclockwise through the left to (7, 16), and the next line
      // continues from there.
      links.arcTo(QRectF(3, 8, 8, 8), 90, 180);
      links.lineTo(10.5, 16);
      links.moveTo(13.5, 8);
      links.lineTo(17, 8);
      // The negative sweep goes clockwise, which mirrors the left link: from (17, 8) through the
      // right side to (17, 16).
      links.arcTo(QRectF(13, 8, 8, 8), 90, -180);
      links.lineTo(13.5, 16);
      p.drawPath(links);
      p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
      break;
    }
    case IconRole::Bold: letter(p, "B", false, false, false); break;
    case IconRole::Italic: letter(p, "I", true, false, false); break;
    case IconRole::Underline: letter(p, "U", false, true, false); break;
    case IconRole::Strikethrough: letter(p, "S", false, false, true); break;
    case IconRole::TextColour:
      letter(p, "A", false, false, false);
      // The bar is wider and lower than the underline of the Underline icon, which keeps the two
      // apart. It is drawn in the icon's ink, not in a chosen text colour.
      p.drawLine(QPointF(4, 21.5), QPointF(20, 21.5));
      break;
    // In the four alignment icons the spans share the edge or the centre that the text is aligned
    // to. Here x 4 is fixed and every second row is shorter; the picture is not mirrored for
    // right-to-left layouts.
    case IconRole::AlignStart: lines(p, {{4, 20}, {4, 14}, {4, 20}, {4, 12}}); break;
    case IconRole::AlignCenter: lines(p, {{4, 20}, {7, 17}, {4, 20}, {8, 16}}); break;
    case IconRole::AlignEnd: lines(p, {{4, 20}, {10, 20}, {4, 20}, {12, 20}}); break;
    case IconRole::AlignJustify: lines(p, {{4, 20}, {4, 20}, {4, 20}, {4, 20}}); break;
    case IconRole::BulletList:
      for (qreal y : {7.0, 12.0, 17.0}) {
        // Filled through the brush that picture() sets for this role, like the dots of MoreDots.
        p.drawEllipse(QPointF(5.5, y), 1, 1);
        p.drawLine(QPointF(10, y), QPointF(20, y));
      }
      break;
    case IconRole::NumberedList: {
      QFont font("sans-serif");
      font.setPixelSize(6);
      font.setBold(true);
      p.save();
      p.setFont(font);
      int n = 1;
      // Each digit is centred in a box reaching 4 units above and below y, which puts it level
      // with the line drawn for the same row further down.
      for (qreal y : {7.0, 12.0, 17.0}) p.drawText(QRectF(2, y - 4, 6, 8), Qt::AlignCenter, QString::number(n++));
      p.restore();
      for (qreal y : {7.0, 12.0, 17.0}) p.drawLine(QPointF(10, y), QPointF(20, y));
      break;
    }
    case IconRole::RemoveList:
      for (qreal y : {7.0, 12.0, 17.0}) p.drawLine(QPointF(4, y), QPointF(14, y));
      p.drawLine(QPointF(16, 14), QPointF(21, 19));
      p.drawLine(QPointF(21, 14), QPointF(16, 19));
      break;
    case IconRole::IndentMore:
    case IconRole::IndentLess:
      p.drawLine(QPointF(4, 5), QPointF(20, 5));
      p.drawLine(QPointF(12, 10), QPointF(20, 10));
      p.drawLine(QPointF(12, 14), QPointF(20, 14));
      p.drawLine(QPointF(4, 19), QPointF(20, 19));
      arrow(p, role == IconRole::IndentMore);
      break;
    case IconRole::Eraser:  // a magic wand with sparks
      p.drawLine(QPointF(5, 19), QPointF(15, 9));
      p.drawLine(QPointF(17, 3), QPointF(17, 6));
      p.drawLine(QPointF(20, 7), QPointF(18, 8));
      p.drawLine(QPointF(13, 5), QPointF(14, 7));
      break;
    case IconRole::FloodFill:  // a tipped paint bucket and a drop
      p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(11, 4), QPointF(18, 11), QPointF(11, 18)}));
      p.drawLine(QPointF(4, 11), QPointF(18, 11));
      p.drawEllipse(QPointF(19.5, 17), 1.5, 2);
      break;
    case IconRole::Eyedropper:
      p.drawLine(QPointF(4, 20), QPointF(14, 10));
      p.drawEllipse(QPointF(17, 7), 3, 3);
      p.drawLine(QPointF(12, 8), QPointF(16, 12));
      break;
    case IconRole::Pan:  // an open hand
      // The two outer fingers start lower, at y 8 instead of 5, and all four end at y 13, where
      // the palm begins. Comparing the floating-point x exactly works because it comes from these
      // same literals.
      for (qreal x : {8.0, 11.0, 14.0, 17.0}) p.drawLine(QPointF(x, x == 8.0 || x == 17.0 ? 8 : 5), QPointF(x, 13));
      p.drawPolyline(QPolygonF({QPointF(8, 13), QPointF(8, 17), QPointF(11, 21), QPointF(16, 21), QPointF(17, 17), QPointF(17, 13)}));
      p.drawLine(QPointF(8, 14), QPointF(5, 11));
      break;
    case IconRole::ZoomIn:
    case IconRole::ZoomOut:
      p.drawEllipse(QPointF(10, 10), 6, 6);
      // The handle starts about 6.4 units from the lens centre, just outside the radius of 6; the
      // stroke width closes the gap.
      p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
      p.drawLine(QPointF(7, 10), QPointF(13, 10));
      if (role == IconRole::ZoomIn) p.drawLine(QPointF(10, 7), QPointF(10, 13));
      break;
    case IconRole::FitScreen:  // a screen with its corners fitted
      p.drawRect(QRectF(7, 8, 10, 8));
      // Each entry is a corner followed by the directions pointing inwards from it. For {21, 3,
      // -1, 1} the bracket runs (21, 6), (21, 3), (18, 3). Naming the array type on the first
      // entry settles it for the others.
      for (auto [x, y, dx, dy] : {std::array<qreal, 4>{3, 3, 1, 1}, {21, 3, -1, 1}, {3, 21, 1, -1}, {21, 21, -1, -1}})
        p.drawPolyline(QPolygonF({QPointF(x, y + 3 * dy), QPointF(x, y), QPointF(x + 3 * dx, y)}));
      break;
    case IconRole::AspectRatio:
      p.drawRect(QRectF(3, 6, 18, 12));
      p.drawPolyline(QPolygonF({QPointF(6, 12), QPointF(6, 9), QPointF(9, 9)}));
      p.drawPolyline(QPolygonF({QPointF(18, 12), QPointF(18, 15), QPointF(15, 15)}));
      break;
    case IconRole::Power:  // a stroke through the top of an open ring
      p.drawArc(QRectF(5, 5, 14, 14), 125 * 16, -250 * 16);
      p.drawLine(QPointF(12, 3), QPointF(12, 11));
      break;
    case IconRole::AddBox:
      p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
      p.drawLine(QPointF(12, 8), QPointF(12, 16));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case IconRole::AddCircle:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      p.drawLine(QPointF(12, 8), QPointF(12, 16));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case IconRole::Filter:  // a funnel
      p.drawPolygon(QPolygonF({QPointF(4, 5), QPointF(20, 5), QPointF(14, 12.5), QPointF(14, 19), QPointF(10, 20),
                               QPointF(10, 12.5)}));
      break;
    case IconRole::Refresh:  // a ring with an arrow head at its open end
      // The ring starts at 60 degrees and runs 280 counterclockwise to 340, leaving an 80-degree
      // gap at the upper right. The arrow head sits in that gap beside the 60-degree end.
      p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
      p.drawPolyline(QPolygonF({QPointF(15.5, 3), QPointF(16.5, 6.9), QPointF(12.6, 7.6)}));
      break;
    case IconRole::Bookmark:
    case IconRole::AddBookmark:
      p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(18, 3), QPointF(18, 21), QPointF(12, 16.5), QPointF(6, 21)}));
      if (role == IconRole::AddBookmark) {
        // The plus is centred on (12, 9.5), clear of the notch that rises to y 16.5.
        p.drawLine(QPointF(12, 6.5), QPointF(12, 12.5));
        p.drawLine(QPointF(9, 9.5), QPointF(15, 9.5));
      }
      break;
    case IconRole::Bookmarks:  // a bookmark with a second one behind it
      p.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(14, 6), QPointF(14, 21), QPointF(9, 17), QPointF(4, 21)}));
      // Only the top and right edges of the rear bookmark are drawn, so none of its strokes cross
      // the front one.
      p.drawPolyline(QPolygonF({QPointF(8, 3), QPointF(19, 3), QPointF(19, 18)}));
      break;
    case IconRole::Output:  // an arrow leaving a box
      p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
      p.drawLine(QPointF(11, 13), QPointF(20, 4));
      p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
      break;
    case IconRole::Code:  // angle brackets
      p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(3, 12), QPointF(8, 17)}));
      p.drawPolyline(QPolygonF({QPointF(16, 7), QPointF(21, 12), QPointF(16, 17)}));
      p.drawLine(QPointF(13.5, 5), QPointF(10.5, 19));
      break;
    case IconRole::Play:
      p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
      break;
    case IconRole::Stop:
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
      break;
    case IconRole::ChevronLeft:
      p.drawPolyline(QPolygonF({QPointF(14, 7), QPointF(9, 12), QPointF(14, 17)}));
      break;
    case IconRole::ChevronRight:
      p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(15, 12), QPointF(10, 17)}));
      break;
    case IconRole::Sweep:  // a broom sweeping away
      p.drawLine(QPointF(19, 3), QPointF(12, 12));
      p.drawPolygon(QPolygonF({QPointF(9, 10), QPointF(15, 15), QPointF(11, 21), QPointF(4, 15)}));
      p.drawLine(QPointF(8, 18), QPointF(11, 14));
      break;
  }
}

// Paints one role on a transparent square of 48 pixels, two pixels for each grid unit. The order
// matters: the strokes go down fully opaque first, and the colour's alpha is applied once to the
// finished picture.
QPixmap picture(IconRole role, const QColor& colour) {
  QPixmap out(48, 48);
  // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  // Strokes are drawn opaque and the picture faded afterwards, so that
  // where two strokes cross a translucent ink does not add up.
  QColor opaque = colour;
  opaque.setAlphaF(1);
  // The width is in grid units too, so strokes come out 3.6 pixels wide in the picture.
  QPen pen(opaque, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // Only these two roles have small dots that need filling. The brush applies to the whole role,
  // so a role listed here gets its other closed shapes filled as well.
  const bool filled = role == IconRole::MoreDots || role == IconRole::BulletList;
  p.setBrush(filled ? QBrush(opaque) : QBrush(Qt::NoBrush));
  draw(p, role);
  if (colour.alphaF() < 1) {
    p.resetTransform();
    // DestinationIn keeps the colours already painted and multiplies their alpha by that of the
    // fill, so the black itself never shows. With an alpha of 97 out of 255, an opaque stroke
    // drops to about 0.38 and the empty background stays empty.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(out.rect(), QColor(0, 0, 0, colour.alpha()));
  }
  p.end();
  return out;
}

}  // namespace

// Paints the role twice on each call and caches nothing here. The disabled picture has a
// translucent ink, so it goes through the fading step at the end of picture().
QIcon roleIcon(IconRole role, const QColor& colour) {
  QIcon icon(picture(role, colour));
  icon.addPixmap(picture(role, disabledInk(colour)), QIcon::Disabled);
  return icon;
}

QColor disabledInk(const QColor& ink) {
  QColor out = ink;
  // The factor multiplies the alpha the ink already has: 1 becomes 0.38 and 0.5 becomes 0.19.
  // Applying it to its own result fades again, so callers pass the enabled ink.
  out.setAlphaF(ink.alphaF() * 0.38f);
  return out;
}

QColor disabledOutline(const QColor& outline, const QColor& background) {
  constexpr float kOpacity = 0.38f;
  // Mixes each channel as 38 percent outline and 62 percent background. An outline value of 0.2
  // over a background of 1.0 gives 0.076 + 0.62 = 0.696. The result is opaque, and the alpha of
  // both inputs is ignored.
  auto at = [](float a, float b) { return a * kOpacity + b * (1 - kOpacity); };
  return QColor::fromRgbF(at(outline.redF(), background.redF()), at(outline.greenF(), background.greenF()),
                          at(outline.blueF(), background.blueF()));
}

// `draw` here is the parameter, not the function of that name above. It is called twice, once per
// ink, and must hold a callable, since an empty std::function throws when called.
QIcon inkedIcon(const std::function<QIcon(const QColor&)>& draw, const QColor& ink) {
  QIcon out;
  for (auto [mode, colour] : {std::pair{QIcon::Normal, ink}, std::pair{QIcon::Disabled, disabledInk(ink)}}) {
    const QIcon one = draw(colour);
    // An icon may report no sizes, for instance when its engine draws at any size; a single
    // 48-pixel rendering then stands for it.
    const QList<QSize> sizes = one.availableSizes();
    // The normal picture of each drawn icon is stored under the mode being built, so a disabled
    // picture that `draw` supplied itself is not carried over.
    for (const QSize& size : sizes.isEmpty() ? QList<QSize>{QSize(48, 48)} : sizes)
      out.addPixmap(one.pixmap(size), mode);
  }
  return out;
}

}  // namespace ui
