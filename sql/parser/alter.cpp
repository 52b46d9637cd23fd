// ALTER: the dispatch over object kinds, the ALTER TABLE actions, ALTER
// DOMAIN, TYPE, SEQUENCE, INDEX, EVENT TRIGGER, POLICY and DATABASE, and
// OWNER TO for every kind. Every OWNER TO, also one among the actions of
// ALTER TABLE, gives an "alter_owner" tree, so no owner change is lost.
// ALTER ROLE, USER, GROUP and DEFAULT PRIVILEGES are parsed in roles.cpp.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// Reads the ROW LEVEL SECURITY that closes both the FORCE and the ENABLE forms. It returns
// nothing: a missing word shows up only as the error kept in the parser state.
void expect_row_security(ParserState& s) {
  f_ps_expect_kw(s, "row");
  f_ps_expect_kw(s, "level");
  f_ps_expect_kw(s, "security");
}

// Looks at the current token without consuming it, so the constraint parser still sees its own
// first word. CHECK (a > 0) gives true, while a plain column name gives false.
bool starts_table_constraint(const ParserState& s) {
  for (std::string_view w : {"constraint", "primary", "unique", "check", "foreign"}) {
    if (f_ps_is_kw(s, w)) return true;
  }
  return false;
}

// The part after ALTER [COLUMN]. The position kept in the trees is that of the column name, not of
// the word ALTER. Words that fit no form end in f_ps_fail_here.
Value alter_column(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value column = f_ps_name(s);
  if (f_ps_has_error(s)) return Value();
  // Shared by TYPE and SET DATA TYPE, which give the same tree. Without USING the expression stays
  // null, and USING is not looked for once the type has failed to parse.
  auto type_change = [&]() {
    Value type = f_ps_typename(s);
    Value using_expr;
    if (!f_ps_has_error(s) && f_ps_accept_kw(s, "using")) using_expr = f_ps_expr(s);
    return tree::alter_column_type::make(column, type, using_expr, integer(p));
  };
  if (f_ps_accept_kw(s, "type")) return type_change();
  if (f_ps_accept_kw(s, "set")) {
    if (f_ps_accept_kw(s, "data")) {
      f_ps_expect_kw(s, "type");
      return type_change();
    }
    if (f_ps_accept_kw(s, "default")) {
      // The start index has to be taken before the expression is parsed, because parsing moves
      // s.index. The two indexes then bound the tokens of the default: for SET DEFAULT 1 they
      // differ by one. The tree carries both the parsed expression and this source.
      size_t from = s.index;
      Value e = f_ps_expr_level(s, 7);
      return tree::set_default::make_long(column, e, integer(p), f_ps_source(s, from, s.index));
    }
    if (f_ps_accept_kw(s, "not")) {
      f_ps_expect_kw(s, "null");
      // SET NOT NULL and DROP NOT NULL share one node; the flag is true here and false for DROP.
      return tree::set_notnull::make(column, boolean(true), integer(p));
    }
    if (f_ps_accept_kw(s, "statistics")) {
      Value target = f_ps_signed_int(s);
      return tree::set_statistics::make(column, target, integer(p));
    }
    return f_ps_fail_here(s);
  }
  if (f_ps_accept_kw(s, "drop")) {
    // DROP DEFAULT is a set_default whose expression is null, so whoever handles the node must
    // test for null before using it.
    if (f_ps_accept_kw(s, "default")) return tree::set_default::make(column, Value(), integer(p));
    f_ps_expect_kw(s, "not");
    f_ps_expect_kw(s, "null");
    return tree::set_notnull::make(column, boolean(false), integer(p));
  }
  return f_ps_fail_here(s);
}

// SET ( ... ) or RESET ( ... ) of storage parameters; null, with the state
// untouched, when the tokens are another action.
Value storage_options(ParserState& s) {
  bool reset = f_ps_is_kw(s, "reset");
  // The bounds test must precede the direct look at the next token, since SET or RESET may be the
  // last one. Requiring the parenthesis leaves SET WITHOUT OIDS for alter_action to handle.
  if (!(reset || f_ps_is_kw(s, "set")) || s.index + 1 >= s.tokens.size() || !f_ps_op_is(s.tokens[s.index + 1], "(")) {
    return Value();
  }
  const Token& t = f_ps_advance(s);
  Value options = f_ps_rel_options(s);
  // Null is returned here too, but with tokens consumed and an error recorded. A caller that gets
  // null has to look at the error state to tell this from "not storage options".
  if (f_ps_has_error(s)) return Value();
  return tree::set_options::make(text(reset ? "reset_options" : "set_options"), options, integer(t.position));
}

