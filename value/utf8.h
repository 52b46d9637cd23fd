// UTF-8 encoding of one code point, for callers that build text from code
// points. A surrogate is written in the three-byte form (WTF-8), as the
// value layer holds lone surrogates; callers that must not write one
// replace it first.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

void append_utf8(std::string& out, uint32_t point);

}  // namespace rt
