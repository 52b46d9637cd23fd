// Arrays grown or set one element a step in plpgsql (s := s || x,
// s := array_append(s, x), s[i] := x), which the interpreter changes in
// place: each answer must be the one the general road gives for the same
// statements written so that it cannot be changed in place (the array read
// through a second variable, a one-element slice), and the one PostgreSQL
// 15 gave; a value anything else holds must never change.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

struct Road {
  const char* declare;
  const char* in_place;
  const char* general;
  const char* want;  // the notice of s and its dimensions
};

std::string run_road(LibraryEngine& e, const char* declare, const char* body) {
  return answer_with_notices(e, std::string("DO $$ DECLARE ") + declare + "; BEGIN " + body +
                                    "; RAISE NOTICE '% %', s, array_dims(s); END $$");
}

TEST(ProceduralArraySteps, InPlaceAnswersAsTheGeneralRoad) {
  LibraryEngine e;
  // An appending statement is changed in place from its second run on, so
  // each runs in a loop.
  const Road roads[] = {
      {"s int[] := '{}'; t int[]",
       "FOR i IN 1..5 LOOP s := s || i; END LOOP; FOR i IN 6..8 LOOP s := array_append(s, i); END LOOP; "
       "s[10] := 10; s[1] := 0",
       "FOR i IN 1..5 LOOP t := s; s := t || i; END LOOP; FOR i IN 6..8 LOOP t := s; s := array_append(t, i); END LOOP; "
       "s[10:10] := ARRAY[10]; s[1:1] := ARRAY[0]",
       "{0,2,3,4,5,6,7,8,NULL,10} [1:10]"},
      // A null element appended; text[] || NULL is the null array, which adds nothing.
      {"s text[] := '{}'; t text[]",
       "FOR i IN 1..4 LOOP s := s || (ARRAY['a', NULL, 'b', 'c'])[i]; END LOOP; s := s || NULL; "
       "FOR i IN 1..3 LOOP s := array_append(s, i::text); END LOOP; s[9] := 'z'",
       "FOR i IN 1..4 LOOP t := s; s := t || (ARRAY['a', NULL, 'b', 'c'])[i]; END LOOP; t := s; s := t || NULL; "
       "FOR i IN 1..3 LOOP t := s; s := array_append(t, i::text); END LOOP; s[9:9] := ARRAY['z']",
       "{a,NULL,b,c,1,2,3,NULL,z} [1:9]"},
      // A typmod rounds every element stored.
      {"s numeric(4,1)[] := '{}'; t numeric[]",
       "FOR i IN 1..3 LOOP s := s || (i + 0.25); END LOOP; s[5] := 2.35; "
       "FOR i IN 1..3 LOOP s := array_append(s, 9.99); END LOOP",
       "FOR i IN 1..3 LOOP t := s; s := t || (i + 0.25); END LOOP; s[5:5] := ARRAY[2.35]; "
       "FOR i IN 1..3 LOOP t := s; s := array_append(t, 9.99); END LOOP",
       "{1.3,2.3,3.3,NULL,2.4,10.0,10.0,10.0} [1:8]"},
      {"s numeric[] := '{1.5}'; t numeric[]", "FOR i IN 1..3 LOOP s := s || (i * 0.25); END LOOP; s[6] := 1e3",
       "FOR i IN 1..3 LOOP t := s; s := t || (i * 0.25); END LOOP; s[6:6] := ARRAY[1e3]",
       "{1.5,0.25,0.50,0.75,NULL,1000} [1:6]"},
      {"s int[] := '[5:6]={1,2}'; t int[]",
       "FOR i IN 3..5 LOOP s := s || i; END LOOP; s[11] := 9; s[5] := 0; "
       "FOR i IN 1..3 LOOP s := array_append(s, 10 + i); END LOOP",
       "FOR i IN 3..5 LOOP t := s; s := t || i; END LOOP; s[11:11] := ARRAY[9]; s[5:5] := ARRAY[0]; "
       "FOR i IN 1..3 LOOP t := s; s := array_append(t, 10 + i); END LOOP",
       "[5:14]={0,2,3,4,5,NULL,9,11,12,13} [5:14]"},
      {"s int[] := '[5:6]={1,2}'", "FOR i IN REVERSE 4..3 LOOP s[i] := i; END LOOP",
       "FOR i IN REVERSE 4..3 LOOP s[i:i] := ARRAY[i]; END LOOP", "[3:6]={3,4,1,2} [3:6]"},
      {"s int[]; t int[]", "s := s || 1; s := NULL; s[3] := 3; FOR i IN 4..6 LOOP s := s || i; END LOOP",
       "t := s; s := t || 1; s := NULL; s[3:3] := ARRAY[3]; FOR i IN 4..6 LOOP t := s; s := t || i; END LOOP",
       "[3:6]={3,4,5,6} [3:6]"},
      {"s int[] := '{{1,2},{3,4}}'",
       "FOR i IN 1..2 LOOP FOR j IN 1..2 LOOP s[i][j] := s[i][j] * 10 + i; END LOOP; END LOOP; s[1][2] := NULL",
       "FOR i IN 1..2 LOOP FOR j IN 1..2 LOOP s[i:i][j:j] := ARRAY[[s[i][j] * 10 + i]]; END LOOP; END LOOP; "
       "s[1:1][2:2] := '{{NULL}}'",
       "{{11,NULL},{32,42}} [1:2][1:2]"},
      {"s int[] NOT NULL := '{}'; t int[]", "FOR i IN 1..3 LOOP s := s || i; s[i + 3] := i; END LOOP",
       "FOR i IN 1..3 LOOP t := s; s := t || i; s[i + 3:i + 3] := ARRAY[i]; END LOOP", "{1,NULL,NULL,1,2,3} [1:6]"},
      // Elements are converted to the element type first.
      {"s int[] := '{1}'; t int[]",
       "FOR i IN 1..3 LOOP s := array_append(s, (i + 0.6)::int); END LOOP; s[5] := 2.6; s[6] := '7'",
       "FOR i IN 1..3 LOOP t := s; s := array_append(t, (i + 0.6)::int); END LOOP; s[5:5] := ARRAY[2.6]; "
       "s[6:6] := '{7}'",
       "{1,2,3,4,3,7} [1:6]"},
      // Past each size the element list grows at; an SQL statement between
      // the steps.
      {"s int[] := '{}'; t int[]",
       "FOR i IN 1..1000 LOOP s := s || i; PERFORM 1; s[i + 1000] := i; END LOOP; s := s[999:1002]",
       "FOR i IN 1..1000 LOOP t := s; s := t || i; PERFORM 1; s[i + 1000:i + 1000] := ARRAY[i]; END LOOP; "
       "s := s[999:1002]",
       "{NULL,NULL,1,2} [1:4]"},
      // Elements read from the rows a FOR loop walks, a null field among
      // them; the same statements over a record of another shape, whose
      // field stands at another position.
      {"s int[] := '{}'; t int[]; r record",
       "FOR r IN SELECT NULLIF(g, 2) AS g, g * 10 AS h FROM generate_series(1, 3) g LOOP s := s || r.g; "
       "s := array_append(s, r.h); END LOOP; FOR r IN SELECT g FROM generate_series(8, 9) g LOOP s[r.g] := r.g; END LOOP",
       "FOR r IN SELECT NULLIF(g, 2) AS g, g * 10 AS h FROM generate_series(1, 3) g LOOP t := s; s := t || r.g; "
       "t := s; s := array_append(t, r.h); END LOOP; FOR r IN SELECT g FROM generate_series(8, 9) g LOOP "
       "s[r.g:r.g] := ARRAY[r.g]; END LOOP",
       "{1,10,NULL,20,3,30,NULL,8,9} [1:9]"},
      {"s int[] := '{}'; t int[]; r record",
       "FOR k IN 1..2 LOOP FOR r IN EXECUTE CASE k WHEN 1 THEN 'SELECT g, -g AS h FROM generate_series(1, 2) g' "
       "ELSE 'SELECT -g AS h, g * 10 AS g, 0 AS z FROM generate_series(3, 4) g' END LOOP s := s || r.g; "
       "s := array_append(s, r.h); END LOOP; END LOOP",
       "FOR k IN 1..2 LOOP FOR r IN EXECUTE CASE k WHEN 1 THEN 'SELECT g, -g AS h FROM generate_series(1, 2) g' "
       "ELSE 'SELECT -g AS h, g * 10 AS g, 0 AS z FROM generate_series(3, 4) g' END LOOP t := s; s := t || r.g; "
       "t := s; s := array_append(t, r.h); END LOOP; END LOOP",
       "{1,-1,2,-2,30,-3,40,-4} [1:8]"},
      // A query's text column; a FOREACH and a WHILE loop; an expression appended.
      {"s text[] := '{}'; t text[]; r record",
       "FOR r IN SELECT NULLIF(g::text || 'x', '2x') AS w FROM generate_series(1, 3) g LOOP s := s || r.w; END LOOP; "
       "FOR r IN SELECT 'y' || g AS w FROM generate_series(1, 2) g LOOP s := array_append(s, r.w); END LOOP",
       "FOR r IN SELECT NULLIF(g::text || 'x', '2x') AS w FROM generate_series(1, 3) g LOOP t := s; s := t || r.w; "
       "END LOOP; FOR r IN SELECT 'y' || g AS w FROM generate_series(1, 2) g LOOP t := s; s := array_append(t, r.w); "
       "END LOOP",
       "{1x,NULL,3x,y1,y2} [1:5]"},
      {"s int[] := '{}'; t int[]; a int[] := '{4,5,6}'; x int; i int := 1",
       "FOREACH x IN ARRAY a LOOP s := s || x; END LOOP; WHILE i <= 3 LOOP s := s || (i * 2); i := i + 1; END LOOP",
       "FOREACH x IN ARRAY a LOOP t := s; s := t || x; END LOOP; WHILE i <= 3 LOOP t := s; s := t || (i * 2); "
       "i := i + 1; END LOOP",
       "{4,5,6,2,4,6} [1:6]"},
      {"s text[] := '{}'; t text[]",
       "FOR i IN 1..300 LOOP s := s || i::text; s[i] := s[i] || 'x'; END LOOP; s := s[299:]",
       "FOR i IN 1..300 LOOP t := s; s := t || i::text; s[i:i] := ARRAY[s[i] || 'x']; END LOOP; s := s[299:]",
       "{299x,300x} [1:2]"},
  };
  for (const Road& r : roads) {
    EXPECT_EQ(run_road(e, r.declare, r.in_place), "[] DO ! " + std::string(r.want)) << r.in_place;
    EXPECT_EQ(run_road(e, r.declare, r.general), "[] DO ! " + std::string(r.want)) << r.general;
  }
}

