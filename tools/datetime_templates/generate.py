#!/usr/bin/env python3
"""Runs datetime template/string pairs through PostgreSQL 15's JSON path
.datetime(template) and writes its answers, for the template test.

Needs a running PostgreSQL 15 reachable through psql (PGHOST, PGPORT,
PGUSER as usual). Each answer row is tab-separated:

    template  string  ok  text
    template  string  error  sqlstate  message  detail  hint

with "\\N" for a missing detail or hint and backslash escapes for tab,
newline and backslash. Pairs are made from a fixed table and a seeded
random choice, so the file is the same on every run.

The rows where the reader's own rules answer otherwise are pinned, with
their reasons, in tests/sql_time/data/datetime_template_differences.tsv.

Usage: generate.py > tests/sql_time/data/datetime_templates.tsv
"""
import random
import subprocess
import sys

FIXED = [
    # Every keyword, alone or with what it needs.
    ("YYYY-MM-DD", "2020-01-05"), ("YYYY-MM-DD", "2020-1-5"), ("YYYYMMDD", "20200105"), ("YYYYMMDD", "2020015"),
    ("YYYYMMDD", "2020"), ("YYYYMM", "20a001"), ("Y,YYY-MM-DD", "2,020-01-05"), ("Y,YYY", "2020"),
    ("Y,YYY", "2,02"), ("YYY-MM-DD", "519-01-01"), ("YYY-MM-DD", "520-01-01"), ("YY-MM-DD", "69-01-01"),
    ("YY-MM-DD", "70-01-01"), ("Y-MM-DD", "5-01-01"), ("YYYY-MM-DD", "0069-01-01"), ("IYYY-IW-ID", "2020-01-1"),
    ("IYYY-IDDD", "2021-001"), ("IYY-IW-ID", "020-53-7"), ("IY-IW-ID", "20-10-3"), ("I-IW-ID", "0-10-3"),
    ("IYYY-MM", "2020-01"), ("CC YY", "20 05"), ("CC YY", "21 05"), ("CC", "20"), ("CC YYYY", "20 2005"),
    ("CC YY BC", "01 05 BC"), ("YYYY MONTH DD", "2020 January 05"), ("YYYY MON DD", "2020 Jan 05"),
    ("MON DD YYYY", "JANUARY 05 2020"), ("YYYY Month DD", "2020 jan 05"), ("YYYY RM DD", "2020 xii 05"),
    ("YYYY RM DD", "2020 IX 05"), ("YYYY RM DD", "2020 q 05"), ("DD/MM/YYYY", "29/02/2021"), ("DD/MM/YYYY", "29/02/2020"),
    ("YYYY-DDD", "2020-366"), ("YYYY-DDD", "2021-366"), ("DDD", "45"), ("YYYY-MM DDD", "2020-03 45"),
    ("YYYY WW", "2020 10"), ("YYYY-MM W", "2020-02 3"), ("YYYY-MM-DD D", "2020-01-05 1"),
    ("YYYY-MM-DD DAY", "2020-01-05 Sunday"), ("YYYY-MM-DD DY", "2020-01-05 sun"), ("YYYY-MM-DD DAY", "2020-01-05 sun"),
    ("YYYY-MM-DD Q", "2020-01-05 1"), ("J", "2451545"), ("J YYYY-MM-DD", "2451545 2020-13-40"),
    ("YYYY BC", "0044 BC"), ("YYYY AD", "2020 AD"), ("YYYY A.D.", "2020 b.c."), ("YYYY B.C.", "44 B.C."),
    ("YYYY BC", "2020 XX"), ("HH:MI AM", "12:30 AM"), ("HH:MI AM", "12:30 PM"), ("HH:MI PM", "01:30 PM"),
    ("HH:MI A.M.", "01:30 p.m."), ("HH", "12"), ("HH12", "0"), ("HH12", "13"), ("HH24", "13"), ("AM", "AM"),
    ("SSSS", "3661"), ("SSSSS", "86399"), ("SSSS", "86400"), ("HH24:MI:SS", "24:00:00"), ("HH24:MI:SS", "23:59:60"),
    ("HH24:MI:SS.MS", "10:00:00.1234"), ("HH24:MI:SS.MS", "10:00:00.5"), ("HH24:MI:SS.US", "10:00:00.123456"),
    ("HH24:MI:SS.US", "10:00:00.1234567"), ("HH24:MI:SS.FF1", "10:00:00.5"), ("HH24:MI:SS.FF2", "10:00:00.25"),
    ("HH24:MI:SS.FF3", "10:00:00.123"), ("HH24:MI:SS.FF4", "10:00:00.1234"), ("HH24:MI:SS.FF5", "10:00:00.12345"),
    ("HH24:MI:SS.FF6", "10:00:00.123456"), ("HH24:MI TZH:TZM", "10:00 -05:30"), ("HH24 TZH", "10 +16"),
    ("HH24 TZH", "10 +15"), ("HH24 TZM", "10 30"), ("HH24 TZH:TZM", "10 +05:60"), ("YYYY-MM-DD TZH", "2020-01-05 +05"),
    ("TZH", "+05"), ("YYYY-MM-DD HH24:MI:SS TZH", "2020-01-05 10:00:00 +05"), ("YYYY-MM-DD HH24:MI:SSTZH", "2020-01-05 10:00:00-03"),
    ("YYYY-MM-DD HH24:MI:SS TZH:TZM", "2020-01-05 10:00:00 -09:30"), ("YYYY TZ", ""), ("YYYY OF", "2020 +05"),
    ("HH24MI", "1"), ("HH24MI", "1030"), ("HHMI", "1030"), ("DD-MM", "05/01"), ("DD MM", "05  01"),
    ("DDTH MONTH", "1st January"), ("DDth/MM/YYYY", "21st/01/2020"), ("DDTh", "5Th"), ("FMDD-FMMM-YYYY", "5-1-2020"),
    ("FM-DD", "-05"), ("FXYYYY-MM-DD", "2020-01-05"), ("YYYY\"T\"MM", "2020T01"), ("YYYY\"t\"MM", "2020T01"),
    ("YYYY \"a\\\"b\" MM", "2020 a\"b 01"), ("YYYY \"abc", "2020 abc"), ("YYYY MM YYYY", "2020 01 2021"),
    ("YYYY MM YYYY", "2020 01 2020"), ("yyyy-mm-dd", "2020-01-05"), ("Yyyy-Mm-Dd", "2020-01-05"), ("yYYY", "2020"),
    ("mONTH", "mONTH"), ("YYYY-MM-DD", "2020-01-05   "), ("YYYY-MM-DD ", "2020-01-05"), ("YYYY-MM-DD", "2020-01-05x"),
    ("YYYY-MM-DD", "+2020-+01-05"), ("YYYY-MM-DD", " 2020- 01-05"), ("YYYY-MM-DD", "99999999999-01-01"),
    ("YYYY-MM-DD", "6000000-01-01"), ("YYYY-MM-DD HH24", "300000-01-01 10"), ("YYYY-MM-DD", "-44-01-01"),
    ("YYYY-MM-DD HH24:MI", "2020-01-05 10:00"), ("HH24:MI:SS", "10:00"), ("", "2020"), ("   ", "   "),
    ("YYYY-MM-DD", "2020/01/05"), ("YYYY,MM", "2020;01"), ("YYYYXMM", "2020Y01"), ("YYYY-MM-DD", "2020-00-05"),
    ("YYYY-MM-DD", "2020-01-32"), ("MM-DD", "02-29"), ("YYYY-MM", "2020-02"), ("YYYY Q", "2020 5"),
    ("YYYY-IW", "2020-10"), ("IYYY-IW", "2020-10"), ("IYYY-ID", "2020-3"), ("YYYY-MM-DD HH24:MI:SS.US", "2020-01-05 10:00:00.000001"),
    ("HH12:MI:SS AM", "11:59:59 PM"), ("HH12 P.M.", "12 a.m."), ("MI:SS", "61:00"), ("SS", "-1"), ("HH24", "-1"),
    ("MONTHDD", "JANUARY05"), ("MONDD", "JAN05"), ("DDMON", "05JAN"), ("DDDD", "0501"), ("YYYYDDD", "2020060"),
    ("WW", "5"), ("W", "2"), ("ID", "3"), ("J HH24", "0 10"), ("J", "5373484"), ("J", "-1"),
    ("YYYY-MM-DD HH24:MI:SS TZH", "2020-01-05 10:00:00 5"), ("YYYY-MM-DD HH24:MI:SS TZH", "2020-01-05 10:00:00  5"),
    ("HH24:MI:SS TZM", "10:00:00 45"), ("HH24:MI TZH TZM", "10:00 -02 30"), ("MS", "-9"),
    ("HH24:MI:SS.US", "10:00:00.-5"), ("YYYY-MM-DD HH24", "294276-12-31 23"), ("YYYY-MM-DD HH24 TZH", "294277-01-01 00 +01"),
    ("YYYY-MM-DD BC", "4714-11-24 BC"), ("YYYY-MM-DD BC", "4714-11-23 BC"), ("YYYY-MM-DD", "5874897-12-31"),
]

