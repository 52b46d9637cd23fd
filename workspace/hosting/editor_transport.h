// EditorTransport: the interface thread's end of the channel to one editor
// worker. It starts the worker, waits for the worker's handshake (the send
// side of its request port), numbers the requests from 1, matches each reply
// to its pending call by id and stops the worker.
//
//   request  [id, operation, arguments] with the reply port beside it
//   reply    [id, true, result] or [id, false, display text of the failure]
//
// Its fields are used on the interface thread only. Closing is final: the
// worker is killed at once, its ports closed so that none of its later
// events reaches anyone, and every pending call fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "value/value.h"
#include "platform/task.h"
#include "workspace/limits.h"
#include "platform/port.h"

namespace workspace {

// A worker's entry: it is given the send side of the start-up port.
using WorkerEntry = std::function<void(std::shared_ptr<platform::SendPort> startup)>;

// The editor worker's entry: one EditorService serving requests in order.
void serveEditor(std::shared_ptr<platform::SendPort> startup);

struct TransportOptions {
  std::chrono::milliseconds handshakeTimeout = kHandshakeTimeout;
  WorkerEntry entry = serveEditor;
};

class EditorTransport : public std::enable_shared_from_this<EditorTransport> {
 public:
  using CallFunction = std::function<platform::Task<rt::Value>(const std::string& operation, const rt::Value& arguments)>;
  using CloseFunction = std::function<platform::Task<platform::Done>()>;

  static platform::Task<std::shared_ptr<EditorTransport>> open(TransportOptions options = {});

  // Arguments moved in and held nowhere else go to the worker without a copy.
  platform::Task<rt::Value> call(const std::string& operation, rt::Value arguments);
  platform::Task<platform::Done> close();
  // The two operations bound to this transport.
  CallFunction callFunction();
  CloseFunction closeFunction();

  bool closed() const noexcept { return closed_; }
  int64_t lastId() const noexcept { return lastId_; }
  size_t pendingCount() const noexcept { return pending_.size(); }
  const std::shared_ptr<platform::Worker>& worker() const noexcept { return worker_; }

  ~EditorTransport();

 private:
  struct Ports {
    std::shared_ptr<platform::Inbox> startup, replies, exits, errors;
  };
  EditorTransport(std::shared_ptr<platform::Worker> worker, std::shared_ptr<platform::SendPort> requests, Ports ports);
  void listen();
  void handleReply(const rt::Value& reply);

  std::shared_ptr<platform::Worker> worker_;
  std::shared_ptr<platform::SendPort> requestPort_;
  std::shared_ptr<platform::Inbox> replyPort_, exitPort_, errorPort_;
  std::map<int64_t, platform::Promise<rt::Value>> pending_;
  int64_t lastId_ = 0;
  bool closed_ = false;
};

}  // namespace workspace
