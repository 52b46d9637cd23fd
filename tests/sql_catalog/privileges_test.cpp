// Roles, privilege entries and the checks statements make: the owner of a
// new table holds every privilege, a role without a privilege is refused
// with 42501, a column grant allows its columns only and never stands in
// for a table-level privilege, memberships pass privileges on only when
// they inherit, ACL items print as the catalogues show them, and the
// privilege inquiry answers as the checks do.
#include "tests/sql_catalog/helpers.h"

namespace ex {
namespace {

// The SQL tests further down create their roles with the same numbers written out, while 10, the
// default owner in these tests, stays the bootstrap superuser.
constexpr int64_t kAlice = 16500, kBob = 16501, kCarol = 16502;

// Each test gets its own engine, so entries, memberships and dropped columns never carry over.
// Table t has no owner entry until a test writes one, and its columns a, b and c are addressed by
// the zero-based positions 0, 1 and 2.
struct Privileges : ::testing::Test {
  LibraryEngine e;
  Value t;
  void SetUp() override {
    add_role(e.state, kAlice, "alice");
    add_role(e.state, kBob, "bob");
    add_role(e.state, kCarol, "Carol Q");
    t = e.table("t", {"a", "b", "c"}, {});
  }
  // Every call opens a new session and transaction and takes its snapshot at that moment. A
  // context made before a commit therefore doesn't serve to see that commit; call this again
  // afterwards. A new context also starts without an error, which matters to tests that compare
  // error texts.
  Value as(const char* user) { return statement_ctx(e.state, user); }
  Value oid() const { return get(t, rel::kOid); }
  // Alice creates t: the owner note after the statement that made it.
  Value alice_owns_t() {
    Value ctx = as("alice");
    f_ro_note_created(ctx, oid());
    // The entry must be committed before the next context takes its snapshot, or that context
    // would still see the default owner.
    commit(ctx);
    return as("alice");
  }
  // Joins the printed items with single spaces and keeps their order, so comparisons also check
  // the order in which items are stored.
  std::string item_texts(const Value& ctx, const Value& items) {
    std::string out;
    for (const Value& i : record_items(items)) out += (out.empty() ? "" : " ") + shown(f_ro_item_text(ctx, i));
    return out;
  }
};

TEST_F(Privileges, TheCreatorOwnsANewTableWithEveryPrivilege) {
  Value ctx = alice_owns_t();
  EXPECT_EQ(int_of(f_ro_owner(ctx, T("r"), oid())), kAlice);
  for (const char* letter : {"a", "r", "w", "d", "D", "x", "t"}) {
    EXPECT_TRUE(f_ro_allowed(ctx, T("r"), oid(), T(letter), I(kAlice))) << letter;
    // Bob has no item and no membership, so each letter must fail for him; this shows that the
    // answer depends on the role asked about.
    EXPECT_FALSE(f_ro_allowed(ctx, T("r"), oid(), T(letter), I(kBob))) << letter;
  }
  // Several letters in one call must all be held for the call to succeed.
  EXPECT_TRUE(f_ro_check_table(ctx, t, L({T("a"), T("r"), T("d"), T("D")})));
  // Null items: the owner's built-in items, shown as a null relacl.
  EXPECT_EQ(item_texts(ctx, f_ro_items(ctx, T("r"), oid())), "alice=arwdDxt/alice");
  // The two calls differ on purpose: f_ro_items expands a null list into the owner's built-in
  // items, while f_ro_acl_value reports the null itself.
  EXPECT_TRUE(f_ro_acl_value(ctx, T("r"), oid()).is_null());
  EXPECT_TRUE(f_ro_owns(ctx, T("r"), oid()));
  // The bootstrap superuser writes no entry while no default privileges exist.
  Value boot = as("postgres");
  Value u = e.table("u", {"a"}, {});
  f_ro_note_created(boot, get(u, rel::kOid));
  EXPECT_TRUE(f_ro_acl_entry(boot, T("r"), get(u, rel::kOid)).is_null());
  // With no entry written, the owner falls back to 10, which here is also the creator, so leaving
  // the entry out loses nothing.
  EXPECT_EQ(int_of(f_ro_owner(boot, T("r"), get(u, rel::kOid))), 10);
  // With checks off nothing is recorded.
  Value off = as("alice");
  // An override of -1 turns the privilege checks off for this context, and f_ro_note_created then
  // skips its entry even though alice is the user.
  put(off, ctx::kRoleOverride, I(-1));
  f_ro_note_created(off, get(u, rel::kOid));
  EXPECT_TRUE(f_ro_acl_entry(off, T("r"), get(u, rel::kOid)).is_null());
}

TEST_F(Privileges, ARoleWithoutThePrivilegeIsRefused) {
  // Only the committed owner entry is needed here, so the returned context is dropped.
  alice_owns_t();
  Value bob = as("bob");
  EXPECT_FALSE(f_ro_check_table(bob, t, L({T("a")})));
  EXPECT_EQ(error_of(bob), "42501 permission denied for table t");
  Value super = as("postgres");
  EXPECT_TRUE(f_ro_check_table(super, t, L({T("a"), T("d")})));
  Value off = as("bob");
  // The same role and letter that were refused above now pass, so the override alone makes the
  // difference.
  put(off, ctx::kRoleOverride, I(-1));
  EXPECT_TRUE(f_ro_check_table(off, t, L({T("a")})));
  Value owner = as("bob");
  EXPECT_FALSE(f_ro_must_own(owner, T("r"), oid(), T("table"), T("t")));
  EXPECT_EQ(error_of(owner), "42501 must be owner of table t");
  // An owner that revoked SELECT from itself no longer holds it.
  Value revoke = as("alice");
  // The given list replaces the built-in items as a whole. Alice stays the owner but keeps only
  // INSERT, so the SELECT check below fails: ownership adds nothing to an explicit list.
  f_ro_set_entry(revoke, T("r"), oid(), I(kAlice), L({acl(kAlice, kAlice, {"a"})}));
  commit(revoke);
  revoke = as("alice");
  EXPECT_FALSE(f_ro_check_table(revoke, t, L({T("r")})));
}

TEST_F(Privileges, AColumnGrantAllowsItsColumnsOnly) {
  Value ctx = alice_owns_t();
  // bob holds every table letter on column b only.
  f_ro_set_entry(ctx, f_ro_col_kind(1), oid(), I(kAlice),
                 L({acl(kBob, kAlice, {"a", "r", "w", "d", "D", "x", "t"})}));
  commit(ctx);
  Value bob = as("bob");
  // INSERT, SELECT, UPDATE and REFERENCES can be granted on columns, so a grant on one live column
  // is enough to pass the table check. Which columns may be used is left to the column check.
  for (const char* letter : {"a", "r", "w", "x"}) {
    Value c = as("bob");
    EXPECT_TRUE(f_ro_check_table(c, t, L({T(letter)}))) << letter;
  }
  // DELETE, TRUNCATE and TRIGGER exist only for whole tables.
  for (const char* letter : {"d", "D", "t"}) {
    // A new context per letter ensures that the error compared below comes from this check and not
    // from an earlier round.
    Value c = as("bob");
    EXPECT_FALSE(f_ro_check_table(c, t, L({T(letter)}))) << letter;
    EXPECT_EQ(error_of(c), "42501 permission denied for table t") << letter;
  }
  // The result lists the positions bob may not read. He holds r on position 1 only, so of 0, 1 and
  // 2 the denied ones are 0 and 2.
  EXPECT_EQ(shown(f_ro_denied(bob, t, T("r"))), "[0,2]");
  EXPECT_TRUE(f_ro_check_columns(bob, t, L({I(1)}), T("a")));
  // One column without the privilege refuses the whole list: position 1 is granted, position 2 is
  // not. The error names the table, not the column.
  EXPECT_FALSE(f_ro_check_columns(bob, t, L({I(1), I(2)}), T("a")));
  EXPECT_EQ(error_of(bob), "42501 permission denied for table t");
  // Null means that nothing is denied, which differs from a list of positions; alice holds r on
  // the whole table.
  EXPECT_TRUE(f_ro_denied(as("alice"), t, T("r")).is_null());
  // A grant on a dropped column does not pass the table check.
  constexpr size_t kColumnB = 1;
  // This changes the table record in place, without a transaction, so it has to come after the
  // checks that need column b to be live.
  put(rt::item_at(get(t, rel::kColumns), kColumnB), column::kDropped, B(true));
  Value dropped = as("bob");
  EXPECT_FALSE(f_ro_check_table(dropped, t, L({T("r")})));
  // An array value prints as its dimensions, its lower bounds and its elements: one item, counted
  // from 1. The entry of the dropped column can still be read.
  EXPECT_EQ(shown(f_ro_col_acl_value(as("alice"), t, 1)), "[[1],[1],[bob=arwdDxt/alice]]");
  EXPECT_TRUE(f_ro_col_acl_value(ctx, t, 0).is_null());
}

TEST_F(Privileges, MembershipsPassPrivilegesOnWhenTheyInherit) {
  Value ctx = alice_owns_t();
  // The first OID is the role and the second its member: bob belongs to alice and inherits, carol
  // belongs to bob and does not.
  add_member(e.state, kAlice, kBob, true);
  add_member(e.state, kBob, kCarol, false);
  // Bob has no item of his own on t; DELETE reaches him through alice's built-in items.
  EXPECT_TRUE(f_ro_check_table(as("bob"), t, L({T("d")})));
  Value carol = as("Carol Q");
  // The chain runs from carol to bob to alice. Its first link doesn't inherit, so the inheriting
  // second link is of no use to carol.
  EXPECT_FALSE(f_ro_check_table(carol, t, L({T("d")})));
  // The "any" mode follows each membership whatever its inherit flag, while "inherit" stops at a
  // link without it. The same pair of roles thus gives two answers.
  EXPECT_TRUE(f_ro_reaches(carol, I(kCarol), I(kAlice), "any"));
  EXPECT_FALSE(f_ro_reaches(carol, I(kCarol), I(kAlice), "inherit"));
  // Cycles of grants end the walk.
  add_member(e.state, kCarol, kAlice, true);
  EXPECT_FALSE(f_ro_has_privs_of(carol, I(kAlice), I(99999)));
  // An inheriting membership passes on privileges, but not the right to administer the role.
  EXPECT_FALSE(f_ro_is_admin_of(carol, I(kBob), I(kAlice)));
  // pg_database_owner's privileges belong to the database's owner.
  EXPECT_FALSE(f_ro_has_privs_of(ctx, I(kAlice), I(6171)));
  Value db_oid = f_ca_db_oid(e.state, T("postgres"));
  // Null items keep the built-in privileges and set only the owner. The entry isn't committed, yet
  // the next check sees it because it runs in the same context.
  f_ro_set_entry(ctx, T("d"), db_oid, I(kAlice), Value());
  EXPECT_TRUE(f_ro_has_privs_of(ctx, I(kAlice), I(6171)));
  // A resolved role comes back as its OID and name; PUBLIC has the OID 0.
  EXPECT_EQ(shown(f_ro_resolve_spec(ctx, L({T("current_user")}))), "[16500,alice]");
  EXPECT_EQ(shown(f_ro_resolve_spec(ctx, L({T("public")}))), "[0,public]");
  EXPECT_TRUE(f_ro_resolve_spec(ctx, L({T("name"), T("nosuch")})).is_null());
  EXPECT_EQ(error_of(ctx), "42704 role \"nosuch\" does not exist");
}

TEST_F(Privileges, AclItemsPrintAsTheCataloguesShowThem) {
  Value ctx = as("postgres");
  // The third item shows the normal form: letters t, a, r, a print as art, in a fixed order and
  // without the duplicate, and the star follows t only. The option U is dropped because U itself
  // isn't held. PUBLIC prints as nothing before the equals sign but by name as a grantor, and an
  // OID without a role prints as its number.
  struct Case {
    Value item;
    const char* text;
  } cases[] = {
      {acl(kBob, kAlice, {"r"}, {"r"}), "bob=r*/alice"},
      {acl(0, kAlice, {"X"}), "=X/alice"},
      {acl(kAlice, kAlice, {"t", "a", "r", "a"}, {"t", "U"}), "alice=art*/alice"},
      {acl(kCarol, 0, {"U"}), "\"Carol Q\"=U/PUBLIC"},
      {acl(77777, kAlice, {"C"}), "77777=C/alice"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(f_ro_item_text(ctx, c.item)), c.text);
  // Letters, digits and underscores pass unquoted, upper case included, unlike quote_ident, which
  // quotes "Mixed Case" and "Abc" in the tests below. Spaces, hyphens and non-ASCII letters force
  // quotes, and a quote inside the name is doubled.
  struct Name {
    const char* in;
    const char* out;
  } names[] = {{"Alice_2", "Alice_2"}, {"a b", "\"a b\""}, {"a-b", "\"a-b\""}, {"x\"y", "\"x\"\"y\""}, {"é", "\"é\""},
               {"", ""}};
  for (const Name& n : names) EXPECT_EQ(f_ro_putid(T(n.in)).text_view(), n.out);
  // Built-in defaults of each kind, in their order.
  EXPECT_EQ(item_texts(ctx, f_ro_items(ctx, T("n"), I(2200))), "pg_database_owner=UC/pg_database_owner =U/pg_database_owner");
  // Functions and databases grant something to PUBLIC by default, and that item comes before the
  // owner's. The public schema above lists its owner first, and sequences have no PUBLIC item.
  EXPECT_EQ(item_texts(ctx, f_ro_default_items(T("f"), I(kAlice))), "=X/alice alice=X/alice");
  EXPECT_EQ(item_texts(ctx, f_ro_default_items(T("d"), I(kAlice))), "=Tc/alice alice=CTc/alice");
  EXPECT_EQ(item_texts(ctx, f_ro_default_items(T("s"), I(kAlice))), "alice=rwU/alice");
  // An explicit empty list shows as an empty array.
  f_ro_set_entry(ctx, T("r"), oid(), I(kAlice), Value::list());
  EXPECT_EQ(shown(f_ro_acl_value(ctx, T("r"), oid())), "[[],[],[]]");
}

TEST_F(Privileges, DefaultPrivilegesGiveNewObjectsTheirInitialItems) {
  Value ctx = as("alice");
  // alice's defaults in schema public: SELECT on tables to bob.
  f_ro_set_entry(ctx, T("Drp"), I(kAlice), I(kAlice), L({acl(kBob, kAlice, {"r"}, {"r"})}));
  f_ro_note_created(ctx, oid());
  // The new entry joins the owner's full set with the default grant, so the value is no longer
  // null: two items, counted from 1, with the grant option kept as a star.
  EXPECT_EQ(shown(f_ro_acl_value(ctx, T("r"), oid())), "[[2],[1],[alice=arwdDxt/alice,bob=r*/alice]]");
  Value items = L({acl(kBob, kAlice, {"r"})});
  // The list is changed in place. Bob's item from the same grantor is extended, and his existing r
  // gains the option too, giving r*w*. Carol has no item yet, so the next call appends one.
  f_ro_add_items(items, I(kBob), I(kAlice), L({T("r"), T("w")}), true);
  f_ro_add_items(items, I(kCarol), I(kAlice), L({T("U")}), false);
  EXPECT_EQ(item_texts(ctx, items), "bob=r*w*/alice \"Carol Q\"=U/alice");
  // With defaults present the bootstrap superuser's objects get entries too.
  Value boot = as("postgres");
  // Alice's default entry is still uncommitted and belongs to another role, yet its presence is
  // enough for this object to get an entry.
  Value u = e.table("u", {"a"}, {});
  f_ro_note_created(boot, get(u, rel::kOid));
  EXPECT_EQ(int_of(get(f_ro_acl_entry(boot, T("r"), get(u, rel::kOid)), privilege::kOwner)), 10);
}

TEST_F(Privileges, InquiryAnswersAsTheChecks) {
  Value ctx = alice_owns_t();
  // The explicit list replaces the built-in items, so alice's own letters have to be repeated or
  // she would lose them.
  f_ro_set_entry(ctx, T("r"), oid(), I(kAlice),
                 L({acl(kAlice, kAlice, {"a", "r", "w", "d", "D", "x", "t"}), acl(kBob, kAlice, {"r"}, {"r"})}));
  commit(ctx);
  // With two arguments the question is about the current user, with three about the role named
  // first. A comma-separated list is true if one of its privileges is held: "insert, select" holds
  // through SELECT alone. Names ignore case, roles and tables may be given by OID, "rule" is
  // accepted but not held, and a null argument gives null.
  struct Case {
    std::vector<Value> args;
    const char* answer;
  } cases[] = {
      {{T("bob"), T("t"), T("SELECT")}, "t"},
      {{T("bob"), T("t"), T("INSERT")}, "f"},
      {{T("bob"), T("t"), T("insert, select")}, "t"},
      {{T("bob"), T("t"), T("SELECT WITH GRANT OPTION")}, "t"},
      {{T("bob"), T("public.t"), T("update")}, "f"},
      {{T("t"), T("DELETE")}, "t"},
      {{T("PUBLIC"), T("t"), T("SELECT")}, "f"},
      {{T("bob"), T("pg_class"), T("SELECT")}, "t"},
      {{T("bob"), T("pg_authid"), T("SELECT")}, "f"},
      {{T("bob"), T("t"), T("rule")}, "f"},
      {{I(kBob), oid(), T("SELECT")}, "t"},
      {{T("bob"), T("t"), Value()}, "~"},
  };
  for (const Case& c : cases) {
    Value q = as("alice");
    EXPECT_EQ(shown(f_ro_has_privilege(q, "r", Value::list(rt::ValueList(c.args)))), c.answer) << shown(Value::list(rt::ValueList(c.args)));
    // A negative or null answer must not leave an error, as it would fail the statement that
    // asked.
    EXPECT_EQ(error_of(q), "");
  }
  // Refusals return null like a null argument does, so only the error tells them apart. Messages
  // repeat the privilege as the caller spelled it; the trailing comma in "select," leaves an empty
  // last name, and usage is refused because it isn't a table privilege.
  struct Refusal {
    std::vector<Value> args;
    const char* error;
  } refusals[] = {
      {{T("nosuch"), T("t"), T("SELECT")}, "42704 role \"nosuch\" does not exist"},
      {{I(4242), T("t"), T("SELECT")}, "42704 role with OID 4242 does not exist"},
      {{T("bob"), T("nosuch"), T("SELECT")}, "42P01 relation \"nosuch\" does not exist"},
      {{T("bob"), T("t"), T("ALL")}, "22023 unrecognized privilege type: \"ALL\""},
      {{T("bob"), T("t"), T("SELECT INSERT")}, "22023 unrecognized privilege type: \"SELECT INSERT\""},
      {{T("bob"), T("t"), T("select,")}, "22023 unrecognized privilege type: \"\""},
      {{T("bob"), T("t"), T("usage")}, "22023 unrecognized privilege type: \"usage\""},
  };
  for (const Refusal& r : refusals) {
    Value q = as("alice");
    EXPECT_TRUE(f_ro_has_privilege(q, "r", Value::list(rt::ValueList(r.args))).is_null());
    EXPECT_EQ(error_of(q), r.error);
  }
  Value q = as("bob");
  // Nothing was granted on the schema, so both answers come from its built-in items: PUBLIC holds
  // U but not C.
  EXPECT_EQ(shown(f_ro_has_privilege(q, "n", L({T("public"), T("USAGE")}))), "t");
  EXPECT_EQ(shown(f_ro_has_privilege(q, "n", L({T("public"), T("CREATE")}))), "f");
  EXPECT_EQ(shown(f_ro_userbyid(q, I(kBob))), "bob");
  // An OID without a role gives a placeholder text instead of an error.
  EXPECT_EQ(shown(f_ro_userbyid(q, I(4242))), "unknown (OID=4242)");
}

TEST_F(Privileges, EntriesWrittenByACommandAreSeenByItAndRolledBackWithIt) {
  Value ctx = as("alice");
  f_ro_set_entry(ctx, T("r"), oid(), I(kAlice), Value());
  // A second write in the same transaction supersedes the first but doesn't overwrite it: the
  // newest version answers, and both remain in the list, as the count below shows.
  f_ro_set_entry(ctx, T("r"), oid(), I(kBob), Value());
  EXPECT_EQ(int_of(f_ro_owner(ctx, T("r"), oid())), kBob);
  size_t versions = 0;
  // Entries for other objects may share this list, so only those for t's OID are counted; each
  // match adds 1.
  for (const Value& entry : list_items(e.db, db::kPrivileges)) versions += rt::eq(get(entry, privilege::kObject), oid());
  EXPECT_EQ(versions, 2u);
  // Other sessions see them from the commit on; a rollback leaves none.
  EXPECT_EQ(int_of(f_ro_owner(as("bob"), T("r"), oid())), 10);
  commit(ctx);
  EXPECT_EQ(int_of(f_ro_owner(as("bob"), T("r"), oid())), kBob);
  Value undone = as("alice");
  f_ro_set_entry(undone, T("r"), oid(), I(kAlice), Value());
  // The last argument false rolls back, where the commit helper passes true. The owner committed
  // before, bob, remains in force.
  f_mv_finish(get(undone, ctx::kDatabase), get(undone, ctx::kSession), false);
  EXPECT_EQ(int_of(f_ro_owner(as("bob"), T("r"), oid())), kBob);
  ctx = as("alice");
  // Without a snapshot the default owner answers.
  put(ctx, ctx::kSnapshot, Value());
  EXPECT_EQ(int_of(f_ro_owner(ctx, T("r"), oid())), 10);
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

TEST(PrivilegesInSql, AColumnGrantLetsARoleReadThatColumnOnly) {
  LibraryEngine e;
  add_role(e.state, 16501, "bob");
  Value t = e.table("t", {"a", "b"}, {{I(1), I(2)}});
  Value owner = statement_ctx(e.state, "postgres");
  // No table-level item is written for bob, so whatever he may read comes from this entry on
  // column b.
  f_ro_set_entry(owner, f_ro_col_kind(1), get(t, rel::kOid), I(10), L({acl(16501, 10, {"r"})}));
  commit(owner);
  // The role stays set for the statements that follow, until RESET ROLE.
  EXPECT_EQ(e.rows("SET ROLE bob"), "[]");
  EXPECT_EQ(e.rows("SELECT b FROM t"), "[[2]]");
  EXPECT_EQ(e.rows("SELECT a FROM t"), "42501 permission denied for table t");
  // The star expands to a and b, and the missing privilege on a refuses the whole query.
  EXPECT_EQ(e.rows("SELECT * FROM t"), "42501 permission denied for table t");
  EXPECT_EQ(e.rows("SELECT relname FROM pg_class WHERE relname = 't'"), "[[t]]");
  EXPECT_EQ(e.rows("SELECT rolname FROM pg_authid"), "42501 permission denied for table pg_authid");
  // The inquiry functions answer in SQL as the checks do.
  EXPECT_EQ(e.rows("SELECT has_table_privilege('t', 'SELECT'), has_table_privilege('t', 'INSERT')"), "[[f,f]]");
  EXPECT_EQ(e.rows("SELECT quote_ident('Mixed Case')"), "[[\"Mixed Case\"]]");
  EXPECT_EQ(e.rows("RESET ROLE"), "[]");
  EXPECT_EQ(e.rows("SELECT a FROM t"), "[[1]]");
  // The role is named here, so the answer is about bob even after the reset; the two-argument form
  // below asks about the session's own role again.
  EXPECT_EQ(e.rows("SELECT has_table_privilege('bob', 't', 'SELECT')"), "[[f]]");
  EXPECT_EQ(e.rows("SELECT has_table_privilege('t', 'SELECT')"), "[[t]]");
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

TEST(CatalogFunctions, CallsAnswerOverEvaluatedArguments) {
  LibraryEngine e;
  add_role(e.state, 16501, "bob");
  Value t = e.table("t", {"a"}, {});
  Value ctx = statement_ctx(e.state, "bob");
  // A type modifier for character varying includes 4 bytes of header, so 14 prints as length 10. A
  // null modifier prints the bare type name, whereas a null type gives null. An unknown relation
  // OID gives null rather than false.
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* answer;
  } cases[] = {
      {"quote_ident", {T("Abc")}, "\"Abc\""},
      {"quote_ident", {Value()}, "~"},
      {"quote_literal", {T("it's")}, "'it''s'"},
      {"has_table_privilege", {T("t"), T("SELECT")}, "f"},
      {"has_table_privilege", {T("postgres"), T("t"), T("SELECT")}, "t"},
      {"has_schema_privilege", {T("public"), T("USAGE")}, "t"},
      {"pg_get_userbyid", {I(10)}, "postgres"},
      {"format_type", {I(1043), I(14)}, "character varying(10)"},
      {"format_type", {I(23), Value()}, "integer"},
      {"format_type", {Value(), I(1)}, "~"},
      {"pg_table_is_visible", {get(t, rel::kOid)}, "t"},
      {"pg_table_is_visible", {I(1259)}, "t"},
      {"pg_table_is_visible", {I(999999)}, "~"},
      {"current_user", {}, "bob"},
      {"session_user", {}, "bob"},
  };
  for (const Case& c : cases) {
    Value args = Value::list(rt::ValueList(c.args));
    EXPECT_EQ(shown(f_ro_call_catalog_function(ctx, c.name, args)), c.answer) << c.name;
    // The type lookup must know every function that can be called, by name and argument count; 0
    // means that it isn't a catalogue function. So quote_ident with two arguments gives 0, and so
    // does lower.
    EXPECT_NE(int_of(f_ro_catalog_function_type(c.name, c.args.size())), 0) << c.name;
  }
  EXPECT_EQ(int_of(f_ro_catalog_function_type("quote_ident", 2)), 0);
  EXPECT_EQ(int_of(f_ro_catalog_function_type("lower", 1)), 0);
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

TEST(Gate, OwnershipOfIndexesAndTypesIsCheckedWithoutHooks) {
  LibraryEngine e;
  add_role(e.state, 16501, "bob");
  Value t = e.table("t", {"a"}, {});
  Value index = add_index(t, {0});
  put(index, cons::kName, T("t_a_idx"));
  Value bob = statement_ctx(e.state, "bob");
  // The statement is built as a parsed DROP INDEX: a list of objects, each a list of name parts.
  Value drop_index = L({T("drop"), T("index"), L({L({T("t_a_idx")})})});
  // No owner entry exists, so the default owner 10 stands and bob is refused. The error names the
  // index rather than its table.
  EXPECT_FALSE(f_ro_gate(bob, drop_index));
  EXPECT_EQ(error_of(bob), "42501 must be owner of index t_a_idx");
  EXPECT_TRUE(f_ro_gate(statement_ctx(e.state, "postgres"), drop_index));
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// The catalogue reaches the roles of its context's server: two server
// states in one process, one opened through the library entry, each answer
// with their own roles.
TEST(CatalogRoles, AreTheRolesOfTheServerStateOfTheContext) {
  LibraryEngine joined;
  Value bare = f_sv_init(Value::list());
  add_role(joined.state, 16500, "alice");
  add_role(bare, 16500, "bob");
  // OID 16500 has a different name in each server, so an answer taken from the wrong one would
  // show. An unknown role name gives -1.
  struct Case {
    const char* name;
    Value server;
    int64_t alice;
    const char* shown;
  } cases[] = {{"joined", joined.state, 16500, "alice"}, {"bare", bare, -1, "bob"}};
  for (const Case& c : cases) {
    Value ctx = statement_ctx(c.server, "postgres");
    EXPECT_EQ(int_of(f_ca_reg_oid(ctx, I(oid::kRegrole), T("alice"))), c.alice) << c.name;
    EXPECT_EQ(shown(f_ca_reg_name(ctx, I(oid::kRegrole), I(16500))), c.shown) << c.name;
  }
}

TEST(PrivilegeImages, OwnersAndAclItemsSurviveACheckpointAndRestore) {
  LibraryEngine e;
  add_role(e.state, 16500, "alice");
  add_role(e.state, 16501, "bob");
  Value t = e.table("t", {"a"}, {});
  Value u = e.table("u", {"a"}, {});
  Value ctx = statement_ctx(e.state, "alice");
  // The two tables cover both forms of an entry: null items, which must come back as null, and an
  // explicit list with a grant option.
  f_ro_set_entry(ctx, T("r"), get(t, rel::kOid), I(16500), Value());
  f_ro_set_entry(ctx, T("r"), get(u, rel::kOid), I(16500), L({acl(16500, 16500, {"a", "r"}), acl(16501, 16500, {"r"}, {"r"})}));
  commit(ctx);
  for (const char* format : {"binary", "text"}) {
    Value image = f_im_checkpoint(e.state, T(format));
    // Restoring into a new server state means that roles, owners and items can come only from the
    // image. The lookups use the old OIDs, so these must survive as well.
    Value restored = f_im_restore(f_sv_init(Value::list()), image);
    Value after = statement_ctx(restored, "postgres");
    EXPECT_EQ(int_of(f_ro_owner(after, T("r"), get(t, rel::kOid))), 16500) << format;
    EXPECT_TRUE(f_ro_acl_value(after, T("r"), get(t, rel::kOid)).is_null()) << format;
    EXPECT_EQ(shown(f_ro_acl_value(after, T("r"), get(u, rel::kOid))), "[[2],[1],[alice=ar/alice,bob=r*/alice]]")
        << format;
  }
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// The column names come from the caller and aren't derived from the query, so the two must agree.
void add_view(LibraryEngine& e, const char* name, std::vector<const char*> columns, const char* sql) {
  Value v = e.table(name, columns, {});
  put(v, rel::kView, L({T("v"), T(sql), Value(), B(true), Value(), Value::list()}));
}

// A committed SQL function f(a integer, b text DEFAULT 'x') returning
// integer, immutable and strict, with EXECUTE held only by its owner.
Value add_function(LibraryEngine& e) {
  Value p = blank_record(proc::kSize);
  put(p, proc::kOid, f_mv_next_oid(e.db));
  put(p, proc::kName, T("f"));
  put(p, proc::kKind, T("f"));
  // Each parameter gives its mode, name, type and type modifier, with -1 for no modifier; the last
  // field holds the default's text, or null if there is none.
  put(p, proc::kArgs, L({L({T("i"), T("a"), I(kInt), I(-1), Value(), Value()}),
                         L({T("i"), T("b"), I(kText), I(-1), Value(), T("'x'::text")})}));
  put(p, proc::kReturns, I(kInt));
  put(p, proc::kSet, B(false));
  put(p, proc::kBody, T("select a"));
  put(p, proc::kVolatility, T("i"));
  put(p, proc::kStrict, B(true));
  put(p, proc::kLanguage, T("sql"));
  for (size_t i : {proc::kStamps.cmin, proc::kStamps.xmax, proc::kStamps.cmax}) put(p, i, I(0));
  // The frozen creator and zeroed other stamps make the function visible to every snapshot without
  // a transaction of its own.
  put(p, proc::kStamps.xmin, I(xact::kFrozen));
  list_items(e.db, db::kProcs).push_back(p);
  return p;
}

// A view reads its relations with its owner's privileges; a routine needs
// EXECUTE; the definition functions print the routine.
TEST(PrivilegesInSql, ViewsReadWithTheirOwnersRightsAndRoutinesNeedExecute) {
  LibraryEngine e;
  add_role(e.state, 16501, "bob");
  Value s = e.table("s", {"a"}, {{I(1)}});
  add_view(e, "v", {"a"}, "SELECT a FROM s");
  add_view(e, "w", {"a"}, "SELECT a FROM s");
  Value f = add_function(e);
  Value owner = statement_ctx(e.state, "postgres");
  Value v = f_mv_find_table(owner, T("v")), w = f_mv_find_table(owner, T("w"));
  // Both views run the same query and differ in their owner: v belongs to 10, who may read s, and
  // w to bob, who may not.
  f_ro_set_entry(owner, T("r"), get(v, rel::kOid), I(10), L({acl(10, 10, {"a", "r", "w", "d", "D", "x", "t"}),
                                                              acl(16501, 10, {"r"})}));
  f_ro_set_entry(owner, T("r"), get(w, rel::kOid), I(16501), L({acl(16501, 16501, {"r"})}));
  // The explicit list leaves out the item that lets PUBLIC execute functions by default, so bob
  // loses EXECUTE.
  f_ro_set_entry(owner, T("f"), get(f, proc::kOid), I(10), L({acl(10, 10, {"X"})}));
  commit(owner);
  // Even the superuser is refused, because w reads s as bob. The error names s, the relation that
  // failed, and not the view.
  EXPECT_EQ(e.rows("SELECT a FROM w"), "42501 permission denied for table s");
  EXPECT_EQ(e.rows("SET ROLE bob"), "[]");
  // Bob needs SELECT on v only; the read of s counts as its owner's, though a direct read of s
  // fails below.
  EXPECT_EQ(e.rows("SELECT a FROM v"), "[[1]]");
  EXPECT_EQ(e.rows("SELECT a FROM s"), "42501 permission denied for table s");
  EXPECT_EQ(e.rows("SELECT a FROM w"), "42501 permission denied for table s");
  EXPECT_EQ(e.rows("SELECT f(1, 'y')"), "42501 permission denied for function f");
  EXPECT_EQ(e.rows("SELECT has_function_privilege('f', 'EXECUTE')"), "[[f]]");
  EXPECT_EQ(e.rows("RESET ROLE"), "[]");
  std::string oid = std::to_string(int_of(get(f, proc::kOid)));
  // The identity form leaves out defaults, since they don't tell one function from another. An OID
  // of 0 matches no view and gives null, printed as ~.
  EXPECT_EQ(e.rows("SELECT pg_get_function_arguments(" + oid + "), pg_get_function_identity_arguments(" + oid +
                   "), pg_get_function_result(" + oid + "), pg_get_viewdef('v'), pg_get_viewdef(0)"),
            "[[a integer, b text DEFAULT 'x'::text,a integer, b text,integer, SELECT s.a\n   FROM s;,~]]");
  EXPECT_EQ(e.rows("SELECT pg_get_functiondef(" + oid + ")"),
            "[[CREATE OR REPLACE FUNCTION public.f(a integer, b text DEFAULT 'x'::text)\n RETURNS integer\n "
            "LANGUAGE sql\n IMMUTABLE STRICT\nAS $function$select a$function$\n]]");
}

}  // namespace
}  // namespace ex
