// ORDER BY under each way its rows are cut: OFFSET alone, a LIMIT with an
// OFFSET that keeps most rows or a few, the streamed top-N selection past an
// OFFSET, and a cursor reading the sorted entries; nulls, DESC and ties
// among texts and integers. The answers are PostgreSQL 15's.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

TEST(OrderedCuts, EachCutKeepsTheSortedOrder) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE s (id int, k int, t text)", "[] CREATE TABLE"},
      {"INSERT INTO s SELECT i, i % 4, CASE WHEN i % 9 = 0 THEN NULL ELSE md5((i % 13)::text) || i END "
       "FROM generate_series(1, 40) i",
       "[] INSERT 0 40"},
      {"SELECT string_agg(id::text, ',') FROM (SELECT id FROM s ORDER BY t NULLS FIRST, id DESC OFFSET 3) x",
       "[[9,19,32,6,22,35,11,24,37,20,33,7,17,30,4,12,25,38,1,14,40,15,2,28,21,34,8,13,26,39,10,23,31,5,16,29,3]] "
       "SELECT 1"},
      {"SELECT string_agg(id::text, ',') FROM (SELECT id + 0 AS id FROM s ORDER BY k DESC, t LIMIT 30 OFFSET 2) x",
       "[[11,7,15,39,23,31,3,27,6,22,30,38,14,2,34,26,10,18,37,33,17,25,1,21,13,5,29,9,32,24]] SELECT 1"},
      {"SELECT id + 0 FROM s ORDER BY t DESC LIMIT 3 OFFSET 36", "[[22],[6],[32]] SELECT 3"},
      {"SELECT id FROM s ORDER BY k, t DESC LIMIT 3 OFFSET 30", "[[27],[3],[31]] SELECT 3"},
      {"DECLARE c CURSOR WITH HOLD FOR SELECT id + 0 FROM s ORDER BY t, id", "[] DECLARE CURSOR"},
      {"FETCH 3 FROM c", "[[19],[32],[6]] FETCH 3"},
      {"FETCH 2 FROM c", "[[22],[35]] FETCH 2"},
  });
}

}  // namespace
