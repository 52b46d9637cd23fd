// The expression grammar: twelve precedence levels from OR (0) down to a
// primary with its postfix operators (11). Every entry at level 0 and every
// self-nesting prefix (NOT, unary minus, the AT TIME ZONE operand) is one
// nesting step, so the depth of the descent is bounded by limits.h.
#include <array>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

constexpr std::array<std::string_view, 36> kOtherOps = {
    "||", "->", "->>", "#>", "#>>", "@>", "<@", "&&", "?", "?|", "?&", "#-", "@?", "@@", "~", "~*",
    "!~", "!~*", "<<", ">>", "&<", "&>", "-|-", "<->", "~=", "<^", ">^", "?-", "?-|", "?||", "?#", "#",
    "~~", "~~*", "!~~", "!~~*"};

bool is_one_of(const Token& t, std::initializer_list<std::string_view> ops) {
  if (t.kind != TokenKind::Op) return false;
  for (auto op : ops)
    if (f_ps_same_text(t.value.text_view(), op)) return true;
  return false;
}

Value level(ParserState& s, int n);

// A left-associative chain of the given operators over operands at `next`.
[[gnu::noinline]] Value chain(ParserState& s, std::initializer_list<std::string_view> ops, int next) {
  Value left = level(s, next);
  while (!f_ps_has_error(s) && is_one_of(f_ps_tok(s), ops)) {
    const Token& op = f_ps_advance(s);
    Value right = level(s, next);
    left = tree::op::make(op.value, left, right, integer(op.position));
  }
  return left;
}

// Operands of an AND or OR chain past which it is built balanced, each
// connective marked so: every later stage walks a connective's operands by
// recursion, so a chain of thousands (as generated queries write them)
// must not be as deep. Shorter chains keep the left-deep form.
constexpr size_t kFlatChain = 64;

// A connective's word and where it stands.
struct Joint {
  Value word;
  int64_t position;
};

// The connectives over operands [from, to), split at the middle; joints[i]
// stands between operands i and i + 1.
Value balanced(const std::vector<Value>& operands, const std::vector<Joint>& joints, size_t from, size_t to) {
  if (to - from == 1) return operands[from];
  size_t middle = from + (to - from) / 2;
  Value left = balanced(operands, joints, from, middle);
  Value right = balanced(operands, joints, middle, to);
  const Joint& j = joints[middle - 1];
  return tree::bool_op::make_long(j.word, left, right, integer(j.position), boolean(true));
}

[[gnu::noinline]] Value word_chain(ParserState& s, std::string_view word, int next) {
  Value left = level(s, next);
  size_t flat = 0;  // connectives built left-deep
  std::vector<Value> operands;
  std::vector<Joint> joints;
  while (!f_ps_has_error(s) && f_ps_is_kw(s, word)) {
    const Token& t = f_ps_advance(s);  // its value is the word's shared text
    Joint joint{t.value, t.position};
    Value right = level(s, next);
    if (operands.empty() && flat + 2 <= kFlatChain) {
      left = tree::bool_op::make(joint.word, left, right, integer(joint.position));
      ++flat;
      continue;
    }
    if (operands.empty()) {
      // Long after all: the chain so far is taken apart into its operands
      // and connectives.
      operands.resize(flat + 1);
      joints.resize(flat);
      Value at = left;
      for (size_t i = flat; i > 0; --i) {
        operands[i] = tree::bool_op::right(at);
        joints[i - 1] = Joint{rt::item_at(at, tree::kTagSlot), tree::bool_op::position(at).as_native()};
        at = tree::bool_op::left(at);
      }
      operands[0] = at;
    }
    operands.push_back(std::move(right));
    joints.push_back(std::move(joint));
  }
  if (operands.empty() || f_ps_has_error(s)) return left;
  return balanced(operands, joints, 0, operands.size());
}

