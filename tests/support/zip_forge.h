// Shared by the test binaries: archives whose recorded sizes lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Overwrites the uncompressed size of entry `index` in its local header
// and/or in the central directory (archives without zip64 fields).
inline void forgeSize(std::string& zip, size_t index, uint32_t size, bool local, bool central) {
  auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  size_t seen = 0, at = 0;
  while ((at = zip.find("PK\x03\x04", at)) != std::string::npos) {
    if (seen++ == index && local) put(at + 22);
    at += 4;
  }
  seen = 0, at = 0;
  while ((at = zip.find("PK\x01\x02", at)) != std::string::npos) {
    if (seen++ == index && central) put(at + 24);
    at += 4;
  }
}

}  // namespace test_support
