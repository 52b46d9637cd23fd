// The JSON path stage's own pieces: tokens of the lexer, and the helpers
// the lexer, parser, printer and executor share. For sql/json alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "value/runtime.h"

namespace pg_library::json_path {

enum class TokenKind { Str, Var, Num, Word, Op, Eof };

// One token: its kind, its value (decoded text, variable name, sql_numeric,
// or the word's or operator's own text) and its source text as written.
struct Token {
  TokenKind kind;
  rt::Value value;
  std::string source;
};

bool is_special(int c);
// 42601 "syntax error at or near "<text>" of jsonpath input".
rt::Value syntax_at(std::string_view text);
// Lexes the whole text into tokens ending with Eof; null, or the error pair.
rt::Value lex(std::string_view text, std::vector<Token>& tokens);

// The level that stands for "last" in a recursive descent.
inline constexpr int64_t kLastLevel = 4294967295;

}  // namespace pg_library::json_path
