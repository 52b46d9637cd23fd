// Privilege entries and the checks built on them. Each database keeps one
// list of privilege_entry versions [kind, oid, owner, items, xmin, cmin,
// xmax, cmax]; a change retires the visible version and appends a new one,
// so at most one version of a (kind, oid) pair is visible. Entries written
// by the running command are visible to that command (unlike every other
// catalogue record), so one statement can record an owner and then its
// grants. Objects without an entry have their default owner and the built-in
// items of their kind; null items mean the owner's built-in items.
//
// The checks record 42501 through f_ro_deny and answer false; superusers
// pass every check, and so does every statement run with checks off.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;

// The two arrays run in parallel: index 3 pairs "d" with DELETE and index 4 pairs "D" with
// TRUNCATE, so case matters. A new letter needs its word at the same index. The order here is also
// the output order of f_ro_sorted.
constexpr std::string_view kLetters[] = {"a", "r", "w", "d", "D", "x", "t", "X", "U", "C", "T", "c"};
constexpr std::string_view kWords[] = {"INSERT",     "SELECT",  "UPDATE", "DELETE", "TRUNCATE",  "REFERENCES",
                                       "TRIGGER",    "EXECUTE", "USAGE",  "CREATE", "TEMPORARY", "CONNECT"};

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

Value letters_of(std::initializer_list<const char*> letters) {
  Value out = Value::list();
  for (const char* l : letters) out.items().push_back(Value::text(l));
  return out;
}

// Builds one ACL item: grantee (0 for PUBLIC), grantor, privilege letters, and an empty list of
// grant options.
Value item(int64_t grantee, int64_t grantor, std::initializer_list<const char*> letters) {
  return Value::list({num(grantee), num(grantor), letters_of(letters), Value::list()});
}

// A value that is not a list holds no letters, so an absent letter list reads as no grant.
bool holds_letter(const Value& letters, std::string_view letter) {
  if (!letters.is_list()) return false;
  for (const Value& l : letters.items()) {
    if (text_is(l, letter)) return true;
  }
  return false;
}

// Whether one of the items grants the letter (among its privileges, or its
// grant options) to PUBLIC or to a role whose privileges `role` has.
bool items_grant(const Value& ctx, const Value& items, std::string_view letter, const Value& role, size_t letters_slot) {
  // Items only add up: one match is enough, and no item can take away what another gives.
  for (const Value& i : record_items(items)) {
    if (!holds_letter(get(i, letters_slot), letter)) continue;
    const Value& grantee = get(i, acl_item_slot::kGrantee);
    if (int_of(grantee) == 0 || f_ro_has_privs_of(ctx, role, grantee)) return true;
  }
  return false;
}

std::string_view letter_of(const Value& letter) { return rt::r_text(letter).text_view(); }

// Column privileges exist for these letters only: DELETE, TRUNCATE and
// TRIGGER are table-level, so no column grant stands in for them.
bool column_level(std::string_view letter) {
  return letter == "r" || letter == "a" || letter == "w" || letter == "x";
}

}  // namespace

// ---- Entries ----------------------------------------------------------------------------------

bool f_ro_entry_visible(const Value& ctx, const Value& entry) {
  const Value& session = get(ctx, ctx::kSession);
  if (session.is_list()) {
    const Value& command = get(session, sess::kCommand);
    namespace st = privilege;
    // The retirement test must come before the creation test. When one command records an owner
    // and then grants, the first entry carries this command in both stamp pairs and has to be
    // hidden, while the second, with no xmax, is shown.
    if (f_mv_own(session, get(entry, st::kStamps.xmax)) && rt::eq(get(entry, st::kStamps.cmax), command)) return false;
    if (f_mv_own(session, get(entry, st::kStamps.xmin)) && rt::eq(get(entry, st::kStamps.cmin), command)) return true;
  }
  // Entries not touched by the running command follow the ordinary snapshot rule.
  return stamped_visible(ctx, entry, privilege::kStamps);
}

