/*
 * Carries endings without a value between Task and QFuture, where a failure is the one outcome
 * with content.
 */
#include "platform/future.h"

namespace platform {

Task<Done> fromFuture(QFuture<void> future) {
  Promise<Done> promise;
  whenEnded(QCoreApplication::instance(), future, [promise](QFuture<void> done) mutable {
    takeOver(futureKey(done));
    try {
      // Does not block, as the future has ended; it is called because it rethrows a stored
      // exception.
      done.waitForFinished();
      promise.resolve({});
    } catch (const std::exception& e) {
      promise.reject(Failure::of(e));
    }
  });
  return promise.future();
}

QFuture<void> toFuture(Task<Done> task) {
  if (task.settled()) return task.result().ok() ? doneFuture() : failedFuture<void>(task.result().failure());
  auto ending = std::make_shared<EndingPromise<void>>();
  QFuture<void> future = ending->promise.future();
  task.then([ending](const Result<Done>& r) {
    if (!r.ok()) ending->promise.setException(std::make_exception_ptr(r.failure()));
    ending->promise.finish();
    // Keeps the destructor of EndingPromise from failing the future again.
    ending->ended = true;
  });
  return future;
}

}  // namespace platform
