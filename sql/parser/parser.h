// The SQL lexer and recursive-descent parser of the engine's PostgreSQL
// dialect. Text goes in; parse trees (positional lists with a tag text in
// slot 0, laid out in sql/parser/generated/trees.h) or an SQL error value come out.
// Nothing here raises on SQL text: every refusal is an error value
// [sqlstate, message, position], positions counting code points from 1.
// The descent keeps a nesting budget (sql/parser/limits.h) so that no input
// can exhaust the stack, and every loop spends the state's work budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "sql/parser/generated/trees.h"
#include "sql/parser/limits.h"
#include "sql/types/generated/records.h"  // the type-name tree is a record of the types
#include "value/budget.h"
#include "value/value.h"

namespace pg_library {

enum class TokenKind : uint8_t { Word, Ident, Str, Int, Num, Param, Op, Eof };

// The kind's name as it appears in slot 0 of an sql_token list.
std::string_view token_kind_name(TokenKind kind) noexcept;

// One token as the parser reads it; f_lx_lex gives the same as sql_token
// lists [kind, source text, position, value]. The source text is not held:
// f_ps_token_text cuts it from the source on demand, as only errors and a
// few literal forms read it.
// Classes of the grammar's words, kept on their tokens so that the parser
// tests them without looking the word up again.
inline constexpr uint8_t kReservedWord = 1, kJoinWord = 2;

struct Token {
  TokenKind kind = TokenKind::Eof;
  uint8_t word_class = 0;  // a word's kReservedWord and kJoinWord bits
  uint32_t length = 0;   // of the source text, in code points
  int64_t position = 0;  // 1-based, in code points
  rt::Value value;       // by kind: lowered word, name, string, integer, [unscaled, scale], number, operator
};

// The tokens of a script, held in chunks of a fixed size. No single block
// grows with the script, and a thread keeps the chunks of its last lists
// (up to kKeptChunks) for the next one: a long script's token memory is
// reused from parse to parse instead of being returned to the system and
// faulted in again each time, which made parsing time grow faster than the
// script.
class TokenList {
 public:
  static constexpr size_t kChunkBits = 16;  // 65536 tokens, 2 MiB a chunk (one huge page where there are)
  static constexpr size_t kChunk = size_t{1} << kChunkBits;
  static constexpr size_t kKeptChunks = 64;  // 128 MiB: the tokens of a script of about 16 MB

