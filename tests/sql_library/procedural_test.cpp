// plpgsql through the library entry: DO blocks, functions and procedures,
// with the rows, notices and errors PostgreSQL 15 gave for the same
// statements (each table row was run there first).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sql/procedural/limits.h"
#include "tests/support/slowdown.h"
#include "tests/sql_library/cases.h"
#include "value/statement_cancel.h"

namespace ex {
namespace {

// Each table row pairs one statement with the exact answer it must give. A success reads as the
// rows and the command tag, an error as the SQLSTATE and message. A detail follows after " | ",
// and " ! " stands before each notice. An error keeps the notices raised before it: with x = 2,
// CASE x takes the branch for 1, 2 and prints its notice, then the searched CASE finds no true
// branch and no ELSE, which gives "20000 case not found ! one or two". A hint does not show, so
// the row with HINT = 'h' expects just "P1234 bad | d".
TEST(Procedural, DoBlocksAnswerAsPostgres15) {
  // Several tests create a table t, and some create functions under the same names, and expect
  // those CREATEs to succeed. Each test therefore needs an engine of its own with nothing left
  // from another test. Inside a test the rows run in order on the one engine, so a row may depend
  // on what the rows above it stored.
  LibraryEngine e;
  // The one row with a = 1 is what later cases count on. The block that updates it to 2 and then
  // divides by zero must leave it at 1, because entering the handler rolls back the block's work,
  // and the SELECT after it checks that. The lookups for a > 5 and a = 99 need to find nothing,
  // and the ROW_COUNT case needs exactly one row. That case also commits a = 2, so a new case that
  // reads the value 1 has to stand before it.
  run_cases(e, {{"CREATE TABLE t (a int)", "[] CREATE TABLE"}, {"INSERT INTO t VALUES (1)", "[] INSERT 0 1"}});
  // The WHILE case skips even i, so s is 1 + 3 + 5 + 7 + 9 = 25. In the labelled loops i = 1 adds
  // 10, 6 and 2 for 18, then i = 2 with j = 10 makes 38, which is above 30 and leaves both loops
  // at once. OTHERS does not catch a failed ASSERT, so P0004 reaches the caller. RAISE LOG ranks
  // below the default level for clients and is absent from the answer, while INFO is sent. In the
  // last case the innermost OTHERS takes the re-raised error, so 'outer' must not appear.
  run_cases_with_notices(e, {
      {"DO $$ BEGIN RAISE NOTICE 'x = %, y = %', 1, NULL; END $$", "[] DO ! x = 1, y = <NULL>"},
      // The handler sees 22012 and the UPDATE before the error is undone.
      {"DO $$ BEGIN UPDATE t SET a = 2; PERFORM 1/0; EXCEPTION WHEN division_by_zero THEN "
       "RAISE NOTICE 'caught %', SQLSTATE; END $$",
       "[] DO ! caught 22012"},
      {"SELECT a FROM t", "[[1]] SELECT 1"},
      {"DO $$ DECLARE i int := 0; s bigint := 0; BEGIN WHILE i < 10 LOOP i := i + 1; CONTINUE WHEN i % 2 = 0; "
       "s := s + i; END LOOP; RAISE NOTICE 's=%', s; END $$",
       "[] DO ! s=25"},
      {"DO $$ DECLARE s int := 0; BEGIN <<outer>> FOR i IN 1..3 LOOP FOR j IN REVERSE 10..1 BY 4 LOOP "
       "s := s + i * j; EXIT outer WHEN s > 30; END LOOP; END LOOP; RAISE NOTICE '%', s; END $$",
       "[] DO ! 38"},
      {"DO $$ DECLARE x int; BEGIN SELECT a INTO STRICT x FROM t WHERE a > 5; END $$", "P0002 query returned no rows"},
      // An integer FOR sets FOUND to whether it ran.
      {"DO $$ BEGIN FOR i IN 1..3 LOOP END LOOP; RAISE NOTICE '%', FOUND; FOR i IN 2..1 LOOP END LOOP; "
       "RAISE NOTICE '%', FOUND; END $$",
       "[] DO ! t ! f"},
      {"DO $$ DECLARE x int; BEGIN SELECT a INTO x FROM t WHERE a = 99; RAISE NOTICE '% %', x, FOUND; END $$",
       "[] DO ! <NULL> f"},
      {"DO $$ BEGIN RAISE EXCEPTION 'bad' USING DETAIL = 'd', HINT = 'h', ERRCODE = 'P1234'; END $$", "P1234 bad | d"},
      {"DO $$ BEGIN RAISE division_by_zero; EXCEPTION WHEN data_exception THEN "
       "RAISE NOTICE 'class % %', SQLSTATE, SQLERRM; END $$",
       "[] DO ! class 22012 division_by_zero"},
      // Every condition name PostgreSQL knows is caught and raised by name,
      // a class name catching its class.
      {"CREATE FUNCTION forever(n int) RETURNS int AS 'SELECT forever(n + 1)' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"DO $$ BEGIN PERFORM forever(1); EXCEPTION WHEN program_limit_exceeded THEN "
       "RAISE NOTICE 'limit %', SQLSTATE; END $$",
       "[] DO ! limit 54001"},
      {"DO $$ BEGIN PERFORM forever(1); EXCEPTION WHEN statement_too_complex THEN RAISE NOTICE 'exact'; END $$",
       "[] DO ! exact"},
      {"DO $$ BEGIN RAISE lock_not_available; EXCEPTION WHEN object_not_in_prerequisite_state THEN "
       "RAISE NOTICE '% %', SQLSTATE, SQLERRM; END $$",
       "[] DO ! 55P03 lock_not_available"},
      {"DO $$ BEGIN PERFORM 'a' ~ '('; EXCEPTION WHEN invalid_regular_expression THEN RAISE NOTICE 'regex'; END $$",
       "[] DO ! regex"},
      {"DO $$ BEGIN RAISE EXCEPTION 'full' USING ERRCODE = 'disk_full'; END $$", "53100 full"},
      {"DO $$ BEGIN RAISE no_such_condition; END $$", "42704 unrecognized exception condition \"no_such_condition\""},
      {"DO $$ BEGIN BEGIN RAISE SQLSTATE '22012'; EXCEPTION WHEN SQLSTATE '22000' THEN RAISE NOTICE 'no'; END; "
       "EXCEPTION WHEN others THEN RAISE NOTICE 'outer %', SQLSTATE; END $$",
       "[] DO ! outer 22012"},
      {"DO $$ BEGIN ASSERT 1 = 2, 'nope'; EXCEPTION WHEN others THEN RAISE NOTICE 'others'; END $$", "P0004 nope"},
      {"DO $$ BEGIN RAISE; END $$", "0Z002 RAISE without parameters cannot be used outside an exception handler"},
      {"DO $$ BEGIN BEGIN PERFORM 1/0; EXCEPTION WHEN others THEN RAISE; END; END $$", "22012 division by zero"},
      {"DO $$ DECLARE x int NOT NULL := NULL; BEGIN END $$",
       "22004 null value cannot be assigned to variable \"x\" declared NOT NULL"},
      {"DO $$ DECLARE x CONSTANT int := 1; BEGIN x := 2; END $$", "22005 variable \"x\" is declared CONSTANT"},
      {"DO $$ DECLARE x int; BEGIN x := 'abc'; END $$", "22P02 invalid input syntax for type integer: \"abc\""},
      {"DO $$ BEGIN RAISE WARNING 'careful' USING DETAIL = 'why'; RAISE INFO 'info'; RAISE LOG 'log'; END $$",
       "[] DO ! careful | why ! info"},
      {"DO $$ DECLARE x int := 2; BEGIN CASE x WHEN 1, 2 THEN RAISE NOTICE 'one or two'; ELSE RAISE NOTICE 'other'; "
       "END CASE; CASE WHEN x > 5 THEN NULL; END CASE; END $$",
       "20000 case not found ! one or two"},
      {"DO $$ DECLARE n bigint; BEGIN UPDATE t SET a = a + 1; GET DIAGNOSTICS n = ROW_COUNT; "
       "RAISE NOTICE 'rows %', n; END $$",
       "[] DO ! rows 1"},
      {"DO $$ BEGIN RAISE EXCEPTION 'x' USING ERRCODE = 'division_by_zero'; EXCEPTION WHEN division_by_zero THEN "
       "RAISE NOTICE 'by name % %', SQLSTATE, SQLERRM; END $$",
       "[] DO ! by name 22012 x"},
      {"DO LANGUAGE sql $$ SELECT 1 $$", "0A000 language \"sql\" does not support inline code execution"},
      {"DO $$ DECLARE r record; BEGIN SELECT 1, 2 INTO r; RAISE NOTICE '%', r; END $$", "[] DO ! (1,2)"},
      // Nested blocks with handlers: the inner one re-raises, the outer catches.
      {"DO $$ BEGIN BEGIN RAISE syntax_error; EXCEPTION WHEN syntax_error THEN BEGIN RAISE; EXCEPTION "
       "WHEN OTHERS THEN RAISE NOTICE 'inner %', SQLERRM; END; END; EXCEPTION WHEN OTHERS THEN "
       "RAISE NOTICE 'outer'; END $$",
       "[] DO ! inner syntax_error"},
  });
}

// GET STACKED DIAGNOSTICS reads the handled error's detail, hint and the
// names RAISE gave it; RAISE refuses an option given twice.
TEST(Procedural, DiagnosticsAndRaiseOptionsAnswerAsPostgres15) {
  // GET STACKED DIAGNOSTICS is legal only inside a handler, so these bodies open a nested DECLARE
  // block there to get variables for the results. An item that the RAISE did not set reads as the
  // empty string and not as null: the COLUMN_NAME case prints [] where a null would print
  // [<NULL>].
  LibraryEngine e;
  // The duplicate checks depend on what already counts as given. A format string fills MESSAGE, so
  // RAISE NOTICE 'm' USING MESSAGE = 'n' is refused. A condition name or SQLSTATE fills ERRCODE,
  // so naming division_by_zero and also giving ERRCODE = '22012' is refused although both mean the
  // same code. The name does not fill MESSAGE, which is why one USING MESSAGE after it is accepted
  // and a second one is not. The replaced text is also what SQLERRM returns in the handler, while
  // SQLSTATE stays 22012.
  run_cases_with_notices(e, {
      {"DO $$ BEGIN RAISE EXCEPTION 'x' USING DETAIL = 'd', HINT = 'h'; EXCEPTION WHEN others THEN DECLARE a text; "
       "b text; c text; BEGIN GET STACKED DIAGNOSTICS a = PG_EXCEPTION_DETAIL, b = PG_EXCEPTION_HINT, "
       "c = MESSAGE_TEXT; RAISE NOTICE '% % %', a, b, c; END; END $$",
       "[] DO ! d h x"},
      {"DO $$ BEGIN RAISE EXCEPTION USING COLUMN = 'c1', CONSTRAINT = 'k1', DATATYPE = 'd1', TABLE = 't1', "
       "SCHEMA = 's1'; EXCEPTION WHEN others THEN DECLARE a text; b text; c text; d text; e text; BEGIN "
       "GET STACKED DIAGNOSTICS a = COLUMN_NAME, b = CONSTRAINT_NAME, c = PG_DATATYPE_NAME, d = TABLE_NAME, "
       "e = SCHEMA_NAME; RAISE NOTICE '% % % % %', a, b, c, d, e; END; END $$",
       "[] DO ! c1 k1 d1 t1 s1"},
      {"DO $$ BEGIN RAISE EXCEPTION 'x'; EXCEPTION WHEN others THEN DECLARE b text; BEGIN "
       "GET STACKED DIAGNOSTICS b = COLUMN_NAME; RAISE NOTICE '[%]', b; END; END $$",
       "[] DO ! []"},
      {"DO $$ BEGIN RAISE NOTICE 'm' USING MESSAGE = 'n'; END $$", "42601 RAISE option already specified: MESSAGE"},
      {"DO $$ BEGIN RAISE division_by_zero USING ERRCODE = '22012'; END $$",
       "42601 RAISE option already specified: ERRCODE"},
      {"DO $$ BEGIN RAISE EXCEPTION USING DETAIL = 'a', DETAIL = 'b'; END $$",
       "42601 RAISE option already specified: DETAIL"},
      // A condition's text is only the default message, which USING MESSAGE replaces.
      {"DO $$ BEGIN RAISE division_by_zero USING MESSAGE = 'custom' || ' message'; END $$", "22012 custom message"},
      {"DO $$ BEGIN RAISE SQLSTATE '22012' USING MESSAGE = 'substitute', HINT = 'h'; END $$", "22012 substitute"},
      {"DO $$ BEGIN RAISE NOTICE division_by_zero USING MESSAGE = 'nm'; END $$", "[] DO ! nm"},
      {"DO $$ BEGIN RAISE division_by_zero USING MESSAGE = 'one', MESSAGE = 'two'; END $$",
       "42601 RAISE option already specified: MESSAGE"},
      {"DO $$ BEGIN RAISE division_by_zero USING MESSAGE = 'caught'; EXCEPTION WHEN division_by_zero THEN "
       "RAISE NOTICE '% %', SQLSTATE, SQLERRM; END $$",
       "[] DO ! 22012 caught"},
  });
}

// Faults mended: a body cannot forge the engine's own codes, and an integer
// FOR variable stays an int4.
TEST(Procedural, RaiseCodesAndIntegerLoopsAreChecked) {
  // Two kinds of check meet here. A code written after SQLSTATE must be five digits or upper-case
  // letters and is refused with 42601 when the body is compiled: the block that holds only NULL
  // raises nothing, yet its handler's '#wait' is reported. An ERRCODE option is an expression, so
  // its value is looked up when the RAISE runs, and an unknown one gives 42704. That is an
  // ordinary error raised inside the block, so WHEN others can catch it.
  LibraryEngine e;
  // This helper's answers leave notices out, so the case that prints 'caught' expects a plain "[]
  // DO", which shows just that the handler absorbed the error. For the loops, the bound 2147483648
  // is one past the int4 maximum and fails with 22003. The range 2147483646..2147483647 has to run
  // twice and stop: stepping the counter once more before testing for the end would overflow on a
  // loop that is valid.
  run_cases(e, {
      {"DO $$ BEGIN RAISE EXCEPTION USING ERRCODE = '#wait'; END $$", "42704 unrecognized exception condition \"#wait\""},
      {"DO $$ BEGIN RAISE EXCEPTION 'boom' USING ERRCODE = 'nosuch'; END $$",
       "42704 unrecognized exception condition \"nosuch\""},
      {"DO $$ BEGIN RAISE nosuch_condition; END $$", "42704 unrecognized exception condition \"nosuch_condition\""},
      {"DO $$ BEGIN RAISE SQLSTATE '2201x'; END $$", "42601 invalid SQLSTATE code at or near \"'2201x'\""},
      {"DO $$ BEGIN NULL; EXCEPTION WHEN SQLSTATE '#wait' THEN NULL; END $$",
       "42601 invalid SQLSTATE code at or near \"'#wait'\""},
      {"DO $$ BEGIN RAISE EXCEPTION USING ERRCODE = '#wait'; EXCEPTION WHEN others THEN "
       "RAISE NOTICE 'caught'; END $$",
       "[] DO"},
      {"DO $$ BEGIN FOR i IN 1..2147483648 LOOP END LOOP; END $$", "22003 integer out of range"},
      {"DO $$ BEGIN FOR i IN 2147483646..2147483647 LOOP END LOOP; END $$", "[] DO"},
      {"DO $$ BEGIN FOR i IN 1..3 BY 0 LOOP END LOOP; END $$", "22023 BY value of FOR loop must be greater than zero"},
  });
}

// EXECUTE sees only its USING values, never the body's variables, and
// leaves FOUND alone; FOREACH walks elements or SLICE sub-arrays.
TEST(Procedural, ExecuteAndForeachAnswerAsPostgres15) {
  // EXECUTE plans its string apart from the body, so x in 'SELECT x' is looked up as a column and
  // fails although the body declares x. Parameters are numbered from the USING list, so $2 with a
  // single value does not exist, whether the command is a query or an UPDATE.
  LibraryEngine e;
  // The cases share these two rows, and their order matters. With 1 and 2 stored, the count for a
  // > 1 is 1 and the first row by descending a is 2. The UPDATE that adds 10 then turns them into
  // 11 and 12. The SELECT further down expects those values, which also shows that the UPDATE with
  // the missing $2 changed nothing.
  run_cases(e, {{"CREATE TABLE t (a int)", "[] CREATE TABLE"}, {"INSERT INTO t VALUES (1), (2)", "[] INSERT 0 2"}});
  // The UPDATE through EXECUTE touches two rows, so ROW_COUNT is 2 while FOUND keeps its initial
  // false. Without STRICT, INTO takes the first row and drops surplus columns, so 'SELECT 1, 2'
  // gives 1. FOREACH visits a two-dimensional array element by element in storage order: s goes 1,
  // 12, 123, 1234. SLICE 2 on a two-dimensional array hands over the whole array with its own
  // bounds. In the labelled loop 'a' is skipped, NULL = 'a' is not true so the null is printed,
  // and EXIT ends the loop before 'c'.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE n int; BEGIN EXECUTE 'SELECT count(*) FROM ' || quote_ident('t') || ' WHERE a > $1' "
       "INTO n USING 1; RAISE NOTICE 'n=%', n; END $$",
       "[] DO ! n=1"},
      {"DO $$ DECLARE n int; BEGIN EXECUTE 'SELECT a FROM ' || quote_ident('t') || ' WHERE a = $1' "
       "INTO STRICT n USING 5; END $$",
       "P0002 query returned no rows"},
      {"DO $$ DECLARE n int; BEGIN EXECUTE 'SELECT a FROM t' INTO STRICT n; END $$",
       "P0003 query returned more than one row"},
      {"DO $$ DECLARE n int; BEGIN EXECUTE 'SELECT a FROM t ORDER BY a DESC' INTO n; RAISE NOTICE 'first %', n; "
       "END $$",
       "[] DO ! first 2"},
      {"DO $$ DECLARE c bigint; BEGIN EXECUTE 'UPDATE t SET a = a + $1' USING 10; GET DIAGNOSTICS c = ROW_COUNT; "
       "RAISE NOTICE 'rows % found %', c, FOUND; END $$",
       "[] DO ! rows 2 found f"},
      {"DO $$ DECLARE x text; BEGIN EXECUTE 'SELECT $1 || $2' INTO x USING 'a', 2; RAISE NOTICE '%', x; END $$",
       "[] DO ! a2"},
      {"DO $$ DECLARE x int; BEGIN EXECUTE 'SELECT 1, 2' INTO x; RAISE NOTICE '%', x; END $$", "[] DO ! 1"},
      {"DO $$ BEGIN EXECUTE NULL; END $$", "22004 query string argument of EXECUTE is null"},
      {"DO $$ DECLARE x int := 3; BEGIN EXECUTE 'SELECT x'; END $$", "42703 column \"x\" does not exist"},
      {"DO $$ DECLARE x int; BEGIN EXECUTE 'SELECT $2' INTO x USING 1; END $$", "42P02 there is no parameter $2"},
      {"DO $$ BEGIN EXECUTE 'UPDATE t SET a = $2' USING 1; END $$", "42P02 there is no parameter $2"},
      {"SELECT a FROM t ORDER BY a", "[[11],[12]] SELECT 2"},
      {"DO $$ BEGIN EXECUTE 'SELEC 1'; END $$", "42601 syntax error at or near \"SELEC\""},
      {"DO $$ DECLARE s int := 0; x int; BEGIN FOREACH x IN ARRAY ARRAY[[1,2],[3,4]] LOOP s := s * 10 + x; "
       "END LOOP; RAISE NOTICE '%', s; END $$",
       "[] DO ! 1234"},
      {"DO $$ DECLARE x int[]; BEGIN FOREACH x SLICE 1 IN ARRAY '{{1,2},{3,4}}'::int[] LOOP RAISE NOTICE '%', x; "
       "END LOOP; END $$",
       "[] DO ! {1,2} ! {3,4}"},
      {"DO $$ DECLARE x int[]; BEGIN FOREACH x SLICE 2 IN ARRAY '[0:1][2:3]={{1,2},{3,4}}'::int[] LOOP "
       "RAISE NOTICE '%', x; END LOOP; END $$",
       "[] DO ! [0:1][2:3]={{1,2},{3,4}}"},
      {"DO $$ DECLARE x text; BEGIN <<l>> FOREACH x IN ARRAY ARRAY['a',NULL,'c'] LOOP CONTINUE l WHEN x = 'a'; "
       "RAISE NOTICE '%', x; EXIT WHEN x IS NULL; END LOOP; END $$",
       "[] DO ! <NULL>"},
      {"DO $$ DECLARE x int; n int := 0; BEGIN FOREACH x IN ARRAY '{}'::int[] LOOP n := n + 1; END LOOP; "
       "RAISE NOTICE '%', n; END $$",
       "[] DO ! 0"},
      {"DO $$ DECLARE x int[]; BEGIN FOREACH x SLICE 3 IN ARRAY '{{1,2},{3,4}}'::int[] LOOP END LOOP; END $$",
       "2202E slice dimension (3) is out of the valid range 0..2"},
      // An untyped literal is text here, as in PostgreSQL 15.
      {"DO $$ DECLARE x int[]; BEGIN FOREACH x SLICE 3 IN ARRAY '{{1,2},{3,4}}' LOOP END LOOP; END $$",
       "42804 FOREACH expression must yield an array, not type text"},
      {"DO $$ DECLARE x int; BEGIN FOREACH x IN ARRAY NULL::int[] LOOP END LOOP; END $$",
       "22004 FOREACH expression must not be null"},
      {"DO $$ DECLARE x int; BEGIN FOREACH x IN ARRAY 5 LOOP END LOOP; END $$",
       "42804 FOREACH expression must yield an array, not type integer"},
      {"DO $$ DECLARE x int; BEGIN FOREACH x SLICE 1 IN ARRAY ARRAY[1,2] LOOP END LOOP; END $$",
       "42804 FOREACH ... SLICE loop variable must be of an array type"},
      {"DO $$ DECLARE x int[]; BEGIN FOREACH x IN ARRAY ARRAY[1,2] LOOP END LOOP; END $$",
       "42804 FOREACH loop variable must not be of an array type"},
      {"DO $$ DECLARE x int; BEGIN FOREACH x IN ARRAY ARRAY['1','x'] LOOP END LOOP; END $$",
       "22P02 invalid input syntax for type integer: \"x\""},
      {"DO $$ BEGIN FOREACH nosuch IN ARRAY ARRAY[1] LOOP END LOOP; END $$",
       "42601 loop variable of FOREACH must be a known variable or list of variables"},
  });
}

