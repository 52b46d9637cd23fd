// Fuzzes the notation API's "roundtrip": a UTF-8 text that parses must pass
// every step (canonical bytes, idempotent formatter, binary round trip);
// only the parser's own ProgramErrors may end it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notation/text.h"
#include "value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input)) return 0;
  rt::Value source = rt::Value::text(input);
  try {
    text::f_tx_parse(source);
  } catch (const rt::ProgramError&) {
    return 0;
  }
  // Anything thrown from here on escapes and ends the run as a finding.
  text::f_text_api(rt::Value::list({rt::Value::text("roundtrip"), source}));
  return 0;
}
