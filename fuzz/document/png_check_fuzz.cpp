// Fuzzes the PNG checker. The first byte picks the form of the rest: PNG
// bytes, which are wrapped in a data URL (the canvas size taken from where
// IHDR keeps it, so the walk gets past the header), or a data URL text as
// it stands. The checker raises nothing, gives one of its own verdicts, and
// decodes the wrapped bytes back exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "document/graphic/pixel.h"

namespace {

const char* const kVerdicts[] = {"",
                                 "Pixelart needs a valid embedded PNG",
                                 "PNG has no valid ending",
                                 "Truncated PNG chunk",
                                 "PNG checksum does not match",
                                 "PNG must start with IHDR",
                                 "PNG dimensions must equal the pixel canvas",
                                 "Pixelart needs static non-interlaced 8-bit RGBA PNG",
                                 "Duplicate PNG header",
                                 "PNG image data must be consecutive",
                                 "Invalid PNG ending",
                                 "Invalid PNG sRGB declaration",
                                 "Pixelart requires sRGB gamma",
                                 "Invalid PNG chromaticity",
                                 "Pixelart requires sRGB chromaticity",
                                 "Animation, ICC profiles and separate transparency are not pixelart",
                                 "Unsupported critical PNG chunk"};

uint32_t be_at(std::string_view b, size_t at) {
  if (b.size() < at + 4) return 1;
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string url;
  if (data[0] & 1) {
    url = std::string(rest);
  } else {
    url = "data:image/png;base64," + velmar::px_base64(rest);
    std::string back;
    if (!velmar::px_unbase64(url, back) || back != rest) std::abort();
  }
  std::string verdict = velmar::px_png_gate(url, be_at(rest, 16), be_at(rest, 20));
  for (const char* known : kVerdicts) {
    if (verdict == known) return 0;
  }
  std::abort();
}
