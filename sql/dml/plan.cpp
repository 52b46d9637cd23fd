// Planning and execution entry, through the statement table
// (statements.cpp). A statement's row plans it: queries (SELECT, VALUES, set
// operations and WITH over them) become ["query", columns, query_record,
// "SELECT"], planned by the planner stage and run by the executor; INSERT,
// UPDATE and DELETE become ["insert" | "update" | "delete", RETURNING
// columns, plan, command word] and run through the row writers; a row
// without a planning step makes a ["utility", columns, tree, ""] plan (SHOW
// with its columns) that the row's runner executes. Once a statement is
// bound, the access paths its binding noted are planned, whichever family
// bound them. A utility statement that changes the catalogue marks its
// transaction, whose commit then writes a full image.
#include <string>
#include <string_view>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/dml/dml.h"
#include "sql/dml/limits.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// A result whose values nest deeper than the type layer walks cannot be
// printed or sent: the statement fails then, as PostgreSQL's does when its
// output runs out of stack, instead of the client reading shortened texts.
Value printable(const Value& ctx, const Value& plan, const Value& result) {
  if (result.is_null() || f_ex_failed(ctx)) return result;
  const rt::ValueList& columns = list_items(plan, plan_slot::kColumns);
  for (size_t c = 0; c < columns.size(); ++c) {
    const Value& type = get(columns[c], column_slot::kType);
    if (!f_ty_has_records(type)) continue;
    for (const Value& row : list_items(result, result_slot::kRows)) {
      Value fault = f_ty_nesting_fault(type, rt::item_at(row, c));
      if (fault.is_null()) continue;
      f_ex_fail_pair(ctx, fault, Value::native(0));
      return Value();
    }
  }
  return result;
}

// Runs one stage of a statement so that the host's statement cancel (a
// client's cancel request, a statement timeout) ends that statement with
// 57014, not the session's step. Any other raised failure, and a
// cancellation of the whole call, still unwinds the call: its host treats
// the state as broken.
template <class Stage>
Value guarded(const Value& ctx, Stage stage) {
  if (!ctx.is_list()) return stage();
  rt::StatementProbe probe;
  try {
    return stage();
  } catch (const rt::Cancelled&) {
    if (!probe.active()) throw;
    bool timeout = probe.serve() == rt::CancelReason::kStatementTimeout;
    ex_fail(ctx, "57014", timeout ? "canceling statement due to statement timeout"
                                  : "canceling statement due to user request");
  }
  return Value();
}

// Each run of a plan keeps the rows of its uncorrelated subqueries for
// itself (ctx slot once); a run nested in it, such as a function body's
// statement, starts with none, and the outer run's are back after it.
class OnceScope {
 public:
  explicit OnceScope(const Value& ctx) : ctx_(ctx) {
    if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return;
    Value& slot = ref(ctx, ctx::kOnce);
    saved_ = std::move(slot);
    slot = Value::boolean(true);
    armed_ = true;
  }
  ~OnceScope() {
    if (armed_) ref(ctx_, ctx::kOnce) = std::move(saved_);
  }
  OnceScope(const OnceScope&) = delete;
  OnceScope& operator=(const OnceScope&) = delete;

 private:
  const Value& ctx_;
  Value saved_;
  bool armed_ = false;
};

Value plan_statement(const Value& ctx, const Value& tree) {
  const StatementRoute* route = f_dm_route(rt::r_text(get(tree, tree::kTagSlot)).text_view());
  if (route == nullptr || route->plan == nullptr) {
    return Value::list({Value::text("utility"), Value::list(), tree, Value::text("")});
  }
  Value plan = route->plan(ctx, tree);
  plan_noted_paths(ctx);
  return plan;
}

// The row of a plan kind that statements meet most, or null for another
// kind: a query plan runs as the SELECT row says, an UPDATE, INSERT or
// DELETE plan as its tag's; each row is looked up once.
const StatementRoute* hot_route(std::string_view kind) {
  static const struct Hot {
    std::string_view kind;
    const StatementRoute* route;
  } kHot[] = {{"query", f_dm_route(tree::select::kTag)},
              {tree::update::kTag, f_dm_route(tree::update::kTag)},
              {tree::insert::kTag, f_dm_route(tree::insert::kTag)},
              {tree::delete_::kTag, f_dm_route(tree::delete_::kTag)}};
  for (const Hot& hot : kHot) {
    // Their first letters differ: most kinds are told apart without a compare.
    if (!kind.empty() && hot.kind[0] == kind[0] && hot.kind == kind) return hot.route;
  }
  return nullptr;
}

