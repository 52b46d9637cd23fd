// The regular-expression operators (~, ~*, !~, !~*), [NOT] SIMILAR TO, the
// regexp_* functions, substring with a pattern and the rows of
// regexp_matches and regexp_split_to_table. Compiled patterns are kept in
// one bounded cache per thread: a program depends only on its pattern and
// flags, so statements may share it. The functions take every optional
// argument, null when omitted, and decide their own null rules.
#include <optional>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/internal/functions.h"
#include "sql/regex/regex.h"

namespace pg_library::expr {

using rt::Value;
namespace {

thread_local int patterns_aside = 0;

RegexCache& cache() {
  thread_local RegexCache patterns, aside;
  return patterns_aside > 0 ? aside : patterns;
}

}  // namespace

Value eval_regexop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value subject = eval(ctx, bound::regexop::subject(node), env, depth);
  Value pattern = eval(ctx, bound::regexop::pattern(node), env, depth);
  if (subject.is_null() || pattern.is_null()) return Value();
  return f_ex_regexop(ctx, rt::r_text(bound::regexop::op(node)).text_view(), subject, pattern, cache());
}

Value eval_similar(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value subject = eval(ctx, bound::similar::subject(node), env, depth);
  Value pattern = eval(ctx, bound::similar::pattern(node), env, depth);
  const Value& escape_node = bound::similar::escape(node);
  std::optional<Value> escape;
  if (!escape_node.is_null()) escape = eval(ctx, escape_node, env, depth);
  if (subject.is_null() || pattern.is_null()) return Value();
  return f_ex_similar(ctx, subject, pattern, escape, rt::truth(bound::similar::negated(node)), cache());
}

namespace {

Value f_regexp(const Value& ctx, const Value& node, const rt::ValueList& args) {
  return f_ex_regexp_call(ctx, rt::r_text(bound::func::name(node)).text_view(), Value::list(rt::ValueList(args)),
                          cache());
}

const FunctionEntry kRegexp[] = {
    {"regexp_like", Nulls::Own, f_regexp},           {"regexp_match", Nulls::Own, f_regexp},
    {"regexp_split_to_array", Nulls::Own, f_regexp}, {"regexp_count", Nulls::Own, f_regexp},
    {"regexp_instr", Nulls::Own, f_regexp},          {"regexp_substr", Nulls::Own, f_regexp},
    {"regexp_replace", Nulls::Own, f_regexp},        {"substring_re", Nulls::Own, f_regexp},
};

}  // namespace

FunctionFamily regexp_functions() { return {kRegexp, std::size(kRegexp)}; }

}  // namespace pg_library::expr

namespace pg_library {

rt::Value f_ex_regexp_set(const rt::Value& ctx, std::string_view name, const rt::Value& arguments) {
  rt::ValueList rows;
  rt::Value values = f_ex_regexp_rows(ctx, name, arguments, expr::cache());
  for (const rt::Value& v : record_items(values)) {
    rows.push_back(rt::Value::list({v}));
  }
  return rt::Value::list(std::move(rows));
}

RegexCacheAside::RegexCacheAside() noexcept { ++expr::patterns_aside; }
RegexCacheAside::~RegexCacheAside() { --expr::patterns_aside; }

}  // namespace pg_library