KEYS = ["YYYY", "YYY", "YY", "Y", "MM", "DD", "DDD", "HH24", "HH12", "HH", "MI", "SS", "MS", "US", "FF3", "SSSS",
        "MON", "MONTH", "RM", "AM", "TZH", "TZM", "J", "CC", "W", "WW", "D", "Q", "DY"]
SEPS = ["-", " ", ":", "/", "", ".", "T", "\"x\""]
VALUES = {
    "YYYY": ["2020", "1999", "0001", "12345"], "YYY": ["020", "999"], "YY": ["20", "99"], "Y": ["7"],
    "MM": ["01", "12", "13", "7"], "DD": ["01", "31", "00", "9"], "DDD": ["001", "365", "60"],
    "HH24": ["00", "23", "24", "7"], "HH12": ["01", "12", "00"], "HH": ["11", "12"], "MI": ["00", "59", "5"],
    "SS": ["00", "59", "60"], "MS": ["000", "999", "12"], "US": ["000000", "999999", "5"], "FF3": ["123", "1"],
    "SSSS": ["0000", "86399", "4000"], "MON": ["Feb", "dec", "xyz"], "MONTH": ["March", "september", "Sep"],
    "RM": ["iv", "XI", "viii"], "AM": ["am", "PM"], "TZH": ["+05", "-11", "15", "+1"], "TZM": ["30", "00", "59"],
    "J": ["2459000", "2451545"], "CC": ["21", "19"], "W": ["1", "5"], "WW": ["01", "53"], "D": ["1", "7"],
    "Q": ["1", "4"], "DY": ["mon", "Fri"],
}


