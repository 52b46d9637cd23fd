// Readers of projected marks shared by the painter, hit testing, the SVG
// writer and the studio: numbers, colours, fonts, styles, matrices, outlines
// and bounds. A malformed value never fails here except an unknown path
// operation; numbers that are missing read as their defaults.
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "editors/vector/internal.h"
#include "editors/vector/painter.h"

namespace editors::vector {

namespace {

// A single static null gives `member` something to return by reference for absent keys, valid for
// the program's life.
const Json& nullJson() {
  static const Json none;
  return none;
}

// The SVG elliptical arc from `from` to `to` as cubic pieces appended to
// `path` (the endpoint parameterisation of the SVG arc command).
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double degrees, bool large, bool sweep, QPointF to) {
  // Equal ends draw nothing. A zero radius would be divided by below, so that arc becomes a
  // straight line.
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = degrees * M_PI / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
  // Above 1, the radii are too small to span the two ends. Both grow by the same factor, so the
  // shape is kept: from (0,0) to (10,0) with radii 3, lambda is 25/9 and both become 5.
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After that growth `num` should be 0 but may round just below it; the clamp keeps the square
  // root from giving NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two centres fit the same ends and radii, and the sign picks one. From (0,0) to (10,10) with
  // radius 10 and `large` off, `sweep` on gives centre (0,10) and `sweep` off gives (10,0).
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // `atan2` yields the shorter turn, so a turn against the `sweep` direction goes the other way
  // round: -90 degrees with `sweep` on becomes 270.
  if (!sweep && delta > 0) delta -= 2 * M_PI;
  if (sweep && delta < 0) delta += 2 * M_PI;
  // No piece turns more than a quarter, where one cubic still follows an ellipse closely. The 1e-9
  // keeps a half turn at two pieces when rounding lands slightly above 2.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-9)));
  const double step = delta / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t) {
    const double ex = std::cos(t) * rx, ey = std::sin(t) * ry;
    return QPointF(cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy);
  };
  double t = theta;
  for (int i = 0; i < pieces; ++i) {
    const double t2 = t + step;
    // Control points of one quarter or smaller: tangents scaled by k.
    QPointF c1(cosPhi * (rx * (std::cos(t) - k * std::sin(t))) - sinPhi * (ry * (std::sin(t) + k * std::cos(t))) + cx,
                 sinPhi * (rx * (std::cos(t) - k * std::sin(t))) + cosPhi * (ry * (std::sin(t) + k * std::cos(t))) + cy);
    QPointF c2(cosPhi * (rx * (std::cos(t2) + k * std::sin(t2))) - sinPhi * (ry * (std::sin(t2) - k * std::cos(t2))) + cx,
               sinPhi * (rx * (std::cos(t2) + k * std::sin(t2))) + cosPhi * (ry * (std::sin(t2) - k * std::cos(t2))) + cy);
    // The last piece ends on `to` itself, not on a computed point, so rounding leaves no gap
    // before the next operation.
    QPointF end = i + 1 == pieces ? to : point(t2);
    path.cubicTo(c1, c2, end);
    t = t2;
  }
}

}  // namespace

// Strings, booleans and null all give the fallback, while a stored 0 stays 0.
double vn(const Json& value, double fallback) {
  if (value.is_number()) return value.get<double>();
  return fallback;
}

// Lookups can be nested without checks, since a missing step yields null and null has no members.
// The result refers into `object`, so it must not outlive it.
const Json& member(const Json& object, const char* key) {
  if (!object.is_object()) return nullJson();
  auto found = object.find(key);
  return found == object.end() ? nullJson() : *found;
}

std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

