// Task<T>: the one asynchronous result of the Qt side, a small future whose
// callbacks run on the Qt event loop of the thread that made it. The
// workspace's steps and the storage services' coroutines alike return it;
// services whose callers take a QFuture convert at their edge
// (platform/future.h).
//
// A Promise settles once, with a value or a Failure; settling again does
// nothing. Callbacks given to then() never run inside the call that gives or
// settles them: each is posted to the owning thread's event loop, so a
// caller always finishes its own step first, as a microtask would let it.
// A Task and its Promise are used on their owning thread only; other
// threads reach it through a port (platform/port.h).
//
// A function returning Task<T> may be written with co_await and co_return.
// `co_await task` yields the value or throws its Failure; `co_await
// outcome(task)` yields the whole Result. A failure that escapes the body
// settles the coroutine's Task with it. A guarded await (`guarded(life,
// task)`) belongs to an owner that may be destroyed while it waits: when the
// owner's life token has expired by the time the result arrives, the
// coroutine is destroyed instead of resumed, its locals are released and its
// own Task never settles. Resumption always comes from the event loop (Task
// never runs callbacks inline), so chains of awaits do not grow the stack.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"

namespace platform {

// The event loop of one thread, as a handle any thread may post to.
class LoopHandle {
 public:
  static LoopHandle current();  // the calling thread's loop
  void post(std::function<void()> task) const;

 private:
  explicit LoopHandle(void* receiver) : receiver_(receiver) {}
  void* receiver_;  // the thread's QObject that posted tasks are queued on
};

// Runs `task` later on the event loop of the calling thread.
inline void postToLoop(std::function<void()> task) { LoopHandle::current().post(std::move(task)); }

// Runs the calling thread's event loop until `done` holds or `ms` have
// passed (a negative `ms` sets no limit); gives whether `done` held. Raises
// a state Failure when the process has no QCoreApplication, whose loop alone
// delivers what was posted.
bool runLoopUntil(const std::function<bool()>& done, int ms);

// The value of a result that carries none.
struct Done {};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}
  bool ok() const noexcept { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

template <class T>
class Promise;

template <class T>
class Task {
 public:
  using Callback = std::function<void(const Result<T>&)>;

  static Task resolved(T value) {
    Promise<T> p;
    p.resolve(std::move(value));
    return p.future();
  }
  static Task failed(Failure failure) {
    Promise<T> p;
    p.reject(std::move(failure));
    return p.future();
  }

  // Whether two handles share one result.
  bool sameAs(const Task& other) const noexcept { return state_ == other.state_; }
  bool settled() const noexcept { return state_->result.has_value(); }
  // The outcome once settled (check settled() first).
  const Result<T>& result() const { return *state_->result; }

  // For callers outside the event loop (tests, tools, a child process): runs
  // this thread's loop until the task has settled, at most `ms` when that is
  // not negative, and gives the outcome; a state Failure when it did not
  // settle in time. Whatever else is posted runs meanwhile. A task that
  // settles during the wait returns only once the callbacks given before
  // the wait have run, as a later callback would see it.
  Result<T> wait(int ms = -1) const {
    if (settled()) return result();
    auto delivered = std::make_shared<bool>(false);
    then([delivered](const Result<T>&) { *delivered = true; });
    if (!runLoopUntil([delivered] { return *delivered; }, ms)) {
      return Result<T>(Failure::state("The task did not end within " + std::to_string(ms) + " ms"));
    }
    return result();
  }
  // The value once settled, waiting as wait() does without a limit; its
  // failure is thrown.
  T get() const {
    const Result<T> ended = wait();
    if (!ended.ok()) throw ended.failure();
    return ended.value();
  }

  void then(Callback callback) const {
    if (state_->result) {
      auto state = state_;
      postToLoop([state, callback = std::move(callback)] { callback(*state->result); });
      return;
    }
    state_->waiting.push_back(
        [callback = std::move(callback)](std::shared_ptr<State>& state) { callback(*state->result); });
  }

  // The next step on success; a failure passes on untouched.
  template <class U>
  Task<U> andThen(std::function<Task<U>(const T&)> step) const {
    Promise<U> next;
    then([next, step = std::move(step)](const Result<T>& r) mutable {
      if (!r.ok()) return next.reject(r.failure());
      Task<U> inner = callStep(step, r.value());
      inner.then([next](const Result<U>& u) mutable { next.settle(u); });
    });
    return next.future();
  }

 private:
  friend class Promise<T>;
  struct State {
    std::optional<Result<T>> result;
    // Each is called with the share of the state its posted call holds.
    std::vector<std::function<void(std::shared_ptr<State>&)>> waiting;
  };
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  template <class U>
  static Task<U> callStep(const std::function<Task<U>(const T&)>& step, const T& value) {
    try {
      return step(value);
    } catch (const std::exception& e) {
      return Task<U>::failed(Failure::of(e));
    }
  }

  // Gives `deliver` the result once settled. When nothing but this delivery
  // is left holding the result (no other handle, promise or callback), it
  // is moved out rather than copied: an awaited value of tens of megabytes
  // then crosses each step of a chain without being copied.
  template <class Deliver>
  void thenTaking(Deliver deliver) const {
    auto take = [deliver = std::move(deliver)](std::shared_ptr<State>& state) mutable {
      if (state.use_count() == 1) deliver(std::move(*state->result));
      else deliver(Result<T>(*state->result));
    };
    if (state_->result) {
      postToLoop([state = state_, take = std::move(take)]() mutable { take(state); });
      return;
    }
    state_->waiting.push_back(std::move(take));
  }

  // The result of a settled task, moved out when this handle alone holds it.
  Result<T> takeResult() {
    if (state_.use_count() == 1) return std::move(*state_->result);
    return *state_->result;
  }

  template <class, bool>
  friend class TaskAwaiter;

  std::shared_ptr<State> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<typename Task<T>::State>()) {}
  Task<T> future() const { return Task<T>(state_); }
  void resolve(T value) { settle(Result<T>(std::move(value))); }
  void reject(Failure failure) { settle(Result<T>(std::move(failure))); }
  void settle(const Result<T>& result) {
    if (state_->result) return;
    settle(Result<T>(result));
  }
  void settle(Result<T>&& result) {
    if (state_->result) return;
    state_->result.emplace(std::move(result));
    auto waiting = std::move(state_->waiting);
    state_->waiting.clear();
    for (auto& callback : waiting) {
      auto state = state_;
      postToLoop([state, callback = std::move(callback)]() mutable { callback(state); });
    }
  }

 private:
  std::shared_ptr<typename Task<T>::State> state_;
};

