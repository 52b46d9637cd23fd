// Primary expressions: literals, parameters, parenthesised forms, column
// references, calls (with DISTINCT, ORDER BY, FILTER and named arguments),
// CASE, CAST, EXISTS, arrays, the SQL value functions, EXTRACT, the keyword
// call forms of TRIM, POSITION, SUBSTRING and OVERLAY, and typed literals.
// Window calls and time with time zone are refused as the engine lacks them.
#include <algorithm>
#include <array>
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// The words are compared whole and in lower case, as the lexer hands them over. The array's size
// is written out, so a new word needs the count raised with it: too low a count does not compile,
// too high a one leaves empty entries at the end.
constexpr std::array<std::string_view, 23> kTypeLiteralWords = {
    "int",     "integer", "int2",  "int4", "int8", "bigint",    "smallint", "text",  "varchar", "boolean", "bool", "numeric",
    "decimal", "bytea",   "date",  "time", "timestamp", "timestamptz", "interval", "uuid", "json", "jsonb", "jsonpath"};

// Looks at the current token and consumes nothing, so the caller can still read the same text as
// an expression.
bool starts_query(const ParserState& s) {
  return f_ps_is_kw(s, "select") || f_ps_is_kw(s, "values") || f_ps_is_kw(s, "with");
}

// Builds the node for the forms that SQL spells with keywords, in the slot order f_ps_func_call
// uses: name, arguments, star, distinct, position. Star and distinct are false, and the optional
// ORDER BY and FILTER slots are left off.
Value short_func(std::string_view name, Value args, int64_t position) {
  return tree::func::make(word(name), std::move(args), boolean(false), boolean(false), integer(position));
}

Value refuse_window(ParserState& s) {
  return f_ps_error(s, "0A000", "window functions are not supported by this engine", f_ps_tok(s).position);
}

// The token after the first expression decides the result: (1, 2) becomes a row, (x).f a field
// access, (x).* a whole-row expansion, and (x) just x with no node for the parentheses. Failed
// expectations are recorded in the state while a node may still be returned, so callers judge
// success by the state's error and not by the tree.
Value parenthesised(ParserState& s) {
  int64_t p = f_ps_advance(s).position;
  // Only a query directly inside these parentheses is caught here. In ((select 1)) the outer pair
  // reads an expression, which comes back to this function for the inner pair, and the subquery
  // carries the inner position.
  if (starts_query(s)) {
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    return tree::subquery::make(query, integer(p));
  }
  Value first = f_ps_expr(s);
  if (f_ps_is_op(s, ",")) {
    Value items = list({first});
    while (!f_ps_has_error(s) && f_ps_accept_op(s, ",")) append(items, f_ps_expr(s));
    f_ps_expect_op(s, ")");
    return tree::row::make(items, integer(p));
  }
  f_ps_expect_op(s, ")");
  if (!f_ps_has_error(s) && f_ps_is_op(s, ".")) {
    int64_t d = f_ps_advance(s).position;
    if (f_ps_accept_op(s, "*")) return tree::fieldstar::make(first, integer(d));
    Value name = f_ps_any_name(s);
    return tree::field::make(first, name, integer(d));
  }
  return first;
}

Value case_expr(ParserState& s) {
  int64_t p = f_ps_advance(s).position;
  Value operand;
  // The operand stays null for the form CASE WHEN condition, which is how the tree tells it from
  // CASE x WHEN value.
  if (!f_ps_is_kw(s, "when")) operand = f_ps_expr(s);
  Value pairs = empty();
  while (!f_ps_has_error(s) && f_ps_accept_kw(s, "when")) {
    Value condition = f_ps_expr(s);
    f_ps_expect_kw(s, "then");
    Value result = f_ps_expr(s);
    append(pairs, tree::case_pair::make(condition, result));
  }
  // CASE x END reaches this with no pair read and is refused at the END word.
  if (pairs.items().empty()) return f_ps_fail_here(s);
  Value otherwise;
  if (f_ps_accept_kw(s, "else")) otherwise = f_ps_expr(s);
  f_ps_expect_kw(s, "end");
  return tree::case_expr::make(operand, pairs, otherwise, integer(p));
}

