// The catalogue rows clients read about roles, tables and routines: the role
// catalogues with their masked passwords and the verifiers pg_authid keeps
// from every role but a superuser, on every road to a scan; the convenience
// views against the pg_class columns they mirror; and the definition texts
// of routines and constraints, which print what is stored or nothing.
#include "tests/sql_catalog/helpers.h"

namespace ex {
namespace {

constexpr int64_t kAlice = 16500, kBob = 16501;

struct RoleRows : ::testing::Test {
  LibraryEngine e;
  void SetUp() override {
    Value alice = add_role(e.state, kAlice, "alice");
    put(get(alice, role_slot::kAttributes), role_attr::kLogin, B(true));
    put(alice, role_slot::kPassword, T("md5c0ffee"));
    put(alice, role_slot::kSettings, L({T("work_mem=8MB")}));
    add_role(e.state, kBob, "bob");
  }
};

TEST_F(RoleRows, ReadableViewsMaskPasswordsAndListLoginRolesAsUsers) {
  EXPECT_EQ(e.rows("SELECT rolname, rolsuper, rolcanlogin, rolpassword, rolconfig, oid FROM pg_roles "
                   "WHERE rolname IN ('postgres', 'alice', 'bob') ORDER BY oid"),
            "[[postgres,t,t,********,~,10],[alice,f,t,********,{work_mem=8MB},16500],"
            "[bob,f,f,********,~,16501]]");
  EXPECT_EQ(e.rows("SELECT usename, usesysid, usesuper, passwd, useconfig FROM pg_user ORDER BY 2"),
            "[[postgres,10,t,********,~],[alice,16500,f,********,{work_mem=8MB}]]");
  EXPECT_EQ(e.rows("SELECT rolname, rolpassword FROM pg_authid WHERE rolname IN ('postgres', 'alice') ORDER BY oid"),
            "[[postgres,~],[alice,md5c0ffee]]");
}

// A membership's oid counts its place among all versions, so one granted
// again after a revoke shows a larger oid than the first grant had.
TEST_F(RoleRows, MembershipOidsCountRetiredVersions) {
  add_member(e.state, kBob, kAlice, true);
  rt::ValueList& members = list_items(e.state, server::kRoleMembers);
  put(members.back(), member_slot::kXmax, I(xact::kFrozen));
  add_member(e.state, kBob, kAlice, false);
  int64_t last = 6000 + int64_t(members.size());
  EXPECT_EQ(e.rows("SELECT oid, roleid, member, inherit_option FROM pg_auth_members WHERE member = 16500"),
            "[[" + std::to_string(last) + ",16501,16500,f]]");
}

// The binder refuses pg_authid to a role that is no superuser; the rows are
// withheld as well, so a road around the binder still shows no verifier.
TEST_F(RoleRows, VerifiersStayHiddenFromRolesThatAreNoSuperuser) {
  EXPECT_EQ(e.rows("SET ROLE alice"), "[]");
  for (const char* sql : {"SELECT rolpassword FROM pg_authid",
                          "SELECT r.rolname FROM pg_roles r JOIN pg_authid a ON a.oid = r.oid",
                          "SELECT (SELECT max(rolpassword) FROM pg_authid)",
                          "WITH a AS (SELECT * FROM pg_authid) SELECT count(*) FROM a"}) {
    EXPECT_EQ(e.rows(sql), "42501 permission denied for table pg_authid") << sql;
  }
  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_roles WHERE rolname = 'alice'"), "[[1]]");
  Value alice = statement_ctx(e.state, "alice");
  EXPECT_EQ(shown(f_ca_rows(alice, T("pg_authid"))), "[]");
  Value postgres = statement_ctx(e.state, "postgres");
  Value rows = f_ca_rows(postgres, T("pg_authid"));
  EXPECT_GT(record_items(rows).size(), 2u);
}

// pg_tables reads relhastriggers and relrowsecurity from the same sources
// as pg_class: a foreign key either way, a trigger, the row-security flag.
TEST(ConvenienceViews, TablesMirrorTheirClassRows) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE p (id int PRIMARY KEY)", "CREATE TABLE c (pid int REFERENCES p)",
                          "CREATE TABLE plain (x int)", "CREATE TABLE guarded (x int)",
                          "CREATE TABLE fired (x int)", "CREATE SEQUENCE s INCREMENT 5"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  Value ctx = statement_ctx(e.state, "postgres");
  put(f_mv_find_table(ctx, T("guarded")), rel::kRowSecurity, L({B(true), B(false)}));
  Value trigger = blank_record(trigger::kSize);
  put(trigger, trigger::kTable, get(f_mv_find_table(ctx, T("fired")), rel::kOid));
  for (size_t i : {trigger::kStamps.cmin, trigger::kStamps.xmax, trigger::kStamps.cmax}) put(trigger, i, I(0));
  put(trigger, trigger::kStamps.xmin, I(xact::kFrozen));
  list_items(e.db, db::kTriggers).push_back(trigger);
  EXPECT_EQ(e.rows("SELECT t.tablename, t.hasindexes, c.relhasindex, t.hastriggers, c.relhastriggers, "
                   "t.rowsecurity, c.relrowsecurity FROM pg_tables t JOIN pg_class c ON c.relname = t.tablename "
                   "WHERE t.schemaname = 'public' ORDER BY 1"),
            "[[c,f,f,t,t,f,f],[fired,f,f,t,t,f,f],[guarded,f,f,f,f,t,t],[p,t,t,t,t,f,f],[plain,f,f,f,f,f,f]]");
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT tablename, indexname, indexdef FROM pg_indexes",
       "[[p,p_pkey,CREATE UNIQUE INDEX p_pkey ON public.p USING btree (id)]]"},
      {"SELECT sequencename, increment_by, last_value FROM pg_sequences", "[[s,5,~]]"},
      {"SELECT seqincrement, seqmax FROM pg_sequence", "[[5,9223372036854775807]]"},
      {"SELECT extname, extversion, extnamespace FROM pg_extension", "[[plpgsql,1.0,11]]"},
      {"SELECT oid, lanname, lanpltrusted FROM pg_language ORDER BY oid",
       "[[12,internal,f],[13,c,f],[14,sql,t],[13583,plpgsql,t]]"},
      {"SELECT count(*) FROM pg_tables WHERE schemaname = 'pg_catalog' AND tablename = 'pg_class'", "[[1]]"},
      {"SELECT count(*) FROM pg_views", "[[0]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// The session's own views: settings with where their value came from, the
// open cursors, and the extensions with what this database installed.
TEST(SessionViews, SettingsCursorsAndExtensionsShowTheSession) {
  LibraryEngine e;
  const char* settings = "SELECT name, setting, source, context, boot_val FROM pg_settings "
                         "WHERE name IN ('DateStyle', 'server_encoding') ORDER BY name";
  EXPECT_EQ(e.rows(settings), "[[DateStyle,ISO, MDY,default,user,ISO, MDY],[server_encoding,UTF8,default,internal,UTF8]]");
  ASSERT_EQ(e.rows("SET DateStyle = 'SQL, DMY'"), "[]");
  EXPECT_EQ(e.rows(settings), "[[DateStyle,SQL, DMY,session,user,ISO, MDY],[server_encoding,UTF8,default,internal,UTF8]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_settings WHERE name = 'search_path'"), "[[1]]");

  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_cursors"), "[[0]]");
  for (const char* sql : {"DECLARE c SCROLL CURSOR WITH HOLD FOR SELECT 1", "DECLARE d NO SCROLL CURSOR WITH HOLD FOR SELECT 2"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  EXPECT_EQ(e.rows("SELECT name, statement, is_holdable, is_binary, is_scrollable, creation_time IS NOT NULL "
                   "FROM pg_cursors"),
            "[[c,DECLARE c SCROLL CURSOR WITH HOLD FOR SELECT 1,t,f,t,t],[d,DECLARE d NO SCROLL CURSOR WITH HOLD FOR SELECT 2,t,f,f,t]]");
  ASSERT_EQ(e.rows("CLOSE c"), "[]");
  EXPECT_EQ(e.rows("SELECT name FROM pg_cursors"), "[[d]]");

  const char* extensions = "SELECT name, default_version, installed_version FROM pg_available_extensions";
  EXPECT_EQ(e.rows(extensions), "[[pgcrypto,1.3,~],[plpgsql,1.0,1.0],[uuid-ossp,1.1,~]]");
  ASSERT_EQ(e.rows("CREATE EXTENSION pgcrypto"), "[]");
  EXPECT_EQ(e.rows(extensions), "[[pgcrypto,1.3,1.3],[plpgsql,1.0,1.0],[uuid-ossp,1.1,~]]");
}

// A domain's checks are pg_constraint rows of no relation, printed bound
// over VALUE, and pg_get_constraintdef finds them by OID (psql's \dD).
TEST(Definitions, DomainChecksAreConstraintRowsOfTheirType) {
  LibraryEngine e;
  for (const char* sql : {"CREATE DOMAIN posint AS int CONSTRAINT pos CHECK (VALUE > 0) CHECK (VALUE < 1000)",
                          "CREATE DOMAIN shortname AS varchar(10) CHECK (length(VALUE) > 1)",
                          "CREATE TABLE t (a posint CHECK (a <> 7))"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  EXPECT_EQ(e.rows("SELECT conname, contype, conrelid, contypid = 'posint'::regtype, conbin, "
                   "pg_get_constraintdef(oid, true) FROM pg_constraint WHERE contypid <> 0 ORDER BY conname"),
            "[[pos,c,0,t,CHECK ((VALUE > 0)),CHECK (VALUE > 0)],[posint_check,c,0,t,CHECK ((VALUE < 1000)),"
            "CHECK (VALUE < 1000)],[shortname_check,c,0,f,CHECK ((length((VALUE)::text) > 1)),"
            "CHECK (length(VALUE::text) > 1)]]");
  // A scan keyed by a table's OID lists only that table's constraints.
  EXPECT_EQ(e.rows("SELECT conname FROM pg_constraint WHERE conrelid = 't'::regclass"), "[[t_a_check]]");
  ASSERT_EQ(e.rows("ALTER DOMAIN posint DROP CONSTRAINT pos"), "[]");
  EXPECT_EQ(e.rows("SELECT conname FROM pg_constraint WHERE contypid = 'posint'::regtype"), "[[posint_check]]");
}

// A routine's text names the language it was stored with.
TEST(Definitions, RoutineTextsNameTheirStoredLanguage) {
  LibraryEngine e;
  Value p = blank_record(proc::kSize);
  put(p, proc::kOid, f_mv_next_oid(e.db));
  put(p, proc::kName, T("bump"));
  put(p, proc::kKind, T("f"));
  put(p, proc::kArgs, L({L({T("i"), T("n"), I(kInt), I(-1), Value(), Value()})}));
  put(p, proc::kReturns, I(kInt));
  put(p, proc::kSet, B(false));
  put(p, proc::kBody, T("BEGIN RETURN n + 1; END"));
  put(p, proc::kVolatility, T("v"));
  put(p, proc::kStrict, B(false));
  put(p, proc::kLanguage, T("plpgsql"));
  for (size_t i : {proc::kStamps.cmin, proc::kStamps.xmax, proc::kStamps.cmax}) put(p, i, I(0));
  put(p, proc::kStamps.xmin, I(xact::kFrozen));
  list_items(e.db, db::kProcs).push_back(p);
  std::string oid = std::to_string(int_of(get(p, proc::kOid)));
  EXPECT_EQ(e.rows("SELECT pg_get_functiondef(" + oid + ")"),
            "[[CREATE OR REPLACE FUNCTION public.bump(n integer)\n RETURNS integer\n LANGUAGE plpgsql\n"
            "AS $function$BEGIN RETURN n + 1; END$function$\n]]");
  ASSERT_EQ(e.rows("CREATE FUNCTION one() RETURNS int LANGUAGE sql AS 'SELECT 1'"), "[]");
  EXPECT_EQ(e.rows("SELECT routine_name, routine_body, external_language FROM information_schema.routines "
                   "ORDER BY 1"),
            "[[bump,EXTERNAL,PLPGSQL],[one,SQL,SQL]]");
  // A call of it prints by name wherever an expression is shown.
  ASSERT_EQ(e.rows("CREATE TABLE t (a int DEFAULT bump(1), b int CHECK (bump(b) > 0))"), "[]");
  EXPECT_EQ(e.rows("SELECT adbin FROM pg_attrdef"), "[[bump(1)]]");
  EXPECT_EQ(e.rows("SELECT conbin FROM pg_constraint WHERE contype = 'c'"), "[[CHECK ((bump(b) > 0))]]");
}

// Texts of checks, defaults and constraints print the expression or, where
// any node of it cannot be printed, nothing: never a placeholder.
TEST(Definitions, ExpressionTextsPrintWhatIsStoredOrNothing) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE t (a text CHECK (a ~ '^x'), b bool CHECK (b IS NOT FALSE), "
                   "c int CHECK (c IS DISTINCT FROM 0), d int DEFAULT NULLIF(1, 2), "
                   "e text CHECK (e SIMILAR TO 'y%'), f int CHECK ((f, f) < (1, 2)))"),
            "[]");
  EXPECT_EQ(e.rows("SELECT conname, conbin FROM pg_constraint ORDER BY conname"),
            "[[t_a_check,CHECK ((a ~ '^x'::text))],[t_b_check,CHECK ((b IS NOT FALSE))],"
            "[t_c_check,CHECK ((c IS DISTINCT FROM 0))],[t_e_check,CHECK ((e ~ similar_to_escape('y%'::text)))],"
            "[t_f_check,CHECK ((ROW(f, f) < ROW(1, 2)))]]");
  EXPECT_EQ(e.rows("SELECT adbin FROM pg_attrdef"), "[[NULLIF(1, 2)]]");
  // The checks still hold as printed: IS DISTINCT FROM lets NULL pass and
  // refuses the equal value.
  EXPECT_EQ(e.rows("INSERT INTO t (c) VALUES (NULL), (1)"), "[]");
  EXPECT_EQ(e.rows("INSERT INTO t (c) VALUES (0)"),
            "23514 new row for relation \"t\" violates check constraint \"t_c_check\"");
  EXPECT_EQ(e.rows("SELECT 1 IS DISTINCT FROM 1, 1 IS DISTINCT FROM NULL, NULL IS NOT DISTINCT FROM NULL"),
            "[[f,t,t]]");
}


// information_schema counts positions from creation, so a dropped column
// leaves a gap, and its implicit not-null check disappears with it.
TEST(InformationSchema, DroppedColumnsKeepLaterPositionsAndLoseTheirChecks) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE t (id bigserial PRIMARY KEY, name text NOT NULL, note varchar(20))"), "[]");
  ASSERT_EQ(e.rows("ALTER TABLE t DROP COLUMN name"), "[]");
  std::string oid = e.rows("SELECT oid FROM pg_class WHERE relname = 't'");
  oid = oid.substr(2, oid.size() - 4);
  EXPECT_EQ(e.rows("SELECT column_name, ordinal_position, is_nullable, character_maximum_length "
                   "FROM information_schema.columns WHERE table_name = 't'"),
            "[[id,1,NO,~],[note,3,YES,20]]");
  EXPECT_EQ(e.rows("SELECT constraint_name, constraint_type, nulls_distinct FROM information_schema.table_constraints "
                   "WHERE table_name = 't'"),
            "[[t_pkey,PRIMARY KEY,YES],[2200_" + oid + "_1_not_null,CHECK,~]]");
  EXPECT_EQ(e.rows("SELECT check_clause FROM information_schema.check_constraints"), "[[id IS NOT NULL]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM information_schema.schemata"), "[[3]]");
}


Value add_type(LibraryEngine& e, const char* name, const char* kind, const Value& fields) {
  Value t = blank_record(type::kSize);
  put(t, type::kOid, f_mv_next_oid(e.db));
  put(t, type::kName, T(name));
  put(t, type::kKind, T(kind));
  put(t, type::kRelid, I(0));
  put(t, type::kFields, fields);
  for (size_t i : {type::kStamps.cmin, type::kStamps.xmax, type::kStamps.cmax}) put(t, i, I(0));
  put(t, type::kStamps.xmin, I(xact::kFrozen));
  list_items(e.db, db::kTypes).push_back(t);
  return t;
}

// pg_type lists every relation's row type with its array type, and each
// user type with the rows its kind brings; pg_enum its labels in order.
TEST(TypeRows, RelationsAndUserTypesBringTheirRows) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE t (a int)"), "[]");
  Value mood = add_type(e, "mood", "e", L({L({T("sad"), f_ty_num_from_int(I(1)), I(17001)}),
                                           L({T("happy"), f_ty_num_from_int(I(2)), I(17002)})}));
  add_type(e, "posint", "d", L({I(kInt), I(-1), B(true), Value(), T("1"), L({})}));
  EXPECT_EQ(e.rows("SELECT typname, typtype, typcategory, typrelid = 't'::regclass, typelem <> 0, typnamespace "
                   "FROM pg_type WHERE typname IN ('t', '_t') ORDER BY 1"),
            "[[_t,b,A,f,t,2200],[t,c,C,t,f,2200]]");
  EXPECT_EQ(e.rows("SELECT typname, typtype, typlen, typbyval, typalign, typarray <> 0 FROM pg_type "
                   "WHERE typname IN ('mood', '_mood') ORDER BY 1"),
            "[[_mood,b,-1,f,i,f],[mood,e,4,t,i,t]]");
  EXPECT_EQ(e.rows("SELECT typtype, typlen, typbasetype, typoutput, typsend, typnotnull, typdefault, typarray "
                   "FROM pg_type WHERE typname = 'posint'"),
            "[[d,4,23,int4out,int4send,t,1,0]]");
  EXPECT_EQ(e.rows("SELECT enumlabel, enumsortorder FROM pg_enum WHERE enumtypid = " +
                   std::to_string(int_of(get(mood, type::kOid)))),
            "[[sad,1],[happy,2]]");
  EXPECT_EQ(e.rows("SELECT count(*), min(rngtypid) FROM pg_range"), "[[6,3904]]");
}


