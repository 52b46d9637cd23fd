// Decodes an interface document and evaluates what it holds: every
// expression and reference under the empty scope, every message marker,
// every effect list of an "on" map, then the display of the state. Only
// UiError may come out; anything else, and any crash or sanitizer report,
// is a finding. Checks that clone and display agree on the decoded value.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "interface/json.h"
#include "interface/runtime.h"

namespace {

constexpr size_t kMaxEvaluations = 400;

void exercise(ui::UiRuntime& runtime) {
  const ui::Json& doc = runtime.document();
  std::vector<const ui::Json*> work{&doc};
  size_t evaluations = 0;
  while (!work.empty() && evaluations < kMaxEvaluations) {
    const ui::Json* v = work.back();
    work.pop_back();
    if (!v->is_structured()) continue;
    if (v->is_object()) {
      if (ui::isRef(*v) || ui::isExpr(*v)) {
        ++evaluations;
        try {
          (void)ui::display(runtime.ev(*v, {}));
        } catch (const ui::UiError&) {
        }
      }
      if (ui::isMsg(*v)) {
        ++evaluations;
        try {
          (void)runtime.fmtMessage(*v, {});
        } catch (const ui::UiError&) {
        }
      }
      const auto on = v->find("on");
      if (on != v->end() && on->is_object()) {
        for (const auto& [event, effects] : on->items()) {
          ++evaluations;
          try {
            runtime.runEffects(effects, {});
          } catch (const ui::UiError&) {
          }
        }
      }
      const auto rules = v->find("constraints");
      if (rules != v->end()) {
        runtime.registerConstraints("fuzz/" + std::to_string(evaluations), *rules, {});
      }
    }
    for (const ui::Json& child : *v) work.push_back(&child);
  }
  try {
    runtime.runEffects(ui::Json::parse(R"([{"do":"validate"}])"), {});
    (void)ui::display(runtime.S());
  } catch (const ui::UiError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ui::Document doc;
  try {
    doc = ui::decodeDocument(text);
  } catch (const ui::UiError&) {
    return 0;
  }
  std::string shown;
  bool displayable = true;
  try {
    shown = ui::display(*doc);
  } catch (const ui::UiError&) {
    displayable = false;
  }
  if (displayable && ui::display(ui::clone(*doc)) != shown) std::abort();
  try {
    ui::UiRuntime runtime(doc);
    int notices = 0;
    runtime.onChange = [&notices] { ++notices; };
    exercise(runtime);
  } catch (const ui::UiError&) {
  }
  return 0;
}