// Starts just after an opening bracket, which the caller has consumed and whose position it passes
// in. An inner bracket recurses without the ARRAY word, so ARRAY[[1,2],[3]] becomes an array node
// holding two array nodes. That recursion does not go through f_ps_expr, so it has to take its own
// nesting step.
Value array_items(ParserState& s, int64_t position) {
  Nesting nest(s);
  if (!nest.ok()) return Value();
  Value items = empty();
  // ARRAY[] is accepted and gives a node with an empty item list.
  if (!f_ps_is_op(s, "]")) {
    do {
      if (f_ps_is_op(s, "[")) {
        int64_t p = f_ps_advance(s).position;
        append(items, array_items(s, p));
      } else {
        append(items, f_ps_expr(s));
      }
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  f_ps_expect_op(s, "]");
  return tree::array::make(items, integer(position));
}

// Rewrites the keyword forms into ordinary calls, with the arguments in the order the function
// takes them. A null result without an error means the text is not a keyword form: the index is
// back on the name, and f_ps_primary reads it again as a plain call. That is the way of
// substring(x, 2, 3), whose first argument is parsed and then given up at the comma.
Value special_call(ParserState& s, std::string_view word) {
  size_t saved = s.index;
  int64_t p = f_ps_advance(s).position;
  f_ps_advance(s);  // "("
  if (word == "trim") {
    std::string_view name = "btrim";
    if (f_ps_accept_kw(s, "leading")) {
      name = "ltrim";
    } else if (f_ps_accept_kw(s, "trailing")) {
      name = "rtrim";
    } else {
      f_ps_accept_kw(s, "both");
    }
    Value args = empty();
    // The trimmed string comes first in the call whichever way it was written: trim(leading 'x'
    // from s) becomes ltrim(s, 'x'), trim(from s) becomes btrim(s), and trim(s, 'x') keeps its
    // order as btrim(s, 'x').
    if (f_ps_accept_kw(s, "from")) {
      append(args, f_ps_expr(s));
    } else {
      Value x = f_ps_expr(s);
      if (f_ps_accept_kw(s, "from")) {
        append(args, f_ps_expr(s));
        append(args, x);
      } else {
        append(args, x);
        while (!f_ps_has_error(s) && f_ps_accept_op(s, ",")) append(args, f_ps_expr(s));
      }
    }
    f_ps_expect_op(s, ")");
    return short_func(name, args, p);
  }
  if (word == "position") {
    // A full expression could take IN as the membership operator, so the operands are read at a
    // tighter level that leaves the word for the test below.
    Value x = f_ps_expr_level(s, 6);
    if (f_ps_accept_kw(s, "in")) {
      Value y = f_ps_expr_level(s, 6);
      f_ps_expect_op(s, ")");
      // The operands swap places: position('b' in 'abc') becomes strpos('abc', 'b').
      return short_func("strpos", list({y, x}), p);
    }
  } else if (word == "substring") {
    Value x = f_ps_expr(s);
    Value args;
    if (f_ps_accept_kw(s, "similar")) {
      Value pattern = f_ps_expr(s);
      f_ps_expect_kw(s, "escape");
      Value escape = f_ps_expr(s);
      args = list({x, pattern, escape});
    } else if (f_ps_accept_kw(s, "from")) {
      args = list({x, f_ps_expr(s)});
      if (f_ps_accept_kw(s, "for")) append(args, f_ps_expr(s));
    } else if (f_ps_accept_kw(s, "for")) {
      Value length = f_ps_expr(s);
      // FOR without FROM starts at the first character, so substring(x for 3) becomes substring(x,
      // 1, 3). The made-up literal has no text of its own and takes the position of the call. FROM
      // may also follow FOR and then replaces it.
      Value start = tree::lit::make("int"_tag, integer(1), integer(p));
      if (f_ps_accept_kw(s, "from")) start = f_ps_expr(s);
      args = list({x, start, length});
    }
    if (!args.is_null()) {
      f_ps_expect_op(s, ")");
      return short_func("substring", args, p);
    }
  } else if (word == "overlay") {
    Value x = f_ps_expr(s);
    if (f_ps_accept_kw(s, "placing")) {
      Value replacement = f_ps_expr(s);
      f_ps_expect_kw(s, "from");
      Value args = list({x, replacement, f_ps_expr(s)});
      if (f_ps_accept_kw(s, "for")) append(args, f_ps_expr(s));
      f_ps_expect_op(s, ")");
      return short_func("overlay", args, p);
    }
  }
  // Undoes the tokens read, not an error recorded on the way; the caller checks for one before
  // trying another reading.
  s.index = saved;
  return Value();
}

Value value_function(ParserState& s, std::string_view word) {
  const Token& t = f_ps_advance(s);
  if (word == "current_time") {
    return f_ps_error(s, "0A000", "time with time zone is not supported by this engine", t.position);
  }
  if (word == "current_schema" && f_ps_accept_op(s, "(")) f_ps_expect_op(s, ")");
  if (word == "current_date" && f_ps_accept_op(s, "(")) {
    f_ps_signed_int(s);
    f_ps_expect_op(s, ")");
  }
  Value call = short_func(word, none(), t.position);
  // A precision rounds the value as a cast to the type with that precision does.
  const char* typed = word == "current_timestamp" ? "timestamp with time zone"
                      : word == "localtimestamp"  ? "timestamp"
                      : word == "localtime"       ? "time"
                                                  : nullptr;
  // Only the three words with a type name above take a precision: current_timestamp(3) becomes a
  // cast of the plain call to timestamp with time zone with modifier 3.
  if (typed == nullptr || !f_ps_accept_op(s, "(")) return call;
  const Token& precision = f_ps_tok(s);
  if (precision.kind != TokenKind::Int) return f_ps_fail_here(s);
  // Above 6, as PostgreSQL does after its warning, the precision is 6.
  std::string digits(f_ps_token_text(s, precision).text_view());
  // Strips leading zeros but keeps at least one digit: "000" becomes "0" and "007" becomes "7".
  // The text comparison below is then right for a number of any length, since two or more digits
  // already mean more than 6 and a single digit compares as a character.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  Value given = f_ps_advance(s).value;
  Value modifiers = list({digits.size() > 1 || digits > "6" ? integer(6) : given});
  f_ps_expect_op(s, ")");
  Value type = rec::type_name::make(text(typed), modifiers, boolean(false), integer(t.position));
  return tree::cast::make(call, type, integer(t.position));
}

Value extract(ParserState& s) {
  int64_t p = f_ps_advance(s).position;
  f_ps_advance(s);  // "("
  // The field is consumed before its kind is known, so a refusal must name this token and not the
  // current one.
  const Token& field = f_ps_advance(s);
  if (field.kind != TokenKind::Word && field.kind != TokenKind::Ident && field.kind != TokenKind::Str) {
    return f_ps_fail(s, field);
  }
  // A quoted name or string keeps its case, so the field is lowered here: extract('YEAR' from x)
  // and extract(year from x) both pass the string 'year'.
  std::string lower(field.value.text_view());
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  f_ps_expect_kw(s, "from");
  Value source = f_ps_expr(s);
  f_ps_expect_op(s, ")");
  Value field_lit = tree::lit::make("str"_tag, text(lower), integer(field.position));
  return short_func("extract", list({field_lit, source}), p);
}

}  // namespace

bool f_ps_type_literal_word(std::string_view word) noexcept {
  for (auto w : kTypeLiteralWords)
    if (w == word) return true;
  return false;
}

// Reads one operand, choosing by the current token and at most a few tokens after it. The order of
// the word tests matters: the special forms come before the reserved-word check, and calls come
// before typed literals and columns, so each later test sees only what the earlier ones left.
Value f_ps_primary(ParserState& s) {
  const Token& t = f_ps_tok(s);
  switch (t.kind) {
    case TokenKind::Int:
      // The reference t stays on this token while the state moves on, as tokens do not move in
      // their chunks. Its position therefore reads the same whichever argument is evaluated first.
      return tree::lit::make("int"_tag, f_ps_advance(s).value, integer(t.position));
    case TokenKind::Num:
      return tree::lit::make("num"_tag, f_ps_advance(s).value, integer(t.position));
    case TokenKind::Str:
      return tree::lit::make("str"_tag, f_ps_advance(s).value, integer(t.position));
    case TokenKind::Param: {
      int64_t n = t.value.as_native();
      f_ps_advance(s);
      // Keeps the highest number and not a count: $3 followed by $1 leaves 3.
      if (s.max_param < n) s.max_param = n;
      return tree::param::make(integer(n), integer(t.position));
    }
    case TokenKind::Op:
      if (t.value.text_view() == "(") return parenthesised(s);
      return f_ps_fail_here(s);
    case TokenKind::Ident: return f_ps_call_ahead(s) ? f_ps_qualified_call(s) : f_ps_column_ref(s);
    case TokenKind::Eof: return f_ps_fail_here(s);
    case TokenKind::Word: break;
  }
  std::string_view w = t.value.text_view();
  int64_t p = t.position;
  if (w == "null") {
    f_ps_advance(s);
    return tree::lit::make("null"_tag, Value(), integer(p));
  }
  if (w == "true" || w == "false") {
    f_ps_advance(s);
    return tree::lit::make("bool"_tag, boolean(w == "true"), integer(p));
  }
  if (w == "case") return case_expr(s);
  if (w == "cast") {
    f_ps_advance(s);
    f_ps_expect_op(s, "(");
    Value x = f_ps_expr(s);
    f_ps_expect_kw(s, "as");
    Value type = f_ps_typename(s);
    f_ps_expect_op(s, ")");
    return tree::cast::make(x, type, integer(p));
  }
  if (w == "exists") {
    f_ps_advance(s);
    f_ps_expect_op(s, "(");
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    return tree::exists::make(query, integer(p));
  }
  if (w == "array" && f_ps_op_at(s, 1, "[")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return array_items(s, p);
  }
  if (w == "array" && f_ps_op_at(s, 1, "(")) {
    f_ps_advance(s);
    f_ps_advance(s);
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    return tree::arraysub::make(query, integer(p));
  }
  for (std::string_view f : {"current_user", "session_user", "user", "current_role", "current_catalog",
                             "current_schema", "current_timestamp", "current_date", "current_time",
                             "localtimestamp", "localtime"}) {
    if (w == f) return value_function(s, f);
  }
  if (w == "extract" && f_ps_op_at(s, 1, "(")) return extract(s);
  // A reserved word can begin an operand only through the forms tested above; here it is refused
  // instead of being taken for a column or function name.
  if (f_ps_reserved(t)) return f_ps_fail_here(s);
  if ((w == "substring" || w == "position" || w == "trim" || w == "overlay") && f_ps_op_at(s, 1, "(")) {
    Value call = special_call(s, w);
    if (!call.is_null()) return call;
    if (f_ps_has_error(s)) return Value();
  }
  if (f_ps_call_ahead(s)) return f_ps_qualified_call(s);
  // The string must follow at once, so a column named date or text still reaches the column
  // reference below. int '5' becomes a cast of the string '5' to int.
  if (f_ps_type_literal_word(w) && f_ps_tok_kind_at(s) == TokenKind::Str) {
    Value type = f_ps_typename(s);
    const Token& str = f_ps_advance(s);
    Value literal = tree::lit::make("str"_tag, str.value, integer(str.position));
    if (w == "interval" && f_ps_refuse_interval_fields(s)) return Value();
    return tree::cast::make(literal, type, integer(p));
  }
  return f_ps_column_ref(s);
}

Value f_ps_func_call(ParserState& s) {
  const Token& name = f_ps_advance(s);
  int64_t p = name.position;
  f_ps_expect_op(s, "(");
  bool star = false;
  bool distinct = false;
  Value args = none();
  if (f_ps_accept_op(s, "*")) {
    star = true;
  } else if (!f_ps_is_op(s, ")")) {
    if (f_ps_accept_kw(s, "distinct")) {
      distinct = true;
    } else {
      f_ps_accept_kw(s, "all");
    }
    do {
      const Token& first = f_ps_tok(s);
      // A name alone could begin an ordinary expression, so the token after it decides: f(a => 1)
      // and f(a := 1) make a named argument, f(a + 1) a positional one.
      if ((first.kind == TokenKind::Word || first.kind == TokenKind::Ident) &&
          (f_ps_op_at(s, 1, "=>") || f_ps_op_at(s, 1, ":="))) {
        Value arg_name = f_ps_any_name(s);
        f_ps_advance(s);
        Value value = f_ps_expr(s);
        append(args, tree::named_arg::make(arg_name, value, integer(first.position)));
      } else {
        append(args, f_ps_expr(s));
      }
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  Value order;
  if (f_ps_is_kw(s, "order") && f_ps_is_kw_at(s, 1, "by")) {
    f_ps_advance(s);
    f_ps_advance(s);
    order = f_ps_order_list(s);
  }
  f_ps_expect_op(s, ")");
  if (f_ps_has_error(s)) return Value();
  // Tested both here and after FILTER, since OVER may follow either the closing parenthesis or the
  // filter clause.
  if (f_ps_is_kw(s, "over")) return refuse_window(s);
  Value filter;
  if (f_ps_is_kw(s, "filter") && f_ps_op_at(s, 1, "(")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "where");
    filter = f_ps_expr(s);
    f_ps_expect_op(s, ")");
  }
  if (f_ps_is_kw(s, "over")) return refuse_window(s);
  Value node = tree::func::make(name.value, args, boolean(star), boolean(distinct), integer(p));
  // The two slots are added together or not at all, so the filter has a fixed place: with FILTER
  // alone, a null stands in the ORDER BY slot before it.
  if (!order.is_null() || !filter.is_null()) {
    append(node, order);
    append(node, filter);
  }
  return node;
}

// The third token is not checked, only the parenthesis after it. In a.b.c( the token at offset 3
// is a dot, so this answers false. Offset 3 lies within kLookahead, which a streamed script needs.
bool f_ps_call_ahead(const ParserState& s) {
  return f_ps_op_at(s, 1, "(") || (f_ps_op_at(s, 1, ".") && f_ps_op_at(s, 3, "("));
}

Value f_ps_qualified_call(ParserState& s) {
  if (!f_ps_op_at(s, 1, ".")) return f_ps_func_call(s);
  int64_t p = f_ps_tok(s).position;
  Value schema = f_ps_name(s);
  f_ps_advance(s);
  if (f_ps_has_error(s)) return Value();
  // This view points into the text that schema holds, so schema must live as long as it is used.
  std::string_view name = schema.text_view();
  const bool marked = name == "pg_catalog" || name == "public";
  if (!marked && name != "information_schema" && name != "pg_temp") {
    return f_ps_error(s, "3F000", "schema \"" + std::string(name) + "\" does not exist", p);
  }
  Value node = f_ps_func_call(s);
  if (f_ps_has_error(s)) return node;
  // Errors point at the qualified name's start, as PostgreSQL's do.
  node.items()[tree::func::kPosition] = integer(p);
  if (!marked) return node;
  while (node.items().size() < tree::func::kSchema) append(node, Value());
  append(node, schema);
  return node;
}

// The node holds a qualifier and a column: c gives null and c, t.c gives t and c, and t.* gives t
// and the text "*". Of three names the last two are kept, so s.t.c also gives t and c.
Value f_ps_column_ref(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value first = f_ps_any_name(s);
  if (!f_ps_has_error(s) && f_ps_is_op(s, ".") && f_ps_op_at(s, 1, "*")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return tree::col::make(first, "*"_tag, integer(p));
  }
  if (f_ps_has_error(s) || !f_ps_is_op(s, ".")) return tree::col::make(Value(), first, integer(p));
  f_ps_advance(s);
  Value second = f_ps_any_name(s);
  if (f_ps_accept_op(s, ".")) {
    Value third = f_ps_any_name(s);
    return tree::col::make(second, third, integer(p));
  }
  return tree::col::make(first, second, integer(p));
}

// Gives an empty list, not null, when no bracket follows. The slice flag is needed because [2] and
// [2:] both have lower bound 2 and a null upper bound; [:3] has a null lower bound instead.
Value f_ps_subscripts(ParserState& s) {
  Value items = empty();
  while (!f_ps_has_error(s) && f_ps_accept_op(s, "[")) {
    Value lower;
    if (!f_ps_is_op(s, ":")) lower = f_ps_expr(s);
    Value upper;
    bool slice = false;
    if (f_ps_accept_op(s, ":")) {
      slice = true;
      if (!f_ps_is_op(s, "]")) upper = f_ps_expr(s);
    }
    f_ps_expect_op(s, "]");
    append(items, tree::subscript_item::make(lower, upper, boolean(slice)));
  }
  return items;
}

// Expects ORDER BY to be consumed already and reads at least one item. The placement stays null
// when NULLS is not written, so the tree keeps an unstated placement apart from a stated one.
Value f_ps_order_list(ParserState& s) {
  Value items = empty();
  do {
    Value e = f_ps_expr(s);
    bool descending = false;
    if (f_ps_accept_kw(s, "desc")) {
      descending = true;
    } else {
      f_ps_accept_kw(s, "asc");
    }
    Value placement;
    if (f_ps_accept_kw(s, "nulls")) {
      if (f_ps_accept_kw(s, "first")) {
        placement = "first"_tag;
      } else {
        if (!f_ps_accept_kw(s, "last")) f_ps_fail_here(s);
        placement = "last"_tag;
      }
    }
    append(items, tree::order_item::make(e, boolean(descending), placement));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return items;
}

// Takes an optional minus sign and then an integer token, so a plus sign or a decimal number is
// refused at its own position.
Value f_ps_signed_int(ParserState& s) {
  bool minus = f_ps_accept_op(s, "-");
  if (f_ps_tok(s).kind != TokenKind::Int) return f_ps_fail_here(s);
  Value v = f_ps_advance(s).value;
  return minus ? rt::negate(v) : v;
}

}  // namespace pg_library