// a[i] := v, slices and jsonb subscripts build a new value: a copy taken
// before keeps the old one; the errors are PostgreSQL 15's.
TEST(Procedural, SubscriptedAssignmentAnswersAsPostgres15) {
  // An assignment outside the current bounds extends the array and fills the gap with nulls: {1,2}
  // with a[1] := 5 and a[4] := 9 becomes {5,2,NULL,9}. A null array starts at the subscript that
  // is written, so a[3] := 1 gives bounds [3:3] and array_lower returns 3. The case with b := a
  // guards against shared storage, since writing a[1] in place would change b too.
  LibraryEngine e;
  // The composite type has to exist before the body that declares a variable of it is compiled.
  // Its array field x lets r.x[2] := 7 combine a field step and a subscript step: the new array
  // {1,7} is stored back into the row, and y keeps its value.
  run_cases(e, {{"CREATE TYPE pr AS (x int[], y text)", "[] CREATE TYPE"}});
  // For jsonb the subscript decides what a null variable turns into: the integer 0 makes an array,
  // the text 'k' makes an object. Missing levels are created on the way, so j['c']['d'] first
  // makes an object under c. Assigning SQL NULL stores a JSON null under the key and does not make
  // the variable null. A slice needs a source with enough elements, so '{}' into a[1:1] is an
  // error, and with an empty target an omitted bound cannot be taken from the array, so both must
  // be written.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE a int[] := '{1,2}'; BEGIN a[1] := 5; a[4] := 9; RAISE NOTICE '%', a; END $$",
       "[] DO ! {5,2,NULL,9}"},
      {"DO $$ DECLARE a int[] := '{1,2,3}'; BEGIN a[2:3] := '{7,8}'; RAISE NOTICE '%', a; END $$", "[] DO ! {1,7,8}"},
      {"DO $$ DECLARE a int[]; BEGIN a[3] := 1; RAISE NOTICE '% %', a, array_lower(a, 1); END $$",
       "[] DO ! [3:3]={1} 3"},
      {"DO $$ DECLARE a text[] := '{{a,b},{c,d}}'; BEGIN a[2][1] := 'z'; RAISE NOTICE '%', a; END $$",
       "[] DO ! {{a,b},{z,d}}"},
      {"DO $$ DECLARE a int[] := '{1,2}'; b int[]; BEGIN b := a; a[1] := 9; RAISE NOTICE '% %', a, b; END $$",
       "[] DO ! {9,2} {1,2}"},
      {"DO $$ DECLARE r pr := ROW('{1,2}', 'q'); BEGIN r.x[2] := 7; RAISE NOTICE '%', r; END $$",
       "[] DO ! (\"{1,7}\",q)"},
      {"DO $$ DECLARE j jsonb := '{\"a\":1}'; BEGIN j['b'] := '2'; j['c']['d'] := '\"x\"'; RAISE NOTICE '%', j; "
       "END $$",
       "[] DO ! {\"a\": 1, \"b\": 2, \"c\": {\"d\": \"x\"}}"},
      {"DO $$ DECLARE j jsonb; BEGIN j[0] := '1'; RAISE NOTICE '%', j; END $$", "[] DO ! [1]"},
      {"DO $$ DECLARE j jsonb; BEGIN j['k'] := NULL; RAISE NOTICE '%', j; END $$", "[] DO ! {\"k\": null}"},
      {"DO $$ DECLARE a int[] := '{}'; BEGIN a[:2] := '{7}'; END $$",
       "2202E array slice subscript must provide both boundaries | When assigning to a slice of an empty array value, "
       "slice boundaries must be fully specified."},
      {"DO $$ DECLARE a int[] := '{1}'; i int; BEGIN a[i] := 1; END $$",
       "22004 array subscript in assignment must not be null"},
      {"DO $$ DECLARE a int := 1; BEGIN a[1] := 1; END $$",
       "42804 cannot subscript type integer because it does not support subscripting"},
      {"DO $$ DECLARE a int[] := '{1}'; BEGIN a[1] := 'x'; END $$", "22P02 invalid input syntax for type integer: \"x\""},
      {"DO $$ DECLARE a CONSTANT int[] := '{1}'; BEGIN a[1] := 2; END $$", "22005 variable \"a\" is declared CONSTANT"},
      {"DO $$ DECLARE a int[] := '{1,2}'; BEGIN a[1:1] := '{}'; END $$", "2202E source array too small"},
  });
}

