// Helpers of the interface tests: JSON literals, a runtime over a document
// text, and draining the queued intent deliveries.
#pragma once

#include <QCoreApplication>

#include <memory>
#include <string>

#include "interface/json.h"
#include "interface/runtime.h"

namespace ui_test {

inline ui::Json J(const char* text) { return ui::decodeJson(text); }

inline std::unique_ptr<ui::UiRuntime> runtimeOver(const char* documentText) {
  return std::make_unique<ui::UiRuntime>(ui::decodeDocument(documentText));
}

// Runs the queued calls (intent deliveries) posted so far.
inline void drain() {
  for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

}  // namespace ui_test
