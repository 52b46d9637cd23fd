// FROM items: tables by name, subqueries (which must have an alias),
// functions and ROWS FROM lists, with LATERAL, WITH ORDINALITY, aliases and
// column lists, and the joins that follow them, grouped from the left.
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// A column list needs an alias before it. Without one, the parenthesis is left unread for the
// caller.
Value alias_columns(ParserState& s, const Value& alias) {
  if (alias.is_null() || !f_ps_is_op(s, "(")) return Value();
  return f_ps_coldefs(s);
}

Value from_call(ParserState& s) {
  if (f_ps_call_ahead(s)) return f_ps_qualified_call(s);
  return f_ps_fail_here(s);
}

// Reads what may follow a call or a ROWS FROM list: WITH ORDINALITY, then an alias and columns.
// The position p is that of the item's first token after any LATERAL.
Value function_item(ParserState& s, Value calls, int64_t p) {
  bool ordinality = false;
  // WITH is taken only together with ORDINALITY, so a WITH that belongs to something else stays in
  // place.
  if (f_ps_is_kw(s, "with") && f_ps_is_kw_at(s, 1, "ordinality")) {
    f_ps_advance(s);
    f_ps_advance(s);
    ordinality = true;
  }
  // Handles f() AS (a int, b text), a column list with no alias. It has to come before f_ps_alias,
  // which would take AS and then demand a name.
  if (f_ps_is_kw(s, "as") && f_ps_op_at(s, 1, "(")) {
    f_ps_advance(s);
    Value columns = f_ps_coldefs(s);
    return tree::from_function::make(calls, Value(), integer(p), columns, boolean(ordinality));
  }
  Value alias = f_ps_alias(s);
  Value columns = alias_columns(s, alias);
  return tree::from_function::make(calls, alias, integer(p), columns, boolean(ordinality));
}

}  // namespace

// Each join found becomes the left side of the next: a JOIN b ON x JOIN c ON y gives join(join(a,
// b), c). A comma ends the item and is left to the caller.
Value f_ps_from_item(ParserState& s) {
  Value item = f_ps_table_ref(s);
  while (!f_ps_has_error(s)) {
    std::string_view kind;
    if (f_ps_accept_kw(s, "cross")) {
      f_ps_expect_kw(s, "join");
      Value right = f_ps_table_ref(s);
      item = tree::join::make("cross"_tag, item, right, Value());
      // Skips the USING or ON part below, which every other join must have.
      continue;
    }
    if (f_ps_accept_kw(s, "join")) {
      kind = "inner";
    } else if (f_ps_accept_kw(s, "inner")) {
      f_ps_expect_kw(s, "join");
      kind = "inner";
    } else if (f_ps_is_kw(s, "left") || f_ps_is_kw(s, "right") || f_ps_is_kw(s, "full")) {
      kind = f_ps_advance(s).value.text_view();
      // OUTER adds nothing to the tree: LEFT JOIN and LEFT OUTER JOIN give the same kind.
      f_ps_accept_kw(s, "outer");
      f_ps_expect_kw(s, "join");
    } else {
      return item;
    }
    Value right = f_ps_table_ref(s);
    Value condition;
    if (f_ps_accept_kw(s, "using")) {
      // The wrapper node tells a list of shared column names from an ordinary ON expression, as
      // both end up in the same slot of the join.
      condition = tree::join_using::make(f_ps_name_list(s));
    } else {
      f_ps_expect_kw(s, "on");
      condition = f_ps_expr(s);
    }
    item = tree::join::make(word(kind), item, right, condition);
  }
  return item;
}

Value f_ps_table_ref(ParserState& s) {
  bool lateral = f_ps_accept_kw(s, "lateral");
  const Token& t = f_ps_tok(s);
  if (f_ps_accept_op(s, "(")) {
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    Value alias = f_ps_alias(s);
    // Raised only if nothing failed earlier, and placed at the opening parenthesis.
    if (alias.is_null() && !f_ps_has_error(s)) {
      return f_ps_error(s, "42601", "subquery in FROM must have an alias", t.position);
    }
    Value columns = alias_columns(s, alias);
    return tree::from_subquery::make(query, alias, integer(t.position), columns, boolean(lateral));
  }
  if (f_ps_is_kw(s, "rows") && f_ps_is_kw_at(s, 1, "from")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_op(s, "(");
    Value calls = empty();
    do {
      // Every entry must be a call; anything else is a syntax error, which also ends the loop.
      append(calls, f_ps_call_ahead(s) ? f_ps_qualified_call(s) : f_ps_fail_here(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    return function_item(s, calls, t.position);
  }
  if ((t.kind == TokenKind::Word || t.kind == TokenKind::Ident) && f_ps_call_ahead(s)) {
    Value calls = list({from_call(s)});
    return function_item(s, calls, t.position);
  }
  // By now neither a subquery nor a call was found, and LATERAL may not stand before a plain table
  // name.
  if (lateral && !f_ps_has_error(s)) return f_ps_fail_here(s);
  Value name = f_ps_qualified_name(s);
  Value alias = f_ps_alias(s);
  Value columns = alias_columns(s, alias);
  return tree::rel::make(name, alias, integer(t.position), columns);
}

// After AS the name is left to f_ps_name. Without AS, reserved and join words are refused,
// otherwise the word that opens a join or the next clause would be taken as an alias. Null means
// no alias, and nothing was consumed.
Value f_ps_alias(ParserState& s) {
  if (f_ps_accept_kw(s, "as")) return f_ps_name(s);
  const Token& t = f_ps_tok(s);
  if (t.kind == TokenKind::Ident) return f_ps_advance(s).value;
  if (t.kind == TokenKind::Word && !f_ps_reserved(t) && !f_ps_join_word(t)) {
    return f_ps_advance(s).value;
  }
  return Value();
}

// Serves both plain column aliases and typed column definitions, since the type is optional for
// each column: (a, b int) gives a a null type and b the type int.
Value f_ps_coldefs(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value items = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    Value type;
    if (!f_ps_has_error(s) && !f_ps_is_op(s, ",") && !f_ps_is_op(s, ")")) type = f_ps_typename(s);
    append(items, tree::coldef::make(name, integer(p), type));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return items;
}

}  // namespace pg_library
