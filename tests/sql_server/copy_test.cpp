// COPY at the server step: data split anywhere across CopyData messages
// gives every line once, errors carry PostgreSQL's context lines, FREEZE is
// refused before CopyInResponse, files are refused, a row that meets
// another transaction's key fails the copy without losing or repeating a
// line, COPY rows fire the same trigger seam as INSERT, and COPY TO frames
// its stream as PostgreSQL does.
#include <gtest/gtest.h>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

std::string copy_data(const std::string& bytes) { return frame('d', bytes); }
std::string copy_done() { return frame('c', ""); }

std::string be16(int v) {
  std::string s;
  put16(s, static_cast<uint32_t>(v));
  return s;
}
std::string be32(int64_t v) {
  std::string s;
  put32(s, static_cast<uint32_t>(v));
  return s;
}

// PostgreSQL's binary COPY stream of (int4, text) rows.
std::string binary_rows(const std::vector<std::pair<int, std::string>>& rows) {
  std::string s("PGCOPY\n\xff\r\n\0", 11);
  s += be32(0) + be32(0);
  for (const auto& [n, t] : rows) s += be16(2) + be32(4) + be32(n) + be32(static_cast<int64_t>(t.size())) + t;
  return s + be16(-1);
}

// The rows of t as "a:b;" text, in a order.
std::string rows_of(Harness& h) {
  std::vector<Msg> ms = h.send(1, query("SELECT a, coalesce(b, '~') FROM t ORDER BY a"));
  std::string out;
  for (const Msg& m : ms) {
    if (m.type != 'D') continue;
    size_t at = 2;
    for (int f = 0; f < 2; ++f) {
      uint32_t len = (static_cast<uint8_t>(m.body[at]) << 24) | (static_cast<uint8_t>(m.body[at + 1]) << 16) |
                     (static_cast<uint8_t>(m.body[at + 2]) << 8) | static_cast<uint8_t>(m.body[at + 3]);
      out += m.body.substr(at + 4, len) + (f == 0 ? ":" : ";");
      at += 4 + len;
    }
  }
  return out;
}

struct Feed {
  std::string options;
  std::string data;
  std::string rows;
};

TEST(CopyFrom, DataSplitAnywhereGivesEveryLineOnce) {
  std::vector<Feed> feeds = {
      {"", "1\tone\n2\t\\N\n3\ta\\tb\n", "1:one;2:~;3:a\tb;"},
      {"", "1\tone\r\n2\ttwo\r\n\\.\r\nignored\n", "1:one;2:two;"},
      {"", "1\tx\\\ny\n2\tlast", "1:x\ny;2:last;"},
      {"(FORMAT csv)", "1,\"multi\nline, \"\"quoted\"\"\"\n2,\n3,\"\"\n", "1:multi\nline, \"quoted\";2:~;3:;"},
      {"(FORMAT csv, HEADER match)", "a,b\n7,seven\n", "7:seven;"},
      {"(FORMAT binary)", binary_rows({{1, "one"}, {2, "two é"}}), "1:one;2:two é;"},
  };
  for (const Feed& f : feeds) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{64} * 1024}) {
      Harness h;
      h.open(1);
      h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
      ASSERT_EQ(summary(h.send(1, query("COPY t FROM STDIN " + f.options))), "G") << f.options;
      std::string messages;
      for (size_t at = 0; at < f.data.size(); at += chunk) messages += copy_data(f.data.substr(at, chunk));
      std::vector<Msg> ms = h.send(1, messages + copy_done());
      int rows = 0;
      for (char c : f.rows) rows += c == ';';
      EXPECT_EQ(summary(ms), "C:COPY " + std::to_string(rows) + " Z:I") << f.options << " chunk " << chunk;
      EXPECT_EQ(rows_of(h), f.rows) << f.options << " chunk " << chunk;
    }
  }
}

struct Refusal {
  std::string options;
  std::string data;
  std::string sqlstate, message, context;
};

