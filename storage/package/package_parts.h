// Package parts: Office Open XML packages as the document library sees them,
// lists of parts, and the zip bytes on either side of it.
//
//   XML part     [name, XML text]                    both directions
//   binary part  [name, hex of the bytes, "hex"]      into packageParts
//   media part   [name, "", hex of the bytes, hex SHA-256 of the bytes]
//                                                     out of unpackParts
//
// packageParts writes deflated entries with UTF-8 names, mode 0644 and the
// date 1980-01-01 00:00, so the same parts always give the same bytes.
// unpackParts bounds what an archive can cost before it inflates anything:
// the entry count and the central directory's size are tested on the end
// records before libzip reads the directory, the sum of the sizes the
// archive records for the kept entries from the directory alone; while
// reading, each entry must inflate to exactly its recorded size. It refuses only what
// cannot be read: local headers that disagree with the central directory,
// two entries of one name and bytes after the end record do not stop it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "value/value.h"

namespace storage {

// A file whose content is not what it claims; displays as its own message.
class FormatError : public platform::Failure {
 public:
  explicit FormatError(const std::string& message) : Failure(Kind::Other, message) {}
};

inline constexpr const char* kNotOfficeDocument = "This file is not an Office document.";
inline constexpr const char* kDocumentTooLarge = "This document is too large to import.";

struct UnpackLimits {
  // 200 MiB of kept entries, counted on the recorded sizes before any entry
  // is read; each entry must then inflate to its recorded size.
  uint64_t maxBytes = 209715200;
  // Entries of any kind, kept or skipped; real packages hold a few hundred.
  uint64_t maxEntries = 10000;
  // The central directory's recorded size: 419 bytes an entry at the entry
  // limit, where real entries take 60 to 200. libzip holds the directory
  // and every entry's name and fields while the archive is open.
  uint64_t maxDirectoryBytes = 4 << 20;
};

// Zip bytes of the parts (a list of XML or binary parts). A part that is not
// a list of a name text and a content text raises rt::ArgumentError; a
// binary part's hex that hexBytes refuses raises its FormatError, and so
// does a part libzip cannot add (two parts of one name).
std::string packageParts(const rt::Value& parts);

// The XML and media parts of a zip file, in entry order (two entries of
// one name are both kept). Raises FormatError kNotOfficeDocument for bytes
// that are not a readable zip archive (also when a kept entry inflates to
// another size than it records, or fails its CRC, or when a relationships
// part or a part a relationship names is in a compression or encryption
// the reader lacks; any other such entry is left out) and
// kDocumentTooLarge past the limits.
rt::Value unpackParts(std::string_view bytes, const UnpackLimits& limits = {});
// The same over a file, read through libzip as needed and never whole: a
// refusal on the limits reads only the directory. A file that cannot be
// opened raises std::runtime_error "Could not read " and the path.
rt::Value unpackPartsFromFile(const std::string& path, const UnpackLimits& limits = {});

// Lower-case hex, two digits a byte.
std::string bytesHex(std::string_view bytes);
// The bytes a hex text spells (either case); a trailing odd digit is
// ignored; a pair that is not hex raises FormatError.
std::string hexBytes(std::string_view hex);

}  // namespace storage