// One ALTER TABLE action; `table` is the table's name for OWNER TO.
Value alter_action(ParserState& s, const Value& table) {
  // Taken before anything is consumed, so the trees built from it point at the action's first
  // word. DROP and ALTER COLUMN use the position of the name instead.
  const Token& t = f_ps_tok(s);
  // NO counts only when FORCE follows. For NO FORCE the accept below consumes NO and the advance
  // consumes FORCE; for plain FORCE the accept does nothing and the same advance consumes FORCE.
  if (f_ps_is_kw(s, "force") || (f_ps_is_kw(s, "no") && f_ps_is_kw_at(s, 1, "force"))) {
    bool no = f_ps_accept_kw(s, "no");
    f_ps_advance(s);
    expect_row_security(s);
    return tree::rls::make(text(no ? "noforce" : "force"), integer(t.position));
  }
  if (f_ps_is_kw(s, "enable") || f_ps_is_kw(s, "disable")) {
    bool enable = f_ps_advance(s).value.text_view() == "enable";
    if (f_ps_is_kw(s, "row")) {
      expect_row_security(s);
      return tree::rls::make(text(enable ? "enable" : "disable"), integer(t.position));
    }
    // ENABLE RULE and ENABLE ALWAYS TRIGGER end here, because the word after ENABLE is neither ROW
    // nor TRIGGER. The error points back at ENABLE or DISABLE.
    if (!f_ps_accept_kw(s, "trigger")) {
      return f_ps_error(s, "0A000", "this ALTER TABLE ENABLE or DISABLE form is not supported by this engine",
                        t.position);
    }
    Value trigger;
    // ALL and USER are tried before a name is read, so as bare words they select a group of
    // triggers and not one trigger of that name.
    if (f_ps_accept_kw(s, "all")) {
      trigger = "all"_tag;
    } else if (f_ps_accept_kw(s, "user")) {
      trigger = "user"_tag;
    } else {
      trigger = f_ps_name(s);
    }
    return tree::trigger_enable::make(trigger, boolean(enable), integer(t.position));
  }
  if (f_ps_accept_kw(s, "add")) {
    // This test has to come before the optional COLUMN is skipped. ADD CHECK (a > 0) is a
    // constraint, but after an explicit COLUMN the next word goes straight to the column
    // definition.
    if (starts_table_constraint(s)) return tree::add_constraint::make(f_ps_table_constraint(s), integer(t.position));
    f_ps_accept_kw(s, "column");
    bool not_exists = false;
    if (f_ps_accept_kw(s, "if")) {
      f_ps_expect_kw(s, "not");
      f_ps_expect_kw(s, "exists");
      not_exists = true;
    }
    Value column = f_ps_column_def(s);
    return tree::add_column::make(column, boolean(not_exists), integer(t.position));
  }
  if (f_ps_accept_kw(s, "drop")) {
    // Columns and constraints share one node and differ by its tag. COLUMN is optional, so DROP a
    // and DROP COLUMN a give the same tag and name.
    bool constraint = f_ps_accept_kw(s, "constraint");
    if (!constraint) f_ps_accept_kw(s, "column");
    bool exists = f_ps_if_exists(s);
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    bool cascade = f_ps_drop_behavior(s);
    return tree::drop_column::make(text(constraint ? "drop_constraint" : "drop_column"), name, boolean(exists),
                                   boolean(cascade), integer(p));
  }
  if (f_ps_accept_kw(s, "alter")) {
    f_ps_accept_kw(s, "column");
    return alter_column(s);
  }
  // Reached when the owner change is not directly behind the table name, as in ADD c int, OWNER TO
  // r. The form with OWNER right after the name is taken earlier by alter_owner.
  if (f_ps_accept_kw(s, "owner")) {
    f_ps_expect_kw(s, "to");
    Value role = f_ps_role_spec(s);
    return tree::alter_owner::make("table"_tag, table, Value(), role);
  }
  if (Value options = storage_options(s); !options.is_null()) return options;
  // SET WITHOUT OIDS: every table is one already.
  if (f_ps_is_kw(s, "set") && f_ps_is_kw_at(s, 1, "without") && f_ps_is_kw_at(s, 2, "oids")) {
    // Steps over SET, WITHOUT and OIDS, so that a comma and further actions can follow the no-op.
    for (int i = 0; i < 3; ++i) f_ps_advance(s);
    return tree::noop::make();
  }
  // SET WITH OIDS is an error at WITH, as in PostgreSQL.
  if (f_ps_is_kw(s, "set") && f_ps_is_kw_at(s, 1, "with")) f_ps_advance(s);
  return f_ps_fail_here(s);
}

