// LIKE and ILIKE: a linear scan over code points with one backtracking
// point, the most recent %, so matching takes at most |subject| * |pattern|
// steps and no recursion. ILIKE folds only A-Z; the escape is one code point
// (-1 for none), and an escape that ends the pattern matches itself.
#include <string>

#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr int64_t kBackslash = 92;

void fold_ascii(std::u32string& s) {
  for (char32_t& c : s)
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
}

}  // namespace

bool f_ex_like_match(std::u32string_view s, std::u32string_view p, int64_t e) {
  size_t i = 0, j = 0;
  bool remembered = false;
  size_t k = 0, m = 0;
  rt::Budget budget = rt::Budget::unbounded();
  while (i < s.size()) {
    budget.spend();
    if (j + 1 < p.size() && static_cast<int64_t>(p[j]) == e) {
      if (p[j + 1] == s[i]) {
        i += 1;
        j += 2;
        continue;
      }
    } else if (j < p.size() && p[j] == U'%') {
      remembered = true;
      k = j;
      m = i;
      j += 1;
      continue;
    } else if (j < p.size() && (p[j] == U'_' || p[j] == s[i])) {
      i += 1;
      j += 1;
      continue;
    }
    if (!remembered) return false;
    m += 1;
    i = m;
    j = k + 1;
  }
  while (j < p.size() && p[j] == U'%') j += 1;
  return j == p.size();
}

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
  std::u32string s = rt::text_code_points(subject);
  std::u32string p = rt::text_code_points(pattern);
  if (case_insensitive) {
    fold_ascii(s);
    fold_ascii(p);
  }
  return expr::boolean(f_ex_like_match(s, p, e) != negated);
}

}  // namespace pg_library
