// Row writes: INSERT (column list, VALUES rows, DEFAULT VALUES or a query,
// ON CONFLICT DO NOTHING or DO UPDATE, RETURNING), UPDATE (SET items, FROM,
// WHERE or WHERE CURRENT OF, RETURNING) and DELETE (USING, WHERE or WHERE
// CURRENT OF, RETURNING).
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// Shared by UPDATE ... FROM and DELETE ... USING. Each item takes in the joins that follow it, so
// a comma separates whole join chains, not single tables.
Value from_list(ParserState& s) {
  Value items = empty();
  do {
    append(items, f_ps_from_item(s));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return items;
}

Value optional_subscripts(ParserState& s) { return f_ps_is_op(s, "[") ? f_ps_subscripts(s) : Value(); }

}  // namespace

Value f_ps_insert_cols(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value items = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    Value subscripts = optional_subscripts(s);
    append(items, tree::insert_column::make(name, integer(p), subscripts));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return items;
}

// Serves UPDATE and ON CONFLICT DO UPDATE alike. The first "=" is the assignment and the rest is
// one full expression: a = b = 1 sets a to the result of comparing b with 1.
Value f_ps_set_list(ParserState& s) {
  Value items = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    Value subscripts = optional_subscripts(s);
    f_ps_expect_op(s, "=");
    Value value;
    // DEFAULT is caught before the expression grammar sees it, and gets a node of its own holding
    // only its position.
    if (f_ps_is_kw(s, "default")) {
      value = tree::default_value::make(integer(f_ps_advance(s).position));
    } else {
      value = f_ps_expr(s);
    }
    append(items, tree::set_item::make(name, value, integer(p), subscripts));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return items;
}

// Needs both words to choose the cursor form; a condition that merely starts with current goes to
// f_ps_expr as an ordinary expression.
Value f_ps_where_or_current(ParserState& s) {
  if (f_ps_is_kw(s, "current") && f_ps_is_kw_at(s, 1, "of")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return tree::current_of::make(f_ps_name(s));
  }
  return f_ps_expr(s);
}

Value f_ps_returning(ParserState& s) { return f_ps_accept_kw(s, "returning") ? f_ps_targets(s) : Value(); }

Value f_ps_insert(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_kw(s, "into");
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  Value alias;
  // Here an alias needs AS, unlike in UPDATE and DELETE, which go through f_ps_alias and take a
  // bare word as well.
  if (f_ps_accept_kw(s, "as")) alias = f_ps_name(s);
  Value columns;
  // A parenthesis can open a column list or a query. In INSERT INTO t (a) SELECT 1 the token after
  // it is a name, so columns are read; in INSERT INTO t (SELECT 1) the parenthesis is left for
  // f_ps_select.
  if (f_ps_is_op(s, "(") && !f_ps_is_kw_at(s, 1, "select") && !f_ps_is_kw_at(s, 1, "values")) {
    columns = f_ps_insert_cols(s);
  }
  Value rows;
  Value query;
  if (f_ps_accept_kw(s, "default")) {
    f_ps_expect_kw(s, "values");
    // DEFAULT VALUES becomes one row without items. At most one of rows and query is ever set, and
    // which one tells the two sources apart.
    rows = list({empty()});
  } else if (f_ps_accept_kw(s, "values")) {
    rows = f_ps_values_rows(s);
  } else if (!f_ps_has_error(s)) {
    query = f_ps_select(s);
  }
  Value conflict;
  if (f_ps_accept_kw(s, "on")) {
    f_ps_expect_kw(s, "conflict");
    // Each stays null unless written. A column target and a named constraint exclude each other,
    // and a predicate can follow only a column target.
    Value target, constraint, predicate;
    if (f_ps_is_op(s, "(")) {
      target = f_ps_name_list(s);
      // This WHERE belongs to the conflict target. The one after the SET list is a separate
      // condition on the update, so ON CONFLICT (a) WHERE x DO UPDATE SET b = 1 WHERE y fills
      // both.
      if (f_ps_accept_kw(s, "where")) predicate = f_ps_expr(s);
    } else if (f_ps_accept_kw(s, "on")) {
      f_ps_expect_kw(s, "constraint");
      constraint = f_ps_name(s);
    }
    f_ps_expect_kw(s, "do");
    if (f_ps_accept_kw(s, "nothing")) {
      conflict = tree::conflict::make("nothing"_tag, target, Value(), Value(), constraint, predicate);
    } else {
      f_ps_expect_kw(s, "update");
      f_ps_expect_kw(s, "set");
      Value items = f_ps_set_list(s);
      Value condition;
      if (f_ps_accept_kw(s, "where")) condition = f_ps_expr(s);
      conflict = tree::conflict::make("update"_tag, target, items, condition, constraint, predicate);
    }
  }
  Value returning = f_ps_returning(s);
  // The node is built without asking whether an earlier step failed, so callers must go by
  // f_ps_has_error and not by the result being non-null.
  return tree::insert::make(name, alias, integer(p), columns, rows, query, returning, conflict);
}

Value f_ps_update(ParserState& s) {
  f_ps_advance(s);
  f_ps_accept_kw(s, "only");
  // Taken after ONLY, so the position points at the table name itself.
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  Value alias;
  // SET is tested first so that the word opening the clause cannot be read as the table's alias.
  if (!f_ps_is_kw(s, "set")) alias = f_ps_alias(s);
  f_ps_expect_kw(s, "set");
  Value items = f_ps_set_list(s);
  Value from = none();
  if (f_ps_accept_kw(s, "from")) from = from_list(s);
  Value condition;
  if (f_ps_accept_kw(s, "where")) condition = f_ps_where_or_current(s);
  Value returning = f_ps_returning(s);
  return tree::update::make(name, alias, integer(p), items, from, condition, returning);
}

Value f_ps_delete(ParserState& s) {
  f_ps_advance(s);
  f_ps_expect_kw(s, "from");
  f_ps_accept_kw(s, "only");
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  Value alias = f_ps_alias(s);
  // Without USING the list is empty, not null.
  Value using_list = empty();
  if (f_ps_accept_kw(s, "using")) using_list = from_list(s);
  Value condition;
  if (f_ps_accept_kw(s, "where")) condition = f_ps_where_or_current(s);
  Value returning = f_ps_returning(s);
  return tree::delete_::make(name, alias, integer(p), using_list, condition, returning);
}

}  // namespace pg_library
