# The JSON and regular-expression calls replayed by
# tests/sql_expressions/function_calls_test.cpp (JsonAndRegexCalls), in the
# form of function_calls.sql. Lines "SETUP<tab>statement" run first, on both.
SETUP	CREATE TABLE t (a int, b text, c int[], d jsonb, e json)
SETUP	CREATE TABLE docs (id int, j jsonb)
SETUP	CREATE TABLE tj (id int, j jsonb, c int[])
SETUP	INSERT INTO docs VALUES (1, '{"a": 1, "tags": ["x", "y"]}'), (2, '{"a": 2, "b": null}'), (3, '[1, 2]')
#
# Conversion of SQL values
SELECT to_json(1.50::numeric)
SELECT to_json('NaN'::numeric)
SELECT to_json('Infinity'::float8)
SELECT to_json(0.1::float4)
SELECT to_json(true)
SELECT to_json('a"b'::text)
SELECT to_json(E'a\tb\u0001'::text)
SELECT to_json('\x0102'::bytea)
SELECT to_json(1::oid)
SELECT to_json('pg_class'::regclass)
SELECT to_jsonb('int4'::regtype)
SELECT row_to_json(row('pg_class'::regclass, 'text'::regtype, 1259::oid))
SELECT json_build_object('r', 'pg_type'::regclass)::text
SELECT jsonb_build_array(array['pg_class'::regclass, 'pg_type'])::text
SELECT json_agg(r)::text FROM (VALUES ('pg_class'::regclass), ('pg_proc')) v(r)
SELECT json_object_agg('pg_class'::regclass, 'bool'::regtype)::text
SELECT to_json('1 day 2 hours'::interval)
SELECT to_json('{"b":1,  "a":2}'::json)
SELECT to_json('{"b":1,"a":2}'::jsonb)
SELECT to_json(date '2024-03-05')
SELECT to_json(timestamp '2024-03-05 06:07:08.5')
SELECT to_json('infinity'::timestamp)
SELECT to_json('{}'::int[])
SELECT to_json('{{1,2},{3,NULL}}'::int[])
SELECT to_json('[0:1]={1,2}'::int[])
SELECT to_json(ARRAY['a', NULL])
SELECT to_json(NULL::int)
SELECT to_json('x')
SELECT row_to_json(ROW(1, 'a'))
SELECT row_to_json(ROW(1, ARRAY[1,2], ROW(true, NULL)))
SELECT replace(row_to_json(ROW(1, 'a'), true)::text, E'\n', '^')
SELECT row_to_json(1)
SELECT to_jsonb('{"a":1,"a":2}'::json)
SELECT to_jsonb(1.50)
SELECT to_jsonb('NaN'::numeric)
SELECT to_jsonb('x'::text)
SELECT to_jsonb(ARRAY[1,2])
SELECT to_jsonb(ROW(1, 'a'))
#
# Builders
SELECT json_build_object('a', 1, 'b', NULL)
SELECT json_build_array(1, 'x', NULL)
SELECT json_build_object()
SELECT json_build_array()
SELECT json_build_object('a')
SELECT jsonb_build_object('a', 1, 'b')
SELECT json_build_object(NULL, 1)
SELECT jsonb_build_object('a', 1, NULL, 2)
SELECT jsonb_build_object('b', 1, 'a', 2, 'b', 3)
SELECT jsonb_build_array(NULL)
SELECT jsonb_build_array(1, 'x', true, 2.5)
SELECT json_build_object(ARRAY[1], 1)
SELECT jsonb_build_object(ROW(1, 2), 1)
SELECT json_build_object(true, 1)
SELECT json_build_object(timestamp '2024-01-02 03:04:05', 1)
SELECT json_build_object('a', json_build_array(1, 2), 'b', '{"x":1}'::jsonb)
#
# Inspection and editing
SELECT json_typeof('{"a":1}')
SELECT json_typeof('true')
SELECT json_typeof('[1,2')
SELECT json_typeof('{"a":1}'::jsonb)
SELECT jsonb_typeof('[1]')
SELECT jsonb_typeof('null')
SELECT jsonb_typeof('1.5')
SELECT json_array_length('[1,2,3]')
SELECT json_array_length('[1,2')
SELECT json_array_length('{}')
SELECT jsonb_array_length('{}')
SELECT jsonb_array_length('3')
SELECT jsonb_array_length('[[1],2]')
SELECT jsonb_strip_nulls('{"a":null,"b":[null],"c":{"d":null}}')
SELECT replace(jsonb_pretty('{"a":[1,{"b":2}],"c":{}}'), E'\n', '^')
SELECT jsonb_set('[1,2,3]', '{-5}', '9')
SELECT jsonb_set('{"a":1}', '{}', '2')
SELECT jsonb_set('1', '{a}', '2')
SELECT jsonb_set('[1,2]', '{x}', '3')
SELECT jsonb_set('{"a":{"b":1}}', '{a,b}', '"x"')
SELECT jsonb_set('{"a":1}', '{b}', '2', false)
SELECT jsonb_set('{"a":1}', '{b}', '2')
SELECT jsonb_set('{"a":[1,2]}', '{a,NULL}', '2')
SELECT jsonb_insert('{"a":[1,2]}', '{a,0}', '0')
SELECT jsonb_insert('{"a":[1,2]}', '{a,0}', '0', true)
SELECT jsonb_insert('{"a":1}', '{a}', '2')
SELECT jsonb_insert('{"a":1}', '{b}', '2')
#
# Operators
SELECT '{"a":1,"a":2}'::json -> 'a'
SELECT '{"a": [1,  2]}'::json -> 'a'
SELECT '{"a": [1,  2]}'::jsonb -> 'a'
SELECT '[1,2,3]'::jsonb -> -1
SELECT '[1,2,3]'::jsonb -> 3
SELECT '[1,2,3]'::jsonb -> 'a'
SELECT '"abc"'::json -> 0
SELECT '{"a":"x"}'::jsonb ->> 'a'
SELECT '{"a":null}'::jsonb ->> 'a'
SELECT '{"a":null}'::jsonb -> 'a'
SELECT '{"a":{"b":1}}'::jsonb ->> 'a'
SELECT replace('{"a":"x\ny"}'::json ->> 'a', E'\n', '^')
SELECT '{"a":[10,20]}'::jsonb #> '{a,1}'
SELECT '{"a":[10,20]}'::jsonb #> '{a,-1}'
SELECT '{"a":[10,20]}'::jsonb #> '{a,x}'
SELECT '{"a":[10,20]}'::jsonb #> '{}'
SELECT '{"a":[10,20]}'::jsonb #>> '{a, 1 }'
SELECT '{"a":[10,20]}'::json #>> '{a,0}'
SELECT '{"a":1'::json -> 'a'
SELECT '{"a":"\u0000"}'::json -> 'a'
SELECT 'x' -> 'a'
SELECT 5 -> 'a'
SELECT '[1]'::jsonb -> 1::int8
SELECT '{"a":1}'::jsonb || '{"a":2,"b":3}'
SELECT '[1]'::jsonb || '2'
SELECT '1'::jsonb || '2'
SELECT '{"a":1}'::jsonb || '[2]'
SELECT '{"a":1}'::jsonb || 'x'::text
SELECT '[1,2,[3]]'::jsonb @> '[3]'
SELECT '[1,2,[3]]'::jsonb @> '[[3]]'
SELECT '[1,2]'::jsonb @> '1'
SELECT '{"a":[1,2]}'::jsonb @> '{"a":[1]}'
SELECT '{"a":1}'::jsonb <@ '{"a":1,"b":2}'
SELECT '{"a":1}'::jsonb ? 'a'
SELECT '["a","b"]'::jsonb ? 'b'
SELECT '{"a":1}'::jsonb ?| ARRAY['x','a']
SELECT '{"a":1}'::jsonb ?& ARRAY['x','a']
SELECT '{"a":1}'::jsonb ?& '{}'
SELECT '{"a":1,"b":2}'::jsonb - 'a'
SELECT '{"a":1,"b":2}'::jsonb - ARRAY['a','b']
SELECT '[1,2,3]'::jsonb - -1
SELECT '[1,2,3]'::jsonb - 1::int8
SELECT '1'::jsonb - 'a'
SELECT '{"a":1}'::jsonb - 0
SELECT '{"a":[1,2,3]}'::jsonb #- '{a,1}'
SELECT '1'::jsonb #- '{a}'
SELECT '{}'::jsonb #- '{NULL}'
SELECT '{"a":1}'::jsonb #- '{NULL}'
SELECT '[1,2]'::jsonb #- '{z}'
SELECT '{"a":1}'::jsonb = '{"a":1.0}'
SELECT '{"a":1}'::jsonb < '{"a":2}'
SELECT '{"a":1}'::json = '{"a":1}'::json
SELECT ('{"a":[1,2]}'::jsonb)['a'][1]
SELECT ('[1,2]'::jsonb)['1']
SELECT ('{"1":"x"}'::jsonb)[1]
SELECT ('{"a":[1,2]}'::jsonb)['a'][1:2]
SELECT ('[1,2]'::jsonb)[true]
#
# IS JSON and path functions
SELECT '{"a":1}' IS JSON	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"a":1}' IS JSON OBJECT	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"a":1}' IS JSON ARRAY	f	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '[1]' IS JSON ARRAY	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '1' IS JSON SCALAR	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT 'null' IS JSON SCALAR	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{' IS JSON	f	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{' IS NOT JSON	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT NULL IS JSON	NULL	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"a":1,"a":2}' IS JSON WITH UNIQUE KEYS	f	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '[{"a":1},{"a":2}]' IS JSON WITH UNIQUE KEYS	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"b":{"a":1,"a":2}}' IS JSON WITH UNIQUE KEYS	f	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"a":1,"\u0061":2}' IS JSON WITH UNIQUE KEYS	f	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '"\u0000"' IS JSON	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT '{"a":1}'::jsonb IS JSON OBJECT	t	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT 1 IS JSON	ERROR 42804: cannot use type integer in IS JSON predicate	IS JSON is PostgreSQL 16's predicate, which PostgreSQL 15 does not parse
SELECT jsonb_path_exists('{"a":1}', '$.a')
SELECT jsonb_path_exists('{"a":1}', '$.b')
SELECT jsonb_path_exists('{"a":1}', 'strict $.b', '{}', true)
SELECT jsonb_path_exists('{"a":1}', 'strict $.b')
SELECT jsonb_path_match('{"a":true}', '$.a')
SELECT jsonb_path_match('{"a":true}', '$.b')
SELECT jsonb_path_match('{"a":true}', '$.b', '{}', true)
SELECT jsonb_path_match('{"a":1}', '$.a')
SELECT jsonb_path_query_array('[1,2,3]', '$[*] ? (@ > 1)')
SELECT jsonb_path_query_array('[1,2,3]', '$[*] ? (@ > 5)')
SELECT jsonb_path_query_first('[1,2,3]', '$[*] ? (@ > 1)')
SELECT jsonb_path_query_first('[1,2,3]', '$[*] ? (@ > 5)')
SELECT jsonb_path_query_first('{"x":[1,5]}', '$.x[*] ? (@ > $min)', '{"min": 2}')
SELECT jsonb_path_exists('{"a":1}', '$.a', '[1]', true)
SELECT jsonb_path_exists('{"a":1}', 'a' || '')
SELECT '{"a":1}'::jsonb @? '$.a'
SELECT '{"a":1}'::jsonb @@ '$.a == 1'
SELECT '{"a":1}'::jsonb @@ '$.a'
SELECT (SELECT string_agg(v::text, ',') FROM jsonb_path_query('{"x": {"y": 1}}', '$.x.keyvalue()') v)
SELECT (SELECT string_agg(v::text, ',') FROM jsonb_path_query('[1,2,3]', '$[*] ? (@ >= $m)', '{"m": 2}') v)
SELECT jsonb_path_query('[1,2]', '$[*]')
SELECT jsonb_path_query('"1000000-01-01"', '$.datetime() > "2020-01-01 12:00:00".datetime()')
SELECT jsonb_path_query('"1000000-01-01"', '$.datetime() > "2020-01-01".datetime()')
SELECT jsonb_path_query('"1000000-01-01"', '$.datetime() < "2000000-01-01".datetime()')
SELECT jsonb_path_query('"-1000000-01-01"', '$.datetime("YYYY-MM-DD") < "0100-01-01 00:00:00".datetime()')
SELECT jsonb_path_query_tz('"1000000-01-01"', '$.datetime() > "2020-01-01 12:00:00".datetime()')
SELECT jsonb_path_query_tz('"1000000-01-01"', '$.datetime() > "2020-01-01 12:00:00+03".datetime()')
#
# Set-returning JSON functions
SELECT (SELECT string_agg(key || '=' || value::text, ',') FROM json_each('{"b":1,"a":[1,  2],"b":3}'))
SELECT (SELECT string_agg(key || '=' || value::text, ',') FROM jsonb_each('{"b":1,"a":[1,  2]}'))
SELECT (SELECT string_agg(key || '=' || coalesce(value, '~'), ',') FROM jsonb_each_text('{"a":null,"b":"x","c":1}'))
SELECT (SELECT string_agg(key || '=' || coalesce(value, '~'), ',') FROM json_each_text('{"a":null,"b":"x\\y"}'))
SELECT (SELECT string_agg(value::text, ',') FROM json_array_elements('[1, "a", [2,  3]]'))
SELECT (SELECT string_agg(value::text, ',') FROM jsonb_array_elements('[1, "a", [2,  3]]'))
SELECT (SELECT string_agg(coalesce(value, '~'), ',') FROM jsonb_array_elements_text('[1, "a", null]'))
SELECT (SELECT string_agg(coalesce(value, '~'), ',') FROM json_array_elements_text('[1, "a", null]'))
SELECT (SELECT string_agg(k, ',') FROM json_object_keys('{"b":1,"a":2,"b":3}') k)
SELECT (SELECT string_agg(k, ',') FROM jsonb_object_keys('{"b":1,"a":2}') k)
SELECT json_array_elements('{}')
SELECT json_array_elements('1')
SELECT jsonb_array_elements('{}')
SELECT jsonb_array_elements_text('1')
SELECT json_each('[]')
SELECT json_each('1')
SELECT jsonb_each('[]')
SELECT json_object_keys('[]')
SELECT jsonb_object_keys('1')
SELECT json_each(1)
SELECT jsonb_each('{"a":1}')
SELECT jsonb_array_elements('[{"a":1}]') -> 'a'
SELECT (SELECT count(*) FROM docs, jsonb_array_elements(docs.j -> 'tags'))
#
# Records from JSON
SELECT json_populate_record(NULL::t, '{"a": 1, "x": 2}')
SELECT (json_populate_record(NULL::t, '{"a": 1, "b": "z"}')).b
SELECT json_populate_record(NULL::t, '{}')
SELECT json_populate_record(NULL::t, NULL)	(,,,,)	the select list shows the row of the base record's fields, all null, where PostgreSQL 15 returns the null base record itself
SELECT (SELECT count(*) FROM json_populate_recordset(NULL::t, NULL))
SELECT (SELECT count(*) FROM json_populate_recordset(NULL::t, '[]'))
SELECT (SELECT string_agg(a::text, ',') FROM json_populate_recordset(NULL::t, '[{"a":1}, {"a":2}]'))
SELECT json_populate_recordset(NULL::t, '{"a":1}')
SELECT json_populate_recordset(NULL::t, '[1]')
SELECT jsonb_populate_recordset(NULL::t, '5')
SELECT (SELECT a FROM json_to_record('{"a": 1, "a": 3}') AS r(a int))
SELECT (SELECT b FROM json_to_record('{"a": 1}') AS r(a int, b text))
SELECT (SELECT a FROM json_to_record('{"A": 1}') AS r(a int))
SELECT (SELECT x FROM json_to_record('[1]') AS r(x int))	ERROR 22023: cannot call json_to_record on an array	the message names the function called (PostgreSQL 15 names its internal populate_composite)
SELECT (SELECT x FROM json_to_record('5') AS r(x int))	ERROR 22023: cannot call json_to_record on a scalar	the message names the function called (PostgreSQL 15 names its internal populate_composite)
SELECT (SELECT x FROM json_to_record('null') AS r(x int))	ERROR 22023: cannot call json_to_record on a scalar	the message names the function called (PostgreSQL 15 names its internal populate_composite)
SELECT (SELECT c FROM json_to_record('{"c": "{1,2}"}') AS r(c int[]))
SELECT (SELECT c FROM json_to_record('{"c": [[1,2],[3,4]]}') AS r(c int[]))
SELECT (SELECT c FROM json_to_record('{"c": [[1],[2,3]]}') AS r(c int[]))
SELECT (SELECT c FROM json_to_record('{"c": 5}') AS r(c int[]))
SELECT (SELECT c FROM json_to_record('{"c": []}') AS r(c int[]))
SELECT (SELECT a FROM json_to_record('{"a": 12.5}') AS r(a int))
SELECT (SELECT f FROM json_to_record('{"f": true}') AS r(f boolean))
SELECT (SELECT b FROM json_to_record('{"b": {"x": [1, 2]}}') AS r(b text))
SELECT (SELECT e FROM json_to_record('{"e": {"x":  [1, 2]}}') AS r(e json))
SELECT (SELECT d FROM json_to_record('{"d": {"x":  [1, 2]}}') AS r(d jsonb))
SELECT (SELECT a FROM json_to_record('{"a": "\u0000"}') AS r(a text))
SELECT (SELECT string_agg(x || ':' || coalesce(y, '~'), ',') FROM jsonb_to_recordset('[{"x":"1","y":"a"},{"x":"2"}]') AS r(x text, y text))
SELECT (SELECT a FROM jsonb_to_record('{"a": 7}') AS r(a int))
SELECT (SELECT count(*) FROM json_to_record('{"a": 1}'))
SELECT jsonb_populate_record(NULL::t, '{"a": 3, "c": [1, 2], "d": {"k": 1}, "e": [1,  2]}')
SELECT json_populate_record(1, '{}')
#
# Aggregates
SELECT (SELECT json_agg(x) FROM (VALUES (1), (NULL), (3)) v(x))
SELECT (SELECT jsonb_agg(x) FROM (VALUES ('a'), (NULL)) v(x))
SELECT (SELECT json_agg(x ORDER BY x DESC) FROM (VALUES (1), (2)) v(x))
SELECT (SELECT json_agg(j) FROM docs)
SELECT (SELECT jsonb_agg(j -> 'a') FROM docs)
SELECT (SELECT json_agg(x) FROM (VALUES (1)) v(x) WHERE false)
SELECT (SELECT json_object_agg(k, v) FROM (VALUES ('a', 1), ('b', NULL), ('a', 2)) x(k, v))
SELECT (SELECT jsonb_object_agg(k, v) FROM (VALUES ('a', 1), ('b', NULL), ('a', 2)) x(k, v))
SELECT (SELECT json_object_agg(k, v) FROM (VALUES (NULL::text, 1)) x(k, v))
SELECT (SELECT jsonb_object_agg(k, v) FROM (VALUES (NULL::text, 1)) x(k, v))
SELECT (SELECT json_object_agg(k, v) FROM (VALUES ('a', 1)) x(k, v) WHERE false)
SELECT (SELECT jsonb_object_agg(id, j) FROM docs)
SELECT (SELECT replace(json_agg(ROW(id, j -> 'a'))::text, E'\n', '^') FROM docs)
#
# Regular-expression functions
SELECT substring('XY1234Z', 'Y*([0-9]{1,3})')
SELECT substring('XY1234Z', 'Y*?([0-9]{1,3})')
SELECT substring('XY1234Z' FROM 'Y*([0-9]{1,3})')
SELECT substring('Thomas' FROM '%#"o_a#"_' FOR '#')
SELECT substring('Thomas' SIMILAR '%#"o_a#"_' ESCAPE '#')
SELECT substring('abc' FROM 2)
SELECT substring('abc', 'x')
SELECT regexp_replace('abc', '(b)', '[\1\&\\\2]')
SELECT regexp_replace('aaa', 'a', 'b', 'g')
SELECT regexp_replace('aaa', 'a', 'b', 2)
SELECT regexp_replace('aaa', 'a', 'b', 1, 2)
SELECT regexp_replace('aAa', 'a', 'b', 1, 0, 'i')
SELECT regexp_replace('abc', 'b')
SELECT regexp_replace('abc', 'b', 'x', 1, 1, 'g', 1)
SELECT regexp_replace('abc', 'b', 'x', 'z')
SELECT regexp_split_to_array('a,b,', ',')
SELECT regexp_split_to_array('abc', '')
SELECT regexp_split_to_array('a B c', '\s+', 'i')
SELECT (SELECT count(*) FROM regexp_matches('ab', 'x*', 'g'))
SELECT (SELECT string_agg(m::text, ';') FROM regexp_matches('a1b22c333', '([a-z])(\d+)', 'g') m)
SELECT regexp_matches('abc', 'b')
SELECT regexp_matches('abc', 'x')
SELECT (SELECT string_agg(p, ';') FROM regexp_split_to_table('a1b22c', '\d+') p)
SELECT regexp_match('abc', '(b)(x)?')
SELECT regexp_match('abc', 'b', 'g')
SELECT regexp_match('abc', 'B', 'i')
SELECT regexp_match('abc', 'b', 'z')
SELECT regexp_count('abc', '')
SELECT regexp_count('abcabc', 'b', 3)
SELECT regexp_count('abcabc', 'B', 1, 'i')
SELECT regexp_count('abc', 'b', 0)
SELECT regexp_count('abc', 'b', 1.5)
SELECT regexp_count('abc', 'b', 1, 'i', 1)
SELECT regexp_instr('abcabc', 'b')
SELECT regexp_instr('abcabc', 'b', 1, 2)
SELECT regexp_instr('abcabc', 'b', 1, 2, 1)
SELECT regexp_instr('abcabc', '(b)(c)', 1, 1, 0, '', 2)
SELECT regexp_instr('abc', 'b', 1, 1, 2)
SELECT regexp_substr('abcabc', 'b.', 1, 2)
SELECT regexp_substr('abcabc', '(a)(b)', 1, 1, '', 2)
SELECT regexp_substr('abc', 'x')
SELECT regexp_like('abc', 'b')
SELECT regexp_like('abc', 'B', 'i')
SELECT regexp_like('abc', 'b', NULL)	t	a null optional argument behaves as an omitted one (the engine's null rule for regexp arguments)
SELECT regexp_like(5, 'a')
SELECT regexp_like('abc', '(')
SELECT regexp_like(repeat('a', 40), '(a*)*b')	ERROR 2201B: invalid regular expression: regular expression is too complex	the matcher backtracks within a step budget and ends a catastrophic pattern with 2201B instead of running on
SELECT 'abc' ~ 'b'
SELECT 'abc' ~* 'B'
SELECT 'abc' !~ 'b'
SELECT 'abc' !~* 'B'
SELECT 'abc' SIMILAR TO 'a%'
SELECT 'abc' NOT SIMILAR TO '_b_'
SELECT 'abc' SIMILAR TO 'a|b'
SELECT (SELECT count(*) FROM docs WHERE j ->> 'a' ~ '^[12]$')
#
# Assignment to jsonb and array elements
INSERT INTO tj (id, j['a']) VALUES (1, '5') RETURNING j
INSERT INTO tj (id, j[0]) VALUES (1, '5') RETURNING j
INSERT INTO tj (id, j['a']['b']) VALUES (1, '5') RETURNING j
INSERT INTO tj (id, j['a']) VALUES (1, NULL) RETURNING j
INSERT INTO tj (id, c[2]) VALUES (1, 7) RETURNING c
INSERT INTO tj (id, j['a'], j['b']) VALUES (1, '1', '2') RETURNING j
INSERT INTO tj (id, j['x'], j) VALUES (1, '1', '{}') RETURNING j
INSERT INTO tj (id, j[NULL]) VALUES (1, '1') RETURNING j
INSERT INTO tj (id, j['a'][1:2]) VALUES (1, '1') RETURNING j
INSERT INTO tj (id, j[2]) VALUES (1, '1') RETURNING j
INSERT INTO tj (id, j[true]) VALUES (1, '1') RETURNING j
INSERT INTO tj (id, j['a']) VALUES (1, 'x') RETURNING j
INSERT INTO tj (id, id[1]) VALUES (1, 1) RETURNING id
INSERT INTO tj (id, j['a'][0]) VALUES (1, '{"b": 1}') RETURNING j -> 'a'
