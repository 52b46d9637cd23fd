// The JSON path parser: a recursive descent over the lexer's tokens with
// one token of lookahead (two for "exists (", "starts with", "is unknown"
// and "* ]"), then a walk that places "@" inside filters and "last" inside
// subscripts. The descent counts its nesting and the finished tree's
// operand depth is measured on an explicit stack, both against
// limits::kJsonPathNesting, so that the check walk, the printer and the
// executor, which recurse once per operand level, stay bounded. The first
// error recorded stays; the rest of the descent runs out without effect.
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/internal/path_internal.h"
#include "sql/json/limits.h"
#include "sql/json/path.h"
#include "sql/regex/regex.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using json_path::Token;
using json_path::TokenKind;
using rt::Value;

// Every node is a list laid out as kind, link to the next accessor, then the operands. node("bin",
// {op, a, b}) gives ["bin", null, op, a, b]. The second slot starts null and p_accessor fills it
// when something follows in the chain, so an operand must never be put there.
Value node(std::string_view kind, std::initializer_list<Value> operands = {}) {
  rt::ValueList items;
  items.emplace_back(Value::text(kind));
  items.emplace_back(Value());
  for (const Value& v : operands) items.emplace_back(v);
  return Value::list(std::move(items));
}

namespace jp = rec::jp_node;

std::string_view kind_of(const Value& n) { return rt::item_at(n, jp::kKind).text_view(); }

// What each descent method hands back. The predicate flag says whether item is a truth-valued
// expression or a plain value; callers test it to refuse mixtures such as 1 + ($.a > 2). After a
// failure item is null, so failed() has to be checked before item is used.
struct Result {
  Value item;
  bool predicate = false;
};

// One method per precedence level, from p_or (loosest) through p_and, p_not, p_cmp, p_add, p_mul
// and p_unary to p_accessor and p_primary (tightest). They share the token cursor, the sticky
// error and the depth counter. The token list must not be empty, since tok() indexes it unchecked;
// the Eof that a successful lex appends ensures this.
class Parser {
 public:
  explicit Parser(std::vector<Token>&& tokens) : tokens_(std::move(tokens)) {}

  Value parse();

 private:
  const Token& tok() const { return tokens_[index_]; }
  const Token& tok_next() const {
    // Stands in for the token after the last one, so a two-token test made at the end simply does
    // not match.
    static const Token eof{TokenKind::Eof, Value(), ""};
    return index_ + 1 < tokens_.size() ? tokens_[index_ + 1] : eof;
  }
  static bool is(const Token& t, TokenKind kind, std::string_view text) {
    return t.kind == kind && t.value.is_text() && t.value.text_view() == text;
  }
  bool is_op(std::string_view text) const { return is(tok(), TokenKind::Op, text); }
  bool is_word(std::string_view text) const { return is(tok(), TokenKind::Word, text); }
  // Returns the token just consumed. The cursor stops on the last token, so tok() stays valid
  // however often this is called at the end. The reference points into tokens_, which is never
  // resized during the descent, so it outlives the step.
  const Token& adv() {
    const Token& t = tokens_[index_];
    if (index_ + 1 < tokens_.size()) ++index_;
    return t;
  }
  // The error slot doubles as the failure flag: a null error means the descent is still good.
  bool failed() const { return !error_.is_null(); }
  void record(Value error) {
    if (error_.is_null()) error_ = std::move(error);
  }
  // Blames the current token, so callers must call it before stepping past the offending one. If
  // an error is already recorded, such as the depth error, this one is dropped.
  Result fail() {
    if (tok().kind == TokenKind::Eof) {
      record(json_detail::error("42601", "syntax error at end of jsonpath input"));
    } else {
      record(json_path::syntax_at(tok().source));
    }
    return Result{};
  }
  bool expect_op(std::string_view text) {
    if (is_op(text)) {
      adv();
      return true;
    }
    fail();
    return false;
  }
  // One more level of descent; false (54001 recorded) past the bound.
  bool enter() {
    // Callers pair this with leave() only on success. Failure paths may return with depth_ still
    // raised, because the recorded error already ends the parse.
    if (++depth_ > limits::kJsonPathNesting) {
      record(json_detail::error("54001", "stack depth limit exceeded"));
      return false;
    }
    return true;
  }
  void leave() { --depth_; }

