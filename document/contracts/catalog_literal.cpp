// The reader of the catalog's rule literals. It turns the compact notation
// of the contracts into value nodes: maps keep their entries in the order
// written, keys are text nodes, symbols are texts under tag 70100. Nesting
// is followed with an explicit stack. Only the catalog's own constants pass
// through here, so any fault is the program's and raises std::logic_error.
#include <stdexcept>
#include <string>
#include <vector>

#include "document/contracts/catalog_source.h"
#include "value/node.h"

namespace velmar::catalog {

namespace {

bool is_delimiter(char c) { return c == ' ' || c == ',' || c == '{' || c == '}' || c == '[' || c == ']'; }

bool is_integer(std::string_view word) {
  size_t start = !word.empty() && word[0] == '-' ? 1 : 0;
  if (start == word.size()) return false;
  if (word[start] == '0' && word.size() > start + 1) return false;
  for (size_t i = start; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return word != "-0";
}

struct Reader {
  std::string_view s;
  size_t at = 0;

  [[noreturn]] void fault(const char* what) const {
    throw std::logic_error(std::string("catalog literal: ") + what + " at " + std::to_string(at) + " in " +
                           std::string(s));
  }
  void skip_blanks() {
    while (at < s.size() && s[at] == ' ') ++at;
  }
  char peek() {
    skip_blanks();
    return at < s.size() ? s[at] : '\0';
  }
  // A bare word, or a word in double quotes (which may hold delimiters).
  std::string_view word() {
    skip_blanks();
    if (at < s.size() && s[at] == '"') {
      size_t end = s.find('"', at + 1);
      if (end == std::string_view::npos) fault("unclosed quote");
      std::string_view w = s.substr(at + 1, end - at - 1);
      at = end + 1;
      return w;
    }
    size_t start = at;
    while (at < s.size() && !is_delimiter(s[at])) ++at;
    if (at == start) fault("expected a word");
    return s.substr(start, at - start);
  }
  rt::Value scalar() {
    if (peek() == ':') {
      ++at;
      return rt::node::symbol(word());
    }
    bool quoted = peek() == '"';
    std::string_view w = word();
    if (!quoted && w == "true") return rt::node::boolean(true);
    if (!quoted && is_integer(w)) return rt::node::integer_text(w);
    return rt::node::text(w);
  }
};

struct Frame {
  bool map;
  rt::ValueList items;
  rt::Value key;
};

}  // namespace

rt::Value read_rule_literal(std::string_view literal) {
  Reader r{literal};
  std::vector<Frame> stack;
  for (;;) {
    // A value starts here: open a container, or read a scalar.
    rt::Value done;
    char c = r.peek();
    if (c == '{' || c == '[') {
      ++r.at;
      stack.push_back(Frame{c == '{', {}, {}});
    } else {
      done = r.scalar();
    }
    // Close containers until one wants another item; then read its key.
    for (;;) {
      if (stack.empty()) {
        if (r.peek() != '\0') r.fault("trailing text");
        return done;
      }
      Frame& top = stack.back();
      if (!done.is_null()) {
        if (top.map) {
          top.items.push_back(rt::node::pair(std::move(top.key), std::move(done)));
        } else {
          top.items.push_back(std::move(done));
        }
        done = rt::Value();
        char next = r.peek();
        if (next == ',') {
          ++r.at;
        } else if (next != (top.map ? '}' : ']')) {
          r.fault("expected a comma or a close");
        }
      }
      char close = top.map ? '}' : ']';
      if (r.peek() == close) {
        ++r.at;
        rt::Value node = top.map ? rt::node::map(std::move(top.items)) : rt::node::seq(std::move(top.items));
        stack.pop_back();
        done = std::move(node);
        continue;
      }
      if (top.map) {
        top.key = rt::node::text(r.word());
      }
      break;
    }
  }
}

}  // namespace velmar::catalog
