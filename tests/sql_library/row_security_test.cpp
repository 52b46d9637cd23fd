// Row security as the reading roads apply it: a table scan, a scan with
// WHERE conjuncts and an index join each test every candidate against the
// policies, each row on its own, including policies whose own subquery
// scans another table under its own policy while the outer scan runs.
#include "tests/sql_library/cases.h"

namespace {

using namespace ex;

TEST(RowSecurity, EveryReadingRoadTestsEachRowAgainstThePolicies) {
  LibraryEngine e;
  run_cases(e, {
                   {"CREATE TABLE docs (id int PRIMARY KEY, owner text)", "[] CREATE TABLE"},
                   {"INSERT INTO docs SELECT g, CASE WHEN g % 3 = 0 THEN 'reader' ELSE 'other' END "
                    "FROM generate_series(1, 9) g",
                    "[] INSERT 0 9"},
                   {"CREATE TABLE refs (doc int)", "[] CREATE TABLE"},
                   {"INSERT INTO refs SELECT g FROM generate_series(1, 9) g", "[] INSERT 0 9"},
                   {"CREATE TABLE shares (doc int, who text)", "[] CREATE TABLE"},
                   {"INSERT INTO shares VALUES (1, 'reader'), (2, 'other'), (4, 'reader')", "[] INSERT 0 3"},
                   {"ALTER TABLE docs ENABLE ROW LEVEL SECURITY", "[] ALTER TABLE"},
                   {"ALTER TABLE shares ENABLE ROW LEVEL SECURITY", "[] ALTER TABLE"},
                   {"CREATE POLICY mine ON docs USING (owner = current_user)", "[] CREATE POLICY"},
                   {"CREATE POLICY shared ON docs USING (id IN (SELECT doc FROM shares))", "[] CREATE POLICY"},
                   {"CREATE POLICY to_me ON shares USING (who = current_user)", "[] CREATE POLICY"},
                   {"CREATE ROLE reader", "[] CREATE ROLE"},
                   {"GRANT SELECT ON docs, refs, shares TO reader", "[] GRANT"},
                   {"SET ROLE reader", "[] SET"},
                   // Owned rows 3, 6, 9 and the rows shared with reader, 1 and 4.
                   {"SELECT id FROM docs ORDER BY id", "[[1],[3],[4],[6],[9]] SELECT 5"},
                   {"SELECT id FROM docs WHERE id > 3 ORDER BY id", "[[4],[6],[9]] SELECT 3"},
                   {"SELECT count(*), sum(id) FROM docs", "[[5,23]] SELECT 1"},
                   {"SELECT r.doc, d.owner FROM refs r JOIN docs d ON d.id = r.doc ORDER BY 1",
                    "[[1,other],[3,reader],[4,other],[6,reader],[9,reader]] SELECT 5"},
                   {"SELECT r.doc, d.id FROM refs r LEFT JOIN docs d ON d.id = r.doc WHERE r.doc < 5 ORDER BY 1",
                    "[[1,1],[2,~],[3,3],[4,4]] SELECT 4"},
                   {"RESET ROLE", "[] RESET"},
                   {"SELECT count(*) FROM docs", "[[9]] SELECT 1"},
               });
}

}  // namespace
