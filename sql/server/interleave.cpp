// Statements that may run while another session's statement is paused at a
// cancellation probe (value/statement_cancel.h), and the run that serves
// them there.
//
// A paused statement holds references into the state: the lists it walks,
// the tree nodes on its descent path, its context and its session. So only
// a statement that changes none of them may run in the pause, and only a
// statement of the same kind may be paused: one SELECT, over plain tables,
// materialized views and views of such reads, calling only the built-in
// functions of kCalls, none of them a name a routine of the database's
// users has too (the paused one may call those routines: the statements
// they run hold pauses but for their reads, f_dm_execute_in_routine), in a
// database whose users made no policy or extension and no type whose
// definition names a routine of theirs;
// sent as a simple-protocol Query, or as one extended-protocol exchange
// (Parse, Bind, Describe, Execute, Sync) whose every statement is such a
// SELECT, parameters allowed. The session that sends it to run in a pause
// is idle in read committed, or between the Flush and the Sync of such an
// exchange, with no temporary table that its end would drop or empty; the
// session whose statement is paused is idle, or in a read committed or
// repeatable read block (or an exchange's transaction): what that block
// wrote, defined, locked and opened is its session's own, and a statement
// run in its pause sees none of its uncommitted versions, as it sees no
// running transaction's.
//
// Such a statement writes its own session record, the step's slots
// (output, clock, entropy, random state) and the parse and shape caches;
// f_sv_run_in_pause sets those slots aside and gives it caches of its own
// (compiled regular expressions too), and puts them all back after, so the
// paused statement finds the state as it left it. The checks here are
// lexical and err towards refusing: a text they cannot place waits for the
// paused step.
//
// A transaction block of only such reads may run in a pause as well: its
// BEGIN (read committed, read only or read write), the reads inside it, and
// its COMMIT or ROLLBACK, while the block holds no transaction id, write,
// savepoint, cursor, notification or deferred event and the database holds
// no advisory lock, row lock or serializable record. Such a block writes
// only its own session record (its portals among it); its end settles no
// transaction and walks none of the database's lists.
//
// A statement that writes may be paused as well, but never runs in a
// pause: one INSERT, UPDATE or DELETE of a plain table (plain_write), whose
// triggers and the routines its rows call run where it holds pauses, or a
// TRUNCATE of one in a database where writing a row runs no routine or
// trigger (plain_truncate). It pauses only
// between its rows (rt::pause_point), and its commit only in its journal
// note and its vacuum (rt::PauseOnlyProbe); a read in its pauses sees none
// of its rows until its transaction has ended, as for any running one.
// CREATE INDEX pauses while it builds the index aside, DROP TABLE in its
// commit, and one ALTER TABLE action that checks or rewrites a table's rows
// while it works on the table's new catalogue version (plain_alter_table);
// CREATE and REFRESH MATERIALIZED VIEW while their query runs. Each of
// these may come as a Query or as an extended-protocol exchange of it alone.
//
// A new connection's start-up may run in a pause too, when the session list
// has room for it: the paused statement's references into the list stay
// where they were, and a start-up that fails takes its session out of the
// same list again.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/expressions/expressions.h"
#include "sql/server/internal/wire.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A character that may go on an operator, looked up in a table: a text of
// megabytes is read a character at a time.
bool operator_char(char c) {
  static constexpr auto kTable = [] {
    std::array<bool, 256> t{};
    for (char k : std::string_view("<>=!~@#%^&|`?+-*/")) t[static_cast<unsigned char>(k)] = true;
    return t;
  }();
  return kTable[static_cast<unsigned char>(c)];
}

// Built-in functions that compute from their arguments alone, and the
// words that may stand before a parenthesis without naming a call.
constexpr std::string_view kCalls[] = {
    "count", "sum", "min", "max", "avg", "abs", "coalesce", "nullif", "greatest", "least", "length", "lower",
    "upper", "mod", "generate_series", "array_agg", "string_agg", "bool_and", "bool_or", "every", "round",
    "trunc", "floor", "ceil", "ceiling", "sign", "sqrt", "power", "substr", "replace", "concat", "concat_ws",
    "strpos", "left", "right", "btrim", "ltrim", "rtrim", "repeat", "reverse", "split_part", "md5",
    "char_length", "octet_length", "array_length", "cardinality", "date_trunc", "date_part", "json_agg",
    "jsonb_agg", "json_object_agg", "jsonb_object_agg", "json_build_object", "jsonb_build_object",
    "json_build_array", "jsonb_build_array", "to_json", "to_jsonb", "array_to_string", "string_to_array", "lpad",
    "rpad", "initcap", "translate", "to_char", "chr", "ascii", "starts_with", "exp", "ln", "log", "regexp_replace",
    "regexp_match", "regexp_matches", "regexp_like", "regexp_count", "regexp_split_to_array", "regexp_split_to_table",
    "now", "statement_timestamp", "transaction_timestamp", "extract"};
constexpr std::string_view kParenWords[] = {"select", "from",     "where",  "in",     "and",    "or",
                                            "not",    "on",       "as",     "exists", "any",    "all",
                                            "union",  "join",     "using",  "by",     "having", "distinct",
                                            "except", "intersect", "when",  "then",   "else",   "between",
                                            "filter", "lateral"};
// The types a cast may name: built-in scalars, whose casts read nothing.
constexpr std::string_view kCastTypes[] = {"int",     "int2",   "int4",  "int8",   "integer", "smallint", "bigint",
                                           "numeric", "real",   "float4", "float8", "text",   "varchar",  "bool",
                                           "boolean", "date",   "uuid",  "bytea",  "interval", "timestamp",
                                           "timestamptz", "time", "json", "jsonb"};
// Words that make a SELECT write, lock, or read outside plain tables.
constexpr std::string_view kRefused[] = {"into", "for", "with", "lock", "tablesample", "only", "information_schema"};
// The words of a statement that writes: a SELECT under WITH holds none.
constexpr std::string_view kWriteWords[] = {"insert", "update", "delete", "merge", "truncate", "copy", "returning"};
// Words before a string constant that make it no typed constant: a
// pattern's (LIKE, ILIKE, SIMILAR TO, ESCAPE). A statement run in a pause
// keeps its compiled regular expressions apart (RegexCacheAside).
constexpr std::string_view kPatternWords[] = {"like", "ilike", "to", "escape"};

template <size_t N>
bool among(const std::string_view (&words)[N], std::string_view w) {
  for (std::string_view k : words) {
    if (k == w) return true;
  }
  return false;
}

