// The notation lexer: one pass over the UTF-8 of a text, one token at a time.
// Positions are code-point offsets into the whole text (a leading U+FEFF is
// counted but makes no token and no column); lines and columns count from 1.
// The parser pulls tokens with lex_next; f_tx_lex (notation/text.h) collects
// them as runtime values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/budget.h"
#include "value/value.h"

namespace text {

enum class TokenKind : uint8_t {
  Sep, Comment, LBrace, RBrace, LBracket, RBracket, Bar, Arrow, String, Symbol,
  Percent, At, Bang, Caret, Hash, Tilde, Int, Decimal, Float, Temporal, Word, Eof
};

// The kind as the token lists name it ("sep", "{", "arrow", "int", ...).
const rt::Value& token_kind_text(TokenKind kind);

struct Token {
  TokenKind kind = TokenKind::Eof;
  rt::Value value;       // text or value node; null for punctuation, "sep", "arrow" and "eof"
  rt::Value node;        // a string's ["text", value] node when one parse shares it, else null
  int64_t offset = 0;    // code point of the token's first character
  int64_t line = 1;
  int64_t column = 1;
  int64_t end_line = 1;
  size_t begin = 0;      // bytes of the token in the text
  size_t end = 0;
};

// Values one parse shares (parse results are immutable): short texts by
// their bytes, with the string and temporal nodes made over them, and the
// integer nodes of small values. The texts are entries in the order they
// came; a probe reads only the compact slots (open addressing, linear
// probes), and the entry's bytes when the low hash bits agree.
struct InternTable {
  struct Entry {
    rt::Value text;
    rt::Value text_node, temporal_node;  // made when first needed
  };
  struct Slot {
    uint32_t hash = 0;   // the low bits of the text's hash
    uint32_t entry = 0;  // 1 + index into entries; 0: the slot is free
  };
  std::vector<Slot> slots;  // a power of two in size, at most half full
  std::vector<Entry> entries;
  // ["int", t] of values in [-kSmallNegative, kSmallPositive), by value in
  // zigzag order; grown as needed.
  static constexpr int64_t kSmallNegative = 64, kSmallPositive = 256;
  std::vector<rt::Value> small_integers;
};

struct Lexer {
  std::string_view src;
  bool ascii = true;     // no multi-byte code points: bytes are code points
  size_t pos = 0;        // byte position
  int64_t extra = 0;     // bytes minus code points before pos
  int64_t line = 1;
  int64_t line_start = 0;  // code-point offset of the current line's start
  // When set, short words and strings without escapes share one text value
  // per spelling for the whole call (texts are immutable), and number and
  // temporal nodes share the sub-nodes the table keeps.
  InternTable* interned = nullptr;
  rt::Budget work = rt::Budget::unbounded();  // one step a token
};

// Starts lexing a text value ("invalid Unicode scalar" for a lone surrogate).
// The lexer reads the text's bytes: the value must outlive it.
void lex_start(Lexer& lx, const rt::Value& text);
// The next token; "eof" again and again at the end. ProgramError on a fault.
void lex_next(Lexer& lx, Token& token);

// ---- Number literals -----------------------------------------------------------------

struct NumberScan {
  TokenKind kind = TokenKind::Int;
  bool negative = false;
  size_t int_begin = 0, int_end = 0;    // integer digits
  size_t frac_begin = 0, frac_end = 0;  // fraction digits (empty without a point)
  bool has_exponent = false, exponent_negative = false;
  size_t exp_begin = 0, exp_end = 0;    // exponent digits
  size_t end = 0;                       // just past the literal, suffix included
};

// f_tx_number: reads the literal at byte pos (offset: its code point) of src;
// "expected digit" or "malformed number" at the offset.
NumberScan f_tx_number(std::string_view src, size_t pos, int64_t offset);
// The literal's node; with a table, integer nodes of small values are the
// table's.
rt::Value number_node(std::string_view src, const NumberScan& n, InternTable* shared = nullptr);
// The literal without its "f" suffix, as std::from_chars reads it.
inline std::string_view number_text(std::string_view src, const NumberScan& n) {
  return src.substr(n.negative ? n.int_begin - 1 : n.int_begin,
                    (n.kind == TokenKind::Float ? n.end - 1 : n.end) - (n.negative ? n.int_begin - 1 : n.int_begin));
}
// Whether all digits of the literal are zeros.
bool number_is_zero(std::string_view src, const NumberScan& n) noexcept;
// NumberDetails: [end offset, kind, node, negative, magnitude, exponent].
rt::Value number_details(std::string_view src, const NumberScan& n, int64_t offset);

// ---- Byte literals --------------------------------------------------------------------

// f_tx_unhex and f_tx_base64: the bytes of a payload, or a ProgramError at offset.
std::string f_tx_unhex(std::string_view payload, int64_t offset);
std::string f_tx_base64(std::string_view payload, int64_t offset);

}  // namespace text
