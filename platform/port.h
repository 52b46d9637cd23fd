// Ports and workers: the worker facility the editor transport stands on.
//
// A worker is a std::thread with a cancellation flag; values reach it and
// leave it only through ports. Sending on a port hands over a message copy
// (rt::message_copy) of the value, which shares no heap object with the
// sender's, so each thread keeps its values to itself. A port is no value:
// it travels beside the value of a message.
//
// Two kinds of port: an Inbox delivers its messages on the event loop of the
// thread that made it (the interface side); a Mailbox is drained by a
// blocking receive (the worker side). Closing a port drops what it still
// holds, refuses later sends and delivers nothing more, even a message
// already posted to the loop; an inbox also lets go of its handler then
// (handlers often hold the inbox's owner, and through it the inbox). Killing a worker sets its flag, which the pure
// libraries' budgets probe, and closes the ports it adopted; the thread then
// unwinds on its own and nothing it does later reaches anyone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "value/value.h"
#include "platform/task.h"

namespace platform {

class SendPort;

struct Message {
  rt::Value value;
  std::shared_ptr<SendPort> port;  // a port sent along, or none
};

class SendPort {
 public:
  virtual ~SendPort() = default;
  // Copies the message's value and hands it over; false when closed.
  virtual bool send(const Message& message) = 0;
  // Moves it instead (a port that cannot copies it).
  virtual bool send(Message&& message) { return send(static_cast<const Message&>(message)); }
  virtual void close() = 0;
};

class Inbox : public SendPort, public std::enable_shared_from_this<Inbox> {
 public:
  // Made on the thread whose event loop receives.
  static std::shared_ptr<Inbox> make();
  // The receiver of later deliveries; set on the receiving thread.
  void listen(std::function<void(Message)> handler);
  bool send(const Message& message) override;
  bool send(Message&& message) override;
  void close() override;
  bool closed() const noexcept { return closed_.load(); }

 private:
  using Handler = std::function<void(Message)>;
  bool post(std::shared_ptr<Message> detached);
  explicit Inbox(LoopHandle loop) : loop_(loop), receiver_(std::this_thread::get_id()) {}
  void deliver(Message& message);
  void dropHandler();

  LoopHandle loop_;
  std::thread::id receiver_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
  // Used on the receiving thread only. Shared so that a delivery keeps the
  // handler it runs while that handler closes the inbox.
  std::shared_ptr<Handler> handler_;
};

class Mailbox : public SendPort {
 public:
  bool send(const Message& message) override;
  bool send(Message&& message) override;
  void close() override;
  // The next message; none once the port is closed.
  std::optional<Message> receive();

 private:
  bool post(Message detached);
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

class Worker {
 public:
  // Starts `body` on a new thread. Its end goes to `exits` as a message
  // with a null value, a failure escaping it to `errors` as its text
  // (kUnknownFailure for what is not a std::exception); a body that unwinds
  // because it was killed ends quietly. The thread's stack is
  // `stackBytes` (0: the system's default).
  static std::shared_ptr<Worker> start(std::function<void()> body, std::shared_ptr<SendPort> exits,
                                       std::shared_ptr<SendPort> errors, size_t stackBytes = 0);
  // Called on a worker's thread: `port` closes when that worker is killed.
  static void adopt(const std::shared_ptr<SendPort>& port);
  void kill();
  bool killed() const noexcept { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::vector<std::weak_ptr<SendPort>> ports_;
};

}  // namespace platform
