// CREATE [OR REPLACE] [CONSTRAINT] TRIGGER, CREATE EVENT TRIGGER and CREATE
// POLICY, with the deferrability attributes of constraint triggers and the
// TO, USING and WITH CHECK clauses that ALTER POLICY reads too. A trigger's
// WHEN condition is kept as its source text; the trigger code parses it
// when the trigger fires.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// The text of one trigger argument token.
Value argument_text(ParserState& s, const Token& t) {
  // Strings and words give their value, without quotes. Other tokens, numbers among them, give
  // their source text, so 1.50 keeps its last zero.
  if (t.kind == TokenKind::Str || t.kind == TokenKind::Word || t.kind == TokenKind::Ident) return t.value;
  return f_ps_token_text(s, t);
}

// WHEN ( condition ): the condition's tokens are passed over, parentheses
// balanced, and its untrimmed text returned.
Value when_text(ParserState& s) {
  f_ps_expect_op(s, "(");
  size_t from = s.index;
  int64_t depth = 0;
  // Depth counts the parentheses opened inside the condition. In WHEN (f(a) > 0) it goes to 1 at
  // f's parenthesis and back to 0, and the next closing one ends the loop unconsumed for the check
  // below. Whole tokens are compared, so a parenthesis inside a string does not count. At the end
  // of input the loop stops too, and that check fails.
  while (!f_ps_has_error(s) && f_ps_tok(s).kind != TokenKind::Eof) {
    if (f_ps_is_op(s, ")")) {
      if (depth == 0) break;
      --depth;
    } else if (f_ps_is_op(s, "(")) {
      ++depth;
    }
    f_ps_advance(s);
  }
  Value condition = f_ps_source_untrimmed(s, from, s.index);
  f_ps_expect_op(s, ")");
  return condition;
}

// FUNCTION and PROCEDURE are interchangeable here, and which one was written is not kept.
void execute_words(ParserState& s) {
  f_ps_expect_kw(s, "execute");
  if (!f_ps_accept_kw(s, "function")) f_ps_expect_kw(s, "procedure");
}

}  // namespace

