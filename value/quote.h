// The one quoting of texts inside location and path texts, shared by the
// document library's locations, the merge library's paths and the JSON the
// studios read: the text between double quotes, with a backslash before a
// quotation mark or a backslash, line feed, carriage return and tab as \n,
// \r and \t, and every other code point below 32 as \u00XX (lower-case
// hexadecimal). It never fails, so any stored text can be named.
#pragma once

#include <string>
#include <string_view>

namespace rt {

void quote_into(std::string& out, std::string_view utf8);
std::string quoted(std::string_view utf8);

// Text escaped for XML content and double-quoted attribute values: &, <, >
// and " become entity references; nothing else changes.
std::string xml_escaped(std::string_view utf8);

}  // namespace rt
