// The run-time settings: a fixed table of 38 rows plus custom names with a
// dot, each session holding only the values it set, as [name, value] pairs
// (session_record slot kSettings) changed in place. Values are texts; SET
// checks the few the engine reads, stores the others as written, and
// reports the rows marked reported to the client through the statement's
// ParameterStatus pairs. Transaction scope: level 0 of the transaction keeps
// a pair-by-pair copy of the list, restored at an abort.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sql/expressions/expressions.h"
#include "sql/expressions/limits.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using rt::Value;

// One built-in setting. The key must be lower case, since find_row lowers a name before comparing
// it with keys. The display name is the spelling sent to clients and also the name under which a
// session stores its value, so code that searches the settings list must use it.
struct Row {
  std::string_view key;
  std::string_view display;
  bool reported;
  std::string_view fallback;
  bool settable;
};

// The order of the rows is the order of pg_settings, and each row's position also numbers its
// shared texts in RowIndex. The count in the type has to follow the list: one too small does not
// compile, one too large adds rows with empty names.
constexpr std::array<Row, 41> kRows = {{
    {"application_name", "application_name", true, "", true},
    {"client_encoding", "client_encoding", true, "UTF8", true},
    {"datestyle", "DateStyle", true, "ISO, MDY", true},
    {"default_transaction_isolation", "default_transaction_isolation", false, "read committed", true},
    {"default_transaction_read_only", "default_transaction_read_only", true, "off", true},
    {"in_hot_standby", "in_hot_standby", true, "off", false},
    {"integer_datetimes", "integer_datetimes", true, "on", false},
    {"intervalstyle", "IntervalStyle", true, "postgres", true},
    {"is_superuser", "is_superuser", true, "on", false},
    {"scram_iterations", "scram_iterations", true, "4096", true},
    {"server_encoding", "server_encoding", true, "UTF8", false},
    {"server_version", "server_version", true, "16.0", false},
    {"session_authorization", "session_authorization", true, "", true},
    {"standard_conforming_strings", "standard_conforming_strings", true, "on", true},
    {"timezone", "TimeZone", true, "UTC", true},
    {"server_version_num", "server_version_num", false, "160000", false},
    {"search_path", "search_path", false, "\"$user\", public", true},
    {"extra_float_digits", "extra_float_digits", false, "1", true},
    {"statement_timeout", "statement_timeout", false, "0", true},
    {"lock_timeout", "lock_timeout", false, "0", true},
    {"idle_in_transaction_session_timeout", "idle_in_transaction_session_timeout", false, "0", true},
    {"client_min_messages", "client_min_messages", false, "notice", true},
    {"bytea_output", "bytea_output", false, "hex", true},
    {"lc_messages", "lc_messages", false, "C", true},
    {"lc_monetary", "lc_monetary", false, "C", true},
    {"lc_numeric", "lc_numeric", false, "C", true},
    {"lc_time", "lc_time", false, "C", true},
    {"max_identifier_length", "max_identifier_length", false, "63", false},
    {"max_connections", "max_connections", false, "100", false},
    {"synchronous_commit", "synchronous_commit", false, "on", true},
    {"row_security", "row_security", false, "on", true},
    // Scans here always start at the first row; pg_dump turns it off.
    {"synchronize_seqscans", "synchronize_seqscans", false, "on", true},
    {"jit", "jit", false, "off", true},
    {"work_mem", "work_mem", false, "4MB", true},
    {"transaction_isolation", "transaction_isolation", false, "read committed", true},
    {"transaction_read_only", "transaction_read_only", false, "off", true},
    {"default_transaction_deferrable", "default_transaction_deferrable", false, "off", true},
    {"transaction_deferrable", "transaction_deferrable", false, "off", true},
    {"role", "role", false, "none", true},
    {"password_encryption", "password_encryption", false, "scram-sha-256", true},
    // The engine's own: the memory one statement may hold (sql/storage/memory.h).
    {kMemorySetting, kMemorySetting, false, limits::kMemoryDefault, true},
}};

