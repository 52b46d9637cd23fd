// The parser of procedural bodies: a recursive descent over the SQL lexer's
// tokens that builds the syntax tree of sql/procedural/generated/tree.h.
// It never parses SQL or expressions: it finds where each one ends (at a
// stop word outside brackets and CASE ... END) and keeps the exact slice of
// the body, which the interpreter parses on first use.
//
// Bounds: blocks and statements nest within the body's own budget
// (pl_limits::kNestingSteps) and the thread's stack, so a deep body ends
// with 54001 instead of exhausting the stack; every token consumed
// spends the parser state's work budget, and every loop here either
// consumes a token or stops at the first recorded error.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sql/base/base.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/procedural/internal/generated/builders.h"
#include "sql/procedural/limits.h"
#include "sql/procedural/procedural.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;
using Stops = std::initializer_list<std::string_view>;

Value T(std::string_view s) { return Value::text(s); }

bool err(const ParserState& s) { return f_ps_has_error(s); }
bool at_end(const ParserState& s) { return f_ps_tok(s).kind == TokenKind::Eof; }
bool is_name_token(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Ident; }

// Tells whether the current token ends a cut or a statement list, without consuming it. Eof counts
// as a stop for every list, so the loops that test this end at the body's end and leave their
// callers to report the missing word.
bool at_stop(const ParserState& s, Stops stops) {
  const Token& t = f_ps_tok(s);
  if (t.kind == TokenKind::Eof) return true;
  // Only operators and plain words can be stops. A string literal whose text happens to be loop or
  // end has another token kind and stays part of the cut.
  if (t.kind != TokenKind::Op && t.kind != TokenKind::Word) return false;
  for (std::string_view w : stops) {
    if (f_ps_same_text(t.value.text_view(), w)) return true;
  }
  return false;
}

// The body's text from the first token up to, not including, the end token.
Value span(ParserState& s, const Token& first, const Token& end) {
  // Token positions count code points from 1 and the slice offsets from 0, hence the two
  // subtractions: a first token at 5 and an end token at 9 give offsets 4 to 8. Blanks written
  // before the end token stay in the slice.
  return f_ps_source_points(s, static_cast<size_t>(first.position - 1), static_cast<size_t>(end.position - 1),
                            false);
}

