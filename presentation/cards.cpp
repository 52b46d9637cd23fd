// Row-mark series: cards, connectors and unions. Each draws the rows of one
// projection as boxes of a declared size placed by two linear scales: a card
// per row (frame, picture, label lines and a detail line), a connector from
// a row to each row it names, or a union line between two partners with
// drops to their children.
//
// Geometry is exact. The width estimates of card texts alone are binary64
// arithmetic, every intermediate rounded to the nearest double and held as
// an exact rational. Hardware doubles give the same values wherever each
// rational converts with one correct rounding (numerator and denominator
// within 2^53); other values take the exact emulation. Card overlaps are
// found by sorting each row of boxes by x, not by comparing all pairs.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "presentation/marks.h"
#include "presentation/render.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// Turns the rows of a projection into drawing marks in two stages. f_pm_marks first gives a box to
// the rows whose x and y both resolve on the scales, keyed by the row's key, and collects the
// boxes in a Series; it then hands that Series to one of three drawing passes, which look boxes up
// by key and append marks to the output list. The passes rely on the boxes being final, because
// they keep pointers into them and the by-row lookup is built once. The width functions serve the
// card texts: they wrap words and reject lines that are far too long.
constexpr int64_t kExactDouble = int64_t{1} << 53;

struct Box {
  std::string key;
  Rational x, y;
};

// The bounds are strict, so an accepted integer converts to double without rounding. Anything
// outside the native or 2^53 range is refused, which sends the width functions to the emulation.
bool fits_double(const Value& v) {
  int64_t n = 0;
  return v.is_native() && rt::to_int64(v, n) && n > -kExactDouble && n < kExactDouble;
}

// The exact rational of a finite double.
Rational double_rational(double d) {
  // frexp gives a fraction of magnitude 0.5 up to 1, and scaling it by 2^53 makes it an integer
  // without losing a bit. For 1.5 the fraction is 0.75 and the exponent 1, so the result is 0.75 x
  // 2^53 over 2^52, reduced to 3/2. Zero comes out as 0 over 2^53.
  int exponent = 0;
  double m = std::frexp(d, &exponent);
  int64_t mantissa = static_cast<int64_t>(std::ldexp(m, 53));
  exponent -= 53;
  Value num = Value::integer(mantissa), den = Value::integer(1);
  Value shift = Value::integer(exponent < 0 ? -exponent : exponent);
  if (exponent < 0) {
    den = rt::r_shift_left(den, shift);
  } else {
    num = rt::r_mul(num, rt::r_shift_left(Value::integer(1), shift));
  }
  return f_ps_reduce(num, den);
}

// Call only after hardware_ok. Both conversions are then exact and the division is the only step
// that rounds, so the quotient is the double nearest to the rational.
double hardware(const Rational& r) {
  return static_cast<double>(r.num.as_native()) / static_cast<double>(r.den.as_native());
}

bool hardware_ok(const Rational& r) { return fits_double(r.num) && fits_double(r.den); }

std::string run_text(const Value& v) { return f_pr_run_text(v); }
std::string field_text(const Value& row, std::string_view field) {
  return run_text(f_pr_row_field(row, field));
}

void set_decimal(const Value& mark, std::string_view key, const Rational& r, const Value& quantum) {
  f_pr_set(mark, key, f_ps_decimal(r, quantum));
}

// Writes into the mark the caller holds, although it is passed by const reference. A block that is
// not a map, such as an absent style, adds nothing.
void copy_entries(const Value& mark, const Value& block) {
  const Value& b = f_pr_strip(block);
  if (!is_map(b)) return;
  for (const Value& pair : node_items(b)) f_pr_set(mark, pair_key(pair), pair_value(pair));
}

// The state one call of f_pm_marks shares with its drawing pass. The scene node, quantum and
// budget are references and must outlive it. A value in index is a position in boxes, so boxes may
// be appended or changed in place but not reordered or removed.
struct Series {
  const Value& s;
  const Value& quantum;
  rt::Budget& work;
  Rational width, height;
  std::vector<Box> boxes;
  std::unordered_map<std::string, size_t> index;
  std::string key_field;

  // Null means the key has no placed row, which callers treat as nothing to draw or as a failure.
  // The pointer goes stale if boxes grows. Callers also compare these pointers to tell whether two
  // boxes are the same one.
  const Box* box(std::string_view key) const {
    auto it = index.find(std::string(key));
    return it == index.end() ? nullptr : &boxes[it->second];
  }
  std::string_view text(std::string_view key) const { return f_pr_text(f_pr_get(s, key)); }
  std::string key_of(const Value& row) const { return field_text(row, key_field); }

