// Shapes: statement texts that differ only in the digits of their integer
// literals. A simple SELECT, INSERT, UPDATE or DELETE text (see f_ps_shape)
// has the key of its text with each literal's digits masked, so two texts of
// one key have every token at the same place and of the same length: their
// trees differ only in the values of the literals' nodes (an "int" lit at the
// literal's position, or at its minus sign's where the parser folded the
// negation). f_ps_shape_paths finds those nodes in a parsed script and
// proves the claim for its text by parsing the text again with other digits;
// f_ps_reshape then makes the script of any text of the key from that one,
// copying only the lists on the paths to the literals; f_ps_reshape_owned
// rewrites a cache's own script for the next text, in place where no one
// else holds the lists on the paths (a reference count of one), so that a
// statement still holding an earlier text's tree never sees it change.
//
// Walks use explicit stacks, each bounded by kShapeNodes; a text is at most
// kShapeText bytes and holds at most kShapeLiterals literals.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/parser/internal/generated/builders.h"
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"
#include "value/list_moving.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr const char* kShapeNodesMessage = "statement shape walk too long";

// Character classes of the scan, one table lookup a byte. Refused: quotes
// and dollar quotes, escapes, statement separators (but for one that ends
// the text), casts and subscripts (whose integers are type modifiers and
// bounds, not literals), and whatever is not printable ASCII.
enum : uint8_t { kDigit = 1, kWord = 2, kSpace = 4, kRefused = 8, kMark = 16 };

struct Classes {
  uint8_t of[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 256; ++c) {
      if (c >= 0x7f || (c < 0x20 && c != ' ' && c != '\t' && c != '\n' && c != '\r')) of[c] = kRefused;
    }
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit | kWord;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kWord;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kWord;
    of[static_cast<unsigned char>('_')] = kWord;
    for (char c : {' ', '\t', '\n', '\r'}) of[static_cast<unsigned char>(c)] = kSpace;
    for (char c : {'\'', '"', '$', ';', ':', '[', ']', '\\', '`', '{', '}'}) of[static_cast<unsigned char>(c)] = kRefused;
    // Bytes the scan must look at: digits, and the first bytes of comments.
    for (int c = '0'; c <= '9'; ++c) of[c] |= kMark;
    of[static_cast<unsigned char>('-')] |= kMark;
    of[static_cast<unsigned char>('/')] |= kMark;
    for (int c = 0; c < 256; ++c) {
      if (of[c] & kRefused) of[c] |= kMark;
    }
  }
};
constexpr Classes kClasses;

uint8_t class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return (class_of(c) & kDigit) != 0; }
bool is_space(char c) { return (class_of(c) & kSpace) != 0; }
bool is_word_char(char c) { return (class_of(c) & kWord) != 0; }

bool starts_with_dml(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && is_space(t[i])) ++i;
  char word[7];
  size_t n = 0;
  while (i < t.size() && n < sizeof word && is_word_char(t[i])) {
    char c = t[i++];
    word[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (i < t.size() && is_word_char(t[i])) return false;
  std::string_view w(word, n);
  return w == "select" || w == "insert" || w == "update" || w == "delete";
}

bool is_int_lit(const Value& v) {
  if (!v.is_list()) return false;
  const rt::ValueList& items = v.items();
  return items.size() == tree::lit::kSize && items[tree::kTagSlot].is_text() &&
         items[tree::kTagSlot].text_view() == tree::lit::kTag && items[tree::lit::kKind].is_text() &&
         items[tree::lit::kKind].text_view() == "int" && items[tree::lit::kValue].is_native() &&
         items[tree::lit::kPosition].is_native();
}

// The literal a lit node stands for, or -1; `negated` tells whether the
// parser folded the minus sign before it.
int literal_of(const Shape& shape, const Value& lit, bool& negated) {
  int64_t position = tree::lit::position(lit).as_native();
  int64_t value = tree::lit::value(lit).as_native();
  for (size_t k = 0; k < shape.count; ++k) {
    const Shape::Literal& l = shape.literals[k];
    if (position == l.position && value == l.value) {
      negated = false;
      return static_cast<int>(k);
    }
    if (l.minus != 0 && position == l.minus && value == -l.value) {
      negated = true;
      return static_cast<int>(k);
    }
  }
  return -1;
}

// Whether two values are equal all the way down.
bool same_tree(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  rt::Budget budget(limits::kShapeNodes, kShapeNodesMessage);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    budget.spend();
    if (x->same(*y)) continue;
    if (x->is_list() != y->is_list()) return false;
    if (x->is_list()) {
      const rt::ValueList& xs = x->items();
      const rt::ValueList& ys = y->items();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) stack.emplace_back(&xs[i], &ys[i]);
      continue;
    }
    if (x->is_text() && y->is_text()) {
      if (x->text_view() != y->text_view()) return false;
      continue;
    }
    if (x->is_native() || y->is_native() || x->is_null() || y->is_null() || x->is_bool() || y->is_bool()) return false;
    if (!rt::eq(*x, *y)) return false;
  }
  return true;
}

