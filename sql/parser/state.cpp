// Parser state and token primitives. The current index never passes the
// end token; only the first error is kept, and a primitive that does not
// match leaves the index where it was. The nesting counter and the work
// budget of the descent live here too.
#include <initializer_list>
#include <algorithm>
#include <array>
#include <string>

#include "sql/parser/limits.h"
#include "sql/parser/parser.h"
#include "value/pool.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

// Holds the token storage and the small moves that the parse functions are built from. A state is
// made by f_ps_new, which makes sure the list ends in an end token and sizes the work budget from
// it. The accept, expect and name reads test the current token and consume it through
// f_ps_advance, which spends budget and, for a streamed state, asks for more tokens. Mismatches go
// through f_ps_fail to the single error slot, while the caller gets null or false. Token chunks
// are recycled through a per-thread store.
bool is_trim_space(uint32_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// A quoted name has kind Ident, so it does not match here even when its text equals one of the
// words.
bool word_in(const Token& t, std::initializer_list<std::string_view> words) {
  if (t.kind != TokenKind::Word || !t.value.is_text()) return false;
  for (std::string_view w : words) {
    if (t.value.text_view() == w) return true;
  }
  return false;
}

// Whether the statement being read is CREATE or ALTER ROLE, USER or GROUP,
// whose quoted texts may be passwords.
bool in_role_statement(const ParserState& s) {
  // Operator tokens in front of the statement, such as an opening parenthesis, are stepped over
  // before the two words are looked for.
  size_t i = s.keep_from;
  while (i < s.index && s.tokens[i].kind == TokenKind::Op) ++i;
  // Both words must lie at or before the current token. An error at the second word itself still
  // qualifies (i + 1 == index), and tokens[i + 1] is not read beyond the current index.
  if (i + 1 > s.index) return false;
  return word_in(s.tokens[i], {"create", "alter"}) && word_in(s.tokens[i + 1], {"role", "user", "group"});
}

Value syntax_error(ParserState& s, const Token& t) {
  if (t.kind == TokenKind::Eof) return f_lx_error("42601", "syntax error at end of input", t.position);
  // A quoted text there may be a password: the message never repeats it.
  if (t.kind == TokenKind::Str && in_role_statement(s)) {
    return f_lx_error("42601", "syntax error at or near a string constant", t.position);
  }
  std::string m = "syntax error at or near \"";
  m += f_ps_token_text(s, t).text_view();
  m += '"';
  return f_lx_error("42601", m, t.position);
}

void record(ParserState& s, Value error) {
  if (s.error.is_null()) s.error = std::move(error);
}

}  // namespace

namespace {

constexpr size_t kChunkBytes = TokenList::kChunk * sizeof(Token);
static_assert(kChunkBytes == rt::pool::kHugeBlock, "a token chunk is one huge page");

Token* new_chunk() {
  // Aligned to its own size so that it can coincide with one huge page; free_chunk has to pass the
  // same alignment. The storage is raw, with no Token constructed in it yet.
  void* c = ::operator new(kChunkBytes, std::align_val_t{kChunkBytes});
  rt::pool::advise_huge(c, kChunkBytes);
  return static_cast<Token*>(c);
}
void free_chunk(Token* c) noexcept { ::operator delete(c, std::align_val_t{kChunkBytes}); }

// Chunks of ended token lists, kept for the thread's next lists.
struct KeptChunks {
  std::vector<Token*> chunks;
  ~KeptChunks() {
    for (Token* c : chunks) free_chunk(c);
  }
};
// Being per thread, the store needs no lock. A list cleared on another thread leaves its chunks
// with that thread.
thread_local KeptChunks kept;

}  // namespace

// Clearing first leaves chunks_ empty, so the swap hands the other list an empty vector that
// agrees with its zeroed counters. Without the self check, clear() would destroy the very tokens
// being assigned.
TokenList& TokenList::operator=(TokenList&& other) noexcept {
  if (this != &other) {
    clear();
    chunks_.swap(other.chunks_);
    first_ = other.first_;
    size_ = other.size_;
    other.first_ = other.size_ = 0;
  }
  return *this;
}

void TokenList::add_chunk() {
  // Both reserves come before a chunk is obtained, so a failed allocation cannot leak one.
  // Requested capacity grows from 0 to 8, then from 8 to 24.
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size() + 8);  // push_back below cannot throw
  kept.chunks.reserve(kKeptChunks);  // so that clear() keeps chunks without allocating
  Token* c;
  if (!kept.chunks.empty()) {
    c = kept.chunks.back();
    kept.chunks.pop_back();
  } else {
    c = new_chunk();
  }
  chunks_.push_back(c);
}