  // Flattens the points to x, y, x, y and so on, snapped to the quantum. The ops and the points
  // must agree in number: in the calls below a pair 0, 1 comes with two points and a pair 0, 2
  // with four.
  Value path(const std::string& name, const std::vector<int>& ops, const std::vector<Point>& points) const {
    std::vector<Value> op_values, coords;
    for (int op : ops) op_values.push_back(Value::integer(op));
    MaybeRational q = f_ps_rat(quantum);
    for (const Point& p : points) {
      coords.push_back(f_ps_place(p.x, *q));
      coords.push_back(f_ps_place(p.y, *q));
    }
    Value mark = f_pm_role("path");
    f_pr_set(mark, "name", text_node(name));
    f_pr_set(mark, "ops", f_pm_array(op_values, 1));
    f_pr_set(mark, "coords", f_pm_array(coords, 4));
    return f_pm_style(mark, f_pr_get(s, "style"));
  }

  Rational half_height() const { return f_pm_half(height); }
  Rational bottom(const Box& b) const { return f_ps_add(b.y, height); }
  Rational centre(const Box& b) const { return f_ps_add(b.x, f_pm_half(width)); }

  // Whether a box other than the two skipped stands on exactly row's y with
  // x at least lo and x + width at most hi: a binary search in that row.
  bool between(const Box& row, const Rational& lo, const Rational& hi, const Box* skip1, const Box* skip2) {
    // Built on the first question and reused afterwards, so a box added or moved later would be
    // missed. Cards never ask and so do not pay for it.
    if (by_row.empty()) {
      for (size_t i = 0; i < boxes.size(); ++i) by_row[row_key(boxes[i].y)].push_back(i);
      for (auto& [key, members] : by_row) {
        std::stable_sort(members.begin(), members.end(),
                         [&](size_t a, size_t b) { return f_ps_less(boxes[a].x, boxes[b].x); });
      }
    }
    // The row passed in is one of the boxes, so its group exists and holds at least that box.
    const std::vector<size_t>& members = by_row[row_key(row.y)];
    auto it = std::lower_bound(members.begin(), members.end(), lo,
                               [&](size_t i, const Rational& v) { return f_ps_less(boxes[i].x, v); });
    // The greatest x at which a box still ends by hi. With width 10, lo 10 and hi 40, boxes
    // starting from 10 to 30 count, both ends included, so a box that just touches a neighbour is
    // still between.
    Rational last = f_ps_sub(hi, width);
    for (; it != members.end() && !f_ps_less(last, boxes[*it].x); ++it) {
      // Only the two skipped boxes can be passed over, so the loop ends by its third step however
      // many boxes the row holds.
      work.spend();
      if (&boxes[*it] != skip1 && &boxes[*it] != skip2) return true;
    }
    return false;
  }
  // Reducing first makes equal heights give equal text: 2/4 and 1/2 both become "1/2" and land in
  // the same row.
  static std::string row_key(const Rational& y) {
    Rational r = f_ps_reduce(y.num, y.den);
    return rt::integer_text(r.num) + "/" + rt::integer_text(r.den);
  }
  std::unordered_map<std::string, std::vector<size_t>> by_row;

  // Whether another box on exactly the same y lies less than a width away.
  std::vector<bool> overlapping() const {
    std::vector<size_t> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Orders by y and then by x, so boxes of one row stand next to each other, from left to right.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (f_ps_less(boxes[a].y, boxes[b].y)) return true;
      if (f_ps_less(boxes[b].y, boxes[a].y)) return false;
      return f_ps_less(boxes[a].x, boxes[b].x);
    });
    std::vector<bool> out(boxes.size(), false);
    // Comparing neighbours is enough: if some box of the row starts less than a width away, the
    // adjacent one on that side is at least as near. With width 10 and x at 0, 8 and 20, the gaps
    // are 8 and 12, so the first two are flagged and the third is not. A gap of exactly one width
    // is no overlap.
    for (size_t j = 1; j < order.size(); ++j) {
      const Box& a = boxes[order[j - 1]];
      const Box& b = boxes[order[j]];
      if (f_ps_less(a.y, b.y) || f_ps_less(b.y, a.y)) continue;
      if (f_ps_less(f_ps_sub(b.x, a.x), width)) out[order[j - 1]] = out[order[j]] = true;
    }
    return out;
  }
};

bool positive(const Rational& r) { return f_ps_less(rational(0), r); }

}  // namespace

