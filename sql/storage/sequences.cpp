/*
 * Every entry point resolves a name or oid to a visible sequence record and answers with a tagged
 * list, so ordinary errors come back as values. A draw or a set first registers the record with
 * the server, then writes its last value and called flag, and then copies the value into the
 * session's oid-to-value pairs. The reading calls take their value from those pairs and not from
 * the record, so draws by other sessions do not show in them. Range checks come before the
 * registration, which leaves a refused call without effect.
 */
#include "sql/storage/sequences.h"

#include <cstdint>
#include <string>

#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/lookups.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/text_list.h"
#include "value/budget.h"

namespace pg_library {
namespace {

rt::Value quoted(const rt::Value& name) { return rt::Value::text("\"" + std::string(rt::r_text(name).text_view()) + "\""); }

rt::Value failure(const char* state, const std::string& message) {
  return rt::Value::list({rt::Value::boolean(false), rt::Value::list({rt::Value::text(state), rt::Value::text(message)})});
}

rt::Value success(const rt::Value& v) { return rt::Value::list({rt::Value::boolean(true), v}); }

std::string q(const rt::Value& name) { return std::string(quoted(name).text_view()); }

rt::Value missing_relation(const rt::Value& name) { return failure("42P01", "relation " + q(name) + " does not exist"); }

// The range of a sequence; a record without one draws over all of bigint.
rt::Value range_slot(const rt::Value& sequence, size_t slot) {
  // A record may be too short to have the slot. The null given then makes the callers below fall
  // back to the full 64-bit range and to no cycling.
  return record_items(sequence).size() > slot ? get(sequence, slot) : rt::Value();
}
rt::Value lowest(const rt::Value& sequence) {
  rt::Value v = range_slot(sequence, seq::kMin);
  return v.is_int() ? v : rt::Value::integer(INT64_MIN);
}
rt::Value highest(const rt::Value& sequence) {
  rt::Value v = range_slot(sequence, seq::kMax);
  return v.is_int() ? v : rt::Value::integer(INT64_MAX);
}
bool cycles(const rt::Value& sequence) {
  rt::Value v = range_slot(sequence, seq::kCycle);
  return v.is_bool() && v.as_bool();
}
std::string digits(const rt::Value& v) { return rt::integer_text(v); }
const rt::Value& name_of(const rt::Value& sequence) { return get(sequence, seq::kName); }

}  // namespace

rt::Value f_mv_seq_recalled(const rt::Value& session, const rt::Value& oid) {
  // This gives the whole pair, or null when the session has no value for the oid; callers take
  // assoc_pair::kValue from it.
  return f_u_assoc(get(session, sess::kSeqValues), oid);
}

rt::Value f_mv_seq_remember(const rt::Value& session, const rt::Value& oid, const rt::Value& value) {
  f_u_assoc_set(get(session, sess::kSeqValues), oid, value);
  return session;
}

// Keeps one entry per oid. The entry holds the record itself, so later in-place changes show
// through it and a repeated touch adds nothing.
rt::Value f_mv_seq_touched(const rt::Value& ctx, const rt::Value& sequence) {
  const rt::Value& server = get(ctx, ctx::kServer);
  if (!server.is_list()) return sequence;
  rt::ValueList& touched = list_items(server, server::kTouchedSequences);
  const rt::Value& oid = get(sequence, seq::kOid);
  rt::Budget budget(limits::kCatalogueSteps, "sequence walk too long");
  for (const rt::Value& entry : touched) {
    budget.spend();
    if (rt::eq(get(get(entry, touched_sequence::kSequence), seq::kOid), oid)) return sequence;
  }
  touched.push_back(rt::Value::list({get(ctx, ctx::kDatabase), sequence}));
  return sequence;
}

rt::Value f_mv_nextval(const rt::Value& ctx, const rt::Value& name) {
  rt::Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) {
    if (f_mv_find_table(ctx, name).is_null()) return missing_relation(name);
    return failure("42809", q(name) + " is not a sequence");
  }
  // While the called flag is false, the stored last value has not been handed out yet. With last 1
  // and increment 1, the first draw returns 1 and just sets the flag; the second returns 2.
  if (bool_at(sequence, seq::kCalled)) {
    const rt::Value& increment = get(sequence, seq::kIncrement);
    rt::Value next = rt::r_add(get(sequence, seq::kLast), increment);
    bool up = rt::compare_integers(increment, num(0)) > 0;
    rt::Value lo = lowest(sequence), hi = highest(sequence);
    // Only the limit in the direction of travel is tested.
    if (up && rt::compare_integers(next, hi) > 0) {
      if (!cycles(sequence)) {
        return failure("2200H", "nextval: reached maximum value of sequence " + q(name_of(sequence)) + " (" +
                                    digits(hi) + ")");
      }
      // A wrap restarts at the limit and drops the excess: with range 1 to 10, last 9 and
      // increment 5, the sum 14 becomes 1.
      next = lo;
    } else if (!up && rt::compare_integers(next, lo) < 0) {
      if (!cycles(sequence)) {
        return failure("2200H", "nextval: reached minimum value of sequence " + q(name_of(sequence)) + " (" +
                                    digits(lo) + ")");
      }
      next = hi;
    }
    f_mv_seq_touched(ctx, sequence);
    put(sequence, seq::kLast, next);
  } else {
    f_mv_seq_touched(ctx, sequence);
    put(sequence, seq::kCalled, rt::Value::boolean(true));
  }
  const rt::Value& session = get(ctx, ctx::kSession);
  // Both writes are needed: the pair holds the value, and the oid tells lastval which pair to
  // read.
  f_mv_seq_remember(session, get(sequence, seq::kOid), get(sequence, seq::kLast));
  put(session, sess::kLastSequence, get(sequence, seq::kOid));
  return success(get(sequence, seq::kLast));
}