// The words of the text, lower-cased, when every token is a plain word, a
// quoted name, a number, a simple string constant, one of the plain
// operators (||, and json's, among them) or, with `params`, a parameter $n,
// or a cast to one of kCastTypes; false otherwise (other casts, comments,
// dollar quotes).
// A quoted name is kept as written behind a '"', which no word has: it is
// never read as a keyword and names only what is spelt as it is (named). A
// quoted name that spells a refused or writing word, or a catalog's, is not
// plain.
bool plain_words(std::string_view t, std::vector<std::pair<std::string, bool>>& words, bool params = false) {
  auto next_token = [&t](size_t at) {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\t' || t[at] == '\r')) ++at;
    return at;
  };
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '"') {
      std::string w(1, '"'), folded;
      for (++i;; ++i) {
        if (i >= t.size()) return false;
        if (t[i] == '"' && (i + 1 >= t.size() || t[i + 1] != '"')) break;
        if (t[i] == '"') ++i;  // "" inside the name
        w.push_back(t[i]);
        folded.push_back(lower(t[i]));
      }
      ++i;
      if (folded.empty() || among(kRefused, folded) || among(kWriteWords, folded) || folded.rfind("pg_", 0) == 0) {
        return false;
      }
      const size_t next = next_token(i);
      if (next < t.size() && t[next] == '\'') return false;  // a typed constant
      words.emplace_back(std::move(w), next < t.size() && t[next] == '(');
    } else if (c == '$' && params && i + 1 < t.size() && is_digit(t[i + 1])) {
      ++i;
      while (i < t.size() && is_digit(t[i])) ++i;
      if (i < t.size() && (is_ident_char(t[i]) || t[i] == '$')) return false;
    } else if (is_ident_start(c)) {
      size_t from = i;
      while (i < t.size() && is_ident_char(t[i])) ++i;
      std::string w;
      for (size_t k = from; k < i; ++k) w.push_back(lower(t[k]));
      const size_t next = next_token(i);
      // A word before a string is a typed constant (date '…', e'…'),
      // but for the words that never name a type.
      if (next < t.size() && t[next] == '\'' && !among(kParenWords, w) && !among(kPatternWords, w) && w != "values" &&
          w != "returning") {
        return false;
      }
      words.emplace_back(std::move(w), next < t.size() && t[next] == '(');
    } else if (is_digit(c)) {
      while (i < t.size() && (is_digit(t[i]) || t[i] == '.')) ++i;
      if (i < t.size() && is_ident_start(t[i])) return false;
    } else if (c == '\'') {
      ++i;
      for (;;) {
        if (i >= t.size()) return false;
        if (t[i] == '\\') return false;
        if (t[i] == '\'') {
          if (i + 1 < t.size() && t[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else if (c == ':' && i + 1 < t.size() && t[i + 1] == ':') {
      // A cast to one of the built-in scalar types, or to a plain array of
      // one ([]), without a modifier.
      i = next_token(i + 2);
      size_t from = i;
      while (i < t.size() && is_ident_char(t[i])) ++i;
      std::string w;
      for (size_t k = from; k < i; ++k) w.push_back(lower(t[k]));
      if (from == i || !is_ident_start(t[from]) || !among(kCastTypes, w)) return false;
      size_t next = next_token(i);
      if (next + 1 < t.size() && t[next] == '[' && t[next + 1] == ']') {
        i = next + 2;
        next = next_token(i);
      }
      if (next < t.size() && (t[next] == '(' || t[next] == '[' || t[next] == '.')) return false;
    } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
      return false;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      return false;
    } else if (c == '~' || (c == '!' && i + 1 < t.size() && t[i + 1] == '~')) {
      // ~, ~*, !~, !~*: the regular expression matches, nothing longer.
      i += c == '!' ? 2 : 1;
      if (i < t.size() && t[i] == '*') ++i;
      if (i < t.size() && operator_char(t[i])) return false;
    } else if ((c == '-' || c == '#' || c == '@') && i + 1 < t.size() && t[i + 1] == '>') {
      // The json operators ->, ->>, #>, #>>, @>: nothing longer.
      i += 2;
      if (c != '@' && i < t.size() && t[i] == '>') ++i;
      if (i < t.size() && operator_char(t[i])) return false;
    } else if ((c == '<' && i + 1 < t.size() && t[i + 1] == '@') || c == '?') {
      // <@, and ?, ?|, ?&: containment and the keys of a jsonb value.
      i += c == '?' ? 1 : 2;
      if (c == '?' && i < t.size() && (t[i] == '|' || t[i] == '&')) ++i;
      if (i < t.size() && operator_char(t[i])) return false;
    } else if (c == '<' || c == '>' || c == '!') {
      // <, >, <=, >=, <>, !=: nothing longer.
      ++i;
      if (i < t.size() && (t[i] == '=' || (c == '<' && t[i] == '>'))) ++i;
      if (i < t.size() && operator_char(t[i])) return false;
      if (c == '!' && t[i - 1] == '!') return false;
    } else if (c == '|' && i + 1 < t.size() && t[i + 1] == '|') {
      // ||, nothing longer.
      i += 2;
      if (i < t.size() && operator_char(t[i])) return false;
    } else if (c == '.' && i + 1 < t.size() && t[i + 1] == '*') {
      // t.*: every column of t, nothing longer.
      i += 2;
      if (i < t.size() && operator_char(t[i])) return false;
    } else if (c == '=' || c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '(' || c == ')' ||
               c == ',' || c == '.' || c == '[' || c == ']') {
      // [ and ]: an ARRAY[...] of values, or an element of an array.
      ++i;
      if (c != '(' && c != ')' && c != ',' && c != '[' && c != ']' && i < t.size() && operator_char(t[i])) {
        return false;
      }
    } else if (c == ';') {
      // Only a last one.
      for (size_t k = i + 1; k < t.size(); ++k) {
        if (t[k] != ' ' && t[k] != '\n' && t[k] != '\t' && t[k] != '\r') return false;
      }
      i = t.size();
    } else {
      return false;
    }
  }
  return true;
}

// A text read once by plain_words for the several judges of a step's text.
struct PlainText {
  PlainText(std::string_view t, bool params) : text(t), plain(plain_words(t, words, params)) {}
  std::string_view text;
  std::vector<std::pair<std::string, bool>> words;
  bool plain;
  const std::string& first() const { return words.front().first; }
};

bool empty_list(const Value& record, size_t slot) {
  const Value& v = late_slot(record, slot);
  return v.is_null() || (v.is_list() && v.items().empty());
}

// Whether the setting is unset or has the value a new session starts with.
bool setting_is(const Value& session, std::string_view name, std::string_view standard) {
  Value v = guc_value(session, name);
  return v.is_null() || (v.is_text() && v.text_view() == standard);
}

// Whether the session is between statements with nothing of a transaction,
// a copy, a wait or an unsent answer about it.
bool idle(const Value& session) {
  const Value& phase = get(session, sess::kPhase);
  if (!phase.is_text() || phase.text_view() != "ready") return false;
  if (f_mv_in_txn(session) || rt::truth(get(session, sess::kBlock)) || rt::truth(get(session, sess::kFailed)) ||
      rt::truth(get(session, sess::kSkipToSync)) || !get(session, sess::kWait).is_null()) {
    return false;
  }
  if (wire::buffer_of(get(session, sess::kInput)).size() != 0 || outbox_size(session) != 0) return false;
  return empty_list(session, sess::kDeferredEvents) && empty_list(session, sess::kPortals);
}

// Whether the session is between statements of a read committed block
// (or, with `implicit`, of the transaction an extended-protocol exchange
// began and its Sync will end) that has done nothing its end would have
// to settle: no transaction id, write, savepoint, cursor, notification,
// deferred event or definition. A failed block passes only with
// `failed_too`.
bool read_txn(const Value& session, bool failed_too, bool implicit) {
  const Value& phase = get(session, sess::kPhase);
  if (!phase.is_text() || phase.text_view() != "ready") return false;
  if (!f_mv_in_txn(session) || rt::truth(get(session, sess::kBlock)) == implicit ||
      rt::truth(get(session, sess::kImplicit)) != implicit) {
    return false;
  }
  if ((!failed_too && rt::truth(get(session, sess::kFailed))) || rt::truth(get(session, sess::kSkipToSync)) ||
      !get(session, sess::kWait).is_null() || rt::truth(get(session, sess::kCatalogueChanged))) {
    return false;
  }
  const Value& isolation = get(session, sess::kIsolation);
  if (!isolation.is_text() || isolation.text_view() != "read committed" ||
      !get(session, sess::kSerializable).is_null()) {
    return false;
  }
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  if (levels.size() != 1 || int_at(levels[0], level::kXid) != 0 || !empty_list(levels[0], level::kReleased)) {
    return false;
  }
  if (wire::buffer_of(get(session, sess::kInput)).size() != 0 || outbox_size(session) != 0) return false;
  // Its portals, the unnamed one of a read over the extended protocol
  // among them, are its session's own: its end drops them.
  for (size_t slot : {sess::kOwnXids, sess::kWriteLog, sess::kNotifications, sess::kDeferredEvents, sess::kCursors}) {
    if (!empty_list(session, slot)) return false;
  }
  return true;
}

// Whether the session is between statements of a block whose next plain
// read may be paused: a read committed or repeatable read block (or the
// transaction an extended-protocol exchange began and left for its Sync),
// not failed. What it wrote, defined, locked or opened, its temporary
// relations among them, stays its own: a statement run in the pause skips
// the block's uncommitted versions, of rows and of catalogue records alike
// (as it does between the block's statements), takes no lock and walks no
// list of another session. The judges of what may pause read every catalogue
// record, the block's own among them.
bool pausable_block(const Value& session) {
  const Value& phase = get(session, sess::kPhase);
  if (!phase.is_text() || phase.text_view() != "ready") return false;
  if (!f_mv_in_txn(session) || rt::truth(get(session, sess::kBlock)) == rt::truth(get(session, sess::kImplicit)) ||
      rt::truth(get(session, sess::kFailed)) || rt::truth(get(session, sess::kSkipToSync)) ||
      !get(session, sess::kWait).is_null()) {
    return false;
  }
  const Value& isolation = get(session, sess::kIsolation);
  if (!isolation.is_text() ||
      (isolation.text_view() != "read committed" && isolation.text_view() != "repeatable read") ||
      !get(session, sess::kSerializable).is_null()) {
    return false;
  }
  return wire::buffer_of(get(session, sess::kInput)).size() == 0 && outbox_size(session) == 0;
}

// Whether the end of a transaction of the session leaves its temporary
// relations, if it has any, as they are (f_dm_commit_temp): each keeps its
// rows at a commit, or deletes them and has none. Another session sees
// none of them, so a paused statement holds nothing of them; but a
// statement run in a pause must change nothing outside its session, and
// an ON COMMIT DROP or DELETE ROWS would take records out of the
// database's list or empty a table in place.
bool settled_temps(const Value& db, const Value& session) {
  const Value& schema = late_slot(session, sess::kTempNamespace);
  if (schema.is_null()) return true;
  if (db.is_null()) return false;
  for (const Value& r : list_items(db, db::kRelations)) {
    const Value& own = late_slot(r, rel::kTempNamespace);
    if (own.is_null() || !rt::eq(own, schema)) continue;
    const Value& action = late_slot(r, rel::kOnCommit);
    const char a = action.is_text() && !action.text_view().empty() ? action.text_view().front() : 'p';
    if (a != 'p' && !(a == 'd' && list_items(r, rel::kRows).empty())) return false;
  }
  return true;
}

// Whether the session's settings are those a new session starts with, as
// far as the checks here read them: its blocks begin in read committed. Its
// search_path is its own: a name resolves to the session's temporary
// relation or to the permanent one whatever the path says of the schemas
// (the path orders only those two), and the judges look at every relation
// and routine of a name.
bool standard_settings(const Value& session) {
  return setting_is(session, "default_transaction_isolation", "read committed");
}

// Whether the database holds nothing a transaction's end walks or
// rebuilds: advisory locks, row locks, serializable records.
bool nothing_to_release(const Value& db) {
  return empty_list(db, db::kAdvisoryLocks) && empty_list(db, db::kRowLocks) && empty_list(db, db::kSerializable);
}

bool names_routine(const Value& db, std::string_view word);

// Whether a text of the record, at any depth, names a routine of the
// database's users.
bool names_a_routine(const Value& db, const Value& record) {
  std::vector<const Value*> stack{&record};
  while (!stack.empty()) {
    const Value& v = *stack.back();
    stack.pop_back();
    if (v.is_text() && names_routine(db, v.text_view())) return true;
    if (!v.is_list()) continue;
    for (const Value& item : v.items()) {
      if (item.is_list() || item.is_text()) stack.push_back(&item);
    }
  }
  return false;
}

// Whether a read meets nothing of the database's users that runs more than
// the read does: no policy or extension, and types only of the kinds whose
// values a read takes as they are stored (enums, composites, domains,
// ranges and shells), whose definitions name no routine of the users (a
// cast to a domain runs its checks).
bool reads_built_ins(const Value& db) {
  if (db.is_null() || !empty_list(db, db::kPolicies) || !empty_list(db, db::kExtensions)) return false;
  const bool routines = !empty_list(db, db::kProcs);
  for (const Value& t : list_items(db, db::kTypes)) {
    const Value& kind = get(t, type::kKind);
    if (!kind.is_text() || kind.text_view().size() != 1 || std::string_view("ecdrp").find(kind.text_view()[0]) ==
                                                               std::string_view::npos) {
      return false;
    }
    if (routines && names_a_routine(db, get(t, type::kFields))) return false;
  }
  return true;
}

enum class TxnWord { kNone, kBegin, kEnd };

// The transaction word a text is, when it is one that may run in a pause:
// BEGIN [WORK | TRANSACTION] or START TRANSACTION, with the modes READ
// COMMITTED, READ ONLY, READ WRITE only; COMMIT, END, ROLLBACK or ABORT
// [WORK | TRANSACTION], without AND CHAIN.
TxnWord txn_word(const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.empty()) return TxnWord::kNone;
  for (const auto& w : words) {
    if (w.second) return TxnWord::kNone;
  }
  const std::string& first = words.front().first;
  if (first == "commit" || first == "end" || first == "rollback" || first == "abort") {
    if (words.size() == 1) return TxnWord::kEnd;
    const std::string& second = words[1].first;
    return words.size() == 2 && (second == "work" || second == "transaction") ? TxnWord::kEnd : TxnWord::kNone;
  }
  size_t at = 1;
  if (first == "start") {
    if (words.size() < 2 || words[1].first != "transaction") return TxnWord::kNone;
    at = 2;
  } else if (first == "begin") {
    if (words.size() > 1 && (words[1].first == "work" || words[1].first == "transaction")) at = 2;
  } else {
    return TxnWord::kNone;
  }
  // The modes, as word pairs; the commas between them are not kept.
  while (at < words.size()) {
    auto is = [&](size_t k, std::string_view w) { return k < words.size() && words[k].first == w; };
    if (is(at, "isolation") && is(at + 1, "level") && is(at + 2, "read") && is(at + 3, "committed")) {
      at += 4;
    } else if (is(at, "read") && (is(at + 1, "only") || is(at + 1, "write"))) {
      at += 2;
    } else {
      return TxnWord::kNone;
    }
  }
  return TxnWord::kBegin;
}

bool named(const Value& name, std::string_view word) {
  if (!name.is_text()) return false;
  if (word.starts_with('"')) return name.text_view() == word.substr(1);  // a quoted name, as written
  if (name.text_view().size() != word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (lower(name.text_view()[k]) != word[k]) return false;
  }
  return true;
}

// Whether a routine of the database's users, in any schema and whatever
// its arguments, is named as the word, one a running transaction makes or
// drops among them: a call of it may resolve to that routine.
bool names_routine(const Value& db, std::string_view word) {
  for (const Value& p : list_items(db, db::kProcs)) {
    if (named(get(p, proc::kName), word)) return true;
  }
  return false;
}

// Whether the relation is a materialized view, whose rows a read scans as
// a table's; a REFRESH fills a new version of it beside the one a read in
// its pauses sees.
bool materialized(const Value& r) {
  const Value& view = late_slot(r, rel::kView);
  return view.is_list() && named(get(view, view::kKind), "m");
}

// With `host`, the read to be paused: its calls may name the users'
// routines too (f_dm_execute_in_routine holds pauses in their writes).
bool plain_select(const Value& db, const PlainText& p, int depth = 0, bool host = false);

// The views a judge follows for a name of the judged text, those inside
// them counted: each name is followed anew. A view that takes more waits,
// a recursive one (its query names itself) among them.
constexpr int kViewsJudged = 64;
thread_local int views_left = 0;  // of a word of the judged text

// Whether the relation is a view whose query is a plain read, already
// parsed: a read of it binds its query as a subquery of its own, as the
// view's owner. A view opened from an image parses its query at its first
// read, which writes the parse into its record: that read must not run in
// a pause.
bool plain_view(const Value& db, const Value& r, int depth, bool host) {
  if (depth == 0) views_left = kViewsJudged;
  if (--views_left < 0) return false;
  const Value& view = late_slot(r, rel::kView);
  if (!view.is_list() || !named(get(view, view::kKind), "v") || get(view, view::kParsed).is_null()) return false;
  const Value& query = get(view, view::kQuery);
  return query.is_text() && plain_select(db, PlainText(query.text_view(), false), depth + 1, host);
}

// Whether the word names a relation that is not a plain table of rows, nor
// a materialized view or a plain view unless `tables_only`.
bool names_other_relation(const Value& db, std::string_view word, bool tables_only = false, int depth = 0,
                          bool host = false) {
  for (const Value& q : list_items(db, db::kSequences)) {
    if (named(get(q, seq::kName), word)) return true;
  }
  for (const Value& r : list_items(db, db::kRelations)) {
    if (!named(get(r, rel::kName), word)) continue;
    const Value& security = late_slot(r, rel::kRowSecurity);
    const bool view = !late_slot(r, rel::kView).is_null();
    if ((view && (tables_only || !(materialized(r) || plain_view(db, r, depth, host)))) ||
        !late_slot(r, rel::kPartition).is_null() ||
        !(security.is_null() || (security.is_bool() && !rt::truth(security)))) {
      return true;
    }
  }
  return false;
}

// Whether the word names a relation, and each it names is a plain table.
bool names_plain_table(const Value& db, std::string_view word) {
  bool table = false;
  for (const Value& r : list_items(db, db::kRelations)) table = table || named(get(r, rel::kName), word);
  return table && !names_other_relation(db, word, true);
}

// The text of a whole simple-protocol Query message and nothing after it.
bool query_text(std::string_view bytes, std::string_view& text) {
  if (bytes.size() < 6 || bytes[0] != 'Q') return false;
  uint64_t length = (uint64_t(uint8_t(bytes[1])) << 24) | (uint64_t(uint8_t(bytes[2])) << 16) |
                    (uint64_t(uint8_t(bytes[3])) << 8) | uint64_t(uint8_t(bytes[4]));
  if (length + 1 != bytes.size() || bytes.back() != '\0') return false;
  text = bytes.substr(5, bytes.size() - 6);
  return text.find('\0') == std::string_view::npos;
}

// One message of the extended protocol: its type and its body.
struct Message {
  char type;
  std::string_view body;
};

// The messages the bytes hold, when they are whole, one after another.
bool whole_messages(std::string_view bytes, std::vector<Message>& out) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 5) return false;
    uint64_t length = wire::u32_at(bytes, at + 1);
    if (length < 4 || length > bytes.size() - at - 1) return false;
    out.push_back({bytes[at], bytes.substr(at + 5, length - 4)});
    at += 1 + length;
  }
  return !out.empty();
}