def pairs():
    out = list(FIXED)
    rng = random.Random(20261216)
    while len(out) < 420:
        keys = rng.sample(KEYS, rng.randint(1, 4))
        t, s = "", ""
        for i, k in enumerate(keys):
            sep = rng.choice(SEPS) if i else ""
            plain = sep.strip('"')
            t += sep + ("FM" if rng.random() < 0.15 else "") + k
            s += plain + rng.choice(VALUES[k])
        out.append((t, s))
    return out


FUNCTION = r"""
CREATE OR REPLACE FUNCTION pg_temp.dt(s text, t text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE st text; msg text; det text; hnt text;
BEGIN
  RETURN 'ok' || E'\t' || (jsonb_path_query(to_jsonb(s), ('$.datetime(' || to_json(t)::text || ')')::jsonpath) #>> '{}');
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS st = RETURNED_SQLSTATE, msg = MESSAGE_TEXT, det = PG_EXCEPTION_DETAIL, hnt = PG_EXCEPTION_HINT;
  RETURN 'error' || E'\t' || st || E'\t' || esc(msg) || E'\t' || coalesce(nullif(esc(det), ''), '\N') || E'\t' ||
         coalesce(nullif(esc(hnt), ''), '\N');
END $$;
"""
ESC = r"""
CREATE OR REPLACE FUNCTION pg_temp.esc(x text) RETURNS text LANGUAGE sql AS
$$ SELECT replace(replace(replace(x, E'\\', E'\\\\'), E'\t', E'\\t'), E'\n', E'\\n') $$;
"""


def lit(x):
    return "'" + x.replace("'", "''") + "'"


def esc(x):
    return x.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    ps = pairs()
    sql = ESC + FUNCTION.replace("esc(", "pg_temp.esc(") + "\n".join(
        "SELECT pg_temp.dt(%s, %s);" % (lit(s), lit(t)) for t, s in ps)
    res = subprocess.run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1"], input=sql, capture_output=True,
                         text=True, check=True)
    answers = res.stdout.rstrip("\n").split("\n")
    if len(answers) != len(ps):
        sys.exit("expected %d answers, got %d" % (len(ps), len(answers)))
    for (t, s), a in zip(ps, answers):
        sys.stdout.write(esc(t) + "\t" + esc(s) + "\t" + a + "\n")


if __name__ == "__main__":
    main()