[[gnu::noinline]] Value is_level(ParserState& s) {
  Value left = level(s, 4);
  while (!f_ps_has_error(s)) {
    const Token& t = f_ps_tok(s);
    if (t.kind != TokenKind::Word) return left;
    std::string_view w = t.value.text_view();
    if (w == "isnull" || w == "notnull") {
      int64_t p = f_ps_advance(s).position;
      left = tree::isnull::make(left, boolean(w == "notnull"), integer(p));
      continue;
    }
    if (w != "is") return left;
    int64_t p = f_ps_advance(s).position;
    bool negated = f_ps_accept_kw(s, "not");
    if (f_ps_accept_kw(s, "null") || f_ps_accept_kw(s, "unknown")) {
      left = tree::isnull::make(left, boolean(negated), integer(p));
    } else if (f_ps_is_kw(s, "true") || f_ps_is_kw(s, "false")) {
      bool truth = f_ps_is_kw(s, "true");
      f_ps_advance(s);
      left = tree::istruth::make(left, boolean(truth), boolean(negated), integer(p));
    } else if (f_ps_accept_kw(s, "json")) {
      std::string_view kind = "value";
      for (std::string_view k : {"value", "array", "object", "scalar"})
        if (f_ps_accept_kw(s, k)) kind = k;
      bool unique = false;
      if (f_ps_accept_kw(s, "with")) {
        f_ps_expect_kw(s, "unique");
        f_ps_accept_kw(s, "keys");
        unique = true;
      } else if (f_ps_accept_kw(s, "without")) {
        f_ps_expect_kw(s, "unique");
        f_ps_accept_kw(s, "keys");
      }
      left = tree::isjson::make(left, text(kind), boolean(negated), boolean(unique), integer(p));
    } else if (f_ps_accept_kw(s, "distinct")) {
      f_ps_expect_kw(s, "from");
      Value right = level(s, 4);
      left = tree::distinct::make(left, right, boolean(negated), integer(p));
    } else {
      f_ps_fail_here(s);
    }
  }
  return left;
}

[[gnu::noinline]] Value comparison_level(ParserState& s) {
  Value left = level(s, 5);
  if (f_ps_has_error(s) || !is_one_of(f_ps_tok(s), {"=", "<", ">", "<=", ">=", "<>", "!="})) return left;
  const Token& op_token = f_ps_advance(s);
  int64_t p = op_token.position;
  Value op = op_token.value.text_view() == "!=" ? "<>"_tag : op_token.value;
  const Token& q = f_ps_tok(s);
  if (q.kind == TokenKind::Word &&
      (q.value.text_view() == "any" || q.value.text_view() == "some" || q.value.text_view() == "all")) {
    Value quantifier = f_ps_advance(s).value;
    f_ps_expect_op(s, "(");
    Value right;
    if (f_ps_is_kw(s, "select") || f_ps_is_kw(s, "values") || f_ps_is_kw(s, "with")) {
      right = tree::subquery::make(f_ps_select(s), integer(p));
    } else {
      right = f_ps_expr(s);
    }
    f_ps_expect_op(s, ")");
    return tree::quant::make(op, quantifier, left, right, integer(p));
  }
  Value right = level(s, 5);
  return tree::op::make(op, left, right, integer(p));
}

[[gnu::noinline]] Value pattern_operand_escape(ParserState& s, Value& escape) {
  Value pattern = level(s, 6);
  if (f_ps_accept_kw(s, "escape")) escape = level(s, 6);
  return pattern;
}

