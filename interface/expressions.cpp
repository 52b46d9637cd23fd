// The expression evaluator: UiRuntime::ev and evDeep. Operations get their
// operands by position and give null or false for operands of the wrong
// kind; only malformed expressions fail. Nested expressions recurse through
// ev, bounded by kMaxEvalDepth; evDeep walks its value on an explicit stack.
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#include "interface/json.h"
#include "interface/limits.h"
#include "interface/pattern.h"
#include "interface/runtime.h"
#include "interface/utf.h"

namespace ui {
namespace {

// Counts the expressions being evaluated inside one another, for as long as the guard lives.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) {
    if (++depth > kMaxEvalDepth) {
      // A constructor that throws gets no destructor call, so the count must be taken back here.
      // Otherwise every refused expression would lower the limit for later ones.
      --depth;
      fail("Expression is nested too deeply");
    }
  }
  ~DepthGuard() { --depth; }
};

// Sign of x compared with y, both numbers; integers and floats compare
// exactly, NaN above everything and equal to itself.
int compareNumbers(const Json& x, const Json& y) {
  // Two integers are compared without going through double, which cannot tell 9007199254740993
  // from 9007199254740992.
  if (isInteger(x) && isInteger(y)) {
    const int64_t a = integerOf(x), b = integerOf(y);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  if (!isInteger(x) && !isInteger(y)) {
    const double a = floatOf(x), b = floatOf(y);
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) ? (std::isnan(b) ? 0 : 1) : -1;
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  const bool intFirst = isInteger(x);
  const int64_t i = integerOf(intFirst ? x : y);
  const double d = floatOf(intFirst ? y : x);
  int c;  // sign of i compared with d
  // The range checks must come before the cast below, which is undefined for a double outside
  // int64_t. The upper bound, 2^63, is itself out of range, hence >=; the lower bound, -2^63,
  // fits, hence the strict <.
  if (std::isnan(d) || d >= 9223372036854775808.0) {
    c = -1;
  } else if (d < -9223372036854775808.0) {
    c = 1;
  } else {
    const double t = std::trunc(d);
    const int64_t ti = static_cast<int64_t>(t);
    if (i != ti) {
      c = i < ti ? -1 : 1;
    } else {
      // The whole parts are equal, so the fraction decides. For 2 and 2.5, t is 2 and d > t gives
      // -1; for -2 and -2.5, t is -2 and d < t gives 1.
      c = d > t ? -1 : (d < t ? 1 : 0);
    }
  }
  // c was worked out with the integer on the left, so the sign is turned when the integer was y.
  return intFirst ? c : -c;
}

// Checks the text by hand before converting, because strtod alone would also take leading spaces,
// hexadecimal and "inf". Digits may stand on either side of the point: ".5" and "5." pass, "."
// fails. "12" gives an integer, while "12.0" and "1e3" give floats.
Json decimalNumber(const Json& marker) {
  const Json& text = marker["$dec"];
  if (!text.is_string()) fail("Decimal marker does not hold a text");
  const std::string& s = text.get_ref<const std::string&>();
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t digitsStart = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  bool whole = true;
  size_t digits = i - digitsStart;
  if (i < s.size() && s[i] == '.') {
    whole = false;
    const size_t f = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    digits += i - f;
  }
  if (digits == 0) fail("Decimal text is not a number: " + s);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    whole = false;
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) fail("Decimal text is not a number: " + s);
  }
  if (i != s.size()) fail("Decimal text is not a number: " + s);
  if (whole) {
    // strtoll sets errno on overflow but never clears it, so an older error would be taken for
    // one. A whole number too large for 64 bits falls through to strtod and becomes a float.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0) return static_cast<int64_t>(n);
  }
  return std::strtod(s.c_str(), nullptr);
}

// Takes its operands by value because time and decimal markers are replaced by what they hold
// before the comparison.
bool order(const std::string& op, Json x, Json y) {
  if (isTime(x) && isTime(y)) {
    x = Json(x["$time"]);
    y = Json(y["$time"]);
  }
  if (isDec(x)) x = decimalNumber(x);
  if (isDec(y)) y = decimalNumber(y);
  // A null on either side makes all four comparisons false, so "lte" of null and null is false
  // too.
  if (x.is_null() || y.is_null()) return false;
  int c;
  if (x.is_number() && y.is_number()) {
    c = compareNumbers(x, y);
  } else {
    // Unless both are numbers, both sides are compared as texts, even when one of them is a
    // number.
    c = compareUtf16(plainText(x), plainText(y));
  }
  if (op == "lt") return c < 0;
  if (op == "lte") return c <= 0;
  if (op == "gt") return c > 0;
  return c >= 0;
}

