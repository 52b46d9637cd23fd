// The statement table against the parser: every statement tag the parser
// produces has exactly one row, and every row is a tag the parser produces.
// The cases below are one statement per tag; a new statement form of the
// parser joins them with its row. The scripts recorded on PostgreSQL for the
// other tests are parsed too, so a statement form they use that has no case
// here, or no row, fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sql/dml/dml.h"
#include "sql/parser/generated/trees.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace {

using pg_library::get;
using rt::Value;

// One statement and the tag its tree must carry. The SQL is only parsed, never run, so the tables,
// roles and functions it names need not exist.
struct Case {
  const char* sql;
  const char* tag;
};

// Each entry has to parse to exactly one statement. The leading keywords alone do not settle the
// tag: ALTER TABLE t ADD COLUMN gives alter_table, while RENAME TO, ATTACH PARTITION and OWNER TO
// under the same keywords each give a tag of their own, so each needs its own entry here.
const Case kStatements[] = {
    {"SELECT 1", "select"},
    {"VALUES (1)", "values"},
    {"SELECT 1 UNION SELECT 2", "setop"},
    {"WITH q AS (SELECT 1) SELECT * FROM q", "with"},
    {"EXPLAIN SELECT 1", "explain"},
    {"INSERT INTO t VALUES (1)", "insert"},
    {"UPDATE t SET a = 1", "update"},
    {"DELETE FROM t", "delete"},
    {"COPY t FROM STDIN", "copy"},
    {"DECLARE c CURSOR FOR SELECT 1", "declare_cursor"},
    {"FETCH NEXT FROM c", "fetch"},
    {"CLOSE c", "close_cursor"},
    {"BEGIN", "begin"},
    {"COMMIT", "commit"},
    {"ROLLBACK", "rollback"},
    {"SAVEPOINT s", "savepoint"},
    {"RELEASE SAVEPOINT s", "release"},
    {"ROLLBACK TO SAVEPOINT s", "rollback_to"},
    {"SET CONSTRAINTS ALL DEFERRED", "set_constraints"},
    {"SET search_path = public", "set"},
    {"SET TRANSACTION READ ONLY", "set_txn"},
    {"RESET search_path", "reset"},
    {"SHOW search_path", "show"},
    {"DISCARD ALL", "discard"},
    {"DEALLOCATE ALL", "deallocate"},
    {"CREATE TABLE t (a int)", "create_table"},
    {"CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (1) TO (2)", "create_partition"},
    {"ALTER TABLE t ADD COLUMN b int", "alter_table"},
    {"ALTER TABLE t RENAME TO u", "rename_table"},
    {"ALTER TABLE t RENAME COLUMN a TO b", "rename_column"},
    {"ALTER TABLE t RENAME CONSTRAINT c TO d", "rename_constraint"},
    {"ALTER TABLE p ATTACH PARTITION p1 FOR VALUES FROM (1) TO (2)", "attach_partition"},
    {"ALTER TABLE p DETACH PARTITION p1", "detach_partition"},
    {"TRUNCATE t", "truncate"},
    {"CREATE SEQUENCE s", "create_sequence"},
    {"ALTER SEQUENCE s RESTART", "alter_sequence"},
    {"CREATE INDEX i ON t (a)", "create_index"},
    {"ALTER INDEX i RENAME TO j", "rename_index"},
    {"ALTER INDEX i SET (fillfactor = 50)", "index_options"},
    {"DROP TABLE t", "drop"},
    {"CREATE VIEW v AS SELECT 1", "create_view"},
    {"REFRESH MATERIALIZED VIEW v", "refresh"},
    {"CREATE TYPE e AS ENUM ('a')", "create_type"},
    {"ALTER TYPE e ADD VALUE 'b'", "alter_type"},
    {"CREATE DOMAIN d AS int", "create_domain"},
    {"ALTER DOMAIN d SET NOT NULL", "alter_domain"},
    {"CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql", "create_function"},
    {"CALL p()", "call"},
    {"DO 'BEGIN END'", "do"},
    {"CREATE EXTENSION e", "create_extension"},
    {"CREATE TRIGGER g AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f()", "create_trigger"},
    {"DROP TRIGGER g ON t", "drop_trigger"},
    {"CREATE EVENT TRIGGER g ON ddl_command_start EXECUTE FUNCTION f()", "create_event_trigger"},
    {"ALTER EVENT TRIGGER g DISABLE", "alter_event_trigger"},
    {"DROP EVENT TRIGGER g", "drop_event_trigger"},
    {"CREATE POLICY p ON t USING (true)", "create_policy"},
    {"ALTER POLICY p ON t USING (false)", "alter_policy"},
    {"DROP POLICY p ON t", "drop_policy"},
    {"CREATE ROLE r", "create_role"},
    {"ALTER ROLE r LOGIN", "alter_role"},
    {"ALTER ROLE r IN DATABASE d SET search_path = public", "role_db_setting"},
    {"DROP ROLE r", "drop_role"},
    {"GRANT SELECT ON t TO r", "grant"},
    {"REVOKE SELECT ON t FROM r", "revoke"},
    {"GRANT r TO s", "grant_role"},
    {"REVOKE r FROM s", "revoke_role"},
    {"ALTER TABLE t OWNER TO r", "alter_owner"},
    {"REASSIGN OWNED BY r TO s", "reassign_owned"},
    {"DROP OWNED BY r", "drop_owned"},
    {"ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO r", "default_privileges"},
    {"LISTEN ch", "listen"},
    {"UNLISTEN ch", "unlisten"},
    {"NOTIFY ch", "notify"},
    {"VACUUM", "vacuum"},
    {"ANALYZE", "analyze"},
};

