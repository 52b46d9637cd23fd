// Task<T>: a coroutine whose result is a QFuture<T>, so that the sync run and
// the server store read as the sequence of steps they are. Inside a task,
// `co_await after(context, future)` suspends until the future ends and
// resumes on the event loop of the context object's thread, with the
// future's value or its failure rethrown. A failure that leaves the task
// settles its future with it. A task runs at once up to its first wait; its
// frame lives until it ends, so a task must not outlive the objects it uses
// (their owners wait for it before they go).
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace storage {

template <typename T>
class Task;

namespace task_detail {

template <typename T>
struct PromiseBase {
  QPromise<T> promise;
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() {
    promise.setException(std::current_exception());
    promise.finish();
  }
};

}  // namespace task_detail

template <typename T>
class [[nodiscard]] Task {
 public:
  struct promise_type : task_detail::PromiseBase<T> {
    Task get_return_object() {
      this->promise.start();
      return Task(this->promise.future());
    }
    void return_value(T value) {
      this->promise.addResult(std::move(value));
      this->promise.finish();
    }
  };
  operator QFuture<T>() const { return future_; }  // NOLINT: a task is its future
  QFuture<T> future() const { return future_; }

 private:
  explicit Task(QFuture<T> future) : future_(std::move(future)) {}
  QFuture<T> future_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : task_detail::PromiseBase<void> {
    Task get_return_object() {
      promise.start();
      return Task(promise.future());
    }
    void return_void() { promise.finish(); }
  };
  operator QFuture<void>() const { return future_; }  // NOLINT: a task is its future
  QFuture<void> future() const { return future_; }

 private:
  explicit Task(QFuture<void> future) : future_(std::move(future)) {}
  QFuture<void> future_;
};

// A future that has already ended without a value.
inline QFuture<void> doneFuture() {
  QPromise<void> done;
  done.start();
  done.finish();
  return done.future();
}

// The value of an ended future; its failure is rethrown.
template <typename T>
T outcome(const QFuture<T>& future) {
  if constexpr (std::is_void_v<T>) {
    QFuture<T>(future).waitForFinished();
  } else {
    return QFuture<T>(future).result();
  }
}

template <typename T>
struct FutureAwaiter {
  QObject* context;
  QFuture<T> future;
  bool await_ready() const { return future.isFinished(); }
  void await_suspend(std::coroutine_handle<> resume) {
    future.then(context, [resume](QFuture<T>) { resume.resume(); });
  }
  T await_resume() { return outcome(future); }
};

// GCC 12 mishandles a lambda made inside a co_await expression (its captures
// are destroyed twice or never): build such a task in a statement of its own
// and await the future.
template <typename T>
FutureAwaiter<T> after(QObject* context, QFuture<T> future) {
  return FutureAwaiter<T>{context, std::move(future)};
}

template <typename T>
FutureAwaiter<T> after(QObject* context, const Task<T>& task) {
  return FutureAwaiter<T>{context, task.future()};
}

// A step that took longer than its limit; the step itself is left to end
// on its own and its outcome is dropped.
class TimeLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The future, or a TimeLimitError once `ms` have passed without its end.
template <typename T>
QFuture<T> limited(QObject* context, QFuture<T> future, int ms) {
  if (future.isFinished()) return future;
  struct Race {
    QPromise<T> promise;
    bool settled = false;
  };
  auto race = std::make_shared<Race>();
  race->promise.start();
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, context, [race, timer, ms] {
    timer->deleteLater();
    if (race->settled) return;
    race->settled = true;
    race->promise.setException(std::make_exception_ptr(
        TimeLimitError("The server did not answer within " + std::to_string(ms / 1000) + " s.")));
    race->promise.finish();
  });
  timer->start(ms);
  future.then(context, [race, timer](QFuture<T> ended) {
    if (race->settled) return;
    race->settled = true;
    timer->stop();
    timer->deleteLater();
    try {
      if constexpr (std::is_void_v<T>) {
        outcome(ended);
      } else {
        race->promise.addResult(outcome(ended));
      }
    } catch (...) {
      race->promise.setException(std::current_exception());
    }
    race->promise.finish();
  });
  return race->promise.future();
}

}  // namespace storage
