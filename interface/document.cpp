// Decoding of interface documents, by the bounded JSON reader of the Qt side
// (platform/json.cpp).
#include "interface/document.h"

#include "interface/json.h"

namespace ui {

Document decodeDocument(std::string_view text) {
  Json value = decodeJson(text);
  if (!value.is_object()) fail("Interface document is not a map");
  return std::make_shared<const Json>(std::move(value));
}

}  // namespace ui