Value execute(const Value& ctx, const Value& plan) {
  const Value& kind = get(plan, plan_slot::kKind);
  const Value& payload = get(plan, plan_slot::kPayload);
  const StatementRoute* hot = kind.is_text() ? hot_route(kind.text_view()) : nullptr;
  if (hot != nullptr && hot->run != nullptr) return hot->run(ctx, payload);
  if (text_is(kind, "utility")) {
    const StatementRoute* route = f_dm_route(rt::r_text(get(payload, tree::kTagSlot)).text_view());
    if (route != nullptr && route->history == StatementHistory::kCatalogue) {
      put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
      // Moved here too, not only after the statement: plans kept by a
      // procedural body that runs this statement must not outlive it.
      const Value& server = get(ctx, ctx::kServer);
      if (server.is_list()) put(server, server::kCatalogueStamp, num(int_at(server, server::kCatalogueStamp) + 1));
    }
    return f_dm_utility(ctx, payload);
  }
  // A partitioned table's UPDATE or DELETE runs its parts as their tags do.
  if (text_is(kind, "partdml")) return f_dm_run_partitioned(ctx, payload);
  // Any other kind is its tag.
  const StatementRoute* route = kind.is_text() ? f_dm_route(kind.text_view()) : nullptr;
  if (route != nullptr && route->run != nullptr) return route->run(ctx, payload);
  ex_fail(ctx, "0A000", "plan kind " + std::string(rt::r_text(kind).text_view()) + " is not supported by this engine");
  return Value();
}

// Whether a bound expression holds a node that needs the executor's row
// road: a subquery, an aggregate, a set-returning call or a column of a row.
bool needs_rows(const Value& expression) {
  std::vector<const Value*> stack{&expression};
  rt::Budget budget(dml_limits::kExpressionSteps, "expression walk budget exceeded");
  while (!stack.empty()) {
    const Value& node = *stack.back();
    stack.pop_back();
    budget.spend();
    if (!node.is_list()) continue;
    const rt::ValueList& items = node.items();
    if (!items.empty() && items.front().is_text()) {
      std::string_view tag = items.front().text_view();
      if (tag == bound::sublink::kTag || tag == bound::agg::kTag || tag == bound::srfref::kTag ||
          tag == bound::var::kTag || tag == bound::wholerow::kTag || tag == bound::current_of::kTag) {
        return true;
      }
    }
    for (const Value& item : items) stack.push_back(&item);
  }
  return false;
}

bool empty_slot(const Value& query, size_t slot) {
  const Value& v = get(query, slot);
  return v.is_null() || (v.is_list() && v.items().empty()) || (v.is_bool() && !rt::truth(v));
}

}  // namespace

Value f_dm_simple_output(const Value& plan) {
  if (!plan.is_list() || !text_is(get(plan, plan_slot::kKind), "query")) return Value();
  const Value& query = get(plan, plan_slot::kPayload);
  if (!query.is_list() || record_items(query).size() < bound::query_record::kSize) return Value();
  for (size_t slot : {qr::kRangeTable, qr::kFrom, qr::kWhere, qr::kGroupBy, qr::kAggregates, qr::kGrouped, qr::kHaving,
                      qr::kSortKeys, qr::kLimit, qr::kOffset, qr::kDistinct, qr::kSetOperation, qr::kValuesRows,
                      qr::kSrfCalls, qr::kLockTargets}) {
    if (!empty_slot(query, slot)) return Value();
  }
  const rt::ValueList& outputs = list_items(query, qr::kOutputs);
  const rt::ValueList& columns = list_items(plan, plan_slot::kColumns);
  // A row-valued result keeps the executor's road, which checks how deep
  // its values nest before they can be printed.
  if (outputs.size() != 1 || columns.size() != 1 || f_ty_has_records(get(columns.front(), column_slot::kType)) ||
      needs_rows(outputs.front())) {
    return Value();
  }
  return outputs.front();
}

Value f_dm_eval_simple(const Value& ctx, const Value& output) {
  OnceScope once(ctx);
  return guarded(ctx, [&]() -> Value {
    NestingLevel level(ctx);
    if (!level.entered()) return Value();
    Value value = f_ex_eval(ctx, output, f_ex_env(Value::list(), Value(), Value()));
    return f_ex_failed(ctx) ? Value() : value;
  });
}

Value f_dm_plan(const Value& ctx, const Value& tree) {
  return guarded(ctx, [&] { return plan_statement(ctx, tree); });
}

Value f_dm_execute(const Value& ctx, const Value& plan) {
  OnceScope once(ctx);
  const bool kept = ctx.is_list() && ctx.items().size() > ctx::kOnce;
  Value result = guarded(ctx, [&] {
    Value result = printable(ctx, plan, execute(ctx, plan));
    // The kept subquery rows and their probes' values go between pause
    // points: at millions of rows each is a cache miss of its own.
    if (kept) release_probing(ref(ctx, ctx::kOnce), 3);
    return result;
  });
  // A cancelled or failed run leaves them: once its cancel is served the
  // run is never cancelled again, and they go where it may still pause.
  if (kept && f_ex_failed(ctx)) {
    rt::PauseOnlyProbe probe;
    release_probing(ref(ctx, ctx::kOnce), 3);
  }
  return result;
}

Value f_dm_execute_in_routine(const Value& ctx, const Value& plan) {
  const bool read = text_is(get(plan, plan_slot::kKind), "query") &&
                    get(get(plan, plan_slot::kPayload), qr::kLockTargets).is_null();
  if (read) return f_dm_execute(ctx, plan);
  rt::PauseHold hold;
  return f_dm_execute(ctx, plan);
}

}  // namespace pg_library