[[gnu::noinline]] Value pattern_level(ParserState& s) {
  Value left = level(s, 6);
  if (f_ps_has_error(s)) return Value();
  bool negated = false;
  if (f_ps_is_kw(s, "not") &&
      (f_ps_is_kw_at(s, 1, "like") || f_ps_is_kw_at(s, 1, "ilike") || f_ps_is_kw_at(s, 1, "between") ||
       f_ps_is_kw_at(s, 1, "in") || (f_ps_is_kw_at(s, 1, "similar") && f_ps_is_kw_at(s, 2, "to")))) {
    f_ps_advance(s);
    negated = true;
  }
  int64_t p = f_ps_tok(s).position;
  if (f_ps_is_kw(s, "similar") && f_ps_is_kw_at(s, 1, "to")) {
    f_ps_advance(s);
    f_ps_advance(s);
    Value escape;
    Value pattern = pattern_operand_escape(s, escape);
    return tree::similar::make(left, pattern, boolean(negated), escape, integer(p));
  }
  if (f_ps_is_kw(s, "like") || f_ps_is_kw(s, "ilike")) {
    bool insensitive = f_ps_is_kw(s, "ilike");
    f_ps_advance(s);
    Value escape;
    Value pattern = pattern_operand_escape(s, escape);
    return tree::like::make(left, pattern, boolean(negated), boolean(insensitive), escape, integer(p));
  }
  if (f_ps_accept_kw(s, "between")) {
    f_ps_accept_kw(s, "asymmetric");
    Value lower = level(s, 6);
    f_ps_expect_kw(s, "and");
    Value upper = level(s, 6);
    return tree::between::make(left, lower, upper, boolean(negated), integer(p));
  }
  if (f_ps_accept_kw(s, "in")) {
    f_ps_expect_op(s, "(");
    if (f_ps_is_kw(s, "select") || f_ps_is_kw(s, "values")) {
      Value query = f_ps_select(s);
      f_ps_expect_op(s, ")");
      return tree::insub::make(left, query, boolean(negated), integer(p));
    }
    Value items = empty();
    do {
      append(items, f_ps_expr(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    return tree::in_list::make(left, items, boolean(negated), integer(p));
  }
  return left;
}

// A name part that may be any word, as after a qualifying ".".
bool name_part(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Ident; }

// COLLATE [pg_catalog.]name. Text compares in code-point order whatever the
// collation, so only the collations of that order are known and the clause
// leaves no trace in the tree; any other name is 42704.
bool collation(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  if (f_ps_is_kw(s, "pg_catalog") && f_ps_op_at(s, 1, ".")) {
    f_ps_advance(s);
    f_ps_advance(s);
  }
  const Token& t = f_ps_tok(s);
  if (!name_part(t)) {
    f_ps_fail(s, t);
    return false;
  }
  std::string_view name = t.value.text_view();
  if (!f_ps_known_collation(name)) {
    f_ps_error(s, "42704", f_ps_collation_missing(name), position);
    return false;
  }
  f_ps_advance(s);
  return true;
}

[[gnu::noinline]] Value postfix_level(ParserState& s) {
  Value tree = f_ps_primary(s);
  while (!f_ps_has_error(s)) {
    if (f_ps_is_op(s, "::")) {
      int64_t p = f_ps_advance(s).position;
      Value type = f_ps_typename(s);
      tree = tree::cast::make(tree, type, integer(p));
    } else if (f_ps_is_op(s, "[")) {
      int64_t p = f_ps_tok(s).position;
      Value items = f_ps_subscripts(s);
      tree = tree::subscript::make(tree, items, integer(p));
    } else if (f_ps_is_kw(s, "collate")) {
      if (!collation(s)) return Value();
    } else if (f_ps_is_kw(s, "at") && f_ps_is_kw_at(s, 1, "time") && f_ps_is_kw_at(s, 2, "zone")) {
      int64_t p = f_ps_advance(s).position;
      f_ps_advance(s);
      f_ps_advance(s);
      Nesting nest(s);
      if (!nest.ok()) return Value();
      Value zone = level(s, 11);
      tree = tree::atzone::make(tree, zone, integer(p));
    } else {
      return tree;
    }
  }
  return tree;
}

// Whether the expression ahead is one operand token that ",", ")", ";" or
// the end follows (a list item, an argument): no level takes those, so the
// primary alone is the expression, read without the descent through every
// level. NOT and CASE start forms that read on, and are left to the levels.
bool lone_operand(const ParserState& s) {
  const Token& t = f_ps_tok(s);
  switch (t.kind) {
    case TokenKind::Int:
    case TokenKind::Num:
    case TokenKind::Str:
    case TokenKind::Param:
    case TokenKind::Ident: break;
    case TokenKind::Word:
      if (f_ps_word_is(t, "not") || f_ps_word_is(t, "case")) return false;
      break;
    default: return false;
  }
  size_t i = s.index + 1;
  if (i >= s.tokens.size()) return false;
  const Token& next = s.tokens[i];
  return next.kind == TokenKind::Eof || f_ps_op_is(next, ",") || f_ps_op_is(next, ")") || f_ps_op_is(next, ";");
}

[[gnu::noinline]] Value or_level(ParserState& s) {
  Nesting nest(s);
  if (!nest.ok()) return Value();
  if (lone_operand(s)) return f_ps_primary(s);
  return word_chain(s, "or", 1);
}

[[gnu::noinline]] Value not_level(ParserState& s) {
  if (!f_ps_is_kw(s, "not")) return level(s, 3);
  int64_t p = f_ps_advance(s).position;
  Nesting nest(s);
  if (!nest.ok()) return Value();
  Value operand = level(s, 2);
  return tree::not_op::make(operand, integer(p));
}

// OPERATOR([pg_catalog.]op), the spelled-out form clients such as psql
// write: the operator itself, at the level of the other operators. Its text
// (with "!=" read as "<>"), or null after a syntax error.
Value operator_form(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_op(s, "(");
  if (f_ps_is_kw(s, "pg_catalog") && f_ps_op_at(s, 1, ".")) {
    f_ps_advance(s);
    f_ps_advance(s);
  }
  const Token& t = f_ps_tok(s);
  if (f_ps_has_error(s) || t.kind != TokenKind::Op || f_ps_op_is(t, "(") || f_ps_op_is(t, ")") ||
      f_ps_op_is(t, ",") || f_ps_op_is(t, ";")) {
    return f_ps_fail(s, t);
  }
  Value op = f_ps_op_is(t, "!=") ? "<>"_tag : t.value;
  f_ps_advance(s);
  if (!f_ps_expect_op(s, ")")) return Value();
  return op;
}

bool operator_form_ahead(const ParserState& s) { return f_ps_is_kw(s, "operator") && f_ps_op_at(s, 1, "("); }

[[gnu::noinline]] Value other_op_level(ParserState& s) {
  Value left = level(s, 7);
  while (!f_ps_has_error(s) && (f_ps_other_op(s) || operator_form_ahead(s))) {
    int64_t position = f_ps_tok(s).position;
    Value op = f_ps_other_op(s) ? f_ps_advance(s).value : operator_form(s);
    if (f_ps_has_error(s)) return Value();
    Value right = level(s, 7);
    std::string_view name = op.is_text() ? op.text_view() : std::string_view();
    if (name.find("~~") != std::string_view::npos) {
      // The operator spellings of LIKE and ILIKE, as views and dumps print them.
      bool negated = name.front() == '!', insensitive = name.back() == '*';
      left = tree::like::make(left, right, boolean(negated), boolean(insensitive), Value(), integer(position));
    } else {
      left = tree::op::make(op, left, right, integer(position));
    }
  }
  return left;
}

[[gnu::noinline]] Value sign_level(ParserState& s) {
  if (!f_ps_is_op(s, "-") && !f_ps_is_op(s, "+")) return postfix_level(s);
  bool minus = f_ps_is_op(s, "-");
  int64_t p = f_ps_advance(s).position;
  Nesting nest(s);
  if (!nest.ok()) return Value();
  Value operand = level(s, 10);
  if (!minus) return has_tag(operand, tree::lit::kTag) ? tree::plus::make(operand, integer(p)) : operand;
  if (f_ps_has_error(s)) return Value();
  return f_ps_negate(operand, p);
}

Value level(ParserState& s, int n) {
  if (f_ps_has_error(s)) return Value();
  switch (n) {
    case 0: return or_level(s);
    case 1: return word_chain(s, "and", 2);
    case 2: return not_level(s);
    case 3: return is_level(s);
    case 4: return comparison_level(s);
    case 5: return pattern_level(s);
    case 6: return other_op_level(s);
    case 7: return chain(s, {"+", "-"}, 8);
    case 8: return chain(s, {"*", "/", "%"}, 9);
    case 9: return chain(s, {"^"}, 10);
    case 10: return sign_level(s);
    default: return postfix_level(s);
  }
}

}  // namespace

Value f_ps_expr(ParserState& s) { return level(s, 0); }

Value f_ps_expr_text(const Value& text) {
  LexResult lexed = lex(text);
  if (!lexed.error.is_null()) return Value();
  ParserState s = f_ps_new(std::move(lexed.tokens), text);
  Value tree = f_ps_expr(s);
  if (f_ps_has_error(s) || f_ps_tok(s).kind != TokenKind::Eof) return Value();
  return tree;
}

Value f_ps_expr_level(ParserState& s, int n) { return level(s, n); }

bool f_ps_other_op(const ParserState& s) {
  const Token& t = f_ps_tok(s);
  if (t.kind != TokenKind::Op) return false;
  for (auto op : kOtherOps)
    if (f_ps_same_text(t.value.text_view(), op)) return true;
  return false;
}

Value f_ps_negate(const Value& tree, int64_t position) {
  if (has_tag(tree, tree::lit::kTag) && tree.items().size() == tree::lit::kSize) {
    const Value& kind = tree::lit::kind(tree);
    const Value& v = tree::lit::value(tree);
    if (kind.text_view() == "int") return tree::lit::make("int"_tag, rt::negate(v), integer(position));
    if (kind.text_view() == "num" && v.is_list() && v.items().size() == 2) {
      Value pair = rec::numeric::make(rt::negate(rec::numeric::unscaled(v)), rec::numeric::scale(v));
      return tree::lit::make("num"_tag, pair, integer(position));
    }
  }
  return tree::neg::make(tree, integer(position));
}

}  // namespace pg_library