// OWNER TO of a named object: a trial parse that leaves the state as it
// found it when the statement is another ALTER form.
Value alter_owner(ParserState& s) {
  static constexpr std::string_view kKinds[] = {"table",   "view", "sequence", "function", "procedure",
                                                "routine", "type", "domain",   "schema",   "database"};
  // The index of the object kind, to which a failed trial returns. The caller's later tests look
  // at that word again, so it must be current once more.
  size_t kept = s.index;
  std::string_view kind;
  for (std::string_view k : kKinds) {
    if (f_ps_accept_kw(s, k)) {
      kind = k;
      break;
    }
  }
  if (kind.empty() && f_ps_is_kw(s, "materialized") && f_ps_is_kw_at(s, 1, "view")) {
    f_ps_advance(s);
    f_ps_advance(s);
    kind = "materialized view";
  }
  // No token has been consumed on this path, so there is nothing to restore.
  if (kind.empty()) return Value();
  if (f_ps_accept_kw(s, "if")) f_ps_accept_kw(s, "exists");
  Value name = f_ps_qualified_name(s);
  Value args;
  bool routine = kind == "function" || kind == "procedure" || kind == "routine";
  // The argument list is optional; without a parenthesis args stays null, as it does for kinds
  // that are not routines.
  if (routine && !f_ps_has_error(s) && f_ps_is_op(s, "(")) args = f_ps_func_args(s);
  // From OWNER TO on the parse is committed: an error in the role is kept and the trial is not
  // undone.
  if (!f_ps_has_error(s) && f_ps_is_kw(s, "owner") && f_ps_is_kw_at(s, 1, "to")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return tree::alter_owner::make(text(kind), name, args, f_ps_role_spec(s));
  }
  // Reading the name or arguments may have failed on text that is valid in another form, so the
  // error is dropped along with the progress. For ALTER TYPE t ADD VALUE 'x' the trial consumes
  // TYPE t, meets ADD and goes back to TYPE. Clearing the error relies on there being none on
  // entry.
  s.index = kept;
  s.error = Value();
  return Value();
}

// Called with DOMAIN already consumed. Exactly one action is read, and the last alternative of
// each branch is read with expect calls, so an unknown word becomes an error there.
Value alter_domain(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  Value action;
  if (f_ps_accept_kw(s, "set")) {
    if (f_ps_accept_kw(s, "default")) {
      size_t from = s.index;
      Value e = f_ps_expr(s);
      action = tree::domain_set_default::make(e, f_ps_source(s, from, s.index));
    } else {
      f_ps_expect_kw(s, "not");
      f_ps_expect_kw(s, "null");
      action = tree::domain_set_not_null::make();
    }
  } else if (f_ps_accept_kw(s, "drop")) {
    if (f_ps_accept_kw(s, "default")) {
      action = tree::domain_drop_default::make();
    } else if (f_ps_accept_kw(s, "not")) {
      f_ps_expect_kw(s, "null");
      action = tree::domain_drop_not_null::make();
    } else {
      f_ps_expect_kw(s, "constraint");
      bool exists = f_ps_if_exists(s);
      action = tree::domain_drop_constraint::make(f_ps_name(s), boolean(exists));
    }
  } else if (f_ps_accept_kw(s, "add")) {
    // Stays null for an unnamed check. The name goes both to the check parser and into the
    // add_check tree.
    Value constraint_name;
    if (f_ps_accept_kw(s, "constraint")) constraint_name = f_ps_name(s);
    if (f_ps_accept_kw(s, "check")) {
      Value check = f_ps_domain_check(s, constraint_name);
      action = tree::add_check::make(constraint_name, tree::domain_check::expression(check),
                                     tree::domain_check::source(check));
    } else {
      f_ps_expect_kw(s, "not");
      f_ps_expect_kw(s, "null");
      // ADD NOT NULL gives the same action as SET NOT NULL.
      action = tree::domain_set_not_null::make();
    }
  } else {
    f_ps_expect_kw(s, "rename");
    f_ps_expect_kw(s, "to");
    action = tree::rename::make(f_ps_name(s));
  }
  return tree::alter_domain::make(name, action, integer(p));
}

