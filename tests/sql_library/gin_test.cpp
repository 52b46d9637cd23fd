// GIN indexes through the library entry: over generated documents and
// arrays, every query (containment, key tests, overlap, jsonpath) answers through the index exactly as a scan of an
// unindexed copy of the same rows does, before and after updates, deletes,
// rolled-back inserts and VACUUM; and the index is what answers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

const char* kRows =
    " SELECT g, jsonb_build_object('a', g % 7, 'b', 'v' || (g % 5), 'tags', jsonb_build_array('t' || (g % 11), g % 3),"
    " 'n', jsonb_build_object('x', g % 3, 'y', g % 2 = 0)) || CASE WHEN g % 6 = 0 THEN '{\"rare\": null}'::jsonb"
    " ELSE '{}'::jsonb END, ARRAY[g % 10, g % 15], ARRAY['w' || (g % 8)] FROM generate_series(1, 1500) g";

// The conditions compared, drawn over the values the rows hold and some
// they do not.
std::vector<std::string> conditions() {
  std::vector<std::string> out;
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    out.push_back("doc @> '{\"a\": " + n + "}'");
    out.push_back("doc @> '{\"tags\": [\"t" + n + "\", " + std::to_string(i % 4) + "]}'");
    out.push_back("doc @> '{\"n\": {\"x\": " + std::to_string(i % 4) + "}, \"b\": \"v" + n + "\"}'");
    out.push_back("doc @> '{\"rare\": null, \"a\": " + n + "}' AND nums && ARRAY[" + n + "]");
    out.push_back("nums @> ARRAY[" + n + ", " + std::to_string(i + 5) + "]");
    out.push_back("nums <@ ARRAY[" + n + ", 1, 2, 3, 4, 5, 6]");
    out.push_back("ARRAY['w" + n + "'] && words");
    out.push_back("doc @? '$.tags[*] ? (@ == \"t" + n + "\")'");
    out.push_back("doc @@ '$.n.x == " + std::to_string(i % 4) + " && $.a == " + n + "'");
    out.push_back("doc @@ '$.b == \"v" + n + "\" || $.rare == null'");
  }
  for (const char* c : {"doc ? 'rare'", "doc ?| ARRAY['rare', 'zz']", "doc ?& ARRAY['rare', 'a']", "doc @> '{}'",
                        "doc ?& ARRAY[]::text[]", "doc ?| ARRAY[]::text[]", "nums && '{}'", "nums @> '{}'"}) {
    out.push_back(c);
  }
  return out;
}

void expect_same_answers(LibraryEngine& e, const std::string& when) {
  for (const std::string& c : conditions()) {
    std::string scan = answer(e, "SELECT id FROM plain WHERE " + c + " ORDER BY id");
    EXPECT_EQ(answer(e, "SELECT id FROM indexed WHERE " + c + " ORDER BY id"), scan) << when << ": " << c;
    if (c.find("doc @") == 0) {
      EXPECT_EQ(answer(e, "SELECT id FROM paths WHERE " + c + " ORDER BY id"), scan) << when << ": " << c;
    }
  }
}

TEST(Gin, IndexAnswersAsAScanThroughWrites) {
  LibraryEngine e;
  for (const char* t : {"plain", "indexed", "paths"}) {
    std::string name = t;
    run_cases(e, {{("CREATE TABLE " + name + " (id int, doc jsonb, nums int4[], words text[])").c_str(),
                   "[] CREATE TABLE"}});
    answer(e, "INSERT INTO " + name + kRows);
  }
  run_cases(e, {
      {"CREATE INDEX ON indexed USING gin (doc)", "[] CREATE INDEX"},
      {"CREATE INDEX ON indexed USING gin (nums, words)", "[] CREATE INDEX"},
      {"CREATE INDEX ON paths USING gin (doc jsonb_path_ops)", "[] CREATE INDEX"},
  });
  for (const char* probe : {"EXPLAIN SELECT id FROM indexed WHERE doc @> '{\"a\": 1}'",
                            "EXPLAIN SELECT id FROM indexed WHERE nums <@ ARRAY[1]",
                            "EXPLAIN SELECT id FROM paths WHERE doc @> '{\"a\": 1}'",
                            "EXPLAIN SELECT id FROM paths WHERE doc @@ '$.n.x == 1'"}) {
    EXPECT_NE(answer(e, probe).find("Bitmap Index Scan"), std::string::npos) << probe;
  }
  expect_same_answers(e, "built over the rows");
  for (const char* t : {"plain", "indexed", "paths"}) {
    std::string name = t;
    answer(e, "UPDATE " + name + " SET doc = doc || '{\"a\": 99, \"rare\": null}', nums = nums || 3 WHERE id % 9 = 0");
    answer(e, "DELETE FROM " + name + " WHERE doc @> '{\"b\": \"v2\"}' AND id % 2 = 0");
    answer(e, "BEGIN");
    answer(e, "INSERT INTO " + name + kRows);
    answer(e, "ROLLBACK");
  }
  expect_same_answers(e, "after writes");
  for (const char* t : {"plain", "indexed", "paths"}) answer(e, std::string("VACUUM ") + t);
  expect_same_answers(e, "after VACUUM");
}