// The C string at `at` of a body, moving past it.
bool body_cstr(std::string_view body, size_t& at, std::string_view& out) {
  size_t zero = body.find('\0', at);
  if (zero == std::string_view::npos) return false;
  out = body.substr(at, zero - at);
  at = zero + 1;
  return true;
}

// The text of the session's prepared statement of that name.
bool prepared_text(const Value& session, std::string_view name, std::string_view& text) {
  for (const Value& p : list_items(session, sess::kPrepared)) {
    const Value& n = get(p, prepared_slot::kName);
    if (!n.is_text() || n.text_view() != name) continue;
    const Value& t = get(p, prepared_slot::kText);
    if (!t.is_text()) return false;
    text = t.text_view();
    return true;
  }
  return false;
}

// The texts an extended-protocol exchange would parse or run, when the
// bytes are one: Parse, Bind, Describe, Execute and Flush messages ending
// in a Flush or in their one Sync, where each Bind names a statement
// parsed before it in the bytes or one the session holds (and no Parse of
// that name follows), and each Execute runs a portal bound before it in
// the bytes. Asked once the step of the bytes has begun, it answers as
// before: a statement the session held that a Bind names was not parsed
// again.
bool extended_texts(const Value& session, std::string_view bytes, std::vector<std::string_view>& texts) {
  std::vector<Message> messages;
  if (bytes.empty() || bytes[0] == 'Q' || !whole_messages(bytes, messages) ||
      (messages.back().type != 'S' && messages.back().type != 'H')) {
    return false;
  }
  std::vector<std::pair<std::string_view, std::string_view>> parsed;  // name, text
  std::vector<std::string_view> bound, portals;
  auto among_names = [](const std::vector<std::string_view>& names, std::string_view n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  for (size_t m = 0; m < messages.size(); ++m) {
    const Message& msg = messages[m];
    size_t at = 0;
    std::string_view name, other;
    switch (msg.type) {
      case 'P': {
        if (!body_cstr(msg.body, at, name) || !body_cstr(msg.body, at, other) || among_names(bound, name)) return false;
        for (const auto& p : parsed) {
          if (!name.empty() && p.first == name) return false;
        }
        parsed.emplace_back(name, other);
        texts.push_back(other);
        break;
      }
      case 'B': {
        if (!body_cstr(msg.body, at, other) || !body_cstr(msg.body, at, name)) return false;
        std::string_view text;
        bool found = false;
        for (auto p = parsed.rbegin(); p != parsed.rend() && !found; ++p) {
          if (p->first == name) {
            text = p->second;
            found = true;
          }
        }
        if (!found && !prepared_text(session, name, text)) return false;
        bound.push_back(name);
        portals.push_back(other);
        texts.push_back(text);
        break;
      }
      case 'D':
        if (msg.body.empty() || (msg.body[0] != 'S' && msg.body[0] != 'P')) return false;
        break;
      case 'E':
        if (!body_cstr(msg.body, at, name) || !among_names(portals, name)) return false;
        break;
      case 'H':
        break;
      case 'S':
        if (m + 1 != messages.size()) return false;
        break;
      default:
        return false;
    }
  }
  return !texts.empty();
}

// Whether the text is one plain SELECT over plain tables, materialized
// views and views of such reads, and the built-in functions of kCalls
// (parameters too, when `p` was read with them); `depth`: the views it is
// inside.
bool plain_select(const Value& db, const PlainText& p, int depth, bool host) {
  const auto& words = p.words;
  if (!p.plain || words.empty()) return false;
  // WITH and its queries come first; none of them writes.
  const bool with = p.first() == "with";
  if (!with && p.first() != "select") return false;
  for (size_t k = 0; k < words.size(); ++k) {
    const auto& [word, call] = words[k];
    if (with && among(kWriteWords, word)) return false;
    if ((among(kRefused, word) && !(with && k == 0)) || word.rfind("pg_", 0) == 0) return false;
    if (call && (host ? !among(kCalls, word) && !among(kParenWords, word) && !names_routine(db, word)
                      : (!among(kCalls, word) && !among(kParenWords, word)) || names_routine(db, word))) {
      return false;
    }
    if (!call && names_other_relation(db, word, false, depth, host)) return false;
  }
  return true;
}

// Whether a column default, a constraint (a CHECK, an index's expressions
// and predicate) of some table holds a word naming a routine: what a row
// write evaluates besides the statement's own expressions. Any text of those
// records counts, names of columns and constraints too.
bool routine_in_row_expressions(const Value& db) {
  for (const Value& r : list_items(db, db::kRelations)) {
    for (size_t slot : {rel::kColumns, rel::kConstraints}) {
      if (names_a_routine(db, get(r, slot))) return true;
    }
  }
  return false;
}

// Whether the database holds nothing a row write may run beside its own
// writes and those of its foreign keys' checks and actions, its users'
// types a read may meet aside (reads_built_ins): no trigger or event
// trigger, and no routine a default or constraint calls. A commit (where
// deferred triggers may run) and a TRUNCATE (which fires its triggers)
// pause only there.
bool writes_only_typed_rows(const Value& db) {
  return reads_built_ins(db) && empty_list(db, db::kTriggers) && empty_list(db, db::kEventTriggers) &&
         (empty_list(db, db::kProcs) || !routine_in_row_expressions(db));
}
// Where a definition that may pause (an index build, an ALTER TABLE that
// checks or rewrites rows, a DROP, a VACUUM, a materialized view's fill)
// runs nothing of the users' beside its own work: no event trigger, and no
// routine a default or constraint calls (a rewrite evaluates those); the
// users' types a read may meet, and triggers, which fire for row writes
// alone, are no matter.
bool definitions_alone(const Value& db) {
  return reads_built_ins(db) && empty_list(db, db::kEventTriggers) &&
         (empty_list(db, db::kProcs) || !routine_in_row_expressions(db));
}

// Whether a word of a statement's expressions is one a plain read may hold:
// none that locks or reads outside plain tables (and the views a plain read
// may read, unless `tables_only`), and a call only of a built-in of kCalls
// or of a word of `also`.
bool expression_word(const Value& db, const std::pair<std::string, bool>& w,
                     std::initializer_list<std::string_view> also, bool tables_only = false) {
  const auto& [word, call] = w;
  if (among(kRefused, word) || word.rfind("pg_", 0) == 0) return false;
  if (call) {
    const bool known = among(kCalls, word) || among(kParenWords, word) ||
                       std::find(also.begin(), also.end(), word) != also.end();
    return known && !names_routine(db, word);
  }
  return !names_other_relation(db, word, tables_only);
}

// Whether the text is one INSERT, UPDATE or DELETE of a plain table whose
// expressions are those a plain SELECT may hold, in a database whose users'
// types a read may meet (reads_built_ins). Such a statement may be paused
// between its rows (rt::pause_point); it never runs in a pause. Its
// triggers, and the routines its defaults and constraints call, run inside
// its statement and its rows, where it holds pauses (a write nested in them
// serves none), so a pause never meets one of them half done.
bool plain_write(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 3 || !reads_built_ins(db)) return false;
  const std::string& first = words[0].first;
  size_t target = 1;
  if (first == "insert" || first == "delete") {
    if (words[1].first != (first == "insert" ? "into" : "from")) return false;
    target = 2;
  } else if (first != "update") {
    return false;
  }
  if (words[target].second && first != "insert") return false;  // INSERT INTO t (columns)
  if (!names_plain_table(db, words[target].first)) return false;
  for (size_t k = 0; k < words.size(); ++k) {
    if ((k == 1 && first == "insert") || k == target) continue;
    if (!expression_word(db, words[k], {"values", "conflict"})) return false;
  }
  return true;
}

