// CREATE: the dispatch over object kinds, and CREATE TABLE itself with
// column definitions, column and table constraints, foreign-key references,
// PARTITION BY and PARTITION OF ... FOR VALUES. CREATE ROLE, USER, GROUP and
// EXTENSION are built here too; the other kinds have files of their own.
// A table keeps its persistence ("p", "t" for TEMP or a name in pg_temp, "u"
// for UNLOGGED) and its ON COMMIT action in its last slots so that the
// storage never keeps or syncs temporary data.
#include "sql/base/base.h"
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// A value taken from the one token after MODULUS, REMAINDER or VERSION; a
// token of another kind is a syntax error at it.
Value single_token(ParserState& s, bool want_text) {
  // The kind is tested before anything is consumed, so a misfit is still the current token when
  // the error is raised. Word forms are as good as a quoted string for VERSION, while MODULUS and
  // REMAINDER take a bare integer.
  const Token& t = f_ps_tok(s);
  bool fits = want_text ? (t.kind == TokenKind::Str || t.kind == TokenKind::Word || t.kind == TokenKind::Ident)
                        : t.kind == TokenKind::Int;
  if (!fits) return f_ps_fail_here(s);
  return f_ps_advance(s).value;
}

// f_ps_create only peeks at ROLE, USER or GROUP, so the word is still current and is consumed here
// to learn which one it was. ROLE and GROUP both leave the flag false; USER sets it. The position
// is taken after that step and so points at the name.
Value create_role(ParserState& s) {
  bool is_user = f_ps_advance(s).value.text_view() == "user";
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  Value options = f_ps_role_options(s, true);
  return tree::create_role::make(name, boolean(is_user), options, integer(p));
}

Value create_extension(ParserState& s) {
  bool exists = f_ps_if_not_exists(s);
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  Value version;
  // WITH is optional, so its result is ignored. The options after it may come in any order, and
  // the loop stops at the first word that is none of them, leaving it for the caller.
  f_ps_accept_kw(s, "with");
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "schema")) {
      f_ps_name(s);
    } else if (f_ps_accept_kw(s, "version")) {
      version = single_token(s, true);
    } else if (!f_ps_accept_kw(s, "cascade")) {
      break;
    }
  }
  return tree::create_extension::make(name, boolean(exists), version, integer(p));
}

// Only peeks, so that f_ps_table_constraint can read the word itself. The list has to match the
// words that function accepts: one missing here would send its constraint to f_ps_column_def,
// which would read the word as a column's name.
bool starts_table_constraint(const ParserState& s) {
  for (std::string_view w : {"constraint", "primary", "unique", "check", "foreign"}) {
    if (f_ps_is_kw(s, w)) return true;
  }
  return false;
}

// CHECK (expression): the expression and its source text.
std::pair<Value, Value> check_expression(ParserState& s) {
  f_ps_expect_op(s, "(");
  // The token index is taken after the opening parenthesis, and the end before the closing one, so
  // the source leaves both out: CHECK (a > 0) gives "a > 0". The expression has to be read first,
  // since that is what moves s.index to the end.
  size_t from = s.index;
  Value e = f_ps_expr(s);
  Value source = f_ps_source(s, from, s.index);
  f_ps_expect_op(s, ")");
  return {e, source};
}

// The caller has consumed PARTITION. The strategy becomes a single letter, and the names in the
// list after it are the keys: PARTITION BY HASH (a, b) gives "h" with a and b.
Value partition_keys(ParserState& s) {
  f_ps_expect_kw(s, "by");
  std::string_view strategy;
  if (f_ps_accept_kw(s, "list")) {
    strategy = "l";
  } else if (f_ps_accept_kw(s, "hash")) {
    strategy = "h";
  } else if (f_ps_accept_kw(s, "range")) {
    strategy = "r";
  } else {
    return f_ps_fail_here(s);
  }
  return tree::partition_by::make(text(strategy), f_ps_name_list(s));
}