void TokenList::end_chunk(size_t k) noexcept {
  Token* c = chunks_[k];
  // The last chunk may be partly filled, so the end is clipped to size_: with kChunk + 3 tokens,
  // chunk 1 destroys only 3.
  size_t from = k << kChunkBits, to = std::min(size_, from + kChunk);
  for (size_t i = from; i < to; ++i) c[i - from].~Token();
  // Testing capacity means push_back cannot reallocate, which this noexcept function relies on. On
  // a thread that has not run add_chunk the capacity is 0 and the chunk is freed.
  if (kept.chunks.size() < kept.chunks.capacity()) {
    kept.chunks.push_back(c);
  } else {
    free_chunk(c);
  }
  // The slot stays in the vector as null, so later chunks keep their numbers and token indexes
  // remain valid.
  chunks_[k] = nullptr;
}

void TokenList::clear() noexcept {
  // Chunks before first_ were already ended by drop_before; ending them again would free them
  // twice.
  for (size_t k = first_; k < chunks_.size(); ++k) end_chunk(k);
  chunks_.clear();
  first_ = 0;
  size_ = 0;
}

void TokenList::drop_before(size_t i) noexcept {
  // Only chunks wholly below i are ended: i = kChunk - 1 drops nothing, i = kChunk drops chunk 0.
  // References into a dropped chunk become invalid.
  for (; first_ < chunks_.size() && (first_ + 1) << kChunkBits <= i; ++first_) end_chunk(first_);
}

// Finds the token by address, not by content, so a copy of a token yields size_, meaning not
// found. Slot 5 of chunk 2 gives 2 * kChunk + 5.
size_t TokenList::index_of(const Token& t) const noexcept {
  for (size_t k = first_; k < chunks_.size(); ++k) {
    if (&t >= chunks_[k] && &t < chunks_[k] + kChunk) return (k << kChunkBits) + static_cast<size_t>(&t - chunks_[k]);
  }
  return size_;
}

ParserState f_ps_new(TokenList tokens, const Value& source) {
  ParserState s;
  if (tokens.empty() || tokens.back().kind != TokenKind::Eof) {
    Token eof;
    // Positions count from 1, so an empty list puts its end token at 1.
    eof.position = tokens.empty() ? 1 : tokens.back().position + 1;
    tokens.push_back(std::move(eof));
  }
  // Must be computed before the list is moved into the state; the count includes the end token.
  int64_t steps = static_cast<int64_t>(tokens.size()) * limits::kStepsPerToken + limits::kStepAllowance;
  s.budget = rt::Budget(steps, "SQL parser work exceeded its bound");
  s.tokens = std::move(tokens);
  s.source = source;
  return s;
}

ParserState f_ps_new(const Value& tokens, const Value& source) {
  TokenList list;
  std::vector<Value> texts;
  const rt::ValueList& items = rt::r_list(tokens).items();
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& item : items) {
    budget.spend();
    Token t;
    std::string_view kind = rt::r_text(tree::token::kind(item)).text_view();
    for (TokenKind k : {TokenKind::Word, TokenKind::Ident, TokenKind::Str, TokenKind::Int, TokenKind::Num,
                        TokenKind::Param, TokenKind::Op, TokenKind::Eof}) {
      if (token_kind_name(k) == kind) t.kind = k;
    }
    // Kept parallel to the tokens. An end token added by the other f_ps_new has no entry, hence
    // the bounds check in f_ps_token_text.
    texts.push_back(tree::token::text(item));
    int64_t position = 0;
    rt::to_int64(tree::token::position(item), position);
    t.position = position;
    t.value = tree::token::value(item);
    // The records carry no word class, so it is looked up again from the value.
    if (t.kind == TokenKind::Word && t.value.is_text()) t.word_class = f_lx_word_class(t.value.text_view());
    list.push_back(std::move(t));
  }
  ParserState s = f_ps_new(std::move(list), source);
  s.texts = std::move(texts);
  return s;
}

// Takes a zero-based, half-open range of code points. In an ASCII source these equal byte offsets,
// so the text is sliced directly.
Value f_ps_source_points(ParserState& s, size_t begin, size_t end, bool trim) {
  const rt::TextObject& source = s.source.text_object();
  if (source.ascii) {
    std::string_view all = source.utf8();
    // The end is clipped before the begin, so the length cannot underflow: 12 to 15 in a
    // 10-character source becomes 10 to 10, an empty text.
    end = std::min(end, all.size());
    begin = std::min(begin, end);
    while (trim && begin < end && is_trim_space(static_cast<unsigned char>(all[begin]))) ++begin;
    while (trim && end > begin && is_trim_space(static_cast<unsigned char>(all[end - 1]))) --end;
    return Value::text_valid(all.substr(begin, end - begin), end - begin);
  }
  // Decoded once and cached in the state for later calls.
  if (s.points.empty()) s.points = rt::text_code_points(s.source);
  end = std::min(end, s.points.size());
  begin = std::min(begin, end);
  while (trim && begin < end && is_trim_space(s.points[begin])) ++begin;
  while (trim && end > begin && is_trim_space(s.points[end - 1])) --end;
  return Value::text_points(reinterpret_cast<const uint32_t*>(s.points.data() + begin), end - begin);
}