// A partitioned table lists its key and its default partition; each
// partition its parent.
TEST(PartitionRows, ParentsListTheirKeysAndDefaultPartition) {
  LibraryEngine e;
  Value parent = e.table("m", {"k", "v"}, {}, {kInt, kText});
  put(parent, rel::kPartition, L({T("parent"), T("l"), L({I(1)})}));
  Value first = e.table("m1", {"k", "v"}, {}, {kInt, kText});
  put(first, rel::kPartition, L({T("child"), get(parent, rel::kOid), L({T("in")})}));
  Value other = e.table("m_rest", {"k", "v"}, {}, {kInt, kText});
  put(other, rel::kPartition, L({T("child"), get(parent, rel::kOid), L({T("default")})}));
  std::string p = std::to_string(int_of(get(parent, rel::kOid)));
  std::string d = std::to_string(int_of(get(other, rel::kOid)));
  EXPECT_EQ(e.rows("SELECT partrelid, partstrat, partnatts, partdefid, partattrs, partclass, partcollation "
                   "FROM pg_partitioned_table"),
            "[[" + p + ",l,1," + d + ",2,3126,100]]");
  EXPECT_EQ(e.rows("SELECT c.relname, i.inhparent, i.inhseqno FROM pg_inherits i JOIN pg_class c "
                   "ON c.oid = i.inhrelid ORDER BY 1"),
            "[[m1," + p + ",1],[m_rest," + p + ",1]]");
  EXPECT_EQ(e.rows("SELECT relname, relkind, relispartition FROM pg_class WHERE relname LIKE 'm%' ORDER BY 1"),
            "[[m,p,f],[m1,r,t],[m_rest,r,t]]");
}