std::string lower(std::string_view s) { return guc_lower(s); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// What lookups of the table need, made once: the rows by the length of
// their display names and of their keys (few names share a length), and
// their texts as shared immortal values.
// The longest key or display name of the table, which sizes the index.
constexpr size_t longest_name() {
  // Evaluated at compile time, so a new row with too long a name stops the build through the
  // static_assert in RowIndex.
  size_t n = 0;
  for (const Row& r : kRows) n = std::max({n, r.key.size(), r.display.size()});
  return n;
}

// Each bucket holds the rows whose name has exactly that length, so a lookup compares only a few
// strings. The arrays have kLongest + 1 slots because the length itself is the index.
// "idle_in_transaction_session_timeout", at 35 characters, fits within the 40.
struct RowIndex {
  static constexpr size_t kLongest = 40;
  static_assert(longest_name() <= kLongest, "a setting's name outgrows the index");
  std::array<std::vector<const Row*>, kLongest + 1> by_display, by_key;
  std::array<Value, kRows.size()> keys, displays, fallbacks;

  RowIndex() {
    // Made once per process and handed out on every read, so reading a default builds no new text.
    auto shared = [](std::string_view t) {
      Value v = Value::text(t);
      rt::make_immortal(v);
      return v;
    };
    for (size_t i = 0; i < kRows.size(); ++i) {
      by_display[kRows[i].display.size()].push_back(&kRows[i]);
      by_key[kRows[i].key.size()].push_back(&kRows[i]);
      keys[i] = shared(kRows[i].key);
      displays[i] = shared(kRows[i].display);
      fallbacks[i] = shared(kRows[i].fallback);
    }
  }

  static const Row* find(const std::array<std::vector<const Row*>, kLongest + 1>& rows,
                         std::string_view name, std::string_view Row::*field) {
    // Must precede the indexing below, as names come from SQL and can have any length.
    if (name.size() > kLongest) return nullptr;
    for (const Row* r : rows[name.size()]) {
      if (r->*field == name) return r;
    }
    return nullptr;
  }
};

// Built on first use; C++ makes the initialisation of a local static run once even when several
// threads arrive together.
const RowIndex& row_index() {
  static const RowIndex index;
  return index;
}

// Pointer arithmetic, so the argument must be a reference to an element of kRows itself. A copied
// Row would give a meaningless number.
size_t row_number(const Row& r) { return static_cast<size_t>(&r - kRows.data()); }

// The row of a name: its display name exactly, else its key case-blind.
const Row* find_row(std::string_view name) {
  const RowIndex& index = row_index();
  // The exact display name is tried first because it needs no lower-cased copy. "TimeZone" is
  // found here, while "TIMEZONE" is lowered and found by its key.
  if (const Row* r = RowIndex::find(index.by_display, name, &Row::display)) return r;
  if (name.size() > RowIndex::kLongest) return nullptr;
  return RowIndex::find(index.by_key, lower(name), &Row::key);
}

// The slots follow the order of Row's fields. Callers read them by position, as f_dm_note_local
// does for the display name.
Value row_value(const Row& r) {
  const RowIndex& index = row_index();
  size_t i = row_number(r);
  return Value::list({index.keys[i], index.displays[i], Value::boolean(r.reported), index.fallbacks[i],
                      Value::boolean(r.settable)});
}

rt::ValueList& settings_of(const Value& session) { return list_items(session, sess::kSettings); }

// The pair of the settings list under exactly this name, or null.
Value* pair_of(const Value& session, std::string_view name) {
  for (Value& pair : settings_of(session)) {
    const Value& n = get(pair, setting_pair::kName);
    if (n.is_text() && n.text_view() == name) return &pair;
  }
  return nullptr;
}

// Sets or adds a pair without any check, report or lookup in the table. The name must already be
// in its stored form: the display name for a row of the table, lower case for a custom name.
void store(const Value& session, std::string_view name, const Value& value) {
  // Asked for before the pair is looked up, so that the pair changed in place below belongs to the
  // list that may be changed.
  rt::ValueList& list = f_mv_settings_to_change(session);
  if (Value* pair = pair_of(session, name)) {
    put(*pair, setting_pair::kValue, value);
    return;
  }
  // Only a new name is held to the limit; a session that has reached it can still change the
  // settings it already has.
  if (static_cast<int64_t>(list.size()) >= expr_limits::kSessionSettings) {
    rt::fail(expr_limits::kSessionSettingsMessage);
  }
  list.push_back(Value::list({Value::text(name), value}));
}

}  // namespace

