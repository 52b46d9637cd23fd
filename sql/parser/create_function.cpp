// CREATE [OR REPLACE] FUNCTION and PROCEDURE, and the argument list that
// DROP, ALTER and GRANT read as well. Only what changes the stored routine
// is kept: name, arguments, result, language, volatility, strictness, body,
// the planner hints pg_proc shows (PARALLEL, COST, ROWS, LEAKPROOF), and
// whether it runs with its definer's rights (SECURITY DEFINER), which must
// never be lost. A body is kept as text; nothing here parses it.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

std::string lower_ascii(std::string_view w) {
  std::string out(w);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_argument_type(const ParserState& s) {
  return f_ps_is_op(s, ",") || f_ps_is_op(s, ")") || f_ps_is_kw(s, "default") || f_ps_is_op(s, "=");
}

Value returns_clause(ParserState& s, bool& strict) {
  if (f_ps_is_kw(s, "null")) {
    f_ps_advance(s);
    f_ps_expect_kw(s, "on");
    f_ps_expect_kw(s, "null");
    f_ps_expect_kw(s, "input");
    strict = true;
    return Value();
  }
  if (f_ps_accept_kw(s, "setof")) return tree::function_result::make("setof"_tag, f_ps_typename(s));
  if (f_ps_accept_kw(s, "table")) {
    f_ps_expect_op(s, "(");
    Value columns = empty();
    do {
      Value name = f_ps_name(s);
      append(columns, tree::result_column::make(name, f_ps_typename(s)));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    return tree::function_result::make("table"_tag, columns);
  }
  return tree::function_result::make("type"_tag, f_ps_typename(s));
}

// Where the text of a string literal starts in the statement, when its
// characters map back to the literal: a dollar quote, or a plain quote
// (whose quotes are doubled); start 0 for any other literal. Errors inside
// a body are reported there.
Value literal_start(ParserState& s, const Token& t) {
  const Value token_text = f_ps_token_text(s, t);
  std::string_view source = token_text.text_view();
  size_t open = 0;
  if (!source.empty() && source[0] == '$') {
    open = source.find('$', 1) + 1;
  } else if (!source.empty() && source[0] == '\'') {
    open = 1;
  } else {
    return tree::body_origin::make(integer(0), integer(0));
  }
  size_t length = t.value.text_object().points;
  bool doubled = source[0] == '\'';
  if (doubled) {
    for (char c : t.value.text_view()) length += c == '\'' ? 1 : 0;
  }
  if (t.length != length + 2 * open) return tree::body_origin::make(integer(0), integer(0));
  return tree::body_origin::make(integer(t.position + static_cast<int64_t>(open)), integer(doubled ? 1 : 0));
}

// SECURITY's mode: DEFINER or INVOKER, as words.
Value security_mode(ParserState& s) {
  if (!f_ps_is_kw(s, "definer") && !f_ps_is_kw(s, "invoker")) return f_ps_fail_here(s);
  return f_ps_advance(s).value;
}

// The number after COST or ROWS, signed, as its text.
Value option_number(ParserState& s) {
  std::string sign;
  if (f_ps_is_op(s, "-") || f_ps_is_op(s, "+")) sign = f_ps_advance(s).value.text_view() == "-" ? "-" : "";
  const Token& t = f_ps_tok(s);
  if (t.kind != TokenKind::Int && t.kind != TokenKind::Num) return f_ps_fail_here(s);
  return text(sign + std::string(f_ps_token_text(s, f_ps_advance(s)).text_view()));
}

}  // namespace

Value f_ps_func_args(ParserState& s) {
  Value args = empty();
  // An argument takes back the error of its first attempt, so none is read
  // once an error is recorded.
  if (!f_ps_expect_op(s, "(") || f_ps_accept_op(s, ")")) return args;
  do {
    append(args, f_ps_func_arg(s));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return args;
}

Value f_ps_func_arg(ParserState& s) {
  std::string_view mode = "i";
  if (f_ps_accept_kw(s, "in")) {
    if (f_ps_accept_kw(s, "out")) mode = "b";
  } else if (f_ps_accept_kw(s, "out")) {
    mode = "o";
  } else if (f_ps_accept_kw(s, "inout")) {
    mode = "b";
  } else if (f_ps_accept_kw(s, "variadic")) {
    mode = "v";
  }
  Value name;
  size_t kept = s.index;
  Value type = f_ps_typename(s);
  if (f_ps_has_error(s) || !ends_argument_type(s)) {
    s.index = kept;
    s.error = Value();
    name = f_ps_name(s);
    type = f_ps_typename(s);
  }
  Value default_tree;
  Value default_text;
  if (!f_ps_has_error(s) && (f_ps_accept_kw(s, "default") || f_ps_accept_op(s, "="))) {
    size_t from = s.index;
    default_tree = f_ps_expr(s);
    default_text = f_ps_source(s, from, s.index);
  }
  return tree::function_argument::make(text(mode), name, type, default_tree, default_text);
}

Value f_ps_create_function(ParserState& s, bool or_replace, std::string_view kind) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_created_name(s);
  Value args = f_ps_has_error(s) ? empty() : f_ps_func_args(s);
  Value result;
  Value language;
  std::string_view volatility = "v";
  bool strict = false;
  bool definer = false;
  Value body, body_start;
  Value parallel, cost, rows, leakproof;
  bool link_symbol = false;
  while (!f_ps_has_error(s)) {
    const Token& t = f_ps_tok(s);
    if (t.kind != TokenKind::Word) break;
    std::string_view w = t.value.text_view();
    if (w == "returns") {
      f_ps_advance(s);
      Value r = returns_clause(s, strict);
      if (!r.is_null()) result = r;
    } else if (w == "language") {
      f_ps_advance(s);
      const Token& l = f_ps_tok(s);
      if (l.kind != TokenKind::Word && l.kind != TokenKind::Ident && l.kind != TokenKind::Str) {
        return f_ps_fail_here(s);
      }
      language = text(lower_ascii(f_ps_advance(s).value.text_view()));
    } else if (w == "immutable" || w == "stable" || w == "volatile") {
      f_ps_advance(s);
      volatility = w == "immutable" ? "i" : w == "stable" ? "s" : "v";
    } else if (w == "strict") {
      f_ps_advance(s);
      strict = true;
    } else if (w == "called") {
      f_ps_advance(s);
      f_ps_expect_kw(s, "on");
      f_ps_expect_kw(s, "null");
      f_ps_expect_kw(s, "input");
      strict = false;
    } else if (w == "external" || w == "security") {
      f_ps_advance(s);
      if (w == "external") f_ps_expect_kw(s, "security");
      Value mode = security_mode(s);
      if (f_ps_has_error(s)) break;
      definer = mode.text_view() == "definer";
    } else if (w == "parallel" || w == "leakproof" || w == "not" || w == "cost" || w == "rows") {
      // Options a procedure does not take, refused once their value is
      // read; each may be written once.
      const int64_t at = t.position;
      std::string_view option = w == "not" ? "leakproof" : w;
      Value& slot = option == "parallel"    ? parallel
                    : option == "leakproof" ? leakproof
                    : option == "cost"      ? cost
                                            : rows;
      f_ps_advance(s);
      Value value;
      if (option == "parallel") {
        value = f_ps_name(s);
      } else if (option == "leakproof") {
        if (w == "not") f_ps_expect_kw(s, "leakproof");
        value = boolean(w != "not");
      } else {
        value = option_number(s);
      }
      if (f_ps_has_error(s)) break;
      if (kind == "p") return f_ps_error(s, "42P13", "invalid attribute in procedure definition", at);
      if (!slot.is_null()) return f_ps_error(s, "42601", "conflicting or redundant options", at);
      if (option == "parallel") {
        std::string mode = lower_ascii(value.text_view());
        if (mode != "safe" && mode != "restricted" && mode != "unsafe") {
          return f_ps_error(s, "42601", "parameter \"parallel\" must be SAFE, RESTRICTED, or UNSAFE", 0);
        }
        value = text(mode.substr(0, 1));
      }
      slot = value;
    } else if (w == "as") {
      f_ps_advance(s);
      if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
      body_start = literal_start(s, f_ps_tok(s));
      body = f_ps_advance(s).value;
      if (f_ps_accept_op(s, ",")) {
        if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
        f_ps_advance(s);
        link_symbol = true;
      }
    } else if (w == "return") {
      f_ps_advance(s);
      size_t from = s.index;
      f_ps_expr(s);
      std::string select = "SELECT ";
      select += f_ps_source(s, from, s.index).text_view();
      body = text(select);
      body_start = tree::body_origin::make(integer(0), integer(0));
    } else if (w == "begin") {
      return f_ps_error(s, "0A000", "BEGIN ATOMIC function bodies are not supported by this engine", t.position);
    } else {
      break;
    }
  }
  // A second AS item names a link symbol, which only a C body has; the
  // languages the engine runs take one.
  std::string_view written = language.is_text() ? language.text_view() : "sql";
  if (link_symbol && !f_ps_has_error(s) && (written == "sql" || written == "plpgsql")) {
    return f_ps_error(s, "42P13", "only one AS item needed for language \"" + std::string(written) + "\"", 0);
  }
  return tree::create_function::make(name, args, result, language, text(volatility), boolean(strict), body,
                                     boolean(or_replace), text(kind), integer(p), boolean(definer), body_start,
                                     parallel, cost, rows, leakproof);
}

}  // namespace pg_library