// Rounds to binary64 by encoding the magnitude and reading the parts back: p[0] is 1 for a
// negative value, p[1] the numerator's magnitude and p[2] the denominator. A zero denominator
// marks a result that is not finite, which fails here as it does on the hardware paths.
Rational f_pm_float(const Rational& r) {
  Value sign = Value::integer(rt::is_negative(r.num) ? 1 : 0);
  Value exact = f_tx_float_parts(f_tx_ieee(sign, rt::integer_abs(r.num), r.den, Value::integer(8)));
  const ValueList& p = exact.items();
  if (rt::eq(p[2], Value::integer(0))) rt::fail("non-finite label estimate");
  Value num = rt::eq(p[0], Value::integer(1)) ? rt::negate(p[1]) : p[1];
  return f_ps_reduce(num, p[2]);
}

// n x s x 0.6 in binary64: fl(fl(fl(n) x fl(s)) x fl(3/5)).
Rational f_pm_estimate(int64_t n, const Rational& size, bool exact) {
  // The product must be taken from left to right, as the emulation below does, because another
  // grouping could round differently. Ten characters at size 12 give 120 and then 72. Passing
  // `exact` forces the emulation whatever the operands.
  if (!exact && hardware_ok(size) && n < kExactDouble) {
    double e = static_cast<double>(n) * hardware(size) * (3.0 / 5.0);
    if (!std::isfinite(e)) rt::fail("non-finite label estimate");
    return double_rational(e);
  }
  Rational ns = f_pm_float(f_ps_mul(f_pm_float(rational(n)), f_pm_float(size)));
  return f_pm_float(f_ps_mul(ns, f_pm_float(rational(3, 5))));
}

// fl(fl(W) x 3/2).
Rational f_pm_limit(const Rational& w, bool exact) {
  // Here 3/2 needs no rounding of its own, since 1.5 is an exact double, unlike 3/5 in the
  // estimate. A width of 100 gives a limit of 150.
  if (!exact && hardware_ok(w)) {
    double l = hardware(w) * 1.5;
    if (!std::isfinite(l)) rt::fail("non-finite label estimate");
    return double_rational(l);
  }
  return f_pm_float(f_ps_mul(f_pm_float(w), rational(3, 2)));
}

// floor(fl(fl(W) / fl(fl(s) x fl(3/5)))), the characters a line holds.
Value f_pm_capacity(const Rational& w, const Rational& size, bool exact) {
  Rational c;
  // The unit width is formed before dividing, with its own rounding, in both branches. Width 120
  // at size 12 gives 120 / 7.2, about 16.67, so 16 characters. The size must not be zero;
  // f_pm_words checks that before calling.
  if (!exact && hardware_ok(w) && hardware_ok(size)) {
    double d = hardware(w) / (hardware(size) * (3.0 / 5.0));
    if (!std::isfinite(d)) rt::fail("non-finite label estimate");
    c = double_rational(d);
  } else {
    Rational unit = f_pm_float(f_ps_mul(f_pm_float(size), f_pm_float(rational(3, 5))));
    c = f_pm_float(f_ps_div(f_pm_float(w), unit));
  }
  // Any negative quotient becomes -1, which the caller handles like zero: below one character.
  if (rt::is_negative(c.num)) return Value::integer(-1);
  return rt::r_div(c.num, c.den);
}

// Breaks each line greedily between words and never joins words from two input lines. When the
// width or size is not positive, or not even one character fits, the lines come back untouched.
// Otherwise runs of space shrink to one space and a line of spaces alone disappears.
std::vector<std::string> f_pm_words(const std::vector<std::string>& lines, const Rational& w, const Rational& size) {
  if (!positive(w) || !positive(size)) return lines;
  Value c = f_pm_capacity(w, size, false);
  if (rt::lt(c, Value::integer(1))) return lines;
  int64_t capacity = 0;
  // A capacity too large for 64 bits becomes a bound no real line reaches, so such text is not
  // broken.
  if (!rt::to_int64(c, capacity)) capacity = INT64_MAX / 2;
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::u32string p = points_of(line);
    std::u32string current;
    size_t i = 0;
    while (i < p.size()) {
      while (i < p.size() && f_pr_space(p[i])) ++i;
      size_t start = i;
      while (i < p.size() && !f_pr_space(p[i])) ++i;
      // Nothing but space was left on the line, so there is no further word to take.
      if (start == i) break;
      std::u32string word = p.substr(start, i - start);
      // The first word of a line is taken whatever its length, so a word longer than the capacity
      // stands alone and is not split. Lengths count code points, not bytes. With capacity 9, "red
      // green blue" gives "red green" (3 + 1 + 5 = 9) and then "blue", as 9 + 1 + 4 is too long.
      if (current.empty()) {
        current = word;
      } else if (static_cast<int64_t>(current.size() + 1 + word.size()) <= capacity) {
        current += U' ';
        current += word;
      } else {
        out.push_back(text_of(current));
        current = word;
      }
    }
    if (!current.empty()) out.push_back(text_of(current));
  }
  return out;
}

