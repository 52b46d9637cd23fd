// The privilege inquiry functions (has_table_privilege and its siblings for
// sequences, schemas, databases, functions and columns, and pg_has_role):
// the role, object and privilege-list arguments are resolved, then the same
// tests that guard statements answer. A missing privilege answers false; a bad argument
// records its error and answers null. Also the re-entries this stage
// defines for the catalogue below it.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace {

using rt::Value;

// A value that is not text matches nothing, so an integer or a null letter can be passed without a
// check first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// Renders an argument for an error message, turning an integer into its digits first. The result
// is an owned string, so it does not depend on the temporary values it was read from.
std::string written(const Value& arg) { return std::string(rt::r_text(f_ro_text_of_any(arg)).text_view()); }

Value pair(std::string_view kind, const Value& oid) { return Value::list({Value::text(kind), oid}); }

// Records the error on the context and hands back null, so a caller can fail in a single return.
// Callers further up see just the null and must pass it on without recording a second error.
Value fail_null(const Value& ctx, std::string_view state, const std::string& message) {
  ex_fail(ctx, state, message);
  return Value();
}

// Returns the first record whose field at name_slot equals the name, or null. The comparison is
// exact, so any case folding or schema stripping must be done before the call.
Value find_named(const Value& list, size_t name_slot, const Value& name) {
  for (const Value& r : record_items(list)) {
    if (rt::eq(get(r, name_slot), name)) return r;
  }
  return Value();
}

bool sequence_oid(const Value& ctx, const Value& oid) {
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : record_items(sequences)) {
    if (rt::eq(get(s, seq::kOid), oid)) return true;
  }
  return false;
}

// Splits at spaces and lowers ASCII letters. Runs of spaces produce no empty words, so "SELECT
// With Grant Option" gives select, with, grant, option, and a blank item gives an empty vector.
// Other whitespace stays inside its word.
std::vector<std::string> words_of(std::string_view item) {
  std::vector<std::string> out;
  std::string word;
  for (char c : item) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
      continue;
    }
    word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Kind "column" is the column privilege functions': SELECT, INSERT, UPDATE
// and REFERENCES only.
bool kind_accepts(std::string_view kind, const Value& letter) {
  if (kind == "column") {
    return text_is(letter, "r") || text_is(letter, "a") || text_is(letter, "w") || text_is(letter, "x");
  }
  Value letters = f_ro_all(Value::text(kind));
  for (const Value& l : letters.items()) {
    if (rt::eq(l, letter)) return true;
  }
  return false;
}

// Decides one [letter, grant option] pair against one resolved [kind, oid] pair. The order of the
// tests matters: system relations are settled first, then the letters that can never be held, then
// grant options, then public, and just what remains reaches the ordinary role test.
bool pair_passes(const Value& ctx, const Value& object, std::string_view asked_kind, const Value& privilege,
                 const Value& role) {
  const Value& kind = get(object, privilege_object_slot::kKind);
  const Value& oid = get(object, privilege_object_slot::kOid);
  const Value& letter = get(privilege, privilege_spec_slot::kLetter);
  if (text_is(kind, "catalog")) {
    // On a system relation a superuser passes whatever was asked, while other roles pass for
    // reading alone, and not for the relation with OID 1260.
    return f_ro_is_super(ctx, role) || (text_is(letter, "r") && int_of(oid) != 1260);
  }
  // The dash is what f_ro_priv_spec stores for the word "rule": it is accepted as a privilege name
  // but answers false here.
  if (text_is(letter, "-")) return false;
  // A table inquiry may have resolved to a sequence. Letters other than r, w and U then answer
  // false at once, before any role test, so even a superuser gets false for them.
  if (asked_kind == "r" && text_is(kind, "s") && !text_is(letter, "r") && !text_is(letter, "w") &&
      !text_is(letter, "U")) {
    return false;
  }
  if (rt::truth(get(privilege, privilege_spec_slot::kGrantOption))) return f_ro_grantable(ctx, kind, oid, letter, role);
  // Role 0 is public, as f_ro_role_arg returns it. It is answered from the access list alone: just
  // the items whose grantee is 0 count.
  if (int_of(role) == 0) {
    Value items = f_ro_items(ctx, kind, oid);
    for (const Value& i : record_items(items)) {
      if (int_of(get(i, acl_item_slot::kGrantee)) != 0) continue;
      for (const Value& l : record_items(get(i, acl_item_slot::kLetters))) {
        if (rt::eq(l, letter)) return true;
      }
    }
    return false;
  }
  return f_ro_allowed(ctx, kind, oid, letter, role);
}

}  // namespace

