// Script parsing and statement dispatch. A script is split into statements
// at top-level semicolons; each statement's first word picks its parser from
// the route table below, and the short utility statements are parsed here.
// The first error, lexical or syntactic, fails the whole script: the result
// then holds only the statements completed before it.
#include <span>
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// ALL is encoded as a null name, the same convention that reset, unlisten and deallocate follow.
Value close_cursor(ParserState& s) {
  f_ps_advance(s);
  if (f_ps_accept_kw(s, "all")) return tree::close_cursor::make(Value());
  return tree::close_cursor::make(f_ps_name(s));
}

// Takes a whole expression after CALL and does not check here that it is a procedure call. The
// position is that of the expression, not of the word CALL.
Value call(ParserState& s) {
  f_ps_advance(s);
  int64_t p = f_ps_tok(s).position;
  Value e = f_ps_expr(s);
  return tree::call::make(e, integer(p));
}

Value refresh(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_kw(s, "materialized");
  f_ps_expect_kw(s, "view");
  bool concurrently = f_ps_accept_kw(s, "concurrently");
  // Taken after CONCURRENTLY is consumed, so that the stored position points at the view's name.
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  // WITH DATA and no clause at all both mean populate; WITH NO DATA is the one form that clears
  // it.
  bool populate = true;
  if (f_ps_accept_kw(s, "with")) {
    if (f_ps_accept_kw(s, "no")) populate = false;
    f_ps_expect_kw(s, "data");
  }
  return tree::refresh::make(name, boolean(populate), integer(p), boolean(concurrently));
}

Value commit(ParserState& s) {
  f_ps_advance(s);
  // WORK and TRANSACTION are alternatives, so the second is tried when the first is absent.
  // "COMMIT WORK TRANSACTION" leaves a word over and fails.
  if (!f_ps_accept_kw(s, "work")) f_ps_accept_kw(s, "transaction");
  return tree::commit::make(f_ps_chain(s));
}

Value savepoint(ParserState& s) {
  f_ps_advance(s);
  return tree::savepoint::make(f_ps_name(s));
}

Value release(ParserState& s) {
  f_ps_advance(s);
  f_ps_accept_kw(s, "savepoint");
  return tree::release::make(f_ps_name(s));
}

Value reset(ParserState& s) {
  f_ps_advance(s);
  if (f_ps_accept_kw(s, "all")) return tree::reset::make(Value());
  if (f_ps_accept_kw(s, "session")) {
    f_ps_expect_kw(s, "authorization");
    // The two-word form is turned into the setting's single name, so later stages see an ordinary
    // reset.
    return tree::reset::make("session_authorization"_tag);
  }
  // RESET TIME ZONE, as SET TIME ZONE DEFAULT.
  if (f_ps_is_kw(s, "time") && f_ps_is_kw_at(s, 1, "zone")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return tree::reset::make("timezone"_tag);
  }
  return tree::reset::make(f_ps_guc_name(s));
}

Value do_block(ParserState& s) {
  f_ps_advance(s);
  Value language;
  // LANGUAGE may stand before or after the body, so it is looked for in both places. It stays null
  // when neither has it.
  if (f_ps_accept_kw(s, "language")) language = f_ps_any_name(s);
  Value body = f_ps_string(s);
  if (f_ps_accept_kw(s, "language")) language = f_ps_any_name(s);
  return tree::do_block::make(body, language);
}

Value listen(ParserState& s) {
  f_ps_advance(s);
  return tree::listen::make(f_ps_name(s));
}

Value unlisten(ParserState& s) {
  f_ps_advance(s);
  // The star is encoded as a null channel, meaning all channels.
  if (f_ps_accept_op(s, "*")) return tree::unlisten::make(Value());
  return tree::unlisten::make(f_ps_name(s));
}

Value notify(ParserState& s) {
  f_ps_advance(s);
  Value channel = f_ps_name(s);
  Value payload = ""_tag;
  if (f_ps_accept_op(s, ",")) {
    // After the comma a string literal is required; a name or number is an error at that token.
    if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
    payload = f_ps_advance(s).value;
  }
  return tree::notify::make(channel, payload);
}

