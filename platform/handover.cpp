#include "platform/handover.h"

#include <QtCore/QThreadPool>
#include <QtCore/QtGlobal>

#include <exception>

#include "platform/failure.h"

namespace platform {

// The job crosses as one pointer, held in the pool's own copy of `run`, so
// that the pool thread reads nothing of this thread's before it takes over.
void startPooled(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  std::function<void()> run = [held] {
    takeOver(held);
    // A job settles its own results. What it lets escape is its fault, and
    // is only logged: raised on, it would end the program.
    try {
      (*held)();
    } catch (const std::exception& e) {
      qCritical("A background job failed: %s", e.what());
    } catch (...) {
      qCritical("A background job failed: %s", kUnknownFailure);
    }
    delete held;
  };
  handOver(held);
  QThreadPool::globalInstance()->start(std::move(run));
}

}  // namespace platform
