// EXPLAIN: its options, its plan (the inner statement planned exactly as if
// it stood alone) and its run. With ANALYZE the inner statement runs for
// real on the EXPLAIN statement's own context, so its effects stay and its
// failure is the statement's; the plan tree and its renderings belong to
// the executor (sql/executor/explain).
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/explain/explain.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace xo = explain::explain_options;

// Folds only the ASCII letters A to Z and leaves other bytes alone, so the result does not depend
// on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Null and non-boolean values read as false, so an option slot that is still unset counts as off.
bool on(const Value& v) { return v.is_bool() && v.as_bool(); }

// A value that is not text becomes an empty string, which the name and format checks below then
// refuse as unrecognized.
std::string shown(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// These names are accepted and their values are checked, but nothing is stored for them: a
// non-Boolean value for "buffers" still fails, while a valid one changes nothing.
constexpr std::string_view kIgnored[] = {"settings", "buffers", "wal", "generic_plan", "memory"};

// The number after the tag's last space, 0 when that is no number.
int64_t tag_count(const Value& tag) {
  std::string t = shown(tag);
  size_t space = t.rfind(' ');
  std::string digits = space == std::string::npos ? "" : t.substr(space + 1);
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so the sum below cannot
  // overflow. A tag such as "INSERT 0 5" yields 5; one with no space, or with a trailing space,
  // yields 0.
  if (digits.empty() || digits.size() > 18) return 0;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Plain EXPLAIN runs nothing, so the write it plans is no write of the
// transaction: for the planning only, the session counts as read-write and
// the planners' read-only refusal is left to EXPLAIN ANALYZE.
class ReadWriteWhilePlanning {
 public:
  explicit ReadWriteWhilePlanning(const Value& ctx) : session_(get(ctx, ctx::kSession)) {
    if (!session_.is_list()) return;
    saved_ = get(session_, sess::kReadOnly);
    put(session_, sess::kReadOnly, Value::boolean(false));
  }
  // Runs on each return from plan_inner, failed planning included, and only after the plan has
  // been built. It puts back the saved value rather than a fixed one, so a session that was
  // read-write stays so.
  ~ReadWriteWhilePlanning() {
    if (session_.is_list()) put(session_, sess::kReadOnly, saved_);
  }
  // A copy would restore the flag a second time, at the end of its own lifetime.
  ReadWriteWhilePlanning(const ReadWriteWhilePlanning&) = delete;
  ReadWriteWhilePlanning& operator=(const ReadWriteWhilePlanning&) = delete;

 private:
  Value session_, saved_;
};

// With ANALYZE the session's flag is left alone, so planning a write in a read-only transaction
// can still be refused.
Value plan_inner(const Value& ctx, const Value& statement, bool analyze) {
  if (analyze) return f_dm_plan(ctx, statement);
  ReadWriteWhilePlanning read_write(ctx);
  return f_dm_plan(ctx, statement);
}

}  // namespace

Value f_xp_options(const Value& ctx, const Value& pairs) {
  // Null for summary and timing means "not given"; both are settled after the loop, once analyze
  // is known. A repeated option overwrites the earlier one.
  Value options = explain::explain_options::make(Value::boolean(false), Value::boolean(false), Value::boolean(true),
                                                 Value(), Value(), Value::text("text"));
  for (const Value& pair : record_items(pairs)) {
    std::string name = lower(shown(tree::explain_option::name(pair)));
    const Value& value = tree::explain_option::value(pair);
    if (name == "format") {
      std::string format = value.is_null() ? "text" : lower(shown(value));
      if (format != "text" && format != "json" && format != "yaml" && format != "xml") {
        ex_fail(ctx, "22023", "unrecognized value for EXPLAIN option \"format\": \"" + shown(value) + "\"");
        return Value();
      }
      put(options, xo::kFormat, Value::text(format));
      continue;
    }
    // kSize stands for "no slot". Ignored names carry it too, so it must never reach the put at
    // the end of the loop.
    size_t slot = name == "analyze" || name == "analyse" ? xo::kAnalyze
                  : name == "verbose"                     ? xo::kVerbose
                  : name == "costs"                       ? xo::kCosts
                  : name == "summary"                     ? xo::kSummary
                  : name == "timing"                      ? xo::kTiming
                                                          : xo::kSize;
    bool ignored = false;
    for (std::string_view w : kIgnored) ignored = ignored || name == w;
    if (slot == xo::kSize && !ignored) {
      ex_fail(ctx, "42601", "unrecognized EXPLAIN option \"" + shown(tree::explain_option::name(pair)) + "\"");
      return Value();
    }
    // An option without a value means true. This local hides the function on() until the end of
    // the loop body.
    bool on = true;
    if (!value.is_null()) {
      Value word = f_dm_bool_setting(value);
      if (word.is_null()) {
        ex_fail(ctx, "22023", name + " requires a Boolean value");
        return Value();
      }
      on = word.text_view() == "on";
    }
    if (!ignored) put(options, slot, Value::boolean(on));
  }
  bool analyze = on(xo::analyze(options));
  // Tested after the loop, so TIMING may be written before ANALYZE. An explicit TIMING false
  // passes without ANALYZE.
  if (on(xo::timing(options)) && !analyze) {
    ex_fail(ctx, "22023", "EXPLAIN option TIMING requires ANALYZE");
    return Value();
  }
  if (xo::summary(options).is_null()) put(options, xo::kSummary, Value::boolean(analyze));
  if (xo::timing(options).is_null()) put(options, xo::kTiming, Value::boolean(analyze));
  return options;
}

Value f_xp_plan(const Value& ctx, const Value& tree) {
  Value options = f_xp_options(ctx, tree::explain::options(tree));
  if (options.is_null() || f_ex_failed(ctx)) return Value();
  Value inner = plan_inner(ctx, tree::explain::statement(tree), on(xo::analyze(options)));
  if (inner.is_null() || f_ex_failed(ctx)) return Value();
  // Only the json format changes the column's type; yaml and xml are returned as text.
  int64_t type = shown(xo::format(options)) == "json" ? oid::kJson : oid::kText;
  Value column = Value::list({Value::text("QUERY PLAN"), num(0), num(0), num(type), f_ty_len(num(type)), num(-1)});
  return Value::list({Value::text("explain"), Value::list({column}), explain::explain_payload::make(tree, options, inner),
                      Value::text("EXPLAIN")});
}

Value f_xp_run(const Value& ctx, const Value& payload) {
  const Value& options = explain::explain_payload::options(payload);
  const Value& inner = explain::explain_payload::plan(payload);
  // -1 means the statement was not run, as distinct from 0, a run whose tag counts no rows.
  int64_t row_count = -1;
  if (on(xo::analyze(options))) {
    // The instrumented plan is what runs, while the description below is given the original inner
    // plan. Of the result only the tag is read here, for its row count.
    Value result = f_dm_execute(ctx, f_xp_instrument_plan(inner));
    if (result.is_null() || f_ex_failed(ctx)) return Value();
    row_count = tag_count(get(result, result_slot::kTag));
  }
  Value rows = f_xp_describe(ctx, options, inner, row_count);
  if (rows.is_null() || f_ex_failed(ctx)) return Value();
  return Value::list({rows, Value::text("EXPLAIN")});
}

}  // namespace pg_library