// Every error of the general road stays, and a failed step leaves the
// variable as it was.
TEST(ProceduralArraySteps, ErrorsAnswerAsPostgres15) {
  LibraryEngine e;
  run_cases(e, {{"CREATE DOMAIN short_ints AS int[] CHECK (array_length(VALUE, 1) <= 3)", "[] CREATE DOMAIN"}});
  run_cases_with_notices(e, {
      {"DO $$ DECLARE s int[] := '{{1,2},{3,4}}'; BEGIN FOR i IN 1..3 LOOP s := s || 5; END LOOP; END $$",
       "22000 argument must be empty or one-dimensional array"},
      {"DO $$ DECLARE s int[] := '{{1,2},{3,4}}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 3) g LOOP "
       "s := array_append(s, r.g); END LOOP; END $$",
       "22000 argument must be empty or one-dimensional array"},
      {"DO $$ DECLARE s int[] := '{{1,2},{3,4}}'; BEGIN s[3][1] := 5; END $$", "2202E array subscript out of range"},
      {"DO $$ DECLARE s int[] := '{{1,2},{3,4}}'; BEGIN s[1] := 5; END $$", "2202E wrong number of array subscripts"},
      {"DO $$ DECLARE s int[] := '{1,2}'; BEGIN s[1][1] := 5; END $$", "2202E wrong number of array subscripts"},
      {"DO $$ DECLARE s int[] := '{1,2}'; BEGIN s[NULL] := 5; END $$",
       "22004 array subscript in assignment must not be null"},
      {"DO $$ DECLARE s CONSTANT int[] := '{1}'; BEGIN FOR i IN 1..3 LOOP s := s || 2; END LOOP; END $$", "22005 variable \"s\" is declared CONSTANT"},
      {"DO $$ DECLARE s CONSTANT int[] := '{1}'; BEGIN s[1] := 2; END $$", "22005 variable \"s\" is declared CONSTANT"},
      {"DO $$ DECLARE s int[] := '{1}'; BEGIN s[2] := 'x'; END $$", "22P02 invalid input syntax for type integer: \"x\""},
      {"DO $$ DECLARE s varchar(2)[] := '{}'; BEGIN s := s || 'ab'::varchar; s[2] := 'abc'; END $$",
       "22001 value too long for type character varying(2)"},
      // Past the last subscript an int4 names.
      {"DO $$ DECLARE s int[] := '[2147483644:2147483645]={1,2}'; BEGIN FOR i IN 1..3 LOOP s := s || i; END LOOP; END $$",
       "54000 array lower bound is too large: 2147483644"},
      {"DO $$ DECLARE s int[] := '[2147483645:2147483646]={1,2}'; BEGIN s := s || 3; END $$",
       "54000 array lower bound is too large: 2147483645"},
      {"DO $$ DECLARE s int[] := '[2147483645:2147483646]={1,2}'; BEGIN s[2147483647] := 3; END $$",
       "54000 array lower bound is too large: 2147483645"},
      {"DO $$ DECLARE s short_ints := '{}'; BEGIN FOR i IN 1..5 LOOP s := s || i; RAISE NOTICE '%', s; END LOOP; END $$",
       "23514 value for domain short_ints violates check constraint \"short_ints_check\" ! {1} ! {1,2} ! {1,2,3}"},
      {"DO $$ DECLARE s short_ints := '{}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 5) g LOOP "
       "s := s || r.g; RAISE NOTICE '%', s; END LOOP; END $$",
       "23514 value for domain short_ints violates check constraint \"short_ints_check\" ! {1} ! {1,2} ! {1,2,3}"},
      {"DO $$ DECLARE s short_ints := '{1}'; BEGIN s[3] := 3; RAISE NOTICE '%', s; s[4] := 4; END $$",
       "23514 value for domain short_ints violates check constraint \"short_ints_check\" ! {1,NULL,3}"},
      // The failed step changes nothing the handler then sees.
      {"DO $$ DECLARE s int[] := '{1,2}'; BEGIN BEGIN FOR i IN 3..4 LOOP s := s || i; END LOOP; s[5] := 'x'; "
       "EXCEPTION WHEN OTHERS THEN RAISE NOTICE '%', s; END; BEGIN FOR i IN REVERSE 2..0 LOOP s := s || 1 / i; END LOOP; "
       "EXCEPTION WHEN OTHERS THEN RAISE NOTICE '%', s; END; END $$",
       "[] DO ! {1,2,3,4} ! {1,2,3,4,0,1}"},
  });
}

