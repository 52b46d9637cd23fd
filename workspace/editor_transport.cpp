/*
 * Runs an editor in a worker and turns messages to and from it into asynchronous calls. Opening
 * starts the worker and waits for its first message, which must carry the port that takes
 * requests. Each call then sends a numbered request and parks a promise in pending_, which the
 * reply with the same number settles. A worker exit or error closes the transport, and closing
 * rejects whatever is still pending.
 */
#include "workspace/editor_transport.h"

#include <QtCore/QTimer>

#include "value/runtime.h"

namespace workspace {

using rt::Value;

namespace {

// Rejects calls in flight when the transport closes; kClosed answers calls made afterwards.
constexpr const char* kStopped = "Editor stopped; unconfirmed edits were not acknowledged.";
constexpr const char* kClosed = "Editor is closed";

}  // namespace

EditorTransport::EditorTransport(std::shared_ptr<Worker> worker, std::shared_ptr<SendPort> requests, Ports ports)
    : worker_(std::move(worker)),
      requestPort_(std::move(requests)),
      replyPort_(std::move(ports.replies)),
      exitPort_(std::move(ports.exits)),
      errorPort_(std::move(ports.errors)) {}

EditorTransport::~EditorTransport() {
  // A transport dropped without close still stops its worker.
  if (closed_) return;
  worker_->kill();
  requestPort_->close();
  replyPort_->close();
  exitPort_->close();
  errorPort_->close();
}

Async<std::shared_ptr<EditorTransport>> EditorTransport::open(TransportOptions options) {
  Ports ports{Inbox::make(), Inbox::make(), Inbox::make(), Inbox::make()};
  Promise<std::shared_ptr<EditorTransport>> opened;
  std::shared_ptr<Worker> worker;
  try {
    WorkerEntry entry = options.entry;
    std::shared_ptr<SendPort> startup = ports.startup;
    worker = Worker::start([entry, startup] { entry(startup); }, ports.exits, ports.errors);
  } catch (const std::exception& e) {
    for (auto& port : {ports.startup, ports.replies, ports.exits, ports.errors}) port->close();
    return Async<std::shared_ptr<EditorTransport>>::failed(Failure::of(e));
  }

  auto abandon = [worker, ports](Promise<std::shared_ptr<EditorTransport>> promise, Failure failure) mutable {
    worker->kill();
    for (auto& port : {ports.startup, ports.replies, ports.exits, ports.errors}) port->close();
    promise.reject(std::move(failure));
  };
  ports.startup->listen([worker, ports, opened, abandon](Message first) mutable {
    // A closed startup inbox marks the handshake as answered, which the timeout below checks
    // before giving up.
    ports.startup->close();
    if (!first.port) return abandon(opened, Failure::state("The editor worker's handshake is not a port"));
    std::shared_ptr<EditorTransport> transport(new EditorTransport(worker, std::move(first.port), ports));
    // Cannot move into the constructor: weak_from_this needs a shared_ptr that already owns the
    // object.
    transport->listen();
    opened.resolve(std::move(transport));
  });
  std::shared_ptr<Inbox> startup = ports.startup;
  QTimer::singleShot(options.handshakeTimeout, [startup, opened, abandon]() mutable {
    if (startup->closed()) return;
    abandon(opened, Failure::state("The editor worker did not start in time"));
  });
  return opened.future();
}

void EditorTransport::listen() {
  // The transport holds these inboxes, so handlers with a strong pointer would form a cycle and
  // keep it alive.
  std::weak_ptr<EditorTransport> weak = weak_from_this();
  replyPort_->listen([weak](Message reply) {
    if (auto self = weak.lock()) self->handleReply(reply.value);
  });
  auto closeOnEvent = [weak](Message) {
    if (auto self = weak.lock()) self->close();
  };
  exitPort_->listen(closeOnEvent);
  errorPort_->listen(closeOnEvent);
}

// Request [7, operation, arguments] is answered by [7, true, result] or [7, false, message]. A
// reply of another shape, or with an id no longer pending, is ignored.
void EditorTransport::handleReply(const Value& reply) {
  int64_t id = 0;
  if (!reply.is_list() || reply.items().size() != 3 || !rt::to_int64(reply.items()[0], id)) return;
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Promise<Value> completion = found->second;
  pending_.erase(found);
  const Value& ok = reply.items()[1];
  const Value& payload = reply.items()[2];
  // Anything but a boolean true counts as failure, and a payload that is not text gives an empty
  // message.
  if (ok.is_bool() && ok.as_bool()) return completion.resolve(payload);
  completion.reject(Failure::state(payload.is_text() ? std::string(payload.text_view()) : std::string()));
}

Async<Value> EditorTransport::call(const std::string& operation, const Value& arguments) {
  if (closed_) return Async<Value>::failed(Failure::state(kClosed));
  int64_t id = ++lastId_;
  Promise<Value> completion;
  // Registered before sending, so that even an immediate reply finds its promise.
  pending_.emplace(id, completion);
  Message request{Value::list({Value::integer(id), Value::text(operation), arguments}), replyPort_};
  try {
    requestPort_->send(request);
  } catch (const std::exception& e) {
    // No reply will come for an unsent request, so its entry goes and the caller gets the error
    // through the future.
    pending_.erase(id);
    completion.reject(Failure::of(e));
  }
  return completion.future();
}

Async<Done> EditorTransport::close() {
  if (closed_) return Async<Done>::resolved({});
  // Set before anything is torn down, so a repeated close returns at once and new calls are
  // refused.
  closed_ = true;
  worker_->kill();
  requestPort_->close();
  replyPort_->close();
  exitPort_->close();
  errorPort_->close();
  // Taken out of the member first, so code run by a rejection cannot change the map being walked.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, completion] : pending) completion.reject(Failure::state(kStopped));
  return Async<Done>::resolved({});
}

EditorTransport::CallFunction EditorTransport::callFunction() {
  // The returned function owns a share of the transport, so the destructor cannot stop the worker
  // while a copy remains.
  auto self = shared_from_this();
  return [self](const std::string& operation, const Value& arguments) { return self->call(operation, arguments); };
}

EditorTransport::CloseFunction EditorTransport::closeFunction() {
  auto self = shared_from_this();
  return [self] { return self->close(); };
}

}  // namespace workspace
