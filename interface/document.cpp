// Decoding of interface documents. The nesting of the text is measured before
// the JSON reader runs, so that no later copy or comparison of the decoded
// value (nlohmann's own are recursive) meets more than kMaxDocumentDepth
// levels. Unsigned integers the reader makes are turned into the signed
// integers or floats of the value model.
#include "interface/document.h"

#include <vector>

#include "interface/json.h"
#include "interface/limits.h"
#include "value/runtime.h"

namespace ui {
namespace {

void normaliseNumbers(Json& root) {
  std::vector<Json*> work{&root};
  while (!work.empty()) {
    Json* v = work.back();
    work.pop_back();
    if (v->is_number_unsigned()) {
      if (isInteger(*v)) {
        *v = integerOf(*v);
      } else {
        *v = floatOf(*v);
      }
    } else if (v->is_structured()) {
      for (Json& child : *v) work.push_back(&child);
    }
  }
}

}  // namespace

Json decodeJson(std::string_view text) {
  if (rt::json_nested_deeper(text, kMaxDocumentDepth)) fail("Interface document is nested too deeply");
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) fail("Interface document is not valid JSON");
  normaliseNumbers(value);
  return value;
}

Document decodeDocument(std::string_view text) {
  Json value = decodeJson(text);
  if (!value.is_object()) fail("Interface document is not a map");
  return std::make_shared<const Json>(std::move(value));
}

}  // namespace ui