// Record and row variables: whole rows from INTO and FOR, fields read in
// SQL and assigned in place, each value converted to the field's type.
TEST(Procedural, RecordsAndQueryLoopsAnswerAsPostgres15) {
  // A record has no fields until a row is assigned, so reading or writing r.a before that is
  // 55000, while a wrong field name on a filled record is 42703. A row variable of a table type
  // knows its fields from the start: r.a reads as null, the whole variable prints as <NULL>, and
  // after r.a := 4 it prints as (4,). Assigning NULL to it afterwards makes the whole row null
  // again and leaves its fields readable.
  LibraryEngine e;
  // The null in the third row is there for its two printed forms: <NULL> when the field is a RAISE
  // argument, and nothing after the comma when the whole row is printed, as in "last (3,)". That
  // notice also shows that the loop variable keeps the last row after the loop ends.
  run_cases(e, {{"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
                {"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, NULL)", "[] INSERT 0 3"}});
  // In the inserting loop the three rows a = 1, 2, 3 add 11, 12 and 13, so the count is 6. A loop
  // that saw its own inserts would go on past that. The closing DELETE removes a > 10 and so gives
  // the later cases their three rows back. FOUND is false after a loop over no rows and true after
  // one that visited a row, even when EXIT left it early. Values are converted to the field types
  // one by one: '5' and 6 go into an int and a text field as (5,6), and 'q' fails on the int
  // field.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE r record; BEGIN FOR r IN SELECT a, b FROM t ORDER BY a LOOP RAISE NOTICE '% %', r.a, r.b; "
       "END LOOP; RAISE NOTICE 'last %', r; END $$",
       "[] DO ! 1 x ! 2 y ! 3 <NULL> ! last (3,)"},
      {"DO $$ DECLARE x int; y text; BEGIN FOR x, y IN SELECT a, b FROM t WHERE a < 3 ORDER BY a LOOP "
       "RAISE NOTICE '%-%', x, y; END LOOP; END $$",
       "[] DO ! 1-x ! 2-y"},
      {"DO $$ DECLARE r record; BEGIN FOR r IN EXECUTE 'SELECT a FROM t WHERE a > $1 ORDER BY a' USING 1 LOOP "
       "RAISE NOTICE '%', r.a; END LOOP; END $$",
       "[] DO ! 2 ! 3"},
      {"DO $$ DECLARE r record; BEGIN FOR r IN SELECT * FROM t WHERE false LOOP END LOOP; RAISE NOTICE '%', FOUND; "
       "FOR r IN SELECT * FROM t LOOP EXIT; END LOOP; RAISE NOTICE '%', FOUND; END $$",
       "[] DO ! f ! t"},
      // The rows are read before the first iteration: the loop's inserts are not visited.
      {"DO $$ DECLARE r record; BEGIN FOR r IN SELECT a FROM t ORDER BY a LOOP INSERT INTO t VALUES (r.a + 10, 'n'); "
       "END LOOP; RAISE NOTICE '%', (SELECT count(*) FROM t); DELETE FROM t WHERE a > 10; END $$",
       "[] DO ! 6"},
      {"DO $$ DECLARE r record; BEGIN FOR r IN SELECT a FROM t ORDER BY a LOOP CONTINUE WHEN r.a = 1; "
       "RAISE NOTICE '%', r.a; END LOOP; END $$",
       "[] DO ! 2 ! 3"},
      {"DO $$ DECLARE r record; BEGIN FOR r IN EXECUTE NULL LOOP END LOOP; END $$",
       "22004 query string argument of EXECUTE is null"},
      {"DO $$ DECLARE i int; BEGIN FOR i IN SELECT 'a' LOOP END LOOP; END $$",
       "22P02 invalid input syntax for type integer: \"a\""},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN SELECT * INTO r FROM t WHERE a = 2; RAISE NOTICE '% %', r.a, r.b; "
       "r.b := 'z'; RAISE NOTICE '%', r; END $$",
       "[] DO ! 2 y ! (2,z)"},
      {"DO $$ DECLARE x t.a%TYPE := '7'; y x%TYPE := 8; BEGIN RAISE NOTICE '% %', x, y + 0.5; END $$",
       "[] DO ! 7 8.5"},
      {"DO $$ DECLARE x t.nope%TYPE; BEGIN END $$", "42601 syntax error at or near \"%\""},
      {"DO $$ DECLARE x nosuch%ROWTYPE; BEGIN END $$", "42P01 relation \"nosuch\" does not exist"},
      {"DO $$ DECLARE x q%TYPE; BEGIN END $$", "42601 syntax error at or near \"%\""},
      {"DO $$ DECLARE r record; BEGIN RAISE NOTICE '%', r.a; END $$",
       "55000 record \"r\" is not assigned yet | The tuple structure of a not-yet-assigned record is indeterminate."},
      {"DO $$ DECLARE r record; BEGIN r.a := 1; END $$",
       "55000 record \"r\" is not assigned yet | The tuple structure of a not-yet-assigned record is indeterminate."},
      {"DO $$ DECLARE r record; BEGIN SELECT 1 AS a INTO r; RAISE NOTICE '%', r.b; END $$",
       "42703 record \"r\" has no field \"b\""},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN r.zz := 1; END $$", "42703 record \"r\" has no field \"zz\""},
      // A row variable takes a row by position: surplus fields dropped, missing ones null.
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN r := ROW(1, 'a', 3); RAISE NOTICE '%', r; r := ROW(1); "
       "RAISE NOTICE '%', r; END $$",
       "[] DO ! (1,a) ! (1,)"},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN r.a := 'abc'; END $$", "22P02 invalid input syntax for type integer: \"abc\""},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN SELECT '5', 6 INTO r; RAISE NOTICE '%', r; END $$", "[] DO ! (5,6)"},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN SELECT 'q', 6 INTO r; END $$",
       "22P02 invalid input syntax for type integer: \"q\""},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN RAISE NOTICE '% %', r.a, r; r.a := 4; RAISE NOTICE '%', r; END $$",
       "[] DO ! <NULL> <NULL> ! (4,)"},
      {"DO $$ DECLARE r record; BEGIN r := ROW(1, 'x'); RAISE NOTICE '% %', r.f1, r; END $$", "[] DO ! 1 (1,x)"},
      {"DO $$ DECLARE r record; s record; BEGIN SELECT 1 AS k, 'v' AS w INTO r; s := r; "
       "RAISE NOTICE '% %', s.w, s; END $$",
       "[] DO ! v (1,v)"},
      {"DO $$ DECLARE r record; BEGIN r := 5; END $$", "42804 cannot assign non-composite value to a record variable"},
      {"DO $$ DECLARE r t%ROWTYPE; BEGIN SELECT 1, 'k' INTO r; r := NULL; RAISE NOTICE '[%] %', r, r.b IS NULL; END $$",
       "[] DO ! [<NULL>] t"},
  });
}