  Result p_or();
  Result p_and();
  Result p_not();
  Result p_cmp();
  Result p_exists();
  Result p_add();
  Result p_mul();
  Result p_unary();
  Result p_accessor();
  Result p_primary();
  Value p_dot();
  Value p_subscripts();
  Value p_level();
  Result p_regex(const Value& left);

  std::vector<Token> tokens_;
  size_t index_ = 0;
  Value error_;
  int64_t depth_ = 0;
};

// Predicates and plain values both come through here, so a lone operand is returned whatever its
// kind; only a following "||" demands predicates. The loop groups to the left: a || b || c becomes
// or(or(a, b), c). That deepens the tree without calling enter(), which is why parse() measures
// the finished tree as well.
Result Parser::p_or() {
  Result left = p_and();
  while (!failed() && is_op("||")) {
    if (!left.predicate) return fail();
    adv();
    Result right = p_and();
    if (failed()) return Result{};
    if (!right.predicate) return fail();
    left = Result{node("or", {left.item, right.item}), true};
  }
  return left;
}

// Binds tighter than "||": a || b && c becomes or(a, and(b, c)).
Result Parser::p_and() {
  Result left = p_not();
  while (!failed() && is_op("&&")) {
    if (!left.predicate) return fail();
    adv();
    Result right = p_not();
    if (failed()) return Result{};
    if (!right.predicate) return fail();
    left = Result{node("and", {left.item, right.item}), true};
  }
  return left;
}

// "!" takes only "exists (...)" or a parenthesized predicate, so !($.a > 1) parses while !$.a is a
// syntax error at "$". It covers just that operand: in !(a) && b the "and" node is outside the
// "not".
Result Parser::p_not() {
  if (!is_op("!")) return p_cmp();
  adv();
  if (!enter()) return Result{};
  Result operand;
  if (is_word("exists") && is(tok_next(), TokenKind::Op, "(")) {
    operand = p_exists();
  } else {
    if (!expect_op("(")) return Result{};
    operand = p_or();
    if (failed()) return Result{};
    if (!operand.predicate) return fail();
    if (!expect_op(")")) return Result{};
  }
  leave();
  if (failed()) return Result{};
  return Result{node("not", {operand.item}), true};
}

// The caller must have seen both "exists" and "(", as the two steps here skip them unchecked. The
// operand has to be a value, so exists($.a > 1) is refused at ")".
Result Parser::p_exists() {
  adv();
  adv();
  if (!enter()) return Result{};
  Result operand = p_or();
  if (failed()) return Result{};
  if (operand.predicate) return fail();
  if (!expect_op(")")) return Result{};
  leave();
  return Result{node("exists", {operand.item}), true};
}

// Entered on the like_regex token with the left operand already parsed. Only the left operand is a
// node; pattern, flags and mode are plain texts in the later slots, which operands_of does not
// visit.
Result Parser::p_regex(const Value& left) {
  adv();
  if (tok().kind != TokenKind::Str) return fail();
  Value pattern = adv().value;
  std::string flags;
  if (is_word("flag")) {
    adv();
    if (tok().kind != TokenKind::Str) return fail();
    std::string_view given = adv().value.text_view();
    // Flags are collected as a set and written back in the order i, s, m, q, so "mi", "im" and
    // "mim" all store as "im".
    bool seen[4] = {false, false, false, false};
    const char order[4] = {'i', 's', 'm', 'q'};
    for (char c : given) {
      if (c != 'i' && c != 's' && c != 'm' && c != 'x' && c != 'q') {
        record(json_detail::error("42601", "invalid input syntax for type jsonpath",
                                  "Unrecognized flag character \"" + std::string(1, c) + "\" in LIKE_REGEX predicate."));
        return Result{};
      }
      if (c == 'x') {
        record(json_detail::error("0A000", "XQuery \"x\" flag (expanded regular expressions) is not implemented"));
        return Result{};
      }
      for (int k = 0; k < 4; ++k) seen[k] = seen[k] || order[k] == c;
    }
    for (int k = 0; k < 4; ++k) {
      if (seen[k]) flags += order[k];
    }
  }
  // The pattern is compiled here only to refuse a bad one with the path;
  // the tree keeps the option letters, a plain value that storage can
  // write, and the executor compiles from them.
  Value mode = f_ty_jp_regex_mode(Value::text(flags));
  RegexCompiled compiled = f_rx_compile(rx_points(pattern.text_view()), mode.text_view());
  if (!compiled.program) {
    record(json_detail::error("2201B", "invalid regular expression: " + compiled.error));
    return Result{};
  }
  return Result{node("regex", {left, pattern, Value::text(flags), mode}), true};
}

