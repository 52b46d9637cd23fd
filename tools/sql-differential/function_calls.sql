# The built-in function calls replayed by tests/sql_expressions/function_calls_test.cpp.
# One query per line; a line may carry, after a tab, the engine's own answer
# and, after another tab, why it differs from PostgreSQL 15 on purpose.
# Answers are psql's text of the first column: NULL for null, and for an
# error "ERROR <sqlstate>: <message>". Lines starting with # are comments.
# Setup (run first on both): CREATE EXTENSION pgcrypto; CREATE EXTENSION "uuid-ossp";
#
# Session, system and clock
SELECT current_user
SELECT session_user = current_user
SELECT user = current_role
SELECT current_database()
SELECT current_catalog
SELECT current_schema
SELECT current_schemas(true)
SELECT current_schemas(false)
SELECT version()	PostgreSQL 16.0 (brastel portable engine; generated from Tavrel program documents)	the engine names itself
SELECT pg_backend_pid() > 0
SELECT txid_current() > 0
SELECT pg_current_xact_id()::text::bigint = txid_current()
SELECT pg_current_snapshot() IS NOT NULL
SELECT pg_event_trigger_table_rewrite_oid()	ERROR 39P03: pg_event_trigger_table_rewrite_oid() can only be called in a table_rewrite event trigger function
SELECT pg_event_trigger_table_rewrite_reason()	ERROR 39P03: pg_event_trigger_table_rewrite_reason() can only be called in a table_rewrite event trigger function
SELECT now() = transaction_timestamp()
SELECT now() = current_timestamp
SELECT statement_timestamp() IS NOT NULL
SELECT clock_timestamp() IS NOT NULL
SELECT localtimestamp IS NOT NULL
SELECT localtime IS NOT NULL
SELECT current_date IS NOT NULL
SELECT now(1)	ERROR 42883: function now(integer) does not exist
SELECT random() >= 0 AND random() < 1
# Numbers
SELECT abs(-5)
SELECT abs('-1')
SELECT abs(-2.5)
SELECT abs(-7::smallint)
SELECT abs(-1.5::float8)
SELECT abs(-2147483648::int4)
SELECT abs(true)
SELECT round(2.5)
SELECT round(-2.5)
SELECT round(2.567, 2)
SELECT round(1.5, 3)
SELECT round(1250, -2)
SELECT round(-1249.9, -2)
SELECT round(2.5::float8)
SELECT round(3.5::float8)
SELECT round(0.45, 1)
SELECT round('NaN'::numeric, 2)
SELECT trunc(1234.567, 1)
SELECT trunc(-1.9)
SELECT trunc(1234.5, -2)
SELECT trunc(5.678, 5)
SELECT trunc(-1.9::float8)
SELECT ceil(1.2)
SELECT ceil(-1.2)
SELECT ceiling(0.000)
SELECT ceil(-0.5::float8)
SELECT floor(-1.2)
SELECT floor(-0.001)
SELECT floor(2.7::float8)
SELECT sign(-0.0)
SELECT sign(-3.2)
SELECT sign('NaN'::float8)
SELECT sign(-2::float8)
SELECT scale(1.230)
SELECT scale('NaN'::numeric)
SELECT sqrt(2)
SELECT sqrt('4')
SELECT sqrt(-1::float8)
SELECT sqrt(2.0)	ERROR 0A000: sqrt(numeric) is not supported by this engine; cast to double precision	sqrt of numeric is refused
SELECT power(2, 10)
SELECT pow(2, 3)
SELECT mod(17, 5)
SELECT mod(-17, 5)
SELECT pi()
SELECT to_hex(255)
SELECT to_hex(-1)	ffffffffffffffff	to_hex widens every integer to bigint
SELECT to_hex(0)
SELECT to_hex(-1::int4)	ffffffffffffffff	to_hex widens every integer to bigint
SELECT greatest(1, NULL, 3, 2)
SELECT least('b', 'a', 'a')
SELECT greatest(NULL::int, NULL)
SELECT greatest(1, 2.5)
SELECT coalesce(NULL, 1, 2.5)
SELECT coalesce('a', 'b')
SELECT nullif(1, 1)
SELECT nullif(1, 1.5)
SELECT greatest()	ERROR 42601: syntax error at or near ")"
# Strings
SELECT lower('ABC dÉf')	abc dÉf	lower and upper change only ASCII letters, whatever the locale
SELECT upper('straße')
SELECT length('héllo')
SELECT char_length('abc')
SELECT character_length('')
SELECT octet_length('héllo')
SELECT octet_length('ab '::char(3))
SELECT char_length('ab '::char(3))
SELECT length('\x00ff'::bytea)
SELECT octet_length('\x00ff'::bytea)
SELECT lower(5)	ERROR 42804: expression is of type integer but text is required	lower takes one string argument, so an integer is a coercion error
SELECT upper('a', 'b')
SELECT substr('hello', 2, 3)
SELECT substr('hello', 2)
SELECT substr('hello', 0, 3)
SELECT substr('hello', -5, 3)
SELECT substr('hello', 10)
SELECT substr('hello', 2, -1)
SELECT substring('hello' FOR 2)
SELECT substring('hello' FROM 2 FOR 3)
SELECT substring('héllo', 2, 2)
SELECT left('abcde', -2)
SELECT right('abcde', -2)
SELECT left('abc', 10)
SELECT right('abc', -5)
SELECT repeat('ab', 3)
SELECT repeat('ab', 0)
SELECT repeat('ab', -1)
SELECT repeat('a', 2000000000)
SELECT reverse('héllo')
SELECT strpos('high', 'ig')
SELECT strpos('abc', '')
SELECT strpos('héllo', 'l')
SELECT strpos('abc', 'x')
SELECT split_part('joeuser@mydatabase', '@', 2)
SELECT split_part('@joeuser@mydatabase@', '@', 2)
SELECT split_part('joeuser@mydatabase', '@', 3)
SELECT split_part('a,b,c', ',', -1)
SELECT split_part('a,b,c', ',', -3)
SELECT split_part('a,b,c', ',', -4)
SELECT split_part('a<>b<>c', '<>', 2)
SELECT split_part('héllo wörld', ' ', 2)
SELECT split_part('abc', '', 1)
SELECT split_part('abc', '', 2)
SELECT split_part('', ',', 1)
SELECT split_part('a,b', ',', 0)
SELECT split_part(NULL, ',', 1) IS NULL
SELECT position('b' IN 'abc')
SELECT btrim('xyxtrimyyx', 'xyz')
SELECT ltrim('  a  ')
SELECT rtrim('  a  ')
SELECT trim(BOTH 'x' FROM 'xax')
SELECT btrim('aaa', 'a')
SELECT btrim('abc', '')
SELECT trim('  z  ')
SELECT overlay('Txxxxas' PLACING 'hom' FROM 2 FOR 4)
SELECT overlay('abcdef' PLACING 'XY' FROM 3)
SELECT overlay('abc' PLACING 'X' FROM 5)
SELECT overlay('abc' PLACING 'X' FROM 0)
SELECT replace('abcabc', 'b', 'XX')
SELECT replace('aaa', 'aa', 'b')
SELECT replace('abc', '', 'X')
SELECT replace('abc', 'b', NULL)
SELECT concat('a', NULL, 2, true)
SELECT concat(NULL)
SELECT concat_ws(',', 'a', NULL, 'b')
SELECT concat_ws(',', NULL)
SELECT concat_ws(NULL, 'a')
SELECT chr(65)
SELECT chr(233)
SELECT chr(0)
SELECT chr(-1)	ERROR 54000: character number must be positive	all chr refusals share SQLSTATE 54000
SELECT chr(1114112)
SELECT chr(55296)
SELECT chr(NULL)
SELECT ascii('A')
SELECT ascii('')
SELECT ascii('é')
SELECT ascii(65)
SELECT quote_ident('abc')
SELECT quote_ident('Abc')
SELECT quote_ident('a"b')
SELECT quote_ident('select')
SELECT quote_literal('it''s')
SELECT quote_literal(42)
SELECT quote_literal('a\b')
# Hashes, encodings, UUIDs
SELECT md5('')
SELECT md5('abc')
SELECT md5('abc'::bytea)
SELECT sha224('abc')
SELECT sha256('abc')
SELECT sha384('')
SELECT sha512('abc')
SELECT sha256('abc'::text)
SELECT encode(digest('abc', 'sha256'), 'hex')
SELECT encode(digest('abc', 'SHA1'), 'hex')
SELECT digest('abc', 'sha3')
SELECT encode(hmac('data', 'key', 'md5'), 'hex')
SELECT length(hmac('data', 'key', 'sha512'))
SELECT length(gen_random_bytes(1024))
SELECT gen_random_bytes(0)	ERROR 22023: Length not in range	a byte count out of range is an invalid parameter (22023)
SELECT gen_random_bytes(1025)	ERROR 22023: Length not in range	a byte count out of range is an invalid parameter (22023)
SELECT encode('\x00ff'::bytea, 'HEX')
SELECT encode('abc', 'base64')
SELECT encode('a\000b'::bytea, 'escape')
SELECT decode('00ff', 'hex')
SELECT decode('YWJj', 'base64')
SELECT decode('abc', 'hex')
SELECT decode('zz', 'base32')
SELECT uuid_generate_v5(uuid_ns_dns(), 'example.org')
SELECT uuid_generate_v3(uuid_ns_url(), 'x')
SELECT uuid_nil()
SELECT uuid_ns_url()
SELECT uuid_ns_oid()
SELECT uuid_ns_x500()
SELECT substr(gen_random_uuid()::text, 15, 1)
SELECT substr(gen_random_uuid()::text, 20, 1) IN ('8', '9', 'a', 'b')
SELECT gen_random_uuid() <> gen_random_uuid()
SELECT substr(uuid_generate_v4()::text, 15, 1)
# Arrays
SELECT array_length('{}'::int[], 1)
SELECT array_length(ARRAY[[1,2,3],[4,5,6]], 2)
SELECT array_upper('[0:4]={1,2,3,4,5}'::int[], 1)
SELECT array_lower('[0:4]={1,2,3,4,5}'::int[], 1)
SELECT array_dims(ARRAY[[1,2,3],[4,5,6]])
SELECT array_ndims(ARRAY[[1],[2]])
SELECT cardinality('{}'::int[])
SELECT cardinality(ARRAY[[1,2],[3,4]])
SELECT array_position(ARRAY[1,2,3,2], 2)
SELECT array_position(ARRAY['a',NULL,'b'], NULL)
SELECT array_remove(ARRAY[1,2,3,2], 2)
SELECT array_append(ARRAY[1,2], 3)
SELECT array_prepend(0, ARRAY[1,2])
SELECT array_cat(ARRAY[1,2], ARRAY[3])
SELECT array_cat(ARRAY[[1,2]], ARRAY[3,4])
SELECT array_cat(ARRAY[1,2], ARRAY[[3]])
SELECT ARRAY[1,NULL,3]
SELECT ARRAY[ARRAY[1,2],ARRAY[3,4]]
SELECT ARRAY[ARRAY[1,2],ARRAY[3]]
SELECT (ARRAY[10,20,30])[2]
SELECT (ARRAY[10,20,30])[5]
SELECT (ARRAY[10,20,30])[2:]
SELECT (ARRAY[[1,2,3],[4,5,6]])[2][3]
SELECT (ARRAY[[1,2,3],[4,5,6]])[1:2][2:3]
SELECT ('[0:2]={1,2,3}'::int[])[0:1]
SELECT array_to_string(ARRAY[1,NULL,3], ',')
SELECT array_to_string(ARRAY[1,NULL,3], ',', '*')
SELECT string_to_array('a,b,,c', ',')
SELECT string_to_array('abc', NULL)
SELECT string_to_array('abc', '')
SELECT string_to_array('', ',')
SELECT string_to_array('a,*,c', ',', '*')
SELECT string_to_array('aaa', 'aa')
SELECT string_to_array(NULL, ',')
# Dates and times
SELECT date_trunc('week', timestamp '2024-03-07 10:00')
SELECT date_trunc('century', timestamp '2000-06-01')
SELECT date_trunc('DAY', timestamp '2024-03-07 10:00')
SELECT date_trunc('days', timestamp '2024-03-07 10:00')	ERROR 22023: unit "days" not recognized for type timestamp without time zone	plural and abbreviated units are not recognised
SELECT date_trunc('day', NULL::timestamp)
SELECT extract(year FROM date '2024-03-07')
SELECT extract(dow FROM timestamp '2024-03-07 10:00')
SELECT date_part('month', timestamp '2024-03-07 10:00')	3	date_part answers numeric like extract (PostgreSQL: double precision; the same text here)
SELECT extract(hour FROM interval '3 hours 20 minutes')
SELECT make_date(2024, 2, 29)
SELECT make_date(2023, 2, 29)
SELECT make_date(-44, 3, 15)
SELECT make_date(0, 1, 1)
SELECT age(timestamp '2020-03-01', timestamp '2020-01-31')
SELECT age(timestamp '2020-01-31', timestamp '2020-03-01')
SELECT age(timestamp '2021-03-01 00:00', timestamp '2021-02-28 23:59:59.5')
SELECT age(timestamptz '2024-02-29 10:00+00', timestamptz '2019-12-31 12:30+00')
SELECT age('2020-01-01', '2021-03-04 05:06:07.5')
SELECT age(date '2020-02-29', timestamp '2019-02-28 12:00')
SELECT age(timestamp 'infinity', timestamp '2020-01-01')	ERROR 22008: cannot subtract infinite timestamps	PostgreSQL answers a meaningless interval for an infinite timestamp
SELECT age(1, 2)
SELECT to_timestamp(1.5::float8)
SELECT to_timestamp(86400::float4)
SELECT make_timestamp(2024, 3, 7, 10, 30, 15.5)
SELECT make_timestamp(2024, 13, 1, 0, 0, 0)
SELECT make_timestamp(2024, 1, 1, 25, 0, 0)
SELECT make_timestamp(2024, 1, 1, 0, 60, 0)
SELECT to_timestamp(0) AT TIME ZONE 'UTC'
SELECT to_timestamp(1700000000.5) AT TIME ZONE 'UTC'
SELECT to_timestamp('NaN')	ERROR 22008: timestamp cannot be NaN
SELECT timezone('UTC', timestamp '2024-01-01 12:00') = timestamptz '2024-01-01 12:00+00'
SELECT date(timestamp '2024-03-07 10:00')
# Ranges
SELECT int4range(1, 5)
SELECT int4range(1, 5, '[]')
SELECT numrange(1.5, 2.5, '(]')
SELECT int4range(5, 1)
SELECT int4range(1, 5, 'x')
SELECT lower(int4range(1, 5))
SELECT upper(int4range(1, 5, '[]'))
SELECT isempty(int4range(1, 1))
SELECT lower_inc(int4range(1, 5))
SELECT upper_inc(numrange(1, 5, '[]'))
SELECT lower_inf(int4range(NULL, 5))
SELECT upper_inf(int4range(1, 5))
SELECT int4multirange(int4range(1, 3), int4range(2, 6))
SELECT lower(int4multirange(int4range(1, 3), int4range(5, 6)))
SELECT upper(int4multirange(int4range(1, 3), int4range(5, 6)))
SELECT range_merge(int4multirange(int4range(1, 3), int4range(5, 6)))
SELECT isempty(int4multirange())
# Settings, privileges, catalogue
SELECT array['pg_class'::regclass, 'pg_type', NULL]
SELECT '{1259,0}'::regclass[]
SELECT row('pg_class'::regclass, 1, array['int4'::regtype])
SELECT array['pg_class'::regclass]::text
SELECT array['int4'::regtype, 'text']::varchar
SELECT (array['pg_catalog'::regnamespace])[1]
SELECT current_setting('app.none', true)
SELECT current_setting('app.none')
SELECT set_config('app.tenant', '7', false)
SELECT current_setting('datestyle')
SELECT current_setting(NULL)
SELECT pg_typeof(1.5)
SELECT pg_typeof('a'::text)
SELECT format_type(23, -1)
SELECT format_type(1043, 14)
SELECT pg_table_is_visible(1259)
SELECT obj_description(1259)
SELECT pg_encoding_to_char(6)
SELECT pg_is_in_recovery()
SELECT has_column_privilege('t', 'c')
SELECT has_table_privilege(NULL, 'SELECT')
SELECT pg_notify('chan', 'payload')
SELECT pg_notify('', 'x')
# Advisory locks
SELECT pg_try_advisory_lock(42) AND pg_advisory_unlock(42)
SELECT pg_advisory_unlock(43)
SELECT pg_try_advisory_xact_lock(1, 2)
SELECT pg_advisory_lock_shared(7)::text || pg_advisory_unlock_shared(7)::text
SELECT pg_advisory_lock(8)::text || pg_advisory_unlock_shared(8)::text || pg_advisory_unlock(8)::text
SELECT pg_advisory_unlock_all()
# Function resolution
SELECT no_such_function(1)
SELECT no_such_function()
SELECT abs(1) FILTER (WHERE true)
SELECT abs(DISTINCT 1)	ERROR 42809: function abs is not an aggregate function	one message for f(*) and f(DISTINCT ...)
SELECT upper(x => 'a')	ERROR 42883: function upper does not exist	an unknown parameter name is reported without argument types