Value f_ro_acl_entry(const Value& ctx, const Value& kind, const Value& oid) {
  const Value& database = get(ctx, ctx::kDatabase);
  // Null also answers for a missing database list or a kind that is not text; callers then fall
  // back to defaults.
  if (!database.is_list() || !kind.is_text()) return Value();
  rt::Budget budget(limits::kCatalogueSteps, "privilege walk budget exceeded");
  // A linear walk that compares the keys before the costlier visibility test. Default privileges
  // live in the same list, with the role's OID in the object slot: for kind "r", ownership.cpp
  // looks up "Drg" and "Drp". f_ro_set_entry stamps the entry returned here, so it must be the
  // stored record.
  for (const Value& entry : list_items(database, db::kPrivileges)) {
    budget.spend();
    if (!rt::eq(get(entry, privilege::kKindKey), kind) || !rt::eq(get(entry, privilege::kObject), oid)) continue;
    if (f_ro_entry_visible(ctx, entry)) return entry;
  }
  return Value();
}

Value f_ro_default_owner(const Value& kind, const Value& oid) {
  // The public schema is the one object whose default owner is the database-owner role; the rest
  // belong to the bootstrap role.
  if (text_is(kind, "n") && oid.is_int() && int_of(oid) == nsp_oid::kPublic) return num(role_oid::kDatabaseOwner);
  return num(role_oid::kBootstrap);
}

Value f_ro_owner(const Value& ctx, const Value& kind, const Value& oid) {
  // Without a snapshot there is nothing to judge entry versions by, so the default owner is given
  // without walking the list.
  if (get(ctx, ctx::kSnapshot).is_null()) return f_ro_default_owner(kind, oid);
  Value entry = f_ro_acl_entry(ctx, kind, oid);
  return entry.is_null() ? f_ro_default_owner(kind, oid) : get(entry, privilege::kOwner);
}

// The full letter set of each kind. Column kinds, extensions and unknown kinds have none and get
// an empty list.
Value f_ro_all(const Value& kind) {
  std::string_view k = kind.is_text() ? kind.text_view() : "";
  if (k == "r") return letters_of({"a", "r", "w", "d", "D", "x", "t"});
  if (k == "s") return letters_of({"r", "w", "U"});
  if (k == "f") return letters_of({"X"});
  if (k == "T") return letters_of({"U"});
  if (k == "n") return letters_of({"U", "C"});
  if (k == "d") return letters_of({"C", "T", "c"});
  return Value::list();
}

// The built-in items, with the owner as grantor. For kind "f" and owner 10 they are {0, 10, {X}}
// and {10, 10, {X}}: PUBLIC may execute, and so may the owner. Grant options stay empty because
// f_ro_grantable lets the owner grant by ownership.
Value f_ro_default_items(const Value& kind, const Value& owner) {
  std::string_view k = kind.is_text() ? kind.text_view() : "";
  int64_t o = int_of(owner);
  // Column kinds are "c" plus a number, hence the prefix test. A column has no built-in grants,
  // not even for the owner, whose access comes from the table's items.
  if (k.starts_with("c")) return Value::list();
  if (k == "f") return Value::list({item(0, o, {"X"}), item(o, o, {"X"})});
  if (k == "T") return Value::list({item(0, o, {"U"}), item(o, o, {"U"})});
  if (k == "d") return Value::list({item(0, o, {"T", "c"}), item(o, o, {"C", "T", "c"})});
  if (k == "n") return Value::list({item(o, o, {"U", "C"}), item(0, o, {"U"})});
  // Tables, sequences and the remaining kinds give PUBLIC nothing; the owner alone gets the kind's
  // full set.
  return Value::list({Value::list({num(o), num(o), f_ro_all(kind), Value::list()})});
}

Value f_ro_items(const Value& ctx, const Value& kind, const Value& oid) {
  // Three cases follow. No entry means built-in items for the default owner; an entry with null
  // items means built-in items for the recorded owner; a list is used as it stands. An empty list
  // therefore grants nothing, which is not the same as null.
  Value entry = f_ro_acl_entry(ctx, kind, oid);
  if (entry.is_null()) {
    if (kind.is_text() && kind.text_view().starts_with("c")) return Value::list();
    return f_ro_default_items(kind, f_ro_default_owner(kind, oid));
  }
  const Value& items = get(entry, privilege::kAccess);
  return items.is_list() ? items : f_ro_default_items(kind, get(entry, privilege::kOwner));
}

bool f_ro_explicit(const Value& ctx, const Value& kind, const Value& oid) {
  // Schemas count as explicit even without an entry. For other kinds an entry that records only an
  // owner, with null items, does not.
  if (text_is(kind, "n")) return true;
  Value entry = f_ro_acl_entry(ctx, kind, oid);
  return !entry.is_null() && get(entry, privilege::kAccess).is_list();
}