// The database studio's three questions, through the library entry.
TEST(InformationSchema, TheStudiosTablesColumnsAndKeys) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE items (id bigserial PRIMARY KEY, name text)"), "[]");
  EXPECT_EQ(e.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                   "AND table_type = 'BASE TABLE' ORDER BY table_name"),
            "[[items]]");
  EXPECT_EQ(e.rows("SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
                   "WHERE table_name = 'items' ORDER BY ordinal_position"),
            "[[id,bigint,NO,nextval('items_id_seq'::regclass)],[name,text,YES,~]]");
  EXPECT_EQ(e.rows("SELECT kcu.column_name FROM information_schema.table_constraints tc "
                   "JOIN information_schema.key_column_usage kcu ON kcu.constraint_name = tc.constraint_name "
                   "WHERE tc.table_name = 'items' AND tc.constraint_type = 'PRIMARY KEY' ORDER BY kcu.ordinal_position"),
            "[[id]]");
  EXPECT_EQ(e.rows("SELECT pg_get_indexdef('items_pkey'::regclass)"),
            "[[CREATE UNIQUE INDEX items_pkey ON public.items USING btree (id)]]");
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// A view's definition is printed from its query analysed now, in
// PostgreSQL's layout, a subquery a level deeper with its relation renamed
// apart from the outer one; what the printer does not print (here a set
// operation) shows the stored text instead, never a placeholder.
TEST(Definitions, ViewTextsPrintTheAnalysedQueryOrTheStoredText) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE t (a int, b text)", "CREATE VIEW v AS SELECT a, b AS c FROM t x WHERE a > 1",
                          "CREATE VIEW s AS SELECT a FROM t WHERE a IN (SELECT a FROM t)",
                          "CREATE VIEW w AS SELECT a FROM t UNION SELECT 1"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  EXPECT_EQ(e.rows("SELECT pg_get_viewdef('v'), pg_get_viewdef('v'::regclass, true), pg_get_viewdef('v'::regclass, 0)"),
            "[[ SELECT x.a,\n    x.b AS c\n   FROM t x\n  WHERE (x.a > 1);, SELECT x.a,\n    x.b AS c\n   FROM t x\n  "
            "WHERE x.a > 1;, SELECT x.a,\n    x.b AS c\n   FROM t x\n  WHERE x.a > 1;]]");
  EXPECT_EQ(e.rows("SELECT definition FROM pg_views WHERE viewname = 's'"),
            "[[ SELECT t.a\n   FROM t\n  WHERE (t.a IN ( SELECT t_1.a\n           FROM t t_1));]]");
  EXPECT_EQ(e.rows("SELECT definition FROM pg_views WHERE viewname = 'w'"), "[[ SELECT a FROM t UNION SELECT 1;]]");
  // A role without any privilege on t reads the same text.
  ASSERT_EQ(e.rows("SET ROLE pg_monitor"), "[]");
  EXPECT_EQ(e.rows("SELECT pg_get_viewdef('v', true)"), "[[ SELECT x.a,\n    x.b AS c\n   FROM t x\n  WHERE x.a > 1;]]");
}

