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

// What f_jp_run returns: [status, items, error].
namespace rec::path_result {
inline constexpr size_t kStatus = 0, kItems = 1, kError = 2;
inline const rt::Value& status(const rt::Value& r) { return rt::item_at(r, kStatus); }
inline const rt::Value& items(const rt::Value& r) { return rt::item_at(r, kItems); }
inline const rt::Value& error(const rt::Value& r) { return rt::item_at(r, kError); }
}

// A datetime item inside a path run: ["dt", type OID, value, offset].
namespace rec::jp_datetime {
inline constexpr size_t kTag = 0, kType = 1, kValue = 2, kOffset = 3;
}
// The binary layout of a container, for keyvalue() ids: ["L", offset, child layouts].
namespace rec::jp_layout {
inline constexpr size_t kTag = 0, kOffset = 1, kChildren = 2;
}
// What the type layer's f_fp_parse and f_ty_num_base return.
namespace rec::fp_parse {
inline constexpr size_t kStatus = 0, kBits = 1;
}
namespace rec::num_base {
inline constexpr size_t kGroups = 0, kWeight = 1;
}

// The regular-expression compiler a like_regex predicate is compiled with:
// (pattern, option letters) -> [true, program] or [false, message]. The
// regex stage registers it at start-up; until then patterns are kept
// uncompiled and the executor refuses to match them.
using RegexCompile = rt::Value (*)(const rt::Value& pattern, const rt::Value& mode);
void set_jsonpath_regex(RegexCompile compile) noexcept;
// The compiler's option letters for normalised like_regex flags.
rt::Value f_ty_jp_regex_mode(const rt::Value& flags);

// Whether a compiled program matches anywhere in a text; registered by the
// regex stage beside the compiler.
using RegexSearch = bool (*)(const rt::Value& program, const rt::Value& text);
void set_jsonpath_regex_search(RegexSearch search) noexcept;

// The datetime() method, which the date and time stage provides: (value,
// template text or null, use-time-zone flag, session zone) -> [true,
// datetime item ["dt", type OID, value, offset]] or [false, error]; and the
// text a datetime item leaves a query as. Until it registers, datetime()
// fails 0A000.
using DatetimeMethod = rt::Value (*)(const rt::Value& value, const rt::Value& template_text,
                                     const rt::Value& use_tz, const rt::Value& zone);
using DatetimeText = rt::Value (*)(const rt::Value& item);
void set_jsonpath_datetime(DatetimeMethod method, DatetimeText text) noexcept;

// Runs a path over a jsonb document: [status "ok" | "nf" | "err", items,
// error or null]. Vars is a jsonb object or null; silent keeps soft errors
// unrecorded; items are gathered only when wanted.
rt::Value f_jp_run(const rt::Value& path, const rt::Value& target, const rt::Value& vars, const rt::Value& silent,
                   const rt::Value& want_items, const rt::Value& use_tz, const rt::Value& zone);

// The text input of the jsonpath type: [true, jsonpath_value] or [false, error].
rt::Value f_ty_jp_parse(const rt::Value& text);
// The text output of the jsonpath type.
rt::Value f_ty_jp_text(const rt::Value& path);

}  // namespace pg_library
