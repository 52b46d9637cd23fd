// Scene assembly and the space fit. A flat scene reads its quantum first
// (nothing is drawn without one), collects the marks of its series and its
// marks list, and fits a space whose width or height is "fit" to the drawn
// marks.
//
// The fit keeps the space's left and top edges at 0 and repeats the margin
// before the first mark after the last one (width = greatest x + least x).
// Content reaching left of (or above) 0 would be cut off that way, so a
// negative least coordinate moves every mark by its amount first; the
// fitted size then covers the content exactly.
#include <string>

#include "notation/arrays.h"
#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// The rationals of a decimal text of a coords array element.
MaybeRational element_rational(const std::string& text) { return f_ps_text_rat(text); }

// Every map of the marks, nested ones included, breadth first, with the
// work list growing as children and inner scenes are met.
template <typename Visit>
void walk_marks(const ValueList& marks, rt::Budget& work, Visit&& visit) {
  std::vector<Value> list(marks.begin(), marks.end());
  for (size_t i = 0; i < list.size(); ++i) {
    work.spend(1);
    // A copy: appending to the list below may move its items.
    Value entry = list[i];
    const Value& m = f_pr_strip(entry);
    if (is_seq(m)) {
      for (const Value& item : node_items(m)) list.push_back(item);
      continue;
    }
    if (!is_map(m)) continue;
    for (std::string_view key : {"children", "scene"}) {
      const Value& inner = f_pr_strip(f_pr_get(m, key));
      if (is_seq(inner)) {
        for (const Value& item : node_items(inner)) list.push_back(item);
      }
    }
    visit(m);
  }
}

struct Fit {
  FitBox box;
  const Rational& q;

  void mark(const Value& m) {
    MaybeRational x = f_ps_rat(f_pr_get(m, "x")), y = f_ps_rat(f_pr_get(m, "y"));
    f_pm_note(box, x, y);
    MaybeRational w = f_ps_rat(f_pr_get(m, "width")), h = f_ps_rat(f_pr_get(m, "height"));
    MaybeRational fx = x && w ? MaybeRational(f_ps_add(*x, *w)) : std::nullopt;
    MaybeRational fy = y && h ? MaybeRational(f_ps_add(*y, *h)) : std::nullopt;
    f_pm_note(box, fx, fy);
    const Value& coords = f_pr_strip(f_pr_get(m, "coords"));
    if (!text::f_fx_is_array(coords)) return;
    MaybeRational pending;
    std::vector<std::string> elements = text::f_fx_array(coords).elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      MaybeRational v = element_rational(elements[i]);
      if (!v) continue;
      Rational placed = f_ps_mul(*v, q);
      if (i % 2 == 0) {
        pending = placed;
      } else {
        f_pm_note(box, pending, placed);
      }
    }
  }
};

void note_one(MaybeRational& low, MaybeRational& high, const MaybeRational& v) {
  if (!v) return;
  if (!low) {
    low = high = v;
    return;
  }
  if (f_ps_less(*v, *low)) low = v;
  if (f_ps_less(*high, *v)) high = v;
}

bool is_fit(const Value& v) { return f_pr_text(v) == "fit"; }

// Moves every mark by (dx, dy) quanta, in place: decimal corners, the points
// of polylines and the counts of coords arrays, clip paths included.
void translate(const ValueList& marks, const Value& dx, const Value& dy, const Value& quantum_node,
               const Rational& q, rt::Budget& work) {
  Rational sx = f_ps_mul({dx, Value::integer(1)}, q), sy = f_ps_mul({dy, Value::integer(1)}, q);
  bool move_x = !rt::eq(dx, Value::integer(0)), move_y = !rt::eq(dy, Value::integer(0));
  auto shift_decimal = [&](const Value& m, std::string_view key, const Rational& by) {
    if (!(key == "x" ? move_x : move_y)) return;  // a dimension that stays keeps its decimals as written
    MaybeRational v = f_ps_rat(f_pr_get(m, key));
    if (v) f_pr_set(m, key, f_ps_decimal(f_ps_add(*v, by), quantum_node));
  };
  auto shift_coords = [&](const Value& m) {
    const Value& coords = f_pr_strip(f_pr_get(m, "coords"));
    if (!has_tag(coords, "74")) return;
    std::vector<std::string> elements = text::f_fx_array(coords).elements;
    std::vector<Value> counts;
    for (size_t i = 0; i < elements.size(); ++i) {
      counts.push_back(rt::r_add(rt::decimal_value(elements[i]), i % 2 == 0 ? dx : dy));
    }
    f_pr_set(m, "coords", f_pm_array(counts, 4));
  };
  auto shift = [&](const Value& m) {
    shift_decimal(m, "x", sx);
    shift_decimal(m, "y", sy);
    shift_coords(m);
    for (const Value& p : f_pr_list(f_pr_strip(f_pr_get(m, "points")))) {
      const Value& point = f_pr_strip(p);
      if (is_map(point)) shift_decimal(point, "x", sx), shift_decimal(point, "y", sy);
    }
    for (const Value& p : f_pr_list(f_pr_strip(f_pr_get(f_pr_strip(f_pr_get(m, "clip")), "paths")))) {
      const Value& path = f_pr_strip(p);
      if (is_map(path)) shift_coords(path);
    }
  };
  walk_marks(marks, work, shift);
}

}  // namespace

