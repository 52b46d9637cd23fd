// The editor worker's entry: it makes its request port and one
// EditorService, sends the port as its handshake and answers each request
// in order of arrival. A request that fails is answered with the display
// text of its failure and the worker goes on with the next one; its session
// is as the failed operation left it.
#include <exception>
#include <string>

#include "value/runtime.h"
#include "workspace/hosting/editor_service.h"
#include "workspace/hosting/editor_transport.h"
#include "workspace/hosting/generated/builders.h"
#include "platform/failure.h"

namespace workspace {

using rt::Value;

namespace {

Value answer(EditorService& service, const Value& request) {
  const Value& operation = rec::worker_request::operation(request);
  if (!operation.is_text()) throw platform::Failure::state("The editor operation is not a text");
  const Value& arguments = rec::worker_request::arguments(request);
  if (!arguments.is_list()) throw platform::Failure::state("The editor arguments are not a list");
  return service.call(operation.text_view(), arguments);
}

}  // namespace

void serveEditor(std::shared_ptr<platform::SendPort> startup) {
  auto requests = std::make_shared<platform::Mailbox>();
  platform::Worker::adopt(requests);
  EditorService service;
  if (!startup->send(platform::Message{Value(), requests})) return;
  while (std::optional<platform::Message> request = requests->receive()) {
    std::shared_ptr<platform::SendPort> reply = request->port;
    if (!reply) continue;
    Value id;
    if (request->value.is_list() && !request->value.items().empty()) id = rec::worker_request::id(request->value);
    try {
      Value result = answer(service, request->value);
      reply->send(platform::Message{rec::worker_reply::make(id, Value::boolean(true), std::move(result)), nullptr});
    } catch (const rt::Cancelled&) {
      return;
    } catch (const std::exception& e) {
      reply->send(platform::Message{rec::worker_reply::make(id, Value::boolean(false), Value::text(platform::Failure::of(e).displayText())), nullptr});
    }
  }
}

}  // namespace workspace
