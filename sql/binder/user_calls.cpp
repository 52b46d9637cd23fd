// Calls of user routines: named notation rewritten into positional calls,
// overload resolution by exact name and argument types (no search path, no
// preferred types: a tie is an error), the two resolution errors every
// function binder reports, and the immutability test of index expressions.
//
// A routine's input parameters are those of mode "i", "b" and "v"; a
// parameter is [mode, name or null, type, typmod, default parse tree or
// null]. Defaults bind in an empty scope, so they see no columns, no
// parameters and no aggregates.
#include <unordered_set>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"
#include "sql/roles/roles.h"

namespace pg_library {

using namespace binder;

namespace {

// Turns a call of a routine into a bound node in stages. A call with named arguments is first
// rewritten into positional form, while its arguments are still parse trees. Once they are bound,
// one scoring walk over the routines of that name serves both a quick probe of how well they fit
// and the real choice, which adds defaults and coercions and from which the final call is built.
// Errors are recorded in ctx and a null comes back, so f_ex_failed(ctx) has to be tested before a
// null is read as "nothing found". The immutability walk stands apart and works on a finished
// bound tree.
constexpr size_t kParamMode = 0, kParamName = 1, kParamType = 2, kParamTypmod = 3, kParamDefault = 4;

constexpr std::string_view kMissingHint =
    "No function matches the given name and argument types. You might need to add explicit type casts.";

// Keeps declaration order, so entry i is the parameter that positional argument i fills. Indexes
// here are not those of proc::kArgs: with modes i, o, b the third parameter comes out at index 1.
std::vector<Value> input_params(const Value& proc) {
  std::vector<Value> out;
  for (const Value& p : record_items(get(proc, proc::kArgs))) {
    std::string mode = text_of(get(p, kParamMode));
    if (mode == "i" || mode == "b" || mode == "v") out.push_back(p);
  }
  return out;
}

std::string type_list(const Value& ctx, const std::vector<Value>& arguments) {
  std::string out;
  for (const Value& a : arguments) {
    if (!out.empty()) out += ", ";
    out += text_of(f_ex_type_label(ctx, type_of(a)));
  }
  return out;
}

// Builds a literal in parse-tree form with position 0, since the default it stands for was not
// written in the statement.
Value literal(std::string_view kind, Value value) { return Value::list({T("lit"), T(kind), std::move(value), I(0)}); }

// The defaults belong to the last names, not the first: f_ex_named_call lines the two lists up
// from the right.
Value name_set(std::initializer_list<std::string_view> names, std::vector<Value> defaults) {
  Value list = empty_list();
  for (std::string_view n : names) list.items().push_back(T(n));
  return bound::parameter_name_set::make(list, Value::list(std::move(defaults)));
}

// Names no argument types, unlike f_ex_func_missing, because the arguments are not bound yet when
// named notation is resolved.
Value named_missing(const Value& ctx, const std::string& name, int64_t position) {
  return fail_hint(ctx, "42883", "function " + name + " does not exist", position, kMissingHint);
}

}  // namespace

// A null result means the name is not in this table, and f_ex_named_call then looks at user
// routines. A name listed here is therefore answered before any user routine of the same name.
Value f_ex_param_names(const Value& name) {
  std::string n = text_of(name);
  static const std::unordered_set<std::string> kPath = {
      "jsonb_path_exists",       "jsonb_path_match",          "jsonb_path_query_array",
      "jsonb_path_query_first",  "jsonb_path_exists_tz",      "jsonb_path_match_tz",
      "jsonb_path_query_array_tz", "jsonb_path_query_first_tz", "jsonb_path_query",
      "jsonb_path_query_tz"};
  if (kPath.count(n)) {
    // Four names and two defaults: "vars" falls back to '{}' and "silent" to false, while "target"
    // and "path" must be given.
    return name_set({"target", "path", "vars", "silent"}, {literal("str", T("{}")), literal("bool", B(false))});
  }
  if (n == "jsonb_set") return name_set({"jsonb_in", "path", "replacement", "create_if_missing"}, {literal("bool", B(true))});
  if (n == "jsonb_insert") return name_set({"jsonb_in", "path", "replacement", "insert_after"}, {literal("bool", B(false))});
  if (n == "make_date") return name_set({"year", "month", "day"}, {});
  if (n == "make_timestamp") return name_set({"year", "month", "mday", "hour", "min", "sec"}, {});
  return Value();
}

// The first routine with at least one named input parameter decides; the arguments of the call
// play no part. Routines without any parameter names are passed over.
Value f_ex_user_param_names(const Value& ctx, const Value& name) {
  // Held in a local because record_items hands out a reference into it, which the loop uses
  // throughout.
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    Value names = empty_list();
    std::vector<Value> defaults;
    bool any_named = false;
    for (const Value& p : input_params(proc)) {
      const Value& n = get(p, kParamName);
      any_named = any_named || (n.is_text() && !n.text_view().empty());
      // An unnamed parameter still takes an entry, so that indexes keep matching positions.
      names.items().push_back(n.is_text() ? n : T(""));
      if (get(p, kParamDefault).is_null()) {
        // Only the unbroken run of defaults at the end may survive, as the list is aligned from
        // the right. For (a default 1, b, c default 2) the default of a is dropped at b, leaving
        // one default, which belongs to c.
        defaults.clear();
      } else {
        defaults.push_back(get(p, kParamDefault));
      }
    }
    if (any_named) return bound::parameter_name_set::make(names, Value::list(std::move(defaults)));
  }
  return Value();
}