TEST(CopyFrom, ErrorsCarryTheirLineContext) {
  std::vector<Refusal> cases = {
      {"", "1\tone\n2\ttwo\tthree\n", "22P04", "extra data after last expected column", "COPY t, line 2: \"2\ttwo\tthree\""},
      {"", "1\n", "22P04", "missing data for column \"b\"", "COPY t, line 1: \"1\""},
      {"", "x\tone\n", "22P02", "invalid input syntax for type integer: \"x\"", "COPY t, line 1, column a: \"x\""},
      {"", "1\ta\n1\tb\n", "23505", "duplicate key value violates unique constraint \"t_pkey\"", "COPY t, line 2"},
      {"", "1\ta\n2\tb\rc\n", "22P04", "literal carriage return found in data", "COPY t, line 2"},
      // The first line's end sets the style the others must keep.
      {"", "1\ta\r\n2\tb\n", "22P04", "literal newline found in data", "COPY t, line 2"},
      {"", "1\ta\r2\tb\n", "22P04", "literal newline found in data", "COPY t, line 2"},
      {"", "1\ta\n2\tb\r\n", "22P04", "literal carriage return found in data", "COPY t, line 2"},
      {"", "1\t\xff\n", "22021", "invalid byte sequence for encoding \"UTF8\": 0xff", "COPY t, line 1"},
      // No text holds a zero byte, written or escaped, in any format.
      {"", std::string("1\ta\0b\n", 6), "22021", "invalid byte sequence for encoding \"UTF8\": 0x00", "COPY t, line 1"},
      {"", "1\ta\\000b\n", "22021", "invalid byte sequence for encoding \"UTF8\": 0x00", "COPY t, line 1"},
      {"(FORMAT csv)", std::string("1,a\0b\n", 6), "22021", "invalid byte sequence for encoding \"UTF8\": 0x00",
       "COPY t, line 1"},
      {"(FORMAT binary)", binary_rows({{1, std::string("a\0b", 3)}}), "22021",
       "invalid byte sequence for encoding \"UTF8\"", "COPY t, line 1, column b"},
      {"", "1\ta\n\\.x\n", "22P04", "end-of-copy marker corrupt", "COPY t, line 2"},
      {"(FORMAT csv)", "1,\"open\n", "22P04", "unterminated CSV quoted field", "COPY t, line 1: \"1,\"open\n\""},
      {"(FORMAT csv, HEADER match)", "b,a\n", "22P04",
       "column name mismatch in header line field 1: got \"b\", expected \"a\"", "COPY t, line 1: \"b,a\""},
      {"(FORMAT binary)", "PGCOPY", "22P04", "COPY file signature not recognized", ""},
      {"(FORMAT binary)", binary_rows({{1, "a"}}) + "x", "22P04", "received copy data after EOF marker", "COPY t, line 2"},
  };
  for (const Refusal& c : cases) {
    Harness h;
    h.open(1);
    h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
    ASSERT_EQ(summary(h.send(1, query("COPY t FROM STDIN " + c.options))), "G") << c.data;
    std::vector<Msg> ms = h.send(1, copy_data(c.data) + copy_done());
    ASSERT_EQ(summary(ms), "E:" + c.sqlstate + " Z:I") << c.data;
    EXPECT_EQ(field(ms[0], 'M'), c.message) << c.data;
    EXPECT_EQ(field(ms[0], 'W'), c.context) << c.data;
    EXPECT_EQ(rows_of(h), "") << c.data;
  }
}

// The first column of each DataRow as text, or "E:sqlstate message".
std::string answer_of(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) {
    if (m.type == 'E') return "E:" + field(m, 'C') + " " + field(m, 'M');
    if (m.type != 'D') continue;
    uint32_t len = (static_cast<uint8_t>(m.body[2]) << 24) | (static_cast<uint8_t>(m.body[3]) << 16) |
                   (static_cast<uint8_t>(m.body[4]) << 8) | static_cast<uint8_t>(m.body[5]);
    out += m.body.substr(6, len) + ";";
  }
  return out;
}