// An empty text counts as blank too, which is what a cut gives when its first token is already a
// stop.
bool is_blank(const Value& text) {
  for (char c : text.text_view()) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// The cut from the current token up to the first stop outside brackets and
// CASE ... END; also_comma adds "," to the stops.
Value until(ParserState& s, Stops stops, bool also_comma = false) {
  // This reference is held while the loop advances, here and in other functions that keep a token
  // for its position. It relies on the token vector not being changed or reallocated once the
  // parser state exists.
  const Token& start = f_ps_tok(s);
  int64_t brackets = 0, cases = 0;
  while (!err(s) && !at_end(s)) {
    // Stops are tested before the token is counted or consumed, so a ")" given as a stop ends the
    // cut at depth zero instead of lowering the depth. In "f(a, b), c" the first comma lies at
    // depth one and is kept, and the second ends the cut.
    if (brackets == 0 && cases == 0 && ((also_comma && f_ps_is_op(s, ",")) || at_stop(s, stops))) break;
    const Token& t = f_ps_tok(s);
    if (f_ps_op_is(t, "(") || f_ps_op_is(t, "[")) {
      ++brackets;
    } else if (f_ps_op_is(t, ")") || f_ps_op_is(t, "]")) {
      --brackets;
    } else if (f_ps_word_is(t, "case")) {
      ++cases;
    } else if (f_ps_word_is(t, "end") && cases > 0) {
      // END closes a CASE only while one is open. For the condition in "IF CASE WHEN a THEN 1 END
      // = 1 THEN", the inner THEN is passed over because cases is 1, END brings it back to 0, and
      // the last THEN stops the cut.
      --cases;
    }
    f_ps_advance(s);
  }
  return span(s, start, f_ps_tok(s));
}

// A cut that must not be blank: an "expr", or null after a syntax error at
// the token that ended it.
Value expr_of(ParserState& s, const Value& cut) {
  // Without this test an omitted expression, as in "WHILE LOOP", would enter the tree as an empty
  // text and be noticed only when the interpreter came to parse it.
  if (is_blank(cut)) return f_ps_fail_here(s);
  return pl::expr::make(cut, Value());
}

Value expr_until(ParserState& s, Stops stops) { return expr_of(s, until(s, stops)); }

bool expect_semicolon(ParserState& s) { return f_ps_expect_op(s, ";"); }

Value stmts(ParserState& s, Stops stops);
Value stmt(ParserState& s);
Value cursor_args(ParserState& s);

// Returns null when no "<<" is there, which is no error. A bad name or a missing ">>" is recorded
// in the parser state, so callers ask err() and not whether the result is null.
Value label(ParserState& s) {
  if (!f_ps_accept_op(s, "<<")) return Value();
  Value name = f_ps_name(s);
  f_ps_expect_op(s, ">>");
  return name;
}

// Reads the comma-separated targets of an INTO, each a name or name.field. It stops at the first
// token that continues neither, which lets sql() take up the statement's text again from there.
Value targets(ParserState& s) {
  Value list = Value::list();
  do {
    Value name = f_ps_any_name(s);
    // Leaves before a target is built from a name that could not be read.
    if (err(s)) break;
    if (f_ps_accept_op(s, ".")) {
      Value field = f_ps_any_name(s);
      list.items().push_back(pl::target::make_long(name, field));
    } else {
      list.items().push_back(pl::target::make(name));
    }
  } while (!err(s) && f_ps_accept_op(s, ","));
  return list;
}

// The items of a USING list, each cut up to "," or one of the stops.
Value using_list(ParserState& s, Stops stops) {
  Value list = Value::list();
  // USING is optional: without it the list is empty, and callers need no test of their own.
  if (!f_ps_accept_kw(s, "using")) return list;
  do {
    // The comma is added to the stops here, so each item ends at its own comma while commas inside
    // a call's brackets remain in the item.
    list.items().push_back(expr_of(s, until(s, stops, true)));
  } while (!err(s) && f_ps_accept_op(s, ","));
  return list;
}

// ---- Blocks and declarations -------------------------------------------------

Value cursor_decl(ParserState& s, const Value& name, int64_t position) {
  // Three states: null when nothing is written, false for NO SCROLL and true for SCROLL. open_stmt
  // uses the same convention.
  Value scroll;
  if (f_ps_accept_kw(s, "no")) {
    f_ps_expect_kw(s, "scroll");
    scroll = Value::boolean(false);
  } else if (f_ps_accept_kw(s, "scroll")) {
    scroll = Value::boolean(true);
  }
  f_ps_expect_kw(s, "cursor");
  Value params = Value::list();
  if (!err(s) && f_ps_accept_op(s, "(")) {
    do {
      f_ps_accept_op(s, ",");
      Value pname = f_ps_any_name(s);
      if (err(s)) break;
      const Token& first = f_ps_tok(s);
      // Brackets protect the commas of a type, so "a numeric(10, 2), b text" gives two parameters
      // and not three. The ending comma is only peeked at by the loop's condition and consumed at
      // the top of the next round.
      Value text = until(s, {",", ")"});
      params.items().push_back(pl::cursor_param::make(pname, pl::type_ref::make(T("type"), text, num(first.position))));
    } while (!err(s) && f_ps_is_op(s, ","));
    f_ps_expect_op(s, ")");
  }
  if (!f_ps_accept_kw(s, "for")) f_ps_expect_kw(s, "is");
  Value query = until(s, {";"});
  expect_semicolon(s);
  return pl::cursor_decl::make(name, params, query, scroll, num(position));
}

// Reads one entry of DECLARE: an alias, a cursor or a variable. The word after the name decides
// which, so the alias and cursor forms have to be tried before the rest is taken for a type.
Value decl(ParserState& s) {
  int64_t position = f_ps_tok(s).position;
  Value name = f_ps_any_name(s);
  if (err(s)) return Value();
  if (f_ps_accept_kw(s, "alias")) {
    f_ps_expect_kw(s, "for");
    if (err(s)) return Value();
    const Token& t = f_ps_advance(s);
    expect_semicolon(s);
    // An alias refers either to a parameter by its number token, such as $1, or to something by
    // name; the referent's first field tells which. Whether it exists is not looked up here.
    if (t.kind == TokenKind::Param) return pl::alias_decl::make(name, pl::referent::make(T("param"), t.value));
    return pl::alias_decl::make(name, pl::referent::make(T("name"), t.value));
  }
  // NO takes a second word of lookahead, so that only NO SCROLL is read as the start of a cursor
  // and another use of the word goes on to the type.
  if (f_ps_is_kw(s, "cursor") || f_ps_is_kw(s, "scroll") || (f_ps_is_kw(s, "no") && f_ps_is_kw_at(s, 1, "scroll"))) {
    return cursor_decl(s, name, position);
  }
  bool constant = f_ps_accept_kw(s, "constant");
  const Token& first = f_ps_tok(s);
  // The type is cut as text at the first token that can follow it. For "v t.c%TYPE := 1;" the cut
  // ends at "%", which leaves "t.c" as the text and the next name as its attribute; "numeric(10,
  // 2)" passes through whole because of its brackets.
  Value text = until(s, {":=", "=", "default", "not", ";", "%", "collate"});
  Value type;
  if (f_ps_accept_op(s, "%")) {
    Value attribute = f_ps_any_name(s);
    type = pl::type_ref::make(T("ref"), text, attribute);
  } else {
    type = pl::type_ref::make(T("type"), text, num(first.position));
  }
  if (f_ps_accept_kw(s, "collate")) f_ps_any_name(s);
  // The order is fixed: type, collation, NOT NULL, then the default. The type's cut stops at NOT
  // and at the default's signs, so these steps find them as the current token.
  bool not_null = false;
  if (!err(s) && f_ps_accept_kw(s, "not")) {
    f_ps_expect_kw(s, "null");
    not_null = true;
  }
  Value default_value;
  if (!err(s) && (f_ps_accept_op(s, ":=") || f_ps_accept_op(s, "=") || f_ps_accept_kw(s, "default"))) {
    default_value = expr_until(s, {";"});
  }
  expect_semicolon(s);
  return pl::var_decl::make(name, type, Value::boolean(constant), Value::boolean(not_null), default_value,
                            num(position));
}

// The code after SQLSTATE: five characters of [0-9A-Z], refused where it
// is written otherwise.
Value sqlstate_code(ParserState& s) {
  const Token& code = f_ps_advance(s);
  bool valid = code.kind == TokenKind::Str && code.value.text_view().size() == 5;
  // The loop runs over an empty view when the token is no five-byte string, so no character is
  // compared for such a token. '22P02' passes, while '22p02' is refused because lower case lies
  // outside both ranges.
  for (char c : valid ? code.value.text_view() : std::string_view()) {
    valid = valid && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
  }
  if (valid) return code.value;
  std::string message = "invalid SQLSTATE code at or near \"";
  message += f_ps_token_text(s, code).text_view();
  // The code's token has been consumed by now, so the error is placed with the saved token;
  // f_ps_fail_here would point at the one after it.
  return f_ps_error(s, "42601", message + "\"", code.position);
}

Value condition(ParserState& s) {
  if (f_ps_accept_kw(s, "sqlstate")) return pl::condition::make(T("sqlstate"), sqlstate_code(s));
  Value name = f_ps_any_name(s);
  return pl::condition::make(T("name"), name);
}

// Reads the WHEN arms of an EXCEPTION section. Each arm's statements end at the next WHEN, which
// the loop takes as a new arm, or at END, which is left for block() to consume.
Value handlers(ParserState& s) {
  Value list = Value::list();
  while (!err(s) && f_ps_accept_kw(s, "when")) {
    Value conditions = Value::list();
    do {
      conditions.items().push_back(condition(s));
    } while (!err(s) && f_ps_accept_kw(s, "or"));
    if (!err(s) && !f_ps_accept_kw(s, "then")) f_ps_fail_here(s);
    Value body = stmts(s, {"when", "end"});
    list.items().push_back(pl::handler::make(conditions, body));
  }
  return list;
}

// One step of the descent through statements and blocks, bounded by the
// body's own nesting budget rather than the SQL parser's: a body nests its
// blocks far deeper than an expression nests its brackets. The thread's
// stack is checked too, for a thread smaller than the budget assumes.
bool enter(ParserState& s) {
  // The outermost block takes depth 1 and each nested block two more, one for its statement and
  // one for itself. 1023 nested blocks reach 2047, which leaves one step for a plain statement in
  // the innermost; a block there would need step 2049 and is refused.
  if (s.depth >= pl_limits::kNestingSteps || !f_ex_stack_left()) {
    f_ps_error(s, limits::kNestingSqlstate, limits::kNestingMessage, f_ps_tok(s).position);
    return false;
  }
  // The depth rises only on success, so a caller that gets false returns at once without
  // f_ps_leave, and one that gets true must call it on each way out.
  ++s.depth;
  return true;
}

// Reads [DECLARE ...] BEGIN ... [EXCEPTION ...] END with an optional name after END. The semicolon
// is left to the caller, because it is required after a nested block and optional after the
// outermost one.
Value block(ParserState& s, const Value& block_label) {
  if (!enter(s)) return Value();
  Value declarations = Value::list();
  if (f_ps_accept_kw(s, "declare")) {
    while (!err(s) && !f_ps_is_kw(s, "begin") && !at_end(s)) declarations.items().push_back(decl(s));
  }
  // Taken after the declarations, so the block's position is that of BEGIN and not of DECLARE.
  int64_t position = f_ps_tok(s).position;
  f_ps_expect_kw(s, "begin");
  // EXCEPTION ends the body as END does; which of the two stopped it is told by the accept that
  // follows.
  Value body = err(s) ? Value::list() : stmts(s, {"exception", "end"});
  Value caught = Value::list();
  if (!err(s) && f_ps_accept_kw(s, "exception")) caught = handlers(s);
  if (!err(s)) f_ps_expect_kw(s, "end");
  if (!err(s) && is_name_token(f_ps_tok(s))) f_ps_advance(s);
  // Reached after an error as well, since none of the steps above returns early. That keeps the
  // depth paired with enter().
  f_ps_leave(s);
  // The node is built even when a step failed and parts of it are null or empty. This holds for
  // many functions here: the error in the parser state decides, and f_pl_parse drops the tree when
  // there is one.
  return pl::block::make(block_label, declarations, body, caught, num(position));
}

// Collects statements up to a stop word, which stays unconsumed for the caller to check. If the
// body ends first, the list is returned without an error, and the caller's demand for its closing
// word reports it.
Value stmts(ParserState& s, Stops stops) {
  Value list = Value::list();
  while (!err(s) && !at_stop(s, stops)) {
    size_t before = s.index;
    Value node = stmt(s);
    list.items().push_back(node);
    // Guards the loop's progress: a statement that consumed nothing and recorded no error would be
    // read again for ever, so it is turned into a syntax error.
    if (!err(s) && s.index == before) f_ps_fail_here(s);
  }
  return list;
}

// ---- Assignment and SQL ----------------------------------------------------------

bool is_assign(const ParserState& s) {
  // Looks ahead without consuming. In "x := 1" and "a[1] := 2" the deciding token is at offset 1;
  // in "r.f = 3" the dot is at 1, the field at 2 and the sign at 3.
  if (!is_name_token(f_ps_tok(s))) return false;
  auto assigning = [&](size_t offset) {
    return f_ps_op_at(s, offset, ":=") || f_ps_op_at(s, offset, "=") || f_ps_op_at(s, offset, "[");
  };
  if (assigning(1)) return true;
  return f_ps_op_at(s, 1, ".") && assigning(3);
}

Value assignment(ParserState& s) {
  int64_t position = f_ps_tok(s).position;
  Value name = f_ps_any_name(s);
  Value target = pl::target::make(name);
  if (f_ps_accept_op(s, ".")) target = pl::target::make_long(name, f_ps_any_name(s));
  Value subscripts = Value::list();
  while (!err(s) && f_ps_accept_op(s, "[")) {
    Value lower, upper;
    bool slice = false;
    // Either bound of a slice may be left out: [2:] has no upper bound, [:3] no lower and [:]
    // neither. An empty [] is a syntax error, because the cut for the lower bound is blank.
    if (!f_ps_is_op(s, ":")) lower = expr_until(s, {":", "]"});
    if (!err(s) && f_ps_accept_op(s, ":")) {
      // The flag is needed because [2] and [2:] both have a null upper bound and would otherwise
      // give the same node.
      slice = true;
      if (!f_ps_is_op(s, "]")) upper = expr_until(s, {"]"});
    }
    if (!err(s) && !f_ps_accept_op(s, "]")) f_ps_fail_here(s);
    subscripts.items().push_back(pl::subscript::make(lower, upper, Value::boolean(slice)));
  }
  if (!err(s) && !f_ps_accept_op(s, ":=")) f_ps_expect_op(s, "=");
  Value value = err(s) ? Value() : expr_until(s, {";"});
  expect_semicolon(s);
  // A plain assignment and one to an array element or slice get different nodes, so the
  // interpreter can tell them by the tag.
  if (subscripts.items().empty()) return pl::assign::make(target, value, num(position));
  return pl::assign_sub::make(target, subscripts, value, num(position));
}

Value join_texts(const Value& a, std::string_view middle, const Value& b) {
  std::string out(a.text_view());
  out += middle;
  out += b.text_view();
  return Value::text(std::move(out));
}

// Takes what no other statement form claimed, up to a semicolon outside parentheses, as SQL text.
// An INTO with targets is lifted out of the text, since it belongs to the procedural language:
// "SELECT a INTO x FROM t" keeps "SELECT a" and "FROM t" and puts x among the targets.
Value sql(ParserState& s) {
  const Token& first = f_ps_tok(s);
  // The first word is kept in the node. perform() stores its own word there, by which body_error
  // knows that a SELECT was put in front of the text.
  Value leading = first.kind == TokenKind::Word ? first.value : T("");
  bool skip_into = f_ps_word_is(first, "insert") || f_ps_word_is(first, "merge");
  int64_t depth = 0;
  Value into_targets, before_into;
  bool strict = false;
  const Token* after_targets = nullptr;
  while (!err(s) && !at_end(s) && !(depth == 0 && f_ps_is_op(s, ";"))) {
    const Token& t = f_ps_tok(s);
    // Only the first INTO that names targets is lifted out, and only outside parentheses. Once
    // into_targets is set, a later INTO stays in the SQL text.
    if (depth == 0 && f_ps_word_is(t, "into") && into_targets.is_null()) {
      f_ps_advance(s);
      if (skip_into) {
        // The INTO of "INSERT INTO t" is part of the SQL and is passed over once. A second one, as
        // in "INSERT INTO t VALUES (1) RETURNING id INTO x", then gives the targets.
        skip_into = false;
        continue;
      }
      before_into = span(s, first, t);
      strict = f_ps_accept_kw(s, "strict");
      into_targets = targets(s);
      // Marks where the SQL goes on and also that a piece was cut out. When the targets end the
      // statement this is the semicolon itself, and the second half of the text is empty.
      after_targets = &f_ps_tok(s);
      continue;
    }
    if (f_ps_op_is(t, "(")) ++depth;
    if (f_ps_op_is(t, ")")) --depth;
    f_ps_advance(s);
  }
  // Without targets the text is one exact slice of the body. With them it is joined from two, so
  // it no longer appears in the body word for word, and text_syntax_error then falls back to the
  // statement's position.
  Value text = after_targets == nullptr ? span(s, first, f_ps_tok(s))
                                        : join_texts(before_into, " ", span(s, *after_targets, f_ps_tok(s)));
  expect_semicolon(s);
  return pl::sql_stmt::make(text, into_targets, Value::boolean(strict), Value(), leading, num(first.position));
}

Value perform(ParserState& s) {
  // f_ps_advance returns the token it steps over, so the position is that of the keyword and
  // errors at run time can point to the statement's start.
  int64_t position = f_ps_advance(s).position;
  Value rest = until(s, {";"});
  expect_semicolon(s);
  // "PERFORM f(1);" becomes the SQL text "SELECT f(1)". The added seven characters must match the
  // prefix that body_error passes on, or error positions would shift.
  return pl::sql_stmt::make(join_texts(T(""), "SELECT ", rest), Value(), Value::boolean(false), Value(),
                            T("perform"), num(position));
}

Value execute(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value command = expr_until(s, {"into", "using", ";"});
  Value into_targets;
  bool strict = false;
  // INTO may stand before or after USING, so this is tried in both places and does nothing where
  // no INTO follows. For the same reason INTO is a stop of the USING items.
  auto into = [&] {
    if (err(s) || !f_ps_accept_kw(s, "into")) return;
    strict = f_ps_accept_kw(s, "strict");
    into_targets = targets(s);
  };
  into();
  Value using_items = err(s) ? Value::list() : using_list(s, {";", "into"});
  into();
  expect_semicolon(s);
  return pl::execute::make(command, into_targets, Value::boolean(strict), using_items, num(position));
}

// Reads GET [CURRENT | STACKED] DIAGNOSTICS and its "target := item" pairs. CURRENT is the default
// and leaves no trace in the node. The item names are kept as written and not checked here.
Value get_diagnostics(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  bool stacked = f_ps_accept_kw(s, "stacked");
  if (!stacked) f_ps_accept_kw(s, "current");
  f_ps_expect_kw(s, "diagnostics");
  Value items = Value::list();
  while (!err(s)) {
    Value target = f_ps_any_name(s);
    if (!err(s) && !f_ps_accept_op(s, ":=") && !f_ps_accept_op(s, "=")) f_ps_fail_here(s);
    Value item = err(s) ? Value() : f_ps_any_name(s);
    items.items().push_back(pl::diag_item::make(target, item));
    if (!f_ps_accept_op(s, ",")) break;
  }
  expect_semicolon(s);
  return pl::getdiag::make(Value::boolean(stacked), items, num(position));
}

Value return_value(ParserState& s) {
  // A bare RETURN is valid syntax and gives null; expr_until would make it a syntax error. Whether
  // the routine may return without a value depends on its result and is decided in return_error.
  if (f_ps_is_op(s, ";")) return Value();
  return expr_until(s, {";"});
}

Value return_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  // NEXT and QUERY are tried before an expression, because expr_until would accept either word as
  // the start of one.
  if (f_ps_accept_kw(s, "next")) {
    Value value = return_value(s);
    expect_semicolon(s);
    return pl::return_next::make(value, num(position));
  }
  if (f_ps_accept_kw(s, "query")) {
    if (f_ps_accept_kw(s, "execute")) {
      Value command = expr_until(s, {"using", ";"});
      Value using_items = err(s) ? Value::list() : using_list(s, {";"});
      expect_semicolon(s);
      // A return_query holds either the text of a fixed query or a command expression whose value
      // is the SQL, and the other field is null. body_error relies on that to leave dynamic SQL
      // unchecked.
      return pl::return_query::make(Value(), command, using_items, num(position), Value());
    }
    Value query = until(s, {";"});
    expect_semicolon(s);
    return pl::return_query::make(query, Value(), Value::list(), num(position), Value());
  }
  Value value = return_value(s);
  expect_semicolon(s);
  return pl::return_stmt::make(value, num(position));
}

