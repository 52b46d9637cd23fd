// Geometric calls and range constructors over constants run once a plan run
// and are kept for its
// other rows: each answer below must be the one a call per row gives (a
// call that reads a row or an argument of a function is never kept).
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

TEST(ConstantCalls, GeometricCallsOverConstantsAnswerAsPerRow) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE g (i int, p point)", "[] CREATE TABLE"},
      {"INSERT INTO g SELECT i, point(0.25 * i, 0.25 * i) FROM generate_series(0, 8) i", "[] INSERT 0 9"},
      {"SELECT count(*) FROM g WHERE p <@ box(point(0, 0), point(0.5, 0.5))", "[[3]] SELECT 1"},
      // The same call shape over each row's own value.
      {"SELECT i FROM g WHERE p <@ box(point(0, 0), point(0.25 * i, 0.5)) ORDER BY i", "[[0],[1],[2]] SELECT 3"},
      {"SELECT string_agg((box(point(0, 0), point(i, i)) @> point(1.5, 1.5))::text, ',' ORDER BY i) FROM g",
       "[[false,false,true,true,true,true,true,true,true]] SELECT 1"},
      // Correlated: the inner call reads the outer row.
      {"SELECT i, (SELECT count(*) FROM g h WHERE h.p <@ box(point(0, 0), g.p)) FROM g WHERE i < 3 ORDER BY i",
       "[[0,1],[1,2],[2,3]] SELECT 3"},
      {"CREATE FUNCTION inside(x float8) RETURNS bigint LANGUAGE sql AS "
       "'SELECT count(*) FROM g WHERE p <@ box(point(0, 0), point(x, x))'",
       "[] CREATE FUNCTION"},
      {"SELECT inside(0), inside(1), inside(2)", "[[1,5,9]] SELECT 1"},
      {"SELECT i, inside(0.25 * i) FROM g WHERE i < 3 ORDER BY i", "[[0,1],[1,2],[2,3]] SELECT 3"},
      // A call that fails is not kept: it fails at its row.
      {"SELECT count(*) FROM g WHERE p <@ box(point(0, 0), point(0.5, 0.5)) AND i < 0", "[[0]] SELECT 1"},
      {"SELECT i FROM g WHERE i = 1 AND p <@ box(point(0, 0), point(1.0 / (i - 1), 1))",
       "22012 division by zero"},
  });
}

TEST(ConstantCalls, RangeConstructorsOverConstantsAnswerAsPerRow) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE r (i int, ir int4range)", "[] CREATE TABLE"},
      {"INSERT INTO r SELECT i, int4range(i, i + 3) FROM generate_series(0, 8) i", "[] INSERT 0 9"},
      {"SELECT count(*) FROM r WHERE ir && int4range(2, 4)", "[[4]] SELECT 1"},
      {"SELECT count(*) FROM r WHERE ir <@ int4range(1, 7, '[]')", "[[5]] SELECT 1"},
      {"SELECT count(*) FROM r WHERE int4multirange(int4range(0, 1), int4range(7, 9)) && ir", "[[5]] SELECT 1"},
      // The same constructor over each row's own value.
      {"SELECT i FROM r WHERE ir @> int4range(i + 1, i + 2) ORDER BY i", "[[0],[1],[2],[3],[4],[5],[6],[7],[8]] SELECT 9"},
      {"SELECT string_agg(int4range(i, 6)::text, ',' ORDER BY i) FROM r WHERE i BETWEEN 4 AND 6",
       "[[[4,6),[5,6),empty]] SELECT 1"},
      // Correlated: the inner constructor reads the outer row.
      {"SELECT i, (SELECT count(*) FROM r s WHERE s.ir && int4range(r.i, r.i + 1)) FROM r WHERE i < 3 ORDER BY i",
       "[[0,1],[1,2],[2,3]] SELECT 3"},
      // A constructor that fails is not kept: it fails at its row, and only there.
      {"SELECT count(*) FROM r WHERE i < 0 AND ir && int4range(5, 1)", "[[0]] SELECT 1"},
      {"SELECT i FROM r WHERE i = 1 AND ir && int4range(5, 1)", "22000 range lower bound must be less than or equal to range upper bound"},
      {"SELECT i FROM r WHERE i = 1 AND ir && int4range(1, 2, 'x')", "42601 invalid range bound flags"},
  });
}

}  // namespace