rt::Value f_mv_currval(const rt::Value& ctx, const rt::Value& name) {
  rt::Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) return missing_relation(name);
  rt::Value entry = f_mv_seq_recalled(get(ctx, ctx::kSession), get(sequence, seq::kOid));
  if (entry.is_null()) return failure("55000", "currval of sequence " + q(name) + " is not yet defined in this session");
  return success(get(entry, assoc_pair::kValue));
}

rt::Value f_mv_lastval(const rt::Value& ctx) {
  const rt::Value& session = get(ctx, ctx::kSession);
  const rt::Value& oid = get(session, sess::kLastSequence);
  // Oid 0 means that no draw has been noted in this session.
  if (!rt::eq(oid, num(0))) {
    rt::Value entry = f_mv_seq_recalled(session, oid);
    rt::Budget budget(limits::kCatalogueSteps, "sequence walk too long");
    for (const rt::Value& sequence : list_items(get(ctx, ctx::kDatabase), db::kSequences)) {
      budget.spend();
      // The sequence must still be visible, since its current name is part of the answer;
      // otherwise the walk ends in the failure below.
      if (!rt::eq(get(sequence, seq::kOid), oid) || !stamped_visible(ctx, sequence, seq::kStamps)) continue;
      if (entry.is_null()) break;
      return rt::Value::list({rt::Value::boolean(true), get(entry, assoc_pair::kValue), get(sequence, seq::kName)});
    }
  }
  rt::Value out = failure("55000", "lastval is not yet defined in this session");
  // The third item gives the failure the same length as the success.
  out.items().push_back(rt::Value::text(""));
  return out;
}

rt::Value f_mv_setval(const rt::Value& ctx, const rt::Value& name, const rt::Value& value, const rt::Value& called) {
  rt::Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) return missing_relation(name);
  rt::Value lo = lowest(sequence), hi = highest(sequence);
  if (!value.is_int() || rt::compare_integers(value, lo) < 0 || rt::compare_integers(value, hi) > 0) {
    return failure("22003", "setval: value " + (value.is_int() ? digits(value) : std::string("?")) +
                                " is out of bounds for sequence " + q(name_of(sequence)) + " (" + digits(lo) + ".." +
                                digits(hi) + ")");
  }
  f_mv_seq_touched(ctx, sequence);
  put(sequence, seq::kLast, value);
  // With value 5 and increment 1, a false flag makes the next draw return 5, a true one 6.
  put(sequence, seq::kCalled, called);
  // The last-drawn oid stays as it was, so lastval shows this value only if it already pointed at
  // this sequence.
  if (rt::truth(called)) f_mv_seq_remember(get(ctx, ctx::kSession), get(sequence, seq::kOid), value);
  return success(value);
}

}  // namespace pg_library