Value f_ro_text_of_any(const Value& value) { return value.is_int() ? rt::r_integer_text(value) : value; }

// Strips the six ASCII whitespace characters from both ends and leaves inner spacing alone. Text
// made up entirely of whitespace becomes empty.
Value f_ro_trim(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return Value::text(s);
}

// Maps a lower-case privilege word to its letter, or to null if the word is unknown. The index in
// kWords is used directly in the list from f_ro_letters, so both must keep the same order:
// "select" is at index 1 and takes the second letter.
Value f_ro_priv_letter(std::string_view word) {
  constexpr std::string_view kWords[] = {"insert",     "select",  "update", "delete", "truncate",  "references",
                                         "trigger",    "execute", "usage",  "create", "temporary", "connect"};
  Value letters = f_ro_letters();
  for (size_t i = 0; i < std::size(kWords); ++i) {
    if (word == kWords[i]) return letters.items()[i];
  }
  if (word == "temp") return Value::text("T");
  return Value();
}

// Turns a role argument into an OID. An integer must belong to an existing role, the word public
// in any case becomes 0 before names are looked up, and other text goes through role resolution.
Value f_ro_role_arg(const Value& ctx, const Value& arg) {
  if (arg.is_int()) {
    Value role = f_ro_by_oid(ctx, arg);
    if (role.is_null()) return fail_null(ctx, "42704", "role with OID " + written(arg) + " does not exist");
    return get(role, role_slot::kOid);
  }
  if (text_is(f_u_lower(arg), "public")) return num(0);
  Value resolved = f_ro_resolve_spec(ctx, Value::list({Value::text("name"), arg}));
  return resolved.is_null() ? Value() : get(resolved, resolved_role_slot::kOid);
}

// Resolves an object argument to a [kind, oid] pair. The kind returned can differ from the one
// asked for: a table inquiry may come back as "s", "catalog" or "missing", and later steps branch
// on that. Null is returned just after an error has been recorded.
Value f_ro_object_arg(const Value& ctx, std::string_view kind, const Value& arg) {
  if (arg.is_int()) {
    // An OID that names no relation or sequence asks about nothing: the
    // inquiry answers null, as PostgreSQL answers for a missing object.
    if ((kind == "r" || kind == "s") && sequence_oid(ctx, arg)) return pair("s", arg);
    if (kind == "s") return pair("missing", arg);
    // For the remaining kinds the number is passed on as given, with no lookup here to confirm
    // that it exists.
    if (kind != "r") return pair(kind, arg);
    if (!f_mv_table_by_oid(ctx, arg).is_null()) return pair("r", arg);
    Value systems = f_ca_relations();
    for (const Value& system : record_items(systems)) {
      if (rt::eq(get(system, catalog_relation_slot::kOid), arg)) return pair("catalog", arg);
    }
    return pair("missing", arg);
  }
  std::string shown = written(arg);
  if (kind == "f") {
    const Value stripped = f_ca_strip_schema(arg);
    std::string_view s = rt::r_text(stripped).text_view();
    // Cuts a signature down to its name, so "lower(text)" becomes "lower". Without a parenthesis
    // find returns npos and substr keeps the whole text.
    Value name = f_ro_trim(Value::text(s.substr(0, s.find('('))));
    Value procs = f_mv_procs(ctx, name);
    if (procs.items().empty()) return fail_null(ctx, "42883", "function \"" + shown + "\" does not exist");
    return pair("f", get(procs.items().front(), proc::kOid));
  }
  if (kind == "d") {
    // The database name is looked up as given, before the identifier processing applied below to
    // schemas and relations. Here an OID of 0 means not found, while the schema lookup signals it
    // with a negative number.
    Value oid = f_ca_db_oid(get(ctx, ctx::kServer), arg);
    if (int_of(oid) == 0) return fail_null(ctx, "3D000", "database \"" + shown + "\" does not exist");
    return pair("d", oid);
  }
  Value ident = f_ca_ident_input(arg);
  if (kind == "n") {
    Value oid = f_ca_nsp_oid(ident);
    if (int_of(oid) < 0) return fail_null(ctx, "3F000", "schema \"" + shown + "\" does not exist");
    return pair("n", oid);
  }
  Value name = f_ca_strip_schema(ident);
  // Both lookups are made whichever kind was asked: a sequence inquiry needs the table result to
  // choose between "is not a sequence" and "does not exist".
  Value sequence = find_named(f_ca_sequences(ctx), seq::kName, name);
  Value table = find_named(f_ca_tables(ctx), rel::kName, name);
  if (kind == "s") {
    if (!sequence.is_null()) return pair("s", get(sequence, seq::kOid));
    if (!table.is_null()) return fail_null(ctx, "42809", "\"" + shown + "\" is not a sequence");
    return fail_null(ctx, "42P01", "relation \"" + shown + "\" does not exist");
  }
  // The order sets precedence: a table is preferred to a sequence of the same name, and both are
  // preferred to a system relation.
  if (!table.is_null()) return pair("r", get(table, rel::kOid));
  if (!sequence.is_null()) return pair("s", get(sequence, seq::kOid));
  Value system = f_ca_find(name);
  if (!system.is_null()) return pair("catalog", get(system, catalog_relation_slot::kOid));
  return fail_null(ctx, "42P01", "relation \"" + shown + "\" does not exist");
}

