// Fuzzes the procedural parser. Whatever the body, parsing raises nothing
// (its nesting and work are bounded), gives either a block or a
// well-formed error positioned inside the text, never both, and is
// deterministic; CREATE FUNCTION's check agrees with the parse, or after a
// good parse refuses one of the body's SQL statements or RETURNs with a
// well-formed error. The routine's result is drawn from the body's length.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sql/ddl/ddl.h"
#include "sql/parser/generated/trees.h"
#include "sql/procedural/generated/tree.h"
#include "sql/procedural/procedural.h"
#include "value/runtime.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t points = 0;
  if (!rt::utf8_valid(input, &points)) return 0;
  rt::Value body = rt::Value::text(input);
  rt::Value result = pg_library::f_pl_parse(body);
  const rt::Value& block = pg_library::pl::parse_result::block(result);
  const rt::Value& error = pg_library::pl::parse_result::error(result);
  check(block.is_null() != error.is_null());
  if (!error.is_null()) {
    check(pg_library::tree::error::sqlstate(error).text_view().size() == 5);
    check(pg_library::tree::error::message(error).is_text());
    int64_t position = -1;
    check(rt::to_int64(pg_library::tree::error::position(error), position));
    check(position >= 0 && position <= static_cast<int64_t>(points) + 1);
  } else {
    check(pg_library::pl::node::tag(block).text_view() == pg_library::pl::block::kTag);
  }
  // CREATE FUNCTION's check gives the parse's error; after a good parse it
  // may also refuse an SQL statement of the body, inside the text.
  pg_library::PlResultShape shape;
  shape.set = (size & 1) != 0;
  shape.out_params = (size & 2) != 0;
  shape.procedure = (size & 4) != 0;
  shape.void_result = (size & 8) != 0;
  rt::Value checked = pg_library::f_pl_check(body, shape);
  if (!error.is_null() || checked.is_null()) {
    check(rt::deep_equal(checked, error));
  } else {
    check(pg_library::tree::error::sqlstate(checked).text_view().size() == 5);
    int64_t position = -1;
    check(rt::to_int64(pg_library::tree::error::position(checked), position));
    check(position >= 0 && position <= static_cast<int64_t>(points) + 1);
  }
  check(rt::deep_equal(result, pg_library::f_pl_parse(body)));
  return 0;
}
