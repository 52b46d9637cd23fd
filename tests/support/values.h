// GoogleTest support for runtime values: a printer, so that a failed
// EXPECT_EQ shows both values in a compact form ([1, "a", null, h'00ff']),
// and structural equality for EXPECT_EQ (lists item by item, "other" values
// by their bits; it never raises, unlike rt::deep_equal on "other" values).
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace test_support {

// The items of a sequence node and the pairs of a map node as lists of their
// own, so that what a test reads from a temporary node stays alive.
inline rt::ValueList seq_copy(const rt::Value& seq) { return rt::node::seq_items(seq); }
inline rt::ValueList pairs_copy(const rt::Value& map) { return rt::node::map_pairs(map); }

inline void show_text(std::string& out, std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

inline void show_scalar(std::string& out, const rt::Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: out += "null"; return;
    case rt::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case rt::Kind::Int:
    case rt::Kind::Big: out += rt::integer_text(v); return;
    case rt::Kind::Text: show_text(out, v.text_view()); return;
    case rt::Kind::Bytes: out += "h'" + rt::hex(v.bytes_view()) + "'"; return;
    case rt::Kind::Other: out += "other(" + std::to_string(v.as_other()) + ")"; return;
    case rt::Kind::Host: out += "host"; return;
    case rt::Kind::List: return;
  }
}

// The compact form of a value, walked on an explicit stack.
inline std::string show(const rt::Value& value) {
  std::string out;
  std::vector<std::pair<const rt::Value*, size_t>> stack;
  auto visit = [&](const rt::Value& v) {
    if (!v.is_list()) return show_scalar(out, v);
    out += '[';
    stack.push_back({&v, 0});
  };
  visit(value);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    const rt::ValueList& items = list->items();
    if (next == items.size()) {
      out += ']';
      stack.pop_back();
      continue;
    }
    if (next > 0) out += ", ";
    visit(items[next++]);
  }
  return out;
}

// Structural equality: kinds alike, scalars by value, lists item by item.
inline bool same_value(const rt::Value& a, const rt::Value& b) {
  std::vector<std::pair<const rt::Value*, const rt::Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_list() != y->is_list()) return false;
    if (x->is_host() || y->is_host()) {
      if (!x->same(*y)) return false;
    } else if (x->is_list()) {
      if (x->same(*y)) continue;
      const rt::ValueList& xs = x->items();
      const rt::ValueList& ys = y->items();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) stack.push_back({&xs[i], &ys[i]});
    } else if (x->is_other() || y->is_other()) {
      if (!x->is_other() || !y->is_other()) return false;
      double dx = x->as_other(), dy = y->as_other();
      if (std::memcmp(&dx, &dy, sizeof dx) != 0) return false;
    } else if (!rt::eq(*x, *y)) {
      return false;
    }
  }
  return true;
}

}  // namespace test_support

namespace rt {

// Found by argument-dependent lookup: GoogleTest prints values with it.
inline void PrintTo(const Value& v, std::ostream* os) { *os << test_support::show(v); }

inline bool operator==(const Value& a, const Value& b) { return test_support::same_value(a, b); }

}  // namespace rt