// Parses a comma-separated privilege list into [letter, grant option] pairs. For a table, "select,
// insert with grant option" gives [r, false] and [a, true]. One bad item fails the whole list, so
// callers never test part of it.
Value f_ro_priv_spec(const Value& ctx, std::string_view kind, const Value& text) {
  Value out = Value::list();
  std::string_view s = rt::r_text(text).text_view();
  while (true) {
    size_t comma = s.find(',');
    // With no comma left, substr takes the rest of the text. A trailing comma, as in "select,",
    // leaves an empty item, which has no words and so fails as unrecognized.
    Value item = f_ro_trim(Value::text(s.substr(0, comma)));
    std::vector<std::string> words = words_of(item.text_view());
    bool grant_option = words.size() == 4 && words[1] == "with" && words[2] == "grant" && words[3] == "option";
    // Dropping the suffix leaves one word to look up. An item with any other wording after the
    // privilege keeps several words, so its letter stays null and it is rejected below.
    if (grant_option) words.resize(1);
    Value letter;
    if (words.size() == 1) letter = words[0] == "rule" ? Value::text("-") : f_ro_priv_letter(words[0]);
    bool rule = text_is(letter, "-");
    // "rule" bypasses kind_accepts because its dash is not looked up among the kind's letters.
    // Column inquiries refuse it outright.
    if (letter.is_null() || (rule && kind == "column") || (!rule && !kind_accepts(kind, letter))) {
      return fail_null(ctx, "22023", "unrecognized privilege type: \"" + std::string(item.text_view()) + "\"");
    }
    out.items().push_back(Value::list({letter, Value::boolean(grant_option)}));
    if (comma == std::string_view::npos) break;
    s = s.substr(comma + 1);
  }
  return out;
}

// Answers the two-argument form for the current role and the three-argument form for a named one.
// A wrong count or a null argument gives null without an error. Role, object and privileges are
// resolved in that order, so the first bad one is the one reported.
Value f_ro_has_privilege(const Value& ctx, std::string_view kind, const Value& args) {
  const rt::ValueList& a = record_items(args);
  if (a.size() < 2 || a.size() > 3) return Value();
  for (const Value& v : a) {
    if (v.is_null()) return Value();
  }
  Value role = a.size() == 3 ? f_ro_role_arg(ctx, a[0]) : f_ro_current_role_oid(ctx);
  if (role.is_null()) return Value();
  // Counting from the end finds the object in both forms, since just the leading role is optional.
  Value object = f_ro_object_arg(ctx, kind, a[a.size() - 2]);
  if (object.is_null()) return Value();
  Value asked = f_ro_priv_spec(ctx, kind, a.back());
  // The privilege list is parsed before a missing object is answered with null, so an unrecognized
  // privilege is still an error when the OID names nothing.
  if (asked.is_null() || text_is(get(object, privilege_object_slot::kKind), "missing")) return Value();
  for (const Value& privilege : asked.items()) {
    if (pair_passes(ctx, object, kind, privilege, role)) return Value::boolean(true);
  }
  return Value::boolean(false);
}

namespace {

// A relation of the database by its resolved [kind, oid] pair, or null.
Value relation_of(const Value& ctx, const Value& object) {
  if (!text_is(get(object, privilege_object_slot::kKind), "r")) return Value();
  return f_mv_table_by_oid(ctx, get(object, privilege_object_slot::kOid));
}

// The position of a live column named exactly so, or -1.
int64_t live_column(const Value& relation, const Value& name) {
  int64_t position = 0;
  // Dropped columns are skipped as matches but still counted, so the position stays a valid index
  // into the stored column list. With a, dropped b and c, the name c gives 2.
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (!rt::truth(get(c, column::kDropped)) && rt::eq(get(c, column::kName), name)) return position;
    ++position;
  }
  return -1;
}

