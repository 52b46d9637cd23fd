// Async<T>: the asynchronous result of the workspace side, a small future
// whose callbacks run on the Qt event loop of the thread that made it.
//
// A Promise settles once, with a value or a Failure; settling again does
// nothing. Callbacks given to then() never run inside the call that gives or
// settles them: each is posted to the owning thread's event loop, so a
// caller always finishes its own step first, as a microtask would let it.
// An Async and its Promise are used on their owning thread only; other
// threads reach it through a port (workspace/port.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "workspace/failure.h"

namespace workspace {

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

// The value of a result that carries none.
struct Done {};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}
  bool ok() const noexcept { return value_.has_value(); }
  const T& value() const { return *value_; }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

template <class T>
class Promise;

template <class T>
class Async {
 public:
  using Callback = std::function<void(const Result<T>&)>;

  static Async resolved(T value) {
    Promise<T> p;
    p.resolve(std::move(value));
    return p.future();
  }
  static Async failed(Failure failure) {
    Promise<T> p;
    p.reject(std::move(failure));
    return p.future();
  }

  // Whether two handles share one result.
  bool sameAs(const Async& other) const noexcept { return state_ == other.state_; }
  bool settled() const noexcept { return state_->result.has_value(); }
  // The outcome once settled (check settled() first).
  const Result<T>& result() const { return *state_->result; }

  void then(Callback callback) const {
    if (state_->result) {
      auto state = state_;
      postToLoop([state, callback = std::move(callback)] { callback(*state->result); });
      return;
    }
    state_->waiting.push_back(std::move(callback));
  }

  // The next step on success; a failure passes on untouched.
  template <class U>
  Async<U> andThen(std::function<Async<U>(const T&)> step) const {
    Promise<U> next;
    then([next, step = std::move(step)](const Result<T>& r) mutable {
      if (!r.ok()) return next.reject(r.failure());
      Async<U> inner = callStep(step, r.value());
      inner.then([next](const Result<U>& u) mutable { next.settle(u); });
    });
    return next.future();
  }

 private:
  friend class Promise<T>;
  struct State {
    std::optional<Result<T>> result;
    std::vector<Callback> waiting;
  };
  explicit Async(std::shared_ptr<State> state) : state_(std::move(state)) {}

  template <class U>
  static Async<U> callStep(const std::function<Async<U>(const T&)>& step, const T& value) {
    try {
      return step(value);
    } catch (const std::exception& e) {
      return Async<U>::failed(Failure::of(e));
    }
  }

  std::shared_ptr<State> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<typename Async<T>::State>()) {}
  Async<T> future() const { return Async<T>(state_); }
  void resolve(T value) { settle(Result<T>(std::move(value))); }
  void reject(Failure failure) { settle(Result<T>(std::move(failure))); }
  void settle(const Result<T>& result) {
    if (state_->result) return;
    state_->result = result;
    auto waiting = std::move(state_->waiting);
    state_->waiting.clear();
    for (auto& callback : waiting) {
      auto state = state_;
      postToLoop([state, callback = std::move(callback)] { callback(*state->result); });
    }
  }

 private:
  std::shared_ptr<typename Async<T>::State> state_;
};

}  // namespace workspace