// ---- Control structures ------------------------------------------------------------

Value if_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value branches = Value::list();
  Value condition_expr = expr_until(s, {"then"});
  f_ps_expect_kw(s, "then");
  // A named list keeps its words for as long as the variable lives, so it can serve each branch
  // below. ELSE IF is not among them: its IF is a nested statement that needs an END IF of its
  // own.
  Stops branch_end = {"elsif", "elseif", "else", "end"};
  branches.items().push_back(pl::if_branch::make(condition_expr, stmts(s, branch_end)));
  while (!err(s) && (f_ps_accept_kw(s, "elsif") || f_ps_accept_kw(s, "elseif"))) {
    Value next = expr_until(s, {"then"});
    if (!err(s) && !f_ps_accept_kw(s, "then")) f_ps_fail_here(s);
    branches.items().push_back(pl::if_branch::make(next, stmts(s, branch_end)));
  }
  // Null when there is no ELSE, but an empty list when ELSE is written with no statements after
  // it. case_stmt keeps the same difference.
  Value otherwise;
  if (!err(s) && f_ps_accept_kw(s, "else")) otherwise = stmts(s, {"end"});
  f_ps_expect_kw(s, "end");
  f_ps_expect_kw(s, "if");
  expect_semicolon(s);
  return pl::if_stmt::make(branches, otherwise, num(position));
}

