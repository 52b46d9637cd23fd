// The built-in functions end to end: every call of
// tools/sql-differential/function_calls.sql and json_regex_calls.sql,
// recorded with PostgreSQL 15's answer in function_calls.tsv and
// json_regex_calls.tsv, runs through the library entry and must give
// PostgreSQL's answer, or the engine's own where the table says why it
// differs. Answers are the first column's text, "NULL", or "ERROR <sqlstate>:
// <message>". A "SETUP" line of a table runs first and must succeed.
#include <fstream>
#include <sstream>

#include "tests/sql_executor/library_fixture.h"

namespace {

using ex::LibraryEngine;
using rt::Value;
using namespace pg_library;

std::string answer(LibraryEngine& e, const std::string& sql) {
  Value rep = e.report(sql);
  const Value& error = get(rep, report::kError);
  if (!error.is_null()) {
    return "ERROR " + std::string(get(error, report_error::kSqlstate).text_view()) + ": " +
           std::string(get(error, report_error::kMessage).text_view());
  }
  const rt::ValueList& rows = record_items(get(rep, report::kRows));
  if (rows.empty() || record_items(rows.front()).empty()) return "";
  const Value& v = record_items(rows.front()).front();
  return v.is_null() ? "NULL" : std::string(v.text_view());
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  while (out.size() < 4) out.push_back("");
  return out;
}

// pgcrypto and uuid-ossp as committed extensions of the database (the
// engine does not run CREATE EXTENSION yet).
void install_extensions(LibraryEngine& e) {
  for (const char* name : {"pgcrypto", "uuid-ossp"}) {
    Value record = st::blank_record(ext::kSlots);
    put(record, ext::kOid, f_mv_next_oid(e.db));
    put(record, ext::kName, Value::text(name));
    put(record, ext::kVersion, Value::text("1.3"));
    for (size_t i : {ext::kStamps.cmin, ext::kStamps.xmax, ext::kStamps.cmax}) put(record, i, Value::integer(0));
    put(record, ext::kStamps.xmin, Value::integer(xact::kFrozen));
    list_items(e.db, db::kExtensions).push_back(record);
  }
}

void replay(const std::string& table) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_expressions/" + table);
  ASSERT_TRUE(in) << table << " is missing";
  LibraryEngine e;
  install_extensions(e);
  std::string line;
  size_t calls = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line);
    if (f[0] == "SETUP") {
      ASSERT_EQ(answer(e, f[1]), "") << f[1];
      continue;
    }
    const std::string& expected = f[3].empty() ? f[1] : f[2];
    EXPECT_EQ(answer(e, f[0]), expected) << f[0] << (f[3].empty() ? "" : "  (differs on purpose: " + f[3] + ")");
    ++calls;
  }
  EXPECT_GT(calls, 0u);
}

TEST(FunctionCalls, AnswerAsPostgres15OrAsTheTableSaysWhy) { replay("function_calls.tsv"); }

TEST(JsonAndRegexCalls, AnswerAsPostgres15OrAsTheTableSaysWhy) { replay("json_regex_calls.tsv"); }

}  // namespace