Value f_ps_create_trigger(ParserState& s, bool or_replace, bool constraint) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  std::string_view timing = "a";
  // A constraint trigger can only be AFTER, so the other timings are not even tried and timing
  // keeps its "a".
  if (constraint) {
    f_ps_expect_kw(s, "after");
  } else if (f_ps_accept_kw(s, "before")) {
    timing = "b";
  } else if (f_ps_accept_kw(s, "instead")) {
    f_ps_expect_kw(s, "of");
    timing = "i";
  } else {
    f_ps_expect_kw(s, "after");
  }
  Value events = empty();
  Value columns;
  std::string seen;  // the event letters so far
  do {
    char event = 0;
    if (f_ps_accept_kw(s, "insert")) {
      append(events, "i"_tag);
      event = 'i';
    } else if (f_ps_accept_kw(s, "delete")) {
      append(events, "d"_tag);
      event = 'd';
    } else if (f_ps_accept_kw(s, "truncate")) {
      append(events, "t"_tag);
      event = 't';
    } else if (f_ps_accept_kw(s, "update")) {
      append(events, "u"_tag);
      event = 'u';
      // The column list belongs to UPDATE alone. It stays null for a plain UPDATE, and one
      // variable is enough because a second UPDATE is refused below.
      if (f_ps_accept_kw(s, "of")) {
        columns = empty();
        do {
          append(columns, f_ps_name(s));
        } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
      }
    } else {
      f_ps_fail_here(s);
    }
    // Without an error one of the branches has set event, so the zero it starts with is never
    // looked up or stored. INSERT OR INSERT ON t is reported at the second INSERT, the token just
    // consumed, but UPDATE OR UPDATE ON t at ON, the current one.
    if (!f_ps_has_error(s) && seen.find(event) != std::string::npos) {
      // Named where the grammar notices it: after an UPDATE (which may go on
      // with OF), at the word itself for the other events.
      const Token& here = event == 'u' ? f_ps_tok(s) : s.tokens[s.index - 1];
      std::string message = "duplicate trigger events specified at ";
      message += here.kind == TokenKind::Eof ? std::string("end of input")
                                             : "or near \"" + std::string(f_ps_token_text(s, here).text_view()) + "\"";
      return f_ps_error(s, "42601", message, here.position);
    }
    seen.push_back(event);
  } while (!f_ps_has_error(s) && f_ps_accept_kw(s, "or"));
  f_ps_expect_kw(s, "on");
  Value table = f_ps_qualified_name(s);
  Value from;
  Value attributes;
  // FROM and the deferrability words are read for constraint triggers alone. For other triggers
  // both values stay null, whereas a constraint trigger gets an attributes node even if none of
  // the words was written.
  if (constraint) {
    if (f_ps_accept_kw(s, "from")) from = f_ps_qualified_name(s);
    if (f_ps_has_error(s)) return Value();
    attributes = f_ps_constraint_attrs(s);
    if (f_ps_has_error(s)) return Value();
  }
  Value transitions;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "referencing")) {
    Value old_table;
    Value new_table;
    // OLD TABLE and NEW TABLE may come in either order with nothing between them, each at most
    // once. REFERENCING NEW TABLE AS n gives a null old side and n as the new one.
    do {
      bool is_old = f_ps_is_kw(s, "old");
      if (!is_old && !f_ps_is_kw(s, "new")) return f_ps_fail_here(s);
      f_ps_advance(s);
      if (f_ps_is_kw(s, "row")) {
        return f_ps_error(s, "0A000", "ROW variable naming in the REFERENCING clause is not supported",
                          f_ps_tok(s).position);
      }
      f_ps_expect_kw(s, "table");
      f_ps_accept_kw(s, "as");
      Value table_name = f_ps_name(s);
      if (f_ps_has_error(s)) return Value();
      // A reference to one of the two locals, so that the duplicate test and the assignment after
      // it work on the side that was named.
      Value& side = is_old ? old_table : new_table;
      if (!side.is_null()) {
        return f_ps_error(s, "42601",
                          is_old ? "OLD TABLE cannot be specified multiple times"
                                 : "NEW TABLE cannot be specified multiple times",
                          p);
      }
      side = table_name;
    } while (f_ps_is_kw(s, "old") || f_ps_is_kw(s, "new"));
    transitions = tree::transitions::make(old_table, new_table);
  }
  bool row_level = false;
  // For a constraint trigger FOR EACH ROW is mandatory. The expectation in this branch is bound to
  // fail, and is there to raise the error for the missing FOR. Other triggers may leave the clause
  // out and are then statement-level.
  if (constraint && !f_ps_is_kw(s, "for")) {
    f_ps_expect_kw(s, "for");
  } else if (f_ps_accept_kw(s, "for")) {
    f_ps_accept_kw(s, "each");
    if (constraint) {
      f_ps_expect_kw(s, "row");
      row_level = true;
    } else if (f_ps_accept_kw(s, "row")) {
      row_level = true;
    } else {
      f_ps_expect_kw(s, "statement");
    }
  }
  Value condition;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "when")) condition = when_text(s);
  execute_words(s);
  Value function = f_ps_qualified_name(s);
  f_ps_expect_op(s, "(");
  Value arguments = empty();
  if (!f_ps_has_error(s) && !f_ps_is_op(s, ")")) {
    do {
      const Token& t = f_ps_tok(s);
      // argument_text would accept a token of any kind, so the end of input has to be caught
      // before it is taken for an argument.
      if (t.kind == TokenKind::Eof) {
        f_ps_fail_here(s);
        break;
      }
      append(arguments, argument_text(s, f_ps_advance(s)));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  f_ps_expect_op(s, ")");
  return tree::create_trigger::make(name, boolean(or_replace), text(timing), events, columns, table, boolean(row_level),
                                    condition, function, arguments, integer(p), boolean(constraint), from, attributes,
                                    transitions);
}

// The words may come in any order, and reading stops at the first that is not one of them. NOT is
// consumed only with DEFERRABLE after it.
Value f_ps_constraint_attrs(ParserState& s) {
  Value deferrable;
  bool initially_deferred = false;
  while (!f_ps_has_error(s)) {
    if (f_ps_is_kw(s, "not") && f_ps_is_kw_at(s, 1, "deferrable")) {
      f_ps_advance(s);
      f_ps_advance(s);
      deferrable = boolean(false);
    } else if (f_ps_accept_kw(s, "deferrable")) {
      deferrable = boolean(true);
    } else if (f_ps_accept_kw(s, "initially")) {
      if (f_ps_accept_kw(s, "deferred")) {
        initially_deferred = true;
      } else if (f_ps_expect_kw(s, "immediate")) {
        initially_deferred = false;
      }
    } else {
      break;
    }
  }
  if (f_ps_has_error(s)) return Value();
  // A null means that deferrability was not stated, and it then follows from the other word:
  // INITIALLY DEFERRED alone gives true and true, no words at all false and false. Only an
  // explicit NOT DEFERRABLE can clash with INITIALLY DEFERRED and reach the error below.
  bool is_deferrable = deferrable.is_null() ? initially_deferred : deferrable.as_bool();
  if (initially_deferred && !is_deferrable) {
    return f_ps_error(s, "42601", "constraint declared INITIALLY DEFERRED must be DEFERRABLE", f_ps_tok(s).position);
  }
  return tree::trigger_attributes::make(boolean(is_deferrable), boolean(initially_deferred));
}

Value f_ps_create_event_trigger(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  f_ps_expect_kw(s, "on");
  Value event = f_ps_name(s);
  Value tags;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "when")) {
    do {
      Value variable = f_ps_name(s);
      if (f_ps_has_error(s)) return Value();
      // Compared in ASCII lower case, so a quoted "TAG" matches as well, while the message shows
      // the name as it was given.
      std::string lower(variable.text_view());
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (lower != "tag") {
        std::string m = "unrecognized filter variable \"";
        m += variable.text_view();
        m += '"';
        return f_ps_error(s, "42601", m, p);
      }
      // Tag is the one variable known and may appear once, so a second filter after AND cannot
      // succeed. A non-null tags list is the sign that the first was read.
      if (!tags.is_null()) return f_ps_error(s, "42601", "filter variable \"tag\" specified more than once", p);
      f_ps_expect_kw(s, "in");
      f_ps_expect_op(s, "(");
      tags = empty();
      do {
        append(tags, f_ps_string(s));
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
      f_ps_expect_op(s, ")");
    } while (!f_ps_has_error(s) && f_ps_accept_kw(s, "and"));
  }
  execute_words(s);
  Value function = f_ps_qualified_name(s);
  // An event trigger's function is written without arguments, so the parentheses have to be empty.
  f_ps_expect_op(s, "(");
  f_ps_expect_op(s, ")");
  return tree::create_event_trigger::make(name, event, tags, function, integer(p));
}

