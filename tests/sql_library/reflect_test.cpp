// SQLAlchemy's reflection through psycopg2 over velmar-pg-bridge: inspect()
// (columns, primary, foreign and unique keys, indexes, checks) and
// MetaData.reflect() of a schema with every constraint kind (reflect.sql)
// answer as they answered on PostgreSQL 15 (reflect.json, printed by
// reflect.py against it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/sql_library/bridge.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

// Debian's python3-sqlalchemy and python3-psycopg2 live in the system Python.
constexpr const char* kPython = "/usr/bin/python3";

std::string source_file(const std::string& name) {
  return std::string(VELMAR_SOURCE_DIR) + "/tests/sql_library/" + name;
}

TEST(Reflection, SqlAlchemyReflectsWhatPostgres15Reflected) {
  std::string probe = std::string(kPython) + " -c 'import sqlalchemy, psycopg2' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "python3-sqlalchemy or python3-psycopg2 is not installed";
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  std::string command = std::string(kPython) + " '" + source_file("reflect.py") +
                        "' postgresql+psycopg2://postgres@127.0.0.1:" + std::to_string(bridge.port()) +
                        "/postgres '" + source_file("reflect.sql") + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string answered = slurp(p);
  int status = pclose(p);
  std::ifstream in(source_file("reflect.json"));
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty()) << "reflect.json is missing";
  EXPECT_EQ(status, 0) << answered;
  EXPECT_EQ(answered, expected.str());
}

#endif

}  // namespace
