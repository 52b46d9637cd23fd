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
// Throws rt::Cancelled unless the raised flag only asked for a pause
// (value/statement_cancel.h) and the host served it.
void flag_raised(const std::atomic<bool>* flag);
}  // namespace detail

inline void cancellation_point() {
  const std::atomic<bool>* flag = detail::cancellation_flag;
  if (flag && flag->load(std::memory_order_relaxed)) detail::flag_raised(flag);
}

}  // namespace rt