// ON COMMIT PRESERVE ROWS | DELETE ROWS | DROP, after ON: "p", "d" or "D".
Value commit_action(ParserState& s) {
  f_ps_expect_kw(s, "commit");
  if (f_ps_accept_kw(s, "drop")) return text("D");
  // Anything but DELETE is taken as PRESERVE, which the next line then demands. Case matters in
  // the result: "d" empties the table at commit, "D" drops it.
  std::string_view action = f_ps_accept_kw(s, "delete") ? "d" : "p";
  if (action == "p") f_ps_expect_kw(s, "preserve");
  f_ps_expect_kw(s, "rows");
  return text(action);
}

// One storage parameter's value as written: a number (with its sign), a
// string, or a word (true, off, auto).
Value option_value(ParserState& s) {
  std::string sign;
  if (f_ps_is_op(s, "-") || f_ps_is_op(s, "+")) sign = std::string(f_ps_advance(s).value.text_view());
  const Token& t = f_ps_tok(s);
  if (t.kind == TokenKind::Int || t.kind == TokenKind::Num) {
    Value written = f_ps_token_text(s, t);
    f_ps_advance(s);
    // The result is text, not a number, so the digits stay as written. A plus sign is dropped and
    // a minus kept: +70 gives "70" and -1 gives "-1".
    return text((sign == "-" ? sign : "") + std::string(written.text_view()));
  }
  // A sign has to be followed by a number. It is already consumed here, so for -off the error
  // points at off.
  if (!sign.empty() || (t.kind != TokenKind::Str && t.kind != TokenKind::Word && t.kind != TokenKind::Ident)) {
    return f_ps_fail_here(s);
  }
  return f_ps_advance(s).value;
}

// WITH ( ... ) after a table's elements, a partition's bound or an index's
// keys: null when no WITH follows.
Value table_options(ParserState& s) {
  // A WITH that was read in full gives a non-null list, so once errors are ruled out null means
  // that no WITH was written. create_table relies on this to choose the shape of its node.
  if (f_ps_has_error(s) || !f_ps_accept_kw(s, "with")) return Value();
  return f_ps_rel_options(s);
}

