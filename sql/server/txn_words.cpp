// The short road of a simple Query whose whole text is one transaction
// word: BEGIN, COMMIT, END or ROLLBACK in any case, with white space around
// it and at most one semicolon after it. Such a text needs no parse, plan or
// statement context: the word's effects on the session are carried out
// here in the order the ordinary road (f_sv_run_simple with the utility
// runners of sql/ddl/utility.cpp) carries them out, so the answer is the
// same to the byte: the same command tag, ParameterStatus messages and
// ReadyForQuery status.
//
// Only the states where the word warns, fails or runs anything else are
// left to the ordinary road, decided before anything changes: BEGIN inside
// a transaction (its warning), COMMIT or ROLLBACK outside a block (their
// warning), COMMIT with deferred trigger events to fire, and a serializable
// transaction (its commit may fail with 40001). BEGIN in a failed block is
// inside a transaction, so 25P02 is the ordinary road's too. The engine
// configuration's ["plan_cache", "off"] turns the short road off with the
// kept plans, so that the tests can compare the two.
#include <string_view>

#include "sql/ddl/ddl.h"
#include "sql/server/internal/wire.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

enum class Word { kNone, kBegin, kCommit, kRollback };

bool lexer_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The word a Query body (its text and the zero byte that ends it) holds,
// or kNone.
Word word_of(std::string_view body) {
  // The words as the library entry sends them, told at once.
  using namespace std::string_view_literals;
  if (body == "begin\0"sv) return Word::kBegin;
  if (body == "commit\0"sv) return Word::kCommit;
  if (body.empty() || body.back() != '\0') return Word::kNone;
  std::string_view t = body.substr(0, body.size() - 1);
  size_t at = 0;
  while (at < t.size() && lexer_space(t[at])) ++at;
  char word[9];
  size_t n = 0;
  while (at < t.size() && n < sizeof word && ((t[at] | 0x20) >= 'a' && (t[at] | 0x20) <= 'z')) {
    word[n++] = static_cast<char>(t[at++] | 0x20);
  }
  bool semicolon = false;
  for (; at < t.size(); ++at) {
    if (lexer_space(t[at])) continue;
    if (t[at] != ';' || semicolon) return Word::kNone;
    semicolon = true;
  }
  std::string_view w(word, n);
  if (w == "begin") return Word::kBegin;
  if (w == "commit" || w == "end") return Word::kCommit;
  if (w == "rollback") return Word::kRollback;
  return Word::kNone;
}

// The session's record of its query text: the host library's own words are
// texts made once.
Value query_text(std::string_view text) {
  static const struct Words {
    Value texts[3];
    Words() {
      const char* words[] = {"begin", "commit", "rollback"};
      for (size_t i = 0; i < 3; ++i) {
        texts[i] = Value::text(words[i]);
        rt::make_immortal(texts[i]);
      }
    }
  } words;
  for (const Value& w : words.texts) {
    if (w.text_view() == text) return w;
  }
  return Value::text(text);
}

// Whether the ordinary road would warn, fail or fire anything for the word
// in this state.
bool left_to_ordinary_road(const Value& session, Word word) {
  const bool in_txn = f_mv_in_txn(session);
  if (word == Word::kBegin) return in_txn;
  if (!in_txn || !bool_at(session, sess::kBlock)) return true;
  if (get(session, sess::kSerializable).is_list()) return true;
  return word == Word::kCommit && !bool_at(session, sess::kFailed) &&
         !list_items(session, sess::kDeferredEvents).empty();
}

}  // namespace

bool f_sv_txn_word_query(const Value& state, const Value& session, const Value& body) {
  if (!bool_at(state, server::kKeepsPlans)) return false;
  std::string_view bytes = rt::r_bytes(body).bytes_view();
  const Word word = word_of(bytes);
  if (word == Word::kNone || left_to_ordinary_road(session, word)) return false;
  const Value db = f_sv_db(state, get(session, sess::kDatabase));
  if (db.is_null()) return false;
  put(session, sess::kQueryText, query_text(bytes.substr(0, bytes.size() - 1)));
  f_sv_begin_implicit(state, session);
  // What the statement's context would have set: its start. The session's
  // last snapshot only serves a later statement while it is current, and
  // that statement tells so itself, so the word leaves it as it is.
  put(session, sess::kStatementStart, get(state, server::kClock));
  // The runner, its reported settings and its tag; the end action after.
  Value reported;
  std::string_view tag = "BEGIN";
  bool commits = false;
  if (word == Word::kBegin) {
    put(session, sess::kBlock, Value::boolean(true));
    put(session, sess::kImplicit, Value::boolean(false));
  } else if (word == Word::kCommit && !bool_at(session, sess::kFailed)) {
    reported = f_dm_end_locals(session);
    tag = "COMMIT";
    commits = true;
  } else {
    reported = f_dm_restore_gucs(session, f_dm_txn_gucs(session));
    tag = "ROLLBACK";
  }
  // The statement's end, as f_sv_after_statement and f_sv_answer_simple
  // give it.
  f_sv_note_definitions(state, session);
  if (!reported.is_null()) f_sv_report_settings(session, reported);
  put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), num(1)));
  std::string complete;
  wire::cstr(complete, tag);
  queue_message(session, 'C', complete);
  if (word != Word::kBegin) commits ? f_sv_commit(state, session) : f_sv_abort(state, session);
  f_sv_end_implicit(state, session);
  f_sv_ready(session);
  return true;
}

}  // namespace pg_library