// Whether the text is a plain read of plain tables, as plain_select judges
// the read to be paused, ended by locking clauses alone: FOR UPDATE, NO KEY
// UPDATE, SHARE or KEY SHARE, each with OF plain tables and NOWAIT or SKIP
// LOCKED or without. Such a read may be paused: it locks its rows where it
// holds pauses, pausing between them (f_ex_lock_entries), and a read run in
// its pause takes no row lock. It never runs in a pause.
bool plain_locking_select(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.empty() || p.first() != "select" || !reads_built_ins(db)) return false;
  size_t lock = 0;
  while (lock < words.size() && words[lock].first != "for") ++lock;
  if (lock == words.size()) return false;
  auto is = [&](size_t k, std::string_view w) { return k < words.size() && !words[k].second && words[k].first == w; };
  for (size_t k = lock; k < words.size();) {
    if (!is(k, "for")) return false;
    ++k;
    if (is(k, "update") || is(k, "share")) {
      k += 1;
    } else if (is(k, "no") && is(k + 1, "key") && is(k + 2, "update")) {
      k += 3;
    } else if (is(k, "key") && is(k + 1, "share")) {
      k += 2;
    } else {
      return false;
    }
    if (is(k, "of")) {
      const size_t first = ++k;
      while (k < words.size() && !words[k].second && names_plain_table(db, words[k].first)) ++k;
      if (k == first) return false;
    }
    if (is(k, "nowait")) {
      k += 1;
    } else if (is(k, "skip") && is(k + 1, "locked")) {
      k += 2;
    }
  }
  PlainText read = p;
  read.words.resize(lock);
  return plain_select(db, read, 0, true);
}

