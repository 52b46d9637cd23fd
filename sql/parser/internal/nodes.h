// Small builders for parse-tree nodes, private to the parser folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "sql/parser/internal/generated/builders.h"
#include "sql/parser/parser.h"
#include "sql/types/generated/builders.h"
#include "value/runtime.h"

namespace pg_library::nodes {

inline rt::Value list(std::initializer_list<rt::Value> items) { return rt::Value::list(items); }
inline rt::Value text(std::string_view t) { return rt::Value::text(t); }

// A constant text of the trees ("op"_tag): one immortal value per literal,
// made on first use and shared by every tree and thread after.
template <size_t N>
struct Literal {
  char chars[N];
  constexpr Literal(const char (&from)[N]) { std::copy_n(from, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};
template <Literal L>
const rt::Value& operator""_tag() {
  static const rt::Value made = [] {
    rt::Value v = rt::Value::text(L.view());
    rt::make_immortal(v);
    return v;
  }();
  return made;
}
// The shared text of a word of the grammar, else a new text: tree slots
// that name a keyword (a join kind, a function called by keyword) need no
// text of their own.
inline rt::Value word(std::string_view w) {
  if (const rt::Value* known = f_lx_known_word(w)) return *known;
  return rt::Value::text(w);
}
inline rt::Value integer(int64_t n) { return rt::Value::integer(n); }
inline rt::Value boolean(bool b) { return rt::Value::boolean(b); }
inline rt::Value empty() { return rt::Value::list(); }
// The one empty list that trees share where a list slot often stays empty
// (no arguments, no GROUP BY, no type modifiers). It is immortal, so frozen
// like any node a result holds twice; `append` gives its holder a list of
// its own before the first item.
inline const rt::Value& none() {
  static const rt::Value made = [] {
    rt::Value v = rt::Value::list();
    rt::make_immortal(v);
    return v;
  }();
  return made;
}
inline void append(rt::Value& list, rt::Value item) {
  if (rt::is_immortal(list)) [[unlikely]] list = rt::Value::list();
  list.items().push_back(std::move(item));
}
inline bool has_tag(const rt::Value& tree, std::string_view tag) {
  if (!tree.is_list() || tree.items().empty()) return false;
  const rt::Value& t = tree.items()[tree::kTagSlot];
  return t.is_text() && t.text_view() == tag;
}

// One nesting step of the descent, left on scope exit.
class Nesting {
 public:
  explicit Nesting(ParserState& s) : s_(s), entered_(f_ps_enter(s)) {}
  ~Nesting() {
    if (entered_) f_ps_leave(s_);
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool ok() const { return entered_; }

 private:
  ParserState& s_;
  bool entered_;
};

}  // namespace pg_library::nodes
