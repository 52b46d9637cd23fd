// UTF-8 and UTF-16 helpers for texts of interface documents. JSON texts are
// well-formed UTF-8 once read; a malformed byte from a host becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
size_t codePointCount(std::string_view text);
// Comparison code unit by code unit in UTF-16: <0, 0 or >0.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace ui
