// Scales, the numbers a scene reference names, and polyline series. A scale
// record is a list: [low, high, start, end, over] for a linear scale, and
// the band starts appended for a band scale, every number a ratio list.
// Band scales allocate their bands up front, so the band count is bounded
// before anything is allocated.
#include <string>

#include "notation/arrays.h"
#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

namespace lin = rec::linear_scale;
namespace band = rec::band_scale;

// Turns a scale declaration into a plain list record, maps values to positions through that
// record, and pairs two value lists into polyline marks. Kinds of record are told apart by length
// alone, since a band scale carries one more entry than a linear one. Missing values travel as
// empty lists, so the values read for x and y stay aligned by index until a series is built. Band
// starts are fixed when the scale is made, so looking one up later is a plain index.
bool is_band(const Value& scale) { return rt::r_list(scale).items().size() > lin::kSize; }

// The rows of a projection and the column the rest of a dotted path names.
struct Column {
  // Borrowed from the projections value, which must outlive the column; it stays null until a
  // known projection is found.
  const ValueList* rows = nullptr;
  std::string name;
};

// A false result means the path does not have the projection form, while true with known false
// means no such projection exists; rows may be read only when known is true. For
// "projections.sales.total.net" the projection is "sales" and the column name is "total.net".
bool projection_column(std::string_view path, const Value& projections, Column& out, bool& known) {
  known = false;
  if (!f_pr_prefix(path, "projections.")) return false;
  std::vector<std::string_view> parts = f_pr_split(f_pr_tail(path, "projections."), '.');
  if (parts.size() < 2) return false;
  known = f_pr_has(projections, parts[0]);
  if (!known) return true;
  out.rows = &f_pr_list(f_pr_strip(f_pr_get(projections, parts[0])));
  for (size_t i = 1; i < parts.size(); ++i) out.name += (i > 1 ? "." : "") + std::string(parts[i]);
  return true;
}

Value row_value(const Value& row, const std::string& column) {
  const Value& r = f_pr_strip(row);
  // A key spelled exactly like the column, dots included, wins over walking the dotted path.
  if (f_pr_has(r, column)) return f_pr_get(r, column);
  return f_pr_path(r, column);
}

// An empty list stands for a missing number; list_maybe reverses this.
Value maybe_list(const MaybeRational& r) { return r ? rational_list(*r) : Value::list(); }
MaybeRational list_maybe(const Value& v) {
  if (rt::r_list(v).items().empty()) return std::nullopt;
  return list_rational(v);
}

Value bands(const Value& declaration, const Value& subject, const Value& projections, const Rational& low, const Rational& high,
            const Rational& start, rt::Budget& work) {
  const Value& over = f_pr_get(declaration, "over");
  Column column;
  bool known = false;
  const Value& reference = f_pr_strip(over);
  if (!has_tag(reference, kReference) || !projection_column(f_pr_text(reference), projections, column, known) ||
      !known) {
    rt::fail("a :bands scale is over a projection column");
  }
  MaybeRational gap = f_ps_rat(f_pr_get(declaration, "gap"));
  if (!gap) rt::fail("a :bands scale's :gap is a number");
  if (!whole(low) || !whole(high)) rt::fail("a :bands scale's values are whole numbers");
  Rational span = f_ps_sub(high, low);
  int64_t count = 0;
  if (!f_ps_less(span, rational(0))) {
    // Checked before the count is converted to a native integer and before the sizes are
    // allocated. Both ends are included, so low 3 and high 6 give 4 bands; a high below low gives
    // none.
    if (f_ps_less(rational(kBandLimit - 1), span)) rt::fail(kBandMessage);
    count = span.num.as_native() + 1;
  }
  std::vector<Rational> sizes(static_cast<size_t>(count), rational(0));
  const Value& size = f_pr_get(declaration, "size");
  for (const Value& row : *column.rows) {
    work.spend(1);
    MaybeRational v = f_ps_rat(row_value(row, column.name));
    if (!v) continue;
    if (!whole(*v)) rt::fail("a :bands scale's values are whole numbers");
    // The size is evaluated for each row. A row without a number for its value or its size is
    // skipped, so the range check below applies only to rows that have both.
    MaybeRational s = f_pk_row_number(size, subject, projections, row, work);
    if (!s) continue;
    Rational index = f_ps_sub(*v, low);
    if (f_ps_less(index, rational(0)) || !f_ps_less(index, rational(count))) rt::fail("index out of bounds");
    Rational& slot = sizes[static_cast<size_t>(index.num.as_native())];
    // A band is as large as its largest row. Slots begin at 0, so a band without rows has size 0.
    if (f_ps_less(slot, *s)) slot = *s;
  }
  ValueList starts;
  Rational g = start;
  for (const Rational& s : sizes) {
    starts.push_back(rational_list(g));
    // The gap follows every band, empty or last: start 0, sizes 20, 0, 30 and gap 5 give starts 0,
    // 25, 30, and the end stored in the record is 65.
    g = f_ps_add(f_ps_add(g, s), *gap);
  }
  return Value::list({rational_list(low), rational_list(high), rational_list(start), rational_list(g), over,
                      Value::list(std::move(starts))});
}