// Replaces owner and items together, so a caller changing one must pass the current value of the
// other. Null items are valid and select the built-in ones.
Value f_ro_set_entry(const Value& ctx, const Value& kind, const Value& oid, const Value& owner, const Value& items) {
  const Value& database = get(ctx, ctx::kDatabase);
  const Value& session = get(ctx, ctx::kSession);
  Value xid = f_mv_write_xid(ctx);
  const Value& command = get(session, sess::kCommand);
  // The lookup has to precede the append: stamping the old version first is what keeps a single
  // visible version per pair.
  Value current = f_ro_acl_entry(ctx, kind, oid);
  if (!current.is_null()) {
    put(current, privilege::kStamps.xmax, xid);
    put(current, privilege::kStamps.cmax, command);
  }
  // The values follow the entry layout given at the top of the file; the closing zeros are xmax
  // and cmax of a live version.
  list_items(database, db::kPrivileges).push_back(Value::list({kind, oid, owner, items, xid, command, num(0), num(0)}));
  put(session, sess::kCatalogueChanged, Value::boolean(true));
  return database;
}

// Ends an entry without a successor, after which f_ro_owner and f_ro_items fall back to the
// default owner and built-in items.
void f_ro_end_entry(const Value& ctx, const Value& entry) {
  const Value& session = get(ctx, ctx::kSession);
  put(entry, privilege::kStamps.xmax, f_mv_write_xid(ctx));
  put(entry, privilege::kStamps.cmax, get(session, sess::kCommand));
  put(session, sess::kCatalogueChanged, Value::boolean(true));
}

// Copies the two letter lists as well as the items. f_ro_add_items extends those lists in place,
// so sharing them would alter the stored entry the items came from.
Value f_ro_items_copy(const Value& items) {
  Value out = Value::list();
  for (const Value& i : record_items(items)) {
    out.items().push_back(Value::list({get(i, acl_item_slot::kGrantee), get(i, acl_item_slot::kGrantor),
                                       f_u_copy(get(i, acl_item_slot::kLetters)),
                                       f_u_copy(get(i, acl_item_slot::kGrantLetters))}));
  }
  return out;
}

Value f_ro_letters() {
  Value out = Value::list();
  for (std::string_view l : kLetters) out.items().push_back(Value::text(l));
  return out;
}

// Rebuilds the list in kLetters order, which also drops duplicates and unknown letters: {w, a, w}
// becomes {a, w}.
Value f_ro_sorted(const Value& letters) {
  Value out = Value::list();
  for (std::string_view l : kLetters) {
    if (holds_letter(letters, l)) out.items().push_back(Value::text(l));
  }
  return out;
}

Value f_ro_priv_word(const Value& letter) {
  for (size_t i = 0; i < std::size(kLetters); ++i) {
    if (text_is(letter, kLetters[i])) return Value::text(kWords[i]);
  }
  // An unknown letter is handed back unchanged instead of failing.
  return letter;
}

// ---- Holding privileges -----------------------------------------------------------------------

bool f_ro_allowed(const Value& ctx, const Value& kind, const Value& oid, const Value& letter, const Value& role_oid) {
  // Superusers pass without a look at the items. Ownership gives no such shortcut: an owner passes
  // through an item, so one whose own letters were revoked is refused.
  if (f_ro_is_super(ctx, role_oid)) return true;
  return items_grant(ctx, f_ro_items(ctx, kind, oid), letter_of(letter), role_oid, acl_item_slot::kLetters);
}

bool f_ro_any_allowed(const Value& ctx, const Value& kind, const Value& oid, const Value& letters,
                      const Value& role_oid) {
  // One held letter is enough; an empty list of letters answers false.
  for (const Value& l : record_items(letters)) {
    if (f_ro_allowed(ctx, kind, oid, l, role_oid)) return true;
  }
  return false;
}

bool f_ro_grantable(const Value& ctx, const Value& kind, const Value& oid, const Value& letter, const Value& role_oid) {
  // Whoever has the owner's privileges may grant any letter, even one missing from the items.
  // Others need the letter among an item's grant options.
  if (f_ro_has_privs_of(ctx, role_oid, f_ro_owner(ctx, kind, oid))) return true;
  return items_grant(ctx, f_ro_items(ctx, kind, oid), letter_of(letter), role_oid, acl_item_slot::kGrantLetters);
}

