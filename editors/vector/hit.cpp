// Hit testing: whether a point touches a projected mark within a tolerance,
// and the topmost top-level mark under a point. The bounds cut comes first,
// so outlines are built and texts laid out only near the point.
#include <cmath>

#include "editors/vector/internal.h"

namespace editors::vector {

namespace {

bool holds(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

QRectF grown(const QRectF& r, double t) { return QRectF(r.left() - t, r.top() - t, r.width() + 2 * t, r.height() + 2 * t); }

// Whether some sample along an outline's contours lies within `reach`.
bool nearOutline(const QPainterPath& path, QPointF point, double step, double reach) {
  const int count = path.elementCount();
  int start = 0;
  while (start < count) {
    int end = start + 1;
    while (end < count && !path.elementAt(end).isMoveTo()) ++end;
    QPainterPath contour;
    contour.moveTo(path.elementAt(start).x, path.elementAt(start).y);
    for (int i = start + 1; i < end; ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.isCurveTo() && i + 2 < end) {
        const QPainterPath::Element c2 = path.elementAt(i + 1), last = path.elementAt(i + 2);
        contour.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(last.x, last.y));
        i += 2;
      } else {
        contour.lineTo(e.x, e.y);
      }
    }
    const double length = contour.length();
    // One sample per step of at least half a unit, capped per contour.
    const double stride = std::max(step, length / 100000);
    for (double d = 0; d <= length + 1e-9; d += stride) {
      const QPointF q = contour.pointAtPercent(length > 0 ? contour.percentAtLength(std::min(d, length)) : 0);
      if (std::hypot(q.x() - point.x(), q.y() - point.y()) <= reach) return true;
    }
    start = end;
  }
  return false;
}

}  // namespace

bool vectorHit(const Json& root, QPointF rootPoint, const Json& projection, double rootTolerance) {
  // Groups are searched with an explicit stack of (mark, point, tolerance),
  // topmost child first.
  struct Probe {
    const Json* mark;
    QPointF point;
    double tolerance;
  };
  std::vector<Probe> stack{{&root, rootPoint, rootTolerance}};
  while (!stack.empty()) {
    Probe probe = stack.back();
    stack.pop_back();
    const Json& mark = *probe.mark;
    QPointF p = probe.point;
    double tolerance = probe.tolerance;
    if (!holds(grown(vectorBounds(mark), tolerance), p)) continue;
    const Json& transform = member(mark, "transform");
    if (transform.is_object()) {
      const double a = vn(member(transform, "a"), 1), b = vn(member(transform, "b")), c = vn(member(transform, "c")),
                   d = vn(member(transform, "d"), 1), e = vn(member(transform, "e")), f = vn(member(transform, "f"));
      const double det = a * d - b * c;
      if (std::fabs(det) < 1e-10) continue;
      p = QPointF((d * (p.x() - e) - c * (p.y() - f)) / det, (a * (p.y() - f) - b * (p.x() - e)) / det);
      tolerance /= std::max(std::sqrt(std::fabs(det)), 0.01);
    }
    const std::string role = textOf(member(mark, "role"));
    if (role == "group") {
      const Json& children = member(mark, "children");
      // Pushed first to last so the last (topmost) child is tested first.
      if (children.is_array())
        for (const Json& child : children) stack.push_back({&child, p, tolerance});
      continue;
    }
    if (role == "image") {
      QRectF r(vn(member(mark, "x")), vn(member(mark, "y")), vn(member(mark, "width")), vn(member(mark, "height")));
      if (holds(grown(r, tolerance), p)) return true;
      continue;
    }
    if (role == "text") {
      TextBlock block = layoutText(mark, false);
      QRectF box(block.left, vn(member(mark, "y")) - block.ascent, block.width, block.height);
      if (holds(grown(box, tolerance), p)) return true;
      continue;
    }
    QPainterPath path = vectorPath(mark);
    path.setFillRule(Qt::WindingFill);
    if (path.contains(p)) return true;
    const double w = vn(member(member(vectorStyle(mark, projection), "stroke"), "width"));
    if (nearOutline(path, p, std::max(tolerance / 2, 0.5), tolerance + w / 2)) return true;
  }
  return false;
}

const Json* hitMark(const Json& projection, QPointF point, double scale) {
  const Json& scene = member(projection, "scene");
  if (!scene.is_array()) return nullptr;
  for (size_t i = scene.size(); i > 0; --i) {
    const Json& mark = scene[i - 1];
    if (isCanvasDecoration(mark, projection)) continue;
    if (vectorHit(mark, point, projection, 7 / scale)) return &mark;
  }
  return nullptr;
}

}  // namespace editors::vector