Value scale_named(const ValueList& scales, std::string_view name) {
  for (const Value& pair : scales) {
    // The first entry with the name wins; a name that is not found fails instead of returning an
    // empty scale.
    if (rec::named_scale::name(pair).text_view() == name) return rec::named_scale::scale(pair);
  }
  rt::fail("unknown scene scale");
}

}  // namespace

MaybeRational f_pk_row_number(const Value& expression, const Value& subject, const Value& projections,
                              const Value& row, rt::Budget& work) {
  MarkContext c{subject, projections, work};
  Bindings root;
  // The expression sees a single binding, "row", on top of an empty scope. The inner scope points
  // at root, so both must live through the evaluation.
  Bindings bound{&root, "row", row, nullptr};
  return f_pk_rat(f_pk_eval(c, expression, bound, 0));
}

Value f_ps_scale(const Value& declaration, const Value& subject, const Value& projections, rt::Budget& work) {
  const Value& d = f_pr_strip(declaration);
  std::string_view kind = f_pr_text(f_pr_get(d, "kind"));
  if (kind != "linear" && kind != "bands") rt::fail("a scale is :linear or :bands");
  const ValueList& range = f_pr_list(f_pr_strip(f_pr_get(d, "range")));
  if (range.size() != 2) rt::fail("scale range requires two numbers");
  MaybeRational r0 = f_ps_rat(range[0]), r1 = f_ps_rat(range[1]);
  if (!r0 || !r1) rt::fail("scale range requires numbers");
  MaybeRational low, high;
  const Value& domain = f_pr_strip(f_pr_get(d, "domain"));
  // The extent is the least and greatest value present, with missing ones passed over. An explicit
  // pair is taken as written, without being sorted.
  if (f_pr_text(domain) == "extent") {
    for (const Value& v : f_ps_values(f_pr_get(d, "over"), subject, projections, work)) {
      MaybeRational x = list_maybe(v);
      if (!x) continue;
      if (!low || f_ps_less(*x, *low)) low = x;
      if (!high || f_ps_less(*high, *x)) high = x;
    }
  } else if (is_seq(domain) && f_pr_list(domain).size() == 2) {
    low = f_ps_rat(f_pr_list(domain)[0]);
    high = f_ps_rat(f_pr_list(domain)[1]);
  }
  // One missing end resets both, so an empty extent or a pair with a non-number becomes the domain
  // 0 to 0.
  if (!low || !high) low = high = rational(0);
  if (kind == "bands") {
    if (f_pr_has(d, "pitch")) rt::fail("a :bands scale takes :size and :gap, and no :pitch");
    // Only the start of the range is passed on; a band scale's end follows from its sizes and
    // gaps, though the range must still hold two numbers.
    return bands(d, subject, projections, *low, *high, *r0, work);
  }
  if (f_pr_has(d, "size") || f_pr_has(d, "gap")) rt::fail("only a :bands scale takes :size and :gap");
  // A pitch replaces the end of the range with one derived from the domain: domain 10 to 30, start
  // 5 and pitch 2 end at 5 + 20 * 2 = 45.
  if (MaybeRational pitch = f_ps_rat(f_pr_get(d, "pitch"))) {
    r1 = f_ps_add(*r0, f_ps_mul(f_ps_sub(*high, *low), *pitch));
  }
  return Value::list({rational_list(*low), rational_list(*high), rational_list(*r0), rational_list(*r1),
                      f_pr_get(d, "over")});
}

// Band scales give nothing for a value that is fractional or outside the domain. Linear scales
// give a position for any value and extend past the range: domain 0 to 10 on 100 to 200 puts 3 at
// 130 and 12 at 220.
MaybeRational f_ps_at(const Value& scale, const Rational& v) {
  Rational low = list_rational(lin::low(scale)), high = list_rational(lin::high(scale));
  Rational r0 = list_rational(lin::start(scale)), r1 = list_rational(lin::end(scale));
  if (is_band(scale)) {
    if (!whole(v) || f_ps_less(v, low) || f_ps_less(high, v)) return std::nullopt;
    return list_rational(rt::item_at(band::starts(scale), static_cast<size_t>(f_ps_sub(v, low).num.as_native())));
  }
  Rational spread = f_ps_sub(r1, r0);
  // A domain of zero width would divide by zero, so its values land in the middle of the range.
  if (!f_ps_less(low, high) && !f_ps_less(high, low)) return f_ps_add(r0, f_pm_half(spread));
  return f_ps_add(r0, f_ps_mul(f_ps_div(f_ps_sub(v, low), f_ps_sub(high, low)), spread));
}