Value case_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value selector;
  // A selector makes this the simple form, compared with the values after each WHEN; none makes it
  // the searched form. The statement's own CASE was consumed above, so until() counts only CASE
  // expressions inside the selector.
  if (!f_ps_is_kw(s, "when")) selector = expr_until(s, {"when"});
  Value arms = Value::list();
  while (!err(s) && f_ps_accept_kw(s, "when")) {
    Value values = Value::list();
    // The searched form has one condition per arm, the simple form a list: "WHEN 1, 2 THEN" gives
    // two values. A selector that failed to parse is null as well, but then the error has kept
    // this loop from starting.
    if (selector.is_null()) {
      values.items().push_back(expr_until(s, {"then"}));
    } else {
      do {
        values.items().push_back(expr_until(s, {"then", ","}));
      } while (!err(s) && f_ps_accept_op(s, ","));
    }
    if (!err(s) && !f_ps_accept_kw(s, "then")) f_ps_fail_here(s);
    arms.items().push_back(pl::case_arm::make(values, stmts(s, {"when", "else", "end"})));
  }
  Value otherwise;
  if (!err(s) && f_ps_accept_kw(s, "else")) otherwise = stmts(s, {"end"});
  f_ps_expect_kw(s, "end");
  f_ps_expect_kw(s, "case");
  expect_semicolon(s);
  return pl::case_stmt::make(selector, arms, otherwise, num(position));
}

void end_loop(ParserState& s) {
  f_ps_expect_kw(s, "end");
  f_ps_expect_kw(s, "loop");
  if (!err(s) && is_name_token(f_ps_tok(s))) f_ps_advance(s);
  expect_semicolon(s);
}

// Shared by LOOP, WHILE, FOR and FOREACH. The callers leave the word LOOP unconsumed, and
// everything up to the semicolon after END LOOP is read here.
Value loop_body(ParserState& s) {
  f_ps_expect_kw(s, "loop");
  Value body = err(s) ? Value::list() : stmts(s, {"end"});
  end_loop(s);
  return body;
}

// Takes the half-open range from begin to end, in code points. The length is an unsigned
// difference, so end must not be less than begin.
Value text_of_points(const std::u32string& points, size_t begin, size_t end) {
  return Value::text_points(reinterpret_cast<const uint32_t*>(points.data() + begin), end - begin);
}

Value for_stmt(ParserState& s, const Value& loop_label) {
  int64_t position = f_ps_advance(s).position;
  Value names = Value::list();
  names.items().push_back(f_ps_any_name(s));
  while (!err(s) && f_ps_accept_op(s, ",")) names.items().push_back(f_ps_any_name(s));
  f_ps_expect_kw(s, "in");
  // Remembered because REVERSE can be refused only later, once the text is known to be a query and
  // not a range.
  int64_t reverse_at = f_ps_tok(s).position;
  bool reverse = f_ps_accept_kw(s, "reverse");
  if (!err(s) && f_ps_accept_kw(s, "execute")) {
    Value command = expr_until(s, {"using", "loop"});
    Value using_items = err(s) ? Value::list() : using_list(s, {"loop"});
    Value body = loop_body(s);
    return pl::forq::make(loop_label, names, Value(), command, using_items, body, num(position), Value());
  }
  // Whether this is an integer range or a query cannot be told from the first words, so everything
  // up to LOOP is cut as one text and the body is read before the choice is made.
  Value text = until(s, {"loop"});
  Value body = loop_body(s);
  if (err(s)) return Value();
  // "1..10" gives a range and an integer loop; "SELECT a FROM t" has no ".." outside quotes and
  // parentheses and gives a query loop. A bound cursor's name also takes the query path.
  Value range = f_pl_split_range(text);
  if (range.is_list()) {
    const Value& step_text = pl::range::step(range);
    Value step = step_text.is_null() ? Value() : pl::expr::make(step_text, Value());
    return pl::fori::make(loop_label, names.items().front(), pl::expr::make(pl::range::lower(range), Value()),
                          pl::expr::make(pl::range::upper(range), Value()), step, Value::boolean(reverse), body,
                          num(position));
  }
  if (reverse) return f_ps_error(s, "42601", "cannot specify REVERSE in query FOR loop", reverse_at);
  return pl::forq::make(loop_label, names, text, Value(), Value::list(), body, num(position), Value());
}

