// The thread-local cancellation probe of the pure libraries. A worker points
// the probe at its cancellation flag; code that counts a budget calls
// cancellation_point() at the same places, and unwinds with rt::Cancelled
// once the flag is set.
#pragma once

#include <atomic>

#include "value/value.h"

namespace rt {

// Sets the flag that the current thread's probe reads (nullptr: none).
void set_cancellation_flag(const std::atomic<bool>* flag) noexcept;
// The flag the current thread's probe reads, or nullptr.
const std::atomic<bool>* current_cancellation_flag() noexcept;

namespace detail {
extern thread_local const std::atomic<bool>* cancellation_flag;
}

inline void cancellation_point() {
  const std::atomic<bool>* flag = detail::cancellation_flag;
  if (flag && flag->load(std::memory_order_relaxed)) throw Cancelled();
}

}  // namespace rt
