// COPY in both option syntaxes: the parenthesised generic list and the
// older keyword options. Old-style and generic options give the same
// records [name, value, position], so the COPY code reads one list whatever
// the syntax; names and values are judged there, not here.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// The "word" tag keeps a bare word apart from a quoted "str", a "num" and a "list", so DELIMITER x
// and DELIMITER 'x' stay distinguishable in the generic list.
Value word_value(std::string_view w) { return tree::copy_value::make("word"_tag, text(w)); }

// Reads one keyword option. A null result means that no option starts here and nothing was
// consumed, which is how the loop in f_ps_copy knows to stop. The view w points into the token and
// is still used after f_ps_advance, so tokens must stay in place while parsing.
Value old_style_option(ParserState& s) {
  const Token& t = f_ps_tok(s);
  if (t.kind != TokenKind::Word) return Value();
  std::string_view w = t.value.text_view();
  int64_t p = t.position;
  // The keyword becomes the value of a format option: CSV gives the same record as FORMAT csv in
  // the generic list.
  if (w == "binary" || w == "csv") {
    f_ps_advance(s);
    return tree::copy_option::make("format"_tag, word_value(w), integer(p));
  }
  if (w == "header" || w == "freeze") {
    f_ps_advance(s);
    return tree::copy_option::make(text(w), Value(), integer(p));
  }
  if (w == "delimiter" || w == "null" || w == "quote" || w == "escape" || w == "encoding") {
    f_ps_advance(s);
    // AS is optional for four of these keywords but is not taken after ENCODING, where it would
    // fail as a missing string.
    if (w != "encoding") f_ps_accept_kw(s, "as");
    return tree::copy_option::make(text(w), f_ps_copy_string(s), integer(p));
  }
  if (w == "force") {
    f_ps_advance(s);
    if (f_ps_accept_kw(s, "quote")) {
      if (f_ps_accept_op(s, "*"))
        return tree::copy_option::make("force_quote"_tag, tree::copy_star::make(), integer(p));
      // These lists hold name_item records, while a list in the generic syntax holds copy_entry
      // records; both pair a value with its position.
      return tree::copy_option::make("force_quote"_tag, tree::copy_value::make("list"_tag, f_ps_copy_columns(s)),
                                     integer(p));
    }
    std::string_view name = "force_null";
    if (f_ps_accept_kw(s, "not")) name = "force_not_null";
    f_ps_expect_kw(s, "null");
    return tree::copy_option::make(text(name), tree::copy_value::make("list"_tag, f_ps_copy_columns(s)), integer(p));
  }
  return Value();
}

}  // namespace

// Only a string literal will do; a word or number here is a syntax error at that token.
Value f_ps_copy_string(ParserState& s) {
  if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
  return tree::copy_value::make("str"_tag, f_ps_advance(s).value);
}

// Reads one or more names separated by commas. Parentheses are left to the caller, because a
// table's column list has them and the FORCE lists do not.
Value f_ps_copy_columns(ParserState& s) {
  Value columns = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    append(columns, tree::name_item::make(name, integer(p)));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return columns;
}

