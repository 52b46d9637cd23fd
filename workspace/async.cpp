#include "workspace/async.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

namespace workspace {

// One receiver per thread, made in that thread and never destroyed (tasks
// may still be posted to it while the thread winds down), so that a posted
// task runs on the event loop of the thread that owns the receiver.
LoopHandle LoopHandle::current() {
  static thread_local QObject* receiver = new QObject();
  return LoopHandle(receiver);
}

void LoopHandle::post(std::function<void()> task) const {
  QMetaObject::invokeMethod(static_cast<QObject*>(receiver_), std::move(task), Qt::QueuedConnection);
}

}  // namespace workspace