// Where the string constant or quoted name that opens at `open` of a plain
// text closes (its last quote), or the text's end.
size_t string_end(std::string_view t, size_t open) {
  const char q = t[open];  // ' or ", a quoted name's
  size_t i = open + 1;
  for (; i < t.size() && !(t[i] == q && (i + 1 >= t.size() || t[i + 1] != q)); ++i) {
    if (t[i] == q) ++i;  // '' inside the string
  }
  return i;
}

// The pieces of the text between its commas outside parentheses and
// strings.
std::vector<std::string_view> top_level_pieces(std::string_view t) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\'' || t[i] == '"') {
      i = string_end(t, i);
    } else if (t[i] == '(') {
      ++depth;
    } else if (t[i] == ')') {
      --depth;
    } else if (t[i] == ',' && depth == 0) {
      pieces.push_back(t.substr(from, i - from));
      from = i + 1;
    }
  }
  pieces.push_back(t.substr(std::min(from, t.size())));
  return pieces;
}

// Where ALTER TABLE [IF EXISTS] [ONLY] name ends among the words, or 0.
size_t alter_table_prefix(const std::vector<std::pair<std::string, bool>>& words) {
  if (words.size() < 3 || words[0].first != "alter" || words[1].first != "table") return 0;
  size_t at = 2;
  if (at + 1 < words.size() && words[at].first == "if" && words[at + 1].first == "exists") at += 2;
  if (at < words.size() && words[at].first == "only") ++at;
  return at < words.size() && !words[at].second ? at + 1 : 0;
}

// Whether the text is an ALTER TABLE that plain_alter_table admits, of one
// action.
bool plain_alter_action(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  size_t at = p.plain ? alter_table_prefix(words) : 0;
  if (at == 0 || words.size() < at + 2 || !definitions_alone(db) || !names_plain_table(db, words[at - 1].first)) {
    return false;
  }
  auto is = [&](size_t k, std::string_view w) { return k < words.size() && words[k].first == w; };
  auto bare = [&](size_t k) { return k < words.size() && !words[k].second; };
  // The words of an expression, to the end of the text.
  auto expression = [&](size_t from, std::initializer_list<std::string_view> also) {
    for (size_t k = from; k < words.size(); ++k) {
      if (!expression_word(db, words[k], also, true)) return false;
    }
    return true;
  };
  if (is(at, "add")) {
    ++at;
    const bool constraint = is(at, "constraint");
    if (constraint) {
      if (!bare(at + 1)) return false;
      at += 2;
    }
    if (is(at, "check") && words[at].second) return expression(at + 1, {});
    if (is(at, "foreign") && is(at + 1, "key") && words[at + 1].second) {
      // The key's columns, the referenced plain table and its columns, the
      // actions and options: words, no call but the table's.
      for (size_t k = at + 2; k < words.size(); ++k) {
        if (is(k - 1, "references")) {
          if (!names_plain_table(db, words[k].first)) return false;
        } else if (!bare(k) || names_other_relation(db, words[k].first, true) || names_routine(db, words[k].first)) {
          return false;
        }
      }
      return true;
    }
    if (!constraint && !is(at, "primary") && !is(at, "key") && !is(at, "unique")) {
      // A column: its name, a built-in scalar or serial type, a default
      // and the constraints written on it. Its rows are filled with the
      // default, which may draw random values (the paused statement's
      // random state is set aside for a read in a pause).
      if (is(at, "column")) ++at;
      if (is(at, "if") && is(at + 1, "not") && is(at + 2, "exists")) at += 3;
      if (!bare(at) || at + 1 >= words.size()) return false;
      const auto& [type, modified] = words[at + 1];
      const bool serial = type == "serial" || type == "bigserial" || type == "smallserial";
      if (!(among(kCastTypes, type) || serial) || (modified && type != "numeric" && type != "varchar")) {
        return false;
      }
      return expression(at + 2, {"random", "gen_random_uuid"});
    }
    if (is(at, "primary") && bare(at) && is(at + 1, "key")) ++at;
    if (!(is(at, "key") || is(at, "unique")) || !words[at].second) return false;
    // The key's columns and nothing after them.
    for (size_t k = at + 1; k < words.size(); ++k) {
      if (!bare(k) || names_routine(db, words[k].first)) return false;
      for (std::string_view clause : {"using", "include", "with", "deferrable", "initially", "not", "nulls"}) {
        if (words[k].first == clause) return false;
      }
    }
    return true;
  }
  if (is(at, "drop")) {
    ++at;
    if (is(at, "column")) ++at;
    if (is(at, "if") && is(at + 1, "exists")) at += 2;
    return bare(at) && (words.size() == at + 1 || (words.size() == at + 2 && is(at + 1, "restrict")));
  }
  if (!is(at, "alter")) return false;
  ++at;
  if (is(at, "column")) ++at;
  if (!bare(at)) return false;
  ++at;
  if (is(at, "set") && is(at + 1, "not") && is(at + 2, "null")) return words.size() == at + 3;
  if (is(at, "set") && is(at + 1, "data")) at += 2;
  if (!is(at, "type") || at + 1 >= words.size()) return false;
  const auto& [type, modified] = words[at + 1];
  if (!among(kCastTypes, type) || (modified && type != "numeric" && type != "varchar")) return false;
  at += 2;
  return at == words.size() || (is(at, "using") && expression(at + 1, {}));
}