  TokenList() = default;
  TokenList(TokenList&& other) noexcept : chunks_(std::move(other.chunks_)), first_(other.first_), size_(other.size_) {
    other.first_ = other.size_ = 0;
  }
  TokenList& operator=(TokenList&& other) noexcept;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;
  ~TokenList() { clear(); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Token& operator[](size_t i) noexcept { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
  const Token& operator[](size_t i) const noexcept { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
  Token& back() noexcept { return (*this)[size_ - 1]; }
  const Token& back() const noexcept { return (*this)[size_ - 1]; }
  void push_back(Token&& t) {
    if ((size_ & (kChunk - 1)) == 0 && (size_ >> kChunkBits) == chunks_.size()) add_chunk();
    new (&(*this)[size_]) Token(std::move(t));
    ++size_;
  }
  // The index of a token of this list, or size() for any other token.
  size_t index_of(const Token& t) const noexcept;
  void clear() noexcept;
  // Ends the tokens of whole chunks before index i; indexes stay as they
  // were, and only tokens from i's chunk on may be read afterwards.
  void drop_before(size_t i) noexcept;

 private:
  void add_chunk();
  void end_chunk(size_t k) noexcept;
  std::vector<Token*> chunks_;  // raw storage for kChunk tokens each; null once dropped
  size_t first_ = 0;            // chunks before it are dropped
  size_t size_ = 0;
};

struct LexResult {
  TokenList tokens;  // ends with one Eof token when error is null
  rt::Value error;            // null or [sqlstate, message, position]
};

// ---- Lexer ---------------------------------------------------------------------

LexResult lex(const rt::Value& source);
// [tokens, error] with the tokens as sql_token lists.
rt::Value f_lx_lex(const rt::Value& source);
rt::Value f_lx_error(std::string_view sqlstate, std::string_view message, int64_t position);
bool f_lx_is_ident_start(int64_t code_point) noexcept;
// The shared text of a word of the grammar, or null for any other word;
// the second form also gives the word's class bits (0 for other words).
const rt::Value* f_lx_known_word(std::string_view lowered) noexcept;
const rt::Value* f_lx_known_word(std::string_view lowered, uint8_t& word_class) noexcept;
uint8_t f_lx_word_class(std::string_view lowered) noexcept;

// ---- Parser state and token primitives -----------------------------------------

// The lexer of a script read while it is parsed (sql/parser/lexer.cpp).
struct LexStream;
struct LexStreamEnd {
  void operator()(LexStream* stream) const noexcept;
};

struct ParserState {
  TokenList tokens;           // ends with the Eof token
  size_t index = 0;
  rt::Value error;            // the first error, or null
  int64_t max_param = 0;      // highest $n read
  rt::Value source;
  int32_t depth = 0;          // current nesting of the descent
  rt::Budget budget{0, nullptr};
  std::u32string points;      // the source's code points, decoded on first need (non-ASCII only)
  std::vector<rt::Value> texts;  // the tokens' source texts when given as sql_token lists
  // A script's tokens are made as the parser nears them, and those before
  // `keep_from` (the token before the current statement) are let go, so
  // token memory stays the size of a statement, not of the script.
  std::unique_ptr<LexStream, LexStreamEnd> stream;
  size_t keep_from = 0;
};

// Tokens the parser reads past the current one (offsets of f_ps_is_kw_at
// and f_ps_op_at); a stream keeps at least these made.
inline constexpr size_t kLookahead = 4;

// A state over a script whose tokens are made as the parser reads them.
ParserState f_ps_stream(const rt::Value& source);
// Makes more tokens of the stream (the parser is within kLookahead of the
// last one made). At the end of the text, or at a lexical error, the last
// token is the end token.
void f_ps_lex_ahead(ParserState& s);
// Lexes the rest of the stream's text; its lexical error, or null. A script
// with a lexical error anywhere fails with that error alone.
rt::Value f_ps_lex_rest(ParserState& s);

// A state over the tokens of a successful lexer run and the lexed text.
ParserState f_ps_new(TokenList tokens, const rt::Value& source);
// The same over sql_token lists (as f_lx_lex gives them).
ParserState f_ps_new(const rt::Value& tokens, const rt::Value& source);

// The token's exact source text.
rt::Value f_ps_token_text(ParserState& s, const Token& token);
// The source text of the code points [begin, end) (clipped to the source).
rt::Value f_ps_source_points(ParserState& s, size_t begin, size_t end, bool trim);

// Equal texts, compared in line: keywords and operators are a few bytes.
inline bool f_ps_same_text(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
inline bool f_ps_word_is(const Token& t, std::string_view keyword) noexcept {
  return t.kind == TokenKind::Word && f_ps_same_text(t.value.text_view(), keyword);
}
inline bool f_ps_op_is(const Token& t, std::string_view op) noexcept {
  return t.kind == TokenKind::Op && f_ps_same_text(t.value.text_view(), op);
}

inline const Token& f_ps_tok(const ParserState& s) { return s.tokens[s.index]; }
const Token& f_ps_advance(ParserState& s);
inline bool f_ps_has_error(const ParserState& s) noexcept { return !s.error.is_null(); }
inline bool f_ps_is_kw(const ParserState& s, std::string_view keyword) { return f_ps_word_is(f_ps_tok(s), keyword); }
bool f_ps_is_kw_at(const ParserState& s, size_t offset, std::string_view keyword);
TokenKind f_ps_tok_kind_at(const ParserState& s);
inline bool f_ps_is_op(const ParserState& s, std::string_view op) { return f_ps_op_is(f_ps_tok(s), op); }
bool f_ps_op_at(const ParserState& s, size_t offset, std::string_view op);
bool f_ps_accept_kw(ParserState& s, std::string_view keyword);
bool f_ps_accept_op(ParserState& s, std::string_view op);
bool f_ps_expect_kw(ParserState& s, std::string_view keyword);
bool f_ps_expect_op(ParserState& s, std::string_view op);
rt::Value f_ps_name(ParserState& s);
rt::Value f_ps_any_name(ParserState& s);
rt::Value f_ps_string(ParserState& s);
rt::Value f_ps_fail(ParserState& s, const Token& token);
rt::Value f_ps_fail_here(ParserState& s);
rt::Value f_ps_error(ParserState& s, std::string_view sqlstate, std::string_view message, int64_t position);
// ASCII letters upper-cased, for messages that name SQL words.
std::string f_ps_upper(std::string_view word);
// At the object word of CREATE, ALTER or DROP (`verb`): refuses with 0A000
// "<VERB> <OBJECT> is not supported by this engine" a kind of object no
// stage of this engine keeps, and says whether it did.
bool f_ps_refuse_object(ParserState& s, std::string_view verb);
bool f_ps_reserved(std::string_view word) noexcept;
// Text compares in code-point order whatever the collation, so only the
// collations of that order exist (default, C, POSIX, ucs_basic); COLLATE,
// CREATE DOMAIN and range types refuse any other name with 42704 and this
// message.
bool f_ps_known_collation(std::string_view name) noexcept;
std::string f_ps_collation_missing(std::string_view name);
bool f_ps_reserved(const rt::Value& value) noexcept;
bool f_ps_join_word(std::string_view word) noexcept;
inline bool f_ps_reserved(const Token& t) noexcept {
  return t.kind == TokenKind::Word && (t.word_class & kReservedWord) != 0;
}
inline bool f_ps_join_word(const Token& t) noexcept {
  return t.kind == TokenKind::Word && (t.word_class & kJoinWord) != 0;
}

// Enters one nesting step of the descent; false (with 54001 recorded) once
// the nesting bound is passed. Pair every true result with f_ps_leave.
bool f_ps_enter(ParserState& s);
void f_ps_leave(ParserState& s) noexcept;

// ---- Script and statements -----------------------------------------------------

// [statements, error]; each statement [tree, start, end].
rt::Value f_ps_parse_script(const rt::Value& text);
rt::Value f_ps_statement(ParserState& s);

// ---- Statement shapes (sql/parser/shape.cpp) ----------------------------------------

// A simple SELECT, INSERT, UPDATE or DELETE text as its key (the text with
// each integer literal's digits masked) and its literals. Two texts of one
// key parse to trees that differ only in the literals' values.
struct Shape {
  struct Literal {
    int64_t position;  // of the first digit, counting from 1
    int64_t length;    // digits
    int64_t value;
    int64_t minus;     // of a minus sign before it (spaces between), or 0
  };
  Literal literals[limits::kShapeLiterals];
  size_t count = 0;
  // The key's bytes: in the shape itself for a text of at most
  // limits::kShapeKeyInline bytes, else in long_key.
  char short_key[limits::kShapeKeyInline];
  std::string long_key;
  size_t key_size = 0;
  std::string_view key() const {
    return long_key.empty() ? std::string_view(short_key, key_size) : std::string_view(long_key);
  }
};
// False for any text outside the simple form: quotes, dollar signs,
// comments, semicolons but one at the end, casts, subscripts, anything but
// printable ASCII.
bool f_ps_shape(std::string_view text, Shape& shape);
// The shape_path of each literal in the script parsed from `text`, or null
// when the script is not one statement, a literal is not one "int" lit node
// of the tree, or the text with other digits does not parse to the tree the
// paths make.
rt::Value f_ps_shape_paths(std::string_view text, const rt::Value& script, const Shape& shape);
// The script of another text of the same key: the lists along the paths
// copied, the literals' nodes made with the shape's values.
rt::Value f_ps_reshape(const rt::Value& script, const rt::Value& paths, const Shape& shape);
// A list with the items of `list`, in one block at its size: the copy of a
// node on the path to a literal that a reshape changes.
rt::Value f_ps_list_copy(const rt::Value& list);
// The list that the first `count` steps reach from `root` (an owned copy),
// each list on the way made a copy but those on the steps it shares with
// the first `before_count` of `before`, the path walked before it, which
// are copies already.
rt::Value& f_ps_copy_path(rt::Value& root, const rt::ValueList& steps, size_t count, const rt::ValueList* before,
                          size_t before_count);
// The list that `count` steps reach from `root`, each list from the root down
// made one that only its holder on the way holds (a copy where another holds
// it too or it is frozen): a change there shows through `root` alone.
rt::Value& f_ps_owned_path(rt::Value& root, const rt::ValueList& steps, size_t count);
// f_ps_reshape over a script that a cache holds at `script`: the lists on
// the paths are changed where only the cache holds them and copied into it
// where another holder still reads them.
void f_ps_reshape_owned(rt::Value& script, const rt::Value& paths, const Shape& shape);
// The literals' values as the reshaped script holds them: each negated where
// its path says the parser folded the minus sign.
rt::Value f_ps_shape_values(const rt::Value& paths, const Shape& shape);
// The same into `values`, reusing its list when only that handle holds it.
void f_ps_shape_values_into(rt::Value& values, const rt::Value& paths, const Shape& shape);
// The shape with other digits in each literal, of the same length: every
// literal's new value differs from its old one and from the other literals'
// new values. False when the digits leave no such choice.
bool f_ps_probe_shape(const Shape& shape, Shape& probe);

// ---- Expressions, primaries, type names ------------------------------------------

rt::Value f_ps_expr(ParserState& s);
// The tree of a text that is exactly one expression (a stored argument
// default), or null for any other text.
rt::Value f_ps_expr_text(const rt::Value& text);
rt::Value f_ps_expr_level(ParserState& s, int level);
bool f_ps_other_op(const ParserState& s);
rt::Value f_ps_negate(const rt::Value& tree, int64_t position);
rt::Value f_ps_primary(ParserState& s);
rt::Value f_ps_func_call(ParserState& s);
// Whether the tokens ahead are a call: name ( or schema . name (.
bool f_ps_call_ahead(const ParserState& s);
// A call whose name may carry a schema: a pg_catalog or public one is kept in
// the node, other known schemas are dropped, an unknown one is 3F000.
rt::Value f_ps_qualified_call(ParserState& s);
rt::Value f_ps_column_ref(ParserState& s);
rt::Value f_ps_subscripts(ParserState& s);
rt::Value f_ps_order_list(ParserState& s);
rt::Value f_ps_signed_int(ParserState& s);
bool f_ps_type_literal_word(std::string_view word) noexcept;
rt::Value f_ps_typename(ParserState& s);
// An interval field qualifier (`interval '3' day`, `::interval hour to
// minute`) would change the value read; none is kept, so one is refused
// with 0A000 rather than read as a column label. True when one was refused.
bool f_ps_refuse_interval_fields(ParserState& s);

// ---- Queries and FROM --------------------------------------------------------------

rt::Value f_ps_select(ParserState& s);
rt::Value f_ps_with(ParserState& s);
rt::Value f_ps_targets(ParserState& s);
rt::Value f_ps_values_rows(ParserState& s);
rt::Value f_ps_name_list(ParserState& s);
rt::Value f_ps_qualified_name(ParserState& s);
// Whether the name that starts at token `at` is written with its schema.
bool f_ps_schema_written(const ParserState& s, size_t at);
// The qualified name of an object to be made that is neither a table nor a
// view: one in pg_temp is refused.
rt::Value f_ps_created_name(ParserState& s);
rt::Value f_ps_from_item(ParserState& s);
rt::Value f_ps_table_ref(ParserState& s);
rt::Value f_ps_alias(ParserState& s);
rt::Value f_ps_coldefs(ParserState& s);
rt::Value f_ps_guc_name(ParserState& s);
// A parenthesised list of storage parameters, name[.name][=value] each
// (rel_option records).
rt::Value f_ps_rel_options(ParserState& s);

// ---- Settings and transactions -------------------------------------------------------

rt::Value f_ps_set(ParserState& s);
rt::Value f_ps_show(ParserState& s);
rt::Value f_ps_begin(ParserState& s);
rt::Value f_ps_rollback(ParserState& s);
// COMMIT's and ROLLBACK's AND [NO] CHAIN: whether AND CHAIN was written.
rt::Value f_ps_chain(ParserState& s);
// The value text of SET: items joined by ", ".
rt::Value f_ps_set_value(ParserState& s);

// ---- Row writes ----------------------------------------------------------------------

rt::Value f_ps_insert(ParserState& s);
rt::Value f_ps_update(ParserState& s);
rt::Value f_ps_delete(ParserState& s);
rt::Value f_ps_insert_cols(ParserState& s);
rt::Value f_ps_set_list(ParserState& s);
rt::Value f_ps_where_or_current(ParserState& s);
rt::Value f_ps_returning(ParserState& s);

// ---- CREATE -------------------------------------------------------------------------

// Every statement that begins with CREATE.
rt::Value f_ps_create(ParserState& s);
rt::Value f_ps_column_def(ParserState& s);
rt::Value f_ps_table_constraint(ParserState& s);
rt::Value f_ps_references(ParserState& s);
rt::Value f_ps_ref_action(ParserState& s);
// The range options of CREATE and ALTER SEQUENCE as written: a bound is
// null when not written, the integer, or the text "default" for NO MINVALUE
// and NO MAXVALUE; cycle is null, true or false.
struct SequenceBounds {
  rt::Value minvalue, maxvalue, cycle;
};
// Reads one of MINVALUE n, NO MINVALUE, MAXVALUE n, NO MAXVALUE, CYCLE and
// NO CYCLE into the bounds; false when the next words are none of them.
bool f_ps_sequence_bound(ParserState& s, SequenceBounds& bounds);
rt::Value f_ps_partition_bound(ParserState& s);
rt::Value f_ps_partition_values(ParserState& s);

rt::Value f_ps_create_index(ParserState& s, bool unique);
rt::Value f_ps_create_sequence(ParserState& s);
rt::Value f_ps_create_type(ParserState& s);
rt::Value f_ps_create_domain(ParserState& s);
rt::Value f_ps_domain_check(ParserState& s, const rt::Value& name);
rt::Value f_ps_create_view(ParserState& s, bool or_replace, std::string_view kind);
// The trimmed source text of the tokens [from, to) of the state.
rt::Value f_ps_source(ParserState& s, size_t from, size_t to);
// The same, white space kept.
rt::Value f_ps_source_untrimmed(ParserState& s, size_t from, size_t to);

rt::Value f_ps_create_trigger(ParserState& s, bool or_replace, bool constraint);
rt::Value f_ps_constraint_attrs(ParserState& s);
rt::Value f_ps_create_event_trigger(ParserState& s);
rt::Value f_ps_create_policy(ParserState& s);
rt::Value f_ps_policy_command(ParserState& s);
rt::Value f_ps_policy_clauses(ParserState& s);
rt::Value f_ps_paren_expr(ParserState& s);

rt::Value f_ps_create_function(ParserState& s, bool or_replace, std::string_view kind);
rt::Value f_ps_func_args(ParserState& s);
rt::Value f_ps_func_arg(ParserState& s);

// ---- Roles and privileges ------------------------------------------------------------

rt::Value f_ps_grant(ParserState& s, bool is_grant);
rt::Value f_ps_default_privileges(ParserState& s);
rt::Value f_ps_alter_role(ParserState& s, bool is_group);
rt::Value f_ps_role_options(ParserState& s, bool is_create);
rt::Value f_ps_role_spec(ParserState& s);
rt::Value f_ps_role_specs(ParserState& s);
rt::Value f_ps_role_value(ParserState& s);
// SET name {TO | =} value, or RESET name | ALL, as ALTER ROLE reads them.
rt::Value f_ps_setting_action(ParserState& s);
// ---- Cursors and EXPLAIN ---------------------------------------------------------------

rt::Value f_ps_fetch(ParserState& s);
rt::Value f_ps_declare_cursor(ParserState& s);
rt::Value f_ps_explain(ParserState& s);

// ---- COPY ------------------------------------------------------------------------------

rt::Value f_ps_copy(ParserState& s);
rt::Value f_ps_copy_generic(ParserState& s);
rt::Value f_ps_copy_columns(ParserState& s);
rt::Value f_ps_copy_string(ParserState& s);

// ---- ALTER ---------------------------------------------------------------------------

// Every statement that begins with ALTER.
rt::Value f_ps_alter(ParserState& s);

// ---- DROP and TRUNCATE ----------------------------------------------------------------

rt::Value f_ps_drop(ParserState& s);
rt::Value f_ps_truncate(ParserState& s);
// CASCADE gives true; RESTRICT or nothing false.
bool f_ps_drop_behavior(ParserState& s);
// IF EXISTS, IF NOT EXISTS: true when present.
bool f_ps_if_exists(ParserState& s);
bool f_ps_if_not_exists(ParserState& s);
// name [, ...] as [name, position] lists; routine names also take their
// argument list, [name, position, arguments].
rt::Value f_ps_object_names(ParserState& s, bool routine);

}  // namespace pg_library