// A row RETURNed as a composite result, or added to a set by RETURN NEXT
// or RETURN QUERY, must match the result's fields in number and type, as
// PostgreSQL compares them (no conversion).
TEST(Procedural, ReturnedRowsMatchTheResultType) {
  // The functions are created without complaint and fail when they are called, because the type of
  // the row is compared at the moment it is returned. RETURN of a composite and RETURN NEXT share
  // one message text, and RETURN QUERY has its own, "structure of query does not match function
  // result type". The detail after it has the same form in both.
  LibraryEngine e;
  // Columns are compared from the left. r1 returns ROW(1), whose integer fits column 1, so the
  // missing second column is what gets reported. r4 returns a pp, which differs in count as well,
  // but its integer against bigint in column 1 is named first. s2 fails because a plain 1 is an
  // integer and is not widened to bigint. s5 casts it and passes; its 'a' needs no cast, since an
  // untyped literal in a query's select list becomes text.
  run_cases(e, {
      {"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
      {"CREATE FUNCTION r3() RETURNS t AS $$ BEGIN RETURN ROW(1::bigint, 'x'::text); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT r3()",
       "42804 returned record type does not match expected record type | Returned type bigint does not match "
       "expected type integer in column 1."},
      {"CREATE FUNCTION r1() RETURNS t AS $$ BEGIN RETURN ROW(1); END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT r1()",
       "42804 returned record type does not match expected record type | Number of returned columns (1) does not "
       "match expected column count (2)."},
      // A type that differs is named before a count that differs.
      {"CREATE TYPE pq AS (x bigint, y text)", "[] CREATE TYPE"},
      {"CREATE TYPE pp AS (x int)", "[] CREATE TYPE"},
      {"CREATE FUNCTION r4() RETURNS pq AS $$ DECLARE r pp; BEGIN r.x := 3; RETURN r; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT r4()",
       "42804 returned record type does not match expected record type | Returned type integer does not match "
       "expected type bigint in column 1."},
      // The rows of RETURN NEXT and RETURN QUERY are compared as well.
      {"CREATE FUNCTION s1() RETURNS SETOF pq AS $$ BEGIN RETURN NEXT ROW('a'::text, 1); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM s1()",
       "42804 returned record type does not match expected record type | Returned type text does not match "
       "expected type bigint in column 1."},
      {"CREATE FUNCTION s2() RETURNS SETOF pq AS $$ BEGIN RETURN QUERY SELECT 1, 'a'; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM s2()",
       "42804 structure of query does not match function result type | Returned type integer does not match "
       "expected type bigint in column 1."},
      {"CREATE FUNCTION s3(OUT k int, OUT v text) RETURNS SETOF record AS $$ BEGIN RETURN QUERY SELECT 1, 'a', 2; "
       "END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM s3()",
       "42804 structure of query does not match function result type | Number of returned columns (3) does not "
       "match expected column count (2)."},
      {"CREATE FUNCTION s4() RETURNS SETOF int AS $$ BEGIN RETURN QUERY SELECT 'a'::text; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM s4()",
       "42804 structure of query does not match function result type | Returned type text does not match expected "
       "type integer in column 1."},
      {"CREATE FUNCTION s5() RETURNS SETOF pq AS $$ BEGIN RETURN QUERY SELECT 1::bigint, 'a'; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM s5()", "[[1,a]] SELECT 1"},
  });
}

// A composite or record result is one value where a call is an
// expression, and its fields where FROM reads it with a column definition
// list (each row's own types for a set of record).
TEST(Procedural, CompositeResultsAnswerAsPostgres15) {
  // The rq and rq2 pair shows where conversion happens. RETURN compares types strictly, so rq has
  // to cast 'x' to text inside its ROW. In rq2 the assignment to v converts the untyped literal to
  // the field's type, and the variable that is returned already has the right one. Called as an
  // expression, both print as the single value (1,x).
  LibraryEngine e;
  // rr and sr give rows of different shape depending on k: three integers when k is above 1,
  // otherwise integer, numeric and text. Nothing in the function's declaration tells FROM which
  // one comes, so the caller's AS list must describe it, and each shape is read with its own list.
  // The expression form rr(2) needs no list because it yields one composite value. A RETURN of the
  // scalar 1 from a function that returns record fails with 42804 at the call, while RETURN NULL
  // gives a null composite.
  run_cases(e, {
      {"CREATE TABLE tq (a int, b text)", "[] CREATE TABLE"},
      {"CREATE FUNCTION rq() RETURNS tq AS $$ BEGIN RETURN ROW(1, 'x'::text); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT rq(), rq() IS NULL", "[[(1,x),f]] SELECT 1"},
      {"CREATE TYPE ct2 AS (a int, b text)", "[] CREATE TYPE"},
      {"CREATE FUNCTION rq2() RETURNS ct2 AS $$ DECLARE v ct2; BEGIN v := (1, 'x'); RETURN v; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT rq2()", "[[(1,x)]] SELECT 1"},
      {"CREATE FUNCTION rr(k int) RETURNS record AS $$ DECLARE r record; BEGIN IF k > 1 THEN SELECT INTO r 5, 10, 15; "
       "ELSE SELECT INTO r 50, 5::numeric, 'xxx'::text; END IF; RETURN r; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT rr(2)", "[[(5,10,15)]] SELECT 1"},
      {"SELECT * FROM rr(2) AS (a int, b int, c int)", "[[5,10,15]] SELECT 1"},
      {"SELECT * FROM rr(1) AS (a int, b numeric, c text)", "[[50,5,xxx]] SELECT 1"},
      {"CREATE FUNCTION sr(k int) RETURNS SETOF record AS $$ DECLARE r record; BEGIN IF k > 1 THEN "
       "SELECT INTO r 5, 10, 15; ELSE SELECT INTO r 50, 5::numeric, 'xxx'::text; END IF; RETURN NEXT r; "
       "RETURN NEXT r; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM sr(2) AS (a int, b int, c int)", "[[5,10,15],[5,10,15]] SELECT 2"},
      {"SELECT * FROM sr(1) AS (a int, b numeric, c text)", "[[50,5,xxx],[50,5,xxx]] SELECT 2"},
      {"CREATE FUNCTION cr() RETURNS record AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT cr()", "42804 cannot return non-composite value from function returning composite type"},
      {"CREATE FUNCTION cn() RETURNS ct2 AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT cn() IS NULL", "[[t]] SELECT 1"},
  });
}

// RETURN NEXT and RETURN QUERY fill a set-returning function's rows, read
// in FROM.
TEST(Procedural, SetReturningFunctionsAnswerAsPostgres15) {
  // Rows gathered by RETURN NEXT and RETURN QUERY go to one result in the order the statements
  // run. For tb(2) the loop adds (1,v1) and (2,v2), then the dynamic query adds (2 * 10, e).
  // RETURN NEXT without an expression takes the current values of the TABLE columns k and v, so
  // the body assigns them before each call. The bare RETURN ends the body without dropping those
  // rows.
  LibraryEngine e;
  // The notices are compared here because two cases turn on them. 'not here' stands after RETURN
  // in tb and must not show up, and si reports that RETURN QUERY sets FOUND. RETURN NEXT converts
  // a scalar to the element type: '2' becomes the integer 2, and 5 becomes a numeric, so sn * 1.5
  // is 7.5. In cnt the query adds 1 and 2, ROW_COUNT is 2 and is added as a third row, giving 1,
  // 2, 2 once sorted. A body that returns nothing yields zero rows and not a null row.
  run_cases_with_notices(e, {
      {"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 'x'), (2, 'y')", "[] INSERT 0 2"},
      {"CREATE FUNCTION st() RETURNS SETOF t AS $$ DECLARE r t; BEGIN FOR r IN SELECT * FROM t ORDER BY a LOOP "
       "RETURN NEXT r; END LOOP; RETURN QUERY SELECT 9, 'q'; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM st()", "[[1,x],[2,y],[9,q]] SELECT 3"},
      // A set of a composite type scans as its attributes.
      {"CREATE TYPE pair AS (p int, q text)", "[] CREATE TYPE"},
      {"CREATE FUNCTION hs() RETURNS SETOF pair AS $$ DECLARE r pair; BEGIN r.p := 1; r.q := 'z'; RETURN NEXT r; "
       "RETURN QUERY SELECT 3, 'v'; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM hs()", "[[1,z],[3,v]] SELECT 2"},
      {"SELECT q FROM hs() WHERE p = 3", "[[v]] SELECT 1"},
      {"CREATE FUNCTION tb(n int) RETURNS TABLE (k int, v text) AS $$ BEGIN FOR i IN 1..n LOOP k := i; "
       "v := 'v' || i; RETURN NEXT; END LOOP; RETURN QUERY EXECUTE 'SELECT $1 * 10, ''e''' USING n; RETURN; "
       "RAISE NOTICE 'not here'; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM tb(2)", "[[1,v1],[2,v2],[20,e]] SELECT 3"},
      {"SELECT k FROM tb(1) WHERE v = 'e'", "[[10]] SELECT 1"},
      {"CREATE FUNCTION si() RETURNS SETOF int AS $$ BEGIN RETURN NEXT 1; RETURN NEXT '2'; "
       "RETURN QUERY SELECT a FROM t ORDER BY a; RAISE NOTICE 'found %', FOUND; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM si()", "[[1],[2],[1],[2]] SELECT 4 ! found t"},
      {"CREATE FUNCTION empty() RETURNS SETOF int AS $$ BEGIN END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT * FROM empty()", "[] SELECT 0"},
      {"CREATE FUNCTION cnt() RETURNS SETOF int AS $$ DECLARE n int; BEGIN RETURN QUERY SELECT a FROM t; "
       "GET DIAGNOSTICS n = ROW_COUNT; RETURN NEXT n; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM cnt() ORDER BY 1", "[[1],[2],[2]] SELECT 3"},
      {"CREATE FUNCTION sn() RETURNS SETOF numeric AS $$ BEGIN RETURN NEXT 5; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT sn * 1.5 FROM sn()", "[[7.5]] SELECT 1"},
      {"CREATE FUNCTION rn() RETURNS int AS $$ BEGIN RETURN NEXT 1; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT rn()", "42804 cannot use RETURN NEXT in a non-SETOF function"},
      {"CREATE FUNCTION rq() RETURNS int AS $$ BEGIN RETURN QUERY SELECT 1; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT rq()", "42804 cannot use RETURN QUERY in a non-SETOF function"},
  });
}

// A RETURN that the routine's result leaves no room for, or a bare one where
// a value is owed, is refused when the routine is made, as PostgreSQL's
// compiler does: run, each would answer with a null or drop its value.
TEST(Procedural, ReturnsTheResultHasNoRoomForAreRefusedAtCreate) {
  // The errors appear on the CREATE itself, so the functions that are refused are not called.
  // Every RETURN in a body is examined, not just the first or a reachable one: a8 has a valid
  // RETURN 1 and is refused for the second RETURN, whose comment counts as blank space. The query
  // on pg_proc then checks that no name from a1 to a14 was stored, so a refused CREATE leaves
  // nothing behind.
  LibraryEngine e;
  // Functions and procedures get this same text once they have an OUT or INOUT parameter. For a
  // procedure it takes precedence over the procedure's own message: a3 has an INOUT parameter and
  // gets this one, while a5 has none and gets 42601.
  const char* const kWithOut = "42804 RETURN cannot have a parameter in function with OUT parameters";
  // Which message applies depends on the kind of result. A set refuses RETURN with a value, and
  // TABLE columns count as OUT parameters for RETURN NEXT: a7 and a10 have the same result, yet
  // one is told about the set and the other about OUT parameters. A DO block and an event_trigger
  // function are treated as returning void, while a trigger function owes a value, so its bare
  // RETURN is refused. Among the accepted ones, b1(1) is 2, b2 gives the empty void value and
  // b6(4) is 8, which reads as [[2,,8]].
  run_cases(e, {
      {"CREATE FUNCTION a1(i int, OUT j int) RETURNS int AS $$ BEGIN RETURN i + 1; END $$ LANGUAGE plpgsql", kWithOut},
      {"CREATE FUNCTION a2(i int, INOUT j int) AS $$ BEGIN j := 1; RETURN i; END $$ LANGUAGE plpgsql", kWithOut},
      {"CREATE PROCEDURE a3(INOUT i int) AS $$ BEGIN RETURN i; END $$ LANGUAGE plpgsql", kWithOut},
      {"CREATE FUNCTION a4(i int) RETURNS void AS $$ BEGIN RETURN i; END $$ LANGUAGE plpgsql",
       "42804 RETURN cannot have a parameter in function returning void"},
      {"CREATE PROCEDURE a5(i int) AS $$ BEGIN IF i > 0 THEN RETURN i; END IF; END $$ LANGUAGE plpgsql",
       "42601 RETURN cannot have a parameter in a procedure"},
      {"CREATE FUNCTION a6(i int) RETURNS SETOF int AS $$ BEGIN RETURN i; END $$ LANGUAGE plpgsql",
       "42804 RETURN cannot have a parameter in function returning set"},
      {"CREATE FUNCTION a7(i int) RETURNS TABLE (k int) AS $$ BEGIN RETURN i; END $$ LANGUAGE plpgsql",
       "42804 RETURN cannot have a parameter in function returning set"},
      {"CREATE FUNCTION a8(i int) RETURNS int AS $$ BEGIN IF i > 0 THEN RETURN 1; END IF; RETURN /* none */ ; END $$ "
       "LANGUAGE plpgsql",
       "42601 missing expression at or near \";\""},
      {"CREATE FUNCTION a9(i int, OUT j int) RETURNS SETOF int AS $$ BEGIN RETURN NEXT i; END $$ LANGUAGE plpgsql",
       "42804 RETURN NEXT cannot have a parameter in function with OUT parameters"},
      {"CREATE FUNCTION a10(i int) RETURNS TABLE (k int) AS $$ BEGIN RETURN NEXT i; END $$ LANGUAGE plpgsql",
       "42804 RETURN NEXT cannot have a parameter in function with OUT parameters"},
      {"CREATE FUNCTION a11(i int) RETURNS SETOF int AS $$ BEGIN RETURN NEXT; END $$ LANGUAGE plpgsql",
       "42601 missing expression at or near \";\""},
      {"CREATE FUNCTION a12() RETURNS event_trigger AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql",
       "42804 RETURN cannot have a parameter in function returning void"},
      {"CREATE FUNCTION a13() RETURNS trigger AS $$ BEGIN RETURN; END $$ LANGUAGE plpgsql",
       "42601 missing expression at or near \";\""},
      {"DO $$ BEGIN RETURN 1; END $$", "42804 RETURN cannot have a parameter in function returning void"},
      // Nested anywhere: in a loop, a handler, an inner block.
      {"CREATE FUNCTION a14(OUT j int) AS $$ BEGIN LOOP BEGIN j := 1; EXCEPTION WHEN others THEN RETURN 2; END; "
       "END LOOP; END $$ LANGUAGE plpgsql",
       kWithOut},
      {"SELECT count(*) FROM pg_proc WHERE proname ~ '^a[0-9]+$'", "[[0]] SELECT 1"},
      // What each result does take.
      {"CREATE FUNCTION b1(i int, OUT j int) AS $$ BEGIN j := i + 1; RETURN; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION b2(i int) RETURNS void AS $$ BEGIN RETURN; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"CREATE PROCEDURE b3(i int) AS $$ BEGIN RETURN; END $$ LANGUAGE plpgsql", "[] CREATE PROCEDURE"},
      {"CREATE FUNCTION b4(n int) RETURNS TABLE (k int) AS $$ BEGIN k := n; RETURN NEXT; RETURN; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION b5(i int) RETURNS SETOF int AS $$ BEGIN RETURN NEXT i; RETURN QUERY SELECT 2; RETURN; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION b6(i int) RETURNS int AS $$ BEGIN RETURN i * 2; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT b1(1), b2(1), b6(4)", "[[2,,8]] SELECT 1"},
      {"SELECT * FROM b4(3) UNION ALL SELECT * FROM b5(1)", "[[3],[1],[2]] SELECT 3"},
      {"DO $$ BEGIN RETURN; END $$", "[] DO"},
  });
}

// A transaction command inside a routine's body is refused as PostgreSQL
// refuses it; run, it did nothing (a ROLLBACK left the block's rows to its
// COMMIT) and said so nowhere, or moved the levels exception blocks keep.
TEST(Procedural, TransactionCommandsInBodiesAreRefused) {
  // The check for an SQL function comes at the call, so both CREATE statements succeed. For
  // EXECUTE it has to wait for the finished string: 'ROLL' || 'BACK' names no command until it is
  // joined, so looking at the body's text would miss it.
  LibraryEngine e;
  // sc and fr each insert a row before the refused command. The error must undo that insert with
  // the rest of the statement, which is what the final count of 0 checks: a COMMIT that took
  // effect would leave the 1 behind. Keep that query last, so that it covers every case above it.
  run_cases(e, {
      {"CREATE TABLE cx (k int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION sc() RETURNS int LANGUAGE sql AS 'INSERT INTO cx VALUES (1); COMMIT; SELECT 1'",
       "[] CREATE FUNCTION"},
      {"SELECT sc()", "0A000 COMMIT is not allowed in an SQL function"},
      {"CREATE FUNCTION sb() RETURNS int LANGUAGE sql AS 'SAVEPOINT a; SELECT 1'", "[] CREATE FUNCTION"},
      {"SELECT sb()", "0A000 SAVEPOINT is not allowed in an SQL function"},
      {"CREATE FUNCTION fr() RETURNS int LANGUAGE plpgsql AS "
       "$$ BEGIN INSERT INTO cx VALUES (2); EXECUTE 'ROLL' || 'BACK'; RETURN 1; END $$",
       "[] CREATE FUNCTION"},
      {"SELECT fr()", "0A000 EXECUTE of transaction commands is not implemented"},
      {"DO $$ BEGIN EXECUTE 'BEGIN'; END $$", "0A000 EXECUTE of transaction commands is not implemented"},
      {"DO $$ BEGIN SAVEPOINT x; END $$", "0A000 unsupported transaction command in PL/pgSQL"},
      {"DO $$ BEGIN RELEASE SAVEPOINT x; END $$", "0A000 unsupported transaction command in PL/pgSQL"},
      {"SELECT count(*) FROM cx", "[[0]] SELECT 1"},
  });
}

// Cursors in bodies: bound and unbound, FETCH and MOVE in every direction,
// SCROLL, arguments, the cursor FOR loop, and a refcursor handed to SQL.
TEST(Procedural, CursorsAnswerAsPostgres15) {
  // Some bodies end with their cursor still open, such as the one that prints 'named', and later
  // cases open a bound cursor of the same name c. That works because a cursor ends with the
  // transaction, and here each statement is its own. Inside one statement a cursor outlives the
  // function that opened it: opener returns the name 'mine', and the calling block fetches 2
  // through it.
  LibraryEngine e;
  // Five rows give every direction a distinct target. They are also what the row counts rest on:
  // MOVE FORWARD 3 reports 3 and MOVE FORWARD ALL then reports the 2 that remain. The count of 5
  // after the refused INSERT cursor shows that the statement was turned down before it ran.
  run_cases(e, {{"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
                {"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z'), (4, 'w'), (5, 'v')", "[] INSERT 0 5"}});
  // The first case walks one cursor: 1, NEXT 2, PRIOR 1, LAST 5, ABSOLUTE 2, RELATIVE -1 back to
  // 1, FIRST 1. MOVE FORWARD 3 then stands on 4 without assigning x, the next FETCH gives 5, and
  // the one after runs off the end, which sets x to null and FOUND to false. A bound cursor's
  // variable holds its own name, so it prints as c. Arguments may be given by name in any order: m
  // := 3, k := 0 selects 1 and 2, and the first is fetched. A FOR UPDATE query cannot be scanned
  // backward, even without NO SCROLL.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE c CURSOR FOR SELECT a FROM t ORDER BY a; x int; BEGIN OPEN c; FETCH c INTO x; "
       "RAISE NOTICE '% %', x, FOUND; FETCH NEXT FROM c INTO x; RAISE NOTICE '%', x; FETCH PRIOR FROM c INTO x; "
       "RAISE NOTICE '%', x; FETCH LAST FROM c INTO x; RAISE NOTICE '%', x; FETCH ABSOLUTE 2 FROM c INTO x; "
       "RAISE NOTICE '%', x; FETCH RELATIVE -1 FROM c INTO x; RAISE NOTICE '%', x; FETCH FIRST FROM c INTO x; "
       "RAISE NOTICE '%', x; MOVE FORWARD 3 FROM c; RAISE NOTICE 'moved % %', FOUND, c; FETCH c INTO x; "
       "RAISE NOTICE '%', x; FETCH c INTO x; RAISE NOTICE '% %', x, FOUND; CLOSE c; END $$",
       "[] DO ! 1 t ! 2 ! 1 ! 5 ! 2 ! 1 ! 1 ! moved t c ! 5 ! <NULL> f"},
      {"DO $$ DECLARE c CURSOR FOR SELECT 1; BEGIN OPEN c; OPEN c; END $$", "42P03 cursor \"c\" already in use"},
      {"DO $$ DECLARE c CURSOR FOR SELECT 1; x int; BEGIN OPEN c; CLOSE c; OPEN c; FETCH c INTO x; "
       "RAISE NOTICE '% %', x, c; END $$",
       "[] DO ! 1 c"},
      {"DO $$ DECLARE c NO SCROLL CURSOR FOR SELECT a FROM t; x int; BEGIN OPEN c; FETCH c INTO x; "
       "FETCH PRIOR FROM c INTO x; END $$",
       "55000 cursor can only scan forward"},
      {"DO $$ DECLARE c CURSOR FOR SELECT a FROM t FOR UPDATE; x int; BEGIN OPEN c; FETCH c INTO x; "
       "FETCH PRIOR FROM c INTO x; END $$",
       "55000 cursor can only scan forward"},
      {"DO $$ DECLARE c CURSOR (k int, m int) FOR SELECT a FROM t WHERE a > k AND a < m ORDER BY a; r record; "
       "BEGIN OPEN c(1, 4); LOOP FETCH c INTO r; EXIT WHEN NOT FOUND; RAISE NOTICE '%', r.a; END LOOP; CLOSE c; "
       "OPEN c(m := 3, k := 0); FETCH c INTO r; RAISE NOTICE 'named %', r; END $$",
       "[] DO ! 2 ! 3 ! named (1)"},
      {"DO $$ DECLARE c CURSOR (k int, m int) FOR SELECT 1; BEGIN OPEN c(1); END $$",
       "42601 not enough arguments for cursor \"c\""},
      {"DO $$ DECLARE c CURSOR (k int, m int) FOR SELECT 1; BEGIN OPEN c(1, 2, 3); END $$",
       "42601 too many arguments for cursor \"c\""},
      {"DO $$ DECLARE c CURSOR (k int, m int) FOR SELECT 1; BEGIN OPEN c(k := 1, k := 2); END $$",
       "42601 value for parameter \"k\" of cursor \"c\" specified more than once"},
      {"DO $$ DECLARE c refcursor; x text; BEGIN OPEN c FOR EXECUTE 'SELECT b FROM t WHERE a = $1' USING 3; "
       "FETCH c INTO x; RAISE NOTICE '%', x; CLOSE c; OPEN c SCROLL FOR SELECT b FROM t ORDER BY a DESC; "
       "FETCH LAST FROM c INTO x; RAISE NOTICE '%', x; END $$",
       "[] DO ! z ! x"},
      {"DO $$ DECLARE c refcursor; BEGIN OPEN c FOR EXECUTE NULL; END $$",
       "22004 query string argument of EXECUTE is null"},
      {"DO $$ DECLARE c refcursor; BEGIN OPEN c FOR INSERT INTO t VALUES (1); END $$",
       "42P11 cannot open INSERT query as cursor"},
      {"SELECT count(*) FROM t", "[[5]] SELECT 1"},
      {"DO $$ DECLARE c CURSOR (k int) FOR SELECT a FROM t WHERE a > k ORDER BY a; BEGIN FOR r IN c(3) LOOP "
       "RAISE NOTICE '%', r.a; END LOOP; RAISE NOTICE '%', FOUND; FOR r IN c(9) LOOP END LOOP; "
       "RAISE NOTICE '%', FOUND; END $$",
       "[] DO ! 4 ! 5 ! t ! f"},
      {"DO $$ DECLARE c CURSOR FOR SELECT 1; BEGIN OPEN c; FOR r IN c LOOP END LOOP; END $$",
       "42P03 cursor \"c\" already in use"},
      {"DO $$ DECLARE c refcursor; BEGIN CLOSE c; END $$", "22004 cursor variable \"c\" is null"},
      {"DO $$ DECLARE c refcursor := 'gone'; BEGIN CLOSE c; END $$", "34000 cursor \"gone\" does not exist"},
      {"DO $$ DECLARE x int; BEGIN CLOSE x; END $$", "42804 variable \"x\" must be of type cursor or refcursor"},
      {"DO $$ DECLARE c refcursor; x int; BEGIN OPEN c FOR SELECT 1; FETCH c INTO x; FETCH c INTO x; "
       "RAISE NOTICE '% %', x, FOUND; END $$",
       "[] DO ! <NULL> f"},
      // Past the end a record target takes a row of nulls, not a null.
      {"DO $$ DECLARE c CURSOR FOR SELECT a, b FROM t WHERE a > 9; r record; BEGIN OPEN c; FETCH c INTO r; "
       "RAISE NOTICE '[%] %', r, r.a IS NULL; END $$",
       "[] DO ! [(,)] t"},
      {"DO $$ DECLARE c refcursor; n int; BEGIN OPEN c FOR SELECT a FROM t; MOVE FORWARD 3 FROM c; "
       "GET DIAGNOSTICS n = ROW_COUNT; RAISE NOTICE '%', n; MOVE FORWARD ALL IN c; GET DIAGNOSTICS n = ROW_COUNT; "
       "RAISE NOTICE '%', n; END $$",
       "[] DO ! 3 ! 2"},
      {"CREATE FUNCTION opener(k int) RETURNS refcursor AS $$ DECLARE c refcursor := 'mine'; BEGIN "
       "OPEN c FOR SELECT a FROM t WHERE a >= k ORDER BY a; RETURN c; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"DO $$ DECLARE c refcursor; x int; BEGIN c := opener(2); FETCH c INTO x; RAISE NOTICE '% %', c, x; END $$",
       "[] DO ! mine 2"},
      {"DO $$ DECLARE c refcursor; BEGIN OPEN c FOR SELECT 1; RAISE NOTICE '%', c LIKE '<unnamed portal %>'; END $$",
       "[] DO ! t"},
  });
}