// Two integers give an integer, except under "div", which always divides as floats: 7 by 2 is 3.5.
// Division and remainder by zero give the integer 0, and an operand that is not a number gives
// null.
Json arithmetic(const std::string& op, const Json& x, const Json& y) {
  if (!x.is_number() || !y.is_number()) return Json();
  const bool ints = isInteger(x) && isInteger(y);
  const bool yZero = ints ? integerOf(y) == 0 : floatOf(y) == 0.0;
  if (op == "div") {
    if (yZero) return 0;
    return floatOf(x) / floatOf(y);
  }
  if (op == "mod") {
    if (yZero) return 0;
    if (ints) {
      const int64_t a = integerOf(x), b = integerOf(y);
      // The smallest int64_t % -1 overflows, though the remainder by -1 is 0 for every integer.
      if (b == -1) return 0;
      int64_t r = a % b;
      // C++ gives the remainder the sign of the dividend; adding the divisor's size makes it
      // positive. For -7 and 3, r is -1 and becomes 2.
      if (r < 0) r += b < 0 ? -b : b;
      return r;
    }
    const double b = floatOf(y);
    double r = std::fmod(floatOf(x), b);
    if (r < 0) r += std::fabs(b);
    return r;
  }
  if (ints) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: the largest int64_t plus
    // 1 gives the smallest.
    const uint64_t a = static_cast<uint64_t>(integerOf(x)), b = static_cast<uint64_t>(integerOf(y));
    const uint64_t r = op == "add" ? a + b : (op == "sub" ? a - b : a * b);
    return static_cast<int64_t>(r);
  }
  const double a = floatOf(x), b = floatOf(y);
  return op == "add" ? a + b : (op == "sub" ? a - b : a * b);
}

QString qtext(const Json& v) { return QString::fromStdString(plainText(v)); }

}  // namespace

Json UiRuntime::ev(const Json& value, const Scope& scope, const Json* it) const {
  // Plain values are never logged, only references and expressions.
  if (!buildLog_ || (!isRef(value) && !isExpr(value))) return evValue(value, scope, it);
  Json result;
  UiBuildLog* log = nullptr;
  {
    // The inner evaluations run while the log is paused, so the entry added afterwards stands for
    // the whole expression and its operands get none of their own.
    const LogPause pause(*this);
    log = pause.log;
    result = evValue(value, scope, it);
  }
  if (it) {
    // The entry has no place for the element "it" stood for, so such an evaluation only marks the
    // log as opaque.
    log->opaque = true;
  } else {
    log->entries.push_back({UiBuildLog::Kind::Eval, value, {}, scope, result, 0});
  }
  return result;
}

// A value that is neither a reference nor an expression comes back as it is. References inside a
// list or map are therefore left unevaluated here; evDeep resolves them.
Json UiRuntime::evValue(const Json& value, const Scope& scope, const Json* it) const {
  if (isRef(value)) {
    const Json& ref = value["$ref"];
    if (!ref.is_string()) fail("Reference is not a text");
    const std::string& path = ref.get_ref<const std::string&>();
    if (path == "it") return it ? *it : Json();
    if (path.rfind("it.", 0) == 0) {
      // Follows the keys one at a time: "it.a.b" reads "a" from position 3, then "b" from position
      // 5. A missing key or a null on the way gives null, but a key read from any other value that
      // is not a map fails.
      const Json* v = it;
      size_t start = 3;
      while (v) {
        const size_t dot = path.find('.', start);
        const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (v->is_null()) {
          v = nullptr;
          break;
        }
        if (!v->is_object()) fail("Reference reads a key of a value that is not a map: " + path);
        const auto found = v->find(key);
        v = found == v->end() ? nullptr : &*found;
        if (dot == std::string::npos) break;
        start = dot + 1;
      }
      return v ? *v : Json();
    }
    return refRead(path, scope);
  }
  if (isExpr(value)) {
    // Only expressions count toward the depth; a plain reference does not.
    DepthGuard guard(evDepth_);
    return evOperation(value["$expr"], scope, it);
  }
  return value;
}