// Whether the text is ALTER TABLE [IF EXISTS] [ONLY] of one plain table
// with actions that read or rewrite its rows and nothing else:
//   ADD [CONSTRAINT name] CHECK (expression) | PRIMARY KEY (columns) |
//       UNIQUE (columns)
//   ADD [CONSTRAINT name] FOREIGN KEY (columns) REFERENCES table ...
//   ADD [COLUMN] [IF NOT EXISTS] column type [DEFAULT expression] ...
//   ALTER [COLUMN] column [SET DATA] TYPE type [USING expression]
//   ALTER [COLUMN] column SET NOT NULL
//   DROP [COLUMN] [IF EXISTS] column [RESTRICT]
// in a database where nothing but row writes runs. Every such action works
// on the table's new catalogue version, which no other session sees before
// the statement commits; it pauses only while its action runs
// (f_dm_alter_table). Several actions are judged each as the same ALTER
// TABLE of it alone: they all work on the table's one new version.
bool plain_alter_table(const Value& db, const PlainText& p) {
  // Any other text is not cut into pieces.
  if (!p.plain || alter_table_prefix(p.words) == 0) return false;
  const std::vector<std::string_view> pieces = top_level_pieces(p.text);
  if (pieces.size() == 1) return plain_alter_action(db, p);
  const PlainText first(pieces[0], false);
  const size_t named = first.plain ? alter_table_prefix(first.words) : 0;
  if (named == 0 || !plain_alter_action(db, first)) return false;
  std::string prefix;
  for (size_t k = 0; k < named; ++k) {
    const std::string& w = first.words[k].first;
    if (!w.starts_with('"')) {
      prefix += w + " ";
      continue;
    }
    // A quoted name, quoted again.
    prefix += '"';
    for (size_t c = 1; c < w.size(); ++c) prefix += w[c] == '"' ? std::string("\"\"") : std::string(1, w[c]);
    prefix += "\" ";
  }
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string text = prefix + std::string(pieces[i]);
    if (!plain_alter_action(db, PlainText(text, false))) return false;
  }
  return true;
}

// The step's slots a statement writes, set aside while another runs in a
// pause, and empty caches in place of the shared ones.
constexpr std::array<size_t, 12> kAsideSlots = {server::kOutput,        server::kClosed,     server::kClock,
                                                server::kEntropy,       server::kRandom,     server::kCatalogueChange,
                                                server::kTouchedSequences, server::kJournalRows, server::kParseCache,
                                                server::kShapeCache,    server::kLastShaped, server::kKeepsPlans};

class SlotsAside {
 public:
  explicit SlotsAside(const Value& state) : state_(state) {
    rt::ValueList& items = record_items(state_);
    if (items.size() <= server::kKeepsPlans) rt::fail_index_out_of_bounds();
    for (size_t i = 0; i < kAsideSlots.size(); ++i) kept_[i] = std::move(items[kAsideSlots[i]]);
    items[server::kOutput] = Value::list();
    items[server::kClosed] = Value::list();
    items[server::kTouchedSequences] = Value::list();
    items[server::kJournalRows] = Value::list();
    items[server::kParseCache] = Value::list();
    items[server::kShapeCache] = Value::list();
    items[server::kCatalogueChange] = Value::boolean(false);
    items[server::kKeepsPlans] = Value::boolean(false);
  }
  ~SlotsAside() {
    rt::ValueList& items = state_.items();
    for (size_t i = 0; i < kAsideSlots.size(); ++i) items[kAsideSlots[i]] = std::move(kept_[i]);
  }
  SlotsAside(const SlotsAside&) = delete;
  SlotsAside& operator=(const SlotsAside&) = delete;

 private:
  Value state_;
  std::array<Value, kAsideSlots.size()> kept_;
};

}  // namespace

bool f_sv_pausable_session(const Value& session) {
  return !session.is_null() && (idle(session) || pausable_block(session)) && standard_settings(session);
}

namespace {

// Whether every text the exchange's Parse messages carry is a plain read,
// or with `writes` (the exchange to be paused) a plain read, its calls of
// the users' routines among them, or a plain write, in a database whose
// users' types a read may meet (reads_built_ins).
bool plain_exchange(const Value& db, const Value& session, std::string_view bytes, bool writes) {
  std::vector<std::string_view> texts;
  if (!reads_built_ins(db) || !extended_texts(session, bytes, texts)) return false;
  for (std::string_view t : texts) {
    const PlainText p(t, true);
    if (!plain_select(db, p, 0, writes) && !(writes && (plain_write(db, p) || plain_locking_select(db, p)))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool f_sv_pausable_text(const Value& state, const Value& session, std::string_view bytes) {
  if (session.is_null()) return false;
  Value db = f_sv_db(state, get(session, sess::kDatabase));
  std::string_view text;
  if (query_text(bytes, text)) return reads_built_ins(db) && plain_select(db, PlainText(text, false));
  return plain_exchange(db, session, bytes, false);
}

namespace {

// Whether the text is TRUNCATE [TABLE] of one plain table and nothing
// else, in a database where a row write runs nothing but itself
// (writes_only_typed_rows). It ends the table's rows as a DELETE of them all
// would, and pauses between them as that DELETE does.
bool plain_truncate(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.empty() || p.first() != "truncate" || !writes_only_typed_rows(db)) {
    return false;
  }
  const size_t at = words.size() > 1 && words[1].first == "table" ? 2 : 1;
  if (words.size() != at + 1 || words[at].second) return false;
  // Several tables, a qualified name or a table's descendants.
  if (p.text.find_first_of(",.*") != std::string_view::npos) return false;
  return names_plain_table(db, words[at].first);
}

// Where the parenthesis at `open` of a plain text closes, or npos.
size_t closing_paren(std::string_view t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (t[i] == '\'' || t[i] == '"') {
      i = string_end(t, i);
    } else if (t[i] == '(') {
      ++depth;
    } else if (t[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether words[from...] are TO STDOUT and at most the options that take
// no string (FORMAT, HEADER, the words of the older syntax).
bool to_stdout(const std::vector<std::pair<std::string, bool>>& words, size_t from) {
  if (from + 1 >= words.size() || words[from].first != "to" || words[from + 1].first != "stdout") return false;
  static constexpr std::string_view kOptions[] = {"with", "format", "csv", "text", "binary", "header",
                                                  "true", "false", "on", "off"};
  for (size_t k = from + 2; k < words.size(); ++k) {
    const auto& [word, call] = words[k];
    if (!among(kOptions, word) || (call && word != "with")) return false;
  }
  return true;
}

// Whether the text is COPY of one plain table [(columns)], or of a plain
// read in parentheses, TO STDOUT with such options, in a database whose
// users' types a read may meet (reads_built_ins): a read, whose rows go out
// as it encodes them (SendingRows).
bool plain_copy_out(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 3 || p.first() != "copy" || !reads_built_ins(db)) return false;
  const size_t start = p.text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || p.text.size() - start < 4 || lower(p.text[start]) != 'c') return false;
  const size_t open = p.text.find_first_not_of(" \t\r\n", start + 4);
  if (open != std::string_view::npos && p.text[open] == '(') {
    const size_t close = closing_paren(p.text, open);
    if (close == std::string_view::npos ||
        !plain_select(db, PlainText(p.text.substr(open + 1, close - open - 1), false))) {
      return false;
    }
    const PlainText rest(p.text.substr(close + 1), false);
    return rest.plain && to_stdout(rest.words, 0);
  }
  if (words.size() < 4 || !names_plain_table(db, words[1].first) || p.text.find('.') != std::string_view::npos) {
    return false;
  }
  size_t at = 2;
  if (words[1].second) {
    while (at < words.size() && words[at].first != "to" && !words[at].second) ++at;  // the columns
  }
  return to_stdout(words, at);
}

// Whether the text is DROP TABLE [IF EXISTS] of one plain table and nothing
// else, in such a database. The statement holds pauses; its commit pauses
// in its journal note and, its transaction ended, while it frees the
// table's rows and index trees.
bool plain_drop_table(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 3 || p.first() != "drop" || words[1].first != "table" ||
      !definitions_alone(db)) {
    return false;
  }
  size_t at = 2;
  if (words.size() > 4 && words[2].first == "if" && words[3].first == "exists") at = 4;
  if (words.size() != at + 1 || words[at].second || p.text.find_first_of(",.*") != std::string_view::npos) return false;
  return names_plain_table(db, words[at].first);
}

// Whether the text is DROP INDEX [IF EXISTS] of one index of a plain table,
// in such a database. It pauses in its commit, once the index's record is
// out of the catalogue (where a name no index has is asked about: the
// statement fails, or has ended it), while its tree is freed.
bool plain_drop_index(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 3 || p.first() != "drop" || words[1].first != "index" || !definitions_alone(db)) {
    return false;
  }
  size_t at = 2;
  if (words.size() > 4 && words[2].first == "if" && words[3].first == "exists") at = 4;
  if (words.size() != at + 1 || words[at].second || p.text.find_first_of(",.*") != std::string_view::npos) return false;
  for (const Value& r : list_items(db, db::kRelations)) {
    for (const Value& c : list_items(r, rel::kConstraints)) {
      if (named(get(c, cons::kName), words[at].first)) {
        return names_plain_table(db, rt::r_text(get(r, rel::kName)).text_view());
      }
    }
  }
  return true;
}

// Whether the text is VACUUM [VERBOSE] [ANALYZE] [table] of plain tables,
// in such a database. It frees the dead versions of each table as a
// commit's vacuum does, which may pause (f_dm_vacuum).
bool plain_vacuum(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.empty() || p.first() != "vacuum" || !definitions_alone(db) ||
      p.text.find_first_of(",.*(") != std::string_view::npos) {
    return false;
  }
  size_t at = 1;
  while (at < words.size() && (words[at].first == "verbose" || words[at].first == "analyze")) ++at;
  return at == words.size() || (at + 1 == words.size() && names_plain_table(db, words[at].first));
}

// Whether the text is CREATE [UNIQUE] INDEX [IF NOT EXISTS] [name] ON table
// [USING btree] (column [ASC | DESC] [NULLS FIRST | LAST], ...) of a plain
// table, in a database where nothing but row writes runs. It pauses only
// while it builds the index aside, the catalogue not yet changed
// (f_dm_create_index).
bool plain_create_index(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 5 || p.first() != "create" || !definitions_alone(db)) {
    return false;
  }
  size_t at = 1;
  if (words[at].first == "unique") ++at;
  if (words[at].first != "index") return false;
  ++at;
  if (at + 2 < words.size() && words[at].first == "if" && words[at + 1].first == "not" &&
      words[at + 2].first == "exists") {
    at += 3;
  }
  if (at < words.size() && words[at].first != "on" && !words[at].second) ++at;  // the index's name
  if (at + 1 >= words.size() || words[at].first != "on") return false;
  const auto& [table, table_call] = words[at + 1];
  if (!names_plain_table(db, table)) return false;
  at += 2;
  if (!table_call) {
    if (at + 1 >= words.size() || words[at].first != "using" || words[at + 1].first != "btree" ||
        !words[at + 1].second) {
      return false;
    }
    at += 2;
  }
  // The key columns: no call, no clause after the list.
  for (; at < words.size(); ++at) {
    const auto& [word, call] = words[at];
    if (call || names_routine(db, word)) return false;
    for (std::string_view clause : {"where", "include", "with", "tablespace"}) {
      if (word == clause) return false;
    }
  }
  return true;
}

// Where the first AS outside parentheses and strings of a plain text
// ends, or npos.
size_t after_top_level_as(std::string_view t) {
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      i = string_end(t, i);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (is_ident_start(c)) {
      const size_t from = i;
      while (i + 1 < t.size() && is_ident_char(t[i + 1])) ++i;
      if (depth == 0 && i == from + 1 && lower(t[from]) == 'a' && lower(t[i]) == 's') return i + 1;
    } else if (is_digit(c)) {
      while (i + 1 < t.size() && (is_ident_char(t[i + 1]) || t[i + 1] == '.')) ++i;
    }
  }
  return std::string_view::npos;
}

