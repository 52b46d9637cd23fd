// CREATE, ALTER and DROP ROLE and role membership grants through the library
// entry. Answers agree with PostgreSQL 15 except where noted: the membership
// notices and warnings name the grantor (the newer wording), ALTER ROLE of
// the bootstrap user's SUPERUSER is refused, and DROP ROLE postgres is
// refused as required by the system even for another superuser.
#include "tests/sql_library/cases.h"

namespace {

using namespace ex;

// The statements share one engine and run in order, so the duplicate check needs the first CREATE
// ROLE alice. "public" and "none" are quoted, which makes them ordinary identifiers to the parser;
// the refusal has to come from the check of the name itself.
TEST(RoleStatements, CreateRefusesReservedAndDuplicateNames) {
  LibraryEngine e;
  // The query near the end asks for four names and gets three rows: v is missing because its VALID
  // UNTIL failed, so a failed CREATE ROLE leaves nothing behind. bob can log in without saying so,
  // since CREATE USER implies LOGIN even though its tag is CREATE ROLE. The password is compared
  // by prefix only, because a SCRAM verifier holds a random salt and has no fixed text.
  run_cases(e, {
                   {"CREATE ROLE alice LOGIN PASSWORD 'pencil'", "[] CREATE ROLE"},
                   {"CREATE ROLE pg_x", "42939 role name \"pg_x\" is reserved | Role names starting with \"pg_\" are reserved."},
                   {"CREATE ROLE \"public\"", "42939 role name \"public\" is reserved"},
                   {"CREATE ROLE \"none\"", "42939 role name \"none\" is reserved"},
                   {"CREATE ROLE alice", "42710 role \"alice\" already exists"},
                   {"CREATE USER bob", "[] CREATE ROLE"},
                   {"CREATE ROLE r LOGIN NOLOGIN", "[] CREATE ROLE"},
                   {"CREATE ROLE v VALID UNTIL 'garbage'",
                    "22007 invalid input syntax for type timestamp with time zone: \"garbage\""},
                   {"SELECT rolname, rolcanlogin, rolinherit FROM pg_roles WHERE rolname IN ('alice', 'bob', 'r', 'v') "
                    "ORDER BY 1",
                    "[[alice,t,t],[bob,t,t],[r,t,t]] SELECT 3"},
                   {"SELECT rolpassword LIKE 'SCRAM-SHA-256$4096:%' FROM pg_authid WHERE rolname = 'alice'",
                    "[[t]] SELECT 1"},
               });
}

// Membership is followed through any number of steps. At the end bob is a member of alice and g a
// member of bob, so GRANT g TO alice would close a circle of three and is refused, with g named as
// a member of alice although the link runs through bob. The earlier REVOKE g FROM alice has to
// come first: with alice still in g, GRANT bob TO g would itself close the circle.
TEST(RoleStatements, MembershipGrantsRefuseCirclesAndReportRepeats) {
  LibraryEngine e;
  // Text after "!" in an expected answer is the notice or warning; the statement still succeeds. A
  // repeated plain grant changes nothing and only reports, while repeating it WITH ADMIN OPTION
  // updates the existing membership, so the count stays 1 and the option turns true. REVOKE ADMIN
  // OPTION FOR clears just the option and keeps the membership (count 1, false); the full REVOKE
  // removes it (count 0).
  run_cases_with_notices(
      e, {
             {"CREATE ROLE g", "[] CREATE ROLE"},
             {"CREATE ROLE alice", "[] CREATE ROLE"},
             {"CREATE ROLE bob", "[] CREATE ROLE"},
             {"GRANT g TO g", "0LP01 role \"g\" is a member of role \"g\""},
             {"GRANT g TO alice", "[] GRANT ROLE"},
             {"GRANT alice TO g", "0LP01 role \"alice\" is a member of role \"g\""},
             {"GRANT g TO alice",
              "[] GRANT ROLE ! role \"alice\" has already been granted membership in role \"g\" by role \"postgres\""},
             {"GRANT g TO alice WITH ADMIN OPTION", "[] GRANT ROLE"},
             {"SELECT count(*), bool_and(admin_option) FROM pg_auth_members WHERE member = 'alice'::regrole",
              "[[1,t]] SELECT 1"},
             {"REVOKE g FROM bob",
              "[] REVOKE ROLE ! role \"bob\" has not been granted membership in role \"g\" by role \"postgres\""},
             {"REVOKE ADMIN OPTION FOR g FROM alice", "[] REVOKE ROLE"},
             {"SELECT count(*), bool_and(admin_option) FROM pg_auth_members WHERE member = 'alice'::regrole",
              "[[1,f]] SELECT 1"},
             {"REVOKE g FROM alice", "[] REVOKE ROLE"},
             {"SELECT count(*) FROM pg_auth_members WHERE member = 'alice'::regrole", "[[0]] SELECT 1"},
             // A longer circle, and CREATE ROLE ... ROLE closing one.
             {"GRANT alice TO bob", "[] GRANT ROLE"},
             {"GRANT bob TO g", "[] GRANT ROLE"},
             {"GRANT g TO alice", "0LP01 role \"g\" is a member of role \"alice\""},
         });
}

// An MD5 password is the hash of the password followed by the role name, so it stops matching once
// the role is renamed. That is why the rename clears it with a notice and rolpassword reads as
// null (~) afterwards. The same construction has no random part, which lets the test compare the
// whole stored text.
TEST(RoleStatements, AlterRoleRenamesSetsAndGuardsTheBootstrapUser) {
  LibraryEngine e;
  // password_encryption has to be set before the password, as the stored form is chosen when the
  // password is given. Setting search_path twice replaces the first entry in place, so rolconfig
  // holds two settings, not three. A name without a dot must be a known parameter, whereas
  // my.option is accepted as a custom one. RESET ALL leaves null rather than an empty array.
  // Renaming pg_monitor is refused for its old name, even though the new name m is not reserved.
  run_cases_with_notices(e, {
                                {"CREATE ROLE alice", "[] CREATE ROLE"},
                                {"SET password_encryption = 'md5'", "[] SET"},
                                {"ALTER ROLE alice PASSWORD 'pencil'", "[] ALTER ROLE"},
                                {"SELECT rolpassword FROM pg_authid WHERE rolname = 'alice'",
                                 "[[md5ee69efad287c7423caf0b3229d71f567]] SELECT 1"},
                                {"ALTER ROLE alice RENAME TO alice2",
                                 "[] ALTER ROLE ! MD5 password cleared because of role rename"},
                                {"SELECT rolpassword FROM pg_authid WHERE rolname = 'alice2'", "[[~]] SELECT 1"},
                                {"ALTER ROLE alice2 SET search_path = x", "[] ALTER ROLE"},
                                {"ALTER ROLE alice2 SET search_path = y", "[] ALTER ROLE"},
                                {"ALTER ROLE alice2 SET nosuch = 1",
                                 "42704 unrecognized configuration parameter \"nosuch\""},
                                {"ALTER ROLE alice2 SET my.option = 1", "[] ALTER ROLE"},
                                {"SELECT rolconfig FROM pg_roles WHERE rolname = 'alice2'",
                                 "[[{search_path=y,my.option=1}]] SELECT 1"},
                                {"ALTER ROLE alice2 RESET ALL", "[] ALTER ROLE"},
                                {"SELECT rolconfig FROM pg_roles WHERE rolname = 'alice2'", "[[~]] SELECT 1"},
                                {"ALTER ROLE postgres NOSUPERUSER",
                                 "0A000 permission denied to alter role | The bootstrap user must have the SUPERUSER "
                                 "attribute."},
                                {"ALTER ROLE pg_monitor RENAME TO m",
                                 "42939 role name \"pg_monitor\" is reserved | Role names starting with \"pg_\" are reserved."},
                                {"ALTER ROLE \"public\" LOGIN", "42704 role \"public\" does not exist"},
                            });
}

// Two rules meet here. A role with CREATEROLE can hand out only attributes it has itself, and it
// can change, grant or drop only roles on which it has the ADMIN option. m gets that option on sub
// by creating it, but plain was created by postgres, so every attempt of m on plain is refused.
TEST(RoleStatements, CreateRoleLimitsWhatANonSuperuserGives) {
  LibraryEngine e;
  // Both refused attempts at sub must leave no role behind, or the plain CREATE ROLE sub after
  // them would fail as a duplicate. For sub, m may set LOGIN but not BYPASSRLS, which m lacks. At
  // the end plain changes its own password without any administrative right; adding CONNECTION
  // LIMIT to the same statement makes the whole statement refused, not just that option.
  run_cases(e, {
                   {"CREATE ROLE m CREATEROLE", "[] CREATE ROLE"},
                   {"CREATE ROLE plain", "[] CREATE ROLE"},
                   {"SET ROLE m", "[] SET"},
                   {"CREATE ROLE sub CREATEDB",
                    "42501 permission denied to create role | Only roles with the CREATEDB attribute may create roles "
                    "with the CREATEDB attribute."},
                   {"CREATE ROLE sub SUPERUSER",
                    "42501 permission denied to create role | Only roles with the SUPERUSER attribute may create roles "
                    "with the SUPERUSER attribute."},
                   {"CREATE ROLE sub", "[] CREATE ROLE"},
                   {"ALTER ROLE sub LOGIN", "[] ALTER ROLE"},
                   {"ALTER ROLE sub BYPASSRLS",
                    "42501 permission denied to alter role | Only roles with the BYPASSRLS attribute may change the "
                    "BYPASSRLS attribute."},
                   {"ALTER ROLE plain LOGIN",
                    "42501 permission denied to alter role | Only roles with the CREATEROLE attribute and the ADMIN "
                    "option on role \"plain\" may alter this role."},
                   {"CREATE ROLE sub2 IN ROLE plain",
                    "42501 permission denied to grant role \"plain\" | Only roles with the ADMIN option on role "
                    "\"plain\" may grant this role."},
                   {"DROP ROLE plain",
                    "42501 permission denied to drop role | Only roles with the CREATEROLE attribute and the ADMIN "
                    "option on role \"plain\" may drop this role."},
                   {"DROP ROLE sub", "[] DROP ROLE"},
                   {"RESET ROLE", "[] RESET"},
                   // The creator was made an administrator of its role, granted by the bootstrap superuser.
                   {"CREATE ROLE own", "[] CREATE ROLE"},
                   {"SET ROLE plain", "[] SET"},
                   {"ALTER ROLE plain PASSWORD 'x'", "[] ALTER ROLE"},
                   {"ALTER ROLE plain PASSWORD 'x' CONNECTION LIMIT 3",
                    "42501 permission denied to alter role | Only roles with the CREATEROLE attribute and the ADMIN "
                    "option on role \"plain\" may alter this role."},
               });
}

// Refusals come in three kinds: roles the system requires, the role now in use, and roles other
// objects depend on. The session switches to admin2, a second superuser, so that the refusal to
// drop postgres cannot be put down to postgres being the current user. The current-user case is
// then shown with admin2 itself.
TEST(RoleStatements, DropRoleRefusesRequiredUsedAndOwningRoles) {
  LibraryEngine e;
  // alice is held by three things, which the detail lists one per line: CREATE on schema public,
  // SELECT on column x of early, and ownership of t. She needs the schema grant first, or she
  // could not create t. Dropping both tables removes two of the three and the REVOKE removes the
  // last, after which the drop succeeds. Her membership in g and her per-database setting never
  // block it; they disappear with the role. IF EXISTS skips nosuch with a notice and still drops
  // alice.
  run_cases_with_notices(
      e, {
             {"CREATE ROLE admin2 SUPERUSER", "[] CREATE ROLE"},
             {"CREATE ROLE alice", "[] CREATE ROLE"},
             {"CREATE ROLE g", "[] CREATE ROLE"},
             {"GRANT g TO alice", "[] GRANT ROLE"},
             {"ALTER ROLE alice IN DATABASE postgres SET search_path = x", "[] ALTER ROLE"},
             {"SET SESSION AUTHORIZATION admin2", "[] SET"},
             {"DROP ROLE postgres", "2BP01 cannot drop role postgres because it is required by the database system"},
             {"DROP ROLE pg_monitor",
              "2BP01 cannot drop role pg_monitor because it is required by the database system"},
             {"DROP ROLE admin2", "55006 current user cannot be dropped"},
             {"GRANT CREATE ON SCHEMA public TO alice", "[] GRANT"},
             {"CREATE TABLE early (x int)", "[] CREATE TABLE"},
             {"SET ROLE alice", "[] SET"},
             {"CREATE TABLE t (c int)", "[] CREATE TABLE"},
             {"RESET ROLE", "[] RESET"},
             {"GRANT SELECT (x) ON early TO alice", "[] GRANT"},
             {"DROP ROLE alice",
              "2BP01 role \"alice\" cannot be dropped because some objects depend on it | privileges for schema "
              "public\nprivileges for column x of table early\nowner of table t"},
             {"DROP TABLE t, early", "[] DROP TABLE"},
             {"REVOKE CREATE ON SCHEMA public FROM alice", "[] REVOKE"},
             {"DROP ROLE IF EXISTS nosuch, alice", "[] DROP ROLE ! role \"nosuch\" does not exist, skipping"},
             {"SELECT count(*) FROM pg_auth_members WHERE roleid = 'g'::regrole", "[[0]] SELECT 1"},
             // Its per-database settings went with it.
             {"SELECT count(*) FROM pg_db_role_setting", "[[0]] SELECT 1"},
             {"DROP ROLE nosuch", "42704 role \"nosuch\" does not exist"},
         });
}

}  // namespace