// Drops the session's own value, so that guc_value falls back to the table's default. The name
// must be in its stored form, an absent name is no error, and the client is told nothing.
void guc_remove(const Value& session, std::string_view name) {
  rt::ValueList& list = f_mv_settings_to_change(session);
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& n = get(list[i], setting_pair::kName);
    if (n.is_text() && n.text_view() == name) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

namespace {

// A pair-by-pair copy: setting a value changes its pair in place (in a list
// that f_mv_settings_to_change gave).
Value copy_pairs(const Value& list) {
  // The outer list and each pair are new. Sharing the pairs would let a later store write through
  // into the saved settings.
  Value out = Value::list();
  for (const Value& pair : record_items(list)) {
    out.items().push_back(Value::list({get(pair, setting_pair::kName), get(pair, setting_pair::kValue)}));
  }
  return out;
}

// Queues a ParameterStatus pair for the client under the display name, the spelling clients
// expect, such as "TimeZone".
void report(const Value& ctx, std::string_view display, const Value& value) {
  rt::r_append(get(ctx, ctx::kReported), Value::list({Value::text(display), value}));
}

// Records error 22023 and returns normally, as the other failure helpers here do. The caller must
// then return null itself, which is how f_dm_guc_set learns that the value was refused.
void fail_value(const Value& ctx, std::string_view key, std::string_view value, const char* hint = nullptr) {
  std::string msg = "invalid value for parameter \"" + std::string(key) + "\": \"" + std::string(value) + "\"";
  f_ex_fail_full(ctx, Value::text("22023"), Value::text(msg), num(0), Value(), hint ? Value::text(hint) : Value());
}

void fail_boolean(const Value& ctx, std::string_view key) {
  ex_fail(ctx, "22023", "parameter \"" + std::string(key) + "\" requires a Boolean value");
}

bool is_isolation(std::string_view v) {
  return v == "read committed" || v == "repeatable read" || v == "serializable" || v == "read uncommitted";
}

// Reads [+-]digits as an int64 within ±2^62; false for anything else.
bool read_integer(std::string_view t, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Catches the empty text and a lone sign, neither of which has a digit.
  if (i == t.size()) return false;
  int64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Tested before the multiplication: n is at most 2^50 here, so the next value stays below
    // about 1.13e16 and cannot overflow.
    if (n > (int64_t{1} << 50)) return false;
    n = n * 10 + (t[i] - '0');
  }
  out = negative ? -n : n;
  return true;
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) {
    t.remove_prefix(1);
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
    t.remove_suffix(1);
  }
  return t;
}

// A memory size in its display form, or null after the error PostgreSQL
// gives for the text.
Value memory_value(const Value& ctx, std::string_view key, std::string_view v) {
  // The reader sorts failures into kinds, and each gets its own hint: the list of units for a bad
  // unit, the range for an overflow, none for other unreadable text. The limits are checked in kB
  // afterwards, whatever unit was written.
  MemoryText read = f_ex_mem_read(v);
  if (read.status == MemoryText::kBadUnit) {
    fail_value(ctx, key, v, "Valid units for this parameter are \"B\", \"kB\", \"MB\", \"GB\", and \"TB\".");
    return Value();
  }
  if (read.status != MemoryText::kOk) {
    fail_value(ctx, key, v, read.status == MemoryText::kOverflow ? "Value exceeds integer range." : nullptr);
    return Value();
  }
  if (read.kb < limits::kMemoryMinKb || read.kb > limits::kMemoryMaxKb) {
    ex_fail(ctx, "22023",
            std::to_string(read.kb) + " kB is outside the valid range for parameter \"" + std::string(key) + "\" (" +
                std::to_string(limits::kMemoryMinKb) + " .. " + std::to_string(limits::kMemoryMaxKb) + ")");
    return Value();
  }
  // Stored in display form rather than as typed, so a later read shows the size as f_ex_mem_show
  // writes it.
  return Value::text(f_ex_mem_show(read.kb));
}

// The current role for is_superuser: role unless "none", else the session
// user.
Value current_role_name(const Value& session) {
  Value role = guc_value(session, "role");
  if (role.is_text() && lower(role.text_view()) != "none") return role;
  return guc_value(session, "session_authorization");
}

// Recomputes is_superuser after a change of role or session user. The row is not settable through
// SET, so the value is written straight into the list. A current role that no longer exists counts
// as "off".
void sync_superuser(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  Value role = f_ro_find(ctx, current_role_name(session));
  Value now = Value::text(!role.is_null() && f_ro_is_super(ctx, get(role, role_slot::kOid)) ? "on" : "off");
  Value* pair = pair_of(session, "is_superuser");
  // Compared before the store, which overwrites this pair in place. A session without a pair
  // counts as changed, so the first computation is reported to the client.
  bool changed = pair == nullptr || !rt::eq(get(*pair, setting_pair::kValue), now);
  store(session, "is_superuser", now);
  if (changed) report(ctx, "is_superuser", now);
}

