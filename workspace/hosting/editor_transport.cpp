/*
 * Starts a worker, waits for the first message on its startup port and from then on turns replies
 * back into the tasks that call handed out. open builds the transport only once the worker has
 * sent its request port; call files a promise under a new number, and handleReply settles the
 * promise with that number. An exit or error event, an explicit close and the destructor all lead
 * to a killed worker. The port handlers hold the transport weakly, so its shared pointers and
 * bound functions decide how long it lives.
 */
#include "workspace/hosting/editor_transport.h"

#include <QtCore/QTimer>

#include "platform/joining.h"
#include "value/runtime.h"
#include "workspace/hosting/generated/builders.h"

namespace workspace {

using rt::Value;

namespace {

// kStopped fails the calls that were waiting when the transport closed, kClosed those made
// afterwards.
constexpr const char* kStopped = "Editor stopped; unconfirmed edits were not acknowledged.";
constexpr const char* kClosed = "Editor is closed";

}  // namespace

// The startup inbox is not taken over, because its work is done before a transport exists.
EditorTransport::EditorTransport(std::shared_ptr<platform::Worker> worker, std::shared_ptr<platform::SendPort> requests, Ports ports)
    : worker_(std::move(worker)),
      requestPort_(std::move(requests)),
      replyPort_(std::move(ports.replies)),
      exitPort_(std::move(ports.exits)),
      errorPort_(std::move(ports.errors)) {}

// A transport dropped without close still stops its worker; either way its
// thread is joined here, so nothing of the editor runs after its transport.
EditorTransport::~EditorTransport() {
  if (!closed_) {
    worker_->kill();
    requestPort_->close();
    replyPort_->close();
    exitPort_->close();
    errorPort_->close();
  }
  platform::joinWorker(*worker_);
}

platform::Task<std::shared_ptr<EditorTransport>> EditorTransport::open(TransportOptions options) {
  Ports ports{platform::Inbox::make(), platform::Inbox::make(), platform::Inbox::make(), platform::Inbox::make()};
  platform::Promise<std::shared_ptr<EditorTransport>> opened;
  std::shared_ptr<platform::Worker> worker;
  try {
    WorkerEntry entry = options.entry;
    std::shared_ptr<platform::SendPort> startup = ports.startup;
    worker = platform::Worker::start([entry, startup] { entry(startup); }, ports.exits, ports.errors);
  } catch (const std::exception& e) {
    for (auto& port : {ports.startup, ports.replies, ports.exits, ports.errors}) port->close();
    return platform::Task<std::shared_ptr<EditorTransport>>::failed(platform::Failure::of(e));
  }

  // What waits for the handshake. The startup inbox's handler holds it, and
  // through its ports the inbox itself, until the handshake or the time
  // limit closes that inbox; the time limit only looks at it, so that a
  // transport opened in time is not kept until the limit has passed.
  struct Waiting {
    std::shared_ptr<platform::Worker> worker;
    Ports ports;
    platform::Promise<std::shared_ptr<EditorTransport>> opened;
    void abandon(platform::Failure failure) {
      worker->kill();
      for (auto& port : {ports.startup, ports.replies, ports.exits, ports.errors}) port->close();
      opened.reject(std::move(failure));
    }
  };
  auto waiting = std::make_shared<Waiting>(Waiting{worker, ports, opened});
  ports.startup->listen([waiting](platform::Message first) {
    waiting->ports.startup->close();
    if (!first.port) return waiting->abandon(platform::Failure::state("The editor worker's handshake is not a port"));
    std::shared_ptr<EditorTransport> transport(new EditorTransport(waiting->worker, std::move(first.port), waiting->ports));
    // listen needs weak_from_this, which works only once a shared_ptr owns the object, so the
    // constructor cannot call it.
    transport->listen();
    waiting->opened.resolve(std::move(transport));
  });
  std::weak_ptr<Waiting> weak = waiting;
  QTimer::singleShot(options.handshakeTimeout, [weak] {
    auto waited = weak.lock();
    // A closed startup inbox means the handshake has been dealt with, so the limit has nothing
    // left to do.
    if (!waited || waited->ports.startup->closed()) return;
    waited->abandon(platform::Failure::state("The editor worker did not start in time"));
  });
  return opened.future();
}

void EditorTransport::listen() {
  // The transport owns these inboxes, so a handler with a strong pointer would form a cycle and
  // keep the destructor from running.
  std::weak_ptr<EditorTransport> weak = weak_from_this();
  replyPort_->listen([weak](platform::Message reply) {
    if (auto self = weak.lock()) self->handleReply(reply.value);
  });
  auto closeOnEvent = [weak](platform::Message) {
    if (auto self = weak.lock()) self->close();
  };
  exitPort_->listen(closeOnEvent);
  errorPort_->listen(closeOnEvent);
}

void EditorTransport::handleReply(const Value& reply) {
  int64_t id = 0;
  namespace worker_reply = rec::worker_reply;
  // A malformed reply is dropped without failing any call, as it has no usable id to match.
  if (!reply.is_list() || reply.items().size() != worker_reply::kSize || !rt::to_int64(worker_reply::id(reply), id))
    return;
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  // The entry goes before the promise settles, so a call settles once and a continuation that
  // makes a new call finds the map consistent.
  platform::Promise<Value> completion = found->second;
  pending_.erase(found);
  const Value& ok = worker_reply::ok(reply);
  const Value& payload = worker_reply::payload(reply);
  if (ok.is_bool() && ok.as_bool()) return completion.resolve(payload);
  completion.reject(platform::Failure::state(payload.is_text() ? std::string(payload.text_view()) : std::string()));
}

platform::Task<Value> EditorTransport::call(const std::string& operation, Value arguments) {
  if (closed_) return platform::Task<Value>::failed(platform::Failure::state(kClosed));
  int64_t id = ++lastId_;
  platform::Promise<Value> completion;
  pending_.emplace(id, completion);
  platform::Message request{rec::worker_request::make(Value::integer(id), Value::text(operation), std::move(arguments)), replyPort_};
  try {
    requestPort_->send(std::move(request));
  } catch (const std::exception& e) {
    // A request that was not sent gets no reply, so its entry is removed here; close would
    // otherwise reject it a second time.
    pending_.erase(id);
    completion.reject(platform::Failure::of(e));
  }
  return completion.future();
}

platform::Task<platform::Done> EditorTransport::close() {
  if (closed_) return platform::Task<platform::Done>::resolved({});
  closed_ = true;
  worker_->kill();
  requestPort_->close();
  replyPort_->close();
  exitPort_->close();
  errorPort_->close();
  // The calls leave the map before they fail, so a continuation that comes back to this transport
  // finds it closed and without pending calls, and cannot disturb the loop.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, completion] : pending) completion.reject(platform::Failure::state(kStopped));
  return platform::Task<platform::Done>::resolved({});
}

EditorTransport::CallFunction EditorTransport::callFunction() {
  // The function shares ownership, so the transport lives at least as long as any copy of it.
  auto self = shared_from_this();
  return [self](const std::string& operation, const Value& arguments) { return self->call(operation, arguments); };
}

EditorTransport::CloseFunction EditorTransport::closeFunction() {
  auto self = shared_from_this();
  return [self] { return self->close(); };
}

}  // namespace workspace