// COPY reads plain decimal fields of integer columns by itself and converts
// a field equal to the column's last one once: each must give what the
// type's input routine gives the same text (the cast of a literal), value
// or error, at every edge of the integer types.
TEST(CopyFrom, IntegerFieldsReadAsTheInputRoutineReadsThem) {
  const char* texts[] = {"0",           "-0",          "007",         "+5",          " 5",
                         "5 ",          "-",           "",            "1e3",         "32767",
                         "32768",       "-32768",      "-32769",      "2147483647",  "2147483648",
                         "-2147483648", "-2147483649", "999999999999999999",       "-999999999999999999",
                         "1234567890123456789",        "9223372036854775807",      "9223372036854775808",
                         "-9223372036854775808",       "00000000000000000000042"};
  for (const char* type : {"int2", "int4", "int8"}) {
    for (const char* text : texts) {
      Harness h;
      h.open(1);
      std::string literal = std::string("'") + text + "'::" + type;
      std::string expected = answer_of(h.send(1, query("SELECT " + literal)));
      h.send(1, query(std::string("CREATE TABLE n (v ") + type + ")"));
      h.send(1, query("COPY n FROM STDIN"));
      std::vector<Msg> ms = h.send(1, copy_data(std::string(text) + "\n" + text + "\n") + copy_done());
      std::string got = answer_of(ms);
      if (got.empty()) got = answer_of(h.send(1, query("SELECT v FROM n LIMIT 1")));
      EXPECT_EQ(got, expected) << type << " \"" << text << "\"";
    }
  }
}

TEST(CopyFrom, RepeatedFieldsKeepTheirValuesAndErrors) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE r (a int PRIMARY KEY, p char(4), f bool)"));
  h.send(1, query("COPY r FROM STDIN"));
  std::vector<Msg> ms = h.send(1, copy_data("1\tab\tyes\n2\tab\tyes\n3\t\\N\tyes\n4\tab\tno\n") + copy_done());
  EXPECT_EQ(summary(ms), "C:COPY 4 Z:I");
  EXPECT_EQ(answer_of(h.send(1, query("SELECT a || '|' || coalesce(p::text || '.', '~') || '|' || f FROM r ORDER BY a"))),
            "1|ab.|true;2|ab.|true;3|~|true;4|ab.|false;");
  EXPECT_EQ(answer_of(h.send(1, query("SELECT octet_length(p) FROM r WHERE a = 2"))), "4;");
  // A field that differs from the last one is converted again, with its error.
  h.send(1, query("COPY r FROM STDIN"));
  ms = h.send(1, copy_data("5\tab\tyes\n6\tabcde\tyes\n") + copy_done());
  ASSERT_EQ(summary(ms), "E:22001 Z:I");
  EXPECT_EQ(field(ms[0], 'W'), "COPY r, line 2, column p: \"abcde\"");
  h.send(1, query("COPY r FROM STDIN"));
  ms = h.send(1, copy_data("5\tab\tyes\n6\tab\tyes!\n") + copy_done());
  ASSERT_EQ(summary(ms), "E:22P02 Z:I");
  EXPECT_EQ(field(ms[0], 'W'), "COPY r, line 2, column f: \"yes!\"");
  EXPECT_EQ(answer_of(h.send(1, query("SELECT count(*) FROM r"))), "4;");
}

TEST(CopyFrom, StartRefusalsComeBeforeCopyInResponse) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text); INSERT INTO t VALUES (1, 'a')"));
  std::vector<Msg> ms = h.send(1, query("COPY t FROM STDIN (FREEZE); SELECT 1"));
  EXPECT_EQ(summary(ms), "E:55000 Z:I");
  // TRUNCATE in the same transaction lets FREEZE stand, as pgbench -i needs.
  EXPECT_EQ(summary(h.send(1, query("BEGIN; TRUNCATE t; COPY t FROM STDIN (FREEZE)"))),
            "C:BEGIN C:TRUNCATE TABLE G");
  EXPECT_EQ(summary(h.send(1, copy_data("5\tfive\n") + copy_done() + query("COMMIT"))), "C:COPY 1 Z:T C:COMMIT Z:I");
  EXPECT_EQ(rows_of(h), "5:five;");
  ms = h.send(1, query("COPY t FROM '/tmp/data.csv'"));
  ASSERT_EQ(summary(ms), "E:0A000 Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "COPY to or from a file or program is not supported by this engine");
  EXPECT_EQ(field(ms[0], 'H'), "Use COPY FROM STDIN or COPY TO STDOUT, which carry the data over the connection.");
  EXPECT_EQ(summary(h.send(1, query("COPY t TO PROGRAM 'cat'"))), "E:0A000 Z:I");
}