// Copies the style into the mark and returns that same mark. A style without a fill gets an
// explicit fill of none, so the absence is stated in the mark itself.
Value f_pm_style(const Value& mark, const Value& style) {
  const Value& s = f_pr_strip(style);
  copy_entries(mark, s);
  if (!f_pr_has(s, "fill")) {
    Value none = map_node();
    f_pr_set(none, "paint", symbol_node("none"));
    f_pr_set(mark, "fill", none);
  }
  return mark;
}

// Takes a number as it is, or text that reads as one. Empty or missing text gives none, and
// f_pm_marks then leaves the row without a box.
MaybeRational f_pm_number(const Value& v) {
  if (MaybeRational r = f_ps_rat(v)) return r;
  std::string_view t = f_pr_text(v);
  if (t.empty()) return std::nullopt;
  return f_ps_text_rat(t);
}

// Inline bytes win over a named source. When the bytes are empty or of another kind the image
// field is tried next, and null means the row has no picture. The result is therefore a map with
// "bytes", a text node or null.
Value f_pm_picture(const Value& series, const Value& row) {
  std::string_view bytes_field = f_pr_text(f_pr_get(series, "image-bytes"));
  if (!bytes_field.empty()) {
    Value bytes = f_pr_strip(f_pr_row_field(row, bytes_field));
    if (kind(bytes) == NodeKind::Bytes && !rec::node::payload(bytes).text_view().empty()) {
      Value pic = map_node();
      f_pr_set(pic, "bytes", bytes);
      std::string_view type_field = f_pr_text(f_pr_get(series, "image-type"));
      if (!type_field.empty()) {
        std::string type = field_text(row, type_field);
        if (!type.empty()) f_pr_set(pic, "media-type", text_node(type));
      }
      return pic;
    }
  }
  std::string_view image_field = f_pr_text(f_pr_get(series, "image"));
  if (!image_field.empty()) {
    std::string source = field_text(row, image_field);
    if (!source.empty()) return text_node(source);
  }
  return null_node();
}

