// Store results on the workspace's event loop: a store future (QFuture,
// finished on the store's writer thread or at once for reads) becomes an
// Async settled on the thread that asked. A store's ui::UiError keeps its
// kind, so a local conflict displays as "Bad state: CONFLICT: …".
#pragma once

#include <QtCore/QFuture>

#include <exception>
#include <utility>

#include "interface/interface.h"
#include "workspace/async.h"
#include "workspace/failure.h"

namespace workspace {

inline Failure storeFailure(const std::exception& e) {
  if (auto* ui = dynamic_cast<const ui::UiError*>(&e))
    return Failure(ui->kind() == ui::UiError::Kind::Argument ? Failure::Kind::Argument : Failure::Kind::State,
                   ui->what());
  return Failure::of(e);
}

namespace store_async_detail {

template <class T>
void settleFrom(Promise<T>& promise, QFuture<T>& done) {
  try {
    promise.resolve(done.result());
  } catch (const std::exception& e) {
    promise.reject(storeFailure(e));
  }
}

inline void settleFrom(Promise<Done>& promise, QFuture<void>& done) {
  try {
    done.waitForFinished();
    promise.resolve(Done{});
  } catch (const std::exception& e) {
    promise.reject(storeFailure(e));
  }
}

template <class T>
struct Settled {
  using Type = T;
};
template <>
struct Settled<void> {
  using Type = Done;
};

}  // namespace store_async_detail

template <class T>
using StoreAsync = Async<typename store_async_detail::Settled<T>::Type>;

template <class T>
StoreAsync<T> fromStore(QFuture<T> future) {
  Promise<typename store_async_detail::Settled<T>::Type> promise;
  LoopHandle loop = LoopHandle::current();
  future.then(QtFuture::Launch::Sync, [promise, loop](QFuture<T> done) {
    loop.post([promise, done]() mutable { store_async_detail::settleFrom(promise, done); });
  });
  return promise.future();
}

}  // namespace workspace