TEST(CopyFrom, MessagesDuringCopy) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
  h.send(1, query("COPY t FROM STDIN"));
  std::vector<Msg> ms = h.send(1, copy_data("1\ta\n") + sync() + frame('H', "") + frame('f', std::string("no more\0", 8)));
  ASSERT_EQ(summary(ms), "E:57014 Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "COPY from stdin failed: no more");
  EXPECT_EQ(field(ms[0], 'W'), "COPY t, line 2");
  h.send(1, query("COPY t FROM STDIN"));
  ms = h.send(1, query("SELECT 1"));
  ASSERT_EQ(summary(ms), "E:08P01 Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "unexpected message type 0x51 during COPY from stdin");
  EXPECT_EQ(rows_of(h), "");
  // Through the extended protocol the copy ends at CopyDone, the exchange at Sync.
  ms = h.send(1, parse("", "COPY t FROM STDIN") + bind("", "", {}) + execute(""));
  EXPECT_EQ(summary(ms), "1 2 G");
  EXPECT_EQ(summary(h.send(1, copy_data("3\tc\n") + copy_done() + sync())), "C:COPY 1 Z:I");
  EXPECT_EQ(rows_of(h), "3:c;");
}

TEST(CopyFrom, KeyWaitFailsTheCopyWithoutLosingALine) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
  h.send(2, query("BEGIN; INSERT INTO t VALUES (2, 'other')"));
  h.send(1, query("COPY t FROM STDIN"));
  std::vector<Msg> ms = h.send(1, copy_data("1\tfirst\n2\tsecond\n3\tthird\n") + copy_done());
  ASSERT_EQ(summary(ms), "E:55P03 Z:I");
  EXPECT_EQ(field(ms[0], 'W'), "COPY t, line 2");
  h.send(2, query("ROLLBACK"));
  EXPECT_EQ(rows_of(h), "");
  h.send(1, query("COPY t FROM STDIN"));
  EXPECT_EQ(summary(h.send(1, copy_data("1\tfirst\n2\tsecond\n3\tthird\n") + copy_done())), "C:COPY 3 Z:I");
  EXPECT_EQ(rows_of(h), "1:first;2:second;3:third;");
}

// COPY FROM fires the statement and AFTER ROW triggers that the equivalent
// INSERT fires, not only the BEFORE ROW ones, in the same order.
TEST(CopyFrom, RowsFireTheTriggersOfInsert) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
  h.send(1, query("CREATE TABLE log (n serial, what text)"));
  h.send(1, query("CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                  "INSERT INTO log (what) VALUES (TG_NAME || CASE WHEN TG_LEVEL = 'ROW' THEN NEW.a::text ELSE '' END); "
                  "RETURN NEW; END $$"));
  for (const char* timing : {"BEFORE", "AFTER"}) {
    for (const char* level : {"ROW", "STATEMENT"}) {
      h.send(1, query(std::string("CREATE TRIGGER ") + timing + "_" + level + " " + timing +
                      " INSERT ON t FOR EACH " + level + " EXECUTE FUNCTION f()"));
    }
  }
  h.send(1, query("INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
  const std::string firings = answer_of(h.send(1, query("SELECT string_agg(what, ',' ORDER BY n) FROM log")));
  h.send(1, query("TRUNCATE log, t"));
  h.send(1, query("COPY t FROM STDIN"));
  EXPECT_EQ(summary(h.send(1, copy_data("1\ta\n2\tb\n") + copy_done())), "C:COPY 2 Z:I");
  EXPECT_EQ(firings,
            "before_statement,before_row1,before_row2,after_row1,after_row2,after_statement;");
  EXPECT_EQ(answer_of(h.send(1, query("SELECT string_agg(what, ',' ORDER BY n) FROM log"))), firings);
}

// The rows of table t as texts in order, then the answer to one more
// statement (which meets the keys COPY left behind).
std::string after_load(Harness& h, const std::string& probe) {
  std::string out = answer_of(h.send(1, query("SELECT t::text FROM t ORDER BY 1")));
  std::vector<Msg> ms = h.send(1, query(probe));
  return out + " | " + (summary(ms).rfind("E:", 0) == 0 ? field(ms[0], 'C') + " " + field(ms[0], 'M') : summary(ms));
}

// The error's code, message and detail, or the command tag.
std::string outcome(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return field(m, 'C') + " " + field(m, 'M') + " / " + field(m, 'D');
  }
  return summary(ms);
}

