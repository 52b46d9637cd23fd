// The parser's token stream: the current token and a one-token lookahead over
// the lexer. A syntax failure found by the parser or the typed-array reader
// is raised through parse_fail, which first lexes the rest of the text, so
// that a lexer failure anywhere in the text wins, exactly as when the whole
// token list is made before parsing.
#pragma once

#include <string_view>

#include "notation/lexer.h"

namespace text {

struct TokenStream {
  Lexer lexer;
  Token current;
  Token ahead;
  bool has_ahead = false;
};

void advance(TokenStream& ts);
const Token& peek(TokenStream& ts);
[[noreturn]] void parse_fail(TokenStream& ts, std::string_view message, int64_t offset);

// f_tx_array: reads the typed-array literal whose "^" token is current and
// returns its node (typed arrays have no layout); the stream is left on the
// token after the closing "]".
rt::Value f_tx_array(TokenStream& ts);

}  // namespace text
