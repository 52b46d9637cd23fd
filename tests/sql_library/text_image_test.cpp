// The database image in its text form: a checkpoint written as Tavrel
// notation opens to the same engine as the binary image of the same state,
// for every kind of object an image holds, and the reader of text images
// checks the header's schema and nothing else of it. The text form is read
// through value nodes, the binary one with its rows taken straight into
// data: both give the same engine, row for row and statement for statement.
#include <gtest/gtest.h>

#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/cbor.h"
#include "value/node.h"

namespace pg_library {
namespace {

using rt::Value;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value clock() { return Value::integer(1765000000000000); }
Value text(std::string_view s) { return Value::text(s); }

Value open_image(const Value& image) {
  return get(f_pg_library(Value::list({text("open"), Value(), text("shop"), image, Value(), clock(), entropy()})),
             library_result::kState);
}
void run_one(const Value& state, std::string_view sql) {
  Value result = f_pg_library(Value::list({text("query"), state, text(sql), Value::list(), clock(), entropy()}));
  const Value& error = get(get(result, library_result::kPayload), report::kError);
  ASSERT_TRUE(error.is_null()) << sql << ": " << get(error, report_error::kMessage).text_view();
}
// Runs each statement of a script; the library's "query" takes one at a time.
void run(const Value& state, std::string_view script) {
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find("; ", at);
    if (end == std::string_view::npos) end = script.size();
    run_one(state, script.substr(at, end - at));
    at = end + (end < script.size() ? 2 : 0);
  }
}

// The rows of one query, a line each, columns apart by "|" and null as "~".
std::string rows_of(const Value& state, std::string_view sql) {
  Value result = f_pg_library(Value::list({text("query"), state, text(sql), Value::list(), clock(), entropy()}));
  const Value& payload = get(result, library_result::kPayload);
  const Value& error = get(payload, report::kError);
  if (!error.is_null()) return "error " + std::string(get(error, report_error::kMessage).text_view());
  std::string out;
  for (const Value& row : list_items(payload, report::kRows)) {
    std::string line;
    for (const Value& cell : row.items()) line += (line.empty() ? "" : "|") + (cell.is_null() ? "~" : std::string(cell.text_view()));
    out += line + "\n";
  }
  return out;
}

Value image_of(const Value& state, std::string_view mode) {
  return get(f_pg_server(Value::list({text("checkpoint"), state, text(mode)})), library_result::kPayload);
}
std::string restore_failure(std::string image) {
  try {
    open_image(Value::bytes(std::move(image)));
  } catch (const rt::ProgramError& e) {
    return e.what();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "(opened)";
}

struct ObjectKind {
  const char* name;
  const char* sql;
};

const ObjectKind kKinds[] = {
    {"table with rows and nulls",
     "CREATE TABLE t (id serial PRIMARY KEY, name text, price numeric(10,2), at timestamptz); "
     "INSERT INTO t (name, price, at) VALUES ('caf\u00e9 \"x\"\n', 12.50, '2026-01-02 03:04:05+00'), (NULL, NULL, NULL)"},
    {"index", "CREATE TABLE t (a integer, b text); CREATE UNIQUE INDEX t_b ON t (b); INSERT INTO t VALUES (1, 'x')"},
    {"constraints and defaults",
     "CREATE TABLE p (id integer PRIMARY KEY); "
     "CREATE TABLE c (id integer PRIMARY KEY, p integer REFERENCES p, n integer NOT NULL DEFAULT 3 CHECK (n > 0)); "
     "INSERT INTO p VALUES (1); INSERT INTO c (id, p) VALUES (1, 1)"},
    {"many rows, some deleted",
     "CREATE TABLE g (n integer); INSERT INTO g SELECT n FROM generate_series(1, 500) n; DELETE FROM g WHERE n % 7 = 0"},
    {"sequence", "CREATE SEQUENCE s START 5 INCREMENT 3; SELECT nextval('s')"},
    {"bytes, arrays and json",
     "CREATE TABLE b (x bytea, y integer[], z jsonb); INSERT INTO b VALUES ('\\x00ff', '{1,NULL,3}', '{\"k\": [1]}')"},
};

TEST(TextImage, EveryObjectKindOpensFromTheTextFormAsFromTheBinary) {
  for (const ObjectKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Value state = open_image(Value());
    run(state, kind.sql);
    Value binary = image_of(state, "binary");
    Value text_form = image_of(state, "text");
    ASSERT_NE(binary.bytes_view(), text_form.bytes_view());
    Value from_binary = open_image(binary), from_text = open_image(text_form);
    EXPECT_EQ(image_of(from_text, "binary").bytes_view(), image_of(from_binary, "binary").bytes_view());
    EXPECT_EQ(image_of(from_text, "text").bytes_view(), text_form.bytes_view());
  }
}

// A check whose tree the deparse cannot print (a whole-row reference) shows
// the source text it was defined with, in every catalogue road and after an
// image round trip.
TEST(TextImage, UnprintableChecksShowTheirSourceText) {
  Value state = open_image(Value());
  run(state,
      "CREATE TABLE w (a int, b int, CONSTRAINT whole CHECK (w IS NOT NULL), "
      "CONSTRAINT plain CHECK (b > 0))");
  const char* kTexts =
      "SELECT conname, pg_get_constraintdef(oid), pg_get_constraintdef(oid, true) FROM pg_constraint "
      "WHERE conrelid = 'w'::regclass ORDER BY conname";
  const char* kClauses =
      "SELECT constraint_name, check_clause FROM information_schema.check_constraints "
      "WHERE constraint_schema = 'public' ORDER BY 1";
  const std::string texts = "plain|CHECK ((b > 0))|CHECK (b > 0)\nwhole|CHECK (w IS NOT NULL)|CHECK (w IS NOT NULL)\n";
  const std::string clauses = "plain|((b > 0))\nwhole|(w IS NOT NULL)\n";
  EXPECT_EQ(rows_of(state, kTexts), texts);
  EXPECT_EQ(rows_of(state, kClauses), clauses);
  // ALTER TABLE ... ADD CONSTRAINT keeps the text as CREATE TABLE does.
  run(state, "ALTER TABLE w ADD CONSTRAINT later CHECK (row_to_json(w) IS NOT NULL)");
  EXPECT_EQ(rows_of(state, "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'later'"),
            "CHECK (row_to_json(w) IS NOT NULL)\n");
  run(state, "ALTER TABLE w DROP CONSTRAINT later");

  const std::string text_form(image_of(state, "text").bytes_view());
  Value reopened = open_image(Value::bytes(text_form));
  EXPECT_EQ(rows_of(reopened, kTexts), texts);
  EXPECT_EQ(rows_of(reopened, kClauses), clauses);
}

TEST(TextImage, OnlyTheSchemaOfTheHeaderIsChecked) {
  Value state = open_image(Value());
  run(state, "CREATE TABLE t (a integer); INSERT INTO t VALUES (1)");
  const std::string text_form(image_of(state, "text").bytes_view());
  const std::string binary(image_of(state, "binary").bytes_view());
  const std::string header = "%tavrel 0 brastel/postgres-image/v0\n";
  ASSERT_EQ(text_form.rfind(header + "\n", 0), 0u) << "the header, then an empty line";
  const std::string body = text_form.substr(header.size());

  // Another version reads as version 0; comments after the header are dropped.
  for (const std::string& variant : {"%tavrel 7 brastel/postgres-image/v0\n" + body, header + "\n-- kept by hand\n" + body}) {
    Value reopened = open_image(Value::bytes(variant));
    EXPECT_EQ(std::string(image_of(reopened, "binary").bytes_view()), binary);
    EXPECT_EQ(std::string(image_of(reopened, "text").bytes_view()), text_form);
  }
  struct Refused {
    std::string image, message;
  };
  const Refused refused[] = {
      {"%tavrel 0\n" + body, "not a brastel PostgreSQL database image"},
      {"%tavrel 0 brastel/other-image/v0\n" + body, "not a brastel PostgreSQL database image"},
      {"%tavrel 0 brastel/postgres-image/v0\n\n\xff\xfe", "database image is not UTF-8"},
  };
  for (const Refused& r : refused) EXPECT_EQ(restore_failure(r.image), r.message) << r.image.substr(0, 40);
  // Only a first byte "%" makes a text image; anything else goes to the CBOR reader.
  for (const std::string& other : {"\n" + text_form, "\xef\xbb\xbf" + text_form, std::string()}) {
    EXPECT_NE(restore_failure(other), "(opened)");
    EXPECT_NE(restore_failure(other), "not a brastel PostgreSQL database image");
  }
  // The modes other than exactly "text" write the binary form.
  EXPECT_EQ(std::string(image_of(state, "TEXT").bytes_view()), binary);
}

// Every relation's row versions, as the bytes of their plain data.
std::string all_rows(const Value& state) {
  std::string out;
  for (const Value& database : list_items(state, server::kDatabases))
    for (const Value& relation : list_items(database, db::kRelations)) {
      out += std::string(get(relation, rel::kName).text_view()) + ":";
      rt::encode_plain_to(out, get(relation, rel::kRows));
    }
  return out;
}

TEST(TextImage, RowsOfEveryTypeOpenFromTheBinaryAsThroughNodes) {
  Value state = open_image(Value());
  run(state,
      "CREATE TABLE v (id bigint PRIMARY KEY, i8 bigint, f8 float8, f4 real, n numeric, t text, b bytea, "
      "ok boolean, a integer[], m integer[][], j jsonb, at timestamptz, span interval, u uuid, c char(3)); "
      "CREATE UNIQUE INDEX v_t ON v (t); "
      "INSERT INTO v VALUES "
      "(1, 9223372036854775807, 'NaN', '-0', 123456789012345678901234567890.5, 'caf\u00e9 \U0001F600', "
      "'\\x00ff10', true, '{1,NULL,3}', '{{1,2},{3,4}}', '{\"k\": [1, null, \"x\"]}', "
      "'2026-01-02 03:04:05.123456+00', '1 year 2 mons -3 days 04:05:06', "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'ab'), "
      "(2, -9223372036854775808, 'Infinity', 1.5e-40, -0.000001, '', '\\x', false, '{}', NULL, 'null', "
      "'-infinity', '0', NULL, NULL), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL); "
      "CREATE TABLE g (n integer PRIMARY KEY, w text); "
      "INSERT INTO g SELECT n, repeat('w', n % 40) FROM generate_series(1, 3000) n; "
      "DELETE FROM g WHERE n % 7 = 0; UPDATE g SET w = 'changed' WHERE n % 11 = 0");
  rt::ValueList taken;
  rt::decode_taking(image_of(state, "binary").bytes_view(), "rows", taken);
  EXPECT_GE(taken.size(), 2u) << "the rows of both tables are read straight into data";
  Value from_binary = open_image(image_of(state, "binary"));
  Value from_nodes = open_image(image_of(state, "text"));
  EXPECT_EQ(all_rows(from_binary), all_rows(from_nodes));
  EXPECT_EQ(all_rows(from_binary), all_rows(open_image(image_of(from_binary, "binary"))));
  // The same answers, errors and later states, statement by statement; the
  // unique and key indexes were rebuilt alike.
  const char* statements[] = {
      "SELECT * FROM v ORDER BY id",
      "SELECT id, f8 = 'NaN', f4::text, n * 2, length(t), octet_length(b), a[2], m[2][1], j -> 'k', at, span, u "
      "FROM v ORDER BY id DESC",
      "SELECT count(*), sum(n), max(w) FROM g",
      "SELECT n, w FROM g WHERE n BETWEEN 1000 AND 1010 ORDER BY n",
      "INSERT INTO v (id, t) VALUES (4, '')",
      "INSERT INTO g VALUES (7, 'back')",
      "INSERT INTO g VALUES (8, 'again')",
      "UPDATE g SET n = n + 1 WHERE n = 2999",
      "DELETE FROM g WHERE n > 2900",
      "SELECT n, w FROM g ORDER BY n DESC LIMIT 5",
      "SELECT id, t FROM v WHERE t = 'caf\u00e9 \U0001F600'",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(rows_of(from_binary, sql), rows_of(from_nodes, sql));
  }
  EXPECT_EQ(image_of(from_binary, "binary").bytes_view(), image_of(from_nodes, "binary").bytes_view());
}

// A corrupt binary image fails with the message of its damage wherever its
// rows are cut or spoiled.
TEST(TextImage, ADamagedBinaryImageFailsAsBefore) {
  Value state = open_image(Value());
  run(state, "CREATE TABLE g (n integer PRIMARY KEY, w text); INSERT INTO g SELECT n, 'w' || n FROM generate_series(1, 50) n");
  const std::string binary(image_of(state, "binary").bytes_view());
  const size_t rows = binary.find("drows");
  ASSERT_NE(rows, std::string::npos);
  std::string cut = binary.substr(0, rows + 40);
  std::string spoiled = binary;
  spoiled[spoiled.find("w17") + 1] = '\xff';
  // The first row of g one value short, in canonical bytes.
  Value tree = rt::decode(binary);
  const Value& tables = *rt::node::map_find(rt::node::seq_items(*rt::node::map_find(
                                                *rt::node::map_find(tree, "image"), "databases"))[0],
                                            "tables");
  for (const Value& table : rt::node::seq_items(tables)) {
    if (rt::node::payload(*rt::node::map_find(table, "name")).text_view() != "g") continue;
    const Value& first = rt::node::seq_items(*rt::node::map_find(table, "rows"))[0];
    rt::r_list(rt::node::payload(rt::node::seq_items(first)[1])).items().pop_back();
  }
  const std::string narrowed = rt::encode(tree);
  // As the node decoder refuses them, at the same offset.
  for (const std::string& damaged : {cut, spoiled}) {
    std::string refusal;
    try {
      rt::decode(damaged);
    } catch (const rt::ProgramError& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal, "");
    EXPECT_EQ(restore_failure(damaged), refusal);
  }
  EXPECT_EQ(restore_failure(narrowed), "malformed database image: row tuple");
}

}  // namespace
}  // namespace pg_library