Value foreach_stmt(ParserState& s, const Value& loop_label) {
  int64_t position = f_ps_advance(s).position;
  Value name = f_ps_any_name(s);
  // 0 stands for a FOREACH without SLICE. When SLICE is written, its depth must be an integer
  // literal, not an expression.
  Value slice = num(0);
  if (!err(s) && f_ps_accept_kw(s, "slice")) {
    if (f_ps_tok(s).kind != TokenKind::Int) return f_ps_fail_here(s);
    slice = f_ps_advance(s).value;
  }
  f_ps_expect_kw(s, "in");
  f_ps_expect_kw(s, "array");
  Value array = err(s) ? Value() : expr_until(s, {"loop"});
  Value body = loop_body(s);
  return pl::foreach::make(loop_label, name, array, body, num(position), slice);
}

// Serves EXIT and CONTINUE, which share their syntax; the keyword is stored in the node to tell
// them apart.
Value exit_stmt(ParserState& s, std::string_view keyword) {
  int64_t position = f_ps_advance(s).position;
  Value target_label;
  // WHEN is a name token too, so without the second test "EXIT WHEN i > 3" would take it for the
  // label.
  if (is_name_token(f_ps_tok(s)) && !f_ps_is_kw(s, "when")) target_label = f_ps_any_name(s);
  Value condition_expr;
  if (f_ps_accept_kw(s, "when")) condition_expr = expr_until(s, {";"});
  expect_semicolon(s);
  return pl::exit_stmt::make(T(keyword), target_label, condition_expr, num(position));
}

// ---- Cursors ---------------------------------------------------------------------------

Value open_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value name = f_ps_any_name(s);
  Value scroll;
  if (f_ps_is_kw(s, "no") && f_ps_is_kw_at(s, 1, "scroll")) {
    f_ps_advance(s);
    f_ps_advance(s);
    scroll = Value::boolean(false);
  } else if (f_ps_accept_kw(s, "scroll")) {
    scroll = Value::boolean(true);
  }
  // Three forms share one node: FOR with a query, FOR EXECUTE with a command and its USING items,
  // and a bound cursor with optional arguments. The fields of the other forms stay null or empty.
  if (!err(s) && f_ps_accept_kw(s, "for")) {
    if (f_ps_accept_kw(s, "execute")) {
      Value command = expr_until(s, {"using", ";"});
      Value using_items = err(s) ? Value::list() : using_list(s, {";"});
      expect_semicolon(s);
      return pl::open::make(name, scroll, Value(), command, using_items, Value(), num(position));
    }
    Value query = until(s, {";"});
    expect_semicolon(s);
    return pl::open::make(name, scroll, query, Value(), Value::list(), Value(), num(position));
  }
  // Null means that no parentheses were written.
  Value arguments;
  if (!err(s) && f_ps_is_op(s, "(")) arguments = cursor_args(s);
  expect_semicolon(s);
  return pl::open::make(name, scroll, Value(), Value(), Value::list(), arguments, num(position));
}

Value fetch_stmt(ParserState& s, bool move) {
  int64_t position = f_ps_advance(s).position;
  // Each direction is reduced to a kind and a count: NEXT is forward 1, PRIOR backward 1, FIRST
  // absolute 1 and LAST absolute -1. ALL has a null count. The values set here cover NEXT and a
  // FETCH with no direction at all.
  Value direction = T("forward");
  Value count = pl::fetch_count::make(num(1));
  // several marks the forms that can yield more than one row, and written tells whether a
  // direction was given.
  bool several = false, written = true;
  auto count_expr = [&] { return expr_until(s, {"from", "in"}); };
  if (f_ps_accept_kw(s, "next")) {
  } else if (f_ps_accept_kw(s, "prior")) {
    direction = T("backward");
  } else if (f_ps_accept_kw(s, "first")) {
    direction = T("absolute");
  } else if (f_ps_accept_kw(s, "last")) {
    direction = T("absolute");
    count = pl::fetch_count::make(num(-1));
  } else if (f_ps_accept_kw(s, "absolute")) {
    direction = T("absolute");
    count = count_expr();
  } else if (f_ps_accept_kw(s, "relative")) {
    direction = T("relative");
    count = count_expr();
  } else if (f_ps_accept_kw(s, "all")) {
    count = Value();
    several = true;
  } else if (f_ps_is_kw(s, "forward") || f_ps_is_kw(s, "backward")) {
    direction = f_ps_advance(s).value;
    if (f_ps_accept_kw(s, "all")) {
      count = Value();
      // FORWARD or BACKWARD alone keeps the count of 1 and one row. With ALL or any count
      // expression, even a literal 1, it is treated as several rows, since the expression is not
      // evaluated here.
      several = true;
    } else if (!f_ps_is_kw(s, "from") && !f_ps_is_kw(s, "in")) {
      count = count_expr();
      several = true;
    }
  } else {
    written = false;
  }
  // After a direction FROM or IN is required, as it also ends a count expression. Without one both
  // words are optional, so "FETCH c INTO x" is accepted.
  if (written) {
    if (!err(s) && !f_ps_accept_kw(s, "from")) f_ps_expect_kw(s, "in");
  } else if (!f_ps_accept_kw(s, "from")) {
    f_ps_accept_kw(s, "in");
  }
  Value cursor = err(s) ? Value() : f_ps_any_name(s);
  Value into_targets;
  if (!move && !err(s)) {
    // MOVE only shifts the cursor and has no targets, so it may use the forms that FETCH is
    // refused.
    if (several) return f_ps_error(s, "0A000", "FETCH statement cannot return multiple rows", position);
    f_ps_expect_kw(s, "into");
    if (!err(s)) into_targets = targets(s);
  }
  expect_semicolon(s);
  return pl::fetch::make(direction, count, cursor, into_targets, Value::boolean(move), num(position));
}

// ---- RAISE ---------------------------------------------------------------------------------