// SET ROLE: "none", or a role the session user may become.
Value role_value(const Value& ctx, const Value& value) {
  std::string_view v = value.text_view();
  if (lower(v) == "none") return Value::text("none");
  Value role = f_ro_find(ctx, value);
  if (role.is_null()) {
    ex_fail(ctx, "22023", "role \"" + std::string(v) + "\" does not exist");
    return Value();
  }
  // Permission is judged for the session user, not for the role now in force, so one SET ROLE
  // neither widens nor narrows what the next may choose.
  const Value& session = get(ctx, ctx::kSession);
  Value user = f_ro_find(ctx, guc_value(session, "session_authorization"));
  if (user.is_null() || !f_ro_has_privs_of(ctx, get(user, role_slot::kOid), get(role, role_slot::kOid))) {
    ex_fail(ctx, "42501", "permission denied to set role \"" + std::string(v) + "\"");
    return Value();
  }
  // The stored name of the role is kept, not the text that was given.
  return get(role, role_slot::kName);
}

// SET SESSION AUTHORIZATION: the login user itself, or any role when the
// login user is a superuser.
Value session_value(const Value& ctx, const Value& value) {
  std::string_view v = value.text_view();
  Value role = f_ro_find(ctx, value);
  if (role.is_null()) {
    ex_fail(ctx, "22023", "role \"" + std::string(v) + "\" does not exist");
    return Value();
  }
  // The right to switch comes from the user who logged in, which this setting does not change. A
  // superuser can therefore move to an ordinary role and still switch again, and anyone can return
  // to their own login.
  const Value& session = get(ctx, ctx::kSession);
  const Value& login = get(session, sess::kUser);
  if (!rt::eq(get(role, role_slot::kName), login)) {
    Value user = f_ro_find(ctx, login);
    if (user.is_null() || !f_ro_is_super(ctx, get(user, role_slot::kOid))) {
      ex_fail(ctx, "42501", "permission denied to set session authorization \"" + std::string(v) + "\"");
      return Value();
    }
  }
  return get(role, role_slot::kName);
}

// The checked, normal form of a value for its row, or null after an error.
// A time-out as PostgreSQL shows it: in the largest unit that holds it
// whole.
std::string timeout_text(int64_t ms) {
  // Zero is divisible by every unit and would otherwise come out as "0d".
  if (ms == 0) return "0";
  static constexpr std::pair<int64_t, const char*> kUnits[] = {
      {86400000, "d"}, {3600000, "h"}, {60000, "min"}, {1000, "s"}, {1, "ms"}};
  // Units run from largest to smallest and the first exact divisor wins: 60000 gives "1min", but
  // 90000 is no whole number of minutes and gives "90s".
  for (const auto& [size, unit] : kUnits) {
    if (ms % size == 0) return std::to_string(ms / size) + unit;
  }
  return std::to_string(ms) + "ms";
}