bool isHexColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  // The size test above bounds this loop. The cast matters because `isxdigit` is undefined for
  // negative char values.
  for (size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Opacity applies to hex colours alone, clamped to 0 to 1. Any other value, including a reference
// object, gives opaque magenta; `brushFor` replaces that when the reference resolves to a usable
// gradient.
QColor vectorColour(const Json& value, double opacity) {
  if (value.is_null() || (value.is_string() && value.get<std::string>() == "none")) return QColor(0, 0, 0, 0);
  if (value.is_string() && isHexColour(value.get<std::string>())) {
    QColor c(QString::fromStdString(value.get<std::string>()));
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
  }
  return QColor::fromRgba(0xFFFF00FF);
}

// Only the first entry of the array counts; anything but a non-empty array reads as sans.
QString vectorFont(const Json& font) {
  std::string name = "sans";
  if (font.is_array() && !font.empty()) name = font[0].is_string() ? font[0].get<std::string>() : font[0].dump();
  if (name == "serif") return "VelmarSerif";
  if (name == "mono") return "monospace";
  if (name == "sans") return "sans-serif";
  return QString::fromStdString(name);
}

const Json& vectorStyle(const Json& mark, const Json& projection) {
  // Text marks keep the slant, such as italic, under "style", so their named style sits under
  // "styled".
  const char* key = textOf(member(mark, "role")) == "text" ? "styled" : "style";
  const Json& name = member(mark, key);
  if (name.is_string()) {
    // An unknown style name gives an empty object, so the mark has neither fill nor stroke.
    // Without a name, the mark carries its own.
    static const Json empty = Json::object();
    const Json& found = member(member(projection, "styles"), name.get<std::string>().c_str());
    return found.is_object() ? found : empty;
  }
  return mark;
}

// The entries run column by column, so a to f land at 0, 1, 4, 5, 12 and 13. With a and d
// defaulting to 1, a missing transform is the identity.
Matrix vectorMatrix(const Json& transform) {
  return {vn(member(transform, "a"), 1), vn(member(transform, "b")), 0, 0, vn(member(transform, "c")),
          vn(member(transform, "d"), 1), 0, 0, 0, 0, 1, 0, vn(member(transform, "e")), vn(member(transform, "f")), 0, 1};
}

// With a = 2, e = 10 and the rest at their defaults, (5, 3) maps to (20, 3).
QPointF mapped(const Matrix& m, QPointF p) {
  return {m[0] * p.x() + m[4] * p.y() + m[12], m[1] * p.x() + m[5] * p.y() + m[13]};
}

QTransform qtransform(const Matrix& m) { return QTransform(m[0], m[1], m[4], m[5], m[12], m[13]); }

namespace {

QPolygonF pointsOf(const Json& points) {
  QPolygonF out;
  if (!points.is_array()) return out;
  for (const Json& p : points) out << QPointF(vn(member(p, "x")), vn(member(p, "y")));
  return out;
}

}  // namespace

// Roles without an outline, such as text or group, return an empty path.
QPainterPath vectorPath(const Json& mark) {
  QPainterPath path;
  const std::string role = textOf(member(mark, "role"));
  auto n = [&](const char* key) { return vn(member(mark, key)); };
  if (role == "rect") {
    const double r = n("radius");
    if (r > 0)
      path.addRoundedRect(QRectF(n("x"), n("y"), n("width"), n("height")), r, r);
    else
      path.addRect(QRectF(n("x"), n("y"), n("width"), n("height")));
  } else if (role == "ellipse") {
    path.addEllipse(QPointF(n("cx"), n("cy")), n("rx"), n("ry"));
  } else if (role == "line") {
    path.moveTo(n("x1"), n("y1"));
    path.lineTo(n("x2"), n("y2"));
  } else if (role == "polygon" || role == "polyline") {
    QPolygonF points = pointsOf(member(mark, "points"));
    if (!points.isEmpty()) {
      path.moveTo(points[0]);
      for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
      if (role == "polygon") path.closeSubpath();
    }
  } else if (role == "path") {
    const Json& ops = member(mark, "ops");
    const Json& coords = member(mark, "coords");
    // All operations read from this one cursor, so each must take exactly its own count of numbers
    // or those after it shift.
    size_t at = 0;
    // Coordinates past the end read as 0.
    auto c = [&]() { return coords.is_array() && at < coords.size() ? vn(coords[at++]) : (++at, 0.0); };
    if (ops.is_array())
      for (const Json& op : ops) {
        const std::string name = textOf(op);
        if (name == "move") {
          // Separate declarators run left to right; calls to `c` placed directly among a
          // function's arguments could run in any order and swap coordinates.
          double x = c(), y = c();
          path.moveTo(x, y);
        } else if (name == "line") {
          double x = c(), y = c();
          path.lineTo(x, y);
        } else if (name == "cubic") {
          double x1 = c(), y1 = c(), x2 = c(), y2 = c(), x = c(), y = c();
          path.cubicTo(x1, y1, x2, y2, x, y);
        } else if (name == "quad") {
          double x1 = c(), y1 = c(), x = c(), y = c();
          path.quadTo(x1, y1, x, y);
        } else if (name == "arc") {
          double rx = c(), ry = c(), rot = c(), large = c(), sweep = c(), x = c(), y = c();
          arcTo(path, path.currentPosition(), rx, ry, rot, large != 0, sweep != 0, QPointF(x, y));
        } else if (name == "close") {
          path.closeSubpath();
        } else {
          // An operation that is not a string also ends here, shown as its JSON text. `paintScene`
          // catches the error, records it and goes on to the next mark.
          throw PaintError("Unknown graphic path operation: " + (op.is_string() ? name : op.dump()));
        }
      }
  }
  return path;
}

// The four numbers are left, top, width and height; a shorter list gives an empty rectangle.
QRectF vectorBounds(const Json& mark) {
  const Json& b = member(mark, "bounds");
  if (!b.is_array() || b.size() < 4) return QRectF();
  return QRectF(vn(b[0]), vn(b[1]), vn(b[2]), vn(b[3]));
}

QSizeF pageSize(const Json& projection) {
  const Json& space = member(projection, "space");
  return QSizeF(vn(member(space, "width")), vn(member(space, "height")));
}

std::string markLabel(const Json& mark, const std::string& separator) {
  // Depth first over the texts of nested groups, with an explicit stack.
  std::string out;
  std::vector<const Json*> stack{&mark};
  bool top = true;
  while (!stack.empty()) {
    const Json* m = stack.back();
    stack.pop_back();
    if (textOf(member(*m, "role")) == "text") {
      std::string content = textOf(member(*m, "content"));
      if (!content.empty()) out += (out.empty() ? "" : separator) + content;
    } else if (top || member(*m, "children").is_array()) {
      const Json& children = member(*m, "children");
      // Pushing in reverse makes the first child pop first, so a group of A, a group holding B,
      // and C reads "A B C" with a space as separator.
      if (children.is_array())
        for (size_t i = children.size(); i > 0; --i) stack.push_back(&children[i - 1]);
    }
    top = false;
  }
  return out;
}

bool isCanvasDecoration(const Json& mark, const Json& projection) {
  const Json& frame = member(projection, "canvas-frame");
  const Json& id = member(mark, "id");
  // Marks without a string id never match, even when the frame lacks its names too.
  if (!id.is_string()) return false;
  for (const char* key : {"id", "background-id"}) {
    const Json& value = member(frame, key);
    if (value.is_string() && value == id) return true;
  }
  return false;
}

}  // namespace editors::vector
