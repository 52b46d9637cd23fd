// The built-in function table of the evaluator: one entry per function key
// the binder produces, with its null class and its routine. Each family
// file adds its entries once, when the table is first built; a "func" node
// finds its entry by the address of its key text (the binder's shared
// immortal texts), or by the key's bytes for a node read back from a store.
// For sql/expressions alone.
#pragma once

#include <string_view>

#include "value/runtime.h"

namespace pg_library::expr {

// none: evaluated before any argument is; own: receives null arguments;
// strict: null when any argument is null.
enum class Nulls : uint8_t { None, Own, Strict };

// (ctx, call node, argument values) -> value, or null after recording the
// statement's error. For Nulls::None the argument list is empty.
using Routine = rt::Value (*)(const rt::Value& ctx, const rt::Value& node, const rt::ValueList& args);

struct FunctionEntry {
  std::string_view key;
  Nulls nulls;
  Routine routine;
};

// The family tables, each a static array of entries.
struct FunctionFamily {
  const FunctionEntry* entries;
  size_t count;
};
FunctionFamily session_functions();
FunctionFamily text_functions();
FunctionFamily numeric_functions();
FunctionFamily hash_functions();
FunctionFamily array_functions();
FunctionFamily datetime_functions();
FunctionFamily setting_functions();
FunctionFamily range_functions();
FunctionFamily sequence_functions();
FunctionFamily enum_functions();
FunctionFamily json_functions();
FunctionFamily regexp_functions();

// Argument readers.
int64_t int_arg(const rt::Value& v);
std::string_view text_arg(const rt::Value& v);
// The result type of the call (slot 1) and the type of argument i.
int64_t call_type(const rt::Value& node);
int64_t argument_type(const rt::Value& node, size_t i);

// A text of that many bytes, checked against the per-value bound (54000
// "requested length too large") and the statement's memory budget; false
// after either error.
bool within_text_budget(const rt::Value& ctx, size_t bytes);

// Every occurrence of from replaced by to, left to right, never overlapping.
rt::Value f_ex_replace(const rt::Value& string, const rt::Value& from, const rt::Value& to);
// The lower-case hexadecimal digits of an integer >= 0 ("0" for zero).
rt::Value f_ex_hex_text(const rt::Value& n);

// The step's random stream, or null after 0A000 "function %s() needs
// entropy, and this host supplies none".
rt::Value step_stream(const rt::Value& ctx, std::string_view name);

}  // namespace pg_library::expr