template <class T>
struct TaskCoroutineBase {
  Promise<T> promise;
  Task<T> get_return_object() { return promise.future(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { promise.reject(Failure::current()); }
};

template <class T>
struct TaskCoroutine : TaskCoroutineBase<T> {
  void return_value(T value) { this->promise.resolve(std::move(value)); }
};

template <>
struct TaskCoroutine<Done> : TaskCoroutineBase<Done> {
  void return_void() { this->promise.resolve({}); }
};

// A suspended coroutine, owned by the callback that is to resume it. A
// callback dropped without running (its task went away unsettled, so
// nothing can resume it) destroys the coroutine later on the loop, as a
// guarded await does when its owner has gone.
class SuspendedCoroutine {
 public:
  // Made on the coroutine's thread, whose loop destroys an unresumed frame
  // whichever thread lets go of it last.
  explicit SuspendedCoroutine(std::coroutine_handle<> handle) : handle_(handle), loop_(LoopHandle::current()) {}
  SuspendedCoroutine(const SuspendedCoroutine&) = delete;
  SuspendedCoroutine& operator=(const SuspendedCoroutine&) = delete;
  ~SuspendedCoroutine() {
    if (!handle_) return;
    std::coroutine_handle<> dropped = handle_;
    loop_.post([dropped] { dropped.destroy(); });
  }
  std::coroutine_handle<> take() noexcept { return std::exchange(handle_, {}); }

 private:
  std::coroutine_handle<> handle_;
  LoopHandle loop_;
};

template <class T, bool WholeResult>
class TaskAwaiter {
 public:
  TaskAwaiter(Task<T> task, std::weak_ptr<void> life, bool guarded)
      : task_(std::move(task)), life_(std::move(life)), guarded_(guarded) {}

  bool await_ready() {
    if (!task_->settled()) return false;
    result_.emplace(task_->takeResult());
    return true;
  }
  // The frame lets go of the task while it waits: the task's callback holds
  // the frame, and a frame that held the task back would keep both for ever
  // once nothing is left to settle it.
  void await_suspend(std::coroutine_handle<> handle) {
    Task<T> task = std::move(*task_);
    task_.reset();
    auto suspended = std::make_shared<SuspendedCoroutine>(handle);
    task.thenTaking([this, suspended, life = life_, guarded = guarded_](Result<T>&& r) {
      std::coroutine_handle<> resumed = suspended->take();
      if (guarded && life.expired()) return resumed.destroy();
      result_.emplace(std::move(r));
      resumed.resume();
    });
  }
  auto await_resume() {
    if constexpr (WholeResult) {
      return std::move(*result_);
    } else {
      if (!result_->ok()) throw result_->failure();
      return std::move(*result_).value();
    }
  }

 private:
  std::optional<Task<T>> task_;
  std::weak_ptr<void> life_;
  bool guarded_;
  std::optional<Result<T>> result_;
};

template <class T>
TaskAwaiter<T, false> operator co_await(Task<T> task) {
  return {std::move(task), {}, false};
}

template <class T>
struct Outcome {
  Task<T> task;
  std::weak_ptr<void> life;
  bool guarded = false;
};
template <class T>
Outcome<T> outcome(Task<T> task) {
  return {std::move(task), {}, false};
}
template <class T>
TaskAwaiter<T, true> operator co_await(Outcome<T> o) {
  return {std::move(o.task), std::move(o.life), o.guarded};
}

template <class T>
struct Guarded {
  Task<T> task;
  std::weak_ptr<void> life;
};
template <class T>
Guarded<T> guarded(const std::shared_ptr<void>& life, Task<T> task) {
  return {std::move(task), life};
}
template <class T>
TaskAwaiter<T, false> operator co_await(Guarded<T> g) {
  return {std::move(g.task), std::move(g.life), true};
}
template <class T>
Outcome<T> outcome(Guarded<T> g) {
  return {std::move(g.task), std::move(g.life), true};
}

}  // namespace platform

template <class T, class... Args>
struct std::coroutine_traits<platform::Task<T>, Args...> {
  using promise_type = platform::TaskCoroutine<T>;
};
