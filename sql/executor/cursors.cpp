// Cursors: DECLARE runs its query once, to the end, and keeps every row in
// the session's list of open cursors (with the ctid of each row when the
// query is a simple scan of one table); FETCH and MOVE only move a position
// from 0 (before the first row) to N + 1 (after the last) and copy the rows
// they visit; CLOSE removes cursors by name. A cursor that is not
// scrollable refuses every move backwards and every re-fetch with 55000,
// and a refused move changes nothing.
#include <algorithm>
#include <string>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/executor/executor.h"
#include "sql/parser/generated/trees.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;
namespace cr = bound::cursor_record;
namespace qr = bound::query_record;

namespace {

// Two nulls do not match here, so a cursor lookup with a null name finds nothing.
bool text_eq(const Value& a, const Value& b) { return a.is_text() && b.is_text() && a.text_view() == b.text_view(); }

const Value& session_of(const Value& ctx) { return get(ctx, ctx::kSession); }

// Builds a new list, so that adding or replacing elements in the query's own list later does not
// alter the cursor's.
Value copy_of(const Value& list) { return Value::list(rt::ValueList(record_items(list))); }

Value missing(const Value& ctx, const Value& name) {
  ex_fail(ctx, "34000", "cursor \"" + std::string(rt::r_text(name).text_view()) + "\" does not exist");
  return Value();
}

}  // namespace

// Accepts a query when each result row can be traced to one stored row: a single unpartitioned
// table, and nothing that merges rows, multiplies them or brings them from elsewhere. f_cu_open
// relies on this to read one ctid per result row.
bool f_cu_simple(const Value& query) {
  const rt::ValueList& table = list_items(query, qr::kRangeTable);
  if (table.size() != 1) return false;
  const Value& entry = table.front();
  const Value& kind = get(entry, bound::range_table_entry::kKind);
  if (!kind.is_text() || kind.text_view() != "table") return false;
  if (!get(get(entry, bound::range_table_entry::kSource), rel::kPartition).is_null()) return false;
  return !bool_at(query, qr::kGrouped) && !bool_at(query, qr::kDistinct) &&
         get(query, qr::kSetOperation).is_null() && get(query, qr::kValuesRows).is_null() &&
         list_items(query, qr::kAggregates).empty() && list_items(query, qr::kSrfCalls).empty();
}

// Reports no error for an unknown name, which lets f_cu_declare test that a name is free;
// f_cu_named wraps it where a missing cursor must fail with 34000.
Value f_cu_find(const Value& session, const Value& name) {
  for (const Value& c : list_items(session, sess::kCursors)) {
    if (text_eq(get(c, cr::kName), name)) return c;
  }
  return Value();
}

Value f_cu_named(const Value& ctx, const Value& name) {
  Value c = f_cu_find(session_of(ctx), name);
  return c.is_null() ? missing(ctx, name) : c;
}

// Matches by name, not by identity, and installs a filtered list in place of the old one, so
// nothing is erased from a list while it is being walked.
Value f_cu_drop(const Value& session, const Value& cursor) {
  rt::ValueList kept;
  for (const Value& c : list_items(session, sess::kCursors)) {
    if (!text_eq(get(c, cr::kName), get(cursor, cr::kName))) kept.push_back(c);
  }
  put(session, sess::kCursors, Value::list(std::move(kept)));
  return session;
}

namespace {

// The query's column types with the domains its columns keep, or null
// when no column keeps one.
Value declared_types(const Value& ctx, const Value& query) {
  // Starts from the plain types and overwrites just the columns with a domain: types [23, 25] with
  // domains 0 and 16400 give [23, 16400]. With no domain at all the copy is dropped and null
  // returned.
  rt::ValueList declared(list_items(query, qr::kTypes));
  bool any = false;
  for (size_t k = 0; k < declared.size(); ++k) {
    int64_t domain = f_ex_query_output_domain(ctx, query, k);
    if (domain == 0) continue;
    declared[k] = num(domain);
    any = true;
  }
  return any ? Value::list(std::move(declared)) : Value();
}

}  // namespace

