#include "value/cancel.h"

namespace rt {

namespace detail {
thread_local const std::atomic<bool>* cancellation_flag = nullptr;
}

void set_cancellation_flag(const std::atomic<bool>* flag) noexcept { detail::cancellation_flag = flag; }

}  // namespace rt
