#include "platform/task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>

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

}  // namespace platform