Value raise_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  // RAISE without a level word raises an exception.
  Value level = T("exception");
  for (std::string_view word : {"debug", "log", "info", "notice", "warning", "exception"}) {
    if (f_ps_is_kw(s, word)) {
      level = f_ps_advance(s).value;
      break;
    }
  }
  Value format, condition_value;
  Value arguments = Value::list(), options = Value::list();
  if (f_ps_tok(s).kind == TokenKind::Str) {
    format = f_ps_advance(s).value;
    while (!err(s) && f_ps_accept_op(s, ",")) arguments.items().push_back(expr_until(s, {",", "using", ";"}));
    // After an error the argument list may be incomplete, and comparing its length with the
    // placeholders would mean nothing.
    if (err(s)) return Value();
    // The counts are compared while parsing, so a mismatch is found even if the statement is never
    // run. '% of 100%%' wants one argument.
    int64_t wanted = f_pl_placeholders(format);
    int64_t given = static_cast<int64_t>(arguments.items().size());
    // These two come without a position, as PostgreSQL reports them.
    if (given < wanted) return f_ps_error(s, "42601", "too few parameters specified for RAISE", 0);
    if (given > wanted) return f_ps_error(s, "42601", "too many parameters specified for RAISE", 0);
  } else if (f_ps_accept_kw(s, "sqlstate")) {
    condition_value = pl::condition::make(T("sqlstate"), sqlstate_code(s));
  } else if (is_name_token(f_ps_tok(s)) && !f_ps_is_kw(s, "using")) {
    condition_value = pl::condition::make(T("name"), f_ps_any_name(s));
  }
  if (!err(s) && f_ps_accept_kw(s, "using")) {
    do {
      Value name = f_ps_any_name(s);
      if (!err(s) && !f_ps_accept_op(s, ":=") && !f_ps_accept_op(s, "=")) f_ps_fail_here(s);
      Value value = err(s) ? Value() : expr_until(s, {",", ";"});
      options.items().push_back(pl::raise_option::make(name, value));
    } while (!err(s) && f_ps_accept_op(s, ","));
  }
  expect_semicolon(s);
  // With no format, condition or option the statement becomes a separate node that raises the
  // current error again.
  if (format.is_null() && condition_value.is_null() && options.items().empty()) return pl::reraise::make(num(position));
  return pl::raise::make(level, format, arguments, condition_value, options, num(position));
}

// ---- Dispatch --------------------------------------------------------------------------------

Value null_stmt(ParserState& s) {
  f_ps_advance(s);
  expect_semicolon(s);
  return pl::null_stmt::make();
}

Value assert_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value condition_expr = expr_until(s, {",", ";"});
  Value message;
  if (!err(s) && f_ps_accept_op(s, ",")) message = expr_until(s, {";"});
  expect_semicolon(s);
  return pl::assert_stmt::make(condition_expr, message, num(position));
}

Value close_stmt(ParserState& s) {
  int64_t position = f_ps_advance(s).position;
  Value name = f_ps_any_name(s);
  expect_semicolon(s);
  return pl::close::make(name, num(position));
}

Value loop_stmt(ParserState& s, const Value& loop_label) {
  // Peeks instead of advancing, because loop_body itself expects the word LOOP.
  int64_t position = f_ps_tok(s).position;
  Value body = loop_body(s);
  return pl::loop_stmt::make(loop_label, body, num(position));
}

Value while_stmt(ParserState& s, const Value& loop_label) {
  int64_t position = f_ps_advance(s).position;
  Value condition_expr = expr_until(s, {"loop"});
  Value body = loop_body(s);
  return pl::while_stmt::make(loop_label, condition_expr, body, num(position));
}

Value nested_block(ParserState& s, const Value& block_label) {
  Value node = block(s, block_label);
  expect_semicolon(s);
  return node;
}

Value refused_transaction(ParserState& s, std::string_view keyword) {
  std::string message = "PL/pgSQL ";
  // Shifts each letter to upper case by its distance from 'a', so the keyword must consist of
  // lower-case ASCII letters, as "commit" and "rollback" do.
  for (char c : keyword) message += static_cast<char>(c - 'a' + 'A');
  message += " is not supported by this engine";
  return f_ps_error(s, "0A000", message, f_ps_tok(s).position);
}

// Picks the statement form by its first word: keywords first, then assignment by lookahead, then
// SQL for everything left. That order matters, because sql() accepts any token as a start and
// would swallow the other forms.
Value dispatch(ParserState& s, const Value& statement_label) {
  const Token& first = f_ps_tok(s);
  // Only a plain word can be a keyword here. An Ident token leaves kw empty, so it goes on to the
  // assignment test even when its text equals a keyword.
  std::string_view kw = first.kind == TokenKind::Word ? first.value.text_view() : std::string_view();
  if (kw == "declare" || kw == "begin") return nested_block(s, statement_label);
  if (kw == "if") return if_stmt(s);
  if (kw == "case") return case_stmt(s);
  if (kw == "loop") return loop_stmt(s, statement_label);
  if (kw == "while") return while_stmt(s, statement_label);
  if (kw == "for") return for_stmt(s, statement_label);
  if (kw == "foreach") return foreach_stmt(s, statement_label);
  if (kw == "exit" || kw == "continue") return exit_stmt(s, kw);
  if (kw == "return") return return_stmt(s);
  if (kw == "raise") return raise_stmt(s);
  if (kw == "perform") return perform(s);
  if (kw == "execute") return execute(s);
  if (kw == "get") return get_diagnostics(s);
  if (kw == "null") return null_stmt(s);
  if (kw == "assert") return assert_stmt(s);
  if (kw == "open") return open_stmt(s);
  if (kw == "fetch" || kw == "move") return fetch_stmt(s, kw == "move");
  if (kw == "close") return close_stmt(s);
  if (kw == "commit" || kw == "rollback") return refused_transaction(s, kw);
  if (is_assign(s)) return assignment(s);
  // A misspelt keyword ends up here as SQL text. The parse itself accepts it; the syntax error
  // appears when body_error parses the text.
  return sql(s);
}

// Takes one nesting step, reads an optional label and hands over to dispatch. The only early
// return is the one where enter() failed and there is no step to give back.
Value stmt(ParserState& s) {
  if (!enter(s)) return Value();
  Value statement_label = label(s);
  Value node = err(s) ? Value() : dispatch(s, statement_label);
  f_ps_leave(s);
  return node;
}

// "(" argument { "," argument } ")", each [name or null, expr]; a name is
// given with ":=" or "=>".
Value cursor_args(ParserState& s) {
  if (!f_ps_expect_op(s, "(")) return Value();
  Value list = Value::list();
  do {
    Value name;
    // Two tokens are examined before anything is consumed, so an argument that merely begins with
    // a name, such as "x + 1", is still read as an expression.
    if (is_name_token(f_ps_tok(s)) && (f_ps_op_at(s, 1, ":=") || f_ps_op_at(s, 1, "=>"))) {
      name = f_ps_advance(s).value;
      f_ps_advance(s);
    }
    // Empty parentheses are a syntax error, since the first argument's cut is blank.
    list.items().push_back(pl::cursor_arg::make(name, expr_until(s, {",", ")"})));
  } while (!err(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return list;
}

}  // namespace

// Counts the "%" signs that take an argument; a doubled "%%" stands for a literal percent sign.
// Pairs are taken from the left, so "%%%" is one literal sign followed by one placeholder.
int64_t f_pl_placeholders(const Value& format) {
  std::string_view text = format.text_view();
  int64_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    ++count;
  }
  return count;
}