namespace {

using namespace ex;

// Where these answers differ from PostgreSQL 15's wording, the newer
// wording holds (tools/sql-differential/roles.py lists them).
TEST(ObjectGrants, RefusalsNameTheKindAndNoColumnGrantStandsInForATableLetter) {
  // f has two overloads, so the bare name is ambiguous (42725) and an argument list is needed to
  // pick one. The types have to match, not just their number: f(text) has one argument like f(int)
  // and is still not found. An unknown type is reported as such, before any function is looked
  // for. The count over pg_proc is 1 because only f(int) received the grant and the refused
  // statements touched neither overload.
  LibraryEngine e;
  // DELETE, TRUNCATE and TRIGGER exist for whole tables only, so naming a column with them is an
  // error and grants nothing. The statements run as bob confirm it: he can neither delete from t
  // nor truncate it. His own GRANT SELECT fails too, because he holds no grant option on t.
  run_cases_with_notices(
      e, {
             {"CREATE ROLE bob", "[] CREATE ROLE"},
             {"CREATE TABLE t (c int)", "[] CREATE TABLE"},
             {"CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1'", "[] CREATE FUNCTION"},
             {"CREATE FUNCTION f(int, int) RETURNS int LANGUAGE sql AS 'SELECT $1'", "[] CREATE FUNCTION"},
             {"GRANT EXECUTE ON t TO bob", "0LP01 invalid privilege type EXECUTE for table"},
             {"GRANT EXECUTE ON FUNCTION nosuch TO bob", "42883 function nosuch() does not exist"},
             {"GRANT EXECUTE ON PROCEDURE nosuch TO bob", "42883 procedure nosuch() does not exist"},
             {"GRANT EXECUTE ON FUNCTION f TO bob", "42725 function name \"f\" is not unique"},
             {"GRANT EXECUTE ON FUNCTION f(int) TO bob", "[] GRANT"},
             // An overload of as many arguments of other types is not the one named.
             {"GRANT EXECUTE ON FUNCTION f(text) TO bob", "42883 function f() does not exist"},
             {"REVOKE EXECUTE ON FUNCTION f(text, int) FROM bob", "42883 function f() does not exist"},
             {"GRANT EXECUTE ON FUNCTION f(nosuchtype) TO bob", "42704 type \"nosuchtype\" does not exist"},
             {"SELECT count(*) FROM pg_proc WHERE proname = 'f' AND proacl::text LIKE '%bob=X%'", "[[1]] SELECT 1"},
             {"GRANT DELETE (c) ON t TO bob", "0LP01 invalid privilege type DELETE for column"},
             {"GRANT TRUNCATE (c) ON t TO bob", "0LP01 invalid privilege type TRUNCATE for column"},
             {"GRANT TRIGGER (c) ON t TO bob", "0LP01 invalid privilege type TRIGGER for column"},
             {"SET ROLE bob", "[] SET"},
             {"DELETE FROM t", "42501 permission denied for table t"},
             {"TRUNCATE t", "42501 permission denied for table t"},
             {"GRANT SELECT ON t TO bob", "42501 permission denied for table t"},
         });
}

}  // namespace