bool any_null(const rt::ValueList& a) {
  for (const Value& v : a) {
    if (v.is_null()) return true;
  }
  return false;
}

}  // namespace

Value f_ro_has_any_column_privilege(const Value& ctx, const Value& args) {
  const rt::ValueList& a = record_items(args);
  if (a.size() < 2 || a.size() > 3 || any_null(a)) return Value();
  Value role = a.size() == 3 ? f_ro_role_arg(ctx, a[0]) : f_ro_current_role_oid(ctx);
  if (role.is_null()) return Value();
  Value object = f_ro_object_arg(ctx, "r", a[a.size() - 2]);
  if (object.is_null()) return Value();
  Value relation = relation_of(ctx, object);
  // Sequences, system relations and missing OIDs have no column list to search here, so the whole
  // question goes to the table inquiry, which resolves the arguments again.
  if (!relation.is_list()) return f_ro_has_privilege(ctx, "r", args);
  Value asked = f_ro_priv_spec(ctx, "column", a.back());
  if (asked.is_null()) return Value();
  const Value& oid = get(relation, rel::kOid);
  for (const Value& privilege : asked.items()) {
    const Value& letter = get(privilege, privilege_spec_slot::kLetter);
    // A privilege on the whole relation is enough by itself; the separate columns are searched
    // just when that fails.
    if (f_ro_is_super(ctx, role) || f_ro_allowed(ctx, Value::text("r"), oid, letter, role) ||
        f_ro_any_column(ctx, relation, letter, role)) {
      return Value::boolean(true);
    }
  }
  return Value::boolean(false);
}

namespace {

// has_column_privilege on a system relation: the column must be one of its
// own (a name of none fails, a number of none answers null), and the
// answer is the relation's privilege, which covers all of its columns.
Value system_column_privilege(const Value& ctx, const Value& object, const Value& args, const Value& role) {
  if (!text_is(get(object, privilege_object_slot::kKind), "catalog")) return Value();
  const rt::ValueList& a = record_items(args);
  // The caller has made sure of three or four arguments, so this is 0 when the role was left out
  // and 1 when it was given.
  size_t first = a.size() - 3;
  Value found;
  Value relations = f_ca_relations();
  for (const Value& r : record_items(relations)) {
    if (rt::eq(get(r, catalog_relation_slot::kOid), get(object, privilege_object_slot::kOid))) found = r;
  }
  if (found.is_null()) return Value();
  const Value& column = a[first + 1];
  const rt::ValueList& columns = list_items(found, catalog_relation_slot::kColumns);
  if (column.is_int()) {
    // Column numbers start at 1. An integer that is not native becomes 0, which falls outside the
    // range and answers null.
    int64_t n = column.is_native() ? column.as_native() : 0;
    if (n < 1 || n > int64_t(columns.size())) return Value();
  } else {
    bool named = false;
    for (const Value& c : columns) named = named || rt::eq(get(c, catalog_column_slot::kName), column);
    if (!named) {
      Value name = f_ca_base_name(get(found, catalog_relation_slot::kName));
      return fail_null(ctx, "42703", "column \"" + written(column) + "\" of relation \"" +
                                         std::string(rt::r_text(name).text_view()) + "\" does not exist");
    }
  }
  // Once the column is known to exist it no longer matters, so the table inquiry is asked with the
  // resolved role, the relation and the privilege list.
  Value table_args = Value::list({role, a[first], a.back()});
  return f_ro_has_privilege(ctx, "r", table_args);
}

}  // namespace