// The text with the last digit of every literal changed, and its shape.
std::string probe_of(std::string_view text, const Shape& shape, Shape& probe) {
  std::string out(text);
  probe = shape;
  for (size_t k = 0; k < shape.count; ++k) {
    Shape::Literal& l = probe.literals[k];
    size_t last = static_cast<size_t>(l.position - 1 + l.length - 1);
    out[last] = out[last] == '9' ? '8' : static_cast<char>(out[last] + 1);
    int64_t value = 0;
    for (int64_t i = 0; i < l.length; ++i) value = value * 10 + (out[static_cast<size_t>(l.position - 1 + i)] - '0');
    l.value = value;
  }
  return out;
}

}  // namespace

bool f_ps_shape(std::string_view t, Shape& shape) {
  shape.count = 0;
  if (t.size() > limits::kShapeText || !starts_with_dml(t)) return false;
  char* key = shape.short_key;
  shape.long_key.clear();
  if (t.size() > limits::kShapeKeyInline) {
    shape.long_key.assign(t);
    key = shape.long_key.data();
  } else {
    std::copy(t.begin(), t.end(), key);
  }
  shape.key_size = t.size();
  // One semicolon may end the text (pgbench ends every statement so), with
  // spaces after it: the scan stops before it, as the key keeps it.
  size_t scan = t.size();
  while (scan > 0 && is_space(t[scan - 1])) --scan;
  scan = scan > 0 && t[scan - 1] == ';' ? scan - 1 : t.size();
  for (size_t j = 0; j < scan; ++j) {
    // Most bytes are unmarked: skipped four at a time, then one by one.
    while (j + 4 <= scan &&
           !((class_of(t[j]) | class_of(t[j + 1]) | class_of(t[j + 2]) | class_of(t[j + 3])) & kMark)) {
      j += 4;
    }
    while (j < scan && !(class_of(t[j]) & kMark)) ++j;
    if (j == scan) break;
    uint8_t cls = class_of(t[j]);
    if (cls & kRefused) return false;
    char c = t[j];
    char next = j + 1 < t.size() ? t[j + 1] : '\0';
    if ((c == '-' && next == '-') || (c == '/' && next == '*')) return false;
    if (!(cls & kDigit)) continue;
    size_t end = j;
    while (end < t.size() && is_digit(t[end])) ++end;
    bool after_word = j > 0 && (is_word_char(t[j - 1]) || t[j - 1] == '.');
    bool before_word = end < t.size() && (is_word_char(t[end]) || t[end] == '.');
    if (after_word || before_word) {
      j = end - 1;  // a name's digits or a numeric form: kept in the key as they are
      continue;
    }
    if (end - j > limits::kShapeDigits || shape.count == limits::kShapeLiterals) return false;
    Shape::Literal& l = shape.literals[shape.count++];
    l.position = static_cast<int64_t>(j) + 1;
    l.length = static_cast<int64_t>(end - j);
    l.value = 0;
    for (size_t i = j; i < end; ++i) l.value = l.value * 10 + (t[i] - '0');
    size_t k = j;
    while (k > 0 && is_space(t[k - 1])) --k;
    l.minus = k > 0 && t[k - 1] == '-' ? static_cast<int64_t>(k) : 0;
    for (size_t i = j; i < end; ++i) key[i] = '\x01';
    j = end - 1;
  }
  return shape.count > 0;
}

Value f_ps_shape_paths(std::string_view text, const Value& script, const Shape& shape) {
  const Value& error = tree::script::error(script);
  if (!error.is_null() || tree::script::statements(script).items().size() != 1) return Value();
  std::vector<Value> found(shape.count);
  struct Frame {
    const rt::ValueList* items;
    size_t next;
  };
  std::vector<Frame> stack{{&script.items(), 0}};
  std::vector<int64_t> path;  // the index taken in each frame but the last
  rt::Budget budget(limits::kShapeNodes, kShapeNodesMessage);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.items->size()) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    size_t i = f.next++;
    const Value& child = (*f.items)[i];
    if (!child.is_list()) continue;
    budget.spend();
    if (is_int_lit(child)) {
      bool negated = false;
      int k = literal_of(shape, child, negated);
      if (k < 0) continue;
      if (!found[static_cast<size_t>(k)].is_null()) return Value();  // held twice
      Value steps = Value::list();
      for (int64_t p : path) steps.items().push_back(Value::integer(p));
      steps.items().push_back(Value::integer(static_cast<int64_t>(i)));
      found[static_cast<size_t>(k)] = Value::list({steps, Value::boolean(negated)});
      continue;
    }
    path.push_back(static_cast<int64_t>(i));
    stack.push_back({&child.items(), 0});
  }
  Value paths = Value::list();
  for (const Value& p : found) {
    if (p.is_null()) return Value();  // a literal the tree keeps elsewhere
    paths.items().push_back(p);
  }
  // The same text with other digits must parse to the tree these paths make.
  Shape probe;
  std::string probe_text = probe_of(text, shape, probe);
  Value expected = f_ps_parse_script(Value::text(probe_text));
  if (!same_tree(f_ps_reshape(script, paths, probe), expected)) return Value();
  return paths;
}