// Returns one entry per source item, in order, which lets a series pair two results by index. A
// projection cell that is not a number becomes a missing entry, whereas in a subject sequence only
// null does and other non-numbers fail.
ValueList f_ps_values(const Value& reference, const Value& subject, const Value& projections, rt::Budget& work) {
  const Value& ref = f_pr_strip(reference);
  if (!has_tag(ref, kReference)) rt::fail("scene values require a reference");
  std::string_view path = f_pr_text(ref);
  ValueList out;
  if (f_pr_prefix(path, "projections.")) {
    Column column;
    bool known = false;
    if (!projection_column(path, projections, column, known)) rt::fail("scene scale requires a projection column");
    if (!known) rt::fail("unknown scene projection");
    for (const Value& row : *column.rows) {
      work.spend(1);
      Value v = row_value(row, column.name);
      MaybeRational r = f_ps_rat(v);
      if (!r && !f_pr_text(v).empty()) r = f_ps_text_rat(f_pr_text(v));
      out.push_back(maybe_list(r));
    }
    return out;
  }
  Value found = f_pr_strip(f_pr_resolve(subject, path));
  if (f_pr_has(found, "values")) found = f_pr_strip(f_pr_get(found, "values"));
  if (is_seq(found)) {
    for (const Value& item : node_items(found)) {
      work.spend(1);
      if (is_null(f_pr_strip(item))) {
        out.push_back(Value::list());
        continue;
      }
      MaybeRational r = f_ps_rat(item);
      if (!r) rt::fail("scene subject variable holds a value that is not a number");
      out.push_back(rational_list(*r));
    }
    return out;
  }
  if (!text::f_fx_is_array(found)) rt::fail("scene subject variable requires a typed array or a sequence of numbers");
  for (const std::string& e : text::f_fx_array(found).elements) {
    work.spend(1);
    out.push_back(maybe_list(f_ps_text_rat(e)));
  }
  return out;
}

ValueList f_ps_series(const Value& series, std::string_view kind, const ValueList& scales, const Value& subject,
                      const Value& projections, const Value& quantum_node, rt::Budget& work) {
  const Value& s = f_pr_strip(series);
  Value xs_scale = scale_named(scales, f_pr_text(f_pr_get(s, "x")));
  Value ys_scale = scale_named(scales, f_pr_text(f_pr_get(s, "y")));
  // Besides rejecting the scale, this guarantees that f_ps_at has a value when it is dereferenced
  // below, as only band scales return none.
  if (is_band(xs_scale) || is_band(ys_scale)) rt::fail("a :bands scale positions marks, not a series");
  if (kind == "card" || kind == "connector" || kind == "union") {
    return f_pm_marks(series, xs_scale, ys_scale, quantum_node, projections, work);
  }
  // The x values come from the reference the x scale was declared over, the y values from the
  // series itself; entries beyond the shorter list are ignored.
  ValueList xs = f_ps_values(lin::over(xs_scale), subject, projections, work);
  ValueList ys = f_ps_values(f_pr_get(s, "of"), subject, projections, work);
  bool gap = f_pr_text(f_pr_get(s, "missing")) == "gap";
  std::vector<ValueList> runs(1);
  for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    MaybeRational x = list_maybe(xs[i]), y = list_maybe(ys[i]);
    if (!x || !y) {
      // Starts a new run only after a non-empty one, so several missing points in a row make one
      // break and only the last run can be empty. Without the gap setting, the line joins the
      // points on either side.
      if (gap && !runs.back().empty()) runs.emplace_back();
      continue;
    }
    Value p = map_node();
    f_pr_set(p, "x", f_ps_decimal(*f_ps_at(xs_scale, *x), quantum_node));
    f_pr_set(p, "y", f_ps_decimal(*f_ps_at(ys_scale, *y), quantum_node));
    runs.back().push_back(p);
  }
  if (runs.back().empty()) runs.pop_back();
  std::vector<std::string_view> parts = f_pr_split(f_pr_text(f_pr_strip(f_pr_get(s, "of"))), '.');
  std::string base(parts.back());
  ValueList marks;
  for (size_t i = 0; i < runs.size(); ++i) {
    // Runs of fewer than three points are not drawn but keep their number: runs of 5, 2 and 4
    // points give names ending in -0 and -2.
    if (runs[i].size() < 3) continue;
    Value mark = f_pm_role("polyline");
    f_pr_set(mark, "name", text_node(runs.size() > 1 ? base + "-" + std::to_string(i) : base));
    f_pr_set(mark, "points", seq_node(std::move(runs[i])));
    Value none = map_node();
    f_pr_set(none, "paint", symbol_node("none"));
    f_pr_set(mark, "fill", none);
    if (f_pr_has(s, "stroke")) f_pr_set(mark, "stroke", f_pr_get(s, "stroke"));
    marks.push_back(mark);
  }
  return marks;
}

}  // namespace presentation