// The column is settled before the privilege list is parsed, so an unknown column name is reported
// ahead of an unrecognized privilege. One privilege held is enough for true.
Value f_ro_has_column_privilege(const Value& ctx, const Value& args) {
  const rt::ValueList& a = record_items(args);
  if (a.size() < 3 || a.size() > 4 || any_null(a)) return Value();
  size_t first = a.size() - 3;
  Value role = a.size() == 4 ? f_ro_role_arg(ctx, a[0]) : f_ro_current_role_oid(ctx);
  if (role.is_null()) return Value();
  Value object = f_ro_object_arg(ctx, "r", a[first]);
  if (object.is_null()) return Value();
  Value relation = relation_of(ctx, object);
  if (!relation.is_list()) return system_column_privilege(ctx, object, args, role);
  // A column number of no live column answers null; a name of none fails.
  const Value& column = a[first + 1];
  int64_t count = int64_t(list_items(relation, rel::kColumns).size());
  // Turns the caller's number, counted from 1, into an index counted from 0: column 3 becomes
  // position 2. An integer that is not native becomes -1, the same value live_column gives for an
  // unknown name.
  int64_t position = column.is_int() ? (column.is_native() ? column.as_native() - 1 : -1) : live_column(relation, column);
  // The range tests must come first, because they guard the indexed read of the dropped flag.
  bool live = position >= 0 && position < count &&
              !rt::truth(get(rt::item_at(get(relation, rel::kColumns), size_t(position)), column::kDropped));
  if (!live && column.is_int()) return Value();
  if (!live) {
    return fail_null(ctx, "42703", "column \"" + written(column) + "\" of relation \"" +
                                       std::string(rt::r_text(get(relation, rel::kName)).text_view()) +
                                       "\" does not exist");
  }
  Value asked = f_ro_priv_spec(ctx, "column", a.back());
  if (asked.is_null()) return Value();
  for (const Value& privilege : asked.items()) {
    const Value& letter = get(privilege, privilege_spec_slot::kLetter);
    if (f_ro_is_super(ctx, role)) return Value::boolean(true);
    bool held = rt::truth(get(privilege, privilege_spec_slot::kGrantOption))
                    ? f_ro_col_grantable(ctx, relation, position, letter, role)
                    : f_ro_col_allowed(ctx, relation, position, letter, role);
    if (held) return Value::boolean(true);
  }
  return Value::boolean(false);
}

namespace {

// Whether the role is a member of pg_database_owner: the current database's
// owner is, and so is every role that reaches the owner through its
// memberships.
bool member_of_database_owner(const Value& ctx, const Value& role) {
  const Value& database = get(ctx, ctx::kDatabase);
  if (!database.is_list()) return false;
  Value owner = f_ro_owner(ctx, Value::text("d"), f_ca_db_oid(get(ctx, ctx::kServer), get(database, db::kName)));
  // If the owner is pg_database_owner itself, there is no other role to compare with or reach, so
  // the answer is false.
  if (!owner.is_int() || int_of(owner) == role_oid::kDatabaseOwner) return false;
  return rt::eq(role, owner) || f_ro_reaches(ctx, role, owner, "any");
}

}  // namespace

Value f_ro_pg_has_role(const Value& ctx, const Value& args) {
  const rt::ValueList& a = record_items(args);
  if (a.size() < 2 || a.size() > 3 || any_null(a)) return Value();
  Value role = a.size() == 3 ? f_ro_role_arg(ctx, a[0]) : f_ro_current_role_oid(ctx);
  if (role.is_null()) return Value();
  Value target = f_ro_role_arg(ctx, a[a.size() - 2]);
  if (target.is_null()) return Value();
  // A comma-separated list: true when any of its modes holds.
  std::string_view list = rt::r_text(a.back()).text_view();
  // The result is accumulated instead of returned at the first success, so every mode is still
  // checked for spelling: "member, bogus" fails even for a role that is a member.
  bool held = false;
  while (true) {
    size_t comma = list.find(',');
    Value piece = f_ro_trim(Value::text(list.substr(0, comma)));
    // Just case and outer whitespace are normalized. Unlike privilege items, inner spacing must
    // match exactly, so two spaces inside "member with admin option" make it unrecognized.
    std::string mode(rt::r_text(f_u_lower(piece)).text_view());
    if (mode == "member") {
      // Membership holds for a superuser, through a chain of memberships, or, when the target is
      // pg_database_owner, through the owner of the current database.
      held = held || f_ro_is_super(ctx, role) || f_ro_reaches(ctx, role, target, "any") ||
             (target.is_int() && int_of(target) == role_oid::kDatabaseOwner && member_of_database_owner(ctx, role));
    } else if (mode == "usage") {
      held = held || f_ro_has_privs_of(ctx, role, target);
    } else if (mode == "member with admin option" || mode == "usage with admin option" ||
               mode == "member with grant option" || mode == "usage with grant option") {
      // All four spellings, member or usage with admin or grant option, ask the same question:
      // whether the role administers the target.
      held = held || f_ro_is_admin_of(ctx, role, target);
    } else {
      return fail_null(ctx, "22023", "unrecognized privilege type: \"" + std::string(piece.text_view()) + "\"");
    }
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  return Value::boolean(held);
}

}  // namespace pg_library