// The query runs before the session is touched, so a failed run returns null and leaves no
// half-made cursor in the list. The name is not checked for duplicates here; f_cu_declare does
// that first.
Value f_cu_open(const Value& ctx, const Value& name, const Value& query, bool scroll, bool hold, bool binary,
                const Value& text) {
  Value declared = declared_types(ctx, query);
  Value rows, identities;
  if (f_cu_simple(query)) {
    // This changes the query record. f_cu_declare takes a non-null slot as the sign of a locking
    // query, so it has to read the slot before it calls this function.
    if (get(query, qr::kLockTargets).is_null()) put(query, qr::kLockTargets, Value::list());
    Value entries = f_ex_run_query_as(ctx, query, Value(), true);
    if (f_ex_failed(ctx)) return Value();
    rt::ValueList values, ctids;
    // Both lists grow together, so the ctid at index i belongs to the row at index i; skipping an
    // entry in one of them would attach later rows to the wrong ctid.
    for (const Value& entry : record_items(entries)) {
      values.push_back(get(entry, bound::result_entry::kValues));
      ctids.push_back(get(get(get(entry, bound::result_entry::kSource), bound::single_row::kRow), row::kCtid));
    }
    rows = Value::list(std::move(values));
    const Value& relation = get(list_items(query, qr::kRangeTable).front(), bound::range_table_entry::kSource);
    // The table's oid goes with the ctids because a ctid identifies a row only within its table.
    // For a query that is not simple, identities stays null.
    identities = Value::list({get(relation, rel::kOid), Value::list(std::move(ctids))});
  } else {
    rows = f_ex_run_query(ctx, query, Value());
    if (f_ex_failed(ctx)) return Value();
  }
  const Value& session = session_of(ctx);
  Value cursor = cr::make(name, rows, copy_of(get(query, qr::kNames)), copy_of(get(query, qr::kTypes)), num(0),
                          Value::boolean(scroll), Value::boolean(hold), Value::boolean(binary), text,
                          get(session, sess::kStatementStart),
                          num(int64_t(list_items(session, sess::kLevels).size())), identities, declared);
  list_items(session, sess::kCursors).push_back(cursor);
  return cursor;
}

// The fields follow the column order of the pg_cursors view, so they cannot be reordered freely. A
// session that is not a list gives no rows.
Value f_cu_catalog_rows(const Value& session) {
  Value out = Value::list();
  if (!session.is_list()) return out;
  for (const Value& c : list_items(session, sess::kCursors)) {
    out.items().push_back(Value::list({get(c, cr::kName), get(c, cr::kStatement), get(c, cr::kHold),
                                       get(c, cr::kBinary), get(c, cr::kScroll), get(c, cr::kCreated)}));
  }
  return out;
}

// Besides answering, this records the error when the move is refused, so callers return at once,
// before they write the position.
bool f_cu_backward(const Value& ctx, const Value& cursor) {
  if (bool_at(cursor, cr::kScroll)) return true;
  f_ex_fail_full(ctx, Value::text("55000"), Value::text("cursor can only scan forward"), num(0), Value(),
                 Value::text("Declare it with SCROLL option to enable backward scan."));
  return false;
}

// Returns the 1-based positions visited, in visiting order, and stores the new position. Callers
// must check f_ex_failed, because a refused move returns an empty list just as a move that meets
// no row does.
Value f_cu_steps(const Value& ctx, const Value& cursor, std::string_view direction, const Value& count) {
  int64_t n = int64_t(list_items(cursor, cr::kRows).size());
  int64_t p = int_at(cursor, cr::kPosition);
  rt::ValueList visited;
  if (direction == "absolute" || direction == "relative") {
    int64_t k = int_of(count);
    int64_t t = 0;
    if (direction == "absolute") {
      // A negative count is taken from the end. With 5 rows, -1 gives 5, -5 gives 1 and -9 stops
      // at 0, while 8 stops at 6, just after the last row.
      t = k > 0 ? std::min(k, n + 1) : k < 0 ? std::max(n + 1 + k, int64_t{0}) : 0;
    } else {
      t = std::clamp(p + k, int64_t{0}, n + 1);
    }
    // Landing on the current position counts as a re-fetch and needs SCROLL, hence <= in the test
    // below. The exception is ABSOLUTE 0 on a cursor still before its first row.
    bool exempt = direction == "absolute" && t == 0 && p == 0;
    if (t <= p && !exempt && !f_cu_backward(ctx, cursor)) return Value::list();
    put(cursor, cr::kPosition, num(t));
    if (t >= 1 && t <= n) visited.push_back(num(t));
    return Value::list(std::move(visited));
  }
  bool forward = direction == "forward";
  bool all = count.is_null();
  int64_t c = all ? 0 : int_of(count);
  // A negative count reverses the direction, so FORWARD -2 is BACKWARD 2. This must come before
  // the scroll check, which looks at the direction really taken.
  if (c < 0) {
    forward = !forward;
    c = -c;
  }
  // A count of zero reads the current row again without moving, and yields nothing when the
  // position is before the first or after the last row.
  if (!all && c == 0) {
    if (!f_cu_backward(ctx, cursor)) return Value::list();
    if (p >= 1 && p <= n) visited.push_back(num(p));
    return Value::list(std::move(visited));
  }
  if (!forward && !f_cu_backward(ctx, cursor)) return Value::list();
  // The position goes past the last row only when a further step is tried. With 3 rows and
  // position 2, a count of 1 visits 3 and stays there; a count of 2, or all, visits 3 and ends at
  // 4. BACKWARD 2 from 4 then visits 3 and 2.
  while (all || int64_t(visited.size()) < c) {
    if (forward) {
      if (p <= n) ++p;
      if (p > n) break;
    } else {
      if (p >= 1) --p;
      if (p < 1) break;
    }
    visited.push_back(num(p));
  }
  put(cursor, cr::kPosition, num(p));
  return Value::list(std::move(visited));
}

