// Bridges between Task and QFuture, for the edges where Qt hands out or asks
// for a QFuture (a dialog's end, a worker's QPromise, a QFutureWatcher): each
// direction delivers on the interface thread's event loop, and a failure
// crosses as a Failure. Inside a Task coroutine,
// `co_await after(context, future)` waits for a QFuture or a Task and
// resumes on the event loop of the context object's thread; the coroutine is
// not resumed once the context has gone, so a coroutine that waits under its
// owner must not outlive it (owners wait for their coroutines before they
// go). Each reader of a future's outcome first takes over what its
// promise's thread handed over (platform/handover.h).
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <coroutine>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>

#include "platform/handover.h"
#include "platform/task.h"

namespace platform {

// Runs `done(future)` once the future has ended, on the calling thread,
// where `context` lives: at once when it ends on this thread, as a
// continuation given `context` would, else through this thread's loop; not
// at all once `context` has gone. A continuation with a context would be
// posted by Qt from the finishing thread, out of ThreadSanitizer's sight;
// the loop's hand-over is in sight.
template <class T, class F>
void whenEnded(QObject* context, QFuture<T> future, F done) {
  const LoopHandle loop = LoopHandle::current();
  const std::thread::id here = std::this_thread::get_id();
  const QPointer<QObject> guard(context);
  future.then([loop, here, guard, done = std::move(done)](QFuture<T> ended) mutable {
    if (std::this_thread::get_id() == here) {
      if (guard) done(ended);
      return;
    }
    loop.post([guard, done, ended]() mutable {
      if (guard) done(ended);
    });
  });
  continuedAcross(future);
}

// The result of a QFuture, delivered on the interface thread's event loop.
template <class T>
Task<T> fromFuture(QFuture<T> future) {
  Promise<T> promise;
  whenEnded(QCoreApplication::instance(), future, [promise](QFuture<T> done) mutable {
    takeOver(futureKey(done));
    try {
      promise.resolve(done.result());
    } catch (const std::exception& e) {
      promise.reject(Failure::of(e));
    }
  });
  return promise.future();
}
Task<Done> fromFuture(QFuture<void> future);

// The promise behind toFuture: one that ends unsettled (its Task's
// coroutine was dropped with its owner) fails the future, so that nobody
// waits on it for ever.
template <class T>
struct EndingPromise {
  QPromise<T> promise;
  bool ended = false;
  EndingPromise() { promise.start(); }
  ~EndingPromise() {
    if (ended) return;
    promise.setException(std::make_exception_ptr(Failure::state("The workspace has closed")));
    promise.finish();
  }
};

// A future that has already ended without a value.
inline QFuture<void> doneFuture() {
  QPromise<void> done;
  done.start();
  done.finish();
  return done.future();
}

// The value of a future once it has ended (waiting for it here); its
// failure is rethrown as it was raised.
template <class T>
T resultOf(const QFuture<T>& future) {
  QFuture<T> ended(future);
  {
    // Taken over once the wait ends, with its failure or without.
    const struct Ended {
      const void* key;
      ~Ended() { takeOver(key); }
    } taken{futureKey(ended)};
    ended.waitForFinished();
  }
  if constexpr (!std::is_void_v<T>) return ended.result();
}

// A future that has already ended with the failure.
template <class T>
QFuture<T> failedFuture(const Failure& failure) {
  QPromise<T> ended;
  ended.start();
  ended.setException(std::make_exception_ptr(failure));
  ended.finish();
  return ended.future();
}

// The Task as a QFuture; a failure arrives as its Failure. A Task that has
// settled already gives a future that has ended already.
template <class T>
QFuture<T> toFuture(Task<T> task) {
  if (task.settled()) {
    if (!task.result().ok()) return failedFuture<T>(task.result().failure());
    QPromise<T> ended;
    ended.start();
    ended.addResult(task.result().value());
    ended.finish();
    return ended.future();
  }
  auto ending = std::make_shared<EndingPromise<T>>();
  QFuture<T> future = ending->promise.future();
  task.then([ending](const Result<T>& r) {
    if (r.ok())
      ending->promise.addResult(r.value());
    else
      ending->promise.setException(std::make_exception_ptr(r.failure()));
    ending->promise.finish();
    ending->ended = true;
  });
  return future;
}
QFuture<void> toFuture(Task<Done> task);

// Once the context has gone the continuation is dropped without running;
// the suspended frame is then destroyed with it instead of being kept.
template <class T>
struct FutureAwaiter {
  QObject* context;
  QFuture<T> future;
  bool await_ready() const { return future.isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    auto suspended = std::make_shared<SuspendedCoroutine>(handle);
    whenEnded(context, future, [suspended](QFuture<T>) { suspended->take().resume(); });
  }
  T await_resume() { return resultOf(future); }
};

// GCC 12 mishandles a lambda made inside a co_await expression (its captures
// are destroyed twice or never): build such a task in a statement of its own
// and await the result.
template <class T>
FutureAwaiter<T> after(QObject* context, QFuture<T> future) {
  return FutureAwaiter<T>{context, std::move(future)};
}
// A Task waits as its QFuture: one whose coroutine was dropped unsettled
// resumes the waiter with the failure toFuture gives it.
template <class T>
auto after(QObject* context, Task<T> task) {
  return after(context, toFuture(std::move(task)));
}

}  // namespace platform
