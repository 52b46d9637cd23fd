// Shared by the test binaries: archives whose headers are forged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Appends `value` as `width` little-endian bytes.
inline void putLittle(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// How storedArchive ends its archive.
struct EndRecord {
  std::optional<uint64_t> count = std::nullopt;  // both counts of every end record; the entries' own by default
  std::optional<uint64_t> size = std::nullopt;   // the directory's size in every end record; its own by default
  // A ZIP64 end record and its locator before the end record, whose fields
  // then only point to them (0xFFFF, 0xFFFFFFFF).
  bool zip64 = false;
  std::string comment = {};
  std::string after = {};  // bytes after the end record
};

// `count` empty stored entries "x/0.xml", "x/1.xml", …, cheap to make at
// any count (a hundred thousand take 10 MB), and archives of them.
struct StoredEntries {
  size_t count = 0;
  std::string local, central;  // the local headers, the directory

  std::string archive(const EndRecord& end = {}) const {
    const uint64_t entries = end.count.value_or(count), size = end.size.value_or(central.size());
    std::string out = local + central;
    if (end.zip64) {
      const size_t record = out.size();
      out += "PK\x06\x06";
      putLittle(out, 44, 8);  // the size of what follows
      for (int field = 0; field < 2; ++field) putLittle(out, 45, 2);  // versions
      putLittle(out, 0, 4);
      putLittle(out, 0, 4);
      putLittle(out, entries, 8);
      putLittle(out, entries, 8);
      putLittle(out, size, 8);
      putLittle(out, local.size(), 8);
      out += "PK\x06\x07";
      putLittle(out, 0, 4);
      putLittle(out, record, 8);
      putLittle(out, 1, 4);
    }
    out += "PK\x05\x06";
    putLittle(out, 0, 4);  // disks
    for (int field = 0; field < 2; ++field) putLittle(out, end.zip64 ? 0xFFFF : entries, 2);
    putLittle(out, end.zip64 ? 0xFFFFFFFF : size, 4);
    putLittle(out, end.zip64 ? 0xFFFFFFFF : local.size(), 4);
    putLittle(out, end.comment.size(), 2);
    return out + end.comment + end.after;
  }
};

inline StoredEntries storedEntries(size_t count) {
  StoredEntries out{count, {}, {}};
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "x/" + std::to_string(i) + ".xml";
    const size_t offset = out.local.size();
    // Signature, version 2.0, no flags, stored, 1980-01-01 00:00, CRC and sizes 0.
    out.local += "PK\x03\x04";
    for (auto [value, width] : {std::pair{20, 2}, {0, 2}, {0, 2}, {0, 2}, {0x21, 2}, {0, 4}, {0, 4}, {0, 4}})
      putLittle(out.local, value, width);
    putLittle(out.local, name.size(), 2);
    putLittle(out.local, 0, 2);
    out.local += name;
    out.central += "PK\x01\x02";
    for (auto [value, width] : {std::pair{20, 2}, {20, 2}, {0, 2}, {0, 2}, {0, 2}, {0x21, 2}, {0, 4}, {0, 4}, {0, 4}})
      putLittle(out.central, value, width);
    putLittle(out.central, name.size(), 2);
    for (int field = 0; field < 4; ++field) putLittle(out.central, 0, 2);  // extra, comment, disk, internal attributes
    putLittle(out.central, 0, 4);                                          // external attributes
    putLittle(out.central, offset, 4);
    out.central += name;
  }
  return out;
}

inline std::string storedArchive(size_t count, const EndRecord& end = {}) { return storedEntries(count).archive(end); }

}  // namespace test_support
