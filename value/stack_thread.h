// StackThread: a joinable thread with a stack of a chosen size. std::thread
// takes the system's default (8 MB where the stack limit is the usual one),
// and the SQL engine's routines that call themselves go as deep as their
// thread's stack lets them (sql/base/nesting.cpp). The interface is the part
// of std::thread's that its callers use; a thread still joinable when its
// handle goes ends the program, as std::thread's does.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace rt {

// The stack of a thread that runs the SQL engine. Only what the engine's
// recursion touches is ever resident.
inline constexpr size_t kEngineStackBytes = size_t{128} << 20;

class StackThread {
 public:
  StackThread() noexcept = default;
  // Starts `body` on a thread of `stack_bytes` of stack (0: the system's
  // default), or of the default when the system refuses that size; fails
  // with std::system_error when no thread starts at all. The body must not
  // raise.
  StackThread(size_t stack_bytes, std::function<void()> body);
  StackThread(StackThread&& other) noexcept : thread_(other.thread_), joinable_(other.joinable_) {
    other.joinable_ = false;
  }
  StackThread& operator=(StackThread&& other) noexcept;
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  ~StackThread();

  bool joinable() const noexcept { return joinable_; }
  void join();

 private:
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace rt