namespace {

// Allows the estimate to reach one and a half times the width, as it is only an estimate. At width
// 100 and size 12 the limit is 150: 20 characters estimate 144 and pass, 21 estimate 151.2 and
// fail. A width that is not positive switches the check off.
void check_width(const std::string& line, const Rational& size, const Rational& w, const char* message) {
  if (!positive(w)) return;
  Rational estimate = f_pm_estimate(static_cast<int64_t>(points_of(line).size()), size, false);
  if (f_ps_less(f_pm_limit(w, false), estimate)) rt::fail(message);
}

// The anchor is the middle, so x is the centre of the text and not its left edge. The style is
// copied last, after the mark's own entries. Unlike f_pm_style, this adds no fill of none when the
// style names no fill.
Value text_mark(const Rational& x, const Rational& y, const std::string& content, const Value& font,
                const Value& size, const Value& style, const Value& quantum) {
  Value mark = f_pm_role("text");
  set_decimal(mark, "x", x, quantum);
  set_decimal(mark, "y", y, quantum);
  f_pr_set(mark, "anchor", symbol_node("middle"));
  f_pr_set(mark, "content", text_node(content));
  // Optional pairs are never written null: an absent font or size stays absent.
  if (!is_null(f_pr_strip(font))) f_pr_set(mark, "font", font);
  if (!is_null(f_pr_strip(size))) f_pr_set(mark, "size", size);
  copy_entries(mark, style);
  return mark;
}

void cards(Series& S, const ValueList& rows, ValueList& out) {
  const Value& s = S.s;
  // One row with a picture is enough to reserve the picture's space on every card, so that texts
  // line up between cards with and without one.
  bool in_play = false;
  for (const Value& row : rows) in_play = in_play || !is_null(f_pm_picture(s, row));
  std::vector<bool> overlaps = S.overlapping();
  std::vector<Rational> picture_box;
  // Entries that are not numbers are dropped, so a box with a bad entry ends up with fewer than
  // four and the series draws no pictures.
  for (const Value& v : f_pr_list(f_pr_strip(f_pr_get(s, "image-box")))) {
    if (MaybeRational r = f_ps_rat(v)) picture_box.push_back(*r);
  }
  bool pictured = (!S.text("image").empty() || !S.text("image-bytes").empty()) && picture_box.size() == 4;
  MaybeRational radius = f_ps_rat(f_pr_get(s, "radius"));
  MaybeRational baseline = f_ps_rat(f_pr_get(s, "label-baseline"));
  MaybeRational leading = f_ps_rat(f_pr_get(s, "label-leading"));
  MaybeRational detail_baseline = f_ps_rat(f_pr_get(s, "detail-baseline"));
  MaybeRational size_value = f_ps_rat(f_pr_get(s, "size"));
  // A missing size counts as zero: wrapping then leaves the lines alone and the width check sees
  // an estimate of zero.
  Rational size = size_value ? *size_value : rational(0);
  const Value& font = f_pr_get(s, "font");
  for (const Value& row : rows) {
    S.work.spend();
    std::string key = S.key_of(row);
    auto found = S.index.find(key);
    // The row had no usable position, so it gets no card.
    if (found == S.index.end()) continue;
    const Box& b = S.boxes[found->second];
    // Only this pass refuses overlaps; connectors and unions draw between overlapping boxes
    // without failing.
    if (overlaps[found->second]) rt::fail("cards overlap on the same row");
    ValueList children;
    Value frame = f_pm_role("rect");
    set_decimal(frame, "x", b.x, S.quantum);
    set_decimal(frame, "y", b.y, S.quantum);
    set_decimal(frame, "width", S.width, S.quantum);
    set_decimal(frame, "height", S.height, S.quantum);
    if (radius) set_decimal(frame, "radius", *radius, S.quantum);
    children.push_back(f_pm_style(frame, f_pr_get(s, "style")));
    Rational offset = rational(0), w = S.width;
    if (pictured) {
      if (in_play) {
        // The picture box is relative to the card, so the text begins after its left inset plus
        // its width. On a card 200 wide with a picture box of 8, 8, 40, 40, the offset is 48, the
        // text width 152 and the text centre 48 + 76 = 124 from the card's left edge.
        offset = f_ps_add(picture_box[0], picture_box[2]);
        w = f_ps_sub(S.width, offset);
      }
      Value pic = f_pm_picture(s, row);
      if (!is_null(pic)) {
        Rational px = f_ps_add(b.x, picture_box[0]), py = f_ps_add(b.y, picture_box[1]);
        Value image = f_pm_role("image");
        set_decimal(image, "x", px, S.quantum);
        set_decimal(image, "y", py, S.quantum);
        set_decimal(image, "width", picture_box[2], S.quantum);
        set_decimal(image, "height", picture_box[3], S.quantum);
        f_pr_set(image, "source", pic);
        if (S.text("image-shape") != "round") {
          children.push_back(image);
        } else {
          // The circle comes from the placed picture box, clips the image and also supplies the
          // ring's outline. The ring follows the image in the child list, and only round pictures
          // can have one.
          Circle c = f_pm_circle(px, py, picture_box[2], picture_box[3], S.quantum);
          children.push_back(f_pm_clipped(c, "", image));
          const Value& ring = f_pr_strip(f_pr_get(s, "image-ring"));
          if (is_map(ring)) {
            children.push_back(f_pm_style(f_pm_outline(c), ring));
          }
        }
      }
    }
    Rational text_x = f_ps_add(f_ps_add(b.x, offset), f_pm_half(w));
    std::string_view label_field = S.text("label");
    if (!label_field.empty() && baseline) {
      Value value = f_pr_strip(f_pr_row_field(row, label_field));
      std::vector<std::string> lines;
      for (const Value& item : is_seq(value) ? node_items(value) : ValueList{value}) {
        std::string t = run_text(item);
        if (!t.empty()) lines.push_back(t);
      }
      // Without a leading there is no distance between lines, so the items are joined into a
      // single one. With a leading each item keeps its own line and may be wrapped to the width
      // left beside the picture.
      if (!leading) {
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) joined += (i ? std::string(S.text("label-join")) : "") + lines[i];
        // No lines stay no lines; joining them would produce a text mark with empty content.
        lines = lines.empty() ? std::vector<std::string>{} : std::vector<std::string>{joined};
      } else if (S.text("label-wrap") == "words") {
        lines = f_pm_words(lines, w, size);
      }
      for (size_t i = 0; i < lines.size(); ++i) {
        S.work.spend();
        check_width(lines[i], size, w, "label exceeds card width");
        Rational y = f_ps_add(b.y, *baseline);
        // The baseline belongs to the first line: with baseline 20 and leading 14, the third line
        // sits 48 below the card's top.
        if (leading) y = f_ps_add(y, f_ps_mul(rational(static_cast<int64_t>(i)), *leading));
        children.push_back(text_mark(text_x, y, lines[i], font, f_pr_get(s, "size"), f_pr_get(s, "label-style"), S.quantum));
      }
    }
    std::vector<std::string> details;
    for (const Value& d : f_pr_list(f_pr_strip(f_pr_get(s, "detail")))) {
      std::string t = field_text(row, f_pr_text(f_pr_get(d, "field")));
      // The prefix is added only to a field that has text, so an empty field leaves no stray
      // prefix behind.
      if (!t.empty()) details.push_back(std::string(f_pr_text(f_pr_get(d, "prefix"))) + t);
    }
    if (!details.empty() && detail_baseline) {
      std::string joined;
      for (size_t i = 0; i < details.size(); ++i) joined += (i ? std::string(S.text("detail-join")) : "") + details[i];
      // The detail line falls back to the label's size, and the same node serves both the check
      // and the mark. If it does not read as a number, the width check is skipped.
      Value size_node = is_null(f_pr_strip(f_pr_get(s, "detail-size"))) ? f_pr_get(s, "size") : f_pr_get(s, "detail-size");
      if (MaybeRational ds = f_ps_rat(size_node)) check_width(joined, *ds, w, "detail exceeds card width");
      children.push_back(text_mark(text_x, f_ps_add(b.y, *detail_baseline), joined, font, size_node,
                                   f_pr_get(s, "detail-style"), S.quantum));
    }
    Value card = f_pm_role("group");
    f_pr_set(card, "name", text_node(key));
    f_pr_set(card, "children", seq_node(std::move(children)));
    out.push_back(card);
  }
}