// Comparisons do not chain: after one operator the method returns, so in 1 < 2 < 3 the second "<"
// is left over and becomes a syntax error. When no operator follows, the left side passes through
// with its own predicate flag.
Result Parser::p_cmp() {
  if (is_word("exists") && is(tok_next(), TokenKind::Op, "(")) return p_exists();
  Result left = p_add();
  if (failed()) return Result{};
  static const char* const kComparisons[] = {"==", "!=", "<>", "<", "<=", ">", ">="};
  for (const char* op : kComparisons) {
    if (!is_op(op)) continue;
    if (left.predicate) return fail();
    adv();
    Result right = p_add();
    if (failed()) return Result{};
    if (right.predicate) return fail();
    // Both spellings of inequality are stored as "!=", so readers of the tree meet only one.
    std::string_view stored = std::string_view(op) == "<>" ? "!=" : op;
    return Result{node("cmp", {Value::text(stored), left.item, right.item}), true};
  }
  if (is_word("starts") && is(tok_next(), TokenKind::Word, "with")) {
    if (left.predicate) return fail();
    adv();
    adv();
    Value right;
    // The prefix must be a literal string or a variable; a general expression such as $.b is
    // refused here.
    if (tok().kind == TokenKind::Str) {
      right = node("str", {tok().value});
    } else if (tok().kind == TokenKind::Var) {
      right = node("var", {tok().value});
    } else {
      return fail();
    }
    adv();
    return Result{node("starts", {left.item, right}), true};
  }
  if (is_word("like_regex")) {
    if (left.predicate) return fail();
    return p_regex(left.item);
  }
  return left;
}

// Left associative: 5 - 2 - 1 becomes bin(-, bin(-, 5, 2), 1). Both sides must be values, and the
// operator goes in the first operand slot ahead of them.
Result Parser::p_add() {
  Result left = p_mul();
  while (!failed() && (is_op("+") || is_op("-"))) {
    if (left.predicate) return fail();
    Value op = adv().value;
    Result right = p_mul();
    if (failed()) return Result{};
    if (right.predicate) return fail();
    left = Result{node("bin", {op, left.item, right.item}), false};
  }
  return left;
}

Result Parser::p_mul() {
  Result left = p_unary();
  while (!failed() && (is_op("*") || is_op("/") || is_op("%"))) {
    if (left.predicate) return fail();
    Value op = adv().value;
    Result right = p_unary();
    if (failed()) return Result{};
    if (right.predicate) return fail();
    left = Result{node("bin", {op, left.item, right.item}), false};
  }
  return left;
}

