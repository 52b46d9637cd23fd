#include "platform/port.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/joining.h"

#include "platform/failure.h"
#include "value/budget.h"
#include "value/cancel.h"
#include "value/runtime.h"
#include "value/stack_thread.h"

namespace platform {

namespace {

thread_local Worker* currentWorker = nullptr;

// The threads of the workers that have not been joined. A thread is joined
// by the one caller that takes it out of the list, outside the lock (the end
// of a thread may let go of values whose release starts or joins workers);
// `joining` counts those joins while they last. The list is never
// destroyed: threads may still end while the statics go.
struct Thread {
  std::shared_ptr<Worker> worker;  // kept until the join, so that no other worker takes its address
  rt::StackThread thread;
  bool ended = false;  // the body has returned
};

struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Thread>> threads;
  int joining = 0;

  // Takes out the ended threads of `worker`, or of every worker for null.
  std::vector<std::unique_ptr<Thread>> takeEnded(const Worker* worker) {
    auto keep = std::partition(threads.begin(), threads.end(), [&](const std::unique_ptr<Thread>& t) {
      return !(t->ended && (worker == nullptr || t->worker.get() == worker));
    });
    std::vector<std::unique_ptr<Thread>> ended(std::make_move_iterator(keep), std::make_move_iterator(threads.end()));
    threads.erase(keep, threads.end());
    joining += static_cast<int>(ended.size());
    return ended;
  }

  // Called without the lock.
  void join(std::vector<std::unique_ptr<Thread>> ended) {
    for (const std::unique_ptr<Thread>& t : ended) t->thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    joining -= static_cast<int>(ended.size());
    changed.notify_all();
  }

  void joinEnded() {
    std::vector<std::unique_ptr<Thread>> ended;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = takeEnded(nullptr);
    }
    join(std::move(ended));
  }

  void markEnded(Thread& thread) {
    std::lock_guard<std::mutex> lock(mutex);
    thread.ended = true;
    changed.notify_all();
  }
};

Running& running() {
  static Running* all = new Running();
  return *all;
}

Message copied(const Message& message) { return Message{rt::message_copy(message.value), message.port}; }
Message moved(Message&& message) { return Message{rt::message_move(std::move(message.value)), std::move(message.port)}; }

}  // namespace

// ---- Inbox ------------------------------------------------------------------------

std::shared_ptr<Inbox> Inbox::make() { return std::shared_ptr<Inbox>(new Inbox(LoopHandle::current())); }

void Inbox::listen(std::function<void(Message)> handler) {
  if (closed_.load()) return;
  handler_ = std::make_shared<Handler>(std::move(handler));
}

bool Inbox::send(const Message& message) {
  if (closed_.load()) return false;
  return post(std::make_shared<Message>(copied(message)));
}

bool Inbox::send(Message&& message) {
  if (closed_.load()) return false;
  return post(std::make_shared<Message>(moved(std::move(message))));
}

bool Inbox::post(std::shared_ptr<Message> copy) {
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

bool Mailbox::send(const Message& message) { return post(copied(message)); }

bool Mailbox::send(Message&& message) { return post(moved(std::move(message))); }

bool Mailbox::post(Message copy) {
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
                                      std::shared_ptr<SendPort> errors, size_t stackBytes) {
  Running& all = running();
  all.joinEnded();
  auto worker = std::make_shared<Worker>();
  auto entry = std::make_unique<Thread>();
  entry->worker = worker;
  Thread& own = *entry;
  std::lock_guard<std::mutex> lock(all.mutex);
  all.threads.reserve(all.threads.size() + 1);
  // Started under the lock: the thread marks its end only once it is listed.
  own.thread = rt::StackThread(stackBytes, [worker, &own, body = std::move(body), exits, errors] {
    struct EndMark {
      Thread& own;
      ~EndMark() { running().markEnded(own); }
    } mark{own};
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
  all.threads.push_back(std::move(entry));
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

bool joinWorker(Worker& worker, int limitMs) {
  worker.kill();
  Running& all = running();
  std::unique_lock<std::mutex> lock(all.mutex);
  auto ended = [&] {
    return std::none_of(all.threads.begin(), all.threads.end(),
                        [&](const std::unique_ptr<Thread>& t) { return t->worker.get() == &worker && !t->ended; });
  };
  if (!all.changed.wait_for(lock, std::chrono::milliseconds(limitMs), ended)) return false;
  std::vector<std::unique_ptr<Thread>> taken = all.takeEnded(&worker);
  lock.unlock();
  all.join(std::move(taken));
  return true;
}

bool joinAllWorkers(int limitMs) {
  Running& all = running();
  std::vector<std::shared_ptr<Worker>> live;
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const std::unique_ptr<Thread>& t : all.threads) live.push_back(t->worker);
  }
  for (const std::shared_ptr<Worker>& worker : live) worker->kill();
  live.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::unique_lock<std::mutex> lock(all.mutex);
  for (bool late = false;;) {
    std::vector<std::unique_ptr<Thread>> ended = all.takeEnded(nullptr);
    if (!ended.empty()) {
      lock.unlock();
      all.join(std::move(ended));
      lock.lock();
      continue;
    }
    if (all.threads.empty() && all.joining == 0) return true;
    if (late) return false;
    late = all.changed.wait_until(lock, deadline) == std::cv_status::timeout;
  }
}

}  // namespace platform
