// The evaluator of "func" nodes: one table over every built-in function key,
// built once from the family files. A node finds its entry by the address of
// its key text, which the binder shares between all calls of one key, and
// falls back to the key's bytes for a node read back from a store; a row
// pays one probe, never a chain of name tests.
//
// The null class decides the order of work: an argument-free function runs
// before anything is evaluated, every other one after all of its arguments
// (none is skipped, so a failing argument fails the call even beside a
// NULL); a strict function is then NULL at any NULL argument. This file also
// holds the session and system information, the clock and the entropy rule.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "digest/random_stream.h"
#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/roles/roles.h"
#include "sql/expressions/internal/functions.h"
#include "sql/expressions/limits.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

struct FunctionTable {
  std::unordered_map<const void*, const FunctionEntry*> by_key_text;
  std::unordered_map<std::string_view, const FunctionEntry*> by_name;
};

FunctionTable build() {
  FunctionTable t;
  for (FunctionFamily family : {session_functions(), text_functions(), numeric_functions(), hash_functions(),
                                array_functions(), datetime_functions(), setting_functions(), range_functions(),
                                sequence_functions(), enum_functions(), json_functions(),
                                regexp_functions()}) {
    for (size_t i = 0; i < family.count; ++i) {
      const FunctionEntry& e = family.entries[i];
      t.by_name[e.key] = &e;
      t.by_key_text[f_ex_func_key(e.key).object()] = &e;
    }
  }
  return t;
}

const FunctionTable& table() {
  static const FunctionTable t = build();
  return t;
}

const FunctionEntry* find_entry(const Value& key) {
  const FunctionTable& t = table();
  if (!key.is_text()) return nullptr;
  auto by_text = t.by_key_text.find(key.object());
  if (by_text != t.by_key_text.end()) return by_text->second;
  auto by_name = t.by_name.find(key.text_view());
  return by_name == t.by_name.end() ? nullptr : by_name->second;
}

}  // namespace

int64_t int_arg(const Value& v) { return int_of(v); }
std::string_view text_arg(const Value& v) { return rt::r_text(v).text_view(); }
int64_t call_type(const Value& node) { return small(bound::func::type(node)); }
int64_t argument_type(const Value& node, size_t i) {
  return small(node_type(rt::item_at(bound::func::arguments(node), i)));
}

bool within_text_budget(const Value& ctx, size_t bytes) {
  if (bytes > expr_limits::kMaxValueBytes) {
    fail(ctx, "54000", "requested length too large");
    return false;
  }
  return f_ex_mem_fits(ctx, int64_t(bytes));
}

namespace {

Value call_func(const Value& ctx, const Value& node, const Value& env, int depth) {
  const Value& key = bound::func::name(node);
  const FunctionEntry* e = find_entry(key);
  static const rt::ValueList kNone;
  if (e != nullptr && e->nulls == Nulls::None) return e->routine(ctx, node, kNone);
  rt::ValueList args;
  HeldValues held(ctx);
  for (const Value& a : record_items(bound::func::arguments(node))) {
    args.push_back(eval(ctx, a, env, depth));
    if (!held.hold(args.back())) return Value();
  }
  if (f_ex_failed(ctx)) return Value();
  if (e == nullptr || e->nulls == Nulls::Strict) {
    for (const Value& a : args) {
      if (a.is_null()) return Value();
    }
  }
  // A key no family evaluates is strict like most; the catalogue answers the
  // privilege and naming functions it knows, and anything else is refused.
  if (e == nullptr) {
    std::string_view name = key.is_text() ? key.text_view() : std::string_view();
    if (int_of(f_ro_catalog_function_type(name, args.size())) != 0) {
      return f_ro_call_catalog_function(ctx, name, Value::list(std::move(args)));
    }
    fail(ctx, "XX000", "unimplemented function " + std::string(name));
    return Value();
  }
  // A routine that meets a value it did not expect fails the statement, not
  // the session; a cancellation still unwinds the whole step.
  try {
    return e->routine(ctx, node, args);
  } catch (const rt::ArgumentError& failure) {
    fail(ctx, "XX000", failure.message());
  } catch (const rt::ProgramError& failure) {
    fail(ctx, "XX000", failure.what());
  }
  return Value();
}

}  // namespace