bool f_ro_col_grantable(const Value& ctx, const Value& relation, int64_t position, const Value& letter,
                        const Value& role_oid) {
  // A grant option on the whole table covers its columns, so the column's own items are read only
  // when that is missing.
  if (f_ro_grantable(ctx, Value::text("r"), get(relation, rel::kOid), letter, role_oid)) return true;
  return items_grant(ctx, f_ro_col_items(ctx, relation, position), letter_of(letter), role_oid,
                     acl_item_slot::kGrantLetters);
}

// Positions count from 0 but the kind counts from 1: position 0 is "c1" and position 4 is "c5".
// Column entries are stored under the relation's OID.
Value f_ro_col_kind(int64_t position) { return Value::text("c" + std::to_string(position + 1)); }

Value f_ro_col_items(const Value& ctx, const Value& relation, int64_t position) {
  Value entry = f_ro_acl_entry(ctx, f_ro_col_kind(position), get(relation, rel::kOid));
  // A missing entry and null items both mean no column grants, since columns have no built-in
  // items to fall back on.
  if (entry.is_null() || !get(entry, privilege::kAccess).is_list()) return Value::list();
  return get(entry, privilege::kAccess);
}

bool f_ro_col_allowed(const Value& ctx, const Value& relation, int64_t position, const Value& letter,
                      const Value& role_oid) {
  // A table-level grant covers every column, so column items can only widen access and never
  // narrow it.
  if (f_ro_allowed(ctx, Value::text("r"), get(relation, rel::kOid), letter, role_oid)) return true;
  return items_grant(ctx, f_ro_col_items(ctx, relation, position), letter_of(letter), role_oid,
                     acl_item_slot::kLetters);
}

bool f_ro_any_column(const Value& ctx, const Value& relation, const Value& letter, const Value& role_oid) {
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    // Dropped columns are passed over, but the index still counts them, because column entries are
    // keyed by position. Table-level grants are not looked at here; f_ro_check_table tests those
    // first.
    if (bool_at(columns[i], column::kDropped)) continue;
    if (items_grant(ctx, f_ro_col_items(ctx, relation, int64_t(i)), letter_of(letter), role_oid,
                    acl_item_slot::kLetters)) {
      return true;
    }
  }
  return false;
}

// ---- Checks -----------------------------------------------------------------------------------

Value f_ro_deny(const Value& ctx, const Value& noun, const Value& name) {
  // Records the error and returns null; callers answer false or true by their own convention.
  ex_fail(ctx, "42501",
          "permission denied for " + std::string(rt::r_text(noun).text_view()) + " " +
              std::string(rt::r_text(name).text_view()));
  return Value();
}

Value f_ro_rel_kind(const Value& relation) {
  const Value& view_def = get(relation, rel::kView);
  if (view_def.is_list() && text_is(get(view_def, view::kKind), "m")) return Value::text("materialized view");
  if (view_def.is_list()) return Value::text("view");
  return Value::text("table");
}

// Requires every letter, stopping at the first one missing. A letter that exists at column level
// passes if any column grants it, so success does not mean all columns are readable: with "r" on
// one column, "r" passes here and f_ro_check_columns judges the columns actually used.
bool f_ro_check_table(const Value& ctx, const Value& relation, const Value& letters) {
  if (!f_ro_checking(ctx)) return true;
  Value me = f_ro_current(ctx);
  if (f_ro_is_super(ctx, me)) return true;
  const Value& oid = get(relation, rel::kOid);
  for (const Value& letter : record_items(letters)) {
    if (f_ro_allowed(ctx, Value::text("r"), oid, letter, me)) continue;
    if (column_level(letter_of(letter)) && f_ro_any_column(ctx, relation, letter, me)) continue;
    f_ro_deny(ctx, f_ro_rel_kind(relation), get(relation, rel::kName));
    return false;
  }
  return true;
}

// Null means nothing is denied as a whole: checks are off, the role is a superuser, or the table
// grants the letter. Otherwise the list holds the denied positions, counted from 0: with "r" on
// the second of three columns only, it is {0, 2}. It is empty when each column has its own grant.
Value f_ro_denied(const Value& ctx, const Value& relation, const Value& letter) {
  if (!f_ro_checking(ctx)) return Value();
  Value me = f_ro_current(ctx);
  if (f_ro_is_super(ctx, me) || f_ro_allowed(ctx, Value::text("r"), get(relation, rel::kOid), letter, me)) {
    return Value();
  }
  Value out = Value::list();
  size_t count = list_items(relation, rel::kColumns).size();
  for (size_t i = 0; i < count; ++i) {
    if (!f_ro_col_allowed(ctx, relation, int64_t(i), letter, me)) out.items().push_back(num(int64_t(i)));
  }
  return out;
}

