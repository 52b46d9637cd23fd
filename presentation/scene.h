// What the presentation library needs of its picture half, the scene
// graphics: preparing derived marks, drawing a scene, the items of a
// collection value, and exact rationals; and the scales, series, fit and
// emission the scene files share.
#pragma once

#include <string_view>
#include <vector>

#include "presentation/rationals.h"
#include "presentation/values.h"
#include "value/budget.h"

namespace presentation {

// The view with the marks of every scene block expanded (derived marks).
Value f_pk_prepare(const Value& view, const Value& libraries, rt::Budget& work);
Value f_ps_scene(const Value& block, const Value& subject, const Value& projections, const Value& libraries,
                 rt::Budget& work);
// The item nodes of a collection value: the elements of a typed array
// (null for a masked-out element), the items of a sequence, else none.
ValueList f_ps_vector_items(const Value& value);

// ---- Scales and series -----------------------------------------------------------
// A linear or band scale record from its declaration.
Value f_ps_scale(const Value& declaration, const Value& subject, const Value& projections, rt::Budget& work);
// A value's position on a scale; nothing when a band scale has no band for it.
MaybeRational f_ps_at(const Value& scale, const Rational& v);
// One ratio list per row or element, an empty list for a missing value.
ValueList f_ps_values(const Value& reference, const Value& subject, const Value& projections, rt::Budget& work);
// The marks of a series over the scene's [name, scale] pairs.
ValueList f_ps_series(const Value& series, std::string_view kind, const ValueList& scales, const Value& subject,
                      const Value& projections, const Value& quantum_node, rt::Budget& work);
// A band size expression evaluated for one row bound to the name row.
MaybeRational f_pk_row_number(const Value& expression, const Value& subject, const Value& projections,
                              const Value& row, rt::Budget& work);

// ---- Scene assembly and fit ---------------------------------------------------
// The least and greatest x and y of the drawn marks; unset until noted.
struct FitBox {
  MaybeRational min_x, min_y, max_x, max_y;
};
bool f_pm_note(FitBox& box, const MaybeRational& x, const MaybeRational& y);
// The space itself, or a copy with a fitted width and/or height; content
// with a negative least coordinate in a fitted dimension is moved in place
// to start at 0.
Value f_pm_fit(const Value& space, ValueList& marks, const Value& quantum_node, rt::Budget& work);

// ---- Scene marks ---------------------------------------------------------------
struct Point {
  Rational x, y;
};
struct Circle {
  Value ops, coords;
};
// An exact rational held as a list [numerator, denominator], and back.
Rational list_rational(const Value& ratio);
Value rational_list(const Rational& r);
// A new SceneMark holding only its role symbol.
Value f_pm_role(std::string_view role);
// Width 1: op codes (tag 64); width 4: counts of quanta (tag 74), each
// within the i32 range ("path coordinate exceeds i32").
Value f_pm_array(const std::vector<Value>& integers, int width);
// The circle of four cubic segments inscribed in the box, placed on the quantum.
Circle f_pm_circle(const Rational& x, const Rational& y, const Rational& w, const Rational& h,
                   const Value& quantum_node);
// A group clipping one image to the circle (named when the name is not
// empty), and the circle's outline path.
Value f_pm_clipped(const Circle& circle, std::string_view name, const Value& image);
Value f_pm_outline(const Circle& circle);
// The placement transform: eight ratio lists; an empty list leaves points as they are.
Point f_pn_at(const Value& transform, const Value& k, const Point& p);
Point f_pk_at(const Value& transform, const Value& k, const Point& p);
// Appends the marks of the kernel's items to marks, in item order.
void f_pk_emit(const ValueList& items, ValueList& marks, const Value& transform, const Value& k,
               const Value& quantum_node);

}  // namespace presentation