Value f_ps_reshape(const Value& script, const Value& paths, const Shape& shape) {
  Value root = f_ps_list_copy(script);
  // The lists on the steps a path shares with the one before it are copies
  // already, which that path changed; the others are copied.
  const rt::ValueList* before = nullptr;
  const rt::ValueList& all = paths.items();
  for (size_t k = 0; k < all.size() && k < shape.count; ++k) {
    const rt::ValueList& steps = rt::item_at(all[k], tree::shape_path::kSteps).items();
    bool negated = rt::item_at(all[k], tree::shape_path::kNegated).as_bool();
    Value& parent = f_ps_copy_path(root, steps, steps.size() - 1, before, before ? before->size() - 1 : 0);
    Value& lit = parent.items()[static_cast<size_t>(steps.back().as_native())];
    Value value = Value::native(shape.literals[k].value);
    lit = tree::lit::make(tree::lit::kind(lit), negated ? rt::negate(value) : value, tree::lit::position(lit));
    before = &steps;
  }
  return root;
}

Value& f_ps_owned_path(Value& root, const rt::ValueList& steps, size_t count) {
  if (!rt::is_sole_open_list(root)) root = f_ps_list_copy(root);
  Value* at = &root;
  for (size_t j = 0; j < count; ++j) {
    Value& child = at->items()[static_cast<size_t>(steps[j].as_native())];
    if (!rt::is_sole_open_list(child)) child = f_ps_list_copy(child);
    at = &child;
  }
  return *at;
}

void f_ps_reshape_owned(Value& script, const Value& paths, const Shape& shape) {
  const rt::ValueList& all = paths.items();
  for (size_t k = 0; k < all.size() && k < shape.count; ++k) {
    const rt::ValueList& steps = rt::item_at(all[k], tree::shape_path::kSteps).items();
    bool negated = rt::item_at(all[k], tree::shape_path::kNegated).as_bool();
    Value value = Value::native(negated ? -shape.literals[k].value : shape.literals[k].value);
    f_ps_owned_path(script, steps, steps.size()).items()[tree::lit::kValue] = std::move(value);
  }
}

Value& f_ps_copy_path(Value& root, const rt::ValueList& steps, size_t count, const rt::ValueList* before,
                      size_t before_count) {
  size_t shared = 0;
  while (before != nullptr && shared < count && shared < before_count &&
         (*before)[shared].as_native() == steps[shared].as_native()) {
    ++shared;
  }
  Value* at = &root;
  for (size_t j = 0; j < count; ++j) {
    Value& child = at->items()[static_cast<size_t>(steps[j].as_native())];
    if (j >= shared) child = f_ps_list_copy(child);
    at = &child;
  }
  return *at;
}

Value f_ps_list_copy(const Value& list) {
  const rt::ValueList& from = list.items();
  if (from.size() > rt::ListObject::kMostPlaced) return Value::list(rt::ValueList(from));
  Value out = rt::list_of_nulls(from.size());
  rt::ValueList& to = out.items();
  for (size_t i = 0; i < from.size(); ++i) to[i] = from[i];
  return out;
}

Value f_ps_shape_values(const Value& paths, const Shape& shape) {
  const rt::ValueList& all = paths.items();
  Value values = Value::list();
  for (size_t k = 0; k < all.size() && k < shape.count; ++k) {
    int64_t v = shape.literals[k].value;
    values.items().push_back(Value::native(rt::item_at(all[k], tree::shape_path::kNegated).as_bool() ? -v : v));
  }
  return values;
}

void f_ps_shape_values_into(Value& values, const Value& paths, const Shape& shape) {
  const rt::ValueList& all = paths.items();
  size_t count = std::min(all.size(), shape.count);
  if (!rt::is_sole_open_list(values) || values.items().size() != count) {
    values = f_ps_shape_values(paths, shape);
    return;
  }
  rt::ValueList& out = values.items();
  for (size_t k = 0; k < count; ++k) {
    int64_t v = shape.literals[k].value;
    out[k] = Value::native(rt::item_at(all[k], tree::shape_path::kNegated).as_bool() ? -v : v);
  }
}

bool f_ps_probe_shape(const Shape& shape, Shape& probe) {
  probe = shape;
  for (size_t k = 0; k < shape.count; ++k) {
    const Shape::Literal& l = shape.literals[k];
    int64_t room = 1;  // 10 to the literal's number of digits
    for (int64_t i = 0; i < l.length; ++i) room *= 10;
    bool found = false;
    for (int64_t step = 1; step < room && !found; ++step) {
      int64_t v = (l.value + step) % room;
      found = true;
      for (size_t j = 0; j < k; ++j) found = found && probe.literals[j].value != v;
      if (found) probe.literals[k].value = v;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace pg_library
