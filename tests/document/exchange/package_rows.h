// The part rows the host makes of an unzipped package folder, and of a
// docx file: every ".xml" and ".rels" entry as [name, text], every
// "/media/" entry as [name, "", hex, SHA-256 hex].
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "digest/digest.h"
#include "value/value.h"

namespace exchange_test {

inline rt::Value part_row(const std::string& name, std::string data) {
  using rt::Value;
  if (name.find("/media/") != std::string::npos)
    return Value::list({Value::text(name), Value::text(""),
                        Value::text(digest::hex(reinterpret_cast<const uint8_t*>(data.data()), data.size())),
                        Value::text(digest::sha256_hex(data))});
  if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  return Value::list({Value::text(name), Value::text(data)});
}

inline rt::Value package_rows(const std::filesystem::path& root) {
  rt::ValueList rows;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    rows.push_back(part_row(std::filesystem::relative(entry.path(), root).generic_string(), bytes.str()));
  }
  return rt::Value::list(std::move(rows));
}

inline std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/document/exchange/fixtures" / name;
}

// What a shell command prints on its standard output.
inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline bool have(const char* program) { return !run_command(std::string("command -v ") + program).empty(); }

// The command line of tools/docx_fixtures/oracle.py, the independent programs' driver.
inline std::string oracle() {
  return "/usr/bin/python3 " + std::string(VELMAR_SOURCE_DIR) + "/tools/docx_fixtures/oracle.py";
}

}  // namespace exchange_test