Value eval_func(const Value& ctx, const Value& node, const Value& env, int depth) {
  const Value& key = bound::func::name(node);
  if (key.is_text() && (key.text_view().starts_with('#') || key.text_view() == "multirange"))
    return eval_range_constructor(ctx, node, env, depth, call_func);
  return call_func(ctx, node, env, depth);
}

// ---- Session and system information ----------------------------------------------------------

namespace {

const Value& session_of(const Value& ctx) { return get(ctx, ctx::kSession); }

Value setting_of(const Value& session, std::string_view name) {
  for (const Value& pair : list_items(session, sess::kSettings)) {
    const Value& n = erec::setting_entry::name(pair);
    if (n.is_text() && n.text_view() == name) return erec::setting_entry::value(pair);
  }
  return Value();
}

Value session_user_value(const Value& ctx) {
  Value name = setting_of(session_of(ctx), "session_authorization");
  return name.is_null() ? get(session_of(ctx), sess::kUser) : name;
}

Value f_session_user(const Value& ctx, const Value&, const rt::ValueList&) { return session_user_value(ctx); }

Value f_current_user(const Value& ctx, const Value&, const rt::ValueList&) {
  if (ctx.is_list() && ctx.items().size() > ctx::kDefiner && get(ctx, ctx::kDefiner).is_text()) {
    return get(ctx, ctx::kDefiner);
  }
  Value role = setting_of(session_of(ctx), "role");
  if (role.is_null() || (role.is_text() && role.text_view() == "none")) return session_user_value(ctx);
  return role;
}

constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;

Value f_current_database(const Value& ctx, const Value&, const rt::ValueList&) {
  return get(session_of(ctx), sess::kDatabase);
}
// The first schema of the search_path that exists; null when none does.
Value f_current_schema(const Value& ctx, const Value&, const rt::ValueList&) {
  Value path = f_ca_search_path(ctx);
  return path.items().empty() ? Value() : path.items().front();
}
// The schemas of the session's search_path, with pg_catalog first when
// implicit schemas are asked for and the path does not name it.
Value f_current_schemas(const Value& ctx, const Value&, const rt::ValueList& args) {
  Value path = f_ca_search_path(ctx);
  bool has_catalog = false;
  for (const Value& s : path.items()) has_catalog = has_catalog || s.text_view() == "pg_catalog";
  Value list = Value::list();
  if (rt::truth(args[0]) && !has_catalog) list.items().push_back(Value::text("pg_catalog"));
  for (const Value& s : path.items()) list.items().push_back(s);
  return f_ty_arr1(list);
}
Value f_version(const Value&, const Value&, const rt::ValueList&) {
  return Value::text("PostgreSQL 16.0 (brastel portable engine; generated from Tavrel program documents)");
}
Value f_backend_pid(const Value& ctx, const Value&, const rt::ValueList&) { return get(session_of(ctx), sess::kPid); }

Value f_txid_current(const Value& ctx, const Value&, const rt::ValueList&) {
  f_mv_write_xid(ctx);
  const rt::ValueList& levels = list_items(session_of(ctx), sess::kLevels);
  if (levels.empty()) return Value();
  return get(levels.front(), level::kXid);
}

Value f_current_snapshot(const Value& ctx, const Value&, const rt::ValueList&) {
  return f_mv_snapshot_text(get(ctx, ctx::kSnapshot));
}

Value rewrite_value(const Value& ctx, std::string_view name, size_t slot) {
  const Value& context = get(session_of(ctx), sess::kEventTrigger);
  const Value& event = context.is_list() ? event_trigger_context::event(context) : context;
  bool rewriting = event.is_text() && event.text_view() == "table_rewrite";
  if (!rewriting) {
    fail(ctx, "39P03", std::string(name) + "() can only be called in a table_rewrite event trigger function");
    return Value();
  }
  return rt::item_at(context, slot);
}
Value f_rewrite_oid(const Value& ctx, const Value&, const rt::ValueList&) {
  return rewrite_value(ctx, "pg_event_trigger_table_rewrite_oid", event_trigger_context::kRewriteOid);
}
Value f_rewrite_reason(const Value& ctx, const Value&, const rt::ValueList&) {
  return rewrite_value(ctx, "pg_event_trigger_table_rewrite_reason", event_trigger_context::kRewriteReason);
}

// ---- The clock -------------------------------------------------------------------------------

// The host's time of the transaction (slot 23) or statement (slot 24), or
// null after 0A000 naming the dispatched function.
Value clock_slot(const Value& ctx, size_t slot, std::string_view name) {
  const Value& t = get(session_of(ctx), slot);
  if (t.is_null()) fail(ctx, "0A000", "function " + std::string(name) + "() needs a clock, and this host supplies none");
  return t;
}

int64_t local_now(const Value& ctx, const Value& t) {
  int64_t instant = int_of(t);
  return instant + int64_t{1000000} * f_ti_zone_utc(ex_session_zone(ctx), instant);
}

Value f_now(const Value& ctx, const Value&, const rt::ValueList&) { return clock_slot(ctx, sess::kTxnStart, "now"); }
Value f_statement_timestamp(const Value& ctx, const Value&, const rt::ValueList&) {
  return clock_slot(ctx, sess::kStatementStart, "statement_timestamp");
}
Value f_localtimestamp(const Value& ctx, const Value&, const rt::ValueList&) {
  Value t = clock_slot(ctx, sess::kTxnStart, "localtimestamp");
  return t.is_null() ? t : Value::integer(local_now(ctx, t));
}
Value f_localtime(const Value& ctx, const Value&, const rt::ValueList&) {
  Value t = clock_slot(ctx, sess::kTxnStart, "localtime");
  return t.is_null() ? t : Value::integer(f_ti_fmod(local_now(ctx, t), kMicrosPerDay));
}
Value f_current_date(const Value& ctx, const Value&, const rt::ValueList&) {
  Value t = clock_slot(ctx, sess::kTxnStart, "current_date");
  return t.is_null() ? t : Value::integer(f_ti_fdiv(local_now(ctx, t), kMicrosPerDay));
}

}  // namespace