// Settings the engine reads get a branch of their own; the rest fall through and are kept as
// written. Callers can compare the result directly: isolation levels come back in lower case and
// switches as "on" or "off". Null means that an error has been recorded.
Value checked_value(const Value& ctx, const Row& row, const Value& value) {
  std::string_view key = row.key;
  std::string_view v = value.text_view();
  if (key == "client_encoding") {
    // Encoding names compare as PostgreSQL compares them: letters and
    // digits only, in any case, so "utf-8", 'UTF8' and "Unicode" agree
    // (a driver may send the name in quotes).
    std::string u;
    for (char c : upper(v)) {
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) u += c;
    }
    if (u == "UTF8" || u == "UNICODE") return Value::text("UTF8");
    ex_fail(ctx, "0A000", "conversion between " + std::string(v) + " and UTF8 is not supported by this engine");
    return Value();
  }
  if (key == "default_transaction_isolation" || key == "transaction_isolation") {
    std::string l = lower(v);
    if (is_isolation(l)) return Value::text(l);
    fail_value(ctx, key, v);
    return Value();
  }
  if (key == "timezone") {
    // A server record without zone data leaves doc null. The resolver is still asked, since fixed
    // offsets and POSIX rules need no database.
    const Value& server = get(ctx, ctx::kServer);
    ZoneDocumentRef doc = server.is_list() ? f_ti_zone_db(server) : nullptr;
    std::optional<ResolvedZone> zone = f_ti_zone_resolve(doc, v, false);
    // An unreadable document refuses only the names it would have given.
    if (!zone && doc && doc->fault) {
      ex_fail(ctx, doc->fault->sqlstate, doc->fault->message);
      return Value();
    }
    // A zone with rules is kept under its own name; a fixed offset as written.
    if (zone) return zone->rules ? Value::text(zone->name) : value;
    const char* hint =
        "The host supplied no time zone database, so only UTC, fixed offsets such as +05:30 and POSIX zone "
        "rules are known.";
    // The hint is given only where no zone database was loaded. With one present, the name itself
    // is simply unknown.
    fail_value(ctx, "TimeZone", v, doc && !doc->zones.empty() ? nullptr : hint);
    return Value();
  }
  if (key == "role") return role_value(ctx, value);
  if (key == "session_authorization") return session_value(ctx, value);
  if (key == "row_security" || key == "default_transaction_read_only" || key == "transaction_read_only" ||
      key == "default_transaction_deferrable" || key == "transaction_deferrable" ||
      key == "synchronize_seqscans") {
    Value b = f_dm_bool_setting(value);
    // The null is passed on after the error is recorded, so the caller sees the failure without a
    // separate return.
    if (b.is_null()) fail_boolean(ctx, key);
    return b;
  }
  if (key == "standard_conforming_strings") {
    // The lexer reads backslashes in plain literals as themselves, always;
    // announcing "off" would make clients escape strings the wrong way.
    Value b = f_dm_bool_setting(value);
    if (b.is_null()) {
      fail_boolean(ctx, key);
    } else if (b.text_view() == "off") {
      ex_fail(ctx, "0A000", "standard_conforming_strings = off is not supported by this engine");
      return Value();
    }
    return b;
  }
  if (key == "password_encryption") {
    std::string l = lower(v);
    if (l == "md5" || l == "scram-sha-256") return Value::text(l);
    fail_value(ctx, "password_encryption", v, "Available values: md5, scram-sha-256.");
    return Value();
  }
  if (key == "scram_iterations") {
    int64_t n = 0;
    // Spaces around the number are tolerated. The number is parsed only to check its range; the
    // text is stored as it was given.
    if (!read_integer(trim(v), n)) {
      fail_value(ctx, key, v);
      return Value();
    }
    if (n < 1 || n > 2147483647) {
      ex_fail(ctx, "22023",
              std::to_string(n) + " is outside the valid range for parameter \"scram_iterations\" (1 .. 2147483647)");
      return Value();
    }
    return value;
  }
  if (key == kMemorySetting) return memory_value(ctx, key, v);
  if (key == "statement_timeout" || key == "lock_timeout") {
    // A negative result is the parser's mark for bad or too large input. A good value is rewritten
    // by timeout_text, so "5 min" becomes 300000 and is stored as "5min".
    int64_t ms = f_dm_timeout_ms(value);
    if (ms < 0) {
      fail_value(ctx, key, v);
      return Value();
    }
    return Value::text(timeout_text(ms));
  }
  return value;
}

// A session made by a stage below the server may lack the flag.
bool transaction_read_only(const Value& session) {
  const Value& flag = get(session, sess::kReadOnly);
  return flag.is_bool() && rt::truth(flag);
}

// The first level is the transaction itself; each further one is a subtransaction, so more than
// one level means being inside one.
bool in_subtransaction(const Value& session) { return list_items(session, sess::kLevels).size() > 1; }

}  // namespace

