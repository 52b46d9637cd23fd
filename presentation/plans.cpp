// Floor plans.
#include "presentation/marks.h"

namespace presentation {

Point f_pn_centre(const std::vector<Point>& points) {
  size_t n = points.size();
  Rational area = rational(0), sx = rational(0), sy = rational(0), mx = rational(0), my = rational(0);
  for (size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    Rational c = f_ps_sub(f_ps_mul(p.x, q.y), f_ps_mul(q.x, p.y));
    area = f_ps_add(area, c);
    sx = f_ps_add(sx, f_ps_mul(f_ps_add(p.x, q.x), c));
    sy = f_ps_add(sy, f_ps_mul(f_ps_add(p.y, q.y), c));
    mx = f_ps_add(mx, p.x);
    my = f_ps_add(my, p.y);
  }
  if (rt::eq(area.num, Value::integer(0))) {
    Rational count = rational(static_cast<int64_t>(n));
    return {f_ps_div(mx, count), f_ps_div(my, count)};
  }
  Rational three_a = f_ps_mul(rational(3), area);
  return {f_ps_div(sx, three_a), f_ps_div(sy, three_a)};
}

}  // namespace presentation
namespace presentation {
Value f_pk_section(const ValueList& /*operands*/, rt::Budget& /*work*/) { return null_node(); }
}  // namespace presentation