// Returns the call itself when nothing is named, otherwise a copy with one argument per parameter
// in declared order, defaults filled in.
Value f_ex_named_call(const Value& ctx, const Value& call) {
  namespace f = tree::func;
  const rt::ValueList& arguments = f::arguments(call).items();
  bool has_named = false;
  for (const Value& a : arguments) has_named = has_named || tag_is(a, tree::named_arg::kTag);
  // Purely positional calls leave here untouched; their defaults are added later, in
  // f_ex_pick_proc.
  if (!has_named) return call;
  std::string name = text_of(f::name(call));
  int64_t position = int_of(f::position(call));
  Value set = f_ex_param_names(f::name(call));
  if (set.is_null()) set = f_ex_user_param_names(ctx, f::name(call));
  std::vector<std::string> names;
  std::vector<Value> defaults;
  if (!set.is_null()) {
    for (const Value& n : record_items(bound::parameter_name_set::names(set))) names.push_back(text_of(n));
    for (const Value& d : record_items(bound::parameter_name_set::defaults(set))) defaults.push_back(d);
  }
  // One slot per parameter, null until filled. If no parameter names were found there are no
  // slots, and the first argument, named or not, ends in named_missing.
  std::vector<Value> slots(names.size());
  bool seen_named = false;
  for (size_t counter = 0; counter < arguments.size(); ++counter) {
    const Value& a = arguments[counter];
    if (tag_is(a, tree::named_arg::kTag)) {
      std::string wanted = text_of(tree::named_arg::name(a));
      size_t at = names.size();
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) at = i;
      }
      if (at == names.size()) return named_missing(ctx, name, position);
      // The slot may have been filled by position as well as by name: with a first parameter a,
      // f(1, a => 2) is refused here too.
      if (!slots[at].is_null()) {
        return fail(ctx, "42601", "argument name \"" + wanted + "\" used more than once",
                    int_of(tree::named_arg::position(a)));
      }
      slots[at] = tree::named_arg::value(a);
      seen_named = true;
      continue;
    }
    // Because positional arguments must come first, counter is also the parameter's index below,
    // and that slot is still empty.
    if (seen_named) return fail(ctx, "42601", "positional argument cannot follow named argument", f_ex_pos(a));
    if (counter >= names.size()) return named_missing(ctx, name, position);
    slots[counter] = a;
  }
  // Index of the first parameter with a default. For jsonb_path_exists(target => x, path => y)
  // this is 4 - 2 = 2, so slots 2 and 3 take defaults[0] and defaults[1]. The subtraction is
  // unsigned and relies on there never being more defaults than names.
  size_t first_default = names.size() - defaults.size();
  Value positional = empty_list();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].is_null()) {
      positional.items().push_back(slots[i]);
    } else if (i >= first_default) {
      positional.items().push_back(defaults[i - first_default]);
    } else {
      return named_missing(ctx, name, position);
    }
  }
  // A new item list, so that replacing the arguments leaves the caller's tree as it was written.
  Value copy = Value::list(rt::ValueList(call.items()));
  put(copy, f::kArguments, positional);
  return copy;
}

