// Random rows of small integers for the executor's comparison tests, and
// answers put in text order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/draws.h"

namespace ex::random_rows {

// A small integer, null one time in four, so that keys repeat.
inline std::string value_of(test_support::Draws& next) {
  if (next(4) == 0) return "NULL";
  return std::to_string(int(next(6)) - 2);
}

// The INSERT of `rows` rows (id, x, y, k) into `name`, ids from 0; empty
// for no row.
inline std::string insert_of(const std::string& name, size_t rows, test_support::Draws& next) {
  if (rows == 0) return "";
  std::string sql = "INSERT INTO " + name + " VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    sql += std::to_string(r) + ", " + value_of(next) + ", " + value_of(next) + ", " + value_of(next) + ")";
  }
  return sql;
}

// The rows of an answer in text order: an index scan gives its rows in key
// order, which a reference without the index does not.
inline std::string sorted(const std::string& answer) {
  if (answer.size() < 4 || answer.compare(0, 2, "[[") != 0) return answer;
  std::vector<std::string> rows;
  std::string body = answer.substr(2, answer.size() - 4);
  for (size_t from = 0;;) {
    size_t at = body.find("],[", from);
    rows.push_back(body.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 3;
  }
  std::sort(rows.begin(), rows.end());
  std::string out = "[[";
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "],[" : "") + rows[i];
  return out + "]]";
}

}  // namespace ex::random_rows