Json UiRuntime::evDeep(const Json& value, const Scope& scope) const {
  // Each task fills one slot of the result; containers are completed before
  // their slots are visited, so the slot pointers stay valid.
  Json result;
  std::vector<std::pair<const Json*, Json*>> work{{&value, &result}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    if (isRef(*src) || isExpr(*src)) {
      *dst = ev(*src, scope);
    } else if (src->is_array()) {
      *dst = Json::array();
      // The list gets its full length first, because a later push_back could move the elements and
      // leave the stored pointers dangling.
      for (size_t i = 0; i < src->size(); ++i) dst->push_back(Json());
      for (size_t i = 0; i < src->size(); ++i) work.emplace_back(&(*src)[i], &(*dst)[i]);
    } else if (src->is_object() && !isSym(*src) && !isTime(*src) && !isMsg(*src)) {
      *dst = Json::object();
      // All keys are added before any address is taken. The second loop can then step through
      // source and copy side by side, as both hold the same keys in the same order.
      for (auto e = src->begin(); e != src->end(); ++e) (*dst)[e.key()] = Json();
      auto out = dst->begin();
      for (auto e = src->begin(); e != src->end(); ++e, ++out) work.emplace_back(&*e, &*out);
    } else {
      *dst = *src;
    }
  }
  return result;
}