// Reads one name with an optional value. When no value follows, as in HEADER before a comma or
// closing parenthesis, the value stays null and that token is left for f_ps_copy.
Value f_ps_copy_generic(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_any_name(s);
  if (f_ps_has_error(s)) return Value();
  const Token& t = f_ps_tok(s);
  Value value;
  if (t.kind == TokenKind::Str) {
    value = tree::copy_value::make("str"_tag, f_ps_advance(s).value);
  } else if (t.kind == TokenKind::Int || t.kind == TokenKind::Num) {
    value = tree::copy_value::make("num"_tag, f_ps_token_text(s, f_ps_advance(s)));
  } else if (f_ps_is_op(s, "+") || f_ps_is_op(s, "-")) {
    bool minus = f_ps_is_op(s, "-");
    f_ps_advance(s);
    TokenKind k = f_ps_tok(s).kind;
    if (k != TokenKind::Int && k != TokenKind::Num) return f_ps_fail_here(s);
    // The sign is folded into the number's text: -5 gives "-5", while +5 gives "5".
    std::string number = minus ? "-" : "";
    number += f_ps_token_text(s, f_ps_advance(s)).text_view();
    value = tree::copy_value::make("num"_tag, text(number));
  } else if (f_ps_accept_op(s, "*")) {
    value = tree::copy_star::make();
  } else if (f_ps_accept_op(s, "(")) {
    Value entries = empty();
    do {
      const Token& e = f_ps_tok(s);
      Value entry = e.kind == TokenKind::Str ? f_ps_advance(s).value : f_ps_any_name(s);
      append(entries, tree::copy_entry::make(entry, integer(e.position)));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    value = tree::copy_value::make("list"_tag, entries);
  } else if (t.kind == TokenKind::Word || t.kind == TokenKind::Ident) {
    value = word_value(f_ps_advance(s).value.text_view());
  }
  return tree::copy_option::make(name, value, integer(p));
}

// Must be called on the COPY keyword, which it steps over for its position. A null result comes
// with a recorded error, but an error in the options or condition can still return a node, so
// callers must check the parser state and not the result alone.
Value f_ps_copy(ParserState& s) {
  int64_t copy_position = f_ps_advance(s).position;
  Value options = empty();
  Value table;
  int64_t table_position = 0;
  Value columns;
  Value statement;
  bool from = false;
  bool query_form = f_ps_accept_op(s, "(");
  if (query_form) {
    if (f_ps_is_kw(s, "insert")) {
      statement = f_ps_insert(s);
    } else if (f_ps_is_kw(s, "update")) {
      statement = f_ps_update(s);
    } else if (f_ps_is_kw(s, "delete")) {
      statement = f_ps_delete(s);
    } else {
      statement = f_ps_select(s);
    }
    f_ps_expect_op(s, ")");
    if (f_ps_has_error(s)) return Value();
    // A query can only be copied out, so FROM is refused and from stays false.
    f_ps_expect_kw(s, "to");
  } else {
    // The oldest spelling puts BINARY before the table name; it goes first in the same options
    // list.
    if (f_ps_is_kw(s, "binary")) {
      append(options, tree::copy_option::make("format"_tag, word_value("binary"), integer(f_ps_advance(s).position)));
    }
    table_position = f_ps_tok(s).position;
    table = f_ps_qualified_name(s);
    if (!f_ps_has_error(s) && f_ps_accept_op(s, "(")) {
      columns = f_ps_copy_columns(s);
      f_ps_expect_op(s, ")");
    }
    from = f_ps_accept_kw(s, "from");
    if (!from) f_ps_expect_kw(s, "to");
  }
  if (f_ps_has_error(s)) return Value();
  std::string_view kind = f_ps_accept_kw(s, "program") ? "program" : "stdio";
  // The path or command is stepped over and not kept; the node records only "file" or "program".
  if (f_ps_tok(s).kind == TokenKind::Str) {
    f_ps_advance(s);
    if (kind != "program") kind = "file";
  } else {
    // Either word is accepted in either direction, so COPY t FROM STDOUT parses as "stdio" with
    // from set.
    if (!f_ps_is_kw(s, "stdin") && !f_ps_is_kw(s, "stdout")) return f_ps_fail_here(s);
    const Token& stdio = f_ps_advance(s);
    if (kind == "program") return f_ps_error(s, "42601", "STDIN/STDOUT not allowed with PROGRAM", stdio.position);
  }
  if (!query_form && (f_ps_accept_kw(s, "using") || f_ps_is_kw(s, "delimiters"))) {
    // Taken after USING, so the option's position is that of DELIMITERS whether or not USING was
    // written.
    int64_t p = f_ps_tok(s).position;
    f_ps_expect_kw(s, "delimiters");
    append(options, tree::copy_option::make("delimiter"_tag, f_ps_copy_string(s), integer(p)));
  }
  f_ps_accept_kw(s, "with");
  if (f_ps_accept_op(s, "(")) {
    do {
      append(options, f_ps_copy_generic(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
  } else {
    // Old options have no separators. Repeated ones are all appended in written order, and none is
    // dropped here.
    while (!f_ps_has_error(s)) {
      Value option = old_style_option(s);
      if (option.is_null()) break;
      append(options, option);
    }
  }
  Value condition;
  // The direction is not looked at: a WHERE after TO is also read into the node, with from false.
  if (!query_form && !f_ps_has_error(s) && f_ps_accept_kw(s, "where")) condition = f_ps_expr(s);
  return tree::copy::make(table, integer(table_position), columns, statement, boolean(from), text(kind), options,
                          condition, integer(copy_position));
}

}  // namespace pg_library
