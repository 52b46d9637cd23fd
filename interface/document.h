// Interface documents: constant JSON texts decoded once into maps that every
// user of the document then shares. Decoding keeps the key order of maps and
// reads "2" as an integer and "2.0" as a float.
#pragma once

#include <memory>
#include <string_view>

#include "interface/values.h"

namespace ui {

using Document = std::shared_ptr<const Json>;

// Decodes a document's JSON text (decodeJson, platform/json_value.h). Fails
// (UiError) as decodeJson does and on a value that is not a map.
Document decodeDocument(std::string_view text);

}  // namespace ui