// A value another holder shares (a variable, a stored row, a caller's
// argument, a row already returned, a record, the array a FOREACH walks)
// keeps its elements when the variable's copy changes. Each array is grown
// once before it is shared, so that it is no longer the declaration's
// constant, which is copied anyway.
TEST(ProceduralArraySteps, SharedValuesNeverChange) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE held (n int, a int[])", "[] CREATE TABLE"},
      {"DO $$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..4 LOOP s := s || i; IF i >= 3 THEN "
       "INSERT INTO held VALUES (i, s); END IF; END LOOP; s[1] := 9; END $$",
       "[] DO"},
      {"SELECT n, a::text FROM held ORDER BY n", "[[3,{1,2,3}],[4,{1,2,3,4}]] SELECT 2"},
      {"CREATE FUNCTION grow(a int[]) RETURNS int[] LANGUAGE plpgsql AS $$ BEGIN a := a || 100; a[1] := -1; "
       "RETURN a; END $$",
       "[] CREATE FUNCTION"},
      {"SELECT n, grow(a)::text, a::text FROM held ORDER BY n", "[[3,{-1,2,3,100},{1,2,3}],[4,{-1,2,3,4,100},{1,2,3,4}]] SELECT 2"},
      {"CREATE FUNCTION steps() RETURNS SETOF int[] LANGUAGE plpgsql AS $$ DECLARE s int[] := '{}'; BEGIN "
       "FOR i IN 1..3 LOOP s := s || i; RETURN NEXT s; s[1] := s[1] * 10; RETURN NEXT s; END LOOP; END $$",
       "[] CREATE FUNCTION"},
      {"SELECT s::text FROM steps() s", "[[{1}],[{10}],[{10,2}],[{100,2}],[{100,2,3}],[{1000,2,3}]] SELECT 6"},
      {"CREATE TYPE pair AS (a int[], b int)", "[] CREATE TYPE"},
  });
  run_cases_with_notices(e, {
      {"DO $$ DECLARE s int[] := '{}'; t int[]; BEGIN FOR i IN 1..4 LOOP s := s || i; IF i = 3 THEN t := s; END IF; "
       "END LOOP; s[1] := 0; RAISE NOTICE '% %', s, t; END $$",
       "[] DO ! {0,2,3,4} {1,2,3}"},
      {"DO $$ DECLARE s int[]; t int[] := '{}'; BEGIN FOR i IN 1..4 LOOP t := t || i; IF i = 2 THEN s := t; END IF; "
       "END LOOP; t[2] := 0; RAISE NOTICE '% %', s, t; END $$",
       "[] DO ! {1,2} {1,0,3,4}"},
      {"DO $$ DECLARE s int[] := '{}'; p pair; r record; BEGIN FOR i IN 1..4 LOOP s := s || i; IF i = 2 THEN "
       "p := ROW(s, 1); r := ROW(s); END IF; END LOOP; s[1] := 7; RAISE NOTICE '% % %', p, r, s; END $$",
       "[] DO ! (\"{1,2}\",1) (\"{1,2}\") {7,2,3,4}"},
      {"DO $$ DECLARE s int[] := '{1,2,3}'; x int; BEGIN FOREACH x IN ARRAY s LOOP s := s || x; "
       "s[1] := s[1] + 10; END LOOP; RAISE NOTICE '%', s; END $$",
       "[] DO ! {31,2,3,1,2,3}"},
      // The record a FOR loop walks, and the array it holds, stay as the row gave them.
      {"DO $$ DECLARE s int[]; r record; BEGIN FOR r IN SELECT ARRAY[g, g] AS a, g FROM generate_series(1, 2) g LOOP "
       "s := r.a; FOR i IN 1..3 LOOP s := s || r.g; s[1] := s[1] + 10; END LOOP; s := array_append(s, 0); "
       "RAISE NOTICE '% %', r, s; END LOOP; END $$",
       "[] DO ! (\"{1,1}\",1) {31,1,1,1,1,0} ! (\"{2,2}\",2) {32,2,2,2,2,0}"},
  });
}

}  // namespace
}  // namespace ex