// VACUUM rebuilds each index through the key computation: an expression
// key or a GIN key once took the engine down when rows had gone.
TEST(Gin, VacuumRebuildsExpressionAndGinKeys) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE v (id int, a text, doc jsonb)", "[] CREATE TABLE"},
      {"CREATE INDEX ON v (lower(a))", "[] CREATE INDEX"},
      {"CREATE INDEX ON v USING gin (doc)", "[] CREATE INDEX"},
      {"INSERT INTO v VALUES (1, 'X', '{\"k\": 1}'), (2, 'Y', '{\"k\": 2}')", "[] INSERT 0 2"},
      {"DELETE FROM v WHERE id = 1", "[] DELETE 1"},
      {"VACUUM v", "[] VACUUM"},
      {"SELECT id FROM v WHERE lower(a) = 'y'", "[[2]] SELECT 1"},
      {"SELECT id FROM v WHERE doc @> '{\"k\": 2}'", "[[2]] SELECT 1"},
      {"SELECT id FROM v WHERE doc @> '{\"k\": 1}'", "[] SELECT 0"},
      // A key column changed to a type GIN has no entries for: the index
      // is rebuilt without entries and no operator reaches it.
      {"ALTER TABLE v ALTER doc TYPE text", "[] ALTER TABLE"},
      {"SELECT id FROM v WHERE doc = '{\"k\": 2}'", "[[2]] SELECT 1"},
  });
}

// The image and the journal keep the index's definition and none of its
// entries: a reopened engine builds the entry trees again from the rows,
// those written after the image included, and answers through them.
TEST(Gin, EntriesAreRebuiltWhenTheEngineReopensFromItsImage) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE d (id int, doc jsonb, nums int4[])", "[] CREATE TABLE"},
      {"CREATE INDEX d_doc ON d USING gin (doc jsonb_path_ops)", "[] CREATE INDEX"},
      {"CREATE INDEX d_nums ON d USING gin (nums)", "[] CREATE INDEX"},
      {"INSERT INTO d VALUES (1, '{\"a\": 1}', '{1,2}'), (2, '{\"a\": 2}', '{2}')", "[] INSERT 0 2"},
  });
  f_pg_library(L({T("checkpoint"), e.state}));
  run_cases(e, {
      {"INSERT INTO d VALUES (3, '{\"a\": 1}', '{3}')", "[] INSERT 0 1"},
      {"CREATE TABLE broken (x int)", "[] CREATE TABLE"},
  });
  // A record broken in place makes the next step raise, and the library
  // reopens the engine from its image and journal.
  for (const Value& relation : list_items(list_items(e.state, server::kDatabases).front(), db::kRelations)) {
    if (get(relation, rel::kName).text_view() == "broken") put(relation, rel::kRows, T("not a row list"));
  }
  EXPECT_EQ(answer(e, "SELECT x FROM broken").substr(0, 5), "XX000");
  run_cases(e, {
      {"SELECT id FROM d WHERE doc @> '{\"a\": 1}' ORDER BY id", "[[1],[3]] SELECT 2"},
      {"SELECT id FROM d WHERE nums && '{2,3}' ORDER BY id", "[[1],[2],[3]] SELECT 3"},
      {"SELECT indexdef FROM pg_indexes WHERE indexname = 'd_doc'",
       "[[CREATE INDEX d_doc ON public.d USING gin (doc jsonb_path_ops)]] SELECT 1"},
  });
  EXPECT_NE(answer(e, "EXPLAIN SELECT id FROM d WHERE doc @> '{\"a\": 1}'").find("Bitmap Index Scan on d_doc"),
            std::string::npos);
}

}  // namespace
}  // namespace ex
