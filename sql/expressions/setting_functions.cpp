// Settings, advisory locks, notifications and the catalogue's small
// functions. Settings are the session's (settings.cpp): current_setting
// answers NULL for a missing setting
// under missing_ok, and set_config(..., true) lasts until the transaction
// ends. Advisory locks live in the database record; a lock another session
// holds makes the waiting forms ask the server to park the statement.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// Looks the name up through f_dm_guc_get, which yields null only where neither a table row nor a
// value set by the session answers. That null becomes SQL NULL or error 42704, depending on the
// optional second argument.
Value f_current_setting(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value v = f_dm_guc_get(get(ctx, ctx::kSession), a[0]);
  if (!v.is_null()) return v;
  // The one-argument form has no a[1], so the size test must come first.
  if (a.size() > 1 && rt::truth(a[1])) return Value();
  fail(ctx, "42704", "unrecognized configuration parameter \"" + std::string(a[0].text_view()) + "\"");
  return Value();
}

// Sets through f_dm_guc_set, so its checks and errors apply here as well, and then reads the
// setting back. The caller therefore sees the normal form: setting statement_timeout to "90000"
// returns "90s".
Value f_set_config(const Value& ctx, const Value&, const rt::ValueList& a) {
  const Value& session = get(ctx, ctx::kSession);
  f_dm_guc_set(ctx, a[0], a[1]);
  if (f_ex_failed(ctx)) return Value();
  // The name is noted only after the set succeeded, and only inside a transaction, because the
  // list of local names lives in the transaction's level. Outside one, the flag has no effect.
  if (rt::truth(a[2]) && f_mv_in_txn(session)) f_dm_note_local(session, a[0]);
  return f_dm_guc_get(session, a[0]);
}

// The table entry is Nulls::Own, so nulls reach this body. Both are replaced by text here because
// f_dm_notify takes the text view of each without testing for null.
Value f_pg_notify(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value channel = a[0].is_null() ? Value::text("") : a[0];
  Value payload = a[1].is_null() ? Value::text("") : a[1];
  return f_dm_notify(ctx, channel, payload) ? Value::text("") : Value();
}

