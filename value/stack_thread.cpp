#include "value/stack_thread.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

namespace rt {
namespace {

// Raising out of the body ends the program here, as out of a std::thread.
void* run_body(void* body) noexcept {
  std::unique_ptr<std::function<void()>> own(static_cast<std::function<void()>*>(body));
  (*own)();
  return nullptr;
}

int start(pthread_t& thread, size_t stack_bytes, std::function<void()>* body) {
  pthread_attr_t attr;
  int failed = pthread_attr_init(&attr);
  if (failed != 0) return failed;
  failed = stack_bytes == 0 ? 0 : pthread_attr_setstacksize(&attr, stack_bytes);
  if (failed == 0) failed = pthread_create(&thread, &attr, run_body, body);
  pthread_attr_destroy(&attr);
  return failed;
}

}  // namespace

StackThread::StackThread(size_t stack_bytes, std::function<void()> body) {
  auto held = std::make_unique<std::function<void()>>(std::move(body));
  int failed = start(thread_, stack_bytes, held.get());
  // A system that will not map so large a stack still runs the body, with
  // the room the default gives.
  if (failed != 0 && stack_bytes != 0) failed = start(thread_, 0, held.get());
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "thread not started");
  held.release();
  joinable_ = true;
}

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this != &other) {
    if (joinable_) std::terminate();
    thread_ = other.thread_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

StackThread::~StackThread() {
  if (joinable_) std::terminate();
}

void StackThread::join() {
  if (!joinable_) throw std::system_error(EINVAL, std::generic_category(), "thread not joinable");
  const int failed = pthread_join(thread_, nullptr);
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "thread not joined");
  joinable_ = false;
}

}  // namespace rt
