// Replays the PostgreSQL 15 answers of tools/regex-differential: every case
// must give the same value, or the same SQLSTATE and message, except the
// intended differences of data/intended.tsv, where the engine follows its
// own rules (each line names the rule) and must give exactly the answer
// listed there.
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "tests/sql_regex/support.h"

namespace {

using regex_test::unescape;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t tab = line.find('\t', from);
    fields.push_back(unescape(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Case (the table line without its answer) -> the engine's own answer.
std::map<std::string, std::string> intended_answers() {
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_regex/data/intended.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t');
    size_t b = line.find('\t', a + 1);
    out[line.substr(b + 1)] = unescape(line.substr(a + 1, b - a - 1));
  }
  return out;
}

TEST(RegexDifferential, MatchesPostgreSQL15) {
  std::map<std::string, std::string> intended = intended_answers();
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_regex/data/differential.tsv");
  ASSERT_TRUE(in) << "the differential table is missing";
  pg_library::RegexCache cache;
  std::string line;
  int cases = 0, failures = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split_tabs(line);
    ASSERT_GE(f.size(), 3u) << line;
    std::vector<regex_test::Arg> args;
    for (size_t i = 3; i < f.size(); ++i) {
      if (f[i].rfind("i:", 0) == 0) {
        args.push_back(regex_test::I(std::stoll(f[i].substr(2))));
      } else {
        args.push_back(regex_test::T(f[i].substr(2)));
      }
    }
    ++cases;
    std::string got = regex_test::call(f[1], f[2], args, cache);
    std::string key = line.substr(line.find('\t') + 1);
    auto own = intended.find(key);
    std::string want = own != intended.end() ? own->second : f[0];
    if (got != want) {
      ++failures;
      ADD_FAILURE() << f[1] << " " << f[2] << " " << line.substr(line.find('\t')) << "\n  expected " << f[0]
                    << "\n  got      " << got << "\nCANDIDATE\t" << escape(got) << "\t" << key << "\n";
    }
  }
  EXPECT_GT(cases, 0);
  EXPECT_EQ(failures, 0) << "of " << cases << " cases";
}

}  // namespace
