// The scene graphics' side of the library as far as the projection and
// rendering half needs it: collection items and exact rationals in full;
// mark preparation and scene drawing as a seam that the scene graphics
// replace. A view without a map holding both "space" and "marks" passes
// through preparation unchanged, which is every interface and document
// view without inline pictures.
#include <vector>

#include "notation/arrays.h"
#include "presentation/limits.h"
#include "presentation/scene.h"
#include "value/bigint.h"

namespace presentation {

namespace {

// Whether some map within 64 levels holds both "space" and "marks".
bool holds_marks(const Value& view) {
  std::vector<std::pair<const Value*, int64_t>> stack{{&view, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth >= kDepthLimit) rt::fail("view depth limit");
    const Value& n = f_pr_strip(*node);
    if (is_map(n)) {
      if (f_pr_has(n, "space") && f_pr_has(n, "marks")) return true;
      for (const Value& pair : node_items(n)) stack.push_back({&pair_value(pair), depth + 1});
    } else if (is_seq(n)) {
      for (const Value& item : node_items(n)) stack.push_back({&item, depth + 1});
    }
  }
  return false;
}

}  // namespace

Value f_pk_prepare(const Value& view, const Value& /*libraries*/) {
  if (!holds_marks(view)) return view;
  rt::fail("scene graphics are not available");
}

Value f_ps_scene(const Value& /*block*/, const Value& /*subject*/, const Value& /*projections*/,
                 const Value& /*libraries*/) {
  rt::fail("scene graphics are not available");
}

ValueList f_ps_vector_items(const Value& value) {
  const Value& v = f_pr_strip(value);
  if (!text::f_fx_is_array(v)) return is_seq(v) ? node_items(v) : ValueList();
  std::string_view tag = rec::tagged::number(v).text_view();
  bool integers = tag.size() == 2 && ((tag >= "64" && tag <= "67") || (tag >= "72" && tag <= "75"));
  text::ArrayForm form = text::f_fx_array(v);
  ValueList items;
  for (const std::string& e : form.elements) {
    if (e == "null") {
      items.push_back(null_node());
    } else if (integers) {
      items.push_back(rt::node::integer_text(e));
    } else {
      items.push_back(text_node(e));
    }
  }
  return items;
}

namespace {

__int128 gcd128(__int128 a, __int128 b) {
  if (a < 0) a = -a;
  while (b != 0) {
    __int128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

bool fits(__int128 v) { return v >= rt::kSafeMin && v <= rt::kSafeMax; }

Rational reduce_big(const Value& num, const Value& den) {
  if (rt::is_negative(den)) rt::fail("remainder domain");
  Value a = rt::integer_abs(num), b = den;
  Value zero = Value::integer(0);
  while (!rt::eq(b, zero)) {
    Value t = rt::r_mod(a, b);
    a = b;
    b = t;
  }
  if (rt::eq(a, zero)) return {Value::integer(0), Value::integer(1)};
  Value n = rt::r_div(rt::integer_abs(num), a);
  return {rt::is_negative(num) ? rt::negate(n) : n, rt::r_div(den, a)};
}

Rational reduce(__int128 num, __int128 den) {
  if (den < 0) rt::fail("remainder domain");
  if (num == 0) return rational(0);
  __int128 g = gcd128(num, den);
  num /= g;
  den /= g;
  if (fits(num) && fits(den)) return {Value::native(static_cast<int64_t>(num)), Value::native(static_cast<int64_t>(den))};
  // Past the native range: through the runtime's integers, exactly.
  auto big = [](__int128 v) {
    bool negative = v < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    Value hi = rt::unsigned_integer(static_cast<uint64_t>(m >> 64));
    Value r = rt::r_add(rt::r_shift_left(hi, Value::integer(64)), rt::unsigned_integer(static_cast<uint64_t>(m)));
    return negative ? rt::negate(r) : r;
  };
  return {big(num), big(den)};
}

bool natives(const Rational& a, const Rational& b) {
  return a.num.is_native() && a.den.is_native() && b.num.is_native() && b.den.is_native();
}

Rational combine(const Rational& a, const Rational& b, bool subtract) {
  if (natives(a, b)) {
    __int128 x = static_cast<__int128>(a.num.as_native()) * b.den.as_native();
    __int128 y = static_cast<__int128>(b.num.as_native()) * a.den.as_native();
    __int128 d = static_cast<__int128>(a.den.as_native()) * b.den.as_native();
    return reduce(subtract ? x - y : x + y, d);
  }
  Value x = rt::r_mul(a.num, b.den), y = rt::r_mul(b.num, a.den);
  return reduce_big(subtract ? rt::r_sub(x, y) : rt::r_add(x, y), rt::r_mul(a.den, b.den));
}

}  // namespace

Rational rational(int64_t num, int64_t den) { return {Value::integer(num), Value::integer(den)}; }
Rational f_ps_add(const Rational& a, const Rational& b) { return combine(a, b, false); }
Rational f_ps_sub(const Rational& a, const Rational& b) { return combine(a, b, true); }

bool f_ps_less(const Rational& a, const Rational& b) {
  if (natives(a, b)) {
    return static_cast<__int128>(a.num.as_native()) * b.den.as_native() <
           static_cast<__int128>(b.num.as_native()) * a.den.as_native();
  }
  return rt::lt(rt::r_mul(a.num, b.den), rt::r_mul(b.num, a.den));
}

Rational f_pm_half(const Rational& x) {
  if (x.num.is_native() && x.den.is_native()) return reduce(x.num.as_native(), static_cast<__int128>(x.den.as_native()) * 2);
  return reduce_big(x.num, rt::r_mul(x.den, Value::integer(2)));
}

}  // namespace presentation
