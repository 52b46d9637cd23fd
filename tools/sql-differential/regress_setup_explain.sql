-- The tables the explain regression file reads, which earlier files of
-- PostgreSQL's suite make: int8_tbl with its five rows, and tenk1 with
-- 10,000 rows of the same columns and value ranges (the rows themselves
-- are generated here, the file only prints plans of them).
CREATE TABLE int8_tbl (q1 int8, q2 int8);
INSERT INTO int8_tbl VALUES
  (123, 456),
  (123, 4567890123456789),
  (4567890123456789, 123),
  (4567890123456789, 4567890123456789),
  (4567890123456789, -4567890123456789);

CREATE TABLE tenk1 (
  unique1 int4, unique2 int4, two int4, four int4, ten int4, twenty int4,
  hundred int4, thousand int4, twothousand int4, fivethous int4, tenthous int4,
  odd int4, even int4, stringu1 name, stringu2 name, string4 name);
-- 7919 is prime to 10000, so unique1 runs through 0 .. 9999 once.
INSERT INTO tenk1
  SELECT u, g, u % 2, u % 4, u % 10, u % 20, u % 100, u % 1000, u % 2000, u % 5000, u,
         (u % 100) * 2 + 1, (u % 100) * 2, 'A' || u, 'B' || g, 'C' || (u % 4)
  FROM (SELECT g, (g * 7919) % 10000 AS u FROM generate_series(0, 9999) g) s;
CREATE INDEX tenk1_unique1 ON tenk1 (unique1);
CREATE INDEX tenk1_unique2 ON tenk1 (unique2);
CREATE INDEX tenk1_hundred ON tenk1 (hundred);
CREATE INDEX tenk1_thous_tenthous ON tenk1 (thousand, tenthous);
