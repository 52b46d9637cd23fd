// The seven geometric types: point, lseg, box, path, polygon, line and
// circle. Their text input is loose on purpose: only the count of numbers,
// the balance of the brackets and, for line and path, the first symbol
// decide, so "(1,2)", "1 2" and "[1,2)" are the same point. Output prints
// every coordinate in its shortest form without blanks. Boxes and circles
// order by area, the others by their output text. Binary input refuses what
// text input could never make (a path or polygon without points, a negative
// radius, a line with A and B both zero), so that no operator meets a first
// point that does not exist; NaN coordinates, which text input reads and
// send writes, come back as they went.
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "sql/types/internal/common.h"
#include "sql/types/internal/geometry.h"
#include "sql/types/types.h"

namespace pg_library {

namespace geo {

// Integers beyond 2^53 in magnitude may be rounded to the nearest double.
F from_int(int64_t n) noexcept { return {std::bit_cast<uint64_t>(static_cast<double>(n))}; }

namespace {

// Maps a double to an integer that sorts like it. NaN gets the key one above infinity's pattern,
// and both zeros get 0.
int64_t order_key(F a) noexcept {
  if (is_nan(a)) return int64_t{0x7FF0000000000001};
  int64_t m = static_cast<int64_t>(a.b & ~kSignBit);
  return (a.b & kSignBit) ? -m : m;
}

}  // namespace

// Gives -1, 0 or 1 in a total order with NaN on top, so a test such as cmp(r, kZero) < 0 is false
// for NaN.
int cmp(F a, F b) noexcept {
  int64_t x = order_key(a), y = order_key(b);
  return (x > y) - (x < y);
}

// Equality within kEps, and never true for NaN. The test for equal bits is needed for infinities,
// whose difference is NaN and would fail the tolerance test. Since it has a tolerance, a equal to
// b and b equal to c does not make a equal to c.
bool eq(F a, F b) noexcept { return !unordered(a, b) && (a.b == b.b || cmp(abs(a - b), kEps) <= 0); }

// Sorts each axis on its own, so any two opposite corners give the same box: (1,4) and (3,2)
// become high (3,4) and low (1,2).
Box box_of(Pt p, Pt q) noexcept { return {{max(p.x, q.x), max(p.y, q.y)}, {min(p.x, q.x), min(p.y, q.y)}}; }

// The result is A, B, C of Ax + By + C = 0. The points (0,1) and (2,5) give m = 2 and the line
// {2,-1,1}. The vertical case is taken first, which keeps x values that count as equal out of the
// division.
Line line_from(Pt p, Pt q) noexcept {
  F minus_one{kOne.b | kSignBit};
  if (eq(p.x, q.x)) return {minus_one, kZero, p.x};
  if (eq(p.y, q.y)) return {kZero, minus_one, p.y};
  F m = (q.y - p.y) / (q.x - p.x);
  return {m, minus_one, p.y - (m * p.x)};
}

// The high corner comes first in each difference, so the area relies on the corner order that
// box_of sets up.
F box_area(const Box& b) noexcept { return (b.h.x - b.l.x) * (b.h.y - b.l.y); }
F circle_area(const Circle& c) noexcept { return (c.r * c.r) * kPi; }

// An empty list has no first point to start from and yields a box of NaNs. With cmp ranking NaN
// highest, one NaN coordinate takes over the high side, while the low side keeps the smallest
// number.
Box bbox(const Pts& pts, rt::Budget& budget) {
  if (pts.empty()) {
    F nan{fp::kNan64};
    return {{nan, nan}, {nan, nan}};
  }
  Box b{pts[0], pts[0]};
  for (const Pt& p : pts) {
    budget.spend();
    if (cmp(b.h.x, p.x) < 0) b.h.x = p.x;
    if (cmp(b.h.y, p.y) < 0) b.h.y = p.y;
    if (cmp(b.l.x, p.x) > 0) b.l.x = p.x;
    if (cmp(b.l.y, p.y) > 0) b.l.y = p.y;
  }
  return b;
}

// The coordinate is carried as its bit pattern, so NaN payloads and negative zero survive the trip
// through Value; an integer that does not fit 64 unsigned bits fails.
F coord_of(const rt::Value& v) {
  uint64_t b = 0;
  if (!rt::to_uint64(rt::r_int(v), b)) rt::fail("float bit pattern out of range");
  return {b};
}

Pt point_of(const rt::Value& v) { return {coord_of(rec::point::x(v)), coord_of(rec::point::y(v))}; }
Seg seg_of(const rt::Value& v) { return {point_of(rec::segment::start(v)), point_of(rec::segment::end(v))}; }
Box box_value_of(const rt::Value& v) { return {point_of(rec::box::high(v)), point_of(rec::box::low(v))}; }
Line line_of(const rt::Value& v) {
  return {coord_of(rec::line::a(v)), coord_of(rec::line::b(v)), coord_of(rec::line::c(v))};
}
Circle circle_of(const rt::Value& v) { return {point_of(rec::circle::center(v)), coord_of(rec::circle::radius(v))}; }

// One budget step is spent per point, so the caller's budget limits the work for long lists.
Pts points_of(const rt::Value& list, rt::Budget& budget) {
  const rt::ValueList& items = rt::r_list(list).items();
  Pts pts;
  pts.reserve(items.size());
  for (const rt::Value& p : items) {
    budget.spend();
    pts.push_back(point_of(p));
  }
  return pts;
}

Path path_of(const rt::Value& v, rt::Budget& budget) {
  return {rt::truth(rec::path::closed(v)), points_of(rec::path::points(v), budget)};
}

// These overloads mirror the readers above: a change to the order of fields in one must be made in
// the other. A box, for instance, is stored high corner first.
rt::Value value_of(F f) { return rt::unsigned_integer(f.b); }
rt::Value value_of(Pt p) { return rt::Value::list({value_of(p.x), value_of(p.y)}); }
rt::Value value_of(const Seg& s) { return rt::Value::list({value_of(s.p), value_of(s.q)}); }
rt::Value value_of(const Box& b) { return rt::Value::list({value_of(b.h), value_of(b.l)}); }
rt::Value value_of(const Line& l) { return rt::Value::list({value_of(l.a), value_of(l.b), value_of(l.c)}); }
rt::Value value_of(const Circle& c) { return rt::Value::list({value_of(c.c), value_of(c.r)}); }

rt::Value value_of(const Pts& pts, rt::Budget& budget) {
  rt::Value out = rt::Value::list();
  out.items().reserve(pts.size());
  for (const Pt& p : pts) {
    budget.spend();
    out.items().push_back(value_of(p));
  }
  return out;
}

rt::Value value_of(const Path& p, rt::Budget& budget) {
  return rt::Value::list({rt::Value::boolean(p.closed), value_of(p.pts, budget)});
}

rt::Value ok_of(F f) { return detail::ok(value_of(f)); }
rt::Value ok_of(Pt p) { return detail::ok(value_of(p)); }

rt::Budget point_budget() { return rt::Budget(limits::kGeometrySteps, "geometric value too large"); }

}  // namespace geo

namespace {

using rt::Value;
using detail::fail;
using detail::small;
using namespace geo;

// These characters end a number token and are recorded as symbols, whereas blanks end a token
// without leaving a trace.
bool is_delimiter(char c) noexcept {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '<' || c == '>' || c == '{' || c == '}' || c == ',';
}

// The numbers of a text and its symbols, a number standing as '#'; false
// when a number token does not read as a finite or infinite double.
bool scan(std::string_view t, std::vector<F>& numbers, std::string& symbols) {
  rt::Budget budget = detail::text_budget();
  Value format = f_fp_binary64();
  size_t i = 0;
  // "(1, 2)" yields the numbers 1 and 2 and the symbols "(#,#)".
  while (i < t.size()) {
    budget.spend();
    char c = t[i];
    if (detail::is_space(c)) {
      ++i;
    } else if (is_delimiter(c)) {
      symbols += c;
      ++i;
    } else {
      size_t j = i;
      while (j < t.size() && !detail::is_space(t[j]) && !is_delimiter(t[j])) {
        budget.spend();
        ++j;
      }
      // A token runs to the next blank or delimiter and must parse whole, so "1x" is refused, and
      // so is 1e400, whose status is overflow. "inf" and "nan" are accepted as coordinates.
      Value parsed = f_fp_parse(format, Value::text(t.substr(i, j - i)));
      if (rec::float_parse::status(parsed).text_view() != "ok") return false;
      numbers.push_back(coord_of(rec::float_parse::value(parsed)));
      symbols += '#';
      i = j;
    }
  }
  return true;
}

// Only the depth is counted, not the kind of bracket, so "[1,2)" is balanced. A closing bracket
// with nothing open fails at once, which rejects ")(" although its counts match.
bool balanced(std::string_view symbols) noexcept {
  int64_t depth = 0;
  for (char c : symbols) {
    if (c == '(' || c == '[' || c == '<' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '>' || c == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

// A last number without a partner would be dropped; f_ty_geo_in refuses odd counts before it calls
// this.
Pts pairs(const std::vector<F>& numbers) {
  Pts pts;
  pts.reserve(numbers.size() / 2);
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) pts.push_back({numbers[i], numbers[i + 1]});
  return pts;
}

// The most significant byte goes first, which is the order u64_at reads back.
void put64(std::string& out, uint64_t u) {
  for (int i = 7; i >= 0; --i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}
void put32(std::string& out, uint32_t u) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}
void put(std::string& out, Pt p) {
  put64(out, p.x.b);
  put64(out, p.y.b);
}

// An extra of 1 selects the shortest round-trip text.
void text(std::string& out, F f) { fp::text64(f.b, 1, out); }
void text(std::string& out, Pt p) {
  out += '(';
  text(out, p.x);
  out += ',';
  text(out, p.y);
  out += ')';
}
// Works on any list of points. A segment or a box is itself a list of two points, so f_ty_geo_out
// hands those values over directly.
void text(std::string& out, const Value& points, rt::Budget& budget) {
  bool first = true;
  for (const Value& p : rt::r_list(points).items()) {
    budget.spend();
    if (!first) out += ',';
    first = false;
    text(out, point_of(p));
  }
}

// The caller must make sure that eight bytes exist from at. The cast to unsigned char keeps a byte
// of 0x80 or more from extending its sign over the bytes already gathered.
uint64_t u64_at(std::string_view b, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

Value bad_format() { return fail("22P03", "incorrect binary data format"); }

// The points of a binary path or polygon from `at`: count then x, y pairs.
Value points_recv(const Value& type, std::string_view b, size_t at) {
  // The count itself has to be present before it is read.
  if (b.size() < at + 4) return bad_format();
  int64_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(b[at + i]);
  if (n >= int64_t{1} << 31) return bad_format();  // negative
  if (n == 0) {
    return fail("22P03", "invalid number of points in external " +
                             detail::quoted(f_ty_name(type).text_view()) + " value");
  }
  at += 4;
  // The remaining bytes must match the count exactly. This comes before the reserve below, so a
  // huge count in a short message cannot cause a huge allocation, and the loop's reads stay inside
  // the buffer.
  if (b.size() - at != 16 * static_cast<uint64_t>(n)) return bad_format();
  rt::Budget budget = point_budget();
  Value out = Value::list();
  out.items().reserve(static_cast<size_t>(n));
  for (; at < b.size(); at += 16) {
    budget.spend();
    out.items().push_back(value_of(Pt{{u64_at(b, at)}, {u64_at(b, at + 8)}}));
  }
  return detail::ok(out);
}

}  // namespace

Value f_ty_geo_in(const Value& type, const Value& text) {
  // The syntax error is built up front, since nearly every branch can return it.
  Value invalid = Value::list({Value::boolean(false), f_ty_invalid(type, text)});
  std::vector<F> n;
  std::string symbols;
  if (!scan(detail::text_of(text), n, symbols) || !balanced(symbols)) return invalid;
  // A text without symbols gets '\0', which matches no bracket, and its empty number list then
  // fails the count tests.
  char first = symbols.empty() ? '\0' : symbols[0];
  switch (small(type)) {
    case oid::kPoint:
      if (n.size() != 2) return invalid;
      return detail::ok(value_of(Pt{n[0], n[1]}));
    case oid::kLseg:
      if (n.size() != 4) return invalid;
      return detail::ok(value_of(Seg{{n[0], n[1]}, {n[2], n[3]}}));
    case oid::kBox:
      if (n.size() != 4) return invalid;
      return detail::ok(value_of(box_of({n[0], n[1]}, {n[2], n[3]})));
    case oid::kCircle:
      // cmp ranks NaN above zero, so a NaN radius passes while a negative one is refused.
      if (n.size() != 3 || cmp(n[2], kZero) < 0) return invalid;
      return detail::ok(value_of(Circle{{n[0], n[1]}, n[2]}));
    case oid::kLine:
      // A leading brace means the three coefficients; anything else is read as two points on the
      // line, so "{1,-1,0}" and "(0,0),(1,1)" describe the same line.
      if (first == '{') {
        if (n.size() != 3) return invalid;
        if (is_zero(n[0]) && is_zero(n[1])) {
          return fail("22P02", "invalid line speci\x66ication: A and B cannot both be zero");
        }
        return detail::ok(value_of(Line{n[0], n[1], n[2]}));
      }
      if (n.size() != 4) return invalid;
      // The points are compared with the tolerance of eq, so two that nearly coincide are refused
      // as well.
      if (eq(n[0], n[2]) && eq(n[1], n[3])) {
        return fail("22P02", "invalid line speci\x66ication: must be two distinct points");
      }
      return detail::ok(value_of(line_from({n[0], n[1]}, {n[2], n[3]})));
    case oid::kPath:
    case oid::kPolygon: {
      // At least one whole point is required, so later code can rely on a first point.
      if (n.size() < 2 || n.size() % 2 != 0) return invalid;
      rt::Budget budget = point_budget();
      Value pts = value_of(pairs(n), budget);
      if (small(type) == oid::kPolygon) return detail::ok(pts);
      // Only a leading '[' makes the path open; with "(" or no bracket at all it is closed.
      return detail::ok(Value::list({Value::boolean(first != '['), pts}));
    }
    default: return invalid;
  }
}

Value f_ty_geo_out(const Value& type, const Value& value) {
  std::string out;
  rt::Budget budget = point_budget();
  // Writes the points between the given brackets, charging the budget shared by the whole call.
  auto enclosed = [&](char open, const Value& points, char close) {
    out += open;
    text(out, points, budget);
    out += close;
  };
  switch (small(type)) {
    case oid::kPoint: text(out, point_of(value)); break;
    case oid::kLseg: enclosed('[', value, ']'); break;
    // A box gets no outer brackets, so it prints like (3,4),(1,2), high corner first.
    case oid::kBox: text(out, value, budget); break;
    case oid::kPath:
      if (rt::truth(rec::path::closed(value))) enclosed('(', rec::path::points(value), ')');
      else enclosed('[', rec::path::points(value), ']');
      break;
    case oid::kPolygon: enclosed('(', value, ')'); break;
    case oid::kCircle: {
      Circle c = circle_of(value);
      out += '<';
      text(out, c.c);
      out += ',';
      text(out, c.r);
      out += '>';
      break;
    }
    case oid::kLine: {
      Line l = line_of(value);
      for (F f : {l.a, l.b, l.c}) {
        // The empty output marks the first coefficient, which gets the opening brace; the others
        // get a comma, giving {2,-1,1}.
        out += out.empty() ? '{' : ',';
        text(out, f);
      }
      out += '}';
      break;
    }
    default: rt::fail("no text output for type " + std::string(f_ty_name(type).text_view()));
  }
  return Value::text(std::move(out));
}

Value f_ty_geo_send(const Value& type, const Value& value) {
  std::string out;
  rt::Budget budget = point_budget();
  auto put_points = [&](const Value& list) {
    const rt::ValueList& items = rt::r_list(list).items();
    // The count goes first as four bytes, the layout points_recv expects.
    put32(out, static_cast<uint32_t>(items.size()));
    for (const Value& p : items) {
      budget.spend();
      put(out, point_of(p));
    }
  };
  switch (small(type)) {
    case oid::kPoint: put(out, point_of(value)); break;
    case oid::kLseg:
    case oid::kBox: {
      // A box is read as a segment because both are stored as two points; its high corner is
      // therefore sent first.
      Seg s = seg_of(value);
      put(out, s.p);
      put(out, s.q);
      break;
    }
    case oid::kCircle: {
      Circle c = circle_of(value);
      put(out, c.c);
      put64(out, c.r.b);
      break;
    }
    case oid::kLine: {
      Line l = line_of(value);
      put64(out, l.a.b);
      put64(out, l.b.b);
      put64(out, l.c.b);
      break;
    }
    case oid::kPath:
      // The flag is appended as a single char, so the zero byte of an open path is really written.
      out += rt::truth(rec::path::closed(value)) ? '\x01' : '\x00';
      put_points(rec::path::points(value));
      break;
    case oid::kPolygon: put_points(value); break;
    default: rt::fail("no binary form for type " + std::string(f_ty_name(type).text_view()));
  }
  return Value::bytes(std::move(out));
}

Value f_ty_geo_cmp(const Value& type, const Value& a, const Value& b) {
  int64_t t = small(type);
  // Only the areas count, so boxes of equal area compare as 0 even when they lie in different
  // places.
  if (t == oid::kBox) return Value::native(cmp(box_area(box_value_of(a)), box_area(box_value_of(b))));
  if (t == oid::kCircle) return Value::native(cmp(circle_area(circle_of(a)), circle_area(circle_of(b))));
  // Character order is not numeric order: "(10,0)" sorts before "(2,0)". The sign of compare is
  // reduced to -1, 0 or 1 below.
  int c = f_ty_geo_out(type, a).text_view().compare(f_ty_geo_out(type, b).text_view());
  return Value::native((c > 0) - (c < 0));
}

Value f_ty_geo_recv(const Value& type, const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  int64_t t = small(type);
  if (t == oid::kPath) {
    // A path needs its flag byte and the four bytes of the count; the points are then read from
    // offset 1, while a polygon starts with the count at 0.
    if (b.size() < 5) return bad_format();
    Value pts = points_recv(type, b, 1);
    if (!detail::succeeded(pts)) return pts;
    // Only the byte 1 means closed; every other value gives an open path.
    return detail::ok(Value::list({Value::boolean(b[0] == 1), detail::payload(pts)}));
  }
  if (t == oid::kPolygon) return points_recv(type, b, 0);
  // A point takes two doubles, a circle or a line three, and the remaining types four.
  size_t width = t == oid::kPoint ? 16 : (t == oid::kCircle || t == oid::kLine ? 24 : 32);
  if (b.size() != width) return bad_format();
  F n[4];
  // Only width / 8 entries are filled, so each case below may read no more numbers than its type
  // has.
  for (size_t i = 0; i < width / 8; ++i) n[i] = F{u64_at(b, 8 * i)};
  switch (t) {
    case oid::kPoint: return detail::ok(value_of(Pt{n[0], n[1]}));
    case oid::kLseg: return detail::ok(value_of(Seg{{n[0], n[1]}, {n[2], n[3]}}));
    // The corners are sorted again, so a box sent with its corners swapped still arrives with the
    // high one first.
    case oid::kBox: return detail::ok(value_of(box_of({n[0], n[1]}, {n[2], n[3]})));
    case oid::kCircle:
      // As in text input, a NaN radius passes this test and a negative one does not.
      if (cmp(n[2], kZero) < 0) return fail("22P03", "invalid radius in external \"circle\" value");
      return detail::ok(value_of(Circle{{n[0], n[1]}, n[2]}));
    default:  // line
      if (is_zero(n[0]) && is_zero(n[1])) {
        return fail("22P03", "invalid line speci\x66ication: A and B cannot both be zero");
      }
      return detail::ok(value_of(Line{n[0], n[1], n[2]}));
  }
}

}  // namespace pg_library
