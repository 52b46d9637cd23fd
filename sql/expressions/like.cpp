// LIKE and ILIKE: a linear scan over code points with one backtracking
// point, the most recent %, so matching takes at most |subject| * |pattern|
// steps and no recursion. ILIKE folds only A-Z; the escape is one code point
// (-1 for none), and an escape that ends the pattern matches itself.
#include <string>
#include <string_view>
#include <type_traits>

#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr int64_t kBackslash = 92;

template <class String>
void fold_ascii(String& s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<typename String::value_type>(c - 'A' + 'a');
}

// One matcher over code points, or over bytes when both texts are ASCII
// (every byte is then one code point).
template <class View>
bool like_match(View s, View p, int64_t e) {
  size_t i = 0, j = 0;
  bool remembered = false;
  size_t k = 0, m = 0;
  rt::Budget budget = rt::Budget::unbounded();
  while (i < s.size()) {
    budget.spend();
    if (j + 1 < p.size() && static_cast<int64_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(p[j])) == e) {
      if (p[j + 1] == s[i]) {
        i += 1;
        j += 2;
        continue;
      }
    } else if (j < p.size() && p[j] == '%') {
      remembered = true;
      k = j;
      m = i;
      j += 1;
      continue;
    } else if (j < p.size() && (p[j] == '_' || p[j] == s[i])) {
      i += 1;
      j += 1;
      continue;
    }
    if (!remembered) return false;
    m += 1;
    i = m;
    j = k + 1;
  }
  while (j < p.size() && p[j] == '%') j += 1;
  return j == p.size();
}

bool ascii(const Value& text) { return text.text_object().ascii; }

}  // namespace

bool f_ex_like_match(std::u32string_view s, std::u32string_view p, int64_t e) { return like_match(s, p, e); }

Value ex_like_values(const Value& ctx, const Value& subject, const Value& pattern, const Value& escape,
                     bool has_escape, bool case_insensitive, bool negated) {
  int64_t e = kBackslash;
  if (has_escape) {
    if (escape.is_null()) return Value();
    std::u32string esc = rt::text_code_points(escape);
    if (esc.size() > 1) {
      expr::fail(ctx, "22025", "invalid escape string");
      return Value();
    }
    e = esc.empty() ? -1 : static_cast<int64_t>(esc[0]);
  }
  rt::r_text(subject);
  rt::r_text(pattern);
  if (ascii(subject) && ascii(pattern)) {
    if (!case_insensitive) return expr::boolean(like_match(subject.text_view(), pattern.text_view(), e) != negated);
    std::string s(subject.text_view()), p(pattern.text_view());
    fold_ascii(s);
    fold_ascii(p);
    return expr::boolean(like_match(std::string_view(s), std::string_view(p), e) != negated);
  }
  std::u32string s = rt::text_code_points(subject);
  std::u32string p = rt::text_code_points(pattern);
  if (case_insensitive) {
    fold_ascii(s);
    fold_ascii(p);
  }
  return expr::boolean(f_ex_like_match(s, p, e) != negated);
}

}  // namespace pg_library
