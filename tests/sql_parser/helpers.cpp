/*
 * Feeds SQL text to the lexer or the parser and turns the outcome into a plain string that a test
 * can compare. Values become text through show and errors through error_text, so the tables of
 * cases share one notation. The single-expression helper drives a parser state by itself, while
 * the script helpers go through f_ps_parse_script and read its error slot before its statements.
 * The round trip adds the printer: parse, print, parse again, compare, print again.
 */
#include "tests/sql_parser/helpers.h"

#include <vector>

#include "sql/parser/parser.h"
#include "tests/sql_parser/printer.h"
#include "value/runtime.h"

namespace sql_parser_test {

std::string show(const rt::Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return "null";
    case rt::Kind::Bool: return v.as_bool() ? "true" : "false";
    case rt::Kind::Int:
    case rt::Kind::Big: return rt::integer_text(v);
    // Quotes inside the text are not escaped, so the identifier a"b is shown as "a"b" with three
    // bare quotes.
    case rt::Kind::Text: return "\"" + std::string(v.text_view()) + "\"";
    case rt::Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const rt::Value& item : v.items()) {
        if (!first) out += ", ";
        first = false;
        out += show(item);
      }
      return out + "]";
    }
    default: return "?";
  }
}

namespace {
std::string error_text(const rt::Value& e) {
  namespace error = pg_library::tree::error;
  return std::string(error::sqlstate(e).text_view()) + " " + std::string(error::message(e).text_view()) + " @" +
         show(error::position(e));
}
}  // namespace

std::string parse_one(std::string_view sql) {
  rt::Value r = pg_library::f_ps_parse_script(rt::Value::text(sql));
  const rt::Value& error = rt::item_at(r, pg_library::tree::script::kError);
  // The error is looked at first, so the statements are read only from a script that parsed.
  if (!error.is_null()) return "error " + error_text(error);
  const rt::Value& statements = rt::item_at(r, pg_library::tree::script::kStatements);
  if (statements.items().size() != 1) return "statements: " + std::to_string(statements.items().size());
  return show(pg_library::tree::statement::tree(statements.items().front()));
}

namespace {
// Equal in shape, texts, booleans and nulls; integers may differ.
bool same_apart_from_integers(const rt::Value& a, const rt::Value& b) {
  // Integer literals match here whatever their values, just as positions do; only the second
  // printing in round_trip tells 1 from 2.
  if (a.is_int() && b.is_int()) return true;
  if (a.kind() != b.kind()) return false;
  if (!a.is_list()) return rt::deep_equal(a, b);
  if (a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i) {
    if (!same_apart_from_integers(a.items()[i], b.items()[i])) return false;
  }
  return true;
}
}  // namespace

std::string round_trip(std::string_view sql) {
  rt::Value r = pg_library::f_ps_parse_script(rt::Value::text(sql));
  if (!rt::item_at(r, pg_library::tree::script::kError).is_null()) return "";
  for (const rt::Value& statement : rt::item_at(r, pg_library::tree::script::kStatements).items()) {
    const rt::Value& tree = rt::item_at(statement, pg_library::tree::statement::kTree);
    std::string printed = print_statement(tree);
    rt::Value again = pg_library::f_ps_parse_script(rt::Value::text(printed));
    const rt::Value& error = rt::item_at(again, pg_library::tree::script::kError);
    if (!error.is_null()) return "printed «" + printed + "» fails: " + show(error);
    const rt::Value& statements = rt::item_at(again, pg_library::tree::script::kStatements);
    if (statements.items().size() != 1) return "printed «" + printed + "» is not one statement";
    const rt::Value& back = pg_library::tree::statement::tree(statements.items().front());
    if (!same_apart_from_integers(tree, back)) return "printed «" + printed + "» parses to " + show(back);
    // The tree comparison skips integers, so a changed integer literal or type modifier would go
    // unseen without this step. Printing the second tree brings those values out as text.
    std::string reprinted = print_statement(back);
    if (reprinted != printed) return "printed «" + printed + "» prints again as «" + reprinted + "»";
  }
  return "";
}

std::string script_error(std::string_view sql) {
  rt::Value r = pg_library::f_ps_parse_script(rt::Value::text(sql));
  const rt::Value& error = rt::item_at(r, pg_library::tree::script::kError);
  return error.is_null() ? "ok" : error_text(error);
}

}  // namespace sql_parser_test

namespace sql_parser_test {

std::string parse_expr(std::string_view sql) {
  rt::Value source = rt::Value::text(sql);
  pg_library::LexResult lexed = pg_library::lex(source);
  if (!lexed.error.is_null()) return "error " + error_text(lexed.error);
  pg_library::ParserState s = pg_library::f_ps_new(std::move(lexed.tokens), source);
  rt::Value tree = pg_library::f_ps_expr(s);
  // The expression grammar stops at the first token it cannot use without calling that an error.
  // Turning leftover input into a failure keeps a half-read text from passing as a tree.
  if (!pg_library::f_ps_has_error(s) && pg_library::f_ps_tok(s).kind != pg_library::TokenKind::Eof) {
    pg_library::f_ps_fail_here(s);
  }
  if (pg_library::f_ps_has_error(s)) return "error " + error_text(s.error);
  return show(tree);
}

std::string tokens(std::string_view sql) {
  rt::Value r = pg_library::f_lx_lex(rt::Value::text(sql));
  std::string out;
  namespace token = pg_library::tree::token;
  for (const rt::Value& t : pg_library::tree::lex_result::tokens(r).items()) {
    // A token without a value, such as the end of input, is shown with null.
    if (!out.empty()) out += ' ';
    out += std::string(token::kind(t).text_view()) + ":" + show(token::value(t)) + "@" + show(token::position(t));
  }
  const rt::Value& error = pg_library::tree::lex_result::error(r);
  // The tokens read before the error stay in the output, and a space is put between only when
  // there are some.
  if (!error.is_null()) out += (out.empty() ? "" : " ") + std::string("error ") + error_text(error);
  return out;
}

}  // namespace sql_parser_test