// Reads everything after the word TABLE. Failed expectations are recorded in the parser state and
// their results mostly ignored here, which is why f_ps_has_error is asked before each optional
// clause and before a name is inspected.
Value create_table(ParserState& s, std::string_view persistence) {
  bool exists = f_ps_if_not_exists(s);
  int64_t p = f_ps_tok(s).position;
  // Two marks of the same place: p is the source position kept in the node for messages, at is the
  // token index from which f_ps_schema_written can look at the name again once it has been
  // consumed.
  size_t at = s.index;
  Value name = f_ps_qualified_name(s);
  if (f_ps_has_error(s)) return Value();
  // CREATE TABLE ... AS names no position in these refusals.
  int64_t where = f_ps_is_kw(s, "as") ? 0 : p;
  // A name in pg_temp is a temporary table's, as TEMP would make it.
  if (name.is_text() && name.text_view().starts_with(kTempPrefix)) {
    // UNLOGGED contradicts a temporary schema and is refused, but TEMP together with a pg_temp
    // name is accepted, as both say the same.
    if (persistence == "u") {
      return f_ps_error(s, "42P16", "only temporary relations may be created in temporary schemas", where);
    }
    name = text(name.text_view().substr(kTempPrefix.size()));
    persistence = "t";
  } else if (persistence == "t" && f_ps_schema_written(s, at)) {
    // A pg_temp name has taken the branch above, so this refuses TEMP with some other schema, as
    // in CREATE TEMP TABLE public.t.
    return f_ps_error(s, "42P16", "cannot create temporary relation in non-temporary schema", where);
  }
  if (f_ps_accept_kw(s, "partition")) {
    f_ps_expect_kw(s, "of");
    Value parent = f_ps_qualified_name(s);
    Value constraints = empty();
    // The parenthesised list of a partition holds table constraints alone, as the columns come
    // from the parent. A column definition in it ends as a syntax error in f_ps_table_constraint.
    if (!f_ps_has_error(s) && f_ps_accept_op(s, "(")) {
      do {
        append(constraints, f_ps_table_constraint(s));
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
      f_ps_expect_op(s, ")");
    }
    Value bound = f_ps_partition_bound(s);
    Value options = table_options(s);
    Value on_commit;
    if (!f_ps_has_error(s) && f_ps_accept_kw(s, "on")) on_commit = commit_action(s);
    // The node is made as short as its contents allow: options need the long form, ON COMMIT one
    // slot less, and a plain partition neither. With options but no ON COMMIT, a null keeps the
    // slot so that options stay in their place. Code that reads the node has to allow for all
    // three lengths.
    if (!options.is_null()) {
      return tree::create_partition::make_long(name, boolean(exists), parent, bound, constraints, integer(p),
                                               word(persistence), on_commit, options);
    }
    if (!on_commit.is_null()) {
      return tree::create_partition::make(name, boolean(exists), parent, bound, constraints, integer(p),
                                          word(persistence), on_commit);
    }
    return tree::create_partition::make(name, boolean(exists), parent, bound, constraints, integer(p),
                                        word(persistence));
  }
  // Tested by name so that the user learns the form is unsupported; the parenthesis expected next
  // would otherwise give a bare syntax error.
  if (f_ps_is_kw(s, "as")) {
    return f_ps_error(s, "0A000", "CREATE TABLE AS is not supported by this engine", f_ps_tok(s).position);
  }
  f_ps_expect_op(s, "(");
  Value columns = empty();
  Value constraints = none();
  // Columns and constraints may be mixed, and each goes to its own list in the order written: (a
  // int, UNIQUE (a), b int) gives the columns a and b and one constraint. The list needs at least
  // one element, since whatever follows the parenthesis or a comma is read as one.
  while (!f_ps_has_error(s)) {
    // LIKE is a reserved word, never a column's name: the clause that
    // copies another table's columns.
    if (f_ps_is_kw(s, "like")) {
      return f_ps_error(s, "0A000", "LIKE in CREATE TABLE is not supported by this engine", f_ps_tok(s).position);
    }
    if (starts_table_constraint(s)) {
      append(constraints, f_ps_table_constraint(s));
    } else {
      append(columns, f_ps_column_def(s));
    }
    if (!f_ps_accept_op(s, ",")) break;
  }
  f_ps_expect_op(s, ")");
  Value partition;
  // From here the clauses have a fixed order: PARTITION BY, WITH, WITHOUT OIDS, ON COMMIT. Each is
  // tried once, so one written too early leaves those that should precede it unread.
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "partition")) partition = partition_keys(s);
  Value options = table_options(s);
  // WITHOUT OIDS is what every table is.
  if (!f_ps_has_error(s) && f_ps_is_kw(s, "without") && f_ps_is_kw_at(s, 1, "oids")) {
    f_ps_advance(s);
    f_ps_advance(s);
  }
  Value on_commit;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "on")) on_commit = commit_action(s);
  // As for partitions, trailing slots are left off when unused: no ON COMMIT and no options gives
  // the shortest node, ON COMMIT alone one slot more, and options the long form, with on_commit
  // possibly null in it.
  if (on_commit.is_null() && options.is_null()) {
    return tree::create_table::make(name, boolean(exists), columns, constraints, integer(p), partition,
                                    word(persistence));
  }
  if (options.is_null()) {
    return tree::create_table::make(name, boolean(exists), columns, constraints, integer(p), partition,
                                    word(persistence), on_commit);
  }
  return tree::create_table::make_long(name, boolean(exists), columns, constraints, integer(p), partition,
                                       word(persistence), on_commit, options);
}

}  // namespace