// A sign binds looser than accessors and tighter than "*": -$.a negates the result of $.a, and -2
// * 3 is (-2) * 3. The recursion handles repeated signs, each counted by enter().
Result Parser::p_unary() {
  if (!is_op("+") && !is_op("-")) return p_accessor();
  Value op = adv().value;
  if (!enter()) return Result{};
  Result operand = p_unary();
  leave();
  if (failed()) return Result{};
  if (operand.predicate) return fail();
  // A sign on a bare number is folded into it, so -5 is a single num node and --5 is num 5. A
  // number with accessors must stay a unary node: in -(2).abs() the sign applies after abs(), and
  // a fresh num node would lose the chain.
  if (kind_of(operand.item) == jp::kTagNum && rec::jp_node::next(operand.item).is_null()) {
    if (op.text_view() == "+") return Result{operand.item, false};
    return Result{node("num", {f_ty_num_neg(rec::jp_node::first(operand.item))}), false};
  }
  return Result{node("unary", {op, operand.item}), false};
}

// Accessors are not nested but linked through the next slot: $.a[0] is root, then key, then index.
// The item returned is the head of that chain.
Result Parser::p_accessor() {
  Result primary = p_primary();
  if (failed()) return Result{};
  Value last = primary.item;
  for (;;) {
    Value accessor;
    if (is_op(".")) {
      adv();
      accessor = p_dot();
    } else if (is_op("[")) {
      adv();
      if (!enter()) return Result{};
      accessor = p_subscripts();
      leave();
    } else if (is_op("?")) {
      adv();
      if (!enter()) return Result{};
      if (!expect_op("(")) return Result{};
      Result predicate = p_or();
      if (failed()) return Result{};
      if (!predicate.predicate) return fail();
      if (!expect_op(")")) return Result{};
      leave();
      accessor = node("filter", {predicate.item});
    } else {
      break;
    }
    if (failed()) return Result{};
    while (!rec::jp_node::next(last).is_null()) last = rec::jp_node::next(last);
    // The walk above finds the real tail first, because a parenthesized primary can already be a
    // chain: in ($.a).b the new key goes after a, not over the link from root to a.
    last.items()[rec::jp_node::kNext] = accessor;
    last = accessor;
    // Once something is accessed on it, a predicate counts as a value, so ($.a > 1).type() can be
    // compared or added to.
    primary.predicate = false;
  }
  return primary;
}

// Reads what follows "."; the dot is already consumed. Errors from p_level or expect_op may leave
// a half-filled node behind, which p_accessor discards by checking failed() right after.
Value Parser::p_dot() {
  if (is_op("*")) {
    adv();
    return node("anykey");
  }
  if (is_op("**")) {
    adv();
    // A bare ".**" spans level 0 to the last. With braces, {2} sets both ends to 2 and {2 to last}
    // sets them separately.
    Value first = Value::integer(0), last = Value::integer(json_path::kLastLevel);
    if (is_op("{")) {
      adv();
      first = p_level();
      last = first;
      if (!failed() && is_word("to")) {
        adv();
        last = p_level();
      }
      if (!failed()) expect_op("}");
    }
    return node("any", {first, last});
  }
  if (tok().kind == TokenKind::Str) return node("key", {adv().value});
  if (tok().kind == TokenKind::Word) {
    Value word = adv().value;
    std::string_view w = word.text_view();
    bool method = w == "type" || w == "size" || w == "double" || w == "ceiling" || w == "floor" || w == "abs" ||
                  w == "keyvalue";
    // A method name counts as one only when "(" follows, so $.size is a key and $.size() a method.
    // With any other word, as in $.foo(), the word becomes a key and the "(" is left to raise a
    // syntax error.
    if (is_op("(") && (method || w == "datetime")) {
      adv();
      if (w == "datetime") {
        Value format;
        if (tok().kind == TokenKind::Str) format = adv().value;
        expect_op(")");
        return node("datetime", {format});
      }
      expect_op(")");
      return node("method", {word});
    }
    return node("key", {word});
  }
  fail();
  return Value();
}

// A level is "last" or a number of scale 0, stored as its unscaled integer; 1.5 is refused.
Value Parser::p_level() {
  if (is_word("last")) {
    adv();
    return Value::integer(json_path::kLastLevel);
  }
  if (tok().kind == TokenKind::Num && rt::compare_integers(rec::numeric::scale(tok().value), Value::native(0)) == 0) {
    return rec::numeric::unscaled(adv().value);
  }
  fail();
  return Value();
}

