// Bridges between Task and QFuture, for the storage services whose steps
// still end in a QFuture: each direction delivers on the interface thread's
// event loop, and a failure crosses as a Failure.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <exception>
#include <memory>

#include "platform/task.h"

namespace platform {

// The result of a QFuture, delivered on the interface thread's event loop.
template <class T>
Task<T> fromFuture(QFuture<T> future) {
  Promise<T> promise;
  future.then(QCoreApplication::instance(), [promise](QFuture<T> done) mutable {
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

// The Task as a QFuture; a failure arrives as its Failure.
template <class T>
QFuture<T> toFuture(Task<T> task) {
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

}  // namespace platform
