// Interface documents: constant JSON texts decoded once into maps that every
// user of the document then shares. Decoding keeps the key order of maps and
// reads "2" as an integer and "2.0" as a float.
#pragma once

#include <memory>
#include <string_view>

#include "interface/values.h"

namespace ui {

using Document = std::shared_ptr<const Json>;

// Decodes a document's JSON text. Fails (UiError) on text that is not JSON,
// on nesting deeper than kMaxDocumentDepth and on a value that is not a map.
Document decodeDocument(std::string_view text);

// Decodes any JSON value under the same bounds (used for host data and tests).
Json decodeJson(std::string_view text);

}  // namespace ui
