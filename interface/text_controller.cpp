/*
 * Both setters bring the selection ends within the text's bounds before emitting changed, which
 * they do on each call, even when nothing differs.
 */
#include "interface/text_controller.h"

#include <algorithm>

namespace ui {

void UiTextController::setText(const QString& text, int caret) {
  text_ = text;
  const int at = caret < 0 ? static_cast<int>(text_.size()) : std::min(caret, static_cast<int>(text_.size()));
  selectionStart_ = selectionEnd_ = at;
  emit changed();
}

void UiTextController::setSelection(int start, int end) {
  const int size = static_cast<int>(text_.size());
  selectionStart_ = std::clamp(start, 0, size);
  selectionEnd_ = std::clamp(end, 0, size);
  emit changed();
}

}  // namespace ui