// Called with TYPE still the current token, unlike alter_domain, because the position of that word
// is needed for the error on unsupported forms. The tree itself carries the position of the name.
Value alter_type(ParserState& s) {
  int64_t type_position = f_ps_advance(s).position;
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  if (f_ps_has_error(s)) return Value();
  Value action;
  if (f_ps_accept_kw(s, "add")) {
    f_ps_expect_kw(s, "value");
    bool not_exists = false;
    if (f_ps_accept_kw(s, "if")) {
      f_ps_expect_kw(s, "not");
      f_ps_expect_kw(s, "exists");
      not_exists = true;
    }
    // The error test comes first: if VALUE was missing, a string literal may still be the current
    // token and must not be taken as the label.
    if (f_ps_has_error(s) || f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
    Value label = f_ps_advance(s).value;
    // Both stay null when no place is given. ADD VALUE 'b' AFTER 'a' gives label b, where "after"
    // and neighbour a.
    Value where;
    Value neighbour;
    if (f_ps_is_kw(s, "before") || f_ps_is_kw(s, "after")) {
      where = f_ps_advance(s).value;
      if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
      neighbour = f_ps_advance(s).value;
    }
    action = tree::add_value::make(label, boolean(not_exists), where, neighbour);
  } else if (f_ps_is_kw(s, "rename") && f_ps_is_kw_at(s, 1, "to")) {
    f_ps_advance(s);
    f_ps_advance(s);
    action = tree::rename::make(f_ps_name(s));
  } else if (f_ps_is_kw(s, "rename") && f_ps_is_kw_at(s, 1, "value")) {
    f_ps_advance(s);
    f_ps_advance(s);
    if (f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
    Value old_label = f_ps_advance(s).value;
    f_ps_expect_kw(s, "to");
    if (f_ps_has_error(s) || f_ps_tok(s).kind != TokenKind::Str) return f_ps_fail_here(s);
    action = tree::rename_value::make(old_label, f_ps_advance(s).value);
  } else {
    return f_ps_error(s, "0A000", "ALTER TYPE is supported by this engine only for ADD VALUE and RENAME",
                      type_position);
  }
  return tree::alter_type::make(name, integer(p), action);
}

// OWNED BY table, table.column or schema.table.column, read and dropped;
// the schema is taken as qualified names take it.
void owned_by(ParserState& s) {
  Value first = f_ps_name(s);
  // A single name is a table and needs no schema check. The same test after the second name ends
  // t.c, so the first name counts as a schema only once a third has been read.
  if (f_ps_has_error(s) || !f_ps_accept_op(s, ".")) return;
  f_ps_name(s);
  if (f_ps_has_error(s) || !f_ps_accept_op(s, ".")) return;
  f_ps_name(s);
  // A view into the text of first, which therefore has to stay alive until the message is built.
  std::string_view schema = first.text_view();
  if (f_ps_has_error(s) || schema == "public" || schema == "pg_catalog" || schema == "information_schema") return;
  std::string m = "schema \"";
  m += schema;
  m += "\" does not exist";
  f_ps_error(s, "3F000", m, 0);
}

// Options may come in any order. A repeated RESTART, START or INCREMENT replaces the earlier
// value, and one that is not given stays null in the tree.
Value alter_sequence(ParserState& s) {
  bool exists = f_ps_if_exists(s);
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  Value restart;
  Value start;
  Value increment;
  // Three outcomes share this value: false without an OWNED clause, "none" for OWNED BY NONE, and
  // true for OWNED BY a column, whose name is not kept.
  Value owned = boolean(false);
  SequenceBounds bounds;
  while (!f_ps_has_error(s)) {
    // Bounds and cycling are gathered in bounds; a true result means an option was read and the
    // loop starts over.
    if (f_ps_sequence_bound(s, bounds)) continue;
    if (f_ps_accept_kw(s, "restart")) {
      f_ps_accept_kw(s, "with");
      // A bare RESTART gives true and RESTART WITH 5 gives the number. The minus sign is tested as
      // well because it is a token of its own, as in RESTART WITH -5.
      restart = f_ps_tok(s).kind == TokenKind::Int || f_ps_is_op(s, "-") ? f_ps_signed_int(s) : boolean(true);
    } else if (f_ps_accept_kw(s, "start")) {
      f_ps_accept_kw(s, "with");
      start = f_ps_signed_int(s);
    } else if (f_ps_accept_kw(s, "increment")) {
      f_ps_accept_kw(s, "by");
      increment = f_ps_signed_int(s);
    } else if (f_ps_accept_kw(s, "owned")) {
      f_ps_expect_kw(s, "by");
      if (f_ps_accept_kw(s, "none")) {
        owned = "none"_tag;
      } else {
        owned_by(s);
        owned = boolean(true);
      }
    } else {
      // The first word that is no option ends the loop unconsumed and is left to whoever called
      // the parser.
      break;
    }
  }
  return tree::alter_sequence::make(name, boolean(exists), restart, increment, integer(p), bounds.minvalue,
                                    bounds.maxvalue, bounds.cycle, owned, start);
}

// The owner change is an action inside this tree, not an alter_owner tree, since f_ps_alter
// branches here before it tries alter_owner.
Value alter_event_trigger(ParserState& s) {
  Value name = f_ps_name(s);
  Value action;
  if (f_ps_accept_kw(s, "disable")) {
    action = tree::enable::make("D"_tag);
  } else if (f_ps_accept_kw(s, "enable")) {
    // The letters are those PostgreSQL keeps in pg_event_trigger.evtenabled: a plain ENABLE gives
    // O, REPLICA gives R, ALWAYS gives A, and DISABLE above gives D.
    std::string_view state = "O";
    if (f_ps_accept_kw(s, "replica")) {
      state = "R";
    } else if (f_ps_accept_kw(s, "always")) {
      state = "A";
    }
    action = tree::enable::make(text(state));
  } else if (f_ps_accept_kw(s, "owner")) {
    f_ps_expect_kw(s, "to");
    action = tree::owner::make(f_ps_role_spec(s));
  } else {
    f_ps_expect_kw(s, "rename");
    f_ps_expect_kw(s, "to");
    action = tree::rename::make(f_ps_name(s));
  }
  return tree::alter_event_trigger::make(name, action);
}

// Gives either a rename or a change action. The clauses are parsed as one value and then taken
// apart into roles, USING and CHECK for the change node.
Value alter_policy(ParserState& s) {
  Value name = f_ps_name(s);
  f_ps_expect_kw(s, "on");
  Value table = f_ps_qualified_name(s);
  if (f_ps_accept_kw(s, "rename")) {
    f_ps_expect_kw(s, "to");
    return tree::alter_policy::make(name, table, tree::rename::make(f_ps_name(s)));
  }
  Value clauses = f_ps_policy_clauses(s);
  return tree::alter_policy::make(
      name, table,
      tree::change::make(tree::policy_clauses::roles(clauses), tree::policy_clauses::using_(clauses),
                         tree::policy_clauses::check(clauses)));
}

// Also the end of the dispatch in f_ps_alter: a statement no other branch took arrives here, and a
// word other than TABLE fails at the first expect.
Value alter_table(ParserState& s) {
  f_ps_expect_kw(s, "table");
  bool exists = f_ps_if_exists(s);
  bool only = f_ps_accept_kw(s, "only");
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  if (f_ps_has_error(s)) return Value();
  // ATTACH, DETACH and RENAME return their own trees before the action list begins, so they cannot
  // be combined with other actions by commas.
  if (f_ps_accept_kw(s, "attach")) {
    f_ps_expect_kw(s, "partition");
    // Both parts are read into locals first. C++ does not fix the order in which call arguments
    // are evaluated, and each of these reads moves the token index.
    Value partition = f_ps_qualified_name(s);
    Value bound = f_ps_partition_bound(s);
    return tree::attach_partition::make(name, partition, bound, integer(p));
  }
  if (f_ps_accept_kw(s, "detach")) {
    f_ps_expect_kw(s, "partition");
    Value partition = f_ps_qualified_name(s);
    bool concurrently = f_ps_accept_kw(s, "concurrently");
    f_ps_accept_kw(s, "finalize");
    return tree::detach_partition::make(name, partition, integer(p), boolean(concurrently));
  }
  if (f_ps_accept_kw(s, "rename")) {
    if (f_ps_accept_kw(s, "to")) return tree::rename_table::make(name, boolean(exists), f_ps_name(s), integer(p));
    bool constraint = f_ps_accept_kw(s, "constraint");
    if (!constraint) f_ps_accept_kw(s, "column");
    Value old_name = f_ps_name(s);
    f_ps_expect_kw(s, "to");
    Value new_name = f_ps_name(s);
    Value tag = text(constraint ? "rename_constraint" : "rename_column");
    // The longer node is built only when ONLY was written, and its last field records that.
    if (only) {
      return tree::rename_column::make_long(tag, name, boolean(exists), old_name, new_name, integer(p), boolean(true));
    }
    return tree::rename_column::make(tag, name, boolean(exists), old_name, new_name, integer(p));
  }
  Value actions = empty();
  // At least one action is required, as ALTER TABLE t with nothing after it fails inside
  // alter_action. ADD a int, DROP b gives two entries in written order. After an error the loop
  // stops and the tree is still returned, so the error state decides whether it may be used.
  do {
    append(actions, alter_action(s, name));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return tree::alter_table::make(name, boolean(exists), actions, boolean(only), integer(p));
}

}  // namespace

// Tries the forms in a fixed order, from the current token ALTER. Branches that accept their
// keyword hand over with it consumed; those that only look, such as TYPE and the final TABLE,
// leave it to the callee.
Value f_ps_alter(ParserState& s) {
  f_ps_advance(s);
  // ROLE and USER are treated alike; the flag passed on is true only for GROUP.
  if (f_ps_accept_kw(s, "role") || f_ps_accept_kw(s, "user")) return f_ps_alter_role(s, false);
  if (f_ps_accept_kw(s, "group")) return f_ps_alter_role(s, true);
  if (f_ps_accept_kw(s, "policy")) return alter_policy(s);
  if (f_ps_is_kw(s, "event") && f_ps_is_kw_at(s, 1, "trigger")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return alter_event_trigger(s);
  }
  // Runs before the branches per kind, so they need no OWNER case of their own. A null result
  // leaves the index where it was, and the tests below start from the same word.
  Value owner = alter_owner(s);
  if (!owner.is_null()) return owner;
  if (f_ps_is_kw(s, "default") && f_ps_is_kw_at(s, 1, "privileges")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return f_ps_default_privileges(s);
  }
  // The word at offset 1 is the database name, so the deciding word is at offset 2: in ALTER
  // DATABASE d SET, DATABASE is 0, d is 1 and SET is 2.
  if (f_ps_is_kw(s, "database") && (f_ps_is_kw_at(s, 2, "set") || f_ps_is_kw_at(s, 2, "reset"))) {
    f_ps_advance(s);
    Value name = f_ps_name(s);
    // The first field, the role, is null because this setting belongs to the database alone.
    return tree::role_db_setting::make(Value(), name, f_ps_setting_action(s));
  }
  if (f_ps_refuse_object(s, "alter")) return Value();
  if (f_ps_is_kw(s, "type")) return alter_type(s);
  if (f_ps_accept_kw(s, "domain")) return alter_domain(s);
  if (f_ps_accept_kw(s, "index")) {
    bool exists = f_ps_if_exists(s);
    Value name = f_ps_qualified_name(s);
    if (f_ps_has_error(s)) return Value();
    if (Value options = storage_options(s); !options.is_null()) {
      return tree::index_options::make(name, options, boolean(exists));
    }
    // storage_options gives null both for another form and for a failed option list; this test
    // separates the two before RENAME is expected.
    if (f_ps_has_error(s)) return Value();
    f_ps_expect_kw(s, "rename");
    f_ps_expect_kw(s, "to");
    Value new_name = f_ps_name(s);
    // The longer node is used only with IF EXISTS; the short one carries no such flag.
    return exists ? tree::rename_index::make_long(name, new_name, boolean(true))
                  : tree::rename_index::make(name, new_name);
  }
  if (f_ps_accept_kw(s, "sequence")) return alter_sequence(s);
  return alter_table(s);
}

}  // namespace pg_library