// Covers how a routine hands back its result: by RETURN, through OUT and INOUT parameters, as
// void, or not at all when the end is reached without the RETURN that is owed. That last error
// comes from running off the end and not from compiling, so noret is created and then fails with
// 2F005 at the call.
TEST(Procedural, FunctionsAndProcedures) {
  LibraryEngine e;
  // pr assigns a before b, so with 21 the product 42 is already in place when b is built as 'x' ||
  // a, giving x42. CALL passes NULL for the OUT argument as a placeholder and answers with one row
  // of the output parameters. A function with a single output parameter returns that value itself,
  // so inc(42) is 43 and not a one-column row. fact(10) goes through ten nested calls of the same
  // body and depends on each having its own n. An unnamed parameter is reachable as $1, which the
  // ALIAS gives a name.
  run_cases(e, {
      {"CREATE FUNCTION noret() RETURNS int AS $$ BEGIN END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT noret()", "2F005 control reached end of function without RETURN"},
      {"CREATE FUNCTION fact(n int) RETURNS bigint AS $$ BEGIN IF n <= 1 THEN RETURN 1; END IF; "
       "RETURN n * fact(n - 1); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT fact(10)", "[[3628800]] SELECT 1"},
      {"CREATE PROCEDURE pr(INOUT a int, OUT b text) AS $$ BEGIN a := a * 2; b := 'x' || a; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE PROCEDURE"},
      {"CALL pr(21, NULL)", "[[42,x42]] CALL"},
      {"CREATE FUNCTION inc(INOUT i int) AS $$ BEGIN i := i + 1; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT inc(42)", "[[43]] SELECT 1"},
      {"CREATE FUNCTION outj(i int, OUT j int) AS $$ BEGIN j := i + 1; RETURN; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT outj(42)", "[[43]] SELECT 1"},
      {"CREATE FUNCTION vd() RETURNS void AS $$ BEGIN PERFORM 1; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      // A void result is the empty value, not null (a SQL function's is null).
      {"SELECT vd() IS NULL AS v", "[[f]] SELECT 1"},
      {"CREATE FUNCTION alias1(int, b int) RETURNS int AS $$ DECLARE x ALIAS FOR $1; BEGIN RETURN x + b; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT alias1(1, 2)", "[[3]] SELECT 1"},
      {"CREATE FUNCTION tf() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT tf()", "0A000 trigger functions can only be called as triggers"},
  });
}

// A body keeps the plans of its expressions and statements between runs;
// each answer here is PostgreSQL 15's after the definition a kept plan read
// was altered, replaced, dropped, or made and undone inside the same body.
TEST(Procedural, KeptPlansFollowTheDefinitionsTheyRead) {
  // The cases build on each other's table k and must keep their order. After it is created again
  // with numeric a it holds only 1.5, so the first loop counts 2, 3, 4, the second reads 4, 5, 6
  // before its inserts, and 7 rows remain. The loop that drops k prints 7 and fails on its second
  // pass. That failure undoes the DROP, and the next case needs k to be there again.
  LibraryEngine e;
  // A plan that was kept and not checked again would show the old answer here: kt would still say
  // integer after the column became bigint, kr would lack the new column, and usesg would stay at
  // 10 after g returns 2. In the undone-column case the first pass adds b and divides by zero, so
  // the rollback takes b away. The second pass then reads b and gets 42703, which the
  // division_by_zero handler does not match. fib(15) = 610 and fib(16) = 987 come out wrong if
  // nested runs of one plan share their rows.
  run_cases_with_notices(e, {
      {"CREATE TABLE k (a int)", "[] CREATE TABLE"},
      {"INSERT INTO k VALUES (1), (2)", "[] INSERT 0 2"},
      {"CREATE FUNCTION kt() RETURNS text AS $$ DECLARE t text; BEGIN "
       "SELECT pg_typeof(a)::text INTO t FROM k ORDER BY a LIMIT 1; RETURN t; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION kr() RETURNS text AS $$ DECLARE r record; BEGIN "
       "SELECT * INTO r FROM k ORDER BY a LIMIT 1; RETURN r::text; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT kt(), kr()", "[[integer,(1)]] SELECT 1"},
      {"ALTER TABLE k ALTER COLUMN a TYPE bigint", "[] ALTER TABLE"},
      {"ALTER TABLE k ADD COLUMN b text DEFAULT 'x'", "[] ALTER TABLE"},
      {"SELECT kt(), kr()", "[[bigint,(1,x)]] SELECT 1"},
      {"DROP TABLE k", "[] DROP TABLE"},
      {"SELECT kt()", "42P01 relation \"k\" does not exist"},
      {"CREATE TABLE k (a numeric)", "[] CREATE TABLE"},
      {"INSERT INTO k VALUES (1.5)", "[] INSERT 0 1"},
      {"SELECT kt(), kr()", "[[numeric,(1.5)]] SELECT 1"},
      // A function the kept expression calls, replaced and then dropped.
      {"CREATE FUNCTION g() RETURNS int AS 'SELECT 1' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION usesg() RETURNS int AS $$ BEGIN RETURN g() * 10; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT usesg()", "[[10]] SELECT 1"},
      {"CREATE OR REPLACE FUNCTION g() RETURNS int AS 'SELECT 2' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"SELECT usesg()", "[[20]] SELECT 1"},
      {"DROP FUNCTION g()", "[] DROP FUNCTION"},
      {"SELECT usesg()", "42883 function g() does not exist"},
      // Rows written by the body are seen by the kept plans of the next steps.
      {"DO $$ BEGIN FOR i IN 1..3 LOOP INSERT INTO k VALUES (i); RAISE NOTICE '% %', i, (SELECT count(*) FROM k); "
       "END LOOP; END $$",
       "[] DO ! 1 2 ! 2 3 ! 3 4"},
      {"DO $$ DECLARE n bigint; BEGIN FOR i IN 1..3 LOOP SELECT count(*) INTO n FROM k; RAISE NOTICE 'n=%', n; "
       "INSERT INTO k VALUES (i); END LOOP; END $$",
       "[] DO ! n=4 ! n=5 ! n=6"},
      // Definitions changed by the body itself, between two steps.
      {"DO $$ DECLARE t text; BEGIN FOR i IN 1..2 LOOP SELECT pg_typeof(a)::text INTO t FROM k LIMIT 1; "
       "RAISE NOTICE '%', t; IF i = 1 THEN ALTER TABLE k ALTER COLUMN a TYPE int USING a::int; END IF; END LOOP; "
       "END $$",
       "[] DO ! numeric ! integer"},
      {"DO $$ BEGIN FOR i IN 1..2 LOOP RAISE NOTICE '%', (SELECT count(*) FROM k); IF i = 1 THEN DROP TABLE k; "
       "END IF; END LOOP; END $$",
       "42P01 relation \"k\" does not exist ! 7"},
      // A column added inside a block whose error undoes it is gone again.
      {"DO $$ BEGIN FOR i IN 1..2 LOOP BEGIN IF i = 2 THEN "
       "RAISE NOTICE 'cols %', (SELECT count(*) FROM k WHERE b IS NULL); END IF; ALTER TABLE k ADD COLUMN b int; "
       "RAISE NOTICE 'added'; PERFORM 1 / 0; EXCEPTION WHEN division_by_zero THEN RAISE NOTICE 'undone'; END; "
       "END LOOP; END $$",
       "42703 column \"b\" does not exist ! added ! undone"},
      // A kept plan runs again inside its own run, through a call that
      // recurses: each run has its own rows.
      {"CREATE FUNCTION fib(n int) RETURNS int AS $$ DECLARE a int; BEGIN IF n < 2 THEN RETURN n; END IF; "
       "SELECT fib(n - 1) + fib(n - 2) INTO a FROM (VALUES (1)) v; RETURN a; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT fib(15), fib(16)", "[[610,987]] SELECT 1"},
  });
}

// What else a kept plan was bound under: the role it checked privileges
// for and the fields of a record variable (answers from PostgreSQL 15, but
// for the one noted below).
TEST(Procedural, KeptPlansFollowTheRoleAndRecordFields) {
  // sec is empty, so a permitted rd() returns 0 and differs from a denied one by the error alone.
  // The role that owns the table calls first, which makes a plan under its rights. The call under
  // plreader must then check the privileges again, and after RESET ROLE the owner's answer has to
  // come back.
  LibraryEngine e;
  // In the DO block the notice 0 comes before the error, which shows that the same expression ran
  // once with the owner's rights and was refused after SET ROLE. The record cases do the same with
  // fields: the first pass reads r.x as 1, and on the second the record has y in its place, so the
  // lookup fails with 42703. The last case is a plain loop in which nothing the plan depends on
  // changes: v goes from 1 to 3, 8 and 19.
  run_cases_with_notices(e, {
      {"CREATE ROLE plreader", "[] CREATE ROLE"},
      {"CREATE TABLE sec (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION rd() RETURNS bigint AS $$ BEGIN RETURN (SELECT count(*) FROM sec); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT rd()", "[[0]] SELECT 1"},
      {"SET ROLE plreader", "[] SET"},
      {"SELECT rd()", "42501 permission denied for table sec"},
      {"RESET ROLE", "[] RESET"},
      {"SELECT rd()", "[[0]] SELECT 1"},
      // The same within one statement, where the plan would otherwise stay.
      {"DO $$ BEGIN RAISE NOTICE '%', rd(); SET ROLE plreader; RAISE NOTICE '%', rd(); END $$",
       "42501 permission denied for table sec ! 0"},
      {"RESET ROLE", "[] RESET"},
      // A record that takes a row with other fields between two steps.
      {"DO $$ DECLARE r record; BEGIN FOR i IN 1..2 LOOP IF i = 1 THEN SELECT 1 AS x INTO r; ELSE "
       "SELECT 2 AS y INTO r; END IF; RAISE NOTICE '%', r.x; END LOOP; END $$",
       "42703 record \"r\" has no field \"x\" ! 1"},
      // PostgreSQL 15 refuses the second step here ("type of parameter 4
      // (text) does not match that when preparing the plan (integer)"), an
      // artefact of its plan cache; the expression is bound again instead.
      {"DO $$ DECLARE r record; BEGIN FOR i IN 1..2 LOOP IF i = 1 THEN SELECT 1 AS x INTO r; ELSE "
       "SELECT 'a'::text AS x INTO r; END IF; RAISE NOTICE '% %', pg_typeof(r.x)::text, r.x; END LOOP; END $$",
       "[] DO ! integer 1 ! text a"},
      {"DO $$ DECLARE v int := 1; BEGIN FOR i IN 1..3 LOOP v := v * 2 + i; END LOOP; RAISE NOTICE '%', v; END $$",
       "[] DO ! 19"},
  });
}

// Expressions that only compute from their operands are checked once and
// then computed in the caller's context: their errors, a handler that
// catches them, a block's own variables at each step and a setting changed
// between steps give PostgreSQL 15's answers.
TEST(Procedural, KeptPureExpressionsAnswerAsPostgres15) {
  // An error in such an expression has to act like any other. In the handler case i = 1 adds 10, i
  // = 2 divides by zero and is caught with n unchanged, i = 3 adds -10 and i = 4 adds -5, so n
  // ends at -5. If the failing step left a partial result or stopped the expression from being
  // computed again, that sum would be off.
  LibraryEngine e;
  // The doubling loop reaches 2^30 after 30 passes, and the 31st is past the int4 maximum, so it
  // fails well before the bound of 40. k is declared inside the loop and must be initialised again
  // on every pass, giving 10, 20, 30. The numeric sum is 0.5 + 1 + 1.5 + 2 and keeps the scale of
  // the division, hence the long row of zeros, even though search_path is set between the steps.
  // half runs once per row: 10 / 4 is 2 by integer division, and the row with 0 fails the whole
  // query.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE i int := 0; s int := 0; BEGIN WHILE i < 5 LOOP i := i + 1; s := s + 10 / (3 - i); END LOOP; "
       "END $$",
       "22012 division by zero"},
      {"DO $$ DECLARE i int := 0; n int := 0; BEGIN WHILE i < 4 LOOP i := i + 1; BEGIN n := n + 10 / (2 - i); "
       "EXCEPTION WHEN division_by_zero THEN RAISE NOTICE 'caught % %', i, SQLSTATE; END; END LOOP; "
       "RAISE NOTICE 'n=%', n; END $$",
       "[] DO ! caught 2 22012 ! n=-5"},
      {"DO $$ DECLARE v int := 1; BEGIN FOR i IN 1..40 LOOP v := v * 2; END LOOP; END $$", "22003 integer out of range"},
      {"DO $$ DECLARE t text := ''; BEGIN FOR i IN 1..3 LOOP DECLARE k int := i * 10; BEGIN t := t || k || ','; END; "
       "END LOOP; RAISE NOTICE '%', t; END $$",
       "[] DO ! 10,20,30,"},
      {"DO $$ DECLARE s numeric := 0; BEGIN FOR i IN 1..4 LOOP s := s + i / 2.0; "
       "PERFORM set_config('search_path', 'public', true); END LOOP; RAISE NOTICE '%', s; END $$",
       "[] DO ! 5.00000000000000000000"},
      {"CREATE FUNCTION half(x int) RETURNS int AS $$ BEGIN RETURN 10 / x; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT half(g) FROM generate_series(5, 1, -1) g", "[[2],[2],[3],[5],[10]] SELECT 5"},
      {"SELECT half(g) FROM generate_series(2, 0, -1) g", "22012 division by zero"},
  });
}

