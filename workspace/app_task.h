// Coroutines over Async: a function returning Async<T> may be written with
// co_await and co_return. `co_await async` yields the value or throws its
// Failure; `co_await outcome(async)` yields the whole Result. A failure that
// escapes the body settles the coroutine's Async with it.
//
// A guarded await (`guarded(life, async)`) belongs to an owner that may be
// destroyed while it waits: when the owner's life token has expired by the
// time the result arrives, the coroutine is destroyed instead of resumed,
// its locals are released and its own Async never settles. Resumption always
// comes from the event loop (Async never runs callbacks inline), so chains of
// awaits do not grow the stack.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "workspace/async.h"

namespace workspace {

// The failure of a caught exception; a ui::UiError keeps its kind.
Failure failureOf(const std::exception& e);
// The Failure of the exception being handled.
Failure currentFailure();

// The result of a QFuture, delivered on the interface thread's event loop.
template <class T>
Async<T> fromFuture(QFuture<T> future) {
  Promise<T> promise;
  future.then(QCoreApplication::instance(), [promise](QFuture<T> done) mutable {
    try {
      promise.resolve(done.result());
    } catch (const std::exception& e) {
      promise.reject(failureOf(e));
    }
  });
  return promise.future();
}
Async<Done> fromFuture(QFuture<void> future);

// The promise behind toFuture: one that ends unsettled (its Async's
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

// The Async as a QFuture; a failure arrives as its Failure.
template <class T>
QFuture<T> toFuture(Async<T> async) {
  auto ending = std::make_shared<EndingPromise<T>>();
  QFuture<T> future = ending->promise.future();
  async.then([ending](const Result<T>& r) {
    if (r.ok())
      ending->promise.addResult(r.value());
    else
      ending->promise.setException(std::make_exception_ptr(r.failure()));
    ending->promise.finish();
    ending->ended = true;
  });
  return future;
}
QFuture<void> toFuture(Async<Done> async);

template <class T>
struct AsyncCoroutineBase {
  Promise<T> promise;
  Async<T> get_return_object() { return promise.future(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { promise.reject(currentFailure()); }
};

template <class T>
struct AsyncCoroutine : AsyncCoroutineBase<T> {
  void return_value(T value) { this->promise.resolve(std::move(value)); }
};

template <>
struct AsyncCoroutine<Done> : AsyncCoroutineBase<Done> {
  void return_void() { this->promise.resolve({}); }
};

template <class T, bool WholeResult>
class AsyncAwaiter {
 public:
  AsyncAwaiter(Async<T> async, std::weak_ptr<void> life, bool guarded)
      : async_(std::move(async)), life_(std::move(life)), guarded_(guarded) {}

  bool await_ready() {
    if (!async_.settled()) return false;
    result_.emplace(async_.result());
    return true;
  }
  void await_suspend(std::coroutine_handle<> handle) {
    async_.then([this, handle, life = life_, guarded = guarded_](const Result<T>& r) {
      if (guarded && life.expired()) return handle.destroy();
      result_.emplace(r);
      handle.resume();
    });
  }
  auto await_resume() {
    if constexpr (WholeResult) {
      return std::move(*result_);
    } else {
      if (!result_->ok()) throw result_->failure();
      return result_->value();
    }
  }

 private:
  Async<T> async_;
  std::weak_ptr<void> life_;
  bool guarded_;
  std::optional<Result<T>> result_;
};

template <class T>
AsyncAwaiter<T, false> operator co_await(Async<T> async) {
  return {std::move(async), {}, false};
}

template <class T>
struct Outcome {
  Async<T> async;
  std::weak_ptr<void> life;
  bool guarded = false;
};
template <class T>
Outcome<T> outcome(Async<T> async) {
  return {std::move(async), {}, false};
}
template <class T>
AsyncAwaiter<T, true> operator co_await(Outcome<T> o) {
  return {std::move(o.async), std::move(o.life), o.guarded};
}

template <class T>
struct Guarded {
  Async<T> async;
  std::weak_ptr<void> life;
};
template <class T>
Guarded<T> guarded(const std::shared_ptr<void>& life, Async<T> async) {
  return {std::move(async), life};
}
template <class T>
AsyncAwaiter<T, false> operator co_await(Guarded<T> g) {
  return {std::move(g.async), std::move(g.life), true};
}
template <class T>
Outcome<T> outcome(Guarded<T> g) {
  return {std::move(g.async), std::move(g.life), true};
}

}  // namespace workspace

template <class T, class... Args>
struct std::coroutine_traits<workspace::Async<T>, Args...> {
  using promise_type = workspace::AsyncCoroutine<T>;
};