// ---- Entropy ---------------------------------------------------------------------------------------

Value step_stream(const Value& ctx, std::string_view name) {
  Value stream = f_ro_step_stream(get(ctx, ctx::kServer));
  if (stream.is_null()) {
    fail(ctx, "0A000", "function " + std::string(name) + "() needs entropy, and this host supplies none");
  }
  return stream;
}

namespace {

Value f_random(const Value& ctx, const Value&, const rt::ValueList&) {
  Value stream = step_stream(ctx, "random");
  if (stream.is_null()) return stream;
  Value k = f_rs_below(stream, f_power_two(Value::integer(53)));
  const Value& format = f_fp_binary64();
  Value rounded = f_fp_round(format, Value::integer(0), k, f_power_two(Value::integer(53)));
  return rec::float_rounded::bits(rounded);
}

const FunctionEntry kSession[] = {
    {"current_user", Nulls::None, f_current_user},
    {"session_user", Nulls::None, f_session_user},
    {"current_database", Nulls::None, f_current_database},
    {"current_schema", Nulls::None, f_current_schema},
    {"current_schemas", Nulls::Strict, f_current_schemas},
    {"version", Nulls::None, f_version},
    {"pg_backend_pid", Nulls::None, f_backend_pid},
    {"txid_current", Nulls::None, f_txid_current},
    {"pg_current_snapshot", Nulls::None, f_current_snapshot},
    {"pg_event_trigger_table_rewrite_oid", Nulls::None, f_rewrite_oid},
    {"pg_event_trigger_table_rewrite_reason", Nulls::None, f_rewrite_reason},
    {"now", Nulls::None, f_now},
    {"statement_timestamp", Nulls::None, f_statement_timestamp},
    {"localtimestamp", Nulls::None, f_localtimestamp},
    {"localtime", Nulls::None, f_localtime},
    {"current_date", Nulls::None, f_current_date},
    {"random", Nulls::None, f_random},
};

}  // namespace

FunctionFamily session_functions() { return {kSession, std::size(kSession)}; }

}  // namespace expr
}  // namespace pg_library