Value f_ps_token_text(ParserState& s, const Token& token) {
  if (!s.texts.empty()) {
    size_t i = s.tokens.index_of(token);
    if (i < s.texts.size()) return s.texts[i];
  }
  if (token.length == 0 || !s.source.is_text()) return Value::text("");
  // Position 5 with length 3 reads the zero-based range 4 to 7.
  size_t begin = static_cast<size_t>(token.position - 1);
  return f_ps_source_points(s, begin, begin + token.length, false);
}


const Token& f_ps_advance(ParserState& s) {
  // Spent even at the end token, so a loop that keeps advancing there still runs into the budget.
  s.budget.spend();
  const Token& t = s.tokens[s.index];
  if (t.kind == TokenKind::Eof) return t;
  ++s.index;
  // Refills once a peek kLookahead tokens ahead would fall outside the list. Adding chunks does
  // not move existing tokens, so t is not displaced by growth.
  if (s.stream && s.index + kLookahead >= s.tokens.size()) f_ps_lex_ahead(s);
  return t;
}


bool f_ps_is_kw_at(const ParserState& s, size_t offset, std::string_view keyword) {
  size_t i = s.index + offset;
  return i < s.tokens.size() && f_ps_word_is(s.tokens[i], keyword);
}

// Looks at the token after the current one; past the list it counts as the end.
TokenKind f_ps_tok_kind_at(const ParserState& s) {
  size_t i = s.index + 1;
  return i < s.tokens.size() ? s.tokens[i].kind : TokenKind::Eof;
}


bool f_ps_op_at(const ParserState& s, size_t offset, std::string_view op) {
  size_t i = s.index + offset;
  return i < s.tokens.size() && f_ps_op_is(s.tokens[i], op);
}

bool f_ps_accept_kw(ParserState& s, std::string_view keyword) {
  if (!f_ps_is_kw(s, keyword)) return false;
  f_ps_advance(s);
  return true;
}

bool f_ps_accept_op(ParserState& s, std::string_view op) {
  if (!f_ps_is_op(s, op)) return false;
  f_ps_advance(s);
  return true;
}

// On a mismatch the error is recorded and nothing is consumed, so a caller may ignore the result
// and check for an error later.
bool f_ps_expect_kw(ParserState& s, std::string_view keyword) {
  if (f_ps_accept_kw(s, keyword)) return true;
  f_ps_fail_here(s);
  return false;
}

bool f_ps_expect_op(ParserState& s, std::string_view op) {
  if (f_ps_accept_op(s, op)) return true;
  f_ps_fail_here(s);
  return false;
}

Value f_ps_name(ParserState& s) {
  const Token& t = f_ps_tok(s);
  // A reserved word is refused only when unquoted: user fails, while the quoted form is an Ident
  // and passes.
  if (t.kind == TokenKind::Ident || (t.kind == TokenKind::Word && !f_ps_reserved(t))) {
    return f_ps_advance(s).value;
  }
  return f_ps_fail_here(s);
}

Value f_ps_any_name(ParserState& s) {
  const Token& t = f_ps_tok(s);
  if (t.kind == TokenKind::Ident || t.kind == TokenKind::Word) return f_ps_advance(s).value;
  return f_ps_fail_here(s);
}

Value f_ps_string(ParserState& s) {
  if (f_ps_tok(s).kind == TokenKind::Str) return f_ps_advance(s).value;
  return f_ps_fail_here(s);
}

// A string or quoted name right after PASSWORD or ENCRYPTED is meant as a
// password: an error at it (always the current token) is reported at that
// word, never quoting the text.
const Token& quotable(const ParserState& s, const Token& token) {
  if (token.kind != TokenKind::Str && token.kind != TokenKind::Ident) return token;
  // Compares addresses, so only the current token itself is replaced, and index 0 has no word
  // before it.
  if (s.index == 0 || &token != &s.tokens[s.index]) return token;
  const Token& before = s.tokens[s.index - 1];
  if (f_ps_word_is(before, "password") || f_ps_word_is(before, "encrypted")) return before;
  return token;
}

Value f_ps_fail(ParserState& s, const Token& token) {
  // Tested before the message is built, so failures after the first cost no text work. The null
  // result lets callers return the call directly.
  if (s.error.is_null()) record(s, syntax_error(s, quotable(s, token)));
  return Value();
}

Value f_ps_fail_here(ParserState& s) { return f_ps_fail(s, f_ps_tok(s)); }

Value f_ps_error(ParserState& s, std::string_view sqlstate, std::string_view message, int64_t position) {
  if (s.error.is_null()) record(s, f_lx_error(sqlstate, message, position));
  return Value();
}

bool f_ps_reserved(const Value& value) noexcept { return value.is_text() && f_ps_reserved(value.text_view()); }

// A refused entry leaves the depth unchanged, so f_ps_leave belongs only after a true result.
bool f_ps_enter(ParserState& s) {
  if (s.depth >= limits::kMaxNesting) {
    f_ps_error(s, "54001", "stack depth limit exceeded", f_ps_tok(s).position);
    return false;
  }
  ++s.depth;
  return true;
}

void f_ps_leave(ParserState& s) noexcept { --s.depth; }

}  // namespace pg_library