bool f_ro_key_visible(const Value& ctx, const Value& relation, const Value& columns) {
  // Where policies bind the role, key values stay hidden whatever its privileges, since they could
  // reveal a row the policies filter out.
  if (f_ro_rls_binds(ctx, relation)) return false;
  Value denied = f_ro_denied(ctx, relation, Value::text("r"));
  if (denied.is_null()) return true;
  // Without a column list there is nothing to compare with the denied positions, so the answer is
  // no.
  if (!columns.is_list()) return false;
  for (const Value& c : record_items(columns)) {
    for (const Value& d : denied.items()) {
      if (rt::eq(d, c)) return false;
    }
  }
  return true;
}

// Targets are column positions counted from 0, like those in the denied list. One denied target
// fails the check, and the error names the relation, not the column. An empty target list passes.
bool f_ro_check_columns(const Value& ctx, const Value& relation, const Value& targets, const Value& letter) {
  Value denied = f_ro_denied(ctx, relation, letter);
  if (denied.is_null()) return true;
  for (const Value& target : record_items(targets)) {
    for (const Value& d : denied.items()) {
      if (!rt::eq(d, target)) continue;
      f_ro_deny(ctx, f_ro_rel_kind(relation), get(relation, rel::kName));
      return false;
    }
  }
  return true;
}

Value f_ro_view_owner(const Value& ctx, const Value& view) {
  // -1 signals that checks are off; it differs from 0, which stands for PUBLIC in items.
  if (!f_ro_checking(ctx)) return num(-1);
  return f_ro_owner(ctx, Value::text("r"), get(view, rel::kOid));
}

// The sense is the reverse of the other checks: true means access is refused and the error
// recorded. Only pg_authid is guarded, against roles that are not superusers.
bool f_ro_catalog_denied(const Value& ctx, const Value& name) {
  if (!text_is(name, "pg_authid") || !f_ro_checking(ctx) || f_ro_is_super(ctx, f_ro_current(ctx))) return false;
  f_ro_deny(ctx, Value::text("table"), name);
  return true;
}

bool f_ro_check_function(const Value& ctx, const Value& proc_record) {
  if (!f_ro_checking(ctx)) return true;
  // Superusers need no test of their own here because f_ro_allowed lets them through. The
  // routine's kind affects only the noun in the error.
  if (f_ro_allowed(ctx, Value::text("f"), get(proc_record, proc::kOid), Value::text("X"), f_ro_current(ctx))) {
    return true;
  }
  f_ro_deny(ctx, Value::text(text_is(get(proc_record, proc::kKind), "p") ? "procedure" : "function"),
            get(proc_record, proc::kName));
  return false;
}

bool f_ro_check_sequence(const Value& ctx, const Value& sequence, const Value& letters) {
  if (!f_ro_checking(ctx)) return true;
  // Any one of the letters is enough, whereas f_ro_check_table needs all of them.
  if (f_ro_any_allowed(ctx, Value::text("s"), get(sequence, seq::kOid), letters, f_ro_current(ctx))) return true;
  f_ro_deny(ctx, Value::text("sequence"), get(sequence, seq::kName));
  return false;
}

bool f_ro_check_sequence_named(const Value& ctx, const Value& name, const Value& letters) {
  Value sequence = f_mv_find_sequence(ctx, name);
  // A name that finds no sequence passes, as there is no object whose privileges could be judged.
  return sequence.is_null() || f_ro_check_sequence(ctx, sequence, letters);
}

bool f_ro_owns(const Value& ctx, const Value& kind, const Value& oid) {
  if (!f_ro_checking(ctx)) return true;
  // Having the owner role's privileges counts as owning, so the current role need not be the owner
  // itself. With checks off, every object counts as owned.
  return f_ro_has_privs_of(ctx, f_ro_current(ctx), f_ro_owner(ctx, kind, oid));
}

// Records 42501 itself on refusal, so a caller that gets false has only to stop.
bool f_ro_must_own(const Value& ctx, const Value& kind, const Value& oid, const Value& noun, const Value& name) {
  if (f_ro_owns(ctx, kind, oid)) return true;
  ex_fail(ctx, "42501",
          "must be owner of " + std::string(rt::r_text(noun).text_view()) + " " +
              std::string(rt::r_text(name).text_view()));
  return false;
}

}  // namespace pg_library