// Integer and boolean expressions computed straight from the variables
// once checked: nulls, three-valued AND and OR, values past 2^53, and the
// overflows and divisions by zero that leave it for the evaluator's errors.
TEST(Procedural, KeptIntegerExpressionsAnswerAsPostgres15) {
  // On the third pass NULLIF(3, 3) makes n null. Then p is null AND false, which is false, q is
  // null OR true, which is true, and r is NOT null, which stays null. So AND and OR must look at
  // both sides before they answer null. y starts two below 2^53 and passes it: 9007199254740993 is
  // the first integer a double cannot hold, so going through floating point would print a wrong
  // digit.
  LibraryEngine e;
  // With n = 1, x is 7 % 4 - 0 = 3, since 1 / 2 is 0, and with n = 4 it is 28 % 4 - 2 = -2. The
  // other cases each take one good step up to the limit and then one past it: smallint stops at
  // 32767, 3037000499 squared still fits a bigint while the next square does not, and int reaches
  // -2147483648 before the subtraction fails. In the last but one, 7 % 1 is 0 and then the divisor
  // is 0. The notices before the error show that the valid steps were still computed.
  run_cases_with_notices(e, {
      {"DO $$ DECLARE n int; x int; y bigint := 9007199254740990; p bool; q bool; r bool; BEGIN FOR i IN 1..4 LOOP "
       "n := NULLIF(i, 3); x := n * 7 % 4 - n / 2; y := y + 1; p := n > 2 AND n IS NOT NULL; "
       "q := n < 2 OR n IS NULL; r := NOT (n = 4); RAISE NOTICE '% % % % % %', n, x, y, p, q, r; END LOOP; END $$",
       "[] DO ! 1 3 9007199254740991 f t t ! 2 1 9007199254740992 f f t ! <NULL> <NULL> 9007199254740993 f t <NULL> "
       "! 4 -2 9007199254740994 t f f"},
      {"DO $$ DECLARE z smallint := 32765; w smallint := 1; BEGIN FOR i IN 1..3 LOOP z := z + w; "
       "RAISE NOTICE '%', z; END LOOP; END $$",
       "22003 smallint out of range ! 32766 ! 32767"},
      {"DO $$ DECLARE v bigint := 3037000499; BEGIN FOR i IN 1..2 LOOP v := v * v; RAISE NOTICE '%', v; END LOOP; "
       "END $$",
       "22003 bigint out of range ! 9223372030926249001"},
      {"DO $$ DECLARE a int := 7; b int := 0; BEGIN FOR i IN 1..2 LOOP RAISE NOTICE '%', a % (b + 2 - i); END LOOP; "
       "END $$",
       "22012 division by zero ! 0"},
      {"DO $$ DECLARE a int := -2147483647; BEGIN FOR i IN 1..3 LOOP a := a - 1; RAISE NOTICE '%', a; END LOOP; END $$",
       "22003 integer out of range ! -2147483648"},
  });
}