// The arguments must already be bound, since their types are part of the message.
Value f_ex_func_missing(const Value& ctx, const Value& name, const std::vector<Value>& arguments, int64_t position) {
  return fail_hint(ctx, "42883", "function " + text_of(name) + "(" + type_list(ctx, arguments) + ") does not exist",
                   position, kMissingHint);
}

namespace {

// The user routine of that name the arguments fit best, scored 2 for each
// argument of the parameter's type and 1 for an untyped literal where a
// string type is wanted; null when none fits (or once a domain lookup has
// failed). `ties` counts the others of the best score; `exact` says whether
// the best one fits every typed argument without a cast and every untyped
// literal as a string.
struct Candidate {
  Value proc;
  int64_t ties = 0;
  bool exact = false;
};

// Called with an integer and an untyped literal, f(int, text) scores 2 + 1 = 3 and f(int, int)
// scores 2 + 0 = 2, so the first wins.
Candidate best_candidate(const Value& ctx, const Value& name, const std::vector<Value>& arguments) {
  Candidate best;
  // Starts below zero so that a routine scoring 0, such as one without parameters, can still be
  // chosen.
  int64_t best_score = -1;
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    std::vector<Value> params = input_params(proc);
    if (params.size() < arguments.size()) continue;
    bool fits = true, exact = true;
    int64_t score = 0;
    for (size_t i = 0; i < params.size() && fits; ++i) {
      if (i >= arguments.size()) {
        // A parameter left to its default adds nothing to the score. For f(1), f(int) and f(int,
        // int default 0) both score 2 and tie.
        fits = !get(params[i], kParamDefault).is_null();
        continue;
      }
      int64_t want = int_of(get(params[i], kParamType));
      int64_t have = type_of(arguments[i]);
      // A value of a domain's base type enters the domain implicitly.
      if (have != want && f_ty_is_domain(I(want))) {
        Value base = f_ex_domain_base(ctx, want);
        // Gives up any candidate found so far. The proc is null here as well, so callers test
        // f_ex_failed before reporting a missing function.
        if (base.is_null()) return Candidate{};
        want = int_of(bound::resolved_type::oid(base));
        // Even a value of exactly the base type, which still scores 2, makes the fit inexact.
        exact = false;
      }
      if (have == want) {
        score += 2;
      } else if (have == oid::kUnknown) {
        // An untyped literal fits a parameter of any type at this stage; whether its text suits
        // that type shows only when it is coerced.
        const bool string = f_ty_is_string(I(want));
        score += string ? 1 : 0;
        exact = exact && string;
      } else if (!f_ty_can_cast(I(have), I(want), B(false))) {
        fits = false;
      } else {
        exact = false;
      }
    }
    if (!fits) continue;
    if (score > best_score) {
      // A better score starts the count of ties afresh, so only equals of the final best are
      // counted.
      best = Candidate{proc, 0, exact}, best_score = score;
    } else if (score == best_score) {
      ++best.ties;
    }
  }
  return best;
}

}  // namespace

// Returns 0 when nothing fits or the lookup failed, 2 for a single exact fit, and 1 for a fit that
// needs casts or is tied. A tie is not reported as an error here.
int f_ex_user_fit(const Value& ctx, const Value& name, const std::vector<Value>& arguments) {
  const Value& database = get(ctx, ctx::kDatabase);
  if (database.is_null() || list_items(database, db::kProcs).empty()) return 0;
  Candidate best = best_candidate(ctx, name, arguments);
  if (f_ex_failed(ctx) || best.proc.is_null()) return 0;
  return best.exact && best.ties == 0 ? 2 : 1;
}

