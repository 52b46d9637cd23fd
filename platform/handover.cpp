#include "platform/handover.h"

#include <QtCore/QThreadPool>

namespace platform {

// The job crosses as one pointer, held in the pool's own copy of `run`, so
// that the pool thread reads nothing of this thread's before it takes over.
void startPooled(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  std::function<void()> run = [held] {
    takeOver(held);
    (*held)();
    delete held;
  };
  handOver(held);
  QThreadPool::globalInstance()->start(std::move(run));
}

}  // namespace platform
