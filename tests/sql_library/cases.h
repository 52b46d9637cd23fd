// Tables of statements and the answers they must give through the library
// entry, shared by the write tests: "SQLSTATE message | detail" for an
// error, else the rows and the tag; with notices, each notice after it as
// " ! message | detail".
#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <string>

#include "tests/sql_executor/library_fixture.h"
#include "value/stack_thread.h"

namespace ex {

inline std::string error_text(const Value& error) {
  std::string out = std::string(get(error, report_error::kSqlstate).text_view()) + " " +
                    std::string(get(error, report_error::kMessage).text_view());
  Value detail = record_items(error).size() > report_error::kDetail ? get(error, report_error::kDetail) : Value();
  if (detail.is_text() && !detail.text_view().empty()) out += " | " + std::string(detail.text_view());
  return out;
}

inline std::string answer_of(const Value& rep) {
  const Value& error = get(rep, report::kError);
  if (!error.is_null()) return error_text(error);
  return texts(get(rep, report::kRows)) + " " + std::string(get(rep, report::kTag).text_view());
}

inline std::string answer(LibraryEngine& e, const std::string& sql) { return answer_of(e.report(sql)); }

// The answer followed by the statement's notices, in order.
inline std::string answer_with_notices(LibraryEngine& e, const std::string& sql) {
  Value rep = e.report(sql);
  std::string out = answer_of(rep);
  const Value& notices = get(rep, report::kNotices);
  if (!notices.is_list()) return out;
  for (const Value& n : record_items(notices)) {
    out += " ! " + std::string(get(n, report_notice::kMessage).text_view());
    if (record_items(n).size() > report_notice::kDetail && get(n, report_notice::kDetail).is_text() &&
        !get(n, report_notice::kDetail).text_view().empty()) {
      out += " | " + std::string(get(n, report_notice::kDetail).text_view());
    }
  }
  return out;
}

struct Case {
  const char* sql;
  const char* want;
};

inline void run_cases(LibraryEngine& e, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(answer(e, c.sql), c.want) << c.sql;
}

inline void run_cases_with_notices(LibraryEngine& e, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(answer_with_notices(e, c.sql), c.want) << c.sql;
}

// What `body` gives when run on a thread of `stack_bytes` of stack.
inline std::string on_thread_with_stack(size_t stack_bytes, std::function<std::string()> body) {
  std::string out;
  rt::StackThread thread(stack_bytes, [&] { out = body(); });
  thread.join();
  return out;
}

}  // namespace ex