Json UiRuntime::evOperation(const Json& expr, const Scope& scope, const Json* it) const {
  if (!expr.is_array()) fail("Expression is not a list");
  if (expr.empty() || !expr[0].is_string()) fail("Expression operation is not a text");
  const std::string& op = expr[0].get_ref<const std::string&>();
  const size_t count = expr.size() - 1;
  // Operands are counted from 1, since expr[0] is the operation's name. A missing operand fails
  // only when an operation asks for it.
  const auto operand = [&](size_t i) -> const Json& {
    if (i > count) fail("Expression \"" + op + "\" needs more operands");
    return expr[i];
  };
  // Evaluates anew on each call and only when called, which is what lets "and", "or" and "if"
  // leave operands unevaluated.
  const auto arg = [&](size_t i) { return ev(operand(i), scope, it); };

  // The operand is returned unevaluated, so a literal may itself look like a reference or an
  // expression.
  if (op == "lit") return operand(1);
  // Stops at the first operand that is not true. With no operands "and" is true and "or" is false.
  if (op == "and") {
    for (size_t i = 1; i <= count; ++i) {
      if (!isTrue(arg(i))) return false;
    }
    return true;
  }
  if (op == "or") {
    for (size_t i = 1; i <= count; ++i) {
      if (isTrue(arg(i))) return true;
    }
    return false;
  }
  if (op == "not") return !isTrue(arg(1));
  if (op == "if") return isTrue(arg(1)) ? arg(2) : arg(3);
  if (op == "eq" || op == "ne") {
    const Json x = arg(1);
    const bool same = sameValue(x, arg(2));
    return op == "eq" ? same : !same;
  }
  if (op == "lt" || op == "lte" || op == "gt" || op == "gte") {
    Json x = arg(1);
    return order(op, std::move(x), arg(2));
  }
  if (op == "empty" || op == "present") {
    const Json x = arg(1);
    // Only null, the empty text and the empty list are empty; 0, false and a map without keys are
    // present.
    const bool empty = x.is_null() || (x.is_string() && x.get_ref<const std::string&>().empty()) ||
                       (x.is_array() && x.empty());
    return op == "empty" ? empty : !empty;
  }
  if (op == "length") {
    const Json x = arg(1);
    if (x.is_null()) return Json();
    return static_cast<int64_t>(codePointCount(plainText(x)));
  }
  if (op == "contains" || op == "starts-with" || op == "ends-with") {
    const Json x = arg(1);
    const Json y = arg(2);
    if (x.is_null() || y.is_null()) return false;
    const std::string a = plainText(x), b = plainText(y);
    if (op == "contains") return a.find(b) != std::string::npos;
    // Without this check a.size() - b.size() would wrap around for a longer b.
    if (b.size() > a.size()) return false;
    return op == "starts-with" ? a.compare(0, b.size(), b) == 0 : a.compare(a.size() - b.size(), b.size(), b) == 0;
  }
  if (op == "matches") {
    const Json x = arg(1);
    // The pattern is read as written, not evaluated, and checked before the null test, so a
    // malformed one fails whatever the text is.
    const Json& pattern = operand(2);
    if (!pattern.is_string()) fail("Pattern is not a text");
    if (x.is_null()) return false;
    return patternMatches(pattern.get_ref<const std::string&>(), plainText(x));
  }
  if (op == "lower" || op == "upper" || op == "trim") {
    const Json x = arg(1);
    if (x.is_null()) return Json();
    const QString t = qtext(x);
    const QString r = op == "lower" ? t.toLower() : (op == "upper" ? t.toUpper() : t.trimmed());
    return r.toStdString();
  }
  if (op == "format") {
    const Json x = arg(1);
    if (x.is_null()) return Json();
    return display(x);
  }
  if (op == "add" || op == "sub" || op == "mul" || op == "div" || op == "mod") {
    const Json x = arg(1);
    return arithmetic(op, x, arg(2));
  }
  if (op == "min" || op == "max") {
    Json best;
    for (size_t i = 1; i <= count; ++i) {
      Json x = arg(i);
      // One operand that is not a number makes the whole result null. Of equal numbers the first
      // is kept, so "max" of 2 and 2.0 gives the integer 2.
      if (!x.is_number()) return Json();
      const int c = best.is_null() ? 0 : compareNumbers(x, best);
      if (best.is_null() || (op == "min" ? c < 0 : c > 0)) best = std::move(x);
    }
    return best;
  }
  if (op == "round") {
    const Json x = arg(1);
    if (!x.is_number()) return Json();
    const double d = floatOf(x);
    if (!std::isfinite(d)) fail("Cannot round a number that is not finite");
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Results beyond int64_t are held at
    // its limits, since casting them would be undefined.
    const double r = std::round(d);
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
  }
  if (op == "clamp") {
    const Json x = arg(1);
    const Json y = arg(2);
    const Json z = arg(3);
    if (!x.is_number() || !y.is_number() || !z.is_number()) return Json();
    // The lower bound is tested first and wins if the bounds are crossed: 5 clamped to 10 and 3
    // gives 10.
    if (compareNumbers(x, y) < 0) return y;
    if (compareNumbers(x, z) > 0) return z;
    return x;
  }
  if (op == "count") {
    const Json x = arg(1);
    return x.is_array() ? Json(static_cast<int64_t>(x.size())) : Json();
  }
  if (op == "any" || op == "all" || op == "none") {
    const Json x = arg(1);
    // Left unevaluated here and run once per element, with "it" standing for that element; a
    // nested list operation gives "it" its own elements. For an empty list "all" and "none" are
    // true and "any" is false.
    const Json& element = operand(2);
    if (!x.is_array()) return false;
    size_t m = 0;
    for (const Json& e : x) {
      if (isTrue(ev(element, scope, &e))) ++m;
    }
    if (op == "any") return m > 0;
    if (op == "all") return m == x.size();
    return m == 0;
  }
  if (op == "filter" || op == "map") {
    const Json x = arg(1);
    const Json& element = operand(2);
    if (!x.is_array()) return Json();
    Json out = Json::array();
    for (const Json& e : x) {
      Json r = ev(element, scope, &e);
      if (op == "map") {
        out.push_back(std::move(r));
      } else if (isTrue(r)) {
        // "filter" keeps the element itself, while "map" collects what the expression gave.
        out.push_back(e);
      }
    }
    return out;
  }
  if (op == "at") {
    const Json x = arg(1);
    const Json y = arg(2);
    if (!x.is_array() || !y.is_number()) return Json();
    int64_t i;
    if (isInteger(y)) {
      i = integerOf(y);
    } else {
      const double d = std::trunc(floatOf(y));
      // A fractional position is cut toward zero, so 1.9 reads element 1. The range is checked
      // before the cast, and NaN fails the negated test and gives null.
      if (!(d >= 0 && d < static_cast<double>(x.size()))) return Json();
      i = static_cast<int64_t>(d);
    }
    if (i < 0 || static_cast<uint64_t>(i) >= x.size()) return Json();
    return x[static_cast<size_t>(i)];
  }
  if (op == "includes") {
    const Json x = arg(1);
    const Json y = arg(2);
    if (!x.is_array()) return false;
    // Elements match by display text, so values of different kinds that display alike count as the
    // same.
    const std::string wanted = display(y);
    for (const Json& e : x) {
      if (display(e) == wanted) return true;
    }
    return false;
  }
  if (op == "sum") {
    const Json x = arg(1);
    if (!x.is_array()) return Json();
    // Starts as an integer, so an empty list sums to 0 and the total stays an integer until a
    // float is added: 1 and 2.5 give 3.5.
    Json total = int64_t{0};
    for (const Json& e : x) {
      if (!e.is_number()) return Json();
      total = arithmetic("add", total, e);
    }
    return total;
  }
  if (op == "changed") {
    // Taken unevaluated, because the path is needed to look up the recorded text.
    const Json& ref = operand(1);
    if (!isRef(ref) || !ref["$ref"].is_string()) fail("\"changed\" needs a reference");
    if (!inEffects_) return false;
    const std::string& path = ref["$ref"].get_ref<const std::string&>();
    const auto recorded = baseline_.find(path);
    // A path without a recorded text counts as having been null when the list began.
    const std::string before = recorded == baseline_.end() ? "null" : recorded->second;
    return display(refRead(path, scope)) != before;
  }
  if (op == "valid") return true;
  // An unknown operation gives null without evaluating its operands.
  return Json();
}

}  // namespace ui
