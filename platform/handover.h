// Hand-overs between threads whose order lives inside Qt. Debian's Qt is
// not built with ThreadSanitizer, so the order its mutexes, atomics and
// event queues give (a QPromise's result reaching the thread that reads the
// QFuture, a QThreadPool job starting, a posted event) is invisible to it.
// The sending side calls handOver(key) just before the hand-over and the
// receiving side takeOver(key) where it starts, with a key both know: the
// shared state of a QFuture (futureKey), or an object that crosses. Each
// call is one TSan release or acquire of that key alone, so a race outside
// the hand-over stays visible; outside ThreadSanitizer builds they are
// empty.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <functional>
#include <memory>
#include <optional>

#include "platform/task.h"

#if defined(__SANITIZE_THREAD__)
#define VELMAR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMAR_THREAD_SANITIZER 1
#endif
#endif

#ifdef VELMAR_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

inline void handOver([[maybe_unused]] const void* key) noexcept {
#ifdef VELMAR_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(key));
#endif
}

inline void takeOver([[maybe_unused]] const void* key) noexcept {
#ifdef VELMAR_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(key));
#endif
}

// The key of a future's shared state, the same for its promise and every
// copy of the future (and no other).
template <class T>
const void* futureKey(const QFuture<T>& future) {
  return &QFutureInterfaceBase::get(future).mutex();
}

// Starts `job` on Qt's global thread pool; the job sees all this thread did
// before. A failure that escapes the job is logged (qCritical), not raised.
void startPooled(std::function<void()> job);

// A continuation given to a future that another thread may finish: that
// thread runs Qt's side of it.
template <class T>
void continuedAcross(const QFuture<T>& future) {
  handOver(futureKey(future));
}

// Ends, on a thread of its own, a promise whose futures are read on the
// thread of `owner`: takes over the continuations they gave, hands over
// what this thread did, finishes, and lets go of this thread's share. The
// promise's results go with its last share, and the order of the shares'
// count lives inside Qt: under ThreadSanitizer this share is let go of on
// the owner's loop, where the results were read.
template <class T>
void finishAcross(std::shared_ptr<QPromise<T>>& promise, const LoopHandle& owner) {
  const void* key = futureKey(promise->future());
  takeOver(key);
  handOver(key);
  promise->finish();
#ifdef VELMAR_THREAD_SANITIZER
  owner.post([last = std::move(promise)] {});
#else
  (void)owner;
  promise.reset();
#endif
}

// Runs `work` on Qt's global thread pool and settles the task with its
// answer, or the failure it raised, on the calling thread's loop.
template <class T>
Task<T> pooled(std::function<T()> work) {
  Promise<T> promise;
  Task<T> task = promise.future();
  LoopHandle loop = LoopHandle::current();
  startPooled([promise, loop, work = std::move(work)]() mutable {
    std::optional<T> answer;
    std::optional<Failure> failure;
    try {
      answer = work();
    } catch (const std::exception& e) {
      failure = Failure::of(e);
    }
    loop.post([promise, answer = std::move(answer), failure = std::move(failure)]() mutable {
      if (answer) promise.resolve(std::move(*answer));
      else promise.reject(std::move(*failure));
    });
  });
  return task;
}

}  // namespace platform
