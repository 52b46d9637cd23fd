// The mark machinery of the scene graphics: the expression language marks
// read their values with, the kernel that turns mark blocks into items, the
// checks every top-level mark passes first, the cells grid, the expansion
// of derived marks, connector routing and the polygon helpers plans and
// solids share.
//
// Every number is an exact rational; a rat node ["rat", [n, d]] carries one
// inside evaluation only. Bindings are a chain of frames on the C++ stack,
// innermost first, ended by a root frame that holds the scene's scales:
// each frame outlives every evaluation made under it. Mark nesting and
// expression nesting share one depth counter bounded by kDepthLimit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "presentation/scene.h"

namespace presentation {

// One frame of MarkBindings: a name bound to a value, or the root frame
// (outer is null) holding the scene's [name, scale] pairs.
struct Bindings {
  const Bindings* outer = nullptr;
  std::string_view name;
  Value value;
  const ValueList* scales = nullptr;
};

// What every mark evaluation reads besides its bindings and depth.
struct MarkContext {
  Value subject;
  Value projections;
  rt::Budget& work;
};

// ---- Value readers and rat nodes ---------------------------------------------------
Value rat_node(const Rational& r);
bool is_rat(const Value& v);
MaybeRational f_pk_rat(const Value& v);
std::optional<Point> f_pk_point(const Value& v);
bool f_pk_true(const Value& v);
ValueList f_pk_members(const Value& v);
bool f_pk_same(const Value& a, const Value& b, rt::Budget& work);
bool whole(const Rational& r);

// ---- Expressions -------------------------------------------------------------------
Value f_pk_eval(MarkContext& c, const Value& expression, const Bindings& b, int64_t depth);
const Value* f_pk_bound(const Bindings& b, std::string_view name);
const ValueList& f_pk_scales(const Bindings& b);
Value f_pk_written(const Value& value);
Value f_pk_written_rat(const Rational& r);

// ---- Kernel ------------------------------------------------------------------------
ValueList f_pk_scene_marks(const Value& block, MarkContext& c, const Value& libraries, const Value& quantum,
                           const ValueList& scales);
void f_pk_item(MarkContext& c, const Value& mark, ValueList& items, const Bindings& b, int64_t depth);
bool f_pk_guard(MarkContext& c, const Value& mark, const Bindings& b, int64_t depth);
bool f_pk_stated(const Value& mark, std::string_view key);
Value f_pk_paint(MarkContext& c, const Value& node, const Bindings& b, int64_t depth);
int64_t f_pk_budget(const Rational& width, const Rational& size);
std::vector<std::string> f_pk_words(std::string_view text);
std::vector<std::string> f_pk_lines(std::string_view text, int64_t budget);

// ---- Checks and cells --------------------------------------------------------------
bool f_pk_check(const Value& mark, bool top_level, bool spatial, int64_t depth);
ValueList f_pk_cells(MarkContext& c, const Value& mark, const Bindings& root, const Value& quantum,
                     const Value& space);
// Notes every x and y of the items' shape and path points; unset until noted.
struct Extent {
  MaybeRational low_x, high_x, low_y, high_y;
};
bool f_pk_extent(const ValueList& items, Extent& extent, int64_t depth);
void f_pn_note(MaybeRational& low, MaybeRational& high, const Rational& v);

// ---- Derived marks -----------------------------------------------------------------
ValueList f_pk_expand_list(const Value& marks, const Value& context, const Value& libraries, rt::Budget& work);

// ---- Cards, connectors and unions --------------------------------------------------
ValueList f_pm_marks(const Value& series, const Value& x_scale, const Value& y_scale, const Value& quantum,
                     const Value& projections, rt::Budget& work);
Value f_pm_style(const Value& mark, const Value& style);
MaybeRational f_pm_number(const Value& v);
Value f_pm_picture(const Value& series, const Value& row);
std::vector<std::string> f_pm_words(const std::vector<std::string>& lines, const Rational& w, const Rational& size);
// The binary64 rounding of a rational, exactly ("non-finite label estimate").
Rational f_pm_float(const Rational& r);
// The width estimate of n characters at a size, the limit of a text width
// and a line's capacity in characters: on hardware doubles where every
// conversion is correctly rounded, else (or when exact) by f_pm_float.
Rational f_pm_estimate(int64_t n, const Rational& size, bool exact);
Rational f_pm_limit(const Rational& w, bool exact);
Value f_pm_capacity(const Rational& w, const Rational& size, bool exact);

// ---- Routing and sections (operands evaluated) -------------------------------------
Value f_pk_route(const ValueList& operands, rt::Budget& work);
Value f_pk_rounded(const std::vector<Point>& points, const Rational& radius);
Value f_pk_section(const ValueList& operands, rt::Budget& work);

// ---- Shapes and meshes -------------------------------------------------------------
// A point of three numbers (a spelled number text counts), or nothing.
std::optional<std::vector<Rational>> f_pv_point(const Value& node);
// The rings of a polygon shape; empty when a point is no point. Bounded by
// the mesh point and ring limits.
std::vector<std::vector<std::vector<Rational>>> f_pv_rings(const Value& polygon, rt::Budget& work);
// [positions, indices] of a shape's mesh, or an empty list.
Value f_pv_mesh(const Value& shape, const Value& block, const Rational& quantum, const Value& exponent,
                const Value& mantissa, rt::Budget& work);
// The triangles of a face of integer points (outer ring first), as point
// numbers in ring order, or nothing when it cannot be triangulated.
std::optional<std::vector<size_t>> f_pv_face(const std::vector<std::vector<std::vector<Value>>>& face,
                                             rt::Budget& work);
Value f_pv_round(const Value& n, const Value& d);

// ---- Plans and solids ---------------------------------------------------------------
// The group marks of every plan series of a scene, one per level.
ValueList f_pn_plans(const Value& scene, const Value& subject, const Value& projections, const Value& quantum,
                     rt::Budget& work);
// The spatial scene of a view whose space has an up axis.
Value f_pv_solid(const Value& view, const Value& subject, const Value& projections, const Value& libraries,
                 rt::Budget& work);

// ---- Polygons ----------------------------------------------------------------------
// The area-weighted centroid of the closed polygon, or the mean of its
// points when its signed area is 0.
Point f_pn_centre(const std::vector<Point>& points);

}  // namespace presentation
