// The regular-expression operators (~, ~*, !~, !~*) and [NOT] SIMILAR TO.
// Compiled patterns are kept in one bounded cache per thread: a program
// depends only on its pattern and flags, so statements may share it.
#include <optional>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/regex/regex.h"

namespace pg_library::expr {

using rt::Value;
namespace {

RegexCache& cache() {
  thread_local RegexCache patterns;
  return patterns;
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

}  // namespace pg_library::expr