// Whether the text is CREATE MATERIALIZED VIEW [IF NOT EXISTS] name
// [(columns)] AS a plain read, or REFRESH MATERIALIZED VIEW of views whose
// stored queries are plain reads, in a database where nothing but row
// writes runs. It pauses only while its query runs and its rows go into
// the view's new version, which no other session sees before the commit
// (f_dm_create_view, f_dm_refresh).
bool plain_materialized_view(const Value& db, const PlainText& p) {
  const auto& words = p.words;
  if (!p.plain || words.size() < 4 || words[1].first != "materialized" || words[2].first != "view" ||
      !definitions_alone(db)) {
    return false;
  }
  if (p.first() == "refresh") {
    if (words.size() != 4 || words[3].second) return false;
    bool found = false;
    for (const Value& r : list_items(db, db::kRelations)) {
      if (!named(get(r, rel::kName), words[3].first)) continue;
      const Value& view = late_slot(r, rel::kView);
      if (!view.is_list()) return false;
      const Value& query = get(view, view::kQuery);
      if (!query.is_text() || !plain_select(db, PlainText(query.text_view(), false))) return false;
      found = true;
    }
    return found;
  }
  const size_t as = after_top_level_as(p.text);
  return p.first() == "create" && as != std::string_view::npos &&
         plain_select(db, PlainText(p.text.substr(as), false));
}

// Whether the text is EXPLAIN [ANALYZE] [VERBOSE] or EXPLAIN (options) of
// a plain read, in a database whose users' types a read may meet: with
// ANALYZE it runs the read.
bool plain_explain(const Value& db, const PlainText& p) {
  if (!p.plain || p.words.size() < 2 || p.first() != "explain" || !reads_built_ins(db)) return false;
  std::string_view t = p.text;
  size_t at = t.find_first_not_of(" \t\r\n");
  at += 7;  // past EXPLAIN
  for (;;) {
    at = t.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) return false;
    if (t[at] == '(') {
      const size_t close = closing_paren(t, at);
      if (close == std::string_view::npos) return false;
      at = close + 1;
      continue;
    }
    size_t end = at;
    while (end < t.size() && is_ident_char(t[end])) ++end;
    std::string word;
    for (size_t k = at; k < end; ++k) word.push_back(lower(t[k]));
    if (word != "analyze" && word != "analyse" && word != "verbose") break;
    at = end;
  }
  return plain_select(db, PlainText(t.substr(at), false));
}

}  // namespace

bool f_sv_pausable_commit(const Value& state, const Value& session) {
  return !session.is_null() && writes_only_typed_rows(f_sv_db(state, get(session, sess::kDatabase)));
}

bool f_sv_pausable_copy_end(const Value& state, const Value& session, std::string_view bytes) {
  // The step's bytes may begin inside a CopyData message; they end in a
  // CopyDone.
  if (!bytes.ends_with(std::string_view("c\0\0\0\4", 5))) return false;
  if (session.is_null() || bool_at(session, sess::kBlock) || !standard_settings(session)) return false;
  const Value& copy = get(session, sess::kCopyIn);
  if (!copy.is_list()) return false;
  // Statements after the COPY would run in the step.
  const Value& continuation = get(copy, copy_in::kContinuation);
  if (!continuation.is_list() ||
      int_at(continuation, continuation_slot::kIndex) <
          static_cast<int64_t>(list_items(continuation, continuation_slot::kStatements).size())) {
    return false;
  }
  return f_sv_pausable_commit(state, session);
}

