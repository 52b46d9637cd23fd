// Scripts recorded on PostgreSQL 15 by tools/sql-differential (lines C, S,
// O, "."), replayed through the real psql over velmar-pg-bridge, each on a
// fresh engine, comparing what psql printed without its "LINE n:" excerpts.
#pragma once

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sql_library/bridge.h"

#ifdef VELMAR_PG_BRIDGE

namespace {

struct Script {
  std::string name;
  std::vector<std::string> statements, output;
};

std::vector<Script> recorded(const std::string& table) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_library/" + table);
  std::vector<Script> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line == ".") continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
    if (kind == "C") out.push_back({rest, {}, {}});
    if (out.empty()) continue;
    if (kind == "S") out.back().statements.push_back(rest);
    if (kind == "O") out.back().output.push_back(rest);
  }
  return out;
}

// What psql printed for the script on its standard input, without the
// "LINE n:" excerpts and their carets, as the recording drops them.
std::vector<std::string> run_script(const Bridge& bridge, const Script& script) {
  char path[] = "/tmp/velmar-writes-XXXXXX";
  int fd = mkstemp(path);
  std::string text;
  for (const std::string& s : script.statements) text += s + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "temp file";
  close(fd);
  std::string command = "psql -X -A -P null=~ -v VERBOSITY=default -f - '" + bridge.conninfo() + "' < " + path +
                        " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string all = slurp(p);
  pclose(p);
  unlink(path);
  std::vector<std::string> lines;
  std::stringstream lines_in(all);
  std::string line;
  bool skip = false;
  while (std::getline(lines_in, line)) {
    if (skip) {
      skip = false;
      continue;
    }
    if (line.rfind("LINE ", 0) == 0) {
      skip = true;
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// A table recorded without psql's CONTEXT lines (the recorders' keep
// filter) is compared without the engine's.
bool has_context(const std::vector<Script>& scripts) {
  for (const Script& script : scripts) {
    for (const std::string& line : script.output) {
      if (line.rfind("CONTEXT:  ", 0) == 0) return true;
    }
  }
  return false;
}

void replay(const std::string& table) {
  std::vector<Script> scripts = recorded(table);
  ASSERT_FALSE(scripts.empty()) << table << " is missing";
  bool context = has_context(scripts);
  for (const Script& script : scripts) {
    Bridge bridge("");
    ASSERT_GT(bridge.port(), 0) << bridge.first_line();
    std::vector<std::string> lines = run_script(bridge, script);
    if (!context) {
      std::erase_if(lines, [](const std::string& line) { return line.rfind("CONTEXT:  ", 0) == 0; });
    }
    EXPECT_EQ(joined(lines), joined(script.output)) << script.name;
  }
}

}  // namespace

#endif