// Joins each placed row to the placed boxes it names. By default the line leaves the named box's
// bottom centre and enters the row's top centre; with "sides" it runs between facing side edges,
// once per pair.
void connectors(Series& S, const ValueList& rows, ValueList& out) {
  bool sides = S.text("attach") == "sides";
  std::unordered_map<std::string, bool> drawn_pairs;
  for (const Value& row : rows) {
    S.work.spend();
    std::string key = S.key_of(row);
    const Box* source = S.box(key);
    if (!source) continue;
    if (S.text("to").empty()) rt::fail("connector requires a destination field");
    for (std::string_view to : f_pr_names(f_pr_row_field(row, S.text("to")))) {
      S.work.spend();
      const Box* dest = S.box(to);
      // A name without a placed box is passed over, so a projection may refer to rows it does not
      // show.
      if (!dest) continue;
      std::string name = std::string(to) + "-" + key;
      if (!sides) {
        Rational o = S.centre(*dest), bottom = S.bottom(*dest), c = S.centre(*source), top = source->y;
        // Both middle points lie halfway between the two boxes: from a bottom at 40 to a top at
        // 100 they sit at 70, one under each centre.
        Rational m = f_pm_half(f_ps_add(bottom, top));
        out.push_back(S.path(name, {0, 2}, {{o, bottom}, {o, m}, {c, m}, {c, top}}));
        continue;
      }
      // Sorting the two keys makes the pair the same whichever row names the other, so a mutual
      // reference draws one line, named after the first one met. The zero byte keeps "ab" with "c"
      // apart from "a" with "bc".
      std::string a = std::string(to), b = key;
      if (bytes_less(b, a)) std::swap(a, b);
      std::string pair = a + '\0' + b;
      if (!drawn_pairs.emplace(pair, true).second) continue;
      const Box* left = f_ps_less(dest->x, source->x) ? dest : source;
      const Box* right = left == dest ? source : dest;
      Rational P = f_ps_add(left->x, S.width), Q = right->x;
      Rational R = f_ps_add(left->y, S.half_height()), T = f_ps_add(right->y, S.half_height());
      // A straight line would cross a third box standing in the left box's row, so the path dips
      // below both boxes by one box height. With height 40 and both tops at 0, the bottoms are at
      // 40 and the middle points at 80.
      if (S.between(*left, P, Q, left, right)) {
        Rational lower = f_ps_less(S.bottom(*left), S.bottom(*right)) ? S.bottom(*right) : S.bottom(*left);
        Rational Y = f_ps_add(lower, S.height);
        out.push_back(S.path(name, {0, 2}, {{P, R}, {P, Y}, {Q, Y}, {Q, T}}));
      } else {
        out.push_back(S.path(name, {0, 1}, {{P, R}, {Q, T}}));
      }
    }
  }
}

