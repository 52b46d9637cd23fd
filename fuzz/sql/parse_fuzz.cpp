// Fuzzes the SQL script parser. Whatever the text, parsing raises nothing,
// gives [statements, error] with a well-formed error value, and statements
// whose ranges lie in order inside the text; a text the lexer refuses gives
// no statements and the lexer's own error; parsing is deterministic.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sql/parser/parser.h"
#include "value/runtime.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

int64_t number(const rt::Value& v) {
  int64_t n = -1;
  check(v.is_int() && rt::to_int64(v, n));
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t points = 0;
  if (!rt::utf8_valid(input, &points)) return 0;
  rt::Value source = rt::Value::text(input);
  rt::Value result = pg_library::f_ps_parse_script(source);
  const int64_t end_of_text = static_cast<int64_t>(points) + 1;

  const rt::Value& error = rt::item_at(result, pg_library::tree::script::kError);
  if (!error.is_null()) {
    check(error.items().size() == 3);
    check(rt::item_at(error, pg_library::tree::error::kSqlstate).text_view().size() == 5);
    check(rt::item_at(error, pg_library::tree::error::kMessage).is_text());
    int64_t position = number(rt::item_at(error, pg_library::tree::error::kPosition));
    check(position >= 0 && position <= end_of_text);
  }
  int64_t last_end = 0;
  for (const rt::Value& statement : rt::item_at(result, pg_library::tree::script::kStatements).items()) {
    check(rt::item_at(statement, pg_library::tree::statement::kTree).is_list());
    int64_t start = number(rt::item_at(statement, pg_library::tree::statement::kStart));
    int64_t end = number(rt::item_at(statement, pg_library::tree::statement::kEnd));
    check(start > last_end && start < end && end <= end_of_text);
    last_end = end;
  }

  rt::Value lexed = pg_library::f_lx_lex(source);
  const rt::Value& lex_error = pg_library::tree::lex_result::error(lexed);
  if (!lex_error.is_null()) {
    check(rt::item_at(result, pg_library::tree::script::kStatements).items().empty());
    check(rt::deep_equal(lex_error, error));
  }
  check(rt::deep_equal(result, pg_library::f_ps_parse_script(source)));
  return 0;
}
