// The built-in functions end to end: every call of
// tools/sql-differential/function_calls.sql, json_regex_calls.sql and
// type_calls.sql, recorded with PostgreSQL 15's answer in the .tsv of the
// same name, runs through the library entry and must give
// PostgreSQL's answer, or the engine's own where the table says why it
// differs. Answers are the first column's text, "NULL", or "ERROR <sqlstate>:
// <message>". A "SETUP" line of a table runs first and must succeed.
#include <fstream>
#include <map>
#include <sstream>

#include "tests/sql_executor/library_fixture.h"
#include "tests/sql_regex/support.h"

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
    Value record = st::blank_record(ext::kSize);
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

TEST(TypeCalls, AnswerAsPostgres15OrAsTheTableSaysWhy) { replay("type_calls.tsv"); }

// ---- The generated regular-expression cases, through SQL ----------------------------------------

std::string literal(const std::string& field) {
  if (field.rfind("i:", 0) == 0) return field.substr(2);
  std::string out = "'";
  for (char c : field.substr(2)) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The case as one SQL query: kind, name and the typed arguments.
std::string regex_query(const std::vector<std::string>& f) {
  std::vector<std::string> a;
  for (size_t i = 3; i < f.size(); ++i) a.push_back(literal(f[i]));
  std::string list;
  for (const std::string& x : a) list += (list.empty() ? "" : ", ") + x;
  const std::string& kind = f[1];
  const std::string& name = f[2];
  if (kind == "op") return "SELECT " + a[0] + " " + name + " " + a[1];
  if (kind == "similar") {
    return "SELECT " + a[0] + (name == "not similar" ? " NOT" : "") + " SIMILAR TO " + a[1] +
           (a.size() > 2 ? " ESCAPE " + a[2] : "");
  }
  if (kind == "rows") return "SELECT (SELECT string_agg(coalesce(x::text, 'NULL'), E'\\n') FROM " + name + "(" + list + ") x)";
  return "SELECT " + std::string(kind == "substring" ? "substring" : name) + "(" + list + ")";
}

// The SQL answer in the table's form: v:value, n, or e:SQLSTATE message.
std::string regex_answer(LibraryEngine& e, const std::string& sql, bool boolean) {
  std::string a = answer(e, sql);
  if (a.rfind("ERROR ", 0) == 0) return "e:" + a.substr(6, 5) + " " + a.substr(13);
  if (a == "NULL") return "n";
  if (boolean && (a == "t" || a == "f")) return a == "t" ? "v:true" : "v:false";
  return "v:" + a;
}

TEST(RegexCalls, GeneratedCasesAnswerInSqlAsPostgres15) {
  std::string data = std::string(VELMAR_SOURCE_DIR) + "/tests/sql_regex/data/";
  std::map<std::string, std::string> intended;
  std::ifstream own(data + "intended.tsv");
  std::string line;
  while (std::getline(own, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    intended[line.substr(b + 1)] = regex_test::unescape(line.substr(a + 1, b - a - 1));
  }
  std::ifstream in(data + "differential.tsv");
  ASSERT_TRUE(in) << "the regex differential table is missing";
  LibraryEngine e;
  size_t cases = 0, failures = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields_in(line);
    for (std::string x; std::getline(fields_in, x, '\t');) f.push_back(regex_test::unescape(x));
    bool boolean = f[1] == "op" || f[1] == "similar" || f[2] == "regexp_like";
    std::string key = line.substr(line.find('\t') + 1);
    auto found = intended.find(key);
    std::string want = found != intended.end() ? found->second : f[0];
    std::string sql = regex_query(f);
    std::string got = regex_answer(e, sql, boolean);
    ++cases;
    if (got != want && ++failures <= 20) ADD_FAILURE() << sql << "\n  expected " << want << "\n  got      " << got;
  }
  EXPECT_GT(cases, 1000u);
  EXPECT_EQ(failures, 0u) << "of " << cases << " cases";
}

}  // namespace
