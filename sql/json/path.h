// The SQL/JSON path language: a lexer and a recursive-descent parser (with
// the depth budget of limits.h) into a jsonpath_value [strict flag,
// expression tree], its text form, and the executor over jsonb values.
//
// Every node of the expression tree is a list [kind, next node or null,
// operands...]; a path is the chain of nodes linked through slot 1. Kinds
// and operands: "root", "current", "last", "anyarray", "anykey", "null"
// none; "key", "str", "var" a text; "num" an sql_numeric; "bool" a boolean;
// "index" a list of [from, to or null] subscripts; "any" the first and last
// level (4294967295 for last); "filter", "not", "isunknown", "exists" one
// operand; "and", "or" two; "cmp" the operator and two operands; "starts"
// the whole and the prefix; "regex" the operand, pattern, flags and the
// compiled program (null until the regex stage provides one); "bin" the
// operator and two operands; "unary" the operator and its operand;
// "method" the name; "datetime" the template text or null.
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

namespace rec::jsonpath {
inline constexpr size_t kStrict = 0, kExpression = 1;
inline const rt::Value& strict(const rt::Value& r) { return rt::item_at(r, kStrict); }
inline const rt::Value& expression(const rt::Value& r) { return rt::item_at(r, kExpression); }
}  // namespace rec::jsonpath

namespace rec::jp_node {
inline constexpr size_t kKind = 0, kNext = 1, kFirst = 2, kSecond = 3, kThird = 4, kFourth = 5;
inline const rt::Value& kind(const rt::Value& r) { return rt::item_at(r, kKind); }
inline const rt::Value& next(const rt::Value& r) { return rt::item_at(r, kNext); }
inline const rt::Value& first(const rt::Value& r) { return rt::item_at(r, kFirst); }
inline const rt::Value& second(const rt::Value& r) { return rt::item_at(r, kSecond); }
inline const rt::Value& third(const rt::Value& r) { return rt::item_at(r, kThird); }
inline const rt::Value& fourth(const rt::Value& r) { return rt::item_at(r, kFourth); }
}  // namespace rec::jp_node

// The regular-expression compiler a like_regex predicate is compiled with:
// (pattern, option letters) -> [true, program] or [false, message]. The
// regex stage registers it at start-up; until then patterns are kept
// uncompiled and the executor refuses to match them.
using RegexCompile = rt::Value (*)(const rt::Value& pattern, const rt::Value& mode);
void set_jsonpath_regex(RegexCompile compile) noexcept;
// The compiler's option letters for normalised like_regex flags.
rt::Value f_ty_jp_regex_mode(const rt::Value& flags);

// The text input of the jsonpath type: [true, jsonpath_value] or [false, error].
rt::Value f_ty_jp_parse(const rt::Value& text);
// The text output of the jsonpath type.
rt::Value f_ty_jp_text(const rt::Value& path);

}  // namespace pg_library
