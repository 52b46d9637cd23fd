// Value functions of interface documents: marker tests, numbers, deep copy,
// display text and plain text. Every walk over a value runs on an explicit
// stack and appends to one output text, so its cost is linear in the value
// and its depth drives no recursion.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "interface/json.h"
#include "interface/utf.h"

namespace ui {

namespace {

bool hasKey(const Json& v, const char* key) { return v.is_object() && v.contains(key); }

}  // namespace

bool isRef(const Json& v) { return hasKey(v, "$ref"); }
bool isExpr(const Json& v) { return hasKey(v, "$expr"); }
bool isMsg(const Json& v) { return hasKey(v, "$msg"); }
bool isSym(const Json& v) { return hasKey(v, "$sym"); }
bool isTime(const Json& v) { return hasKey(v, "$time"); }
bool isDec(const Json& v) { return hasKey(v, "$dec"); }
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// A nested container is first stored as an empty one of its kind and filled when its pair of
// pointers comes off the stack; scalars are copied at once.
Json clone(const Json& value) {
  if (!value.is_structured()) return value;
  Json result = value.is_object() ? Json::object() : Json::array();
  // Each container is filled completely before its children are visited, so
  // the pointers to its items stay valid while they wait on the stack.
  std::vector<std::pair<const Json*, Json*>> work{{&value, &result}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    if (src->is_object()) {
      for (auto it = src->begin(); it != src->end(); ++it) {
        const Json& child = it.value();
        (*dst)[it.key()] = child.is_structured() ? (child.is_object() ? Json::object() : Json::array())
                                                 : child;
      }
      // Source and copy are walked in step and matched by position, which holds because both now
      // have the same keys in the same order.
      auto out = dst->begin();
      for (auto it = src->begin(); it != src->end(); ++it, ++out) {
        if (it->is_structured()) work.emplace_back(&*it, &*out);
      }
    } else {
      for (const Json& child : *src) {
        dst->push_back(child.is_structured() ? (child.is_object() ? Json::object() : Json::array())
                                             : child);
      }
      for (size_t i = 0; i < src->size(); ++i) {
        if ((*src)[i].is_structured()) work.emplace_back(&(*src)[i], &(*dst)[i]);
      }
    }
  }
  return result;
}

// The number kept with each pointer is the count of containers around it, so an empty list gives 1
// and {"a": [1]} gives 2.
int depthOf(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> work{{&value, 0}};
  while (!work.empty()) {
    auto [v, depth] = work.back();
    work.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& child : *v) {
      if (child.is_structured()) work.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// Takes the shortest round-trip digits from to_chars and lays them out anew. With k digits and the
// decimal point after the n-th, 12.5 arrives as 1.25e+01, so the digits are 125, k is 3 and n is
// 2.
std::string shortestFloat(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  // Negative zero also compares equal to 0 and loses its sign here.
  if (x == 0) return "0";
  std::string out;
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view expText = sci.substr(e + 1);
  const bool negExp = expText.front() == '-';
  // from_chars accepts no leading plus, so the sign is taken off first and applied afterwards.
  if (expText.front() == '+' || expText.front() == '-') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  if (negExp) exponent = -exponent;
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  // Whole numbers are padded with zeros: 1200 has digits 12 and n = 4, so two zeros follow.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions get -n zeros after the point: 0.00001 has n = -4 and digit 1. At 1.5e-7 n is
    // -6, which falls through to the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

// Keeps a float recognizable as one: 2 becomes "2.0", while "1e+21", "NaN" and "Infinity" stay as
// they are. Negative zero is caught first because shortestFloat drops its sign.
std::string floatPlainText(double x) {
  if (x == 0 && std::signbit(x)) return "-0.0";
  std::string s = shortestFloat(x);
  if (std::isfinite(x) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// In display form a whole float reads like an integer, so 2 and 2.0 both give "2"; plain text
// keeps them apart.
std::string numberText(const Json& n, bool plain) {
  if (isInteger(n)) return std::to_string(integerOf(n));
  const double x = floatOf(n);
  if (plain) return floatPlainText(x);
  if (std::isfinite(x) && x == std::trunc(x)) {
    // The bound lies just under 2^63, about 9.223e18, since converting a larger double to int64_t
    // is undefined.
    if (std::fabs(x) < 9.2e18) return std::to_string(static_cast<int64_t>(x));
    return shortestFloat(x);
  }
  return shortestFloat(x);
}

// The key must be present, as a const lookup does not add it; callers run the marker test first.
// The returned reference points into v.
const std::string& markerText(const Json& v, const char* key) {
  const Json& text = v[key];
  if (!text.is_string()) fail(std::string("Marker ") + key + " does not hold a text");
  return text.get_ref<const std::string&>();
}

// One step of a text walk: a value to write, or a literal text.
struct Step {
  // A null value means that literal is to be written. The literal is only a view of a constant or
  // of a key inside the walked value, which must outlive the walk.
  const Json* value;
  std::string_view literal;
};

// Parts are pushed in reverse because the stack hands back the last one first: for [1, 2] the
// pushes are "]", 2, ", " and 1.
std::string writeText(const Json& root, bool plain) {
  std::string out;
  std::vector<Step> work{{&root, {}}};
  std::vector<std::pair<std::u16string, const Json*>> keys;
  while (!work.empty()) {
    // The step is copied before the pop, as later pushes may move the stack's storage.
    const Step step = work.back();
    work.pop_back();
    if (!step.value) {
      out += step.literal;
      continue;
    }
    const Json& v = *step.value;
    if (v.is_null()) {
      out += "null";
    } else if (!plain && isSym(v)) {
      // Markers are tested ahead of the general map branch. {"$sym": "ok"} displays as ":ok", but
      // in plain text it is an ordinary map and reads "{$sym: ok}".
      out += ':';
      out += markerText(v, "$sym");
    } else if (!plain && isTime(v)) {
      out += markerText(v, "$time");
    } else if (!plain && isDec(v)) {
      out += markerText(v, "$dec");
    } else if (v.is_number()) {
      out += numberText(v, plain);
    } else if (v.is_boolean()) {
      out += v.get<bool>() ? "true" : "false";
    } else if (v.is_string()) {
      out += v.get_ref<const std::string&>();
    } else if (v.is_array()) {
      out += '[';
      work.push_back({nullptr, "]"});
      for (size_t i = v.size(); i-- > 0;) {
        work.push_back({&v[i], {}});
        if (i > 0) work.push_back({nullptr, ", "});
      }
    } else if (!v.is_object()) {
      out += "null";
    } else {
      out += '{';
      work.push_back({nullptr, "}"});
      // Display orders the entries by key in UTF-16; plain text keeps the map's order.
      std::vector<std::pair<std::string_view, const Json*>> entries;
      entries.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) entries.emplace_back(it.key(), &it.value());
      if (!plain) {
        keys.clear();
        for (const auto& e : entries) keys.emplace_back(toUtf16(e.first), e.second);
        std::vector<size_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Indexes are sorted so that keys and entries stay aligned while comparing. Keys that
        // decode to the same UTF-16 text keep the map's order.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return keys[a].first < keys[b].first; });
        std::vector<std::pair<std::string_view, const Json*>> sorted;
        sorted.reserve(entries.size());
        for (size_t i : order) sorted.push_back(entries[i]);
        entries.swap(sorted);
      }
      for (size_t i = entries.size(); i-- > 0;) {
        work.push_back({entries[i].second, {}});
        // The same map reads "{a 1, b 2}" in display form and "{a: 1, b: 2}" in plain text.
        work.push_back({nullptr, plain ? std::string_view(": ") : std::string_view(" ")});
        work.push_back({nullptr, entries[i].first});
        if (i > 0) work.push_back({nullptr, ", "});
      }
    }
  }
  return out;
}

}  // namespace

std::string display(const Json& value) { return writeText(value, false); }
std::string plainText(const Json& value) { return writeText(value, true); }

std::string numStr(const Json& number) { return numberText(number, false); }

// Values of different types can be equal here: 1, 1.0 and the text "1" all display as "1". The key
// order of maps does not matter either.
bool sameValue(const Json& a, const Json& b) { return display(a) == display(b); }

}  // namespace ui
