/*
 * Turns exceptions into Failures and carries valueless results between QFuture and Async, passing
 * errors across in both directions.
 */
#include "workspace/app_task.h"

#include "interface/interface.h"

namespace workspace {

Failure failureOf(const std::exception& e) {
  if (auto* ui = dynamic_cast<const ui::UiError*>(&e))
    return Failure(ui->kind() == ui::UiError::Kind::Argument ? Failure::Kind::Argument : Failure::Kind::State,
                   ui->what());
  return Failure::of(e);
}

Failure currentFailure() {
  try {
    // Rethrowing recovers the exception's type, but works only inside a handler: with no exception
    // being handled, it ends the program.
    throw;
  } catch (const std::exception& e) {
    return failureOf(e);
  }
  return Failure::state("Unknown failure");
}

Async<Done> fromFuture(QFuture<void> future) {
  Promise<Done> promise;
  // The application object as context runs the continuation on its thread.
  future.then(QCoreApplication::instance(), [promise](QFuture<void> done) mutable {
    try {
      // Already finished here, so this does not block; it rethrows an exception the future holds.
      done.waitForFinished();
      promise.resolve({});
    } catch (const std::exception& e) {
      promise.reject(failureOf(e));
    }
  });
  return promise.future();
}

QFuture<void> toFuture(Async<Done> async) {
  auto ending = std::make_shared<EndingPromise<void>>();
  QFuture<void> future = ending->promise.future();
  async.then([ending](const Result<Done>& r) {
    if (!r.ok()) ending->promise.setException(std::make_exception_ptr(r.failure()));
    ending->promise.finish();
    ending->ended = true;
  });
  return future;
}

}  // namespace workspace
