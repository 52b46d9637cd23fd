#!/usr/bin/env python3
"""Records a table of expression texts on PostgreSQL 15: checks through
pg_get_constraintdef (plain and pretty), column defaults through pg_get_expr
(plain and pretty) and view queries through pg_get_viewdef (plain and
pretty), each case one named object, and writes what psql printed as a
table that tests/sql_library/deparse_test.cpp replays through psql on the
engine's bridge (same line format as writes.py).

Usage: deparse.py [output file]   (default: tests/sql_library/deparse.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

The cases cover operators and their precedence, casts, CASE, IS [NOT]
DISTINCT FROM, COALESCE, NULLIF, GREATEST and LEAST, array constructors and
subscripts, IN lists, ANY and ALL over ARRAY[...], LIKE and regular expressions, string and numeric
literals, collations, user functions, row comparisons, composite fields,
range, multirange, point and enum values, aggregates with DISTINCT, FILTER
and ORDER BY, subqueries (EXISTS, IN, ANY and ALL, scalar and ARRAY),
joins, grouping, sorting and limits.

Intended differences from PostgreSQL, left out of the scripts:
  - A view whose query holds a subquery in FROM, a set operation, VALUES
    or a set-returning call shows its stored query text: the view printer
    covers SELECTs over tables, views and joins, with subqueries in their
    expressions.
  - Window calls (OVER) are not run by this engine.

  - A simple CASE (CASE a WHEN 1 ...) prints as the searched form
    (CASE WHEN (a = 1) ...): the binder keeps each arm's comparison.
  - COLLATE is accepted and dropped: the engine has the one collation "C",
    so t COLLATE "C" prints as t.
  - A numeric literal with an exponent (1e3) prints as (1000)::numeric.
  - A varchar column compared with text shows no (col)::text cast.
  - In a view's text a domain column used as its base type shows no
    (col)::integer cast, so no view here reads one.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

TYPES = ["CREATE TYPE pair AS (x int, y text);", "CREATE TYPE mood AS ENUM ('sad', 'ok');",
         "CREATE DOMAIN posint AS integer CHECK (VALUE > 0);", "CREATE DOMAIN word AS text;",
         "CREATE DOMAIN flag AS boolean;"]

TABLE = ("CREATE TABLE d (a int, b int, t text, n numeric, x int[], f float8, ts timestamptz, dt date, "
         "i bigint, s smallint, p pair, r int4range, m int4multirange, pt point, mo mood, dm posint, w word, "
         "fl flag);")

# name: boolean expression over the columns of d, kept as a named CHECK.
CHECKS = [
    ("c01_precedence", "a + b * 2 - (a - b) > 0"),
    ("c02_grouping", "(a + b) * 2 > a - (b - 1)"),
    ("c03_unary", "-a < 10 AND - (a + b) < 3"),
    ("c04_modulo", "a % 2 = 0 AND a / 2 > 0"),
    ("c05_or_and", "a > 0 AND b > 0 OR a < 0 AND b < 0"),
    ("c06_and_or", "(a > 0 OR b > 0) AND (a < 9 OR b < 9)"),
    ("c07_not", "NOT (a > 0 AND b > 0)"),
    ("c08_casts", "a::text <> t AND CAST(n AS integer) > 1 AND n::numeric(5,2) < 100"),
    ("c09_implicit_numeric", "n > 0 AND n < a"),
    ("c10_implicit_float", "f > 0.5 AND f < a AND f <> 7"),
    ("c11_bigint", "i > a AND i < 3000000000 AND s < 10"),
    ("c12_case", "CASE WHEN a > 0 THEN b ELSE 0 END > 1"),
    ("c13_case_null", "CASE WHEN a = 1 THEN true WHEN a = 2 THEN false ELSE NULL END"),
    ("c14_distinct", "a IS DISTINCT FROM b OR a IS NOT DISTINCT FROM 3"),
    ("c15_coalesce", "COALESCE(a, b, 0) >= 0"),
    ("c16_nullif", "NULLIF(a, b) IS NULL OR a <> b"),
    ("c17_greatest", "GREATEST(a, b) < 100 AND LEAST(a, b, 5) > -100"),
    ("c18_array", "x = ARRAY[1, 2] AND x[1] > 0 AND x[1:2] <> x"),
    ("c19_in", "a IN (1, 2, 3) AND b NOT IN (4, 5)"),
    ("c20_like", "t LIKE 'a%' OR t ILIKE 'b%' OR t NOT LIKE 'c%' OR t NOT ILIKE 'd%'"),
    ("c21_regex", "t ~ '^x' AND t !~* 'y' AND t ~* 'z' AND t !~ 'w'"),
    ("c22_strings", "t <> 'it''s' AND t <> '' AND t || 'x' <> 'y'"),
    ("c23_numbers", "n > -1.5 AND n < 2.50 AND a > -5 AND n <> 0.001"),
    ("c24_null_tests", "a IS NOT NULL AND b IS NULL AND (a > 0) IS NOT FALSE AND (b > 0) IS TRUE"),
    ("c25_functions", "length(t) > 0 AND upper(t) <> lower(t) AND substr(t, 1, 2) <> 'zz'"),
    ("c26_between", "a BETWEEN 1 AND 10"),
    ("c27_dates", "ts > '2020-01-01' AND dt < '2030-12-31'::date"),
    ("c29_user_function", "plus_one(a) > 0"),
    ("c30_boolean", "true"),
    ("c31_similar", "t SIMILAR TO 'y%' AND t NOT SIMILAR TO 'z#%' ESCAPE '#'"),
    ("c32_at_time_zone", "(ts AT TIME ZONE 'UTC') > '2020-01-01'"),
    ("c33_any_all", "a = ANY (x) AND b <> ALL (x) AND a < SOME (x)"),
    ("c34_row", "ROW(a, b) IS NOT NULL"),
    ("c35_array_concat", "x || a = x AND a || x = x AND x || x = x"),
    ("c36_intervals", "ts + interval '1 day' > ts AND ts - interval '1 hour' < ts AND dt + 1 > dt"),
    ("c37_row_ordering", "(a, b) < (1, 2) AND ROW(a, b) >= ROW(a, 3)"),
    ("c38_row_equality", "(a, b) = (1, 2) OR (a, t) <> (3, 'x')"),
    ("c39_fields", "(p).x > 0 AND (p).y <> 'z'"),
    ("c40_ranges", "r @> 5 AND 3 <@ r AND r && int4range(1, 10) AND lower(r) < 3 AND NOT isempty(r) "
                   "AND upper_inc(r) AND r <> int4range(1, 5, '[]') AND r <> '[1,2)'"),
    ("c41_multiranges", "m @> 4 AND m @> r AND NOT isempty(m)"),
    ("c41_range_merge", "NOT isempty(range_merge(r, int4range(1, 10))) AND range_merge(r, r) = r"),
    ("c42_points", "(pt <-> '(0,0)'::point) < 5 AND pt[0] > 1"),
    ("c43_enum", "mo <> 'sad' AND mo < 'ok'::mood"),
    ("c44_object_names", "t::regclass IS NOT NULL AND length(t::regtype::text) > 0"),
    ("c45_domains", "dm > 0 AND dm + 1 > a AND dm IS NOT NULL AND length(w) > 1 AND w <> 'x' AND (fl OR a > 0) "
                    "AND COALESCE(dm, 0) >= 0 AND fl IS NOT FALSE"),
    ("c46_any_array", "a = ANY (ARRAY[1, 2]) AND t <> ALL (ARRAY['x', 'y'])"),
]

# name: column definition of a table e, read back through pg_get_expr.
DEFAULTS = [
    ("d01_int", "int DEFAULT 0"),
    ("d02_numeric", "numeric DEFAULT 0"),
    ("d03_negative", "int DEFAULT -1"),
    ("d04_text", "text DEFAULT 'none'"),
    ("d05_now", "timestamptz DEFAULT now()"),
    ("d06_current", "timestamptz DEFAULT CURRENT_TIMESTAMP"),
    ("d07_date", "date DEFAULT CURRENT_DATE"),
    ("d08_array", "int[] DEFAULT ARRAY[1, 2]"),
    ("d09_expression", "int DEFAULT 2 * 3 + 1"),
    ("d10_function", "text DEFAULT upper('x')"),
    ("d11_user_function", "int DEFAULT plus_one(1)"),
    ("d12_serial", "serial"),
    ("d13_bigint", "bigint DEFAULT 10"),
    ("d14_float", "float8 DEFAULT 1.5"),
    ("d15_bool", "boolean DEFAULT true"),
    ("d16_user", "text DEFAULT CURRENT_USER"),
    ("d17_enum", "mood DEFAULT 'ok'"),
    ("d18_domain", "posint DEFAULT 5"),
    ("d19_range", "int4range DEFAULT int4range(1, 5)"),
    ("d20_row", "pair DEFAULT ROW(1, 'a')"),
    ("d21_multirange", "int4multirange DEFAULT int4multirange(int4range(1, 2))"),
]

# name: query of a view over d (and u).
VIEWS = [
    ("v01_columns", "SELECT a, b FROM d"),
    ("v02_alias", "SELECT x.a AS first, x.t FROM d x WHERE x.a > 1"),
    ("v03_expressions", "SELECT a + b * 2 AS e, t || 'x' AS tx, -a AS neg, a::text AS at FROM d"),
    ("v04_order", "SELECT a, t FROM d ORDER BY t DESC, a NULLS FIRST"),
    ("v05_limit", "SELECT a FROM d ORDER BY 1 OFFSET 2 LIMIT 5"),
    ("v06_distinct", "SELECT DISTINCT t FROM d"),
    ("v07_where", "SELECT a FROM d WHERE a > 0 AND (b < 3 OR t IS NULL) AND t LIKE 'a%'"),
    ("v08_aggregates", "SELECT t, count(*) AS n, sum(a), max(b) AS top FROM d GROUP BY t HAVING count(*) > 1"),
    ("v09_aggregate_forms", "SELECT count(DISTINCT a) AS k, string_agg(t, ',' ORDER BY t DESC) AS s, "
                            "count(*) FILTER (WHERE a > 1) AS m FROM d"),
    ("v10_join", "SELECT d.a, u.c FROM d JOIN u ON d.a = u.a"),
    ("v11_left_join", "SELECT d.a, u.c FROM d LEFT JOIN u ON u.a = d.a AND u.c <> 'x'"),
    ("v12_comma", "SELECT d.a, u.c FROM d, u WHERE d.a = u.a"),
    ("v13_no_from", "SELECT 1 AS one, 'abc'::text AS s"),
    ("v14_star", "SELECT * FROM u"),
    ("v15_case", "SELECT CASE WHEN a > 0 THEN 'p' ELSE 'n' END AS sign FROM d"),
    ("v16_functions", "SELECT COALESCE(a, 0) AS a0, NULLIF(t, '') AS t0, GREATEST(a, b) AS g, "
                      "plus_one(a) AS p FROM d"),
    ("v17_in", "SELECT a FROM d WHERE a IN (1, 2) AND t NOT IN ('x', 'y')"),
    ("v18_view", "SELECT a FROM v01_columns WHERE b > 0"),
    ("v19_in_subquery", "SELECT a FROM d WHERE a IN (SELECT a FROM d)"),
    ("v20_scalar_subquery", "SELECT a, (SELECT max(c) FROM u WHERE u.a = d.a) AS m FROM d"),
    ("v21_exists", "SELECT a FROM d WHERE EXISTS (SELECT 1 FROM u WHERE u.a = d.a) "
                   "AND NOT EXISTS (SELECT 1 FROM u WHERE u.c = d.t)"),
    ("v22_any_all", "SELECT a FROM d WHERE a = ANY (SELECT a FROM u) OR a NOT IN (SELECT a FROM u WHERE c > 'x') "
                    "OR a > ALL (SELECT a + 1 FROM u)"),
    ("v23_array_subquery", "SELECT ARRAY(SELECT a FROM u ORDER BY a) AS arr, (SELECT 1) AS one, "
                           "(SELECT c AS cc FROM u LIMIT 1) AS f FROM d"),
    ("v24_nested", "SELECT a FROM d WHERE a IN (SELECT a FROM d WHERE t IN (SELECT c FROM u WHERE u.a = d.a))"),
    ("v25_system_columns", "SELECT d.tableoid, d.ctid, u.tableoid AS ut FROM d LEFT JOIN u ON u.a = d.a"),
]


def script():
    out = ["CREATE FUNCTION plus_one(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT $1 + 1';"] + TYPES
    out.append(TABLE)
    out += [f"ALTER TABLE d ADD CONSTRAINT {name} CHECK ({expr});" for name, expr in CHECKS]
    out.append("SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'd'::regclass "
               "ORDER BY conname;")
    out.append("SELECT conname, pg_get_constraintdef(oid, true) FROM pg_constraint WHERE conrelid = 'd'::regclass "
               "ORDER BY conname;")
    out.append("CREATE TABLE e (" + ", ".join(f"{name} {kind}" for name, kind in DEFAULTS) + ");")
    out.append("SELECT a.attname, pg_get_expr(d.adbin, d.adrelid), pg_get_expr(d.adbin, d.adrelid, true) "
               "FROM pg_attrdef d JOIN pg_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum "
               "WHERE d.adrelid = 'e'::regclass ORDER BY 1;")
    out.append("CREATE TABLE u (a int, c text);")
    out += [f"CREATE VIEW {name} AS {query};" for name, query in VIEWS]
    for name, _ in VIEWS:
        out.append(f"SELECT pg_get_viewdef('{name}'::regclass);")
        out.append(f"SELECT pg_get_viewdef('{name}'::regclass, true);")
    out.append("SELECT viewname, definition FROM pg_views WHERE schemaname = 'public' ORDER BY 1 LIMIT 3;")
    out.append("SELECT table_name, view_definition FROM information_schema.views "
               "WHERE table_schema = 'public' ORDER BY 1 LIMIT 3;")
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/deparse.tsv")
    writes.record({"deparse": script()}, "d_", target)


if __name__ == "__main__":
    main()
