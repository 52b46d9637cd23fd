// Helpers of the database tests: a task's value or failure once the event
// loop settled it, and the texts of a query report.
#pragma once

#include <string>
#include <vector>

#include "editors/database/database.h"
#include "platform/task.h"
#include "tests/workspace/support.h"

namespace database_test {

using workspace_test::await;

template <class T>
T value(const platform::Task<T>& task) {
  platform::Result<T> r = await(task);
  if (!r.ok()) throw std::runtime_error("unexpected failure: " + r.failure().message());
  return r.value();
}

template <class T>
std::string failure(const platform::Task<T>& task) {
  platform::Result<T> r = await(task);
  return r.ok() ? std::string("(succeeded)") : r.failure().message();
}

// The rows of a report, each cell its text or "NULL".
inline std::vector<std::vector<std::string>> cells(const editors::QueryReport& report) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : report.rows) {
    std::vector<std::string> texts;
    for (const auto& cell : row) texts.push_back(cell.value_or("NULL"));
    out.push_back(std::move(texts));
  }
  return out;
}

}  // namespace database_test
