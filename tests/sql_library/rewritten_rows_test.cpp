// Scans, index walks and the rows an UPDATE or DELETE matches over a table
// whose versions updates, deletes and a vacuum have rewritten and scattered
// (runs of loaded versions beside rewritten ones, dead ones among them, the
// versions of one command sharing their stamps), read ahead as they are
// walked; last a table that grows under the scan of an INSERT ... SELECT of
// its own rows. The answers are PostgreSQL 15's.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

TEST(RewrittenRows, WalksOverScatteredVersionsAnswerAsPostgres) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE w (id int PRIMARY KEY, v int, t text)", "[] CREATE TABLE"},
      {"INSERT INTO w SELECT i, i % 100, md5(i::text) FROM generate_series(1, 3000) i", "[] INSERT 0 3000"},
      {"UPDATE w SET v = v + 1 WHERE id % 3 = 0", "[] UPDATE 1000"},
      {"DELETE FROM w WHERE id % 11 = 0", "[] DELETE 272"},
      {"VACUUM w", "[] VACUUM"},
      {"UPDATE w SET v = v * 2 WHERE id % 5 = 1", "[] UPDATE 545"},
      {"INSERT INTO w SELECT i, i % 50, md5(i::text) FROM generate_series(3001, 3500) i", "[] INSERT 0 500"},
      {"UPDATE w SET t = upper(t) WHERE id % 7 = 2", "[] UPDATE 461"},
      {"SELECT count(*), sum(v), sum(length(t)) FROM w", "[[3228,174654,103296]] SELECT 1"},
      {"SELECT sum(v) FROM w WHERE id BETWEEN 500 AND 2500", "[[108404]] SELECT 1"},
      {"SELECT id, v FROM w ORDER BY id DESC LIMIT 2 OFFSET 1000", "[[2450,50],[2449,49]] SELECT 2"},
      {"SELECT count(*) FROM w WHERE t LIKE 'A%'", "[[29]] SELECT 1"},
      {"UPDATE w SET v = -v WHERE v > 150", "[] UPDATE 136"},
      {"DELETE FROM w WHERE id % 13 = 4", "[] DELETE 248"},
      {"INSERT INTO w SELECT id + 100000, v, t FROM w", "[] INSERT 0 2980"},
      {"SELECT count(*), sum(v) FROM w", "[[5960,236066]] SELECT 1"},
      {"SELECT count(*) FROM w a JOIN w b ON a.id = b.id + 100000", "[[2980]] SELECT 1"},
  });
}

}  // namespace
