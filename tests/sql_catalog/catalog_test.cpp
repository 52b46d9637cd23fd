// The system catalogue: the relation registry, the built-in type and
// function rows, type display names, quoting, the object identifier types
// through SQL, catalogue scans that see what the statement sees, and
// database OIDs that stay with their database.
#include <map>

#include "tests/sql_catalog/helpers.h"

namespace ex {
namespace {

namespace cr = pg_library::catalog_relation_slot;

TEST(Registry, FindsRegisteredNamesExactlyAndCountsItsEntries) {
  Value pg_class = f_ca_find(T("pg_class"));
  ASSERT_FALSE(pg_class.is_null());
  // The 22 characters compared cover the name, OID, kind and namespace, then the start of the
  // column list. The number of columns is checked on its own below.
  EXPECT_EQ(shown(pg_class).substr(0, 22), "[pg_class,1259,r,11,[[");
  EXPECT_EQ(list_items(pg_class, cr::kColumns).size(), 33u);
  // Relations of information_schema are registered under their qualified name and those of
  // pg_catalog under the bare one. That is why both "tables" and "pg_catalog.pg_class" find
  // nothing in the loop below.
  Value tables = f_ca_find(T("information_schema.tables"));
  ASSERT_FALSE(tables.is_null());
  EXPECT_EQ(int_of(get(tables, cr::kOid)), 13202);
  EXPECT_EQ(int_of(get(tables, cr::kNamespace)), 13183);
  EXPECT_EQ(list_items(tables, cr::kColumns).size(), 12u);
  for (const char* missing : {"tables", "pg_catalog.pg_class", "PG_CLASS", "pg_toast", ""}) {
    EXPECT_TRUE(f_ca_find(T(missing)).is_null()) << missing;
  }
  // These totals catch an entry lost or added by accident. They have to be updated together with
  // the registry.
  size_t views = 0, in_catalog = 0, columns = 0;
  Value all = f_ca_relations();
  for (const Value& r : all.items()) {
    // Each comparison adds 1 when true and 0 when false, so views and in_catalog count matching
    // relations.
    views += get(r, cr::kKind).text_view() == "v";
    in_catalog += int_of(get(r, cr::kNamespace)) == 11;
    columns += list_items(r, cr::kColumns).size();
  }
  EXPECT_EQ(all.items().size(), 80u);
  EXPECT_EQ(views, 28u);
  // Namespace 11 is pg_catalog, so 68 of the 80 relations are there and 12 lie elsewhere.
  EXPECT_EQ(in_catalog, 68u);
  EXPECT_EQ(columns, 754u);
  EXPECT_EQ(f_ca_base_name(T("information_schema.key_column_usage")).text_view(), "key_column_usage");
  // The cut is made at the last dot: a cut at the first would leave "b." here. A name that ends in
  // a dot has an empty base name, and one without a dot comes back whole.
  EXPECT_EQ(f_ca_base_name(T("a.b.")).text_view(), "");
  EXPECT_EQ(f_ca_base_name(T("pg_class")).text_view(), "pg_class");
  // A namespace OID that belongs to no known schema gives null, not an empty name.
  EXPECT_TRUE(f_ca_nsp_name(I(16384)).is_null());
}

TEST(BuiltinRows, TypeAndFunctionRowsFollowTheirTables) {
  Value rows = f_ca_type_rows();
  ASSERT_EQ(rows.items().size(), 114u);
  std::string int4, after;
  // The row after int4 must be its array type, so the order of the list matters here. Reading i +
  // 1 stays inside the list because the last row is _circle, as checked below.
  for (size_t i = 0; i < rows.items().size(); ++i) {
    if (int_of(get(rows.items()[i], pg_type_column::kOid)) != 23) continue;
    int4 = shown(rows.items()[i]);
    after = shown(rows.items()[i + 1]);
  }
  // The three commas after "f,t" are a separator, the delimiter column whose value is itself a
  // comma, and another separator. Counted that way, the fields line up with the positions used
  // below: 18 is the alignment "i", 19 the storage "p" and 24 the collation 0.
  EXPECT_EQ(int4, "[23,int4,11,10,4,t,b,N,f,t,,,0,0,1007,int4in,int4out,int4recv,int4send,i,p,f,0,-1,0,0,~,~]");
  EXPECT_EQ(after, "[1007,_int4,11,10,-1,f,b,A,f,t,,,0,23,0,array_in,array_out,array_recv,array_send,i,x,f,0,-1,0,0,"
                   "~,~]");
  EXPECT_EQ(shown(rows.items().back()).substr(0, 12), "[719,_circle");
  // Storage, alignment and collation by length and type.
  auto column = [&](int64_t oid, size_t c) {
    // Searches the rows by type OID and returns the column as text. An OID without a row gives
    // "none", so a lost type fails its comparison with a readable value.
    for (const Value& r : rows.items()) {
      if (int_of(get(r, pg_type_column::kOid)) == oid) return shown(get(r, c));
    }
    return std::string("none");
  };
  constexpr size_t kAlign = 18, kStorage = 19, kCollation = 24;
  EXPECT_EQ(column(1700, kStorage), "m");
  // Three one-column answers are joined into one string: alignment "i", storage "p" and collation
  // 950.
  EXPECT_EQ(column(19, kAlign) + column(19, kStorage) + column(19, kCollation), "ip950");
  EXPECT_EQ(column(27, kAlign), "s");
  EXPECT_EQ(column(2951, kAlign), "d");
  EXPECT_EQ(column(2275, kStorage), "x");
  EXPECT_EQ(column(1009, kCollation), "100");
  // The catalogue row of type 1009 holds collation 100 while this function answers 0 for the same
  // OID, so the two cannot be used in place of each other.
  EXPECT_EQ(f_ca_collation(1009), 0);
  // The three parts are the length, the lower bound and the elements. Two elements give length 2
  // with lower bound 0, and an empty list gives three empty parts.
  EXPECT_EQ(shown(f_ca_vector(L({I(1), I(3)}))), "[[2],[0],[1,3]]");
  EXPECT_EQ(shown(f_ca_vector(L({}))), "[[],[],[]]");
  Value builtins = f_ca_builtin_functions();
  ASSERT_EQ(builtins.items().size(), 85u);
  // The first row of a repeated name answers for it.
  LibraryEngine e;
  // Both directions are covered: a name picks the OID of its first row, and an OID is shown as the
  // name of its own row.
  EXPECT_EQ(e.rows("SELECT 'abs'::regproc::oid, 'sum'::regproc::oid, 9000::regproc"), "[[9026,9071,now]]");
  EXPECT_EQ(e.rows("SELECT oid, proname, prolang, prokind, provolatile, proisstrict, pronargs, prorettype, prosrc "
                   "FROM pg_proc WHERE proname = 'now'"),
            "[[9000,now,12,f,s,t,0,1184,now]]");
  EXPECT_EQ(e.rows("SELECT pronargs, proargtypes, proretset FROM pg_proc WHERE oid = 9056"), "[[2,23 23,t]]");
  // These three are the plain functions that still run when given a null argument. Adding another
  // such function to the table means adding it here, in row order.
  EXPECT_EQ(e.rows("SELECT proname FROM pg_proc WHERE NOT proisstrict AND prokind = 'f'"),
            "[[set_config],[pg_notify],[format_type]]");
}

// Every built-in row of pg_proc is a call SQL can make: each once with
// arguments of its signature, answering rows or a refusal of the values,
// never "does not exist" or "unimplemented function".
TEST(BuiltinRows, EveryFunctionRowRunsWithArgumentsOfItsSignature) {
  namespace bf = pg_library::builtin_function_slot;
  // One SQL expression for each argument type that occurs in the table, keyed by type OID. Most
  // carry a cast, so that the call resolves to the intended signature instead of leaving an
  // untyped literal to be guessed.
  const std::map<int64_t, std::string> sample = {
      {16, "true"}, {17, "'\\x01'::bytea"}, {20, "2::int8"}, {23, "2"}, {25, "'day'::text"},
      {26, "1259::oid"}, {701, "2.5::float8"}, {1114, "timestamp '2020-01-02 03:04'"},
      {1184, "timestamptz '2020-01-02 03:04+00'"}, {1700, "2.5::numeric"}, {2205, "'s'::regclass"},
      {3802, "'[1]'::jsonb"}};
  // Leading arguments that the function reads as a name.
  const std::map<std::string, std::vector<std::string>> spelled = {
      {"encode", {"'\\x01'::bytea", "'hex'"}}, {"decode", {"'01'", "'hex'"}}, {"current_setting", {"'TimeZone'"}},
      {"set_config", {"'search_path'", "'public'"}}, {"timezone", {"'UTC'"}}};
  LibraryEngine e;
  // The sample for type 2205 is 's'::regclass, so the sequence must exist before the loop calls a
  // function that takes a relation.
  ASSERT_EQ(e.run("CREATE SEQUENCE s"), "[] [] CREATE SEQUENCE");
  Value rows = f_ca_builtin_functions();
  for (const Value& row : rows.items()) {
    std::string name(get(row, bf::kName).text_view());
    std::vector<std::string> args;
    for (const Value& type : get(row, bf::kArgs).items()) {
      auto found = sample.find(int_of(type));
      // A function with a new argument type stops the test here until a sample for that type is
      // added.
      ASSERT_NE(found, sample.end()) << name << " takes type " << int_of(type);
      args.push_back(found->second);
    }
    if (auto named = spelled.find(name); named != spelled.end()) {
      // The listed words overwrite the first arguments and the rest keep their samples; for
      // timezone just the zone name is replaced. The list must not be longer than the function's
      // argument list, since copy does not check the target's size.
      std::copy(named->second.begin(), named->second.end(), args.begin());
    }
    std::string sql = "SELECT " + name + "(";
    if (get(row, bf::kKind).text_view() == "a") {
      // An aggregate without arguments is called with a star, one with a single argument on column
      // x, and one with more gets ',' as its second. The VALUES row supplies one x, which is the
      // first sample, or 1 when there are no arguments.
      sql += args.empty() ? "*)" : args.size() == 1 ? "x)" : "x, ',')";
      sql += " FROM (VALUES (" + (args.empty() ? std::string("1") : args[0]) + ")) v(x)";
    } else {
      for (size_t i = 0; i < args.size(); ++i) sql += (i ? ", " : "") + args[i];
      sql += ")";
    }
    std::string answer = e.run(sql);
    // A failed statement answers with its SQLSTATE, a space and the message, so six characters are
    // enough to tell the state. Other errors pass, as a function may refuse the sample value.
    EXPECT_NE(answer.substr(0, 6), "42883 ") << sql << ": " << answer;
    EXPECT_NE(answer.substr(0, 6), "XX000 ") << sql << ": " << answer;
  }
}

TEST(TypeNames, DisplayNamesFollowModifiersAndCatalogueObjects) {
  LibraryEngine e;
  Value table = e.table("Order Lines", {"a"}, {});
  // The row types are set by hand to known OIDs: 70000 for the table's row type and 70001 for the
  // array of it. The last two cases look the table's name up through them.
  put(table, rel::kRowTypes, L({I(70000), I(70001)}));
  Value ctx = statement_ctx(e.state, "postgres");
  // Character types store the length plus 4, so 14 shows as 10 and 9 as 5. For numeric(10,2) the
  // modifier is 10 * 65536 + 2 + 4 = 655366. A modifier of -1 means none, and 1042 then shows as
  // "bpchar" instead of "character".
  struct Case {
    int64_t oid, typmod;
    const char* name;
  } cases[] = {{23, -1, "integer"},
               {1043, 14, "character varying(10)"},
               {1042, -1, "bpchar"},
               {1042, 9, "character(5)"},
               {1700, 655366, "numeric(10,2)"},
               {1114, 3, "timestamp(3) without time zone"},
               {1184, -1, "timestamp with time zone"},
               {1007, -1, "integer[]"},
               {1015, 14, "character varying(10)[]"},
               {22, -1, "int2vector"},
               {70000, -1, "\"Order Lines\""},
               {70001, -1, "\"Order Lines\"[]"}};
  for (const Case& c : cases) EXPECT_EQ(shown(f_ca_type_name(ctx, I(c.oid), I(c.typmod))), c.name) << c.oid;
}

TEST(Quoting, IdentifiersStayBareOnlyWhenTheyReadBackAsThemselves) {
  // A bare name starts with a lower-case letter or an underscore and may go on with digits or a
  // dollar sign. Upper case, spaces, an accented letter, a reserved word and the empty name all
  // force quotes, and a quote inside is doubled.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"abc", "abc"},     {"Abc", "\"Abc\""}, {"a b", "\"a b\""}, {"1a", "\"1a\""},   {"user", "\"user\""},
               {"a$1", "a$1"},     {"", "\"\""},       {"_x", "_x"},       {"a\"b", "\"a\"\"b\""}, {"é", "\"é\""},
               {"$a", "\"$a\""}};
  for (const Case& c : cases) EXPECT_EQ(f_ca_quote_ident(T(c.in)).text_view(), c.out) << c.in;
  EXPECT_EQ(f_ca_quote_literal(T("it's")).text_view(), "'it''s'");
  // A backslash is left as it is; in a plain literal just the single quote needs doubling.
  EXPECT_EQ(f_ca_quote_literal(T("a\\b")).text_view(), "'a\\b'");
}

TEST(ObjectIdentifiers, NamesAndOidsConvertBothWays) {
  LibraryEngine e;
  Value t = e.table("orders", {"a"}, {});
  // The unique key is added to the table record directly, then given a name and an index OID of
  // its own. The cast 'orders_a_key'::regclass needs both to find the index.
  Value key = add_index(t, {0}, "u");
  put(key, cons::kName, T("orders_a_key"));
  put(key, cons::kIndexOid, f_mv_next_oid(e.db));
  // The table's OID is read back and put into the expected text, so the case holds whatever number
  // the table received.
  std::string oid = std::to_string(int_of(get(t, rel::kOid)));
  // An unquoted name is folded to lower case, so public.Orders finds orders, while a quoted one
  // keeps its case. Digits, with spaces around them allowed, are taken as an OID even if nothing
  // has it. A number too large for an OID and a negative one are looked up as names, hence the
  // "does not exist" errors.
  struct Case {
    std::string sql, rows;
  } cases[] = {
      {"SELECT 'orders'::regclass, 'public.Orders'::regclass::oid", "[[orders," + oid + "]]"},
      {"SELECT '\"Orders\"'::regclass", "42P01 relation \"Orders\" does not exist"},
      {"SELECT 'pg_catalog.pg_class'::regclass::oid, 'information_schema.tables'::regclass", "[[1259,information_schema.tables]]"},
      {"SELECT 'information_schema.tables'::regclass::oid", "[[13202]]"},
      {"SELECT 'orders_a_key'::regclass", "[[orders_a_key]]"},
      {"SELECT '16384'::regclass::oid, ' 42 '::regtype::oid", "[[16384,42]]"},
      {"SELECT 0::regclass, 999999::regclass", "[[-,999999]]"},
      {"SELECT 'int4[]'::regtype, 'int4[]'::regtype::oid, 'integer'::regtype::oid, '_int4'::regtype::oid",
       "[[integer[],1007,23,1007]]"},
      {"SELECT 'character varying'::regtype", "[[character varying]]"},
      {"SELECT 'public'::regnamespace, 'pg_catalog'::regnamespace::oid", "[[public,11]]"},
      {"SELECT 'postgres'::regrole, 10::regrole", "[[postgres,postgres]]"},
      {"SELECT 'nosuch'::regclass", "42P01 relation \"nosuch\" does not exist"},
      {"SELECT 'nosuch'::regnamespace", "3F000 schema \"nosuch\" does not exist"},
      {"SELECT 'nosuch'::regtype", "42704 type \"nosuch\" does not exist"},
      {"SELECT 'nosuch'::regrole", "42704 role \"nosuch\" does not exist"},
      {"SELECT 'nosuch'::regproc", "42883 function \"nosuch\" does not exist"},
      {"SELECT '99999999999999999999'::regclass", "42P01 relation \"99999999999999999999\" does not exist"},
      {"SELECT '-5'::regtype", "42704 type \"-5\" does not exist"},
  };
  // The rows helper returns either the rows or the SQLSTATE with its message as one string, so
  // results and errors share a table.
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

TEST(Scans, SystemRelationsListWhatTheStatementSees) {
  LibraryEngine e;
  e.table("t", {"a", "b"}, {});
  // The user table, a system table and a view come out of the same scan. Table t is in namespace
  // 2200, which is public, with its two columns counted.
  EXPECT_EQ(e.rows("SELECT relname, relkind, relnamespace, relnatts, relowner, relacl FROM pg_class "
                   "WHERE relname IN ('t', 'pg_class', 'tables') ORDER BY relname"),
            "[[pg_class,r,11,33,10,~],[t,r,2200,2,10,~],[tables,v,13183,12,10,~]]");
  EXPECT_EQ(e.rows("SELECT oid, nspname, nspowner FROM pg_namespace"),
            "[[11,pg_catalog,10],[99,pg_toast,10],[2200,public,6171],[13183,information_schema,10]]");
  EXPECT_EQ(e.rows("SELECT nspacl FROM pg_namespace WHERE nspname = 'public'"),
            "[[{pg_database_owner=UC/pg_database_owner,=U/pg_database_owner}]]");
  EXPECT_EQ(e.rows("SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                   "WHERE c.relname = 'pg_type'"),
            "[[pg_catalog,pg_type]]");
  // The name is resolved to an OID first and the scan then has to find that same OID in its own
  // rows, so both must agree on the numbering.
  EXPECT_EQ(e.rows("SELECT relname FROM pg_class WHERE oid = 't'::regclass"), "[[t]]");
  EXPECT_EQ(e.rows("SELECT objoid FROM pg_description"), "[]");
  // A system relation always means the registry's, even when a table shares
  // its name; pg_authid is closed to roles that are no superuser.
  e.table("pg_am", {"x"}, {});
  // The user's table has just a column x, so the query can work only if amname comes from the
  // system relation.
  EXPECT_EQ(e.rows("SELECT amname FROM pg_am WHERE oid = 2"), "[[heap]]");
}

TEST(DatabaseOids, StayWithTheirDatabaseWhenTheListChanges) {
  // The first database takes the fixed OID 5 and the following ones count up from 16384. An
  // unknown name gives 0 instead of an error.
  Value config = L({L({T("database"), T("a")}), L({T("database"), T("b")}), L({T("database"), T("c")})});
  Value server = f_sv_init(config);
  EXPECT_EQ(int_of(f_ca_db_oid(server, T("a"))), 5);
  EXPECT_EQ(int_of(f_ca_db_oid(server, T("b"))), 16384);
  EXPECT_EQ(int_of(f_ca_db_oid(server, T("c"))), 16385);
  EXPECT_EQ(int_of(f_ca_db_oid(server, T("nosuch"))), 0);
  // Once b is gone, c keeps its OID, and so do owners stored under it.
  Value image = f_im_checkpoint(server, T("text"));
  // The image was taken while b was still present, so it holds a, b and c; the removal below
  // changes the running server alone.
  rt::ValueList& databases = list_items(server, server::kDatabases);
  databases.erase(databases.begin() + 1);
  EXPECT_EQ(int_of(f_ca_db_oid(server, T("c"))), 16385);
  // An image keeps each database's OID; a configured database it lacks
  // takes a fresh one instead of a restored database's.
  Value fresh = f_sv_init(L({L({T("database"), T("c")}), L({T("database"), T("d")})}));
  // By the numbering above, the fresh server starts with c as 5 and d as 16384. The restore puts c
  // back to 16385 and a to 5, and moves d to 16386, the next number after the image's databases,
  // so it does not take over b's old 16384.
  Value restored = f_im_restore(fresh, image);
  EXPECT_EQ(int_of(f_ca_db_oid(restored, T("c"))), 16385);
  EXPECT_EQ(int_of(f_ca_db_oid(restored, T("a"))), 5);
  EXPECT_EQ(int_of(f_ca_db_oid(restored, T("d"))), 16386);
}

// What pg_dump reads of every catalogue besides its columns (tableoid, a
// regproc column cast to regproc), and the
// time-zone views, which without a zone database keep only the fixed-offset
// abbreviations.
TEST(Scans, CataloguesAnswerTableoidAndTheZoneViewsTheirRows) {
  LibraryEngine e;
  // The count of 4 for pg_namespace matches the four schemas listed in the scan test above. MSK is
  // asked for together with UTC to show that just the fixed-offset name is answered.
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT n.tableoid, count(*) FROM pg_namespace n GROUP BY 1", "[[2615,4]]"},
      {"SELECT tableoid = 'pg_class'::regclass, relname FROM pg_class WHERE relname = 'pg_am'", "[[t,pg_am]]"},
      {"SELECT a.tableoid::regclass FROM pg_am a WHERE amname = 'btree'", "[[pg_am]]"},
      {"SELECT amhandler::pg_catalog.regproc, amhandler = amhandler FROM pg_am WHERE amname = 'btree'",
       "[[bthandler,t]]"},
      {"SELECT abbrev, utc_offset, is_dst FROM pg_timezone_abbrevs WHERE abbrev IN ('UTC', 'MSK')",
       "[[UTC,00:00:00,f]]"},
      {"SELECT count(*) FROM pg_timezone_names", "[[0]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

TEST(Probe, AScratchContextKeepsItsErrorsFromTheCaller) {
  LibraryEngine e;
  Value ctx = statement_ctx(e.state, "postgres");
  // The caller already has an error when the probe is made, so the test sees both that the probe
  // starts without it and that a later error in the probe does not replace it.
  ex_fail(ctx, "42000", "first");
  Value probe = f_ca_probe(ctx);
  EXPECT_TRUE(get(probe, ctx::kError).is_null());
  ex_fail(probe, "42P01", "inside");
  EXPECT_EQ(error_of(ctx), "42000 first");
  // The snapshot is the same object, not an equal copy, so lookups through the probe see the data
  // the statement sees.
  EXPECT_TRUE(get(probe, ctx::kSnapshot).same(get(ctx, ctx::kSnapshot)));
  // Notices are kept in a list of the probe's own, which starts empty.
  EXPECT_TRUE(list_items(probe, ctx::kNotices).empty());
}

// A scan whose conditions fix a catalogue column builds only the rows that
// can meet them; each keyed query answers as its twin whose condition hides
// the key in an expression.
TEST(Scans, KeyedCatalogueScansAnswerAsFullScans) {
  LibraryEngine e;
  // The tables are made through SQL so that the catalogue has something of each kind to find:
  // primary key indexes, a default, a foreign key and the index b_a_id_key of the unique
  // constraint.
  for (const char* sql : {"CREATE TABLE a (id int PRIMARY KEY, n text DEFAULT 'x')",
                          "CREATE TABLE b (id int PRIMARY KEY, a_id int REFERENCES a, UNIQUE (a_id))",
                          "CREATE TABLE c (k int)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  // Appending '' or casting to text leaves the compared value as it was but means the condition is
  // no longer on a bare column. The two patterns differ in kind: b_pkey stands for one exact name,
  // while the dot in b.pkey matches any character and so does not fix the name.
  struct Case {
    const char* keyed;
    const char* hidden;
  } cases[] = {
      {"SELECT relname, relkind FROM pg_class WHERE relname = 'b_a_id_key'",
       "SELECT relname, relkind FROM pg_class WHERE relname || '' = 'b_a_id_key'"},
      {"SELECT relname FROM pg_class WHERE relname ~ '^(b_pkey)$' COLLATE pg_catalog.default",
       "SELECT relname FROM pg_class WHERE relname || '' ~ '^(b_pkey)$'"},
      {"SELECT relname FROM pg_class WHERE relname ~ '^(b.pkey)$'",
       "SELECT relname FROM pg_class WHERE relname || '' ~ '^(b.pkey)$'"},
      {"SELECT relname, relhastriggers FROM pg_class WHERE oid = 'a'::regclass",
       "SELECT relname, relhastriggers FROM pg_class WHERE oid::text = 'a'::regclass::oid::text"},
      {"SELECT attname, attnum FROM pg_attribute WHERE attrelid = 'b_pkey'::regclass ORDER BY 2",
       "SELECT attname, attnum FROM pg_attribute WHERE attrelid::text = 'b_pkey'::regclass::oid::text ORDER BY 2"},
      {"SELECT c2.relname, i.indisunique FROM pg_class c, pg_class c2, pg_index i WHERE c.oid = 'b'::regclass "
       "AND c.oid = i.indrelid AND i.indexrelid = c2.oid ORDER BY 1",
       "SELECT c2.relname, i.indisunique FROM pg_class c, pg_class c2, pg_index i WHERE c.relname || '' = 'b' "
       "AND c.oid = i.indrelid AND i.indexrelid = c2.oid ORDER BY 1"},
      {"SELECT c.relname, con.conname FROM pg_class c LEFT JOIN pg_constraint con ON con.conrelid = c.oid "
       "WHERE c.relname IN ('a', 'b', 'c') ORDER BY 1, 2",
       "SELECT c.relname, con.conname FROM pg_class c LEFT JOIN pg_constraint con ON con.conrelid::text = "
       "c.oid::text WHERE c.relname IN ('a', 'b', 'c') ORDER BY 1, 2"},
      {"SELECT relname, (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0), "
       "(SELECT pg_get_expr(d.adbin, d.adrelid) FROM pg_attrdef d WHERE d.adrelid = c.oid) FROM pg_class c "
       "WHERE relname IN ('a', 'b') ORDER BY 1",
       "SELECT relname, (SELECT count(*) FROM pg_attribute a WHERE a.attrelid::text = c.oid::text AND a.attnum > 0), "
       "(SELECT pg_get_expr(d.adbin, d.adrelid) FROM pg_attrdef d WHERE d.adrelid::text = c.oid::text) "
       "FROM pg_class c WHERE relname IN ('a', 'b') ORDER BY 1"},
      {"SELECT typname FROM pg_type WHERE oid = (SELECT reltype FROM pg_class WHERE relname = 'c')",
       "SELECT typname FROM pg_type WHERE oid::text = (SELECT reltype FROM pg_class WHERE relname = 'c')::text"},
  };
  for (const Case& c : cases) {
    std::string keyed = e.rows(c.keyed);
    // Two empty answers would agree without proving anything, so each keyed query must find at
    // least one row.
    EXPECT_NE(keyed, "[]") << c.keyed;
    EXPECT_EQ(keyed, e.rows(c.hidden)) << c.keyed;
  }
  // The trigger flag is true because b's foreign key refers to a; a itself declares none.
  EXPECT_EQ(e.rows("SELECT relname, relhastriggers FROM pg_class WHERE oid = 'a'::regclass"), "[[a,t]]");
  // A comparison with NULL is never true, so a null key must give no rows and no error.
  EXPECT_EQ(e.rows("SELECT relname FROM pg_class WHERE oid = NULL"), "[]");
  // The relation map behind the keys follows renames, new indexes and
  // constraints, and dropped tables.
  for (const char* sql : {"ALTER TABLE c RENAME TO c2", "CREATE INDEX c_k ON c2 (k)",
                          "ALTER TABLE c2 ADD CONSTRAINT c_pos CHECK (k > 0)", "CREATE TABLE d (x int)",
                          "SELECT relname FROM pg_class WHERE relname = 'd'", "DROP TABLE d"}) {
    // A successful statement answers with a bracketed list and a failed one with its SQLSTATE, so
    // the first character tells them apart. The lookup of d runs between its creation and its
    // drop, so the map has already served d when the table goes away.
    ASSERT_EQ(e.rows(sql).substr(0, 1), "[") << sql;
  }
  // The old name c must be gone and c2 present, d must not linger from the earlier lookup, and the
  // index definition must show the new table name. The CHECK added through ALTER TABLE must be
  // found by its name.
  struct After {
    const char* sql;
    const char* rows;
  } after[] = {
      {"SELECT relname FROM pg_class WHERE relname = 'c2'", "[[c2]]"},
      {"SELECT relname FROM pg_class WHERE relname ~ '^(c)$'", "[]"},
      {"SELECT relname, relkind FROM pg_class WHERE relname = 'c_k'", "[[c_k,i]]"},
      {"SELECT relname FROM pg_class WHERE relname = 'd'", "[]"},
      {"SELECT pg_get_indexdef('c_k'::regclass)", "[[CREATE INDEX c_k ON public.c2 USING btree (k)]]"},
      {"SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'c_pos'", "[[CHECK ((k > 0))]]"},
      {"SELECT count(*) FROM pg_attribute WHERE attrelid = 'c2'::regclass AND attnum > 0", "[[1]]"},
  };
  for (const After& a : after) EXPECT_EQ(e.rows(a.sql), a.rows) << a.sql;
}

}  // namespace
}  // namespace ex
