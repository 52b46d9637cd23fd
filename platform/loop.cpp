#include "platform/task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <deque>
#include <mutex>

namespace platform {

namespace {

// The receiver of one thread's posted tasks. Tasks wait in a queue of its
// own under its own lock, and each posted event runs the oldest one, so
// tasks run in the order they were posted even when one of them spins a
// nested event loop, and the hand-over between threads is a plain mutex
// that the thread sanitizer sees. The event is a copy of the receiver's
// own made inside Qt: one the poster made would be read on this thread by
// event filters before any code of the receiver runs, in an order that
// lives inside Qt.
class Receiver : public QObject {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    QCoreApplication::postEvent(this, wake_.clone());
  }

 protected:
  void customEvent(QEvent*) override {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }

 private:
  const QEvent wake_{QEvent::User};
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

// Made in its thread and never destroyed (tasks may still be posted to it
// while the thread winds down).
LoopHandle LoopHandle::current() {
  static thread_local Receiver* receiver = new Receiver();
  return LoopHandle(receiver);
}

void LoopHandle::post(std::function<void()> task) const { static_cast<Receiver*>(receiver_)->post(std::move(task)); }

// Each turn blocks until an event arrives; the timer is one, so a limited
// wait wakes at its limit even when nothing else comes.
bool runLoopUntil(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  if (!QCoreApplication::instance()) throw Failure::state("No event loop to wait on");
  const QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // A wake that came before the deadline is set again for the rest:
    // otherwise the wait lasts until some later event.
    if (ms >= 0 && !wake.isActive()) wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace platform
