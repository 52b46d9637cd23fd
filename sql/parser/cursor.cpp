// DECLARE ... CURSOR, FETCH and MOVE, and EXPLAIN. DECLARE and EXPLAIN
// carry a statement parsed by the dispatcher; each carrying is one nesting
// step, so DECLARE within DECLARE cannot outgrow the descent's bound. Which
// carried statements may really stand there is decided later.
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// Looks only at the current token. In FETCH c the word c starts no count, so the caller's default
// of 1 stands and c is left to be read as the cursor name.
bool starts_count(const ParserState& s) { return f_ps_tok(s).kind == TokenKind::Int || f_ps_is_op(s, "-"); }

bool explainable(const ParserState& s) {
  if (f_ps_is_op(s, "(")) return true;
  for (std::string_view w : {"select", "values", "table", "with", "insert", "update", "delete"}) {
    if (f_ps_is_kw(s, w)) return true;
  }
  return false;
}

// The Nesting object lives until f_ps_statement returns, so its step is held for the whole carried
// statement. When the bound is reached nothing is read and the result is null.
Value carried_statement(ParserState& s) {
  Nesting nest(s);
  if (!nest.ok()) return Value();
  return f_ps_statement(s);
}

}  // namespace

// Reads both FETCH and MOVE; the opening word sets only the move flag. Each spelling is reduced to
// a direction and a count, where a null count stands for ALL.
Value f_ps_fetch(ParserState& s) {
  bool move = f_ps_advance(s).value.text_view() == "move";
  std::string_view direction = "forward";
  // Forward 1 is the default, so NEXT and a statement with no direction at all need no change to
  // either variable.
  Value count = integer(1);
  if (f_ps_accept_kw(s, "next")) {
  } else if (f_ps_accept_kw(s, "prior")) {
    direction = "backward";
  } else if (f_ps_accept_kw(s, "first")) {
    // FIRST becomes absolute 1, using the default count; LAST becomes absolute -1.
    direction = "absolute";
  } else if (f_ps_accept_kw(s, "last")) {
    direction = "absolute";
    count = integer(-1);
  } else if (f_ps_accept_kw(s, "all")) {
    count = Value();
  } else if (f_ps_is_kw(s, "absolute") || f_ps_is_kw(s, "relative")) {
    direction = f_ps_advance(s).value.text_view();
    // ABSOLUTE and RELATIVE need a number, so it is read without first asking starts_count, as
    // FORWARD and BACKWARD do.
    count = f_ps_signed_int(s);
  } else if (f_ps_is_kw(s, "forward") || f_ps_is_kw(s, "backward")) {
    direction = f_ps_advance(s).value.text_view();
    if (f_ps_accept_kw(s, "all")) {
      count = Value();
    } else if (starts_count(s)) {
      count = f_ps_signed_int(s);
    }
  } else if (starts_count(s)) {
    // The sign stays in the count: FETCH -3 gives forward with -3, not backward with 3.
    count = f_ps_signed_int(s);
  }
  // FROM and IN are interchangeable and optional, and leave no trace in the tree.
  if (!f_ps_accept_kw(s, "from")) f_ps_accept_kw(s, "in");
  Value name = f_ps_name(s);
  return tree::fetch::make(text(direction), count, name, boolean(move));
}

Value f_ps_declare_cursor(ParserState& s) {
  f_ps_advance(s);
  Value name = f_ps_name(s);
  // Three states: null when nothing was written, false for NO SCROLL, true for SCROLL. If the
  // option is repeated, the last one wins.
  Value scroll;
  bool binary = false;
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "binary")) {
      binary = true;
    } else if (f_ps_accept_kw(s, "insensitive") || f_ps_accept_kw(s, "asensitive")) {
    } else if (f_ps_is_kw(s, "no") && f_ps_is_kw_at(s, 1, "scroll")) {
      // Both words were checked before either is taken, so a NO without SCROLL ends the loop and
      // fails at the expected CURSOR.
      f_ps_advance(s);
      f_ps_advance(s);
      scroll = boolean(false);
    } else if (f_ps_accept_kw(s, "scroll")) {
      scroll = boolean(true);
    } else {
      break;
    }
  }
  f_ps_expect_kw(s, "cursor");
  bool hold = false;
  if (f_ps_accept_kw(s, "with")) {
    f_ps_expect_kw(s, "hold");
    hold = true;
  } else if (f_ps_accept_kw(s, "without")) {
    f_ps_expect_kw(s, "hold");
  }
  f_ps_expect_kw(s, "for");
  // Stops here so that no statement is parsed after a broken header.
  if (f_ps_has_error(s)) return Value();
  Value statement = carried_statement(s);
  return tree::declare_cursor::make(name, scroll, boolean(hold), boolean(binary), statement);
}

Value f_ps_explain(ParserState& s) {
  f_ps_advance(s);
  Value options = empty();
  if (f_ps_accept_op(s, "(")) {
    do {
      const Token& option = f_ps_tok(s);
      if (option.kind != TokenKind::Word && option.kind != TokenKind::Ident) return f_ps_fail_here(s);
      f_ps_advance(s);
      // Stays null when the option has no argument: (analyze, verbose off) gives analyze a null
      // value and verbose the value of the token off.
      Value value;
      if (!f_ps_is_op(s, ",") && !f_ps_is_op(s, ")")) {
        const Token& v = f_ps_advance(s);
        value = v.kind == TokenKind::Int || v.kind == TokenKind::Num ? f_ps_token_text(s, v) : v.value;
      }
      append(options, tree::explain_option::make(option.value, value));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
  } else {
    // Without parentheses the order is fixed. After VERBOSE, a following ANALYZE is not taken as
    // an option and fails the explainable test below. Both spellings give the same tag.
    if (f_ps_accept_kw(s, "analyze") || f_ps_accept_kw(s, "analyse"))
      append(options, tree::explain_option::make("analyze"_tag, Value()));
    if (f_ps_accept_kw(s, "verbose")) append(options, tree::explain_option::make("verbose"_tag, Value()));
  }
  if (f_ps_has_error(s)) return Value();
  // The dispatcher reads other statements too, so the first word is checked here, before the
  // statement is handed on.
  if (!explainable(s)) return f_ps_fail_here(s);
  Value statement = carried_statement(s);
  return tree::explain::make(options, statement);
}

}  // namespace pg_library