namespace {

// Whether the text is one statement, other than a plain read or write, that
// may be paused where it probes.
bool pausable_other(const Value& db, const PlainText& p) {
  return plain_truncate(db, p) || plain_create_index(db, p) || plain_drop_table(db, p) || plain_copy_out(db, p) ||
         plain_alter_table(db, p) || plain_materialized_view(db, p) || plain_explain(db, p) ||
         plain_drop_index(db, p) || plain_vacuum(db, p);
}

// Whether the bytes are an extended-protocol exchange of one such statement
// alone (parsed, bound and run once, or bound from one the session holds),
// without parameters: the same statement as a simple-protocol Query of it.
bool pausable_other_exchange(const Value& db, const Value& session, std::string_view bytes) {
  std::vector<std::string_view> texts;
  if (!extended_texts(session, bytes, texts) || texts.empty()) return false;
  for (std::string_view t : texts) {
    if (t != texts.front()) return false;
  }
  return pausable_other(db, PlainText(texts.front(), false));
}

// Whether the text is DO [LANGUAGE plpgsql] with its body as one string
// constant ('...' or $tag$...$tag$), in either order, whose body ends no
// transaction (no COMMIT or ROLLBACK word anywhere in it), in a database
// whose users' types a read may meet. Its statements run as a routine's
// do (f_dm_execute_in_routine): its reads pause, its writes and
// definitions hold pauses to their ends.
bool plain_do(const Value& db, std::string_view t) {
  if (!reads_built_ins(db)) return false;
  size_t at = 0;
  auto skip = [&] {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\t' || t[at] == '\r')) ++at;
  };
  auto word = [&] {
    skip();
    std::string w;
    while (at < t.size() && is_ident_char(t[at])) w.push_back(lower(t[at++]));
    return w;
  };
  if (word() != "do") return false;
  bool language = false, body_read = false;
  std::string_view body;
  for (;;) {
    skip();
    if (at >= t.size() || t[at] == ';') break;
    if (t[at] == '\'' && !body_read) {
      const size_t from = ++at;
      for (;; ++at) {
        if (at >= t.size() || t[at] == '\\') return false;
        if (t[at] != '\'') continue;
        if (at + 1 < t.size() && t[at + 1] == '\'') {
          ++at;
          continue;
        }
        break;
      }
      body = t.substr(from, at - from);
      ++at;
      body_read = true;
    } else if (t[at] == '$' && !body_read) {
      const size_t close = t.find('$', at + 1);
      if (close == std::string_view::npos) return false;
      for (size_t k = at + 1; k < close; ++k) {
        if (!is_ident_char(t[k])) return false;
      }
      const std::string_view tag = t.substr(at, close - at + 1);
      const size_t end = t.find(tag, close + 1);
      if (end == std::string_view::npos) return false;
      body = t.substr(close + 1, end - close - 1);
      at = end + tag.size();
      body_read = true;
    } else if (!language && word() == "language" && word() == "plpgsql") {
      language = true;
    } else {
      return false;
    }
  }
  for (size_t k = at; k < t.size(); ++k) {
    if (t[k] != ';' && t[k] != ' ' && t[k] != '\n' && t[k] != '\t' && t[k] != '\r') return false;
  }
  if (!body_read) return false;
  for (size_t k = 0; k < body.size();) {
    if (!is_ident_start(body[k])) {
      ++k;
      continue;
    }
    std::string w;
    while (k < body.size() && is_ident_char(body[k])) w.push_back(lower(body[k++]));
    if (w == "commit" || w == "rollback") return false;
  }
  return true;
}

}  // namespace

bool f_sv_pausable_statement(const Value& state, const Value& session, std::string_view bytes) {
  if (session.is_null()) return false;
  Value db = f_sv_db(state, get(session, sess::kDatabase));
  std::string_view text;
  // A COMMIT probes only in its journal note and its vacuum, which may
  // pause (rt::PauseOnlyProbe), where no trigger or routine can run at the
  // commit.
  if (query_text(bytes, text)) {
    const PlainText p(text, false);
    return (reads_built_ins(db) && plain_select(db, p, 0, true)) || plain_write(db, p) ||
           plain_locking_select(db, p) || pausable_other(db, p) ||
           (txn_word(p) == TxnWord::kEnd && writes_only_typed_rows(db)) || plain_do(db, text);
  }
  return plain_exchange(db, session, bytes, true) || pausable_other_exchange(db, session, bytes);
}

bool f_sv_pausable_query(const Value& state, const Value& session, std::string_view bytes) {
  if (session.is_null()) return false;
  const Value db = f_sv_db(state, get(session, sess::kDatabase));
  const bool standard = standard_settings(session) && settled_temps(db, session);
  std::string_view text;
  const bool simple = query_text(bytes, text);
  if (simple) {
    switch (txn_word(PlainText(text, false))) {
      case TxnWord::kBegin:
        return standard && idle(session) && reads_built_ins(db);
      case TxnWord::kEnd:
        return standard && read_txn(session, true, false) && reads_built_ins(db) && nothing_to_release(db);
      case TxnWord::kNone:
        break;
    }
  }
  // An exchange may go on with the transaction one before it began and
  // left for its Sync (a Parse answered at a Flush).
  if (!standard || !(idle(session) || (!simple && read_txn(session, false, true)) ||
                     (read_txn(session, false, false) && nothing_to_release(db)))) {
    return false;
  }
  return f_sv_pausable_text(state, session, bytes);
}

bool f_sv_retryable_in_pause(const Value& session, std::string_view bytes) {
  if (session.is_null() || !idle(session)) return false;
  std::string_view text;
  if (query_text(bytes, text)) return txn_word(PlainText(text, false)) == TxnWord::kNone;
  std::vector<Message> messages;
  if (!whole_messages(bytes, messages) || messages.back().type != 'S') return false;
  for (const Message& m : messages) {
    if (m.type == 'P' && (m.body.empty() || m.body[0] != '\0')) return false;
  }
  return true;
}

bool f_sv_pausable_connect(const Value& state, std::string_view bytes) {
  if (bytes.size() < 8) return false;
  uint64_t length = (uint64_t(uint8_t(bytes[0])) << 24) | (uint64_t(uint8_t(bytes[1])) << 16) |
                    (uint64_t(uint8_t(bytes[2])) << 8) | uint64_t(uint8_t(bytes[3]));
  uint64_t code = (uint64_t(uint8_t(bytes[4])) << 24) | (uint64_t(uint8_t(bytes[5])) << 16) |
                  (uint64_t(uint8_t(bytes[6])) << 8) | uint64_t(uint8_t(bytes[7]));
  if (length != bytes.size()) return false;
  const rt::ValueList& sessions = list_items(state, server::kSessions);
  if (sessions.capacity() == sessions.size()) return false;
  if (code == 196608) return true;
  // A cancel request ends another session's lock wait, if any: only one
  // that finds none may run here (the host raises a running statement's
  // flag itself).
  if (code != 80877102 || length != 16) return false;
  for (const Value& s : sessions) {
    if (!get(s, sess::kWait).is_null()) return false;
  }
  return true;
}

void f_sv_make_room(const Value& state, size_t sessions) {
  rt::ValueList& list = list_items(state, server::kSessions);
  if (list.capacity() < list.size() + sessions) list.reserve(list.size() + sessions);
}

PausedStartup f_sv_connect_in_pause(const Value& state, const Value& connection, const Value& key_source,
                                    std::string_view bytes, const Value& clock, const Value& entropy) {
  const Value sessions = get(state, server::kSessions);
  const rt::ValueList& list = sessions.items();
  const size_t before = list.size();
  const Value* items = list.data();
  if (list.capacity() == before) rt::fail("no room in the session list for a start-up in a pause");
  PausedStartup answer;
  {
    SlotsAside aside(state);
    if (!clock.is_null()) put(state, server::kClock, num(int_of(clock) - 946684800000000));
    if (entropy.is_bytes() && entropy.bytes_view().size() == 32) put(state, server::kEntropy, entropy);
    Value session = f_sv_connect(state, connection, key_source);
    {
      OutputHold held(session);
      f_sv_receive_held(state, session, held, bytes);
      answer.bytes = std::string(held.bytes());
    }
    const bool closed = !list_items(state, server::kClosed).empty();
    if (!get(state, server::kSessions).same(sessions)) put(state, server::kSessions, sessions);
    rt::ValueList& kept = sessions.items();
    if (closed && kept.size() == before + 1 && kept.back().same(session)) kept.pop_back();
    if (kept.data() != items || kept.size() != before + (closed ? 0 : 1)) {
      rt::fail("a start-up in a pause moved the session list");
    }
    answer.closed = closed;
  }
  return answer;
}

std::string f_sv_run_in_pause(const Value& state, const Value& session, std::string_view bytes, const Value& clock,
                              const Value& entropy) {
  const Value sessions = get(state, server::kSessions);
  std::string answer;
  {
    SlotsAside aside(state);
    RegexCacheAside patterns;
    if (!clock.is_null()) put(state, server::kClock, num(int_of(clock) - 946684800000000));
    if (entropy.is_bytes() && entropy.bytes_view().size() == 32) put(state, server::kEntropy, entropy);
    OutputHold held(session);
    f_sv_receive_held(state, session, held, bytes);
    answer = std::string(held.bytes());
    // The paused statement may be walking the session list: the statement
    // here must have left it whole.
    if (!get(state, server::kSessions).same(sessions) || !list_items(state, server::kClosed).empty()) {
      rt::fail("a statement run in a pause changed the session list");
    }
    // Nor may it have parked: a plain read meets no lock it waits for.
    if (!get(session, sess::kWait).is_null()) rt::fail("a statement run in a pause waits for a lock");
  }
  return answer;
}

}  // namespace pg_library