bool f_pm_note(FitBox& box, const MaybeRational& x, const MaybeRational& y) {
  note_one(box.min_x, box.max_x, x);
  note_one(box.min_y, box.max_y, y);
  return true;
}

Value f_pm_fit(const Value& space, ValueList& marks, const Value& quantum_node, rt::Budget& work) {
  const Value& s = f_pr_strip(space);
  bool fit_width = is_fit(f_pr_get(s, "width")), fit_height = is_fit(f_pr_get(s, "height"));
  if (!fit_width && !fit_height) return space;
  MaybeRational q = f_ps_rat(quantum_node);
  if (!q) rt::fail("scene coordinate quantum must be a decimal");
  Fit fit{{}, *q};
  walk_marks(marks, work, [&](const Value& m) { fit.mark(m); });
  FitBox& b = fit.box;
  if (!b.min_x || !b.min_y) return space;
  // A negative least coordinate of a fitted dimension moves the content by
  // whole quanta (every mark sits on the quantum) so that it starts at 0.
  Value zero = Value::integer(0), dx = zero, dy = zero;
  Rational origin = rational(0);
  if (fit_width && f_ps_less(*b.min_x, origin)) dx = rt::negate(f_ps_place(*b.min_x, *q));
  if (fit_height && f_ps_less(*b.min_y, origin)) dy = rt::negate(f_ps_place(*b.min_y, *q));
  if (!rt::eq(dx, zero) || !rt::eq(dy, zero)) {
    translate(marks, dx, dy, quantum_node, *q, work);
    Rational sx = f_ps_mul({dx, Value::integer(1)}, *q), sy = f_ps_mul({dy, Value::integer(1)}, *q);
    b.min_x = f_ps_add(*b.min_x, sx), b.max_x = f_ps_add(*b.max_x, sx);
    b.min_y = f_ps_add(*b.min_y, sy), b.max_y = f_ps_add(*b.max_y, sy);
  }
  Value copy = f_pr_copy(s);
  if (fit_width) f_pr_set(copy, "width", f_ps_decimal(f_ps_add(*b.max_x, *b.min_x), quantum_node));
  if (fit_height) f_pr_set(copy, "height", f_ps_decimal(f_ps_add(*b.max_y, *b.min_y), quantum_node));
  return copy;
}

Value f_ps_scene(const Value& block, const Value& subject, const Value& projections, const Value& libraries,
                 rt::Budget& work) {
  const Value& b = f_pr_strip(block);
  if (f_pr_has(f_pr_strip(f_pr_get(b, "space")), "up")) return f_pv_solid(b, subject, projections, libraries, work);
  const Value& quantum = f_pr_strip(f_pr_get(f_pr_strip(f_pr_get(b, "precision")), "coordinate"));
  if (!has_tag(quantum, kDecimalTag)) rt::fail("scene coordinate quantum must be a decimal");
  MaybeRational q = f_ps_rat(quantum);
  if (!q || !rt::is_positive(q->num)) rt::fail("scene coordinate quantum must be positive");
  ValueList scales;
  const Value& declared = f_pr_strip(f_pr_get(b, "scales"));
  if (is_map(declared)) {
    for (const Value& pair : f_pr_sorted_pairs(declared)) {
      scales.push_back(Value::list({Value::text(f_pr_text(pair_key(pair))),
                                    f_ps_scale(pair_value(pair), subject, projections, work)}));
    }
  }
  ValueList marks;
  bool planned = false;
  for (const Value& series : f_pr_list(f_pr_strip(f_pr_get(b, "series")))) {
    std::string_view kind = f_pr_text(f_pr_get(f_pr_strip(series), "mark"));
    if (kind == "solid") rt::fail("a :solid mark is drawn only in a spatial scene");
    if (kind == "plan") {
      // Every plan series is drawn at the first one, in one pass.
      if (!planned) {
        for (Value& m : f_pn_plans(b, subject, projections, quantum, work)) marks.push_back(std::move(m));
      }
      planned = true;
      continue;
    }
    for (Value& m : f_ps_series(series, kind, scales, subject, projections, quantum, work)) marks.push_back(std::move(m));
  }
  if (f_pr_has(b, "marks")) {
    MarkContext c{subject, projections, work};
    for (Value& m : f_pk_scene_marks(b, c, libraries, quantum, scales)) marks.push_back(std::move(m));
  }
  Value out = map_node();
  f_pr_set(out, "scene", seq_node(ValueList(marks)));
  if (f_pr_has(b, "space")) f_pr_set(out, "space", f_pm_fit(f_pr_get(b, "space"), marks, quantum, work));
  if (f_pr_has(b, "precision")) f_pr_set(out, "precision", f_pr_get(b, "precision"));
  return out;
}

}  // namespace presentation
