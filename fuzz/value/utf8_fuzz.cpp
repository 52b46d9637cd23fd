// Fuzzes the strict UTF-8 reader against a plain reference decoder written
// from the definition (bit patterns first, then the range of the scalar), and
// checks that an accepted text writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "value/generated/records.h"
#include "value/runtime.h"

namespace {

// Well-formed UTF-8 as RFC 3629 defines it; counts the scalar values.
bool reference_valid(const uint8_t* b, size_t n, size_t& points) {
  static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  points = 0;
  for (size_t i = 0; i < n;) {
    uint8_t c = b[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c >> 5) == 0x6) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] >> 6) != 0x2) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < kLeast[len - 1] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    ++points;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t expected = 0, points = 0;
  bool valid = reference_valid(data, size, expected);
  if (rt::utf8_valid(bytes, &points) != valid) std::abort();
  rt::Value read = rt::r_utf8_read(rt::Value::bytes(bytes));
  if (rt::rec::utf8_read::ok(read).as_bool() != valid) std::abort();
  if (!valid) {
    if (!rt::rec::utf8_read::text(read).text_view().empty()) std::abort();
    return 0;
  }
  const rt::Value& text = rt::rec::utf8_read::text(read);
  if (points != expected || text.text_object().points != expected) std::abort();
  if (rt::r_utf8(text).bytes_view() != bytes) std::abort();
  rt::Value listed = rt::r_text_points(text);
  if (listed.items().size() != expected) std::abort();
  if (rt::Value::text_utf16(rt::text_utf16(text)).text_view() != bytes) std::abort();
  return 0;
}
