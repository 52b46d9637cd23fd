// The simple query protocol and what both query protocols share: the
// parse cache, implicit transactions, statement contexts with their
// snapshots, and the RowDescription and DataRow encoders with the text
// output of values. A Query runs its statements one after another in the
// session's transaction, stops at the first error, parks at a lock wait and
// ends with ReadyForQuery.
#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <utility>

#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/server/internal/copy.h"
#include "sql/server/internal/wire.h"
#include "sql/server/internal/zone.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/list_moving.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;

std::string_view tag_of(const Value& tree) { return rt::r_text(get(tree, tree::kTagSlot)).text_view(); }

bool text_is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

// Whether a role option list sets a password.
bool options_carry_password(const Value& options) {
  if (!options.is_list()) return false;
  for (const Value& option : options.items()) {
    if (option.is_list() && !option.items().empty() && text_is(option.items()[tree::role_option::kName], "password")) {
      return true;
    }
  }
  return false;
}

// Whether a text may hold a password: any mention of the word, in any case.
bool mentions_password(std::string_view text) {
  static constexpr std::string_view kWord = "password";
  if (text.size() < kWord.size()) return false;
  for (size_t i = 0; i + kWord.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < kWord.size() && (text[i + j] | 0x20) == kWord[j]) ++j;
    if (j == kWord.size()) return true;
  }
  return false;
}

// A statement that sets a password keeps it in its tree: such a script must
// not stay in a cache that every session reads. A script that failed to
// parse has no tree to tell, so its text decides.
bool carries_password(const Value& script, std::string_view text) {
  if (!get(script, tree::script::kError).is_null()) return mentions_password(text);
  const Value& statements = get(script, tree::script::kStatements);
  if (!statements.is_list()) return false;
  for (const Value& statement : statements.items()) {
    const Value& tree = get(statement, tree::statement::kTree);
    std::string_view tag = tag_of(tree);
    if (tag == tree::create_role::kTag && options_carry_password(get(tree, tree::create_role::kOptions))) return true;
    if (tag == tree::alter_role::kTag) {
      const Value& action = get(tree, tree::alter_role::kAction);
      if (action.is_list() && text_is(get(action, tree::kTagSlot), tree::role_options::kTag) &&
          options_carry_password(get(action, tree::role_options::kOptions))) {
        return true;
      }
    }
  }
  return false;
}

int format_of(const Value& formats, size_t column) {
  const rt::ValueList& f = record_items(formats);
  if (f.empty()) return 0;
  const Value& code = f.size() == 1 ? f[0] : rt::item_at(formats, column);
  return static_cast<int>(int_of(code));
}

void command_complete(const Value& session, const Value& tag) {
  std::string body;
  wire::cstr(body, rt::r_text(tag).text_view());
  queue_message(session, 'C', body);
}

// A text's hash within the native integer range.
int64_t text_hash(std::string_view t) {
  return static_cast<int64_t>(std::hash<std::string_view>{}(t) & ((uint64_t{1} << 52) - 1));
}

// Notes the text the shape cache made as the server's last_shaped record,
// rewriting the one before where only the server holds it.
void note_shaped(const Value& state, const Value& text, const Value& script, const Value& key, const Value& paths,
                 const Shape& shape, const Value& hash) {
  Value& last = ref(state, server::kLastShaped);
  if (!rt::is_sole_open_list(last) || last.items().size() != last_shaped_slot::kSize) {
    last = Value::list({text, script, key, f_ps_shape_values(paths, shape), paths, hash});
    return;
  }
  rt::ValueList& record = last.items();
  record[last_shaped_slot::kText] = text;
  record[last_shaped_slot::kScript] = script;
  record[last_shaped_slot::kKey] = key;
  f_ps_shape_values_into(record[last_shaped_slot::kValues], paths, shape);
  record[last_shaped_slot::kPaths] = paths;
  record[last_shaped_slot::kHash] = hash;
}

