// Shared by the test binaries: archives whose headers are forged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The offset of the `index`th header with the given signature ("PK\x03\x04"
// local, "PK\x01\x02" central), or npos. Small test archives only: the
// signature is searched, not parsed.
inline size_t headerAt(const std::string& zip, const char* signature, size_t index) {
  size_t seen = 0, at = 0;
  while ((at = zip.find(signature, at, 4)) != std::string::npos) {
    if (seen++ == index) return at;
    at += 4;
  }
  return std::string::npos;
}

// Overwrites `width` little-endian bytes at `offset` into a header.
inline void forgeField(std::string& zip, size_t header, size_t offset, uint32_t value, int width) {
  if (header == std::string::npos) return;
  for (int i = 0; i < width; ++i) zip[header + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites the uncompressed size of entry `index` in its local header
// and/or in the central directory (archives without zip64 fields).
inline void forgeSize(std::string& zip, size_t index, uint32_t size, bool local, bool central) {
  if (local) forgeField(zip, headerAt(zip, "PK\x03\x04", index), 22, size, 4);
  if (central) forgeField(zip, headerAt(zip, "PK\x01\x02", index), 24, size, 4);
}

// Gives entry `index` the name `name`, of the same length as its own, in
// both headers.
inline void forgeName(std::string& zip, size_t index, const std::string& name) {
  zip.replace(headerAt(zip, "PK\x03\x04", index) + 30, name.size(), name);
  zip.replace(headerAt(zip, "PK\x01\x02", index) + 46, name.size(), name);
}

}  // namespace test_support
