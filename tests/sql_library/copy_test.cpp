// COPY through the real psql over velmar-pg-bridge: the scripts and the
// \copy of a CSV file with HEADER MATCH print what PostgreSQL 15 printed
// (tools/sql-differential/copy.py records copy.tsv), and COPY ... TO STDOUT
// (FORMAT binary) gives PostgreSQL 15's very bytes for int4, int8, numeric,
// text, bool and timestamp rows (copy_binary.tsv).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

// The file the recorded scripts read with \copy (copy.py's CSV_FILE).
void write_csv() {
  std::ofstream out("/tmp/velmar-copy-header.csv", std::ios::binary);
  out << "id,name,score\n1,\"Smith, Ann\",3.5\n2,,\n3,\"say \"\"hi\"\"\",\n";
}

TEST(Copy, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  write_csv();
  replay("copy.tsv");
  std::remove("/tmp/velmar-copy-header.csv");
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(Copy, BinaryOutputIsPostgres15sBytes) {
  REQUIRE_PSQL();
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_library/copy_binary.tsv");
  std::string line, setup;
  std::vector<std::pair<std::string, std::string>> copies;  // statement, PostgreSQL 15's bytes
  while (std::getline(in, line)) {
    if (line.rfind("S\t", 0) == 0) setup += line.substr(2) + "\n";
    if (line.rfind("Q\t", 0) == 0) copies.emplace_back(line.substr(2), "");
    if (line.rfind("B\t", 0) == 0 && !copies.empty()) copies.back().second = line.substr(2);
  }
  ASSERT_FALSE(copies.empty()) << "copy_binary.tsv is missing";
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  Outcome made = psql(bridge.conninfo(), "-q -c \"" + setup.substr(0, setup.find('\n')) + "\"");
  ASSERT_EQ(made.status, 0) << made.err;
  char path[] = "/tmp/velmar-copy-setup-XXXXXX";
  int fd = mkstemp(path);
  std::string rest = setup.substr(setup.find('\n') + 1);
  ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(fd);
  Outcome filled = psql(bridge.conninfo(), std::string("-q -f ") + path);
  unlink(path);
  ASSERT_EQ(filled.status, 0) << filled.err;
  for (const auto& [copy, expected] : copies) {
    Outcome out = psql(bridge.conninfo(), "-q -c \"" + copy + "\"");
    ASSERT_EQ(out.status, 0) << copy << ": " << out.err;
    EXPECT_EQ(hex(out.out), expected) << copy;
  }
}

#endif

}  // namespace
