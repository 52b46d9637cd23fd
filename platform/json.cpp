// Reading JSON texts. The nesting of the text is measured before the JSON
// reader runs, so that no later copy or comparison of the decoded value
// (nlohmann's own are recursive) meets more than kMaxJsonDepth levels.
// Unsigned integers the reader makes are turned into the signed integers or
// floats of the value model.
#include "platform/json.h"

#include <limits>
#include <vector>

#include "platform/limits.h"
#include "value/runtime.h"

namespace ui {

void fail(const std::string& message) { throw UiError(message); }

bool isNumber(const Json& v) { return v.is_number(); }

bool isInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  return v.is_number_integer();
}

int64_t integerOf(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  return v.get<int64_t>();
}

double floatOf(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  return v.get<double>();
}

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
  if (rt::json_nested_deeper(text, platform::kMaxJsonDepth)) fail("Interface document is nested too deeply");
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) fail("Interface document is not valid JSON");
  normaliseNumbers(value);
  return value;
}

}  // namespace ui