Value f_ex_pick_proc(const Value& ctx, const Value& name, const std::vector<Value>& arguments, int64_t position) {
  Candidate found = best_candidate(ctx, name, arguments);
  // Must come before the null test below, or a failed domain lookup would be reported as a missing
  // function.
  if (f_ex_failed(ctx)) return Value();
  const Value& best = found.proc;
  const int64_t ties = found.ties;
  if (best.is_null()) return f_ex_func_missing(ctx, name, arguments, position);
  if (ties > 0) {
    return fail_hint(ctx, "42725", "function " + text_of(name) + "(" + type_list(ctx, arguments) + ") is not unique",
                     position,
                     "Could not choose a best candidate function. You might need to add explicit type casts.");
  }
  Value nodes = empty_list();
  std::vector<Value> params = input_params(best);
  for (size_t i = 0; i < params.size(); ++i) {
    // best_candidate has ensured that there are no more arguments than parameters and that each
    // one left over has a default. With one argument and three parameters, the defaults are bound
    // for i = 1 and 2.
    Value node = i < arguments.size()
                     ? arguments[i]
                     : f_ex_bind(ctx, f_ex_scope(empty_list(), Value(), Value(), empty_list()), get(params[i], kParamDefault));
    if (f_ex_failed(ctx)) return Value();
    nodes.items().push_back(f_ex_coerce(ctx, node, int_of(get(params[i], kParamType)),
                                        int_of(get(params[i], kParamTypmod)), false, position));
    if (f_ex_failed(ctx)) return Value();
  }
  return bound::proc_choice::make(best, nodes);
}

Value f_ex_bind_user_call(const Value& ctx, const Value& name, const std::vector<Value>& arguments, int64_t position) {
  Value choice = f_ex_pick_proc(ctx, name, arguments, position);
  if (f_ex_failed(ctx)) return Value();
  const Value& proc = bound::proc_choice::proc(choice);
  // Tested only after resolution, so procedures compete with functions in the scoring and a
  // procedure that wins gives this error.
  if (text_of(get(proc, proc::kKind)) == "p") {
    return fail_hint(ctx, "42809", text_of(name) + "() is a procedure", position, "To call a procedure, use CALL.");
  }
  int64_t returns = int_of(get(proc, proc::kReturns));
  if (returns == oid::kTrigger || returns == oid::kEventTrigger) {
    return fail(ctx, "0A000", "trigger functions can only be called as triggers", position);
  }
  // EXECUTE on the routine, for the role the statement runs as.
  if (!f_ro_check_function(ctx, proc)) return Value();
  // A definition being collected notes the routine it calls, before an
  // inlined body hides the call.
  const Value& deps = get(ctx, ctx::kViewDeps);
  // The entry goes into the context's own list; kViewDeps is a list only while dependencies are
  // being collected.
  if (deps.is_list()) deps.items().push_back(bound::routine_use::make(get(proc, proc::kOid)));
  Value inlined = f_ex_inline_sql_call(ctx, proc, bound::proc_choice::arguments(choice));
  // A null leaves the routine as a ufunc node, built below.
  if (!inlined.is_null()) return inlined;
  if (!f_ty_is_domain(I(returns))) {
    return bound::ufunc::make(I(returns), get(proc, proc::kOid), bound::proc_choice::arguments(choice));
  }
  // A domain result: the call gives the base type and the check runs on it.
  Value base = f_ex_domain_base(ctx, returns);
  if (base.is_null()) return Value();
  Value call = bound::ufunc::make(bound::resolved_type::oid(base), get(proc, proc::kOid),
                                  bound::proc_choice::arguments(choice));
  return f_ex_domain_wrap(ctx, call, returns);
}

// Built-in keys whose value depends on more than their arguments.
bool f_ex_volatile_key(std::string_view key) {
  // The views point at string literals, which outlive the set. A new built-in that reads the
  // clock, session or catalogue has to be added here, or f_ex_immutable may accept it.
  static const std::unordered_set<std::string_view> kNames = {
      "now", "statement_timestamp", "localtimestamp", "localtime", "current_date", "current_user", "session_user",
      "current_database", "current_schema", "pg_event_trigger_table_rewrite_oid",
      "pg_event_trigger_table_rewrite_reason", "version", "pg_get_triggerdef", "has_table_privilege",
      "has_sequence_privilege", "has_schema_privilege", "has_database_privilege", "has_function_privilege",
      "has_any_column_privilege", "has_column_privilege", "pg_has_role", "pg_backend_pid", "txid_current",
      "pg_current_snapshot", "nextval", "currval", "lastval", "setval", "advisory", "advisory_unlock_all",
      "gen_random_uuid", "current_setting", "set_config", "current_schemas", "random", "pg_get_expr",
      "pg_get_constraintdef", "pg_get_viewdef", "pg_get_partkeydef", "pg_get_partition_constraintdef", "pg_get_functiondef",
      "pg_get_function_arguments", "pg_get_function_identity_arguments", "pg_get_function_result",
      "pg_get_indexdef", "format_type", "pg_get_userbyid", "pg_get_serial_sequence", "enum_first", "enum_last",
      "enum_range", "pg_notify", "gen_random_bytes", "gen_salt"};
  return kNames.count(key) > 0;
}