// Setting the level already in force is allowed at any time, even after a query. A real change is
// accepted only before the first query and outside a subtransaction. The level must be in lower
// case, as checked_value returns it, for the comparison to work.
bool f_dm_may_set_isolation(const Value& ctx, const Value& level) {
  const Value& session = get(ctx, ctx::kSession);
  if (!f_mv_in_txn(session) || rt::eq(get(session, sess::kIsolation), level)) return true;
  if (rt::truth(get(session, sess::kQueried))) {
    ex_fail(ctx, "25001", "SET TRANSACTION ISOLATION LEVEL must be called before any query");
    return false;
  }
  if (in_subtransaction(session)) {
    ex_fail(ctx, "25001", "SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
    return false;
  }
  return true;
}

// Only the step from read-only to read-write inside a transaction is restricted. Turning read-only
// on, or repeating read-write, passes at any point.
bool f_dm_may_set_read_only(const Value& ctx, bool read_only) {
  const Value& session = get(ctx, ctx::kSession);
  if (read_only || !f_mv_in_txn(session) || !transaction_read_only(session)) return true;
  if (in_subtransaction(session)) {
    ex_fail(ctx, "25001", "cannot set transaction read-write mode inside a read-only transaction");
    return false;
  }
  if (rt::truth(get(session, sess::kQueried))) {
    ex_fail(ctx, "25001", "transaction read-write mode must be set before any query");
    return false;
  }
  return true;
}

// Has no exception for an unchanged value, unlike the two checks above: inside a subtransaction or
// after a query, even repeating the present mode is refused.
bool f_dm_may_set_deferrable(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  if (!f_mv_in_txn(session)) return true;
  if (in_subtransaction(session)) {
    ex_fail(ctx, "25001", "SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
    return false;
  }
  if (rt::truth(get(session, sess::kQueried))) {
    ex_fail(ctx, "25001", "SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
    return false;
  }
  return true;
}

// Touches only ASCII letters and ignores the locale, so names compare alike on every host and
// UTF-8 bytes pass through unchanged.
std::string guc_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Value f_dm_guc_table() {
  Value out = Value::list();
  for (const Row& r : kRows) out.items().push_back(row_value(r));
  return out;
}

// pg_settings: one row per entry of the table, in table order, with the
// session's current value; "session" as source once the session set it.
Value f_dm_settings_rows(const Value& session) {
  Value out = Value::list();
  const RowIndex& index = row_index();
  for (const Row& r : kRows) {
    size_t i = row_number(r);
    const Value& fallback = index.fallbacks[i];
    // Without a session the rows still come out, showing the defaults. The display name is used
    // here because stored pairs carry it.
    bool set = session.is_list() && pair_of(session, r.display) != nullptr;
    Value now = session.is_list() ? guc_value(session, r.display) : fallback;
    // The cells follow the column order of pg_settings, so none may be moved or dropped. The
    // table's default fills both the boot and the reset value, and cells the engine has no data
    // for are null.
    out.items().push_back(Value::list({index.displays[i], now, Value(), Value::text("Client Connection Defaults"),
                                       Value::text(""), Value(), Value::text(r.settable ? "user" : "internal"),
                                       Value::text("string"), Value::text(set ? "session" : "default"), Value(),
                                       Value(), Value(), fallback, fallback, Value(), Value(),
                                       Value::boolean(false)}));
  }
  return out;
}

// Compares only with the keys, which is enough because the name is lowered first. Custom names
// have no row and give null.
Value f_dm_guc_def(const Value& name) {
  std::string key = lower(rt::r_text(name).text_view());
  for (const Row& r : kRows) {
    if (key == r.key) return row_value(r);
  }
  return Value();
}

Value f_dm_session_guc(const Value&, const Value& name) {
  const Row* r = find_row(rt::r_text(name).text_view());
  return r ? row_value(*r) : Value();
}

Value guc_display(std::string_view name) {
  const Row* r = find_row(name);
  return r ? row_index().displays[row_number(*r)] : Value();
}

// The order of the sources matters. Custom names are looked up in the session alone, the
// transaction_* settings have rules of their own, and for the others the session's pair hides the
// table's default. Null means that the name is unknown or is a custom one never set.
Value guc_value(const Value& session, std::string_view name) {
  const Row* r = find_row(name);
  if (r == nullptr) {
    Value* pair = pair_of(session, lower(name));
    return pair ? get(*pair, setting_pair::kValue) : Value();
  }
  std::string_view key = r->key;
  // Inside a transaction its characteristics live in the session's own slots, not in the settings
  // list. Outside one they show what the next transaction would start with, hence the step to the
  // default_ setting, which takes the ordinary path.
  bool open = f_mv_in_txn(session);
  if (key == "transaction_isolation") {
    return open ? get(session, sess::kIsolation) : guc_value(session, "default_transaction_isolation");
  }
  if (key == "transaction_read_only") {
    if (open) return Value::text(transaction_read_only(session) ? "on" : "off");
    return guc_value(session, "default_transaction_read_only");
  }
  if (key == "transaction_deferrable") {
    if (open) return Value::text(rt::truth(get(session, sess::kDeferrable)) ? "on" : "off");
    return guc_value(session, "default_transaction_deferrable");
  }
  if (Value* pair = pair_of(session, r->display)) return get(*pair, setting_pair::kValue);
  return row_index().fallbacks[row_number(*r)];
}

Value f_dm_guc_get(const Value& session, const Value& name) { return guc_value(session, rt::r_text(name).text_view()); }

// The order is lookup, permission, value check, transaction rules, store, and then the effects on
// other settings. Nothing is stored before all the checks pass, so a refused SET leaves the
// session as it was. Returns the stored value, or null after an error.
Value f_dm_guc_set(const Value& ctx, const Value& name, const Value& value) {
  std::string_view n = rt::r_text(name).text_view();
  rt::r_text(value);
  const Value& session = get(ctx, ctx::kSession);
  const Row* row = find_row(n);
  if (row == nullptr) {
    // A dot marks a custom name, which is accepted without checking its value and stored in lower
    // case, the form guc_value looks for.
    if (n.find('.') == std::string_view::npos) {
      ex_fail(ctx, "42704", "unrecognized configuration parameter \"" + std::string(n) + "\"");
      return Value();
    }
    store(session, lower(n), value);
    return value;
  }
  if (!row->settable) {
    ex_fail(ctx, "55P02", "parameter \"" + std::string(row->key) + "\" cannot be changed");
    return Value();
  }
  Value stored = checked_value(ctx, *row, value);
  if (stored.is_null() || f_ex_failed(ctx)) return Value();
  std::string_view key = row->key;
  // These checks come after checked_value because they need the normal form: "SERIALIZABLE" has
  // become "serializable" and can be compared with the session's level.
  if (key == "transaction_isolation" && !f_dm_may_set_isolation(ctx, stored)) return Value();
  if (key == "transaction_read_only" && !f_dm_may_set_read_only(ctx, stored.text_view() == "on")) return Value();
  if (key == "transaction_deferrable" && !f_dm_may_set_deferrable(ctx)) return Value();
  store(session, row->display, stored);
  // While a transaction is open, guc_value reads these slots and not the list, so they must be
  // updated together or the new mode would not show.
  if (f_mv_in_txn(session)) {
    if (key == "transaction_isolation") put(session, sess::kIsolation, stored);
    if (key == "transaction_read_only") put(session, sess::kReadOnly, Value::boolean(stored.text_view() == "on"));
    if (key == "transaction_deferrable") put(session, sess::kDeferrable, Value::boolean(stored.text_view() == "on"));
  }
  // A new session user drops any SET ROLE in force. This must come before sync_superuser, which
  // would otherwise judge the old role instead of the new user.
  if (key == "session_authorization") guc_remove(session, "role");
  if (key == "role" || key == "session_authorization") sync_superuser(ctx);
  if (row->reported) report(ctx, row->display, stored);
  return stored;
}

// Accepts the full words, 1 and 0, and the listed beginnings in any case. A lone "o" could begin
// either "on" or "off" and is in neither list, so it gives null, which callers report as an error.
Value f_dm_bool_setting(const Value& text) {
  std::string t = lower(rt::r_text(text).text_view());
  static constexpr std::array<const char*, 9> kOn = {"on", "true", "yes", "1", "t", "tr", "tru", "y", "ye"};
  static constexpr std::array<const char*, 10> kOff = {"off", "false", "no",   "0", "f",
                                                       "fa",  "fal",   "fals", "n", "of"};
  for (const char* w : kOn) {
    if (t == w) return Value::text("on");
  }
  for (const char* w : kOff) {
    if (t == w) return Value::text("off");
  }
  return Value();
}

// Replaces the whole settings list and returns [display name, value] pairs for the reported
// settings whose effective value differs afterwards. A value equal to the one before is not
// announced again.
Value f_dm_restore_gucs(const Value& session, const Value& saved) {
  std::vector<Value> before;
  // Taken before the list is replaced. Rows that are not reported get a null placeholder, which
  // keeps the positions in step with kRows.
  for (const Row& r : kRows) before.push_back(r.reported ? guc_value(session, r.display) : Value());
  // Installs a copy, so that later changes made in place by this session do not alter the saved
  // list.
  put(session, sess::kSettings, copy_pairs(saved));
  Value changed = Value::list();
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (!kRows[i].reported) continue;
    Value now = guc_value(session, kRows[i].display);
    if (!rt::eq(before[i], now)) changed.items().push_back(Value::list({Value::text(kRows[i].display), now}));
  }
  return changed;
}

Value f_dm_txn_gucs(const Value& session) {
  const Value& first = txn_level(session);
  return get(first, level::kSavedSettings);
}

// Remembers a name set for this transaction only, so that f_dm_end_locals can undo it. The name is
// recorded in its stored form; a differently spelled one would match no pair there and the setting
// would outlive the transaction.
Value f_dm_note_local(const Value& session, const Value& name) {
  Value row = f_dm_session_guc(session, name);
  Value list_name = row.is_null() ? Value::text(guc_lower(name.text_view())) : get(row, settings_row::kDisplay);
  const Value& level = txn_level(session);
  for (const Value& n : list_items(level, level::kSetLocal)) {
    // A name is listed once, however often it is set.
    if (rt::eq(n, list_name)) return session;
  }
  // A transaction's first level starts with the shared empty list.
  if (get(level, level::kSetLocal).same(f_u_shared_empty())) put(level, level::kSetLocal, Value::list());
  rt::r_append(get(level, level::kSetLocal), list_name);
  return session;
}

Value f_dm_end_locals(const Value& session) {
  const Value& first = txn_level(session);
  const rt::ValueList& names = list_items(first, level::kSetLocal);
  if (names.empty()) return f_u_shared_empty();  // read only by its callers
  // The changes are made in a copy because f_dm_restore_gucs still needs the live list to find the
  // values in force before.
  Value copy = copy_pairs(get(session, sess::kSettings));
  const Value& saved = get(first, level::kSavedSettings);
  for (const Value& name : names) {
    const Value* saved_pair = nullptr;
    for (const Value& p : record_items(saved)) {
      if (rt::eq(get(p, setting_pair::kName), name)) saved_pair = &p;
    }
    rt::ValueList& items = copy.items();
    size_t at = items.size();
    for (size_t i = 0; i < items.size(); ++i) {
      if (rt::eq(get(items[i], setting_pair::kName), name)) at = i;
    }
    // A setting that had a value at the start of the transaction gets that value back; one that
    // had none loses its pair and returns to the default. With work_mem at 8MB beforehand, a local
    // 64MB ends as 8MB; with no earlier value it ends as 4MB, the table's default.
    if (saved_pair != nullptr) {
      Value pair = Value::list({name, get(*saved_pair, setting_pair::kValue)});
      if (at < items.size()) {
        items[at] = pair;
      } else {
        items.push_back(pair);
      }
    } else if (at < items.size()) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return f_dm_restore_gucs(session, copy);
}

// Reads digits, optional spaces and an optional unit, with milliseconds as the default. -1 stands
// for all bad input: no leading digit, which includes a sign, an unknown unit, or a result above
// the limit.
int64_t f_dm_timeout_ms(const Value& text) {
  if (!text.is_text()) return -1;
  std::string_view t = trim(text.text_view());
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits == 0 || digits > 12) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < digits; ++i) n = n * 10 + (t[i] - '0');
  std::string unit = lower(trim(t.substr(digits)));
  int64_t ms = 0;
  if (unit.empty() || unit == "ms") {
    ms = n;
  } else if (unit == "us") {
    // Rounds to the nearest millisecond: 1499us gives 1 and 1500us gives 2.
    ms = (n + 500) / 1000;
  } else if (unit == "s") {
    ms = n * 1000;
  } else if (unit == "min") {
    ms = n * 60000;
  } else if (unit == "h") {
    ms = n * 3600000;
  } else if (unit == "d") {
    ms = n * 86400000;
  } else {
    return -1;
  }
  return ms > expr_limits::kTimeoutMaxMs ? -1 : ms;
}

// Gathers the three defaults of a new transaction in one pass over the session's list, where three
// calls of guc_value would scan it three times. The two must agree on which pair wins.
TxnDefaults f_dm_txn_defaults(const Value& session) {
  // Looked up once per process; the pointers stay valid because kRows is never destroyed or moved.
  // The order here fixes the indexes used below: isolation, read-only, deferrable.
  static const std::array<const Row*, 3> rows = {find_row("default_transaction_isolation"),
                                                 find_row("default_transaction_read_only"),
                                                 find_row("default_transaction_deferrable")};
  // The first pair of each name, as guc_value finds it.
  std::array<const Value*, 3> found = {};
  for (const Value& pair : settings_of(session)) {
    const Value& n = get(pair, setting_pair::kName);
    if (!n.is_text()) continue;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!found[i] && n.text_view() == rows[i]->display) found[i] = &get(pair, setting_pair::kValue);
    }
  }
  // A setting the session never stored takes the table's default, as in guc_value.
  auto value = [&](size_t i) { return found[i] ? *found[i] : row_index().fallbacks[row_number(*rows[i])]; };
  auto on = [&](size_t i) {
    Value v = value(i);
    return v.is_text() && v.text_view() == "on";
  };
  return {value(0), on(1), on(2)};
}

}  // namespace pg_library
