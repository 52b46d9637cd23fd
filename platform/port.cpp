#include "platform/port.h"

#include <exception>

#include "platform/failure.h"
#include "value/budget.h"
#include "value/cancel.h"
#include "value/runtime.h"

namespace platform {

namespace {

thread_local Worker* currentWorker = nullptr;

Message copied(const Message& message) { return Message{rt::message_copy(message.value), message.port}; }

}  // namespace

// ---- Inbox ------------------------------------------------------------------------

std::shared_ptr<Inbox> Inbox::make() { return std::shared_ptr<Inbox>(new Inbox(LoopHandle::current())); }

void Inbox::listen(std::function<void(Message)> handler) {
  if (closed_.load()) return;
  handler_ = std::make_shared<Handler>(std::move(handler));
}

bool Inbox::send(const Message& message) {
  if (closed_.load()) return false;
  auto copy = std::make_shared<Message>(copied(message));
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the lock that close takes, so that nothing is
  // posted once close has returned.
  if (closed_.load()) return false;
  auto self = shared_from_this();
  loop_.post([self, copy] { self->deliver(*copy); });
  return true;
}

void Inbox::deliver(Message& message) {
  if (closed_.load() || !handler_) return;
  std::shared_ptr<Handler> handler = handler_;
  (*handler)(std::move(message));
}

void Inbox::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_.exchange(true)) return;
  }
  if (std::this_thread::get_id() == receiver_) return dropHandler();
  // The handler's captures belong to the receiving thread: they are let go
  // of there.
  loop_.post([self = shared_from_this()] { self->dropHandler(); });
}

void Inbox::dropHandler() { handler_.reset(); }

// ---- Mailbox ----------------------------------------------------------------------

bool Mailbox::send(const Message& message) {
  Message copy = copied(message);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(copy));
  }
  ready_.notify_one();
  return true;
}

void Mailbox::close() {
  std::deque<Message> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
}

std::optional<Message> Mailbox::receive() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
  if (closed_) return std::nullopt;
  Message next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

// ---- Worker -----------------------------------------------------------------------

std::shared_ptr<Worker> Worker::start(std::function<void()> body, std::shared_ptr<SendPort> exits,
                                      std::shared_ptr<SendPort> errors) {
  auto worker = std::make_shared<Worker>();
  std::thread thread([worker, body = std::move(body), exits, errors] {
    currentWorker = worker.get();
    rt::set_cancellation_flag(&worker->cancelled_);
    try {
      body();
    } catch (const rt::Cancelled&) {
      return;
    } catch (const std::exception& e) {
      errors->send(Message{rt::Value::text(e.what()), nullptr});
      return;
    } catch (...) {
      // Nothing may leave the thread (that would end the program with every
      // open document): a worker that raised anything else is broken too.
      errors->send(Message{rt::Value::text(kUnknownFailure), nullptr});
      return;
    }
    exits->send(Message{});
  });
  thread.detach();
  return worker;
}

void Worker::adopt(const std::shared_ptr<SendPort>& port) {
  Worker* worker = currentWorker;
  if (!worker) return;
  std::lock_guard<std::mutex> lock(worker->mutex_);
  worker->ports_.push_back(port);
  if (worker->killed()) port->close();
}

void Worker::kill() {
  cancelled_.store(true);
  std::vector<std::weak_ptr<SendPort>> ports;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ports.swap(ports_);
  }
  for (auto& weak : ports)
    if (auto port = weak.lock()) port->close();
}

}  // namespace platform
