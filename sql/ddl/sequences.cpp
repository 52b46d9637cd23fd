// CREATE SEQUENCE and ALTER SEQUENCE. A sequence draws within [MINVALUE,
// MAXVALUE] (by default 1 up to the bigint maximum for a rising sequence,
// the bigint minimum up to -1 for a falling one) and, with CYCLE, wraps at
// the end of its range. RESTART without a value goes back to the START
// value, which ALTER SEQUENCE ... START WITH changes. ALTER SEQUENCE changes
// the visible record in place: sequence settings are not transactional.
// OWNED BY is refused rather than accepted and forgotten.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cs = tree::create_sequence;
namespace as = tree::alter_sequence;

Value T(std::string_view s) { return Value::text(s); }
std::string quoted(const Value& v) { return "\"" + std::string(rt::r_text(v).text_view()) + "\""; }
std::string digits(const Value& v) { return rt::integer_text(v); }
int cmp(const Value& a, const Value& b) { return rt::compare_integers(a, b); }

bool rising(const Value& increment) { return cmp(increment, num(0)) > 0; }

// A written bound, or the default for the direction when it is not written
// (null keeps `current`) or written as NO MINVALUE / NO MAXVALUE.
Value bound(const Value& written, const Value& current, const Value& increment, bool lower) {
  if (written.is_int()) return written;
  if (written.is_null() && !current.is_null()) return current;
  bool up = rising(increment);
  if (lower) return num(up ? 1 : INT64_MIN);
  return num(up ? INT64_MAX : -1);
}

bool increment_ok(const Value& ctx, const Value& increment, const Value& position) {
  if (cmp(increment, num(0)) != 0) return true;
  f_ex_fail(ctx, T("22023"), T("INCREMENT must not be zero"), position);
  return false;
}

bool range_ok(const Value& ctx, const Value& min, const Value& max) {
  if (cmp(min, max) < 0) return true;
  ex_fail(ctx, "22023", "MINVALUE (" + digits(min) + ") must be less than MAXVALUE (" + digits(max) + ")");
  return false;
}

// START or RESTART within the range.
bool start_ok(const Value& ctx, std::string_view word, const Value& start, const Value& min, const Value& max) {
  if (cmp(start, min) < 0) {
    ex_fail(ctx, "22023",
            std::string(word) + " value (" + digits(start) + ") cannot be less than MINVALUE (" + digits(min) + ")");
    return false;
  }
  if (cmp(start, max) > 0) {
    ex_fail(ctx, "22023",
            std::string(word) + " value (" + digits(start) + ") cannot be greater than MAXVALUE (" + digits(max) + ")");
    return false;
  }
  return true;
}

Value range_slot(const Value& sequence, size_t slot) {
  return record_items(sequence).size() > slot ? get(sequence, slot) : Value();
}

// The table whose identity column draws from the sequence, or null.
Value identity_table(const Value& ctx, const Value& sequence) {
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    for (const Value& c : list_items(relation, rel::kColumns)) {
      if (rt::truth(get(c, column::kDropped)) || f_ca_identity(c).is_null()) continue;
      if (rt::eq(f_ca_owned_sequence(c), get(sequence, seq::kName))) return relation;
    }
  }
  return Value();
}

}  // namespace

Value f_dm_create_sequence(const Value& ctx, const Value& tree) {
  const Value& name = cs::name(tree);
  Value done = Value::list({Value::list(), T("CREATE SEQUENCE")});
  if (!f_dm_name_free(ctx, name, rt::truth(cs::if_not_exists(tree)), int_of(cs::position(tree)))) {
    return f_ex_failed(ctx) ? Value() : done;
  }
  const Value& increment = cs::increment(tree);
  if (!increment_ok(ctx, increment, cs::position(tree))) return Value();
  Value min = bound(cs::minvalue(tree), Value(), increment, true);
  Value max = bound(cs::maxvalue(tree), Value(), increment, false);
  if (!range_ok(ctx, min, max)) return Value();
  Value start = cs::start(tree).is_null() ? (rising(increment) ? min : max) : cs::start(tree);
  if (!start_ok(ctx, "START", start, min, max)) return Value();
  Value cycle = Value::boolean(cs::cycle(tree).is_bool() && cs::cycle(tree).as_bool());
  Value sequence = f_dm_new_sequence(ctx, name, start, increment, min, max, cycle);
  list_items(get(ctx, ctx::kDatabase), db::kSequences).push_back(sequence);
  return done;
}

Value f_dm_alter_sequence(const Value& ctx, const Value& tree) {
  const Value& name = as::name(tree);
  Value done = Value::list({Value::list(), T("ALTER SEQUENCE")});
  Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) {
    if (rt::truth(as::if_exists(tree))) {
      ex_notice(ctx, "NOTICE", "00000", "relation " + quoted(name) + " does not exist, skipping");
      return done;
    }
    f_ex_fail(ctx, T("42P01"), T("relation " + quoted(name) + " does not exist"), as::position(tree));
    return Value();
  }
  const Value& owned = as::owned(tree);
  if (owned.is_text() || rt::truth(owned)) {
    Value table = identity_table(ctx, sequence);
    if (!table.is_null()) {
      f_ex_fail_full(ctx, T("0A000"), T("cannot change ownership of identity sequence"), num(0),
                     T("Sequence " + quoted(name) + " is linked to table " + quoted(get(table, rel::kName)) + "."),
                     Value());
      return Value();
    }
  }
  if (!owned.is_text() && rt::truth(owned)) {
    f_ex_fail(ctx, T("0A000"), T("ALTER SEQUENCE ... OWNED BY is not supported by this engine"), as::position(tree));
    return Value();
  }
  Value increment = as::increment(tree).is_null() ? get(sequence, seq::kIncrement) : as::increment(tree);
  if (!increment_ok(ctx, increment, as::position(tree))) return Value();
  Value min = bound(as::minvalue(tree), range_slot(sequence, seq::kMin), increment, true);
  Value max = bound(as::maxvalue(tree), range_slot(sequence, seq::kMax), increment, false);
  if (!range_ok(ctx, min, max)) return Value();
  Value start = as::start(tree);
  if (start.is_null()) start = f_ca_sequence_start(sequence);
  if (!start_ok(ctx, "START", start, min, max)) return Value();
  // RESTART without a value goes back to the start value; without RESTART
  // the sequence stays where it is, which must lie in the new range too.
  Value restart = as::restart(tree);
  if (restart.is_bool()) restart = start;
  Value at = restart.is_null() ? get(sequence, seq::kLast) : restart;
  if (!start_ok(ctx, "RESTART", at, min, max)) return Value();
  f_mv_seq_touched(ctx, sequence);
  rt::ValueList& slots = record_items(sequence);
  if (slots.size() < seq::kSize) slots.resize(seq::kSize);
  put(sequence, seq::kIncrement, increment);
  put(sequence, seq::kMin, min);
  put(sequence, seq::kMax, max);
  put(sequence, seq::kStart, start);
  if (as::cycle(tree).is_bool()) put(sequence, seq::kCycle, as::cycle(tree));
  if (!restart.is_null()) {
    put(sequence, seq::kLast, restart);
    put(sequence, seq::kCalled, Value::boolean(false));
  }
  return done;
}

Value f_dm_owned_sequence(const Value& column) { return f_ca_owned_sequence(column); }

}  // namespace pg_library
