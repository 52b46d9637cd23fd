// The rows of a set-returning call for one set of argument values, by the
// call's producer name: unnest of an array or a multirange, generate_series
// over integers, numerics and timestamps, generate_subscripts, and the JSON
// and regexp set functions the expression stage produces, and the two
// event-trigger inventories of the running event. Each row is
// the list of the call's column values. A null argument gives no rows. A
// series stops before its next value would leave the type's range. Rows go
// one by one to a visitor that may stop the call (a LIMIT that has its
// rows), so a series, an unnest or a subscript walk never makes more rows
// than are taken; collected, every row spends the statement's row and
// memory budgets.
#include <exception>
#include <string>
#include <utility>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/executor/limits.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool each_value(const rt::ValueList& values, const RowVisitor& visit) {
  for (const Value& v : values) {
    if (!visit(Value::list({v}))) return false;
  }
  return true;
}

void int_series(const Value& ctx, int64_t type, const rt::ValueList& a, const RowVisitor& visit) {
  int64_t start = int_of(a[0]), stop = int_of(a[1]), step = a.size() > 2 ? int_of(a[2]) : 1;
  if (step == 0) {
    ex_fail(ctx, "22023", "step size cannot equal zero");
    return;
  }
  int64_t low = type == oid::kInt4 ? INT32_MIN : INT64_MIN;
  int64_t high = type == oid::kInt4 ? INT32_MAX : INT64_MAX;
  rt::Budget steps(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (int64_t v = start; step > 0 ? v <= stop : v >= stop;) {
    steps.spend();
    if (!visit(Value::list({num(v)}))) return;
    int64_t next = 0;
    if (__builtin_add_overflow(v, step, &next) || next < low || next > high) break;
    v = next;
  }
}

// numeric and timestamp series: `add` steps, the type's order compares.
template <typename Add>
void stepped_series(const Value& ctx, const Value& type, const Value& start, const Value& stop, Add add,
                    const RowVisitor& visit) {
  Value second = add(start);
  if (f_ex_failed(ctx)) return;
  int direction = compare_values(type, second, start);
  if (direction == 0) {
    ex_fail(ctx, "22023", "step size cannot equal zero");
    return;
  }
  rt::Budget steps(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (Value v = start; direction > 0 ? compare_values(type, v, stop) <= 0 : compare_values(type, v, stop) >= 0;) {
    steps.spend();
    if (!visit(Value::list({v}))) return;
    v = add(v);
    if (f_ex_failed(ctx)) return;
  }
}

void series(const Value& ctx, const Value& call, const rt::ValueList& a, const RowVisitor& visit) {
  int64_t type = int_of(get(get(call, bound::srf_call::kTypes), bound::single_column::kType));
  if (type == oid::kInt4 || type == oid::kInt8) return int_series(ctx, type, a, visit);
  Value t = num(type);
  if (type == oid::kNumeric) {
    Value step = a.size() > 2 ? a[2] : Value::list({num(1), num(0)});
    // NaN orders above every number, so a NaN bound or step would never end.
    for (auto [value, what] : {std::pair{&a[0], "start value"}, {&a[1], "stop value"}, {&step, "step size"}}) {
      if (!f_ty_num_is_nan(*value)) continue;
      ex_fail(ctx, "22023", std::string(what) + " cannot be NaN");
      return;
    }
    return stepped_series(
        ctx, t, a[0], a[1], [&](const Value& v) { return ex_arith_values(ctx, t, "+", v, step); }, visit);
  }
  Value interval = num(oid::kInterval);
  stepped_series(
      ctx, t, a[0], a[1], [&](const Value& v) { return ex_tarith_values(ctx, "+", v, t, a[2], interval); }, visit);
}

void subscripts(const rt::ValueList& a, const RowVisitor& visit) {
  const rt::ValueList& lengths = list_items(a[0], array_slot::kLengths);
  const rt::ValueList& lowers = list_items(a[0], array_slot::kLowerBounds);
  int64_t dimension = int_of(a[1]);
  if (dimension < 1 || size_t(dimension) > lengths.size()) return;
  int64_t low = int_of(lowers[size_t(dimension - 1)]);
  int64_t high = low + int_of(lengths[size_t(dimension - 1)]) - 1;
  bool reverse = a[2].is_bool() && a[2].as_bool();
  for (int64_t i = 0; i <= high - low; ++i) {
    if (!visit(Value::list({num(reverse ? high - i : low + i)}))) return;
  }
}

// Each composite element as a row of its fields; a null element as nulls.
void composite_elements(const Value& item, const Value& array, const RowVisitor& visit) {
  size_t width = list_items(item, bound::srf_signature::kTypes).size();
  for (const Value& element : list_items(array, array_slot::kElements)) {
    rt::ValueList row;
    if (element.is_list()) row = record_items(bound::record_value::values(element));
    row.resize(width);
    if (!visit(Value::list(std::move(row)))) return;
  }
}

// The rows of the calls the expression stage makes whole.
void each_row(const Value& rows, const RowVisitor& visit) {
  if (!rows.is_list()) return;
  for (const Value& row : rows.items()) {
    if (!visit(row)) return;
  }
}

// A user function in FROM: its rows shaped to the call's columns; one that
// returns no set gives its first row, or a row of nulls when it made none.
void user_rows(const Value& ctx, const Value& item, const Value& arguments, const RowVisitor& visit) {
  Value proc = f_ex_proc_by_oid(ctx, get(item, bound::srf_signature::kExtra));
  if (proc.is_null()) {
    ex_fail(ctx, "42883", "function with OID " + rt::integer_text(get(item, bound::srf_signature::kExtra)) +
                              " does not exist");
    return;
  }
  const Value& types = get(item, bound::srf_signature::kTypes);
  Value rows = f_ex_proc_rows(ctx, proc, arguments, types);
  if (f_ex_failed(ctx)) return;
  if (bool_at(proc, proc::kSet)) return each_row(rows, visit);
  if (!record_items(rows).empty()) return void(visit(record_items(rows).front()));
  visit(Value::list(rt::ValueList(record_items(types).size())));
}

}  // namespace

namespace {

// The rows the running event trigger's context holds; outside a fitting
// event, 39P03 without a position.
void event_trigger_rows(const Value& ctx, std::string_view name, const RowVisitor& visit) {
  namespace ec = event_trigger_context;
  const Value& context = get(get(ctx, ctx::kSession), sess::kEventTrigger);
  bool commands = name == "pg_event_trigger_ddl_commands";
  if (commands && !context.is_list()) {
    ex_fail(ctx, "39P03", "pg_event_trigger_ddl_commands() can only be called in an event trigger function");
    return;
  }
  if (!commands && !(context.is_list() && text_is(ec::event(context), "sql_drop"))) {
    ex_fail(ctx, "39P03", "pg_event_trigger_dropped_objects() can only be called in a sql_drop event trigger function");
    return;
  }
  for (const Value& row : record_items(commands ? ec::commands(context) : ec::dropped(context))) {
    if (!visit(Value::list(rt::ValueList(record_items(row))))) return;
  }
}

// Each "name=value" element as [name, value]; an element without "=" has
// a null value.
void options_rows(const Value& options, const RowVisitor& visit) {
  for (const Value& option : list_items(options, array_slot::kElements)) {
    if (!option.is_text()) continue;
    std::string_view o = option.text_view();
    size_t equals = o.find('=');
    Value value = equals == std::string_view::npos ? Value() : Value::text(o.substr(equals + 1));
    if (!visit(Value::list({Value::text(o.substr(0, equals)), value}))) return;
  }
}

// The index of the parent table that a partition's index belongs to: the
// one of the same kind over the same key; null when none.
Value parent_index(const Value& ctx, const Value& parent, const Value& index) {
  Value constraints = f_ca_constraints(ctx, parent);
  for (const Value& c : constraints.items()) {
    if (f_ca_is_index(c) && rt::eq(get(c, cons::kKind), get(index, cons::kKind)) && f_ca_same_key(c, index)) return c;
  }
  return Value();
}

// An index of a partition or partitioned table, then the index it belongs
// to in each parent up the chain.
void index_ancestors(const Value& ctx, Value relation, Value index, const RowVisitor& visit) {
  rt::Budget budget(limits::kNestingDepth, limits::kNestingMessage);
  for (;;) {
    budget.spend();
    const Value& partition = get(relation, rel::kPartition);
    if (!partition.is_list()) return;
    if (!visit(Value::list({get(index, cons::kIndexOid)}))) return;
    if (!rt::eq(get(partition, image_partition::kForm), Value::text("child"))) return;
    Value parent = f_mv_table_by_oid(ctx, get(partition, image_partition::kParent));
    if (!parent.is_list()) return;
    index = parent_index(ctx, parent, index);
    if (index.is_null()) return;
    relation = parent;
  }
}

// A partition or partitioned table, then each parent up its chain; for an
// index of one, the indexes of that chain; no rows for any other relation
// or an OID of none.
void ancestors(const Value& ctx, const Value& oid, const RowVisitor& visit) {
  Value at = oid;
  Value table = f_mv_table_by_oid(ctx, oid);
  if (!table.is_list() || !rt::eq(get(table, rel::kOid), oid)) {
    Value found = f_ca_find_constraint(ctx, oid);
    if (found.is_null()) return;
    const Value& index = get(found, found_constraint_slot::kConstraint);
    if (!f_ca_is_index(index) || !rt::eq(get(index, cons::kIndexOid), oid)) return;
    return index_ancestors(ctx, get(found, found_constraint_slot::kRelation), index, visit);
  }
  rt::Budget budget(limits::kNestingDepth, limits::kNestingMessage);
  for (;;) {
    budget.spend();
    Value relation = f_mv_table_by_oid(ctx, at);
    if (!relation.is_list() || !rt::eq(get(relation, rel::kOid), at)) return;
    const Value& partition = get(relation, rel::kPartition);
    if (!partition.is_list()) return;
    if (!visit(Value::list({at}))) return;
    if (!rt::eq(get(partition, image_partition::kForm), Value::text("child"))) return;
    at = get(partition, image_partition::kParent);
  }
}

void srf_each(const Value& ctx, const Value& item, const Value& arguments, const RowVisitor& visit) {
  const Value& kind = get(item, bound::srf_signature::kKind);
  const rt::ValueList& a = record_items(arguments);
  if (text_is(kind, "#user")) return user_rows(ctx, item, arguments, visit);
  if (text_is(kind, "pg_event_trigger_ddl_commands") || text_is(kind, "pg_event_trigger_dropped_objects")) {
    return event_trigger_rows(ctx, kind.text_view(), visit);
  }
  if (kind.is_text() && f_ex_populate_name(kind.text_view())) return each_row(f_ex_json_rows(ctx, item, arguments), visit);
  if (text_is(kind, "regexp_matches") || text_is(kind, "regexp_split_to_table")) {
    // an omitted flags argument is null
    return each_row(f_ex_regexp_set(ctx, kind.text_view(), arguments), visit);
  }
  if (text_is(kind, "string_to_table")) {
    // a null delimiter splits into characters; a null string gives no rows
    if (a[0].is_null()) return;
    Value elements = f_ex_string_to_array(a[0], a[1], a[2]);
    return void(each_value(list_items(elements, array_slot::kElements), visit));
  }
  for (const Value& v : a) {
    if (v.is_null()) return;
  }
  if (text_is(kind, "unnest")) return void(each_value(list_items(a[0], array_slot::kElements), visit));
  if (text_is(kind, "unnest_mr")) return void(each_value(record_items(a[0]), visit));
  if (text_is(kind, "unnest_fields")) return composite_elements(item, a[0], visit);
  if (text_is(kind, "generate_series")) return series(ctx, item, a, visit);
  if (text_is(kind, "generate_subscripts")) return subscripts(a, visit);
  if (text_is(kind, "pg_options_to_table")) return options_rows(a[0], visit);
  if (text_is(kind, "pg_partition_ancestors")) return ancestors(ctx, a[0], visit);
  Value json = f_ex_json_rows(ctx, item, arguments);
  if (!json.is_null()) return each_row(json, visit);
  std::string name = kind.is_text() ? std::string(kind.text_view()) : std::string("set-returning");
  ex_fail(ctx, "0A000", "function " + name + " returning a set is not supported by this engine");
}

}  // namespace

// As a scalar call does, a producer that meets a value it did not expect
// fails the statement, not the session. What the visitor raises is the
// reader's own (it may be writing) and goes on up unchanged.
void ex_srf_each(const Value& ctx, const Value& item, const Value& arguments, const RowVisitor& visit) {
  std::exception_ptr reader_failure;
  auto guarded = [&](const Value& row) {
    try {
      return visit(row);
    } catch (const std::exception&) {  // the two failure classes or the cancellation, kept to rethrow
      reader_failure = std::current_exception();
      return false;
    }
  };
  try {
    srf_each(ctx, item, arguments, guarded);
  } catch (const rt::ArgumentError& failure) {
    ex_fail(ctx, "XX000", failure.message());
  } catch (const rt::ProgramError& failure) {
    ex_fail(ctx, "XX000", failure.what());
  }
  if (reader_failure) std::rethrow_exception(reader_failure);
}

bool ex_srf_single_row(const Value& ctx, const Value& call) {
  if (!text_is(get(call, bound::srf_call::kProducer), "#user")) return false;
  Value proc = f_ex_proc_by_oid(ctx, get(call, bound::srf_call::kKind));
  return proc.is_list() && !bool_at(proc, proc::kSet);
}

Value ex_srf_rows(const Value& ctx, const Value& item, const Value& arguments, int64_t cap) {
  RowSink out(ctx);
  if (cap == 0) return out.take();
  // A series makes its values (a timestamp or bigint past 2^53 is a big
  // integer of its own), so each row charges what it holds.
  ex_srf_each(ctx, item, arguments, [&](const Value& row) {
    return out.push_value(row) && (cap < 0 || int64_t(out.rows.size()) < cap);
  });
  return out.take();
}

}  // namespace pg_library