// What pg_dump asks besides the relations: the built-in privileges of each
// kind of object, the schemas of the search path, the tablespaces, a
// setting it turns off, and the sequences a serial column owns.
TEST(Scans, WhatPgDumpAsksOfTheCatalogue) {
  LibraryEngine e;
  const char* defaults[][2] = {
      {"r", "{postgres=arwdDxt/postgres}"},          {"s", "{postgres=rwU/postgres}"},
      {"f", "{=X/postgres,postgres=X/postgres}"},    {"T", "{=U/postgres,postgres=U/postgres}"},
      {"l", "{=U/postgres,postgres=U/postgres}"},    {"n", "{postgres=UC/postgres}"},
      {"d", "{=Tc/postgres,postgres=CTc/postgres}"}, {"c", "{}"},
      {"F", "{postgres=U/postgres}"},                {"x", "~"},
  };
  for (const auto& [kind, acl] : defaults) {
    EXPECT_EQ(e.rows(std::string("SELECT acldefault('") + kind + "', 10)"), std::string("[[") + acl + "]]") << kind;
  }
  EXPECT_EQ(e.rows("SELECT current_schemas(true), current_schemas(false)"), "[[{pg_catalog,public},{public}]]");
  ASSERT_EQ(e.rows("SET search_path = ''"), "[]");
  EXPECT_EQ(e.rows("SELECT current_schemas(true), current_schemas(false)"), "[[{pg_catalog},{}]]");
  ASSERT_EQ(e.rows("SET search_path = public, pg_catalog, nosuch"), "[]");
  EXPECT_EQ(e.rows("SELECT current_schemas(true)"), "[[{public,pg_catalog}]]");

  EXPECT_EQ(e.rows("SELECT oid, spcname, spcowner FROM pg_tablespace"), "[[1663,pg_default,10],[1664,pg_global,10]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_init_privs, pg_operator, pg_cast"), "[[0]]");
  EXPECT_EQ(e.rows("SELECT * FROM pg_options_to_table('{fillfactor=70,autovacuum_enabled,a=b=c}')"),
            "[[fillfactor,70],[autovacuum_enabled,~],[a,b=c]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_options_to_table(NULL)"), "[[0]]");
  ASSERT_EQ(e.rows("SET synchronize_seqscans TO off"), "[]");
  EXPECT_EQ(e.rows("SHOW synchronize_seqscans"), "[[off]]");
  EXPECT_EQ(e.rows("SET synchronize_seqscans TO maybe"),
            "22023 parameter \"synchronize_seqscans\" requires a Boolean value");

  for (const char* sql : {"CREATE TABLE t (id serial, small smallserial, big bigserial, n int)",
                          "CREATE SEQUENCE s INCREMENT 2 MAXVALUE 100 CYCLE"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  EXPECT_EQ(e.rows("SELECT d.objid::regclass, d.refobjid::regclass, d.refobjsubid, d.deptype FROM pg_depend d "
                   "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass ORDER BY 3"),
            "[[t_id_seq,t,1,a],[t_small_seq,t,2,a],[t_big_seq,t,3,a]]");
  EXPECT_EQ(e.rows("SELECT seqrelid::regclass, seqtypid::regtype, seqmin, seqmax, seqcycle FROM pg_sequence ORDER BY 1"),
            "[[t_id_seq,integer,1,2147483647,f],[t_small_seq,smallint,1,32767,f],"
            "[t_big_seq,bigint,1,9223372036854775807,f],[s,bigint,1,100,t]]");
  EXPECT_EQ(e.rows("SELECT sequence_name, data_type, numeric_precision, maximum_value, cycle_option "
                   "FROM information_schema.sequences WHERE sequence_name IN ('t_small_seq', 's') ORDER BY 1"),
            "[[s,bigint,64,100,YES],[t_small_seq,smallint,16,32767,NO]]");
  ASSERT_EQ(e.rows("DROP TABLE t"), "[]");
  // What stays: s on its schema, and plpgsql's members of its extension.
  EXPECT_EQ(e.rows("SELECT classid, objid::regclass, refobjid, deptype FROM pg_depend WHERE deptype <> 'e'"),
            "[[1259,s,2200,n]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM pg_depend WHERE deptype = 'e' AND refobjid = 13579"), "[[4]]");
}

