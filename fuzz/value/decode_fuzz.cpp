// Fuzzes the CBOR decoder. Any input must either decode or fail with a
// ProgramError; what decodes must re-encode to exactly the input, and its
// node, encoded and decoded again, must give the same bytes once more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "value/cbor.h"
#include "value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  rt::Value node;
  try {
    node = rt::decode(input);
  } catch (const rt::ProgramError&) {
    return 0;
  }
  // Anything but a ProgramError escapes and ends the run as a finding.
  if (rt::encode(node) != input) std::abort();
  if (rt::encode(rt::decode(rt::encode(node))) != input) std::abort();
  return 0;
}