// Works in passes that must keep their order: collect the couples, assign children to them, draw
// each couple with its children, then draw the children that belong to no couple. The second pass
// needs the complete couple list, since a child's row may come before its parents' rows.
void unions(Series& S, const ValueList& rows, ValueList& out) {
  std::string_view to_field = S.text("to"), children_field = S.text("children");
  if (to_field.empty() || children_field.empty()) rt::fail("union requires partner and parent fields");
  std::vector<std::pair<std::string, std::string>> couples;
  std::unordered_map<std::string, size_t> couple_index;
  for (const Value& row : rows) {
    S.work.spend();
    std::string key = S.key_of(row);
    for (std::string_view partner : f_pr_names(f_pr_row_field(row, to_field))) {
      if (partner.empty() || partner == key) continue;
      std::string a = key, b(partner);
      // Sorted so that partners naming each other form one couple. The index stored is the
      // position the couple is about to take in the list.
      if (bytes_less(b, a)) std::swap(a, b);
      if (couple_index.emplace(a + '\0' + b, couples.size()).second) couples.push_back({a, b});
    }
  }
  std::vector<std::vector<const Value*>> children(couples.size());
  // A child with a placed parent but no matching couple; it gets a separate line from each such
  // parent. It points into the rows, which outlive this call.
  struct Single {
    const Value* row;
    std::vector<std::string> parents;
  };
  std::vector<Single> singles;
  for (const Value& row : rows) {
    S.work.spend();
    std::vector<std::string> placed;
    for (std::string_view parent : f_pr_names(f_pr_row_field(row, children_field))) {
      if (S.box(parent)) placed.emplace_back(parent);
    }
    // Only placed parents are counted. Exactly two that form a known couple hang the child from
    // the union line. One, three or more, or two that are not partners, make it a single; a row
    // with none is dropped here.
    if (placed.size() == 2) {
      std::string a = placed[0], b = placed[1];
      if (bytes_less(b, a)) std::swap(a, b);
      auto it = couple_index.find(a + '\0' + b);
      if (it != couple_index.end()) {
        children[it->second].push_back(&row);
        continue;
      }
    }
    if (!placed.empty()) singles.push_back({&row, placed});
  }
  for (size_t ci = 0; ci < couples.size(); ++ci) {
    S.work.spend();
    const Box* first = S.box(couples[ci].first);
    const Box* second = S.box(couples[ci].second);
    // This loses no child: a child is assigned to a couple only when both parents have boxes.
    if (!first || !second) continue;
    const Box* left = f_ps_less(second->x, first->x) ? second : first;
    const Box* right = left == first ? second : first;
    Rational u = f_ps_add(left->x, S.width), v = f_ps_add(left->y, S.half_height());
    Rational w = right->x, b = f_ps_add(right->y, S.half_height());
    Rational C = f_ps_less(S.bottom(*left), S.bottom(*right)) ? S.bottom(*right) : S.bottom(*left);
    bool between = S.between(*left, u, w, left, right);
    // The middle of the gap between the partners, where the children's drop starts and the marker
    // is centred.
    Rational G = f_pm_half(f_ps_add(u, w)), mid_y;
    std::vector<int> ops;
    std::vector<Point> points;
    if (between) {
      Rational K = f_ps_add(C, S.height);
      ops = {0, 2};
      points = {{u, v}, {u, K}, {w, K}, {w, b}};
      // The height at the midpoint of a cubic Bézier curve over the four points, (v + 3K + 3K + b)
      // / 8, so the drop starts on the curve and not at K. With v and b at 20 and K at 80 that is
      // (40 + 480) / 8 = 65.
      mid_y = f_ps_div(f_ps_add(f_ps_add(v, b), f_ps_mul(rational(6), K)), rational(8));
    } else {
      ops = {0, 1};
      points = {{u, v}, {w, b}};
      mid_y = f_pm_half(f_ps_add(v, b));
    }
    if (!children[ci].empty()) {
      // The drop first goes down to the lower of the partners' bottoms, unless the union line
      // already passes beneath it. With bottoms at 40, a straight line at 20 gives D = 40, while
      // the dipping line at 65 gives D = 65 and a stem of no length.
      Rational D = f_ps_less(C, mid_y) ? mid_y : C;
      ops.insert(ops.end(), {0, 1});
      points.insert(points.end(), {{G, mid_y}, {G, D}});
      for (const Value* child : children[ci]) {
        S.work.spend();
        const Box* cb = S.box(S.key_of(*child));
        // A child assigned to a couple must have a box, so here a missing one fails the drawing; a
        // single child without a box is merely skipped below.
        if (!cb) rt::fail("union child has no positioned box");
        // Children share the stem down to D and part from there, each turning at half the height
        // between D and its own top: from 40 to a top at 100, E is 70.
        Rational X = S.centre(*cb), Y = cb->y, E = f_pm_half(f_ps_add(D, Y));
        ops.insert(ops.end(), {0, 2});
        points.insert(points.end(), {{G, D}, {G, E}, {X, E}, {X, Y}});
      }
    }
    // Named by position, left then right, which can differ from the byte order used to identify
    // the couple.
    std::string name = left->key + "-" + right->key;
    out.push_back(S.path(name, ops, points));
    const Value& node = f_pr_strip(f_pr_get(S.s, "node"));
    if (is_map(node)) {
      MaybeRational r = f_ps_rat(f_pr_get(node, "radius"));
      // The radius defaults to 4, giving a square of side 8 whose centre lies on the union line.
      // The marker is a mark of its own, placed after the path in the output.
      Rational radius = r ? *r : rational(4), diameter = f_ps_mul(rational(2), radius);
      Value marker = f_pm_role("rect");
      f_pr_set(marker, "name", text_node(name + "-union"));
      set_decimal(marker, "x", f_ps_sub(G, radius), S.quantum);
      set_decimal(marker, "y", f_ps_sub(mid_y, radius), S.quantum);
      set_decimal(marker, "width", diameter, S.quantum);
      set_decimal(marker, "height", diameter, S.quantum);
      out.push_back(f_pm_style(marker, f_pr_get(node, "style")));
    }
  }
  for (const Single& single : singles) {
    std::string key = S.key_of(*single.row);
    const Box* child = S.box(key);
    if (!child) continue;
    for (const std::string& parent : single.parents) {
      S.work.spend();
      // Not null, because only parents found by the same lookup were stored and no box has been
      // added since.
      const Box* p = S.box(parent);
      Rational A = S.centre(*p), B = S.bottom(*p), Cx = S.centre(*child), T = child->y;
      Rational M = f_pm_half(f_ps_add(B, T));
      out.push_back(S.path(parent + "-" + key, {0, 2}, {{A, B}, {A, M}, {Cx, M}, {Cx, T}}));
    }
  }
}