namespace {

using namespace ex;

// What a role that owns nothing meets before each statement runs, as
// PostgreSQL 15 answers (views and materialized views: the gate's table
// tests).
TEST(UtilityGate, NonOwnersAreRefusedAsPostgresRefusesThem) {
  // Everything is created as postgres before SET ROLE bob, which has to come last: afterwards the
  // session has bob's rights, and he owns nothing and cannot create in schema public.
  LibraryEngine e;
  run_cases(e, {
                   {"CREATE ROLE bob", "[] CREATE ROLE"},
                   {"CREATE TABLE t (c int)", "[] CREATE TABLE"},
                   {"CREATE FUNCTION trg() RETURNS int LANGUAGE sql AS 'SELECT 1'", "[] CREATE FUNCTION"},
                   {"SET ROLE bob", "[] SET"},
               });
  // The refusals differ in kind. Statements that need ownership answer "must be owner", while
  // those a grant could allow, such as TRUNCATE and CREATE TRIGGER, answer "permission denied".
  // DROP TRIGGER says relation t where ALTER TABLE, CREATE INDEX and DROP TABLE say table t. No
  // trigger tr was ever created, so that refusal also shows that ownership of the table is checked
  // before the trigger is looked up.
  struct Case {
    const char* sql;
    const char* want;
  } refused[] = {
      {"CREATE TRIGGER tr2 BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION trg()",
       "42501 permission denied for table t"},
      {"DROP TRIGGER tr ON t", "42501 must be owner of relation t"},
      {"CREATE MATERIALIZED VIEW mv2 AS SELECT 1", "42501 permission denied for schema public"},
      {"CREATE OR REPLACE VIEW v AS SELECT 2 AS x", "42501 permission denied for schema public"},
      {"ALTER TABLE t ADD COLUMN d int", "42501 must be owner of table t"},
      {"CREATE INDEX ON t (c)", "42501 must be owner of table t"},
      {"DROP TABLE t", "42501 must be owner of table t"},
      {"DROP FUNCTION trg()", "42501 must be owner of function trg"},
      {"TRUNCATE t", "42501 permission denied for table t"},
  };
  // All run on one engine in this order, so the refused DROP TABLE t and DROP FUNCTION trg() must
  // really leave both in place: TRUNCATE t and the CREATE TRIGGER at the end still need them.
  for (const Case& c : refused) EXPECT_EQ(answer(e, c.sql), c.want) << c.sql;
  // With the TRIGGER privilege the gate lets CREATE TRIGGER through.
  run_cases(e, {{"RESET ROLE", "[] RESET"}, {"GRANT TRIGGER ON t TO bob", "[] GRANT"}, {"SET ROLE bob", "[] SET"}});
  // Only the absence of 42501 is checked, not success. trg returns int rather than trigger, so the
  // statement may still fail for that reason once the privilege check has let it pass.
  EXPECT_EQ(answer(e, "CREATE TRIGGER tr2 BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION trg()").find("42501"),
            std::string::npos);
}

}  // namespace