// The journal record the steps since the last call leave to make durable,
// "" for none.
std::string durable_bytes(Harness& h) {
  Value d = pg_library::f_im_durable(h.state);
  if (d.is_null()) return "";
  const Value& journal = rt::item_at(d, pg_library::durable::kJournal);
  return journal.is_null() ? "a full image" : std::string(journal.bytes_view());
}

struct Shape {
  std::vector<std::string> setup;  // run before the load, in one session
  std::vector<std::vector<const char*>> rows;  // null: a NULL field
  std::string probe;
  std::string columns = "";  // a column list, as "(a)"
};

// COPY writes many rows of a table without triggers by itself; whatever the
// table's shape, a load must leave the rows, index entries, journal record
// and errors that INSERT of the same rows leaves, and a failing load none
// of its rows.
TEST(CopyFrom, LoadsMeetTheChecksAndKeysOfInsert) {
  std::vector<Shape> shapes = {
      {{"CREATE TABLE t (a int PRIMARY KEY, b text NOT NULL)"},
       {{"1", "x"}, {"2", "y"}, {"3", "z"}},
       "INSERT INTO t VALUES (2, 'again')"},
      {{"CREATE TABLE t (a int PRIMARY KEY, b text NOT NULL)"}, {{"1", "x"}, {"2", nullptr}}, "SELECT 1"},
      {{"CREATE TABLE t (a int PRIMARY KEY, b text)"}, {{"1", "x"}, {"2", "y"}, {"1", "z"}}, "SELECT 1"},
      // Keys held by versions that are dead, or that the transaction ended.
      {{"CREATE TABLE t (a int PRIMARY KEY, b text)", "INSERT INTO t VALUES (1, 'old'), (2, 'old')", "DELETE FROM t"},
       {{"1", "new"}, {"2", "new"}},
       "INSERT INTO t VALUES (1, 'again')"},
      {{"CREATE TABLE t (a int PRIMARY KEY, b text)", "INSERT INTO t VALUES (1, 'old')", "BEGIN",
        "DELETE FROM t WHERE a = 1"},
       {{"1", "new"}, {"3", "new"}},
       "INSERT INTO t VALUES (3, 'again')"},
      {{"CREATE TABLE t (a int PRIMARY KEY, b text)", "INSERT INTO t VALUES (5, 'old')"},
       {{"4", "x"}, {"5", "y"}},
       "SELECT 1"},
      // Unique keys with nulls, over several columns, over an expression,
      // and a plain index beside them.
      {{"CREATE TABLE t (a int, b text, UNIQUE (a), UNIQUE (a, b))", "CREATE INDEX ON t (b)"},
       {{nullptr, "x"}, {nullptr, "x"}, {"1", nullptr}, {"2", "y"}},
       "INSERT INTO t VALUES (2, 'z')"},
      {{"CREATE TABLE t (a int, b text UNIQUE)"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}}, "INSERT INTO t VALUES (4, 'a')"},
      {{"CREATE TABLE t (a int PRIMARY KEY, b text)", "CREATE UNIQUE INDEX t_b ON t (b)", "DROP INDEX t_b"},
       {{"1", "x"}, {"2", "x"}},
       "INSERT INTO t VALUES (3, 'x')"},
      {{"CREATE TABLE t (a int, b text)", "CREATE UNIQUE INDEX t_lower ON t (lower(b))"},
       {{"1", "Ab"}, {"2", "aB"}},
       "SELECT 1"},
      {{"CREATE TABLE t (a int, b text)", "CREATE UNIQUE INDEX t_lower ON t (lower(b))"},
       {{"1", "Ab"}, {"2", "c"}},
       "INSERT INTO t VALUES (3, 'AB')"},
      // Shapes the INSERT row writer keeps: a check, a foreign key, a
      // dropped column, a partitioned table.
      {{"CREATE TABLE t (a int PRIMARY KEY CHECK (a < 3), b text)"}, {{"1", "x"}, {"3", "y"}}, "SELECT 1"},
      {{"CREATE TABLE p (a int PRIMARY KEY)", "INSERT INTO p VALUES (1)",
        "CREATE TABLE t (a int REFERENCES p, b text)"},
       {{"1", "x"}, {"2", "y"}},
       "SELECT 1"},
      {{"CREATE TABLE t (a int PRIMARY KEY, gone int, b text)", "ALTER TABLE t DROP COLUMN gone"},
       {{"1", "x"}, {"2", "y"}},
       "INSERT INTO t VALUES (1, 'again')"},
      {{"CREATE TABLE t (a int, b text, PRIMARY KEY (a)) PARTITION BY RANGE (a)",
        "CREATE TABLE t1 PARTITION OF t FOR VALUES FROM (0) TO (10)"},
       {{"1", "x"}, {"2", "y"}, {"1", "z"}},
       "SELECT 1"},
      // A column list: the others take their defaults.
      {{"CREATE TABLE t (a int PRIMARY KEY, b text DEFAULT 'd', c int NOT NULL DEFAULT 7)"},
       {{"2"}, {"1"}},
       "INSERT INTO t (a) VALUES (1)",
       "(a)"},
  };
  for (const Shape& shape : shapes) {
    std::string copy_data_text, values;
    for (const auto& row : shape.rows) {
      std::string line, tuple;
      for (const char* f : row) {
        line += std::string(line.empty() ? "" : "\t") + (f ? f : "\\N");
        tuple += std::string(tuple.empty() ? "(" : ", ") + (f ? "'" + std::string(f) + "'" : "NULL");
      }
      copy_data_text += line + "\n";
      values += std::string(values.empty() ? "" : ", ") + tuple + ")";
    }
    Harness inserted, copied;
    for (Harness* h : {&inserted, &copied}) {
      h->open(1);
      for (const std::string& sql : shape.setup) h->send(1, query(sql));
      durable_bytes(*h);
    }
    std::string by_insert = outcome(inserted.send(1, query("INSERT INTO t " + shape.columns + " VALUES " + values)));
    ASSERT_EQ(summary(copied.send(1, query("COPY t " + shape.columns + " FROM STDIN"))), "G") << values;
    std::string by_copy = outcome(copied.send(1, copy_data(copy_data_text) + copy_done()));
    if (by_insert.rfind("C:INSERT 0 ", 0) == 0) {
      EXPECT_EQ(by_copy, "C:COPY " + by_insert.substr(11)) << values;
    } else {
      EXPECT_EQ(by_copy, by_insert) << values;
    }
    std::string journals[2];
    for (int k = 0; k < 2; ++k) {
      Harness* h = k == 0 ? &inserted : &copied;
      journals[k] = durable_bytes(*h);
      h->send(1, query("COMMIT"));
      journals[k] += "|" + durable_bytes(*h);
    }
    EXPECT_EQ(journals[1], journals[0]) << values;
    EXPECT_EQ(after_load(copied, shape.probe), after_load(inserted, shape.probe)) << values;
  }
}