// The column a scale's projection reference names after its projection.
std::string scale_column(const Value& scale) {
  std::string_view over = f_pr_text(rec::linear_scale::over(scale));
  if (!f_pr_prefix(over, "projections.")) rt::fail("row marks need projection scales");
  std::vector<std::string_view> steps = f_pr_split(over, '.');
  if (steps.size() < 3) rt::fail("row mark scale requires a column");
  std::string column;
  // The first two steps are the prefix and the projection's name; the rest is the column, its dots
  // restored. "projections.people.pos.x" gives "pos.x".
  for (size_t i = 2; i < steps.size(); ++i) column += (i > 2 ? "." : "") + std::string(steps[i]);
  return column;
}

}  // namespace

// Entry point for all row marks. A wrong reference or a missing size fails the whole series,
// whereas a row that cannot be placed is only left out. Marks come back in drawing order, and the
// budget is spent per row here and again in the passes.
ValueList f_pm_marks(const Value& series, const Value& x_scale, const Value& y_scale, const Value& quantum,
                     const Value& projections, rt::Budget& work) {
  const Value& s = f_pr_strip(series);
  std::string_view of = f_pr_text(f_pr_get(s, "of"));
  if (!f_pr_prefix(of, "projections.")) rt::fail("row marks require a projection");
  std::string_view name = f_pr_tail(of, "projections.");
  if (!f_pr_has(projections, name)) rt::fail("unknown row mark projection");
  const ValueList& rows = f_pr_list(f_pr_strip(f_pr_get(projections, name)));
  std::string x_column = scale_column(x_scale), y_column = scale_column(y_scale);
  MaybeRational width = f_ps_rat(f_pr_get(s, "width")), height = f_ps_rat(f_pr_get(s, "height"));
  if (!width || !height) rt::fail("row marks require declared width and height");
  // The initializers follow the member order of Series, with the two empty braces for boxes and
  // index and the last for by_row. A member added or moved there must be matched here.
  Series S{s, quantum, work, *width, *height, {}, {}, std::string(f_pr_text(f_pr_get(s, "keyed-by"))), {}};
  if (S.key_field.empty()) S.key_field = "key";
  for (const Value& row : rows) {
    work.spend();
    MaybeRational xv = f_pm_number(f_pr_row_field(row, x_column));
    MaybeRational yv = f_pm_number(f_pr_row_field(row, y_column));
    if (!xv || !yv) continue;
    MaybeRational x = f_ps_at(x_scale, *xv), y = f_ps_at(y_scale, *yv);
    if (!x || !y) continue;
    std::string key = S.key_of(row);
    // Rows with the same key share one box: the first fixes its slot and the last placed one its
    // position. If "a" comes at x 0 and again at x 50, slot and index stay and the box ends at 50.
    auto [it, fresh] = S.index.try_emplace(key, S.boxes.size());
    if (fresh) {
      S.boxes.push_back({key, *x, *y});
    } else {
      S.boxes[it->second].x = *x, S.boxes[it->second].y = *y;
    }
  }
  ValueList out;
  std::string_view kind = f_pr_text(f_pr_get(s, "mark"));
  if (kind == "union") {
    unions(S, rows, out);
  } else if (kind == "connector") {
    connectors(S, rows, out);
  } else {
    // Any kind other than union or connector, a missing one included, draws cards.
    cards(S, rows, out);
  }
  return out;
}

}  // namespace presentation