Value f_ps_create_policy(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_name(s);
  f_ps_expect_kw(s, "on");
  Value table = f_ps_qualified_name(s);
  // Without AS a policy is permissive, and without FOR it covers all commands, "*".
  bool permissive = true;
  if (f_ps_accept_kw(s, "as")) {
    if (f_ps_accept_kw(s, "restrictive")) {
      permissive = false;
    } else {
      f_ps_expect_kw(s, "permissive");
    }
  }
  Value command = "*"_tag;
  if (f_ps_accept_kw(s, "for")) command = f_ps_policy_command(s);
  // The clauses come back as one node even after an error, so the accessors below have a node to
  // read. Their values are then spread over the policy's own slots.
  Value clauses = f_ps_policy_clauses(s);
  return tree::create_policy::make(name, table, boolean(permissive), command, tree::policy_clauses::roles(clauses),
                                   tree::policy_clauses::using_(clauses), tree::policy_clauses::check(clauses),
                                   integer(p));
}

// These letters differ from the trigger events: INSERT is "a" and UPDATE is "w" here, against "i"
// and "u" there, so the two sets must not be mixed.
Value f_ps_policy_command(ParserState& s) {
  if (f_ps_accept_kw(s, "all")) return "*"_tag;
  if (f_ps_accept_kw(s, "select")) return "r"_tag;
  if (f_ps_accept_kw(s, "insert")) return "a"_tag;
  if (f_ps_accept_kw(s, "update")) return "w"_tag;
  if (f_ps_accept_kw(s, "delete")) return "d"_tag;
  return f_ps_fail_here(s);
}

// The clauses have the fixed order TO, USING, WITH CHECK. Each may be missing and is then null,
// which ALTER POLICY can tell from one that was written. A USING placed after WITH CHECK is left
// unread.
Value f_ps_policy_clauses(ParserState& s) {
  Value roles;
  Value using_expr;
  Value check;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "to")) roles = f_ps_role_specs(s);
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "using")) using_expr = f_ps_paren_expr(s);
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "with")) {
    f_ps_expect_kw(s, "check");
    check = f_ps_paren_expr(s);
  }
  return tree::policy_clauses::make(roles, using_expr, check);
}

// The parentheses are required but leave no trace in the result, which is the inner expression
// alone.
Value f_ps_paren_expr(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value e = f_ps_expr(s);
  f_ps_expect_op(s, ")");
  return e;
}

}  // namespace pg_library
