// The vocabulary catalog: the three built-in contracts of the document
// library (rich document, spreadsheet, graphic), each an entry
// [vocabulary id, contract, pin, diagnostic codes]. The catalog is constant
// data, built once per process and shared read-only: callers must never
// change the lists they receive.
#pragma once

#include <string_view>

#include "value/value.h"

namespace velmar {

inline constexpr std::string_view kRichDocumentVocabulary = "vocab/rich-document/v0";
inline constexpr std::string_view kSpreadsheetVocabulary = "vocab/spreadsheet/v0";
inline constexpr std::string_view kGraphicVocabulary = "vocab/graphic/v0";

// The catalog: a list of the three entries, in the order above. Every call
// returns the same immortal value.
rt::Value f_vc_catalog();

}  // namespace velmar
