// What the package importers' fuzz targets share: the input cut into parts
// at NUL bytes, relationship elements for the packages they build, and the
// XML reader's own refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/runtime.h"
#include "value/value.h"

namespace fuzz_support {

// Up to `most` pieces of the input, split at NUL bytes.
inline std::vector<std::string_view> pieces(const uint8_t* data, size_t size, size_t most) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  size_t start = 0;
  while (out.size() < most) {
    size_t nul = input.find('\0', start);
    out.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return out;
}

// Whether every piece is well-formed UTF-8, as the host's part texts are.
inline bool utf8_pieces(const std::vector<std::string_view>& pieces) {
  for (std::string_view p : pieces)
    if (!rt::utf8_valid(p)) return false;
  return true;
}

// The rows followed by one [name, piece] part per piece, names in order.
inline rt::Value with_pieces(rt::ValueList rows, const char* const* names,
                             const std::vector<std::string_view>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i)
    rows.push_back(rt::Value::list({rt::Value::text(names[i]), rt::Value::text(pieces[i])}));
  return rt::Value::list(std::move(rows));
}

inline std::string relationship(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
         target + "\"/>";
}

inline bool xml_refusal(std::string_view m) {
  return m == "This file is not well-formed XML" || m == "This file holds no XML element" ||
         m == "This file nests its elements too deeply to be read" || m == "This file is too large to read";
}

}  // namespace fuzz_support
