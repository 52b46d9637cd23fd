// Roles and privileges: GRANT and REVOKE of privileges and of role
// membership, ALTER DEFAULT PRIVILEGES, ALTER ROLE, USER and GROUP, the role
// options of CREATE and ALTER ROLE, and the role forms they name. Nothing here
// checks that roles, objects or privilege words exist; the role code does
// when the tree runs. A password is carried as written in its option entry.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// Tests the token kind before the text, so an Ident token spelled current_user does not count and
// stays an ordinary name.
bool is_session_word(const Token& t) {
  if (t.kind != TokenKind::Word) return false;
  std::string_view w = t.value.text_view();
  return w == "current_user" || w == "current_role" || w == "session_user";
}

// A privilege or granted-role item: [word], ["name", any name], each with an
// optional third slot of column names.
Value grant_item(ParserState& s) {
  Value item;
  // Session words get a tag of their own because they can stand for a role but never for a
  // privilege; f_ps_grant rejects them by that tag once it sees ON.
  if (is_session_word(f_ps_tok(s))) {
    item = tree::grant_item::make(f_ps_advance(s).value);
  } else {
    item = tree::grant_named_item::make(f_ps_any_name(s));
  }
  if (!f_ps_has_error(s) && f_ps_accept_op(s, "(")) {
    Value names = empty();
    do {
      append(names, f_ps_name(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    // The column list is appended as an extra slot, so the length of the item is what tells SELECT
    // (a, b) from plain SELECT. f_ps_grant compares that length with kLongSize.
    append(item, names);
  }
  return item;
}

// Reads one or more comma-separated names. An empty list cannot result without an error, since the
// first name is read before any comma is looked for.
Value names_after(ParserState& s) {
  Value names = empty();
  do {
    append(names, f_ps_name(s));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return names;
}

// Reads the rest of a role membership statement, after f_ps_grant has read the items and found no
// ON. The admin_option argument carries ADMIN OPTION FOR and is used for REVOKE; GRANT takes its
// flag from the WITH clause read here.
Value grant_role_form(ParserState& s, bool is_grant, Value items, bool admin_option) {
  f_ps_expect_kw(s, is_grant ? "to" : "from");
  Value members = f_ps_role_specs(s);
  bool admin = false;
  while (!f_ps_has_error(s) && f_ps_accept_kw(s, "with")) {
    if (f_ps_accept_kw(s, "admin")) {
      if (f_ps_accept_kw(s, "option")) {
        admin = true;
      } else {
        // WITH ADMIN FALSE clears the flag. WITH ADMIN TRUE and a bare WITH ADMIN both set it, and
        // the next line then consumes the TRUE if there is one.
        admin = !f_ps_accept_kw(s, "false");
        f_ps_accept_kw(s, "true");
      }
    } else {
      // INHERIT and SET are read together with their TRUE or FALSE, but neither leaves a trace in
      // the tree.
      bool known = f_ps_accept_kw(s, "inherit");
      known = f_ps_accept_kw(s, "set") || known;
      if (!known) return f_ps_fail_here(s);
      if (!f_ps_accept_kw(s, "true")) f_ps_expect_kw(s, "false");
    }
    f_ps_accept_op(s, ",");
  }
  // The grantor is parsed so that the syntax is accepted, then dropped: the node has no slot for
  // it.
  if (f_ps_accept_kw(s, "granted")) {
    f_ps_expect_kw(s, "by");
    f_ps_role_spec(s);
  }
  if (is_grant) return tree::grant_role::make("grant_role"_tag, items, members, boolean(admin));
  // CASCADE or RESTRICT must be consumed here, or it would be left over after the statement and
  // fail the script. The answer is not kept for role membership.
  f_ps_drop_behavior(s);
  return tree::grant_role::make("revoke_role"_tag, items, members, boolean(admin_option));
}

// Words that name the kind of object after ON. f_ps_grant consumes a match and stores it as the
// kind; with no match the kind stays "table".
bool is_object_kind(std::string_view w) {
  for (std::string_view k : {"table", "sequence", "function", "procedure", "routine", "schema", "database", "type",
                             "domain"}) {
    if (w == k) return true;
  }
  return false;
}

// First words of object kinds that are refused with a message of their own instead of being read
// as object names.
bool is_unsupported_object(std::string_view w) {
  return w == "foreign" || w == "language" || w == "large" || w == "tablespace" || w == "parameter";
}


}  // namespace

// Reads one role. PUBLIC and the session words become a role_word, anything else a role_spec
// holding a name, so later stages can tell the special words from a role that merely shares the
// spelling.
Value f_ps_role_spec(ParserState& s) {
  const Token& t = f_ps_tok(s);
  if (t.kind == TokenKind::Word) {
    std::string_view w = t.value.text_view();
    if (w == "public" || is_session_word(t)) return tree::role_word::make(f_ps_advance(s).value);
  }
  return tree::role_spec::make(f_ps_name(s));
}

Value f_ps_role_specs(ParserState& s) {
  Value roles = empty();
  do {
    // GROUP is an optional noise word before each role in the list, not just the first: "GROUP a,
    // GROUP b" gives the same list as "a, b".
    f_ps_accept_kw(s, "group");
    append(roles, f_ps_role_spec(s));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return roles;
}

// Takes a role given as a string, an identifier or a word and returns the token's value unwrapped,
// unlike f_ps_role_spec. Any other token is an error at that token.
Value f_ps_role_value(ParserState& s) {
  TokenKind k = f_ps_tok(s).kind;
  if (k == TokenKind::Str || k == TokenKind::Ident || k == TokenKind::Word) return f_ps_advance(s).value;
  return f_ps_fail_here(s);
}

// Collects options in the order written, until a word that is not an option, a token that is not a
// word, or an error. Repeated options are all appended, none merged. With is_create false the
// membership options are not recognised; their word stays unread and f_ps_parse_script then fails
// on it.
Value f_ps_role_options(ParserState& s, bool is_create) {
  static constexpr std::string_view kAttributes[] = {"superuser",   "inherit",  "createrole", "createdb",
                                                     "login",       "replication", "bypassrls"};
  f_ps_accept_kw(s, "with");
  Value options = empty();
  for (bool found = true; found && !f_ps_has_error(s);) {
    const Token& t = f_ps_tok(s);
    found = false;
    if (t.kind != TokenKind::Word) break;
    std::string_view w = t.value.text_view();
    for (std::string_view a : kAttributes) {
      // For "nologin" the length is 7, which is 5 + 2, the prefix is "no" and the rest is "login",
      // so the entry is login with false. The entry always carries the positive name.
      bool negated = w.size() == a.size() + 2 && w.substr(0, 2) == "no" && w.substr(2) == a;
      if (w == a || negated) {
        f_ps_advance(s);
        append(options, tree::role_option::make(text(a), boolean(!negated)));
        found = true;
        break;
      }
    }
    if (found) continue;
    // Assumes a match, and the last branch takes it back. That branch consumes nothing, so the
    // unknown word is still current for the caller.
    found = true;
    if (w == "connection") {
      f_ps_advance(s);
      f_ps_expect_kw(s, "limit");
      append(options, tree::role_option::make("connlimit"_tag, f_ps_signed_int(s)));
    } else if (w == "encrypted" || w == "password") {
      f_ps_advance(s);
      if (w == "encrypted") f_ps_expect_kw(s, "password");
      // PASSWORD NULL leaves this null and still adds an entry, which keeps "remove the password"
      // distinct from a statement that does not mention it.
      Value password;
      if (f_ps_accept_kw(s, "null")) {
      } else if (f_ps_tok(s).kind == TokenKind::Str) {
        password = f_ps_advance(s).value;
      } else {
        f_ps_fail_here(s);
      }
      append(options, tree::role_option::make("password"_tag, password));
    } else if (w == "unencrypted") {
      return f_ps_error(s, "0A000", "UNENCRYPTED PASSWORD is no longer supported", t.position);
    } else if (w == "valid") {
      f_ps_advance(s);
      f_ps_expect_kw(s, "until");
      append(options, tree::role_option::make("validuntil"_tag, f_ps_string(s)));
    } else if (w == "sysid") {
      f_ps_advance(s);
      // SYSID must be followed by a number, but the number is discarded and no entry is added.
      f_ps_signed_int(s);
    } else if (is_create && w == "in") {
      f_ps_advance(s);
      if (!f_ps_accept_kw(s, "role")) f_ps_expect_kw(s, "group");
      // IN ROLE and IN GROUP list the roles the new role joins, while ROLE and USER below list
      // those that join it. The two directions need separate entry names.
      append(options, tree::role_option::make("inrole"_tag, f_ps_role_specs(s)));
    } else if (is_create && (w == "role" || w == "user")) {
      f_ps_advance(s);
      append(options, tree::role_option::make("role"_tag, f_ps_role_specs(s)));
    } else if (is_create && w == "admin") {
      f_ps_advance(s);
      append(options, tree::role_option::make("admin"_tag, f_ps_role_specs(s)));
    } else {
      found = false;
    }
  }
  return options;
}

Value f_ps_grant(ParserState& s, bool is_grant) {
  // The verb token is held by reference to the end, because errors found much later, such as a
  // missing schema, are reported at its position.
  const Token& verb = f_ps_advance(s);
  bool option_for = false;
  bool admin_for = false;
  // Two words are checked before anything is consumed, so that "REVOKE admin FROM bob" still reads
  // admin as a role name in the branch below.
  if (!is_grant && f_ps_is_kw(s, "grant") && f_ps_is_kw_at(s, 1, "option")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "for");
    option_for = true;
  } else if (!is_grant && f_ps_is_kw(s, "admin") && f_ps_is_kw_at(s, 1, "option")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "for");
    admin_for = true;
  }
  bool all = false;
  Value items = empty();
  // Null here means ALL on whole objects, and an empty list means no whole-object privilege. The
  // difference has to survive into the tree.
  Value privileges;
  Value column_privileges = empty();
  // In "GRANT all TO bob" the word is followed by TO, so it is read as the name of a granted role
  // instead of the privilege keyword.
  if (f_ps_is_kw(s, "all") && !f_ps_is_kw_at(s, 1, "to") && !f_ps_is_kw_at(s, 1, "from")) {
    f_ps_advance(s);
    f_ps_accept_kw(s, "privileges");
    all = true;
    if (f_ps_accept_op(s, "(")) {
      Value names = names_after(s);
      f_ps_expect_op(s, ")");
      append(column_privileges, tree::column_privilege::make(Value(), names));
      // ALL (a, b) covers those columns alone. Leaving privileges null would grant everything on
      // the whole table as well.
      privileges = empty();
    }
  } else {
    do {
      append(items, grant_item(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  // The word ON decides between the two statements. Until here an item may be a privilege or a
  // role, which is why items are collected in a neutral form and sorted out below.
  if (!f_ps_accept_kw(s, "on")) return grant_role_form(s, is_grant, items, admin_for);

  if (!all) {
    privileges = empty();
    // Splits the items by shape: "SELECT (a, b), INSERT" puts select with its columns in
    // column_privileges and insert in privileges.
    for (const Value& item : items.items()) {
      s.budget.spend();
      // CURRENT_USER and the like
      if (rt::item_at(item, tree::kTagSlot).text_view() != tree::grant_named_item::kTag) return f_ps_fail(s, verb);
      const Value& word = tree::grant_named_item::name(item);
      if (item.items().size() == tree::grant_named_item::kLongSize) {
        append(column_privileges, tree::column_privilege::make(word, tree::grant_named_item::columns(item)));
      } else {
        append(privileges, word);
      }
    }
  }
  std::string kind = "table";
  Value objects = empty();
  if (f_ps_accept_kw(s, "all")) {
    Value word = f_ps_any_name(s);
    f_ps_expect_kw(s, "in");
    f_ps_expect_kw(s, "schema");
    Value schemas = names_after(s);
    // Stop before word is inspected, since it may not hold a name after a failed parse.
    if (f_ps_has_error(s)) return Value();
    std::string_view w = word.text_view();
    if (w == "tables") {
      kind = "all_tables";
    } else if (w == "sequences") {
      kind = "all_sequences";
    } else if (w == "functions" || w == "procedures" || w == "routines") {
      kind = "all_functions";
    } else {
      return f_ps_fail(s, verb);
    }
    for (const Value& schema : schemas.items()) {
      s.budget.spend();
      // Public is the one schema accepted. Schema names are not passed on: for the ALL forms the
      // tree carries the kind and an empty object list.
      if (schema.text_view() == "public") continue;
      std::string m = "schema \"";
      m += schema.text_view();
      m += "\" does not exist";
      return f_ps_error(s, "3F000", m, verb.position);
    }
  } else {
    const Token& k = f_ps_tok(s);
    if (k.kind == TokenKind::Word && is_object_kind(k.value.text_view())) kind = f_ps_advance(s).value.text_view();
    const Token& u = f_ps_tok(s);
    if (u.kind == TokenKind::Word && is_unsupported_object(u.value.text_view())) {
      std::string m = "GRANT ON " + f_ps_upper(u.value.text_view()) + " is not supported by this engine";
      return f_ps_error(s, "0A000", m, u.position);
    }
    bool routine = kind == "function" || kind == "procedure" || kind == "routine";
    objects = f_ps_object_names(s, routine);
  }
  f_ps_expect_kw(s, is_grant ? "to" : "from");
  Value grantees = f_ps_role_specs(s);
  if (is_grant && f_ps_accept_kw(s, "with")) {
    f_ps_expect_kw(s, "grant");
    f_ps_expect_kw(s, "option");
    // WITH GRANT OPTION and REVOKE's GRANT OPTION FOR share this slot; the statement tag tells
    // which one is meant.
    option_for = true;
  }
  if (f_ps_accept_kw(s, "granted")) {
    f_ps_expect_kw(s, "by");
    f_ps_role_spec(s);
  }
  // The test of is_grant comes first so that CASCADE after a GRANT is not consumed and remains a
  // syntax error.
  bool cascade = !is_grant && f_ps_drop_behavior(s);
  return tree::grant::make(word(is_grant ? "grant" : "revoke"), privileges, word(kind), objects, grantees,
                           boolean(option_for), boolean(cascade), column_privileges);
}

// Starts at the FOR, IN, GRANT or REVOKE that follows the statement's opening words, which the
// caller must have consumed.
Value f_ps_default_privileges(ParserState& s) {
  Value targets = empty();
  Value schemas = empty();
  // The FOR and IN SCHEMA clauses may come in either order, and both are optional. Without them
  // the lists stay empty.
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "for")) {
      if (!f_ps_accept_kw(s, "role")) f_ps_expect_kw(s, "user");
      targets = f_ps_role_specs(s);
    } else if (f_ps_accept_kw(s, "in")) {
      f_ps_expect_kw(s, "schema");
      Value names = names_after(s);
      for (const Value& name : names.items()) append(schemas, name);
    } else {
      break;
    }
  }
  if (f_ps_has_error(s)) return Value();
  bool is_grant = f_ps_is_kw(s, "grant");
  if (!is_grant && !f_ps_is_kw(s, "revoke")) return f_ps_fail_here(s);
  int64_t p = f_ps_advance(s).position;
  bool option = false;
  if (!is_grant && f_ps_is_kw(s, "grant") && f_ps_is_kw_at(s, 1, "option")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "for");
    option = true;
  }
  // As in f_ps_grant, null stands for ALL. Column lists have no place here, so plain names are
  // enough.
  Value privileges;
  if (f_ps_accept_kw(s, "all")) {
    f_ps_accept_kw(s, "privileges");
  } else {
    privileges = empty();
    do {
      append(privileges, f_ps_any_name(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  f_ps_expect_kw(s, "on");
  // The kind is kept as the word written, with no check against a list.
  Value kind = f_ps_any_name(s);
  f_ps_expect_kw(s, is_grant ? "to" : "from");
  Value grantees = f_ps_role_specs(s);
  if (is_grant && f_ps_accept_kw(s, "with")) {
    f_ps_expect_kw(s, "grant");
    f_ps_expect_kw(s, "option");
    option = true;
  }
  bool cascade = !is_grant && f_ps_drop_behavior(s);
  return tree::default_privileges::make(targets, schemas, boolean(is_grant), privileges, kind, grantees,
                                        boolean(option), boolean(cascade), integer(p));
}

Value f_ps_alter_role(ParserState& s, bool is_group) {
  const Token& t = f_ps_tok(s);
  if (f_ps_is_kw(s, "all")) return f_ps_error(s, "0A000", "ALTER ROLE ALL is not supported by this engine", t.position);
  Value role = f_ps_role_spec(s);
  if (f_ps_has_error(s)) return Value();
  // ALTER GROUP g ADD USER a, b becomes the same kind of node as GRANT g TO a, b, so membership
  // has one form in the tree.
  if (is_group && (f_ps_is_kw(s, "add") || f_ps_is_kw(s, "drop"))) {
    bool add = f_ps_advance(s).value.text_view() == "add";
    f_ps_expect_kw(s, "user");
    Value members = f_ps_role_specs(s);
    return tree::grant_role::make(text(add ? "grant_role" : "revoke_role"), list({role}), members, boolean(false));
  }
  if (f_ps_accept_kw(s, "rename")) {
    f_ps_expect_kw(s, "to");
    return tree::alter_role::make(role, tree::rename::make(f_ps_name(s)));
  }
  if (f_ps_accept_kw(s, "in")) {
    f_ps_expect_kw(s, "database");
    Value database = f_ps_name(s);
    if (f_ps_has_error(s)) return Value();
    // Checked here because role options are not allowed after IN DATABASE; what follows must be a
    // setting action.
    if (!f_ps_is_kw(s, "set") && !f_ps_is_kw(s, "reset")) return f_ps_fail_here(s);
    return tree::role_db_setting::make(role, database, f_ps_setting_action(s));
  }
  if (f_ps_is_kw(s, "set") || f_ps_is_kw(s, "reset")) {
    return tree::alter_role::make(role, f_ps_setting_action(s));
  }
  // With nothing recognised after the role name, this yields an empty option list and no error.
  return tree::alter_role::make(role, tree::role_options::make(f_ps_role_options(s, false)));
}

// Reads SET name TO value, SET name = value, RESET name or RESET ALL. SET name TO DEFAULT yields
// the same node as RESET name, and a reset with a null name means ALL.
Value f_ps_setting_action(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  if (f_ps_accept_kw(s, "set")) {
    Value name = f_ps_guc_name(s);
    if (f_ps_has_error(s)) return Value();
    if (f_ps_is_kw(s, "from")) return f_ps_error(s, "0A000", "SET FROM CURRENT is not supported by this engine", p);
    if (!f_ps_accept_kw(s, "to")) f_ps_expect_op(s, "=");
    if (f_ps_accept_kw(s, "default")) return tree::reset::make(name);
    Value value = f_ps_set_value(s);
    return tree::setting_set::make(name, value);
  }
  f_ps_expect_kw(s, "reset");
  if (f_ps_accept_kw(s, "all")) return tree::reset::make(Value());
  return tree::reset::make(f_ps_guc_name(s));
}

// RESTRICT is the default, so it is consumed and gives the same false as writing nothing. It never
// fails.
bool f_ps_drop_behavior(ParserState& s) {
  if (f_ps_accept_kw(s, "cascade")) return true;
  f_ps_accept_kw(s, "restrict");
  return false;
}

}  // namespace pg_library