// A body that loops without EXIT ends when the host cancels the statement
// (statement_timeout, a client's cancel request) with 57014, whether its
// steps run nothing or only kept expressions, and the session goes on.
TEST(Procedural, EndlessLoopsEndAtTheStatementCancel) {
  // One engine serves all three bodies, so each cancel also has to leave it fit for the next one.
  LibraryEngine e;
  // Each body reaches the cancel check by a different route: a loop with no statement in it, an
  // assignment whose kept expression is computed without running a query, and a PERFORM in a
  // WHILE. A route that skipped the check would not fail an expectation but hang the test, because
  // the body has no end of its own. The modulo keeps i below 1000, so the second body cannot end
  // through an integer overflow.
  for (const char* body : {"DO $$ BEGIN LOOP END LOOP; END $$",
                           "DO $$ DECLARE i int := 0; BEGIN LOOP i := (i + 1) % 1000; END LOOP; END $$",
                           "DO $$ BEGIN WHILE true LOOP PERFORM 1; END LOOP; END $$"}) {
    // The flag is new on each pass and starts as false. If it were shared between passes it would
    // still be true from the previous body and would cancel the next one at once.
    std::atomic<bool> flag{false};
    // The reason picks the text of the error: kStatementTimeout gives "due to statement timeout".
    // It is set before the flag can be raised, so whoever sees the flag finds the matching reason.
    std::atomic<int> reason{int(rt::CancelReason::kStatementTimeout)};
    // Both pointers refer to locals of this loop pass. They have to be registered before the body
    // starts and taken away again before the pass ends.
    rt::set_statement_cancellation(&flag, &reason);
    // answer() below does not return until the body is cancelled, so the flag has to be raised
    // from a second thread. It captures the flag by reference, which is valid because the thread
    // is joined before the flag goes out of scope.
    std::thread timer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      flag = true;
    });
    // A failed EXPECT lets the code run on to join() and the reset. An ASSERT would return from
    // the test here and destroy a thread that is still joinable, which ends the whole process.
    EXPECT_EQ(answer(e, body), "57014 canceling statement due to statement timeout") << body;
    timer.join();
    // The flag is still true at this point, so it must be detached before the next statement, or
    // SELECT 1 could be cancelled as well. It also keeps pointers to these locals from being used
    // after the pass ends.
    rt::set_statement_cancellation(nullptr, nullptr);
    EXPECT_EQ(answer(e, "SELECT 1"), "[[1]] SELECT 1");
  }
}