// Splits the text of a FOR loop at ".." into lower bound, upper bound and optional step, or
// returns null when there is no such mark, by which for_stmt knows a query.
Value f_pl_split_range(const Value& text) {
  // Works in code points because token positions are counted in them; byte offsets would cut in
  // the wrong place after a non-ASCII character.
  std::u32string points = rt::text_code_points(text);
  char32_t quote = 0;
  int64_t depth = 0;
  size_t split = points.size();
  for (size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i];
    if (quote != 0) {
      // A doubled quote inside a string closes it and opens it again at once, so the characters
      // after it still count as quoted.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Dots inside parentheses do not split, so a ".." within a subquery or call is left alone.
      --depth;
    } else if (c == '.' && depth == 0 && i + 1 < points.size() && points[i + 1] == '.') {
      split = i;
      break;
    }
  }
  if (split == points.size()) return Value();
  Value lower = text_of_points(points, 0, split);
  // The split is set only where a second dot follows, so skipping two points cannot run past the
  // end.
  std::u32string rest(points.begin() + static_cast<std::ptrdiff_t>(split + 2), points.end());
  Value rest_text = text_of_points(rest, 0, rest.size());
  Value upper = rest_text, step;
  // BY is looked for among tokens and not characters, so the letters inside a string or a longer
  // name do not match. If the rest cannot be lexed it stays whole as the upper bound, without a
  // step.
  LexResult lexed = lex(rest_text);
  if (lexed.error.is_null()) {
    for (size_t i = 0; i < lexed.tokens.size(); ++i) {
      const Token& t = lexed.tokens[i];
      if (!f_ps_word_is(t, "by")) continue;
      // For "1..10 BY 2" the rest is "10 BY 2" and BY has position 4, so at is 3: the upper bound
      // is "10 " and the step, from offset 5, is " 2".
      size_t at = static_cast<size_t>(t.position - 1);
      upper = text_of_points(rest, 0, at);
      step = text_of_points(rest, std::min(at + 2, rest.size()), rest.size());
    }
  }
  return pl::range::make(lower, upper, step);
}

// Gives a parse_result with either a tree or an error, the other being null. An error is a list of
// SQLSTATE, message and position.
Value f_pl_parse(const Value& body) {
  if (!body.is_text()) return pl::parse_result::make(Value(), Value::list({T("42601"), T("syntax error at end of input"), num(0)}));
  LexResult lexed = lex(body);
  if (!lexed.error.is_null()) return pl::parse_result::make(Value(), lexed.error);
  ParserState s = f_ps_new(std::move(lexed.tokens), body);
  Value outer_label = label(s);
  Value tree = err(s) ? Value() : block(s, outer_label);
  // The semicolon after the outermost END may be left out. Any token after that is a syntax error,
  // so a body holds exactly one block.
  if (!err(s)) f_ps_accept_op(s, ";");
  if (!err(s) && !at_end(s)) f_ps_fail_here(s);
  if (err(s)) return pl::parse_result::make(Value(), s.error);
  return pl::parse_result::make(tree, Value());
}

namespace {

// Whether a FOR, OPEN or RETURN QUERY text begins as a query does (a FOR
// over a bound cursor names the cursor instead).
bool reads_as_query(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return false;
  // An opening parenthesis is taken as the start of a query such as "(SELECT 1) UNION ...".
  if (text[b] == '(') return true;
  size_t e = b;
  while (e < text.size() && ((text[e] >= 'a' && text[e] <= 'z') || (text[e] >= 'A' && text[e] <= 'Z'))) ++e;
  std::string word;
  // Setting bit 0x20 lowers an ASCII letter: 'S' is 0x53 and becomes 0x73, 's'. The scan above
  // stops at the first character that is no letter, so nothing else is changed.
  for (size_t i = b; i < e; ++i) word += static_cast<char>(text[i] | 0x20);
  return word == "select" || word == "with" || word == "values" || word == "table";
}

// The syntax error of one SQL text of the body, at its place in the body
// (code points from 1), or null. `prefix` was put before the body's own
// text (PERFORM's SELECT); `from` is the position of its statement.
Value text_syntax_error(const std::u32string& body, const Value& text, std::string_view prefix, int64_t from) {
  Value script = f_ps_parse_script(text);
  const Value& error = tree::script::error(script);
  // Only SQLSTATE 42601 counts here; any other error of the SQL parser gives null and does not
  // make the check fail.
  if (error.is_null() || !tree::error::sqlstate(error).is_text() ||
      tree::error::sqlstate(error).text_view() != "42601") {
    return Value();
  }
  // The prefix is ASCII, so its length in bytes is also its length in code points. The text has to
  // begin with it, as the one perform() builds does.
  std::u32string own = rt::text_code_points(text).substr(prefix.size());
  size_t start = from > 0 ? size_t(from - 1) : 0;
  // Searching from the statement's own position avoids an equal text earlier in the body. If
  // nothing matches, the statement's start is used instead.
  size_t found = own.empty() ? std::u32string::npos : body.find(own, std::min(start, body.size()));
  if (found != std::u32string::npos) start = found;
  int64_t at = tree::error::position(error).is_int() ? tree::error::position(error).as_native() : 0;
  // For "PERFORM x y z" at position 10, the text "x y z" starts at offset 17. An error at 12 of
  // "SELECT x y z" less the prefix's 7 gives 5, and 17 + 5 is 22, where z stands in the body. The
  // lower limit of 1 covers an error without a position or inside the prefix.
  at = std::max<int64_t>(at - int64_t(prefix.size()), 1);
  return Value::list({tree::error::sqlstate(error), tree::error::message(error), num(int64_t(start) + at)});
}

// The position (code points from 1) of the first character after the
// RETURN at `at` and, with `next`, the NEXT after it, past blanks and
// comments.
int64_t after_return(const std::u32string& body, int64_t at, bool next) {
  size_t i = at > 0 ? size_t(at - 1) : 0;
  // Steps over a word of the given length, then over any run of blanks, line comments and block
  // comments. An unclosed comment ends at the body's end.
  auto skip = [&](size_t word) {
    i = std::min(body.size(), i + word);
    while (i < body.size()) {
      const char32_t c = body[i];
      if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v') {
        ++i;
      } else if (c == U'-' && i + 1 < body.size() && body[i + 1] == U'-') {
        while (i < body.size() && body[i] != U'\n') ++i;
      } else if (c == U'/' && i + 1 < body.size() && body[i + 1] == U'*') {
        const size_t end = body.find(U"*/", i + 2);
        i = end == std::u32string::npos ? body.size() : end + 2;
      } else {
        break;
      }
    }
  };
  skip(6);  // RETURN
  if (next) skip(4);
  // Back to counting from 1: for "RETURN ;" at position 5 the offset goes from 4 to 10, then past
  // the blank to 11, and the result is 12, the semicolon.
  return int64_t(i) + 1;
}