// Starts at the opening parenthesis, with WITH already consumed. It returns null on any error,
// never a partly filled list.
Value f_ps_rel_options(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value options = empty();
  do {
    Value space;
    Value name = f_ps_name(s);
    // Whether the first name is a namespace is known only once a dot follows, so it is moved over
    // then: toast.autovacuum_enabled = off gives the space toast, while fillfactor = 70 leaves the
    // space null.
    if (!f_ps_has_error(s) && f_ps_accept_op(s, ".")) {
      space = name;
      name = f_ps_name(s);
    }
    Value value;
    // The value is optional. A parameter written without "=" keeps a null value, which tells it
    // from one given as text.
    if (!f_ps_has_error(s) && f_ps_accept_op(s, "=")) value = option_value(s);
    if (f_ps_has_error(s)) return Value();
    append(options, tree::rel_option::make(space, name, value));
  } while (f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return f_ps_has_error(s) ? Value() : options;
}

// Expects CREATE as the current token and picks the parser for the object kind. Kinds tested with
// f_ps_accept_kw lose their word here; role, user, group and type are only peeked at, and their
// parsers start at the word itself.
Value f_ps_create(ParserState& s) {
  f_ps_advance(s);
  if (f_ps_is_kw(s, "role") || f_ps_is_kw(s, "user") || f_ps_is_kw(s, "group")) return create_role(s);
  bool or_replace = false;
  if (f_ps_accept_kw(s, "or")) {
    f_ps_expect_kw(s, "replace");
    or_replace = true;
  }
  if (f_ps_has_error(s) || f_ps_refuse_object(s, "create")) return Value();
  if (f_ps_accept_kw(s, "materialized")) {
    f_ps_expect_kw(s, "view");
    return f_ps_create_view(s, or_replace, "m");
  }
  // EVENT, and CONSTRAINT further down, count only with TRIGGER right after them. Both words are
  // checked first, so that a mismatch consumes nothing and falls through to the later tests.
  if (f_ps_is_kw(s, "event") && f_ps_is_kw_at(s, 1, "trigger")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return f_ps_create_event_trigger(s);
  }
  if (f_ps_accept_kw(s, "trigger")) return f_ps_create_trigger(s, or_replace, false);
  if (f_ps_accept_kw(s, "policy")) return f_ps_create_policy(s);
  if (f_ps_is_kw(s, "constraint") && f_ps_is_kw_at(s, 1, "trigger")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return f_ps_create_trigger(s, or_replace, true);
  }
  if (f_ps_accept_kw(s, "domain")) return f_ps_create_domain(s);
  if (f_ps_accept_kw(s, "extension")) return create_extension(s);
  if (f_ps_accept_kw(s, "function")) return f_ps_create_function(s, or_replace, "f");
  if (f_ps_accept_kw(s, "procedure")) return f_ps_create_function(s, or_replace, "p");
  if (f_ps_accept_kw(s, "view")) return f_ps_create_view(s, or_replace, "v");
  if (f_ps_accept_kw(s, "sequence")) return f_ps_create_sequence(s);
  if (f_ps_is_kw(s, "type")) return f_ps_create_type(s);
  if (f_ps_accept_kw(s, "unique")) {
    f_ps_expect_kw(s, "index");
    return f_ps_create_index(s, true);
  }
  if (f_ps_accept_kw(s, "index")) return f_ps_create_index(s, false);
  std::string_view persistence = "p";
  if (f_ps_accept_kw(s, "temp") || f_ps_accept_kw(s, "temporary")) {
    persistence = "t";
  } else if (f_ps_accept_kw(s, "unlogged")) {
    persistence = "u";
  }
  // A view can follow a persistence word too, and the VIEW test above has already been passed by
  // then, so it is repeated here. VIEW is consumed, which puts s.index at the view's name for the
  // schema check.
  if (persistence != "p" && f_ps_accept_kw(s, "view")) {
    if (persistence == "t" && f_ps_schema_written(s, s.index) && !f_ps_is_kw(s, "pg_temp")) {
      return f_ps_error(s, "42P16", "cannot create temporary relation in non-temporary schema", 0);
    }
    Value view = f_ps_create_view(s, or_replace, "v");
    // A failed parse gives no list, so there is nothing to mark. f_ps_create_view may return a
    // node too short to have the temporary slot, and it is lengthened before that slot is written.
    if (persistence == "t" && view.is_list()) {
      if (view.items().size() < tree::create_view::kLongSize) view.items().resize(tree::create_view::kLongSize);
      view.items()[tree::create_view::kTemp] = boolean(true);
    }
    return view;
  }
  // Only TABLE is left at this point, and it takes no OR REPLACE. The error falls on the current
  // token: for CREATE OR REPLACE TEMP TABLE that is TABLE.
  if (or_replace) return f_ps_fail_here(s);
  f_ps_expect_kw(s, "table");
  return create_table(s, persistence);
}

// Reads a name, a type and then constraints until a word that starts none. Constraints are
// collected as written; whether they agree with each other, as NULL and NOT NULL do not, is not
// judged here.
Value f_ps_column_def(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  if (f_ps_has_error(s)) return Value();
  Value type = f_ps_typename(s);
  Value constraints = none();
  while (!f_ps_has_error(s)) {
    // Declared inside the loop so that a CONSTRAINT name belongs to the one constraint after it
    // and does not carry over to the next.
    Value constraint_name;
    bool named = f_ps_accept_kw(s, "constraint");
    if (named) constraint_name = f_ps_name(s);
    if (f_ps_is_kw(s, "not") && f_ps_is_kw_at(s, 1, "null")) {
      f_ps_advance(s);
      f_ps_advance(s);
      append(constraints, tree::column_constraint::make("notnull"_tag, constraint_name));
    } else if (f_ps_accept_kw(s, "null")) {
      append(constraints, tree::column_constraint::make("null"_tag, constraint_name));
    } else if (f_ps_accept_kw(s, "default")) {
      size_t from = s.index;
      // No parenthesis closes a default, so the expression is read at a given level instead of
      // with f_ps_expr as CHECK does. The loop needs what follows it: in DEFAULT 1 NOT NULL the
      // last two words are a constraint of their own.
      Value e = f_ps_expr_level(s, 7);
      append(constraints,
             tree::column_constraint::make_long("default"_tag, constraint_name, e, f_ps_source(s, from, s.index)));
    } else if (f_ps_accept_kw(s, "primary")) {
      f_ps_expect_kw(s, "key");
      append(constraints, tree::column_constraint::make("pkey"_tag, constraint_name));
    } else if (f_ps_accept_kw(s, "unique")) {
      append(constraints, tree::column_constraint::make("unique"_tag, constraint_name));
    } else if (f_ps_accept_kw(s, "check")) {
      auto [e, source] = check_expression(s);
      append(constraints, tree::column_constraint::make_long("check"_tag, constraint_name, e, source));
    } else if (f_ps_accept_kw(s, "references")) {
      append(constraints, tree::column_constraint::make("ref"_tag, constraint_name, f_ps_references(s)));
    } else if (f_ps_accept_kw(s, "generated")) {
      // GENERATED ALWAYS | BY DEFAULT AS IDENTITY: "a" or "d".
      Value kind = text("a");
      // Without ALWAYS, BY DEFAULT is required. AS IDENTITY is required in both forms, so a
      // computed column such as GENERATED ALWAYS AS (a * 2) fails at its parenthesis.
      if (!f_ps_accept_kw(s, "always")) {
        f_ps_expect_kw(s, "by");
        f_ps_expect_kw(s, "default");
        kind = text("d");
      }
      f_ps_expect_kw(s, "as");
      f_ps_expect_kw(s, "identity");
      append(constraints, tree::column_constraint::make("identity"_tag, constraint_name, kind));
    } else {
      // An unknown word normally ends the column, but after CONSTRAINT and a name a constraint has
      // to come: a int CONSTRAINT c, b int is an error at the comma.
      if (named) return f_ps_fail_here(s);
      break;
    }
  }
  return tree::column_def::make(name, type, constraints, integer(p));
}

// All kinds share the slots tag, name, columns, expression and reference, with null where a kind
// has no use for one. CHECK has an empty column list and adds its source: CONSTRAINT pos CHECK (a
// > 0) gives "check", pos, an empty list, the expression, null and "a > 0".
Value f_ps_table_constraint(ParserState& s) {
  Value name;
  if (f_ps_accept_kw(s, "constraint")) name = f_ps_name(s);
  if (f_ps_has_error(s)) return Value();
  if (f_ps_accept_kw(s, "primary")) {
    f_ps_expect_kw(s, "key");
    return tree::table_constraint::make("pkey"_tag, name, f_ps_name_list(s), Value(), Value());
  }
  if (f_ps_accept_kw(s, "unique"))
    return tree::table_constraint::make("unique"_tag, name, f_ps_name_list(s), Value(), Value());
  if (f_ps_accept_kw(s, "check")) {
    auto [e, source] = check_expression(s);
    return tree::table_constraint::make_long("check"_tag, name, empty(), e, Value(), source);
  }
  if (f_ps_accept_kw(s, "foreign")) {
    f_ps_expect_kw(s, "key");
    // Read into a variable before the node is built, because C++ does not fix the order in which a
    // call's arguments are evaluated, and both this list and f_ps_references move the parser
    // forward.
    Value columns = f_ps_name_list(s);
    f_ps_expect_kw(s, "references");
    return tree::table_constraint::make("ref"_tag, name, columns, Value(), f_ps_references(s));
  }
  return f_ps_fail_here(s);
}

Value f_ps_references(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value table = f_ps_qualified_name(s);
  // Stays null when no column list is written, so that REFERENCES t can be told from REFERENCES t
  // (id).
  Value columns;
  if (!f_ps_has_error(s) && f_ps_is_op(s, "(")) columns = f_ps_name_list(s);
  Value action = "a"_tag;
  Value on_update = "a"_tag;
  // ON DELETE and ON UPDATE may come in either order, and one left out keeps "a": REFERENCES t ON
  // DELETE CASCADE gives "c" for delete and "a" for update.
  while (!f_ps_has_error(s) && f_ps_accept_kw(s, "on")) {
    if (f_ps_accept_kw(s, "delete")) {
      action = f_ps_ref_action(s);
    } else if (f_ps_accept_kw(s, "update")) {
      on_update = f_ps_ref_action(s);
    } else {
      f_ps_fail_here(s);
    }
  }
  return tree::reference::make(table, columns, action, integer(p), on_update);
}

// Reads the action after ON DELETE or ON UPDATE. NO ACTION gives the same "a" that f_ps_references
// starts from, so writing it out and leaving it off produce the same node.
Value f_ps_ref_action(ParserState& s) {
  if (f_ps_accept_kw(s, "cascade")) return "c"_tag;
  if (f_ps_accept_kw(s, "restrict")) return "r"_tag;
  if (f_ps_accept_kw(s, "no")) {
    if (!f_ps_expect_kw(s, "action")) return Value();
    return "a"_tag;
  }
  if (f_ps_accept_kw(s, "set")) {
    if (f_ps_accept_kw(s, "null")) return "n"_tag;
    if (!f_ps_expect_kw(s, "default")) return Value();
    return "d"_tag;
  }
  return f_ps_fail_here(s);
}

Value f_ps_partition_bound(ParserState& s) {
  if (f_ps_accept_kw(s, "default")) return tree::bound_default::make();
  f_ps_expect_kw(s, "for");
  f_ps_expect_kw(s, "values");
  // Stops before the branches, so that a missing FOR or VALUES is not followed by a search for
  // FROM, IN or WITH.
  if (f_ps_has_error(s)) return Value();
  if (f_ps_accept_kw(s, "from")) {
    // The bounds are read in separate statements to keep them in source order; as two arguments of
    // one call they could be swapped.
    Value lower = f_ps_partition_values(s);
    f_ps_expect_kw(s, "to");
    Value upper = f_ps_partition_values(s);
    return tree::bound_range::make(lower, upper);
  }
  if (f_ps_accept_kw(s, "in")) return tree::bound_list::make(f_ps_partition_values(s));
  if (!f_ps_expect_kw(s, "with")) return Value();
  f_ps_expect_op(s, "(");
  f_ps_expect_kw(s, "modulus");
  // single_token raises an error of its own on a misfit, so it is skipped once an earlier
  // expectation has failed. WITH (MODULUS 4, REMAINDER 1) gives 4 and 1; that the remainder is
  // below the modulus is not checked here.
  Value modulus = f_ps_has_error(s) ? Value() : single_token(s, false);
  f_ps_expect_op(s, ",");
  f_ps_expect_kw(s, "remainder");
  Value remainder = f_ps_has_error(s) ? Value() : single_token(s, false);
  f_ps_expect_op(s, ")");
  return tree::bound_hash::make(modulus, remainder);
}

// MINVALUE and MAXVALUE become marker nodes and anything else an expression: FROM (MINVALUE, 10)
// gives the lower marker and then 10. At least one value is needed, as the first is read before
// any comma is looked for.
Value f_ps_partition_values(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value values = empty();
  do {
    if (f_ps_accept_kw(s, "minvalue")) {
      append(values, tree::bound_min::make());
    } else if (f_ps_accept_kw(s, "maxvalue")) {
      append(values, tree::bound_max::make());
    } else {
      append(values, f_ps_expr(s));
    }
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return values;
}

}  // namespace pg_library