// The first place of the key's set in the shape cache, which is made at its
// full size when first used.
size_t shape_set(const Value& state, int64_t hash) {
  constexpr size_t kPlaces = server_limits::kShapeCacheSets * server_limits::kShapeCacheWays;
  if (list_items(state, server::kShapeCache).size() != kPlaces) put(state, server::kShapeCache, rt::list_of_nulls(kPlaces));
  return static_cast<size_t>(static_cast<uint64_t>(hash) % server_limits::kShapeCacheSets) *
         server_limits::kShapeCacheWays;
}

// The shape cache's entry for the key, moved to the first place of its set;
// null for a key the cache does not hold.
rt::ValueList* known_shape(const Value& state, const Shape& shape) {
  const int64_t hash = text_hash(shape.key());
  const size_t first = shape_set(state, hash);
  rt::ValueList& shapes = list_items(state, server::kShapeCache);
  for (size_t i = first; i < first + server_limits::kShapeCacheWays; ++i) {
    if (shapes[i].is_null()) return nullptr;
    const rt::ValueList& found = record_items(shapes[i]);
    if (found.size() > shape_slot::kHash && found[shape_slot::kHash].as_native() == hash &&
        found[shape_slot::kKey].text_view() == shape.key()) {
      std::rotate(shapes.begin() + static_cast<std::ptrdiff_t>(first), shapes.begin() + static_cast<std::ptrdiff_t>(i),
                  shapes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &record_items(shapes[first]);
    }
  }
  return nullptr;
}

// Keeps the key of the first text of a shape the cache has not met, with
// the paths to its literals when the text's script proves them, else
// without, so that its texts are parsed once each, not checked again. True
// when the paths were proved: the text is then the server's last_shaped.
bool learn_shape(const Value& state, const Value& text, const Value& script, const Shape& shape) {
  Value paths = f_ps_shape_paths(rt::r_text(text).text_view(), script, shape);
  Value key = Value::text(shape.key());
  const int64_t hash = text_hash(shape.key());
  if (!paths.is_null()) note_shaped(state, text, script, key, paths, shape, num(hash));
  const size_t first = shape_set(state, hash);
  rt::ValueList& shapes = list_items(state, server::kShapeCache);
  const size_t last = first + server_limits::kShapeCacheWays - 1;
  std::rotate(shapes.begin() + static_cast<std::ptrdiff_t>(first), shapes.begin() + static_cast<std::ptrdiff_t>(last),
              shapes.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  shapes[first] = Value::list({key, paths.is_null() ? Value() : script, paths, num(hash)});
  return !paths.is_null();
}

// A FETCH or MOVE may name a protocol portal that has run (asyncpg moves
// its cursors with MOVE): for that statement the portal's rows are lent to
// the cursor machinery as a forward-only cursor of the same name, and the
// position it reaches is the portal's again afterwards.
struct Lent {
  Value portal, cursor;  // both null: nothing lent
};

Lent lend_portal(const Value& session, const Value& tree) {
  if (tag_of(tree) != tree::fetch::kTag) return {};
  const Value& name = get(tree, tree::fetch::kName);
  if (!name.is_text() || !f_cu_find(session, name).is_null()) return {};
  Value portal = f_sv_named(get(session, sess::kPortals), name);
  if (portal.is_null() || get(portal, portal_slot::kRows).is_null()) return {};
  rt::ValueList names, types;
  for (const Value& column : list_items(get(portal, portal_slot::kPlan), plan_slot::kColumns)) {
    names.push_back(get(column, column_slot::kName));
    types.push_back(get(column, column_slot::kType));
  }
  Value cursor = bound::cursor_record::make(
      name, get(portal, portal_slot::kRows), Value::list(std::move(names)), Value::list(std::move(types)),
      get(portal, portal_slot::kNext), Value::boolean(false), Value::boolean(false), Value::boolean(false),
      Value::text(""), get(session, sess::kStatementStart), num(int64_t(list_items(session, sess::kLevels).size())),
      Value(), Value());
  list_items(session, sess::kCursors).push_back(cursor);
  return {portal, cursor};
}

void return_portal(const Value& session, const Lent& lent) {
  if (lent.portal.is_null()) return;
  put(lent.portal, portal_slot::kNext, get(lent.cursor, bound::cursor_record::kPosition));
  f_cu_drop(session, lent.cursor);
}

// MOVE plans as a FETCH but, as in PostgreSQL, sends no rows and so no
// row description.
bool moves(const Value& plan) {
  return text_is(get(plan, plan_slot::kKind), "fetch") && bool_at(get(plan, plan_slot::kPayload), tree::fetch::kMove);
}

bool shows_rows(const Value& plan) {
  const Value& kind = get(plan, plan_slot::kKind);
  if (moves(plan)) return false;
  return !list_items(plan, plan_slot::kColumns).empty() || text_is(kind, "query") || text_is(kind, "fetch") ||
         text_is(kind, "explain");
}

// The text parsed under the host's statement probe: a text of megabytes
// takes long to parse, and the statement's cancel, timeout and pauses reach
// it there too. A cancelled parse is a script that failed.
Value parse_probed(const Value& text) {
  rt::StatementProbe probe;
  try {
    return f_ps_parse_script(text);
  } catch (const rt::Cancelled&) {
    if (!probe.active()) throw;
    const bool timeout = probe.serve() == rt::CancelReason::kStatementTimeout;
    Value error = Value::list({Value::text("57014"),
                               Value::text(timeout ? "canceling statement due to statement timeout"
                                                   : "canceling statement due to user request"),
                               Value::integer(0)});
    return Value::list({Value::list(), std::move(error)});
  }
}

}  // namespace

bool f_sv_carries_password(const Value& script, std::string_view text) { return carries_password(script, text); }

Value f_sv_parse_cached(const Value& state, const Value& text) {
  rt::ValueList& cache = list_items(state, server::kParseCache);
  std::string_view t = rt::r_text(text).text_view();
  // A text of a proved shape stays out of the cache of whole texts: the
  // shape cache makes its script from the script of another text of the
  // shape, rewriting the lists on the paths to its literals where no
  // statement holds them any more. The last one is kept, for the Parse
  // message that looks it up again in the same step.
  const Value& last = get(state, server::kLastShaped);
  if (last.is_list() && get(last, last_shaped_slot::kText).text_view() == t) {
    return get(last, last_shaped_slot::kScript);
  }
  const bool long_text = t.size() > server_limits::kParseCacheText;
  // A text is mostly looked up again right after it was last found (the
  // library entry looks before the Parse message it sends does): the entry
  // found goes last, and the last is compared before any hash is made.
  if (!cache.empty()) {
    const rt::ValueList& newest = record_items(cache.back());
    if (newest.size() > cache_slot::kHash && newest[cache_slot::kText].text_view() == t) {
      return newest[cache_slot::kScript];
    }
  }
  // Entries carry their text's hash, so a lookup compares texts only where
  // the hashes agree; the newest are looked at first.
  const int64_t hash = text_hash(t);
  for (size_t i = cache.size(); i-- > 0;) {
    const rt::ValueList& entry = record_items(cache[i]);
    if (entry.size() > cache_slot::kHash && entry[cache_slot::kHash].as_native() == hash &&
        entry[cache_slot::kText].text_view() == t) {
      cache[i].swap(cache.back());
      return rt::item_at(cache.back(), cache_slot::kScript);
    }
  }
  Shape shape;
  const bool has_shape = f_ps_shape(t, shape);
  rt::ValueList* known = has_shape ? known_shape(state, shape) : nullptr;
  if (known != nullptr && !(*known)[shape_slot::kPaths].is_null()) {
    const Value& paths = (*known)[shape_slot::kPaths];
    f_ps_reshape_owned((*known)[shape_slot::kScript], paths, shape);
    note_shaped(state, text, (*known)[shape_slot::kScript], (*known)[shape_slot::kKey], paths, shape,
                (*known)[shape_slot::kHash]);
    return (*known)[shape_slot::kScript];
  }
  Value script = parse_probed(text);
  if (has_shape && known == nullptr && learn_shape(state, text, script, shape)) return script;
  // A script that failed to parse is not kept either: its text may hold a
  // password the parser could not tell from other quoted text.
  if (!get(script, tree::script::kError).is_null() || carries_password(script, t)) return script;
  if (long_text) {
    for (size_t i = 0; i < cache.size(); ++i) {
      if (get(cache[i], cache_slot::kText).text_view().size() > server_limits::kParseCacheText) {
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  cache.push_back(Value::list({text, script, num(hash)}));
  if (cache.size() > server_limits::kParseCacheMax) {
    cache.erase(cache.begin(), cache.begin() + server_limits::kParseCacheDrop);
  }
  return script;
}

namespace {

// The four statements of nearly every exchange, told before any list of
// other tags is walked.
bool row_statement(std::string_view tag) {
  return tag == tree::select::kTag || tag == tree::update::kTag || tag == tree::insert::kTag ||
         tag == tree::delete_::kTag;
}

}  // namespace

bool f_sv_needs_snapshot(const Value& tree) {
  std::string_view tag = tag_of(tree);
  if (row_statement(tag)) return true;
  static constexpr std::string_view kTags[] = {
      tree::select::kTag,       tree::values::kTag, tree::setop::kTag,        tree::insert::kTag,
      tree::update::kTag,       tree::delete_::kTag, tree::create_table::kTag, tree::create_sequence::kTag,
      tree::create_index::kTag, tree::drop::kTag,   tree::truncate::kTag,     tree::copy::kTag};
  for (std::string_view k : kTags) {
    if (tag == k) return true;
  }
  return false;
}

bool f_sv_fixes_txn_modes(const Value& tree) {
  std::string_view tag = tag_of(tree);
  if (row_statement(tag)) return true;
  if (f_sv_txn_statement(tree)) return false;
  static constexpr std::string_view kExempt[] = {
      tree::set::kTag,   tree::set_txn::kTag,  tree::reset::kTag,    tree::show::kTag, tree::set_constraints::kTag,
      tree::fetch::kTag, tree::listen::kTag,   tree::unlisten::kTag, tree::notify::kTag};
  for (std::string_view k : kExempt) {
    if (tag == k) return false;
  }
  return true;
}

bool f_sv_txn_control(const Value& tree) {
  std::string_view tag = tag_of(tree);
  return tag == tree::commit::kTag || tag == tree::rollback::kTag || tag == tree::rollback_to::kTag;
}

bool f_sv_txn_statement(const Value& tree) {
  std::string_view tag = tag_of(tree);
  return tag == tree::begin::kTag || tag == tree::commit::kTag || tag == tree::rollback::kTag ||
         tag == tree::savepoint::kTag || tag == tree::release::kTag || tag == tree::rollback_to::kTag;
}

Value f_sv_begin_implicit(const Value& state, const Value& session) {
  if (f_mv_in_txn(session)) return session;
  TxnDefaults modes = f_dm_txn_defaults(session);
  f_mv_txn_start(session, modes.isolation);
  put(session, sess::kImplicit, Value::boolean(true));
  put(session, sess::kTxnStart, get(state, server::kClock));
  put(session, sess::kReadOnly, Value::boolean(modes.read_only));
  put(session, sess::kDeferrable, Value::boolean(modes.deferrable));
  return session;
}

Value f_sv_end_implicit(const Value& state, const Value& session) {
  // Inside a transaction block nothing ends here, and the portals live on
  // until the block ends: drivers fetch from a named portal across many Syncs.
  if (bool_at(session, sess::kBlock)) return session;
  if (f_mv_in_txn(session)) {
    if (bool_at(session, sess::kFailed)) {
      f_sv_abort(state, session);
    } else {
      Value reason = f_mv_ssi_commit(f_sv_db(state, get(session, sess::kDatabase)), session);
      if (!reason.is_null()) {
        f_sv_send_error(
            session,
            Value::list({Value::text("40001"),
                         Value::text("could not serialize access due to read/write dependencies among transactions"),
                         num(0), reason, Value::text("The transaction might succeed if retried.")}));
        f_sv_abort(state, session);
      } else {
        // What the transaction set for itself (set_config(..., true)) ends with it.
        f_sv_report_settings(session, f_dm_end_locals(session));
        f_sv_commit(state, session);
      }
    }
  }
  if (!bool_at(session, sess::kBlock)) {
    // A portal may hold millions of rows: they go a row at a time, with
    // pauses between, the transaction ended.
    for (const Value& portal : list_items(session, sess::kPortals)) {
      if (record_items(portal).size() <= portal_slot::kRows) continue;
      const Value& rows = get(portal, portal_slot::kRows);
      if (!rows.is_list() || rows.items().size() < kLongResult) continue;
      rt::PauseOnlyProbe pauses;
      release_probing(rows);
    }
    reset_list(session, sess::kPortals);
  }
  return session;
}

Value f_sv_statement_ctx(const Value& state, const Value& session, const Value& tree) {
  put(session, sess::kStatementStart, get(state, server::kClock));
  Value c = f_sv_ctx(state, session);
  // Once set, the flag stays until the transaction ends: the tree is read
  // only while it is not.
  const Value& queried = get(session, sess::kQueried);
  if (!(queried.is_bool() && queried.as_bool()) && f_mv_in_txn(session) && f_sv_fixes_txn_modes(tree)) {
    put(session, sess::kQueried, Value::boolean(true));
  }
  const Value& db = get(c, ctx::kDatabase);
  if (!db.is_null()) {
    // The last statement's snapshot serves this one while it is current.
    Value& last = ref(session, sess::kLastSnapshot);
    Value& held = ref(c, ctx::kSnapshot);
    held = last;
    Value snapshot = f_sv_needs_snapshot(tree) ? f_mv_statement_snapshot(c) : f_mv_snapshot_after(db, last);
    if (!snapshot.same(held)) held = snapshot;
    if (!snapshot.same(last)) last = std::move(snapshot);
  }
  return c;
}

Value f_sv_text_value(const Value& state, const Value& session, const Value& type, const Value& value) {
  int64_t oid = int_of(type);
  if (oid == 700 || oid == 701) {
    int64_t digits = 1;
    Value parsed = f_u_parse_int(guc_value(session, "extra_float_digits"));
    if (rt::truth(rt::item_at(parsed, parsed_int_slot::kOk))) {
      const Value& n = rt::item_at(parsed, parsed_int_slot::kValue);
      if (n.is_native()) digits = n.as_native();
    }
    return f_ty_float_text(type, value, num(digits));
  }
  Value zone = zone_free(oid) ? num(0) : f_sv_session_offset(state, session);
  if (f_ca_shows_reg_names(type, value)) {
    // regclass and its kin print the object's name as the session sees it,
    // also as elements of an array or fields of a record.
    Value ctx = f_ro_context(state, session);
    const Value& db = get(ctx, ctx::kDatabase);
    if (db.is_list()) put(ctx, ctx::kSnapshot, f_mv_snapshot(db));
    Value shown_type = type;
    Value shown = f_ca_reg_shown(ctx, shown_type, value);
    return f_ty_out_tz(shown_type, shown, zone);
  }
  return f_ty_out_tz(type, value, zone);
}

Value f_sv_row_description(const Value& session, const Value& columns, const Value& formats) {
  const rt::ValueList& cols = record_items(columns);
  std::string body;
  wire::i16(body, static_cast<int64_t>(cols.size()));
  for (size_t i = 0; i < cols.size(); ++i) {
    const Value& c = cols[i];
    wire::cstr(body, rt::r_text(get(c, column_slot::kName)).text_view());
    wire::i32(body, int_at(c, column_slot::kTable));
    wire::i16(body, int_at(c, column_slot::kNumber));
    wire::i32(body, int_at(c, column_slot::kType));
    wire::i16(body, int_at(c, column_slot::kLength));
    wire::i32(body, int_at(c, column_slot::kTypmod));
    wire::i16(body, format_of(formats, i));
  }
  queue_message(session, 'T', body);
  return session;
}

namespace {
thread_local bool sending_rows = false;
}  // namespace

bool f_sv_sending_rows() { return sending_rows; }

SendingRows::SendingRows() noexcept : was_(sending_rows) { sending_rows = true; }
SendingRows::~SendingRows() { sending_rows = was_; }

void f_sv_data_rows(const Value& state, const Value& session, const Value& columns, const Value& formats,
                    const rt::ValueList& rows, size_t from, size_t to) {
  to = std::min(to, rows.size());
  // Most results are a few rows: they are queued without the stretch's probes.
  if (from >= to || to - from < kLongResult) {
    for (size_t i = from; i < to; ++i) f_sv_data_row(state, session, columns, formats, rows[i]);
    return;
  }
  SendingRows sending;
  rt::Budget probes = rt::Budget::unbounded();
  for (size_t i = from; i < to; ++i) {
    probes.spend();
    f_sv_data_row(state, session, columns, formats, rows[i]);
  }
}

Value f_sv_data_row(const Value& state, const Value& session, const Value& columns, const Value& formats,
                    const Value& row) {
  const rt::ValueList& values = record_items(row);
  std::string body;
  wire::i16(body, static_cast<int64_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    if (v.is_null()) {
      wire::i32(body, -1);
      continue;
    }
    const Value& type = get(rt::item_at(columns, i), column_slot::kType);
    const bool text_format = format_of(formats, i) != 1;
    if (text_format && v.is_native() && type.is_native()) {
      // An integer column's value in plain digits, as its output gives it.
      int64_t t = type.as_native();
      if (t == 20 || t == 21 || t == 23) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, v.as_native()).ptr;
        wire::i32(body, static_cast<int64_t>(end - digits));
        body.append(digits, end);
        continue;
      }
    }
    Value out = !text_format ? f_ty_send(type, v) : f_sv_text_value(state, session, type, v);
    std::string_view bytes = out.is_text() ? out.text_view() : rt::r_bytes(out).bytes_view();
    wire::i32(body, static_cast<int64_t>(bytes.size()));
    body.append(bytes);
  }
  queue_message(session, 'D', body);
  return session;
}

Value f_sv_simple_query(const Value& state, const Value& session, const Value& body) {
  if (f_sv_txn_word_query(state, session, body)) return session;
  wire::Reader r{body.bytes_view()};
  Value text = r.cstr();
  if (text.is_null()) {
    f_sv_fatal(state, session, Value::text("08P01"), Value::text("invalid message format"));
    return session;
  }
  Value script = f_sv_parse_cached(state, text);
  // The session's record of its statement never holds a password.
  put(session, sess::kQueryText, carries_password(script, text.text_view()) ? Value::text("") : text);
  const Value& error = get(script, tree::script::kError);
  if (!error.is_null()) {
    f_sv_send_error(session, error);
    f_sv_fail_txn(state, session);
    f_sv_ready(session);
    return session;
  }
  const Value& statements = get(script, tree::script::kStatements);
  if (list_items(script, tree::script::kStatements).empty()) {
    queue_message(session, 'I', "");
    f_sv_ready(session);
    return session;
  }
  return f_sv_simple_from(state, session, statements, 0);
}

void f_sv_note_statement_start(const Value& session) {
  rt::note_statement_start(f_dm_timeout_ms(f_dm_guc_get(session, Value::text("statement_timeout"))));
}

Value f_sv_simple_from(const Value& state, const Value& session, const Value& statements, int64_t index) {
  size_t count = record_items(statements).size();
  bool failed = false;
  for (size_t i = static_cast<size_t>(index);; ++i) {
    if (failed || i >= count) {
      f_sv_end_implicit(state, session);
      f_sv_ready(session);
      return session;
    }
    // A host times the first statement from the step's start; each later one
    // from its own, with the statement_timeout the ones before it left.
    if (i > static_cast<size_t>(index)) f_sv_note_statement_start(session);
    const Value& tree = get(rt::item_at(statements, i), tree::statement::kTree);
    bool done = f_sv_run_simple(state, session, tree, count == 1);
    const Value& copy = get(session, sess::kCopyIn);
    if (done && !copy.is_null()) {
      // COPY FROM STDIN runs on; the rest of the Query follows its end.
      put(copy, copy_in::kContinuation, Value::list({statements, num(static_cast<int64_t>(i + 1))}));
      return session;
    }
    const Value& wait = get(session, sess::kWait);
    if (!done && !wait.is_null()) {
      put(wait, wait_slot::kResume, Value::list({Value::text("simple"), statements, num(static_cast<int64_t>(i))}));
      return session;
    }
    failed = !done;
  }
}

namespace {

// Keeps the plan of a text run once; for a text of a shape, with the plan of
// the shape's probe (in a context of its own, at the statement's snapshot),
// so that the other texts of the shape take it too.
void keep_simple_plan(const Value& state, const Value& session, const Value& ctx, const Value& text,
                      const Value& plan) {
  Value probe_values;
  Value probe = f_ex_chose_by_value(ctx) ? Value() : f_sv_shape_probe(state, text, probe_values);
  if (probe.is_null()) {
    f_sv_keep_plan(state, session, text, Value::list(), plan);
    return;
  }
  Value probe_ctx = f_sv_ctx(state, session);
  put(probe_ctx, ctx::kSnapshot, get(ctx, ctx::kSnapshot));
  Value probe_plan = f_dm_plan(probe_ctx, probe);
  if (f_ex_failed(probe_ctx) || !f_ex_waiting(probe_ctx).is_null() || f_ex_chose_by_value(probe_ctx)) return;
  f_sv_keep_shaped_plan(state, session, text, Value::list(), plan, probe_plan, probe_values);
}

}  // namespace

bool f_sv_run_simple(const Value& state, const Value& session, const Value& tree, bool keep) {
  f_sv_begin_implicit(state, session);
  if (bool_at(session, sess::kFailed) && !f_sv_txn_control(tree)) {
    f_sv_send_error(session, Value::list({Value::text("25P02"),
                                          Value::text("current transaction is aborted, commands ignored until end "
                                                      "of transaction block"),
                                          num(0), Value(), Value()}));
    return false;
  }
  Value ctx = f_sv_statement_ctx(state, session, tree);
  MarkFields mark;
  f_sv_take_mark(session, ctx, mark);
  if (tag_of(tree) == tree::copy::kTag) {
    Value tag = f_sv_copy_begin(state, session, ctx, tree);
    if (!get(session, sess::kCopyIn).is_null()) return true;
    Value plan = Value::list({Value::text("utility"), Value::list(), tree, Value::text("")});
    return f_sv_answer_simple(state, session, ctx, mark, plan, tag.is_null() ? tag : Value::list({Value::list(), tag}));
  }
  Lent lent = lend_portal(session, tree);
  // A text run again takes the plan kept for it, as a Bind of it would.
  keep = keep && f_sv_binds_only(tree);
  const Value& text = get(session, sess::kQueryText);
  Value plan = keep ? f_sv_kept_plan(state, session, text, f_u_shared_empty()) : Value();
  if (plan.is_null()) {
    plan = f_dm_plan(ctx, tree);
    if (keep && !f_ex_failed(ctx) && f_ex_waiting(ctx).is_null()) keep_simple_plan(state, session, ctx, text, plan);
  }
  Value result;
  if (!f_ex_failed(ctx)) result = f_dm_execute(ctx, plan);
  return_portal(session, lent);
  bool done = f_sv_answer_simple(state, session, ctx, mark, plan, result);
  if (done) f_sv_spare_ctx(session, ctx);
  return done;
}

bool f_sv_answer_simple(const Value& state, const Value& session, const Value& ctx, MarkFields& mark,
                        const Value& plan, const Value& result) {
  if (!f_ex_waiting(ctx).is_null() && f_sv_start_wait(state, session, ctx, f_sv_mark_record(mark))) return false;
  f_sv_after_statement(session, ctx);
  if (f_ex_failed(ctx)) {
    f_sv_send_error(session, get(ctx, ctx::kError));
    if (text_is(get(ctx, ctx::kEndAction), "rollback")) f_sv_finish_statement(state, session, ctx);
    f_sv_fail_txn(state, session);
    return false;
  }
  if (shows_rows(plan)) {
    const Value& columns = get(plan, plan_slot::kColumns);
    Value formats = Value::list();
    f_sv_row_description(session, columns, formats);
    const Value& rows = get(result, result_slot::kRows);
    f_sv_data_rows(state, session, columns, formats, record_items(rows), 0, record_items(rows).size());
    if (record_items(rows).size() >= kLongResult) {
      // Millions of rows take long to free too: a row at a time, with
      // pauses between, once they are sent.
      rt::PauseOnlyProbe pauses;
      release_probing(rows);
    }
  }
  command_complete(session, get(result, result_slot::kTag));
  f_sv_finish_statement(state, session, ctx);
  return true;
}

}  // namespace pg_library
