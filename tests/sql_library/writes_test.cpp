// CREATE TABLE, CREATE SEQUENCE, INSERT, UPDATE, DELETE, DROP, the sequence
// functions, ALTER TABLE, CREATE INDEX and TRUNCATE through the real psql
// over velmar-pg-bridge, against what PostgreSQL 15 printed for the same
// scripts (tools/sql-differential/writes.py, updates.py and alter.py record
// the tables):
// results, command tags, errors with their details and hints, notices.
// Each script runs in one psql session on a fresh engine.
#include <gtest/gtest.h>

#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

TEST(Writes, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("writes.tsv");
}

// ALTER TABLE, CREATE INDEX and TRUNCATE (tools/sql-differential/alter.py).
TEST(Writes, TableChangesPrintWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("alter.tsv");
}

// Storage parameters of tables and indexes, and the bounds of a table's
// columns and of a target list (tools/sql-differential/storage_options.py).
TEST(Writes, StorageParametersAndWidthBoundsPrintWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("storage_options.tsv");
}

// DROP and ALTER ... IF EXISTS of missing routines, triggers and indexes,
// and their notices (tools/sql-differential/if_exists.py).
TEST(Writes, SkippedStatementsNoticeWhatPostgres15Noticed) {
  REQUIRE_PSQL();
  replay("if_exists.tsv");
}

// UPDATE, DELETE, referential actions, DROP and the maintenance statements
// (tools/sql-differential/updates.py records updates.tsv).
TEST(Updates, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("updates.tsv");
}

// INSERT ... ON CONFLICT (tools/sql-differential/upserts.py records
// upserts.tsv).
TEST(Upserts, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("upserts.tsv");
}

// Partitioned tables: bounds, routing, hash placement, row movement and
// reads through the parent (tools/sql-differential/partitions.py records
// partitions.tsv).
TEST(Partitions, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("partitions.tsv");
}

// GIN indexes over jsonb and arrays: definitions and their catalogue rows,
// the entries of edge-case documents, maintenance through writes, EXPLAIN,
// and 200 generated queries over 10,000 documents
// (tools/sql-differential/gin.py records gin.tsv).
TEST(Gin, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("gin.tsv");
}

// The wrong answers that replaying PostgreSQL's regression files found:
// transaction modes after the first query and in savepoints, sequence
// start values, range difference functions, jsonpath numbers, patterns
// too complex to compile, unnest of a composite array, the MSK
// abbreviation, enum labels added in the open transaction, named
// arguments of set-returning calls, the options, names and owners that
// VACUUM and ANALYZE check, constraint names, temporary schemas, whole-row column names,
// ON DELETE SET DEFAULT, subqueries in DEFAULT, what identity columns
// refuse, the triggers that stand on a dropped column, pg_get_viewdef
// of a name, column aliases of a table's row, views over a table that
// gained columns, comparisons of rows of zero length, text input of a
// table's row type, the domain fields and results of records and
// routines, routines of one composite row beside set-returning calls,
// untyped nested rows in procedural composite variables, the type
// pg_typeof names for a routine's rows, procedural variables of a
// table's row type with domain columns, the columns USING merges from
// numbers of two types, rows written beside a dropped column of a domain
// type and the old row every ALTER TYPE ... USING of one statement reads
// (tools/sql-differential/regress_answers.py records regress_answers.tsv).
TEST(RegressAnswers, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("regress_answers.tsv");
}

// Set-returning string_to_table, WHERE CURRENT OF (also in a routine's
// loop), array-element targets of INSERT ... SELECT and the ON UPDATE rules
// of foreign keys (tools/sql-differential/clauses.py records clauses.tsv).
TEST(Clauses, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("clauses.tsv");
}

#endif

}  // namespace