// The statement tags of every statement the recorded scripts hold that
// parses: S lines are gathered up to one that ends with ";"; psql's
// backslash commands and the COPY data tables are left out.
std::map<std::string, std::string> recorded_tags() {
  std::map<std::string, std::string> tags;  // tag -> a statement that has it
  std::filesystem::path folder = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests" / "sql_library";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // rfind with position 0 is a prefix test: only .tsv files whose name does not begin with
    // "copy" are read.
    if (entry.path().extension() != ".tsv" || name.rfind("copy", 0) == 0) continue;
    std::ifstream in(entry.path());
    std::string line, pending;
    // pending lives as long as one file, so text after a file's last closing ";" is dropped and
    // never runs into the next script.
    while (std::getline(in, line)) {
      if (line.rfind("S\t", 0) != 0 || line.rfind("S\t\\", 0) == 0) continue;
      // substr(2) cuts off the "S" and the tab. The newline is put back because getline removed
      // it; without it a "--" comment would swallow the line that follows, and words on
      // neighbouring lines would join.
      pending += line.substr(2) + "\n";
      // Trailing blanks and tabs do not hide the end: "SELECT 1; " closes the statement just as
      // "SELECT 1;" does. A line ending in anything else leaves pending to grow.
      size_t end = line.find_last_not_of(" \t");
      if (end == std::string::npos || line[end] != ';') continue;
      Value script = pg_library::f_ps_parse_script(Value::text(pending));
      // One gathered text can hold several statements, as in "BEGIN; COMMIT;" on one line, and
      // each adds its own tag.
      for (const Value& statement : pg_library::list_items(script, pg_library::tree::script::kStatements)) {
        const Value& tree = get(statement, pg_library::tree::statement::kTree);
        // emplace keeps the first statement found for a tag and ignores later ones. Directory
        // order is unspecified, so the example shown in a failure may differ between machines, but
        // the set of tags does not.
        tags.emplace(std::string(rt::r_text(get(tree, pg_library::tree::kTagSlot)).text_view()), name + ": " + pending);
      }
      pending.clear();
    }
  }
  return tags;
}

// Returns the tag of a text holding a single statement. Failures come back as text too, so the
// caller's comparison with the expected tag fails and prints the reason: "SELECT 1; SELECT 2"
// would give "statements: 2". The result is a string of its own because the tree belongs to
// script, which ends with this function.
std::string parsed_tag(const char* sql) {
  Value script = pg_library::f_ps_parse_script(Value::text(sql));
  const Value& error = get(script, pg_library::tree::script::kError);
  if (!error.is_null()) return "error: " + std::string(rt::r_text(get(error, pg_library::tree::error::kMessage)).text_view());
  const rt::ValueList& statements = pg_library::list_items(script, pg_library::tree::script::kStatements);
  if (statements.size() != 1) return "statements: " + std::to_string(statements.size());
  const Value& tree = get(statements.front(), pg_library::tree::statement::kTree);
  return std::string(rt::r_text(get(tree, pg_library::tree::kTagSlot)).text_view());
}

TEST(StatementTable, HasExactlyOneRowForEveryStatementTagOfTheParser) {
  size_t count = 0;
  const pg_library::StatementRoute* rows = pg_library::f_dm_routes(count);
  std::map<std::string, int> rows_of;
  // Counts rows instead of just noting them, so a tag listed twice shows up as 2 and fails the
  // checks for exactly 1.
  for (size_t i = 0; i < count; ++i) ++rows_of[std::string(rows[i].tag)];

  std::set<std::string> produced;
  for (const Case& c : kStatements) {
    std::string tag = parsed_tag(c.sql);
    EXPECT_EQ(tag, c.tag) << c.sql;
    produced.insert(tag);
    // For a tag without a row, operator[] adds an entry of 0, which fails here. The reverse check
    // below is not misled by that entry, since the tag is already in produced.
    EXPECT_EQ(rows_of[tag], 1) << "rows for " << tag;
    const pg_library::StatementRoute* route = pg_library::f_dm_route(tag);
    // ASSERT rather than EXPECT, because the next line dereferences route.
    ASSERT_NE(route, nullptr) << tag;
    EXPECT_EQ(route->tag, tag);
  }
  // The reverse direction: a row whose tag no case produced is reported. This has to run before
  // the loop over the recorded tags, whose rows_of[tag] can add entries for tags that have no row
  // and would then be reported here as rows.
  for (const auto& [tag, n] : rows_of) EXPECT_TRUE(produced.count(tag)) << "a row no statement reaches: " << tag;
  EXPECT_EQ(pg_library::f_dm_route("no_such_statement"), nullptr);

  std::map<std::string, std::string> recorded = recorded_tags();
  // With no scripts read, the loop below would pass without checking anything; at least 21
  // different tags are required to rule that out.
  EXPECT_GT(recorded.size(), 20u) << "the recorded scripts are missing";
  for (const auto& [tag, where] : recorded) {
    // A failure here asks for a new entry in kStatements, one on the next check for a row in the
    // table; the message names the script and the text in which the tag was first met.
    EXPECT_TRUE(produced.count(tag)) << "a statement form without a case here: " << tag << " in " << where;
    EXPECT_EQ(rows_of[tag], 1) << "rows for " << tag << " in " << where;
  }
}

}  // namespace
