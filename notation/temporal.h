// The temporal scanner: where a date, a time or a date and time literal that
// begins at a position ends. Temporals keep their text as written; nothing
// is computed from them. Digits are decimal digits of any script.
#pragma once

#include <cstddef>
#include <string_view>

#include "notation/limits.h"

namespace text {

struct TemporalSpan {
  size_t points = 0;  // 0 when no temporal begins there
  size_t bytes = 0;
};

// f_tx_temporal over the UTF-8 text: the temporal that begins at byte start.
TemporalSpan f_tx_temporal(std::string_view text, size_t start) noexcept;

}  // namespace text
