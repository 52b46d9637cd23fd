// Shared by the test binaries: the message of the failure a call raises.
#pragma once

#include <functional>
#include <string>

#include "value/value.h"

namespace test_support {

// The message of the argument error or program error that f raises; "" when
// it raises none.
inline std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  } catch (const rt::ProgramError& e) {
    return e.message();
  }
  return "";
}

}  // namespace test_support
