// Fuzzes the notation parser. A UTF-8 text either parses or fails with a
// ProgramError; a text that fails to lex fails to parse with the lexer's
// failure; a text that parses also lexes and can be formatted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "notation/text.h"
#include "value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input)) return 0;
  rt::Value source = rt::Value::text(input);
  std::string lex_failure;
  try {
    text::f_tx_lex(source);
  } catch (const rt::ProgramError& e) {
    lex_failure = e.what();
  }
  rt::Value document;
  try {
    document = text::f_tx_parse(source);
  } catch (const rt::ProgramError& e) {
    if (!lex_failure.empty() && lex_failure != e.what()) std::abort();
    return 0;
  }
  if (!lex_failure.empty()) std::abort();
  text::f_tx_format(document);  // anything thrown here is a finding
  return 0;
}
