// Row-level security as a statement binds: the condition existing rows of a
// table must meet to be read, updated or deleted, and the checks new rows
// must pass, built once per statement from the policies that apply to the
// command and the current role. The condition rides on the table's range
// entry as its security filter, so it costs the scan one more test, never a
// catalogue walk per row. Each expansion is guarded by the session's stack
// of tables being expanded, so policies that read each other's tables end
// in 42P17 instead of expanding without end.
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/roles/roles.h"
#include "value/budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pg_library {

using namespace binder;

namespace {

constexpr int64_t kBool = 16;

Value false_node() { return bound::const_node::make(I(kBool), B(false)); }

// The session's row_security setting, "on" until set.
Value row_security_setting(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return T("on");
  for (const Value& pair : list_items(session, sess::kSettings)) {
    const Value& key = get(pair, pair_slot::kKey);
    if (key.is_text() && key.text_view() == "row_security") return get(pair, pair_slot::kValue);
  }
  return T("on");
}

// The applying policies' expressions for one command, bound: permissive ones
// joined by OR (false when none), restrictive ones each on its own.
struct Terms {
  Value permissive;
  std::vector<std::pair<Value, Value>> restrictive;  // [policy name, condition]
};

bool command_terms(const Value& ctx, const Value& relation, const Value& command, bool for_check, Terms& out) {
  Value role = f_ro_current(ctx);
  Value policies = f_ro_policies(ctx, get(relation, rel::kOid));
  for (const Value& p : record_items(policies)) {
    if (!f_ro_rls_applies(ctx, p, command, role)) continue;
    const Value& using_expr = get(p, policy_slot::kUsing);
    const Value& check = get(p, policy_slot::kCheck);
    Value expr = using_expr;
    if (for_check && !check.is_null() && !(command.is_text() && command.text_view() == "r")) expr = check;
    if (expr.is_null()) continue;
    Value condition = f_ro_policy_expr(ctx, relation, expr);
    if (condition.is_null()) return false;
    if (rt::truth(get(p, policy_slot::kPermissive))) {
      out.permissive = out.permissive.is_null() ? condition : bound::or_node::make(I(kBool), out.permissive, condition);
    } else {
      out.restrictive.push_back({get(p, policy_slot::kName), condition});
    }
  }
  if (out.permissive.is_null()) out.permissive = false_node();
  // Restrictive policies are tested in name order, so a row failing several
  // is refused under the first name.
  std::stable_sort(out.restrictive.begin(), out.restrictive.end(),
                   [](const auto& a, const auto& b) { return a.first.text_view() < b.first.text_view(); });
  return true;
}

}  // namespace

Value f_ro_and(const Value& a, const Value& b) {
  if (a.is_null()) return b;
  if (b.is_null()) return a;
  return bound::and_node::make(I(kBool), a, b);
}

Value f_ro_policy_expr(const Value& ctx, const Value& relation, const Value& expression) {
  Value entry = f_ex_table_rte(relation, get(relation, rel::kName));
  Value scope = f_ex_scope(Value::list({entry}), Value(), T("policy expressions"), Value());
  return f_ex_bind_bool(ctx, scope, expression, "POLICY");
}

bool f_ro_rls_applies_to(const Value& ctx, const Value& relation) {
  return f_ro_rls_on(ctx, relation, row_security_setting(ctx));
}

Value f_ro_rls_using(const Value& ctx, const Value& relation, const Value& commands) {
  if (!f_ro_rls_enter(ctx, relation)) return Value();
  Value result;
  for (const Value& command : record_items(commands)) {
    Terms terms;
    if (!command_terms(ctx, relation, command, false, terms)) {
      result = Value();
      break;
    }
    Value condition = terms.permissive;
    Value restrictive;
    for (const auto& r : terms.restrictive) restrictive = f_ro_and(restrictive, r.second);
    result = f_ro_and(result, f_ro_and(condition, restrictive));
  }
  f_ro_rls_leave(ctx);
  return f_ex_failed(ctx) ? Value() : result;
}

Value f_ro_rls_checks(const Value& ctx, const Value& relation, const Value& command, bool reads) {
  Value out = Value::list();
  if (!f_ro_rls_enter(ctx, relation)) return out;
  Value commands = Value::list({command});
  if (reads) commands.items().push_back(T("r"));
  const Value& table = get(relation, rel::kName);
  for (const Value& c : record_items(commands)) {
    Terms terms;
    if (!command_terms(ctx, relation, c, true, terms)) break;
    out.items().push_back(Value::list({Value(), terms.permissive, table, Value(), T("rls")}));
    for (const auto& r : terms.restrictive) {
      out.items().push_back(Value::list({Value(), r.second, table, r.first, T("rls")}));
    }
  }
  f_ro_rls_leave(ctx);
  return out;
}

bool f_ro_reads_columns(const Value& x) {
  std::vector<const Value*> stack{&x};
  rt::Budget budget(limits::kCatalogueSteps, "row security walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    const Value* v = stack.back();
    stack.pop_back();
    if (!v->is_list()) continue;
    const rt::ValueList& items = v->items();
    if (!items.empty() && items.front().is_text() && items.front().text_view() == bound::var::kTag) return true;
    for (const Value& item : items) stack.push_back(&item);
  }
  return false;
}

}  // namespace pg_library