TEST(CopyTo, FramesTextCsvAndBinary) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b text)"));
  std::vector<Msg> ms = h.send(1, query("COPY t TO STDOUT (FORMAT binary)"));
  ASSERT_EQ(summary(ms), "H d c C:COPY 0 Z:I");
  EXPECT_EQ(ms[1].body.size(), 21u);
  EXPECT_EQ(ms[0].body, std::string("\x01\x00\x02\x00\x01\x00\x01", 7));
  h.send(1, query("INSERT INTO t VALUES (1, E'a\\tb\\\\c'), (2, NULL), (3, 'x,\"y\"')"));
  ms = h.send(1, query("COPY t TO STDOUT"));
  ASSERT_EQ(summary(ms), "H d d d c C:COPY 3 Z:I");
  EXPECT_EQ(ms[1].body, "1\ta\\tb\\\\c\n");
  EXPECT_EQ(ms[2].body, "2\t\\N\n");
  ms = h.send(1, query("COPY t (b, a) TO STDOUT (FORMAT csv, HEADER)"));
  ASSERT_EQ(summary(ms), "H d d d d c C:COPY 3 Z:I");
  EXPECT_EQ(ms[1].body, "b,a\n");
  EXPECT_EQ(ms[4].body, "\"x,\"\"y\"\"\",3\n");
  ms = h.send(1, query("COPY t TO STDOUT WHERE a > 1"));
  EXPECT_EQ(summary(ms), "E:0A000 Z:I");
}

}  // namespace
}  // namespace server_test
