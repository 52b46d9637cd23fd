# Type input, output and date/time field cases replayed by
# tests/sql_expressions/function_calls_test.cpp (written by
# function_calls.py type_calls.sql). Same form as function_calls.sql.
# name: cut to 63 bytes on a character boundary
SELECT length(repeat('x', 70)::name)
SELECT octet_length(repeat('é', 40)::name)
SELECT repeat('x', 70)::name = repeat('x', 64)::name
SELECT length(repeat('x', 70)::varchar::name)
SELECT length(CAST(repeat('ab', 40) AS name))
# "char": octal escapes, high bytes print as escapes
SELECT '\101'::"char"
SELECT '\377'::"char"
SELECT '\000'::"char" = ''::"char"
SELECT '\777'::"char"
SELECT '\1'::"char"
SELECT '\18'::"char"
SELECT 'abc'::"char"
SELECT ('\200'::"char")::text
SELECT octet_length('\000'::"char")
# EXTRACT and date_part of BC dates count calendar years (no year 0)
SELECT extract(year FROM date '0001-01-01 BC')
SELECT extract(isoyear FROM date '0001-01-01 BC')
SELECT extract(isoyear FROM date '0001-12-31 BC')
SELECT extract(decade FROM date '0100-06-01 BC')
SELECT extract(century FROM date '0001-01-01 BC')
SELECT extract(century FROM date '0100-06-01 BC')
SELECT extract(century FROM date '0101-06-01 BC')
SELECT extract(millennium FROM date '1000-01-01 BC')
SELECT extract(millennium FROM date '1001-01-01 BC')
SELECT extract(year FROM timestamp '0044-03-15 12:00 BC')
SELECT extract(century FROM timestamptz '0001-06-01 00:00 UTC BC')
SELECT date_part('millennium', timestamp '0001-01-01 00:00 BC')
# interval output: a positive field after a negative one carries "+"
SELECT interval '-1 mons +1 day -00:00:01'
SELECT interval '-1 mon +1 day 01:00'
SELECT interval '-1 year 01:00'
SELECT interval '-1 year +2 mons -3 days 04:00'
# interval × and ÷ a number: month fraction to days, day fraction to time
SELECT interval '1 month' / 7
SELECT interval '1 mon 1 day' * 0.3
SELECT interval '3 mons 5 days 01:00:00.000001' / 1.7
SELECT interval '1 mon' * 2.5e-7
SELECT interval '29 days 23:59:59.999999' * 1.0000001
SELECT interval '-1 month' * 0.1
# fractional minutes and larger round to the microsecond; seconds truncate
SELECT interval '2562047788.01521550194 hours'
SELECT interval '-2562047788.01521550222 hours'
SELECT interval '153722867280.912930117 minutes'
SELECT interval '-153722867280.912930133 minutes'
SELECT interval '0.000000001 hours'
SELECT interval '0.0000015 seconds'
SELECT interval '0.0015 ms'
# a time of day takes a fixed zone only: a zone with rules needs a date
SELECT time '10:00 America/New_York'	ERROR 22007: invalid input syntax for type time without time zone: "10:00 America/New_York"	the engine names the type time without time zone in time input errors
SELECT time '10:00 PST'
SELECT time '2024-01-01 10:00 America/New_York'
# negative oids read as their unsigned pattern
SELECT '-1040'::oid
SELECT '  -1040  '::oid
SELECT '-2147483648'::oid
SELECT '-2147483649'::oid
SELECT '-0'::oid
# geometric comparisons with NaN
SELECT '{NaN,1,2}'::line = '{NaN,1,2}'::line
SELECT '<(0,0),1>'::circle < '<(0,0),NaN>'::circle
SELECT '<(0,0),NaN>'::circle = '<(0,0),NaN>'::circle
SELECT '(1,1)'::point << '(NaN,1)'::point
SELECT '(NaN,1),(2,3)'::box && '(0,1),(2,3)'::box
SELECT '[(NaN,1),(2,3)]'::lseg ?# '[(0,1),(2,3)]'::lseg
SELECT '<(0,0),NaN>'::circle @> '(0,0)'::point
# regular expressions: {m,m}? is non-greedy and {m,m} greedy (only {m} keeps the atom's
# preference), which also decides what SUBSTRING ... SIMILAR returns
SELECT SUBSTRING('abcdefg' SIMILAR 'a#"(b_d)#"%' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a#"%#"g' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a*#"%#"g*' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a|b#"%#"g' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a#"%#"x|g' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a#"%|ab#"g' ESCAPE '#')
SELECT SUBSTRING('abcdefg' SIMILAR 'a#"%g' ESCAPE '#')
SELECT substring('abcdefg', '%#"c%e#"%', '#')
SELECT substring('aaa', '%#"a%#"%', '#')
SELECT substring('xaaay', '#"%a#"%', '#')
SELECT (regexp_match('abcabc', '(a.*?){1,1}?(b.*)'))::text
SELECT (regexp_match('llmmmfff', '^(l*){1,1}?(.*)(f*)$'))::text
SELECT (regexp_match('abcabc', '(a.*){1,1}?(b.*)'))::text
SELECT (regexp_match('aaaa', '(a{2,3}?)(a*)'))::text
SELECT (regexp_match('aaaa', '(a{2,3})(a*)'))::text
SELECT (regexp_match('aaaa', '(a{2,2}?)(a*)'))::text
SELECT (regexp_match('aaaa', '(a){2}?(a*)'))::text
SELECT (regexp_match('xyzxyz', '(.*?){1,1}(z.*)'))::text
SELECT (regexp_match('abab', '(ab){1,1}?(.*)'))::text
SELECT (regexp_match('aaa', 'a{1,1}?(a*)'))::text
SELECT (regexp_match('aaab', '(a+?){1,1}(a*)b'))::text
# tid: the block is 32 unsigned bits (a negative one down to -2^31 wraps),
# the offset 0 to 65535; the numbers are read as strtoul and strtol read them
SELECT '(-1,0)'::tid::text
SELECT '(-2147483648,1)'::tid::text
SELECT '(-2147483649,1)'::tid::text
SELECT '(4294967295,65535)'::tid::text
SELECT '(4294967296,1)'::tid::text
SELECT '(99999999999999999999,1)'::tid::text
SELECT '(1,65536)'::tid::text
SELECT '(1,-1)'::tid::text
SELECT '(1,-0)'::tid::text
SELECT '(+1,+2)'::tid::text
SELECT '(01,002)'::tid::text
SELECT '(  -1,  7)'::tid::text
SELECT '( 1 , 2 )'::tid::text
SELECT '(1 ,2)'::tid::text
SELECT ' (1,2) '::tid::text
SELECT 'x(1,2)'::tid::text
SELECT '(1,2)(3,4)'::tid::text
SELECT '(,)'::tid::text
SELECT '(1,)'::tid::text
SELECT '(1,2,3)'::tid::text
SELECT '(1)'::tid::text
SELECT '(1,2'::tid::text
SELECT '1,2)'::tid::text
SELECT '(0x1,2)'::tid::text
SELECT '(-1,0)'::tid < '(0,0)'::tid
SELECT '(4294967295,1)'::tid = '(-1,1)'::tid
