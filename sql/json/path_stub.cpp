/*
 * Refuses each jsonpath input with error 0A000; neither function looks at its argument.
 */
#include "sql/json/internal/common.h"
#include "sql/json/path.h"
namespace pg_library {
rt::Value f_ty_jp_parse(const rt::Value&) { return json_detail::fail("0A000", "input of type jsonpath is not supported"); }
rt::Value f_ty_jp_text(const rt::Value&) { return rt::Value::text(""); }
}