// A walk on an explicit stack: index expressions are as deep as they are long.
// A user routine counts as immutable only when it was declared IMMUTABLE,
// also where its body was inlined.
bool f_ex_immutable(const Value& ctx, const Value& root) {
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    // Refers to the tree node and not to the stack's slot, so it stays valid after pop_back and
    // the pushes below. The tree must not change during the walk.
    const Value& v = *stack.back();
    stack.pop_back();
    if (!v.is_list()) continue;
    // A plain list, such as an argument list, gets an empty tag, matches none of the tests and
    // only has its items walked.
    std::string_view tag = f_ex_is_node(v) ? tag_of(v) : std::string_view();
    // A constant's items are not walked, so a list held as its value is never taken for nodes.
    if (tag == bound::const_node::kTag) continue;
    if (tag == bound::param::kTag || tag == bound::sublink::kTag || tag == bound::agg::kTag ||
        tag == bound::atzone::kTag || tag == bound::regin::kTag || tag == bound::regout::kTag ||
        tag == bound::usercast::kTag) {
      return false;
    }
    if (tag == bound::quant::kTag && text_of(bound::quant::source_kind(v)) == "sub") return false;
    if (tag == bound::func::kTag) {
      // Work on timestamptz can depend on the session's TimeZone, so a built-in call that takes or
      // returns one is refused, whatever the function. A bare timestamptz column passes.
      if (f_ex_volatile_key(text_of(bound::func::name(v))) || type_of(v) == oid::kTimestamptz) return false;
      for (const Value& a : record_items(bound::func::arguments(v))) {
        if (type_of(a) == oid::kTimestamptz) return false;
      }
    }
    // Both directions count: timestamptz to date, for example, depends on the session's time zone
    // as much as text to timestamptz.
    if (tag == bound::cast::kTag && (type_of(v) == oid::kTimestamptz ||
                                     int_of(bound::cast::source_type(v)) == oid::kTimestamptz)) {
      return false;
    }
    if (tag == bound::tarith::kTag && (int_of(bound::tarith::left_type(v)) == oid::kTimestamptz ||
                                       int_of(bound::tarith::right_type(v)) == oid::kTimestamptz)) {
      return false;
    }
    // The inlined body of a routine not declared IMMUTABLE.
    if (tag == bound::retype::kTag && v.items().size() > bound::retype::kRoutine &&
        !bound::retype::routine(v).is_null()) {
      // The size is tested first because a retype node may be too short to hold a routine. Without
      // one, the walk goes on into its items.
      return false;
    }
    if (tag == bound::ufunc::kTag) {
      Value proc;
      // Asked with a null name because the node carries only the routine's oid, which is matched
      // below.
      const Value procs = f_mv_procs(ctx, Value());
      for (const Value& p : record_items(procs)) {
        if (rt::deep_equal(get(p, proc::kOid), bound::ufunc::oid(v))) proc = p;
      }
      // A routine whose oid is not found counts as not immutable.
      if (proc.is_null() || text_of(get(proc, proc::kVolatility)) != "i") return false;
    }
    for (const Value& item : v.items()) stack.push_back(&item);
  }
  return true;
}

// On false the error is already recorded in ctx, so the caller only has to stop.
bool f_ex_check_immutable(const Value& ctx, const Value& node, int64_t position) {
  if (f_ex_immutable(ctx, node)) return true;
  fail(ctx, "42P17", "functions in index expression must be marked IMMUTABLE", position);
  return false;
}

}  // namespace pg_library