Value f_cu_columns(const Value& cursor) {
  rt::ValueList columns;
  const rt::ValueList& names = list_items(cursor, cr::kNames);
  const rt::ValueList& types = list_items(cursor, cr::kTypes);
  for (size_t i = 0; i < names.size(); ++i) {
    columns.push_back(Value::list({names[i], num(0), num(0), types[i], f_ty_len(types[i]), num(-1)}));
  }
  return Value::list(std::move(columns));
}

// Looks the cursor up just to describe its columns and does not move it. f_cu_fetch finds it again
// by name, so a cursor closed in between fails there with 34000.
Value f_cu_plan_fetch(const Value& ctx, const Value& fetch) {
  Value cursor = f_cu_named(ctx, get(fetch, tree::fetch::kName));
  if (cursor.is_null()) return Value();
  return Value::list({Value::text("fetch"), f_cu_columns(cursor), fetch, Value::text("FETCH")});
}

Value f_cu_fetch(const Value& ctx, const Value& fetch) {
  Value cursor = f_cu_named(ctx, get(fetch, tree::fetch::kName));
  if (cursor.is_null()) return Value();
  Value positions = f_cu_steps(ctx, cursor, rt::r_text(get(fetch, tree::fetch::kDirection)).text_view(),
                               get(fetch, tree::fetch::kCount));
  if (f_ex_failed(ctx)) return Value();
  // The tag counts rows visited, not distance: MOVE ABSOLUTE 5 from the start of 10 rows reports
  // MOVE 1.
  std::string count = std::to_string(record_items(positions).size());
  if (bool_at(fetch, tree::fetch::kMove)) return Value::list({Value::list(), Value::text("MOVE " + count)});
  rt::ValueList rows;
  const rt::ValueList& kept = list_items(cursor, cr::kRows);
  // Positions start at 1 and the kept rows at 0. f_cu_steps returns only positions from 1 to N, so
  // the index stays within the list.
  for (const Value& p : record_items(positions)) rows.push_back(kept[size_t(int_of(p) - 1)]);
  return Value::list({Value::list(std::move(rows)), Value::text("FETCH " + count)});
}

Value f_cu_close(const Value& ctx, const Value& statement) {
  const Value& name = get(statement, tree::close_cursor::kName);
  const Value& session = session_of(ctx);
  // A null name closes every cursor and succeeds even when none is open, whereas a named cursor
  // must exist.
  if (name.is_null()) {
    put(session, sess::kCursors, Value::list());
    return Value::list({Value::list(), Value::text("CLOSE CURSOR ALL")});
  }
  Value cursor = f_cu_named(ctx, name);
  if (cursor.is_null()) return Value();
  f_cu_drop(session, cursor);
  return Value::list({Value::list(), Value::text("CLOSE CURSOR")});
}

Value f_cu_declare(const Value& ctx, const Value& statement, const Value& query, const Value& word) {
  namespace dc = tree::declare_cursor;
  const Value& session = session_of(ctx);
  const Value& name = get(statement, dc::kName);
  bool hold = bool_at(statement, dc::kHold);
  if (!hold && !bool_at(session, sess::kBlock)) {
    ex_fail(ctx, "25P01", "DECLARE CURSOR can only be used in transaction blocks");
    return Value();
  }
  if (!f_cu_find(session, name).is_null()) {
    ex_fail(ctx, "42P03", "cursor \"" + std::string(rt::r_text(name).text_view()) + "\" already exists");
    return Value();
  }
  // A null query may come with an error already recorded, which is kept; otherwise the statement's
  // word explains why it cannot be a cursor.
  if (query.is_null()) {
    if (!f_ex_failed(ctx)) {
      ex_fail(ctx, "42P11", "cannot open " + std::string(rt::r_text(word).text_view()) + " query as cursor");
    }
    return Value();
  }
  const Value& written = get(statement, dc::kScroll);
  bool locking = !get(query, qr::kLockTargets).is_null();
  if (locking && written.is_bool() && written.as_bool()) {
    f_ex_fail_full(ctx, Value::text("0A000"), Value::text("DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported"),
                   num(0), Value::text("Scrollable cursors must be READ ONLY."), Value());
    return Value();
  }
  if (locking && hold) {
    f_ex_fail_full(ctx, Value::text("0A000"),
                   Value::text("DECLARE CURSOR WITH HOLD ... FOR UPDATE/SHARE is not supported"), num(0),
                   Value::text("Holdable cursors must be READ ONLY."), Value());
    return Value();
  }
  // When neither SCROLL nor NO SCROLL was written, the cursor is scrollable unless the query locks
  // rows. An explicit SCROLL on a locking query was refused above.
  bool scroll = written.is_null() ? !locking : rt::truth(written);
  Value opened = f_cu_open(ctx, name, query, scroll, hold, bool_at(statement, dc::kBinary),
                           get(session, sess::kQueryText));
  if (opened.is_null()) return Value();
  return Value::list({Value::list(), Value::text("DECLARE CURSOR")});
}

}  // namespace pg_library