// ---- Advisory locks ---------------------------------------------------------------------------

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// The size test guards the subtraction: with a shorter s it would wrap around and substr would
// throw.
bool ends(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One body serves the whole lock family. a[0] carries the SQL function's name, and the mode is
// read from its parts; one further argument is a single key, two are a key pair.
// "pg_try_advisory_xact_lock_shared", for example, gives a shared, transaction-scoped lock that
// answers at once with a boolean.
Value f_advisory(const Value& ctx, const Value&, const rt::ValueList& a) {
  std::string_view name = a[0].text_view();
  Value key = a.size() == 2 ? f_mv_advisory_key(a[1]) : f_mv_advisory_key2(a[1], a[2]);
  const Value& db = get(ctx, ctx::kDatabase);
  const Value& holder = get(get(ctx, ctx::kSession), sess::kPid);
  bool shared = ends(name, "_shared");
  // The unlock forms must be handled before the locking call below, which would otherwise acquire
  // the lock they mean to release.
  if (starts(name, "pg_advisory_unlock")) {
    if (f_mv_advisory_unlock(db, key, holder, shared)) return Value::boolean(true);
    // Releasing a lock that the session does not hold in this mode is no error: the client gets a
    // warning and the result is false.
    Value warning = f_mv_unlock_warning(shared);
    f_ex_notice(ctx, Value::text("WARNING"), erec::notice_text::sqlstate(warning), erec::notice_text::message(warning));
    return Value::boolean(false);
  }
  bool xact = name.find("_xact_") != std::string_view::npos;
  bool granted = f_mv_advisory_lock(db, key, holder, xact, shared).text_view() == "ok";
  // The try forms report a refusal as false and never reach the wait below.
  if (starts(name, "pg_try")) return Value::boolean(granted);
  if (granted) return Value::text("");
  // The null returned after this is no answer; the wait request tells the server to park the
  // statement on this key.
  f_ex_wait(ctx, key);
  return Value();
}

// Passes the scope "session" to the release call, with the session's pid as the holder.
Value f_unlock_all(const Value& ctx, const Value&, const rt::ValueList&) {
  f_mv_release_locks(get(ctx, ctx::kDatabase), get(get(ctx, ctx::kSession), sess::kPid), Value::text("session"));
  return Value::text("");
}

// ---- Catalogue ---------------------------------------------------------------------------------

Value f_format_type(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (a[0].is_null()) return Value();
  Value typmod = a[1].is_null() ? Value::integer(-1) : a[1];
  if (small(a[0]) >= oid::kFirstUser) {
    Value record = f_mv_type_by_oid(ctx, a[0]);
    return record.is_list() ? get(record, type::kName) : Value::text("???");
  }
  Value display = f_ty_display(a[0], typmod);
  return display.is_null() ? Value::text("???") : display;
}

// The role's name as stored (unquoted); an OID no role has is named as such.
Value f_userbyid(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value role = a[0].is_native() ? f_ro_by_oid(ctx, a[0]) : Value();
  if (!role.is_null()) return get(role, role::kName);
  return Value::text("unknown (OID=" + rt::integer_text(a[0]) + ")");
}

// The number of an encoding's name (case, spaces and punctuation aside),
// numbered as PostgreSQL numbers them; -1 for a name no encoding has.
Value f_char_to_encoding(const Value&, const Value&, const rt::ValueList& a) {
  // The position in this array is the number returned, so entries must not be reordered or
  // inserted in the middle. "utf-8" is reduced to "UTF8" and gives 6.
  static constexpr std::string_view kEncodings[] = {
    "SQLASCII", "EUCJP", "EUCCN", "EUCKR", "EUCTW", "EUCJIS2004", "UTF8", "MULEINTERNAL", "LATIN1", "LATIN2",
    "LATIN3", "LATIN4", "LATIN5", "LATIN6", "LATIN7", "LATIN8", "LATIN9", "LATIN10", "WIN1256", "WIN1258",
    "WIN866", "WIN874", "KOI8R", "WIN1251", "WIN1252", "ISO88595", "ISO88596", "ISO88597", "ISO88598",
    "WIN1250", "WIN1253", "WIN1254", "WIN1255", "WIN1257", "KOI8U", "SJIS", "BIG5", "GBK", "UHC", "GB18030",
    "JOHAB", "SHIFTJIS2004"};
  std::string name;
  for (char ch : a[0].text_view()) {
    if (ch >= 'a' && ch <= 'z') name += static_cast<char>(ch - 'a' + 'A');
    else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) name += ch;
  }
  // An alias, resolved after the name is reduced, so "Unicode" also gives 6.
  if (name == "UNICODE") name = "UTF8";
  for (size_t i = 0; i < std::size(kEncodings); ++i) {
    if (kEncodings[i] == name) return Value::integer(static_cast<int64_t>(i));
  }
  return Value::integer(-1);
}

// Strict bodies use their arguments without a null test; the Own ones make that test themselves.
// Changing a mode here means changing the body too.
const FunctionEntry kSettings[] = {
    {"current_setting", Nulls::Strict, f_current_setting},
    {"set_config", Nulls::Strict, f_set_config},
    {"pg_notify", Nulls::Own, f_pg_notify},
    {"advisory", Nulls::Strict, f_advisory},
    {"advisory_unlock_all", Nulls::None, f_unlock_all},
    {"format_type", Nulls::Own, f_format_type},
    {"pg_get_userbyid", Nulls::Strict, f_userbyid},
    {"pg_char_to_encoding", Nulls::Strict, f_char_to_encoding},
};

}  // namespace

FunctionFamily setting_functions() { return {kSettings, std::size(kSettings)}; }

}  // namespace expr
// A notification of the transaction, queued once however often it is sent.
bool f_dm_notify(const rt::Value& ctx, const rt::Value& channel, const rt::Value& payload) {
  using expr::fail;
  // Lengths are counted in bytes: a channel may have at most 63 and a payload at most 7999. Each
  // failure records the error and returns false, leaving the queue unchanged.
  if (channel.text_view().empty()) return fail(ctx, "22023", "channel name cannot be empty"), false;
  if (channel.text_view().size() >= 64) return fail(ctx, "22023", "channel name too long"), false;
  if (payload.text_view().size() >= 8000) return fail(ctx, "22023", "payload string too long"), false;
  rt::Value pair = rt::Value::list({channel, payload});
  rt::ValueList& pending = list_items(get(ctx, ctx::kSession), sess::kNotifications);
  for (const rt::Value& p : pending) {
    // A repeat counts as success and keeps the place of the first one. Channel and payload must
    // both match, so one channel can queue several payloads.
    if (rt::deep_equal(p, pair)) return true;
  }
  pending.push_back(pair);
  return true;
}

}  // namespace pg_library