Value maintenance(ParserState& s) {
  // Three words route here: vacuum, analyze and analyse. Anything but vacuum is treated as
  // analyze, which merges the two spellings.
  bool vacuum = f_ps_advance(s).value.text_view() == "vacuum";
  Value options = empty();
  if (f_ps_accept_op(s, "(")) {
    do {
      append(options, f_ps_copy_generic(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
  } else {
    // The old form's keywords, each at most once and in this order.
    static constexpr std::string_view kVacuumWords[] = {"full", "freeze", "verbose", "analyze"};
    static constexpr std::string_view kAnalyzeWords[] = {"verbose"};
    std::span<const std::string_view> words = vacuum ? std::span<const std::string_view>(kVacuumWords)
                                                     : std::span<const std::string_view>(kAnalyzeWords);
    // A single pass over the words in order enforces both rules: once a word has been passed it is
    // not looked for again. In "VACUUM ANALYZE VERBOSE" the pass ends at analyze, and VERBOSE is
    // left for the table check below.
    for (std::string_view w : words) {
      const Token& t = f_ps_tok(s);
      if (!f_ps_word_is(t, w) && !(w == "analyze" && f_ps_word_is(t, "analyse"))) continue;
      // The entry takes the listed word, not the token's text, so ANALYSE is stored as analyze. It
      // has the shape of a copy option with no value.
      append(options, tree::copy_option::make(text(w), Value(), integer(t.position)));
      f_ps_advance(s);
    }
  }
  Value tables = empty();
  Value columns = empty();
  TokenKind k = f_ps_tok(s).kind;
  // Without this check a leftover keyword would be taken for a table name by the test that
  // follows, which accepts every word.
  if (f_ps_reserved(f_ps_tok(s)) || f_ps_join_word(f_ps_tok(s))) return f_ps_fail_here(s);
  // Table names are optional. When none follow, both lists stay empty and the next token is left
  // for the caller.
  if (!f_ps_has_error(s) && (k == TokenKind::Word || k == TokenKind::Ident)) {
    do {
      int64_t p = f_ps_tok(s).position;
      Value name = f_ps_qualified_name(s);
      append(tables, tree::name_item::make(name, integer(p)));
      // Columns runs parallel to tables: "a (x), b" gives one name list and then a null. The null
      // has to be appended, or later lists would pair with the wrong table.
      append(columns, !f_ps_has_error(s) && f_ps_is_op(s, "(") ? f_ps_name_list(s) : Value());
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  return tree::maintenance::make(text(vacuum ? "vacuum" : "analyze"), tables, columns, options);
}

Value discard(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_kw(s, "all");
  return tree::discard::make();
}

// DEALLOCATE [PREPARE] name | ALL; a null name is ALL.
Value deallocate(ParserState& s) {
  f_ps_advance(s);
  TokenKind next = f_ps_tok_kind_at(s);
  // PREPARE is a noise word when a name follows. In "DEALLOCATE prepare" none does, so it is
  // itself the name of the statement to drop.
  if (f_ps_is_kw(s, "prepare") && (next == TokenKind::Word || next == TokenKind::Ident)) f_ps_advance(s);
  if (f_ps_accept_kw(s, "all")) return tree::deallocate::make(Value());
  return tree::deallocate::make(f_ps_name(s));
}

// SELECT, VALUES and TABLE share this route; the first word is left unread because f_ps_select
// reads it itself.
Value query(ParserState& s) { return f_ps_select(s); }

// Several old owners may be listed before TO, but just one new owner is read after it.
Value reassign(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_kw(s, "owned");
  f_ps_expect_kw(s, "by");
  Value roles = f_ps_role_specs(s);
  f_ps_expect_kw(s, "to");
  Value role = f_ps_role_spec(s);
  return tree::reassign_owned::make(roles, role);
}

// The verb must be examined here, before f_ps_grant consumes it. The routes send just GRANT and
// REVOKE, so false means REVOKE.
Value grant(ParserState& s) { return f_ps_grant(s, f_ps_is_kw(s, "grant")); }

// Valid SQL this engine does not run is refused as such, not as a syntax error.
Value comment(ParserState& s) {
  return f_ps_error(s, "0A000", "COMMENT is not supported by this engine", f_ps_tok(s).position);
}

// Statements of PostgreSQL's language that no stage of this engine runs,
// by their first words.
Value unsupported(ParserState& s) {
  const Token& t = f_ps_tok(s);
  std::string words = f_ps_upper(t.value.text_view());
  // These two are expanded from the first word alone, whatever follows; PREPARE is expanded when
  // TRANSACTION really comes next. "LOCK t" needs no expansion and reports "LOCK is not supported
  // by this engine".
  if (words == "SECURITY") words = "SECURITY LABEL";
  if (words == "IMPORT") words = "IMPORT FOREIGN SCHEMA";
  if (words == "PREPARE" && f_ps_is_kw_at(s, 1, "transaction")) words = "PREPARE TRANSACTION";
  return f_ps_error(s, "0A000", words + " is not supported by this engine", t.position);
}

// A parser is called with its first word still current, so it must consume that word itself or
// hand it on unread. This lets one parser serve several words and look at which one it was.
struct Route {
  std::string_view word;
  Value (*parse)(ParserState&);
};

// Statements by first word; any other word is a syntax error at it. A word
// that is the tag of the tree it starts is named by the tag's constant.
constexpr Route kRoutes[] = {
    {tree::with::kTag, f_ps_with}, {"close", close_cursor}, {tree::select::kTag, query}, {tree::values::kTag, query},
    {"table", query}, {tree::insert::kTag, f_ps_insert}, {tree::update::kTag, f_ps_update},
    {tree::delete_::kTag, f_ps_delete}, {tree::call::kTag, call}, {tree::refresh::kTag, refresh},
    {tree::commit::kTag, commit}, {"end", commit}, {tree::savepoint::kTag, savepoint}, {tree::release::kTag, release},
    {tree::reset::kTag, reset}, {tree::do_block::kTag, do_block}, {tree::listen::kTag, listen},
    {tree::unlisten::kTag, unlisten}, {tree::notify::kTag, notify}, {tree::begin::kTag, f_ps_begin},
    {"start", f_ps_begin}, {tree::rollback::kTag, f_ps_rollback}, {"abort", f_ps_rollback},
    {tree::set::kTag, f_ps_set}, {tree::show::kTag, f_ps_show}, {tree::maintenance::kTagVacuum, maintenance},
    {tree::maintenance::kTagAnalyze, maintenance}, {"analyse", maintenance}, {tree::discard::kTag, discard},
    {tree::deallocate::kTag, deallocate},
    {"create", f_ps_create}, {tree::grant::kTagGrant, grant}, {tree::grant::kTagRevoke, grant},
    {"reassign", reassign}, {"alter", f_ps_alter}, {"declare", f_ps_declare_cursor}, {tree::fetch::kTag, f_ps_fetch},
    {"move", f_ps_fetch}, {tree::explain::kTag, f_ps_explain}, {tree::copy::kTag, f_ps_copy},
    {tree::drop::kTag, f_ps_drop}, {tree::truncate::kTag, f_ps_truncate}, {"comment", comment},
    {"checkpoint", unsupported}, {"cluster", unsupported}, {"execute", unsupported},
    {"import", unsupported}, {"load", unsupported}, {"lock", unsupported}, {"prepare", unsupported},
    {"reindex", unsupported}, {"security", unsupported},
};

}  // namespace

// Changes the letters a to z and nothing else, independent of locale, so bytes of multibyte
// characters pass through intact.
std::string f_ps_upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Returns true when it has recorded an error, and the caller must then stop. False means nothing
// was consumed or recorded and parsing can go on. The verb must be in lower case, since it is
// compared with "alter" as well as printed.
bool f_ps_refuse_object(ParserState& s, std::string_view verb) {
  // Object kinds by their words; "alter" marks kinds only ALTER names.
  struct Kind {
    // An empty second means one word is enough; an empty only means every verb matches.
    std::string_view first, second, only;
  };
  static constexpr Kind kKinds[] = {
      {"schema", "", ""},       {"database", "", ""},      {"aggregate", "", ""},    {"operator", "", ""},
      {"cast", "", ""},         {"rule", "", ""},          {"statistics", "", ""},   {"collation", "", ""},
      {"tablespace", "", ""},   {"language", "", ""},      {"text", "search", ""},   {"foreign", "", ""},
      {"server", "", ""},       {"publication", "", ""},   {"subscription", "", ""}, {"access", "method", ""},
      {"conversion", "", ""},   {"transform", "", ""},     {"large", "object", ""},  {"system", "", "alter"},
      {"extension", "", "alter"},
  };
  const Token& t = f_ps_tok(s);
  if (t.kind != TokenKind::Word) return false;
  for (const Kind& k : kKinds) {
    if (!f_ps_word_is(t, k.first) || (!k.only.empty() && k.only != verb)) continue;
    // Both words of a pair must be present, so "text" without "search" is not refused here.
    if (!k.second.empty() && !f_ps_is_kw_at(s, 1, k.second)) continue;
    std::string what = f_ps_upper(verb) + " " + f_ps_upper(k.first);
    if (!k.second.empty()) what += " " + f_ps_upper(k.second);
    f_ps_error(s, "0A000", what + " is not supported by this engine", t.position);
    return true;
  }
  return false;
}

Value f_ps_statement(ParserState& s) {
  const Token& t = f_ps_tok(s);
  // A statement can open with a parenthesis when it is a parenthesised query; no word starts it,
  // so the route table cannot find it.
  if (t.kind == TokenKind::Op && t.value.text_view() == "(") return f_ps_select(s);
  if (t.kind != TokenKind::Word) return f_ps_fail_here(s);
  for (const Route& route : kRoutes) {
    // The comparison is exact, so the words in the table must be spelled as the token's text is.
    if (route.word == t.value.text_view()) return route.parse(s);
  }
  return f_ps_fail_here(s);
}

// Joins dotted segments into one text: the tokens my, "." and setting become "my.setting". Callers
// thus get a single name whether or not it has a prefix.
Value f_ps_guc_name(ParserState& s) {
  Value first = f_ps_any_name(s);
  if (f_ps_has_error(s)) return Value();
  std::string name(first.text_view());
  while (!f_ps_has_error(s) && f_ps_accept_op(s, ".")) {
    Value segment = f_ps_any_name(s);
    if (f_ps_has_error(s)) return Value();
    name += '.';
    name += segment.text_view();
  }
  return text(name);
}

namespace {

// [statements, error], unless the rest of the text holds a lexical error:
// that error alone then fails the script.
Value script_result(ParserState& s, Value statements, Value error) {
  // Reads the remaining text even after a syntax error, because a lexical error anywhere outranks
  // it. An unterminated string in the fifth statement wins over a bad word in the second.
  Value lexical = f_ps_lex_rest(s);
  if (!lexical.is_null()) return tree::script::make(empty(), lexical);
  return tree::script::make(std::move(statements), std::move(error));
}

}  // namespace

Value f_ps_parse_script(const Value& source) {
  ParserState s = f_ps_stream(source);
  Value statements = empty();
  for (;;) {
    const Token& t = f_ps_tok(s);
    if (t.kind == TokenKind::Eof) return script_result(s, statements, Value());
    // Consumes the semicolon that ended the previous statement and also skips empty statements, so
    // ";;" adds nothing to the list.
    if (f_ps_accept_op(s, ";")) continue;
    // The test at zero keeps the subtraction from going below the first token: index 5 gives 4,
    // index 0 gives 0.
    s.keep_from = s.index > 0 ? s.index - 1 : 0;
    int64_t start = t.position;
    Value tree = f_ps_statement(s);
    // This is where a failed statement's tree is dropped. Statement parsers can therefore build a
    // node after an error without checking first, as long as the error is recorded in the state.
    if (f_ps_has_error(s)) return script_result(s, statements, s.error);
    const Token& after = f_ps_tok(s);
    // A parser stops where its grammar ends, and leftovers are caught here: "DISCARD ALL x" parses
    // as far as ALL and then fails at x.
    if (after.kind != TokenKind::Eof && !f_ps_is_op(s, ";")) {
      f_ps_fail_here(s);
      return script_result(s, statements, s.error);
    }
    // The end is the position of the semicolon or of the end of the text, so blanks before it fall
    // inside the statement's range. The semicolon itself stays unread for the next pass.
    append(statements, tree::statement::make(tree, integer(start), integer(after.position)));
  }
}

}  // namespace pg_library