// A function called once per row of one statement: what its kept plan
// was checked against may move between two rows (the role set in the
// same select list), a row may fail midway, and each result form reads
// as PostgreSQL 15's when the call is an expression.
TEST(Procedural, CallsPerRowAnswerAsPostgres15) {
  // The three rows of VALUES set the role to none twice and then to plrow, and set_config stands
  // before rsum in the select list, so each row's call runs under the role just set. The first two
  // calls may read rsec and the third may not. The error also undoes the role setting, which the
  // next statement checks: current_user is not plrow, and the sum is 5 again.
  LibraryEngine e;
  // half divides integers first and converts the result to numeric, so the sum for 1 and 2 is 0 +
  // 1 = 1. Over 1 to 5 the row with 3 raises, and the aggregate gives no partial sum. In the last
  // query two() has two OUT parameters and yields a composite, while one() has a single one and
  // yields a plain value. For g = 2 the STRICT function gets a null and its body is skipped, so
  // the answer is null, written as ~. Had the body run, coalesce would have given -1.
  run_cases(e, {
      {"CREATE ROLE plrow", "[] CREATE ROLE"},
      {"CREATE TABLE rsec (a int)", "[] CREATE TABLE"},
      {"INSERT INTO rsec VALUES (5)", "[] INSERT 0 1"},
      {"CREATE FUNCTION rsum() RETURNS bigint AS $$ BEGIN RETURN (SELECT sum(a) FROM rsec); END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT set_config('role', r, false) IS NOT NULL, rsum() FROM (VALUES ('none'), ('none'), ('plrow')) x(r)",
       "42501 permission denied for table rsec"},
      {"SELECT current_user = 'plrow', rsum()", "[[f,5]] SELECT 1"},
      {"CREATE FUNCTION half(n int) RETURNS numeric AS $$ BEGIN IF n = 3 THEN RAISE EXCEPTION 'no %', n; END IF; "
       "RETURN n / 2; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT sum(half(g)) FROM generate_series(1, 2) g", "[[1]] SELECT 1"},
      {"SELECT sum(half(g)) FROM generate_series(1, 5) g", "P0001 no 3"},
      {"SELECT half(4)::text || '!', pg_typeof(half(1))", "[[2!,numeric]] SELECT 1"},
      {"CREATE FUNCTION two(n int, OUT a int, OUT b text) AS $$ BEGIN a := n; b := 'b' || n; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION one(n int, OUT a int) AS $$ BEGIN a := n * 3; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION st(n int) RETURNS int AS $$ BEGIN RETURN coalesce(n, -1); END $$ LANGUAGE plpgsql STRICT",
       "[] CREATE FUNCTION"},
      {"SELECT g, two(g), one(g), st(NULLIF(g, 2)) FROM generate_series(1, 3) g",
       "[[1,(1,b1),3,1],[2,(2,b2),6,~],[3,(3,b3),9,3]] SELECT 3"},
  });
}

// A routine that calls itself without end meets the nesting budget with
// 54001 long before the thread's stack ends, and the engine answers the
// next statement.
TEST(Procedural, EndlessRecursionEndsWithTheDepthError) {
  // The body does stop by itself at 100000, a depth the nesting budget must cut off long before.
  // Should the budget fail to apply, the call would either return 100000 or use up the stack, and
  // both differ from the expected error.
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION deep(n int) RETURNS int AS $$ BEGIN IF n >= 100000 THEN RETURN n; END IF; "
       "RETURN deep(n + 1); END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT deep(1)", "54001 stack depth limit exceeded"},
      {"SELECT 1 AS after", "[[1]] SELECT 1"},
  });
}

// A DO block with `levels` blocks nested inside its own, each with a
// handler that does not match; the innermost raises and the outermost
// catches, so every savepoint on the way is rolled back.
std::string nested_handlers(int64_t levels) {
  // The opening BEGIN belongs to the outer block, so the text holds levels + 1 blocks in all. For
  // levels = 1 the body is BEGIN BEGIN RAISE EXCEPTION 'deep'; EXCEPTION WHEN division_by_zero
  // THEN NULL; END; EXCEPTION WHEN others THEN RAISE NOTICE 'caught %', SQLERRM; END. With 0 the
  // RAISE stands directly in the outer block and is caught there.
  std::string sql = "DO $$ BEGIN ";
  for (int64_t i = 0; i < levels; ++i) sql += "BEGIN ";
  sql += "RAISE EXCEPTION 'deep'; ";
  // RAISE EXCEPTION without a code is P0001, so division_by_zero does not match at any level and
  // the error passes through each nested block in turn. The number of these handlers must equal
  // the number of BEGINs above, or the text does not parse.
  for (int64_t i = 0; i < levels; ++i) sql += "EXCEPTION WHEN division_by_zero THEN NULL; END; ";
  return sql + "EXCEPTION WHEN others THEN RAISE NOTICE 'caught %', SQLERRM; END $$";
}

// Blocks nest up to the body's own nesting budget (two steps a nested
// block, two for the outer block and the innermost statement), far past
// the SQL parser's; one more ends with 54001 and the engine goes on.
TEST(Procedural, NestedExceptionBlocksRunToTheBodyNestingBudget) {
  LibraryEngine e;
  // A body with n nested blocks takes 2 * n + 2 steps. With a budget of 100, for instance, this
  // gives 49, which uses exactly 100, and 50 blocks would need 102. The division rounds down, so
  // an odd budget of 101 also gives 49, and one block more is still over. Taking the number from
  // the constant keeps the test at the edge when the budget changes.
  const int64_t deepest = (pg_library::pl_limits::kNestingSteps - 2) / 2;
  // The outermost handler reports by a notice, so the helper that includes notices is needed to
  // tell a caught error from a block that did nothing. The answer is kept in a variable because
  // the check below first has to see which of two valid outcomes it is.
  const std::string at_budget = answer_with_notices(e, nested_handlers(deepest));
  // A sanitizer's frames may fill the stack first: the same error, and the
  // engine goes on.
  if (test_support::kSanitizedFrames && at_budget == "54001 stack depth limit exceeded") {
    // In this branch the deep body did not finish, so the expectation is that the engine still
    // answers a simple statement on the same thread afterwards.
    EXPECT_EQ(answer(e, "SELECT 1 AS after"), "[[1]] SELECT 1");
  } else {
    // The notice carries the message 'deep' from the innermost RAISE, so the error came through
    // every level unchanged, and the "[] DO" shows that the block ended normally.
    EXPECT_EQ(at_budget, "[] DO ! caught deep");
  }
  // One block more needs two steps beyond the deepest body, which is over the budget. This holds
  // for sanitized builds too, since running out of stack is reported with the same code and text.
  EXPECT_EQ(answer(e, nested_handlers(deepest + 1)), "54001 stack depth limit exceeded");
  EXPECT_EQ(answer(e, "SELECT 1 AS after"), "[[1]] SELECT 1");
  // On a thread of 512 KB the stack ends the same body first, as the same error.
  EXPECT_EQ(on_thread_with_stack(512 * 1024,
                                 [&] { return answer(e, nested_handlers(deepest)) + " / " + answer(e, "SELECT 1"); }),
            "54001 stack depth limit exceeded / [[1]] SELECT 1");
}

}  // namespace
}  // namespace ex