// A simple SQL function runs as its body where a check is enforced but
// prints as the call it was written as wherever the catalogue shows it.
TEST(Definitions, InlinedFunctionsPrintAsTheirCalls) {
  LibraryEngine e;
  for (const char* sql : {"CREATE FUNCTION twice(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT $1 * 2'",
                          "CREATE TABLE t (a int CHECK (twice(a) < 10), b int DEFAULT twice(3))",
                          "CREATE INDEX t_twice ON t (twice(a))", "CREATE VIEW v AS SELECT twice(a) AS w FROM t"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  EXPECT_EQ(e.rows("SELECT (SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE contype = 'c'), "
                   "(SELECT adbin FROM pg_attrdef), pg_get_indexdef('t_twice'::regclass), pg_get_viewdef('v', true)"),
            "[[CHECK ((twice(a) < 10)),twice(3),CREATE INDEX t_twice ON public.t USING btree (twice(a)), "
            "SELECT twice(t.a) AS w\n   FROM t;]]");
  EXPECT_EQ(e.rows("INSERT INTO t (a) VALUES (4)"), "[]");
  EXPECT_EQ(e.rows("INSERT INTO t (a) VALUES (5)"),
            "23514 new row for relation \"t\" violates check constraint \"t_a_check\"");
  EXPECT_EQ(e.rows("SELECT a, b FROM t"), "[[4,6]]");
}

// With public off the search path (pg_dump empties it), the texts a dump
// replays name public's objects qualified, so they restore under any path.
TEST(Definitions, TextsQualifyPublicNamesOffTheSearchPath) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE p (id int PRIMARY KEY)", "CREATE TABLE c (id serial, pid int REFERENCES p)",
                          "CREATE VIEW v AS SELECT id FROM p"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  const char* texts = "SELECT (SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef), "
                      "(SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE contype = 'f'), "
                      "pg_get_viewdef('v'::regclass, true), 'pg_class'::regclass";
  EXPECT_EQ(e.rows(texts), "[[nextval('c_id_seq'::regclass),FOREIGN KEY (pid) REFERENCES p(id), SELECT p.id\n   FROM p;,"
                           "pg_class]]");
  ASSERT_EQ(e.rows("SET search_path = ''"), "[]");
  EXPECT_EQ(e.rows(texts), "[[nextval('public.c_id_seq'::regclass),FOREIGN KEY (pid) REFERENCES public.p(id), "
                           "SELECT p.id\n   FROM public.p;,pg_class]]");
}

}  // namespace
}  // namespace ex