namespace {

using namespace ex;

// Changing an owner takes three things: the new owner must be an existing role, the current role
// must be able to become it, and the new owner must have CREATE on the schema. The list breaks
// them one at a time. PUBLIC is not a role, so it fails on the first.
TEST(OwnerChanges, NewOwnersMustBeRolesTheOwnerCanBecome) {
  LibraryEngine e;
  // As postgres, giving t to alice passes. As alice, giving it to bob fails while she is no member
  // of bob, but naming herself is no change and passes. Once she is a member, the same statement
  // gets further and fails on the schema instead, because bob's CREATE was revoked. The RESET ROLE
  // in between is needed, since alice could not make that grant and that REVOKE herself.
  run_cases(e, {
                   {"CREATE ROLE alice", "[] CREATE ROLE"},
                   {"CREATE ROLE bob", "[] CREATE ROLE"},
                   {"GRANT CREATE ON SCHEMA public TO alice, bob", "[] GRANT"},
                   {"CREATE TABLE t (c int)", "[] CREATE TABLE"},
                   {"ALTER TABLE t OWNER TO PUBLIC", "42704 role \"public\" does not exist"},
                   {"REASSIGN OWNED BY postgres TO alice",
                    "2BP01 cannot reassign ownership of objects owned by role postgres because they are required by "
                    "the database system"},
                   {"ALTER TABLE t OWNER TO alice", "[] ALTER TABLE"},
                   {"SET ROLE alice", "[] SET"},
                   {"ALTER TABLE t OWNER TO bob", "42501 must be able to SET ROLE \"bob\""},
                   {"ALTER TABLE t OWNER TO alice", "[] ALTER TABLE"},
                   {"RESET ROLE", "[] RESET"},
                   {"GRANT bob TO alice", "[] GRANT ROLE"},
                   {"REVOKE CREATE ON SCHEMA public FROM bob", "[] REVOKE"},
                   {"SET ROLE alice", "[] SET"},
                   {"ALTER TABLE t OWNER TO bob", "42501 permission denied for schema public"},
               });
}

// pg_database_owner takes members only from database ownership: a grant
// into it or of it is refused, in GRANT and in CREATE ROLE alike. And
// has_column_privilege checks a system relation's column as a table's.
TEST(RoleStatements, RefusalsPostgresMakesOfMembershipsAndColumnInquiries) {
  LibraryEngine e;
  // IN ROLE makes the new role a member of the listed one, and ROLE makes the listed one a member
  // of the new role, so u2 and u3 meet the two different refusals. An unknown column name is an
  // error, while an unknown column number such as 99 gives null. In the last query u1 may read
  // pg_class, as everyone may, but may neither read pg_authid nor update pg_class.
  run_cases(e, {
                   {"CREATE ROLE u1", "[] CREATE ROLE"},
                   {"GRANT pg_database_owner TO u1", "XX000 role \"pg_database_owner\" cannot have explicit members"},
                   {"GRANT u1 TO pg_database_owner", "XX000 role \"pg_database_owner\" cannot be a member of any role"},
                   {"CREATE ROLE u2 IN ROLE pg_database_owner",
                    "XX000 role \"pg_database_owner\" cannot have explicit members"},
                   {"CREATE ROLE u3 ROLE pg_database_owner",
                    "XX000 role \"pg_database_owner\" cannot be a member of any role"},
                   {"SELECT has_column_privilege('pg_authid', 'nosuchcol', 'select')",
                    "42703 column \"nosuchcol\" of relation \"pg_authid\" does not exist"},
                   {"SELECT has_column_privilege('pg_authid', 99::int2, 'select')", "[[~]] SELECT 1"},
                   {"SELECT has_column_privilege('u1', 'pg_class', 'relname', 'select'), "
                    "has_column_privilege('u1', 'pg_authid', 'rolname', 'select'), "
                    "has_column_privilege('u1', 'pg_class', 1::int2, 'update')",
                    "[[t,f,f]] SELECT 1"},
               });
}

// Every catalogue view that names an owner names the owner of now, after
// ALTER ... OWNER TO of each kind and REASSIGN OWNED, as pg_class does.
TEST(OwnerChanges, CatalogueViewsNameTheNewOwner) {
  LibraryEngine e;
  // Each kind of object changes hands through its own ALTER statement, so each of those paths is
  // tried separately. All are run by postgres, who as a superuser needs no membership in alice,
  // and alice needs no CREATE grant on the schema.
  run_cases(e, {
                   {"CREATE ROLE alice", "[] CREATE ROLE"},
                   {"CREATE ROLE bob", "[] CREATE ROLE"},
                   {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
                   {"CREATE VIEW v AS SELECT * FROM t", "[] CREATE VIEW"},
                   {"CREATE MATERIALIZED VIEW m AS SELECT * FROM t", "[] SELECT 0"},
                   {"CREATE SEQUENCE s", "[] CREATE SEQUENCE"},
                   {"ALTER TABLE t OWNER TO alice", "[] ALTER TABLE"},
                   {"ALTER VIEW v OWNER TO alice", "[] ALTER VIEW"},
                   {"ALTER MATERIALIZED VIEW m OWNER TO alice", "[] ALTER MATERIALIZED VIEW"},
                   {"ALTER SEQUENCE s OWNER TO alice", "[] ALTER SEQUENCE"},
                   {"ALTER SCHEMA public OWNER TO alice", "[] ALTER SCHEMA"},
               });
  // Five scalar subqueries in one row let a single comparison cover five views. A view that lost
  // its object would show null (~) in its place rather than drop the row, so the failing view can
  // be told from its position.
  const char* owners =
      "SELECT (SELECT tableowner FROM pg_tables WHERE tablename = 't'), (SELECT viewowner FROM pg_views WHERE "
      "viewname = 'v'), (SELECT matviewowner FROM pg_matviews WHERE matviewname = 'm'), (SELECT sequenceowner FROM "
      "pg_sequences WHERE sequencename = 's'), (SELECT schema_owner FROM information_schema.schemata WHERE "
      "schema_name = 'public')";
  EXPECT_EQ(answer(e, owners), "[[alice,alice,alice,alice,alice]] SELECT 1");
  // One statement moves everything alice owns, the schema public included, without naming any
  // object.
  EXPECT_EQ(answer(e, "REASSIGN OWNED BY alice TO bob"), "[] REASSIGN OWNED");
  // The same text is run again on the same engine, so a view that answered from an owner name
  // remembered from the first run would still say alice here.
  EXPECT_EQ(answer(e, owners), "[[bob,bob,bob,bob,bob]] SELECT 1");
}

}  // namespace