// Reads up to and including "]"; the caller has consumed "[". Each subscript becomes a pair whose
// second half is null when there is no range: [1, 3 to 5] gives the pairs (1, null) and (3, 5).
Value Parser::p_subscripts() {
  if (is_op("*") && is(tok_next(), TokenKind::Op, "]")) {
    adv();
    adv();
    return node("anyarray");
  }
  Value subscripts = Value::list();
  for (;;) {
    Result from = p_or();
    if (failed()) return Value();
    if (from.predicate) {
      fail();
      return Value();
    }
    Value to;
    if (is_word("to")) {
      adv();
      Result r = p_or();
      if (failed()) return Value();
      if (r.predicate) {
        fail();
        return Value();
      }
      to = r.item;
    }
    subscripts.items().emplace_back(Value::list({from.item, to}));
    if (!is_op(",")) break;
    adv();
  }
  if (!expect_op("]")) return Value();
  return node("index", {subscripts});
}

Result Parser::p_primary() {
  const Token& t = tok();
  switch (t.kind) {
    case TokenKind::Str: return Result{node("str", {adv().value}), false};
    case TokenKind::Num: return Result{node("num", {adv().value}), false};
    case TokenKind::Var: return Result{node("var", {adv().value}), false};
    case TokenKind::Word: {
      // This view is still read after adv() below; it stays valid because the token remains in
      // tokens_.
      std::string_view w = t.value.text_view();
      if (w == "true" || w == "false") {
        adv();
        return Result{node("bool", {Value::boolean(w == "true")}), false};
      }
      if (w == "null" || w == "last") {
        Value n = node(w == "null" ? "null" : "last");
        adv();
        return Result{n, false};
      }
      return fail();
    }
    case TokenKind::Op: break;
    case TokenKind::Eof: return fail();
  }
  if (is_op("$")) {
    adv();
    return Result{node("root"), false};
  }
  if (is_op("@")) {
    adv();
    return Result{node("current"), false};
  }
  if (!is_op("(")) return fail();
  adv();
  if (!enter()) return Result{};
  Result inner = p_or();
  if (failed()) return Result{};
  if (!expect_op(")")) return Result{};
  leave();
  // "is unknown" is recognized only right after a closing parenthesis, and the parenthesized part
  // must be a predicate. Otherwise the parentheses leave no node of their own and the inner
  // predicate flag is kept.
  if (is_word("is") && is(tok_next(), TokenKind::Word, "unknown")) {
    if (!inner.predicate) return fail();
    adv();
    adv();
    return Result{node("isunknown", {inner.item}), true};
  }
  return inner;
}

// The operands of a node, in slot order.
void operands_of(const Value& n, std::vector<const Value*>& out) {
  std::string_view k = kind_of(n);
  const rt::ValueList& items = n.items();
  auto slot = [&](size_t i) {
    if (i < items.size() && items[i].is_list()) out.push_back(&items[i]);
  };
  // For these kinds the first operand slot holds the operator text, so the child nodes start at
  // the second.
  if (k == jp::kTagBin || k == jp::kTagCmp) {
    slot(rec::jp_node::kSecond);
    slot(rec::jp_node::kThird);
  } else if (k == jp::kTagAnd || k == jp::kTagOr || k == jp::kTagStarts) {
    slot(rec::jp_node::kFirst);
    slot(rec::jp_node::kSecond);
  } else if (k == jp::kTagUnary) {
    slot(rec::jp_node::kSecond);
  } else if (k == jp::kTagNot || k == jp::kTagIsunknown || k == jp::kTagExists || k == jp::kTagRegex ||
             k == jp::kTagFilter) {
    slot(rec::jp_node::kFirst);
  } else if (k == jp::kTagIndex) {
    for (const Value& s : rec::jp_node::first(n).items()) {
      // A single subscript has a null second end, which the list test skips.
      for (const Value& end : s.items()) {
        if (end.is_list()) out.push_back(&end);
      }
    }
  }
}