// What a RETURN or RETURN NEXT may carry in a routine of this result, as
// PL/pgSQL's compiler checks it: [SQLSTATE, message, position, hint?] for
// one that may not, or null. A RETURN of a set-returning function, of one
// with output parameters, of a procedure or of a function returning void
// takes no value, and any other needs one; a RETURN NEXT takes a value
// exactly when there are no output parameters to return. Each of these
// would otherwise run and answer with a null or drop the value. A RETURN
// NEXT outside a set-returning function fails when it runs.
Value return_error(const std::u32string& body, const Value& node, std::string_view tag, const PlResultShape& shape) {
  auto error = [](std::string_view code, std::string message, int64_t at, std::string_view hint = {}) {
    Value e = Value::list({T(code), T(std::move(message)), num(at)});
    // The hint is a fourth item that exists only when there is one, so readers of the error must
    // check the list's length.
    if (!hint.empty()) e.items().push_back(T(hint));
    return e;
  };
  const bool next = tag == pl::return_next::kTag;
  if (next && !shape.set) return Value();
  const Value& at_value = next ? pl::return_next::position(node) : pl::return_stmt::position(node);
  const int64_t at = at_value.is_int() ? at_value.as_native() : 0;
  const Value& value = next ? pl::return_next::value(node) : pl::return_stmt::value(node);
  if (value.is_null()) {
    const bool needs = next ? !shape.out_params
                            : !shape.set && !shape.out_params && !shape.procedure && !shape.void_result;
    // No expression exists to point at, so the error is placed at what follows the keyword,
    // normally the semicolon.
    return needs ? error("42601", "missing expression at or near \";\"", after_return(body, at, next)) : Value();
  }
  std::string_view code, message, hint;
  if (next) {
    if (shape.out_params) code = "42804", message = "RETURN NEXT cannot have a parameter in function with OUT parameters";
  } else if (shape.set) {
    code = "42804", message = "RETURN cannot have a parameter in function returning set",
    hint = "Use RETURN NEXT or RETURN QUERY.";
  } else if (shape.out_params) {
    code = "42804", message = "RETURN cannot have a parameter in function with OUT parameters";
  } else if (shape.procedure) {
    code = "42601", message = "RETURN cannot have a parameter in a procedure";
  } else if (shape.void_result) {
    code = "42804", message = "RETURN cannot have a parameter in function returning void";
  }
  if (code.empty()) return Value();
  // The value's own place, looked up only for the error: its text as the
  // body holds it.
  const Value& text = pl::expr::text(value);
  size_t found = std::u32string::npos;
  // The search starts at the statement and not at the body's start, where the same expression
  // could occur earlier. When it fails, the place after the keyword is used.
  if (text.is_text()) found = body.find(rt::text_code_points(text), size_t(std::max<int64_t>(at - 1, 0)));
  const int64_t value_at = found != std::u32string::npos ? int64_t(found) + 1 : after_return(body, at, next);
  return error(code, std::string(message), value_at, hint);
}

// The first syntax error of the body's SQL statements and queries, as
// CREATE FUNCTION checks them, or of a RETURN its result refuses
// (return_error), in the body's order; null when none.
Value body_error(const Value& body, const Value& block, const PlResultShape& shape) {
  std::u32string points = rt::text_code_points(body);
  // Walks the tree with its own stack, so a deeply nested body uses no native stack here. The
  // entries point into the caller's tree, which must stay unchanged during the walk; for that
  // reason node remains valid after the pop.
  std::vector<const Value*> stack{&block};
  while (!stack.empty()) {
    const Value& node = *stack.back();
    stack.pop_back();
    if (!node.is_list()) continue;
    const rt::ValueList& items = node.items();
    // Nodes are lists that begin with a tag. A list without one, such as a list of statements,
    // gets an empty tag, matches nothing below and is only descended into.
    std::string_view tag = items.empty() || !items.front().is_text() ? std::string_view() : items.front().text_view();
    // The size is tested as well as the tag, so that a list which merely begins with the same text
    // is not read past its end by the field accessors.
    if ((tag == pl::return_stmt::kTag && items.size() > pl::return_stmt::kPosition) ||
        (tag == pl::return_next::kTag && items.size() > pl::return_next::kPosition)) {
      Value error = return_error(points, node, tag, shape);
      if (!error.is_null()) return error;
    }
    Value text, position;
    bool query = true, perform = false;
    if (tag == pl::sql_stmt::kTag && items.size() > pl::sql_stmt::kPosition) {
      text = pl::sql_stmt::text(node);
      position = pl::sql_stmt::position(node);
      // An SQL statement is checked whatever its first word is. The three query fields below are
      // checked only if they read as a query, and they are null in the EXECUTE forms, which skips
      // those too.
      query = false;
      perform = pl::sql_stmt::leading(node).is_text() && pl::sql_stmt::leading(node).text_view() == "perform";
    } else if (tag == pl::forq::kTag && items.size() > pl::forq::kPosition) {
      text = pl::forq::query(node);
      position = pl::forq::position(node);
    } else if (tag == pl::return_query::kTag && items.size() > pl::return_query::kPosition) {
      text = pl::return_query::query(node);
      position = pl::return_query::position(node);
    } else if (tag == pl::open::kTag && items.size() > pl::open::kPosition) {
      text = pl::open::query(node);
      position = pl::open::position(node);
    }
    // A statement that begins with $n assigns to a parameter, which the
    // interpreter tells when it runs.
    bool assigns_param = !query && text.is_text() && !text.text_view().empty() && text.text_view().front() == '$';
    if (text.is_text() && !assigns_param && (!query || reads_as_query(text.text_view()))) {
      Value error = text_syntax_error(points, text, perform ? "SELECT " : "",
                                      position.is_int() ? position.as_native() : 0);
      if (!error.is_null()) return error;
    }
    // Children are pushed last to first, so the first is popped next and its whole subtree is done
    // before its sibling. That is what makes the first error found the first in the body.
    for (size_t i = items.size(); i-- > 0;) {
      if (items[i].is_list()) stack.push_back(&items[i]);
    }
  }
  return Value();
}

}  // namespace

// Parses and checks in one call and returns null when nothing is wrong. A parse error comes first,
// as there is no tree to walk then.
Value f_pl_check(const Value& body, const PlResultShape& shape) {
  Value parse = f_pl_parse(body);
  if (!pl::parse_result::error(parse).is_null()) return pl::parse_result::error(parse);
  return f_pl_check_parsed(body, pl::parse_result::block(parse), shape);
}

// For a caller that already holds the tree. It must come from this same body, because the
// positions in its nodes are used as places in the text.
Value f_pl_check_parsed(const Value& body, const Value& block, const PlResultShape& shape) {
  return body_error(body, block, shape);
}

// Reads a text such as "c(1, x => 2)" as a cursor's name with optional arguments. Null means the
// text does not begin with a name or cannot be lexed; an error within the arguments is returned in
// the node's last field instead.
Value f_pl_cursor_ref(const Value& text) {
  LexResult lexed = lex(text);
  // The test for an empty list has to come before tokens[0] is read, and both before the tokens
  // are moved into the parser state.
  if (!lexed.error.is_null() || lexed.tokens.empty() || !is_name_token(lexed.tokens[0])) return Value();
  ParserState s = f_ps_new(std::move(lexed.tokens), text);
  Value name = f_ps_advance(s).value;
  Value arguments;
  if (f_ps_is_op(s, "(")) arguments = cursor_args(s);
  return pl::cursor_ref::make(name, arguments, err(s) ? s.error : Value());
}

}  // namespace pg_library
