// COPY through the real psql over velmar-pg-bridge: the scripts and the
// \copy of a CSV file with HEADER MATCH print what PostgreSQL 15 printed
// (tools/sql-differential/copy.py records copy.tsv), and COPY ... TO STDOUT
// (FORMAT binary) gives PostgreSQL 15's very bytes for int4, int8, numeric,
// text, bool and timestamp rows (copy_binary.tsv).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

// The file the recorded scripts read with \copy (copy.py's CSV_FILE). Its
// path is fixed by the recorded scripts, so runs of this test at once share
// it: each writes the same bytes beside it and renames them into place, so a
// reader never meets a half-written file, and none removes it.
void write_csv() {
  char path[] = "/tmp/velmar-copy-header-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "id,name,score\n1,\"Smith, Ann\",3.5\n2,,\n3,\"say \"\"hi\"\"\",\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  ASSERT_EQ(std::rename(path, "/tmp/velmar-copy-header.csv"), 0);
}

TEST(Copy, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  write_csv();
  replay("copy.tsv");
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