// The deepest operand nesting of the tree, chains walked as one level.
bool within_nesting(const Value& root) {
  // Holds pointers into the tree, which must not change during the walk. Each operand is pushed
  // one level deeper, while the links of a chain keep the depth of their head: $.a.b.c stays at 0.
  std::vector<std::pair<const Value*, int64_t>> stack{{&root, 0}};
  std::vector<const Value*> operands;
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (depth > limits::kJsonPathTreeDepth) return false;
    for (const Value* link = n; link != nullptr && link->is_list();) {
      operands.clear();
      operands_of(*link, operands);
      for (const Value* o : operands) stack.emplace_back(o, depth + 1);
      const Value& next = rec::jp_node::next(*link);
      link = next.is_null() ? nullptr : &next;
    }
  }
  return true;
}

// Where "@" and "last" may stand; recursion per operand level, chains in a loop.
Value check(const Value& item, int64_t filters, bool subscript) {
  for (const Value* link = &item; link != nullptr;) {
    std::string_view k = kind_of(*link);
    if (k == jp::kTagCurrent && filters == 0) {
      return json_detail::error("42601", "@ is not allowed in root expressions");
    }
    if (k == jp::kTagLast && !subscript) {
      return json_detail::error("42601", "LAST is allowed only in array subscripts");
    }
    std::vector<const Value*> operands;
    operands_of(*link, operands);
    for (const Value* o : operands) {
      // Both contexts are inherited downward. Operands of a filter may use "@", those of an index
      // may use "last", and so may anything nested deeper, as in $[$.n ? (@ < last)].
      Value e = check(*o, filters + (k == jp::kTagFilter ? 1 : 0), subscript || k == jp::kTagIndex);
      if (!e.is_null()) return e;
    }
    const Value& next = rec::jp_node::next(*link);
    link = next.is_null() ? nullptr : &next;
  }
  return Value();
}

// Yields a list of the strict flag and the root node. Lax is the default when no mode word leads
// the text, and a predicate such as $.a == 1 is accepted as the whole path.
Value Parser::parse() {
  bool strict = false;
  if (is_word("strict")) {
    adv();
    strict = true;
  } else if (is_word("lax")) {
    adv();
  }
  Result root = p_or();
  // Tokens left after a complete expression, as in "$ $", are an error.
  if (!failed() && tok().kind != TokenKind::Eof) fail();
  if (failed()) return json_detail::fail_with(error_);
  // This must come before check(), which recurses per operand level and relies on the depth being
  // bounded.
  if (!within_nesting(root.item)) return json_detail::depth_exceeded();
  Value e = check(root.item, 0, false);
  if (!e.is_null()) return json_detail::fail_with(e);
  return json_detail::ok(Value::list({Value::boolean(strict), root.item}));
}

}  // namespace

// Turns the path's flag letters into the mode text given to f_rx_compile. "n" is added when "s" is
// absent and "a" when "m" is present, so "" gives "n", "s" gives "", and "im" gives "ina". With
// "q", both "s" and "m" are ignored: "smq" gives "q".
Value f_ty_jp_regex_mode(const Value& flags) {
  std::string_view f = rt::r_text(flags).text_view();
  auto has = [&](char c) { return f.find(c) != std::string_view::npos; };
  std::string mode;
  if (has('i')) mode += 'i';
  if (has('q')) {
    mode += 'q';
  } else {
    if (!has('s')) mode += 'n';
    if (has('m')) mode += 'a';
  }
  return Value::text(mode);
}

// The whole text is lexed before parsing starts, so a lexical error near the end is reported ahead
// of a syntax error near the beginning. Empty text yields just the Eof token and fails as a syntax
// error at end of input.
Value f_ty_jp_parse(const Value& text) {
  std::vector<Token> tokens;
  Value e = json_path::lex(rt::r_text(text).text_view(), tokens);
  if (!e.is_null()) return json_detail::fail_with(e);
  Parser parser(std::move(tokens));
  return parser.parse();
}

}  // namespace pg_library
