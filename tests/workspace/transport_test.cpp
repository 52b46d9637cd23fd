// The editor transport over workers of the test's own making: ids, reply
// matching, the handshake and its time-out, closing, and a worker that dies
// or throws with a call pending; then the real editor worker's handling of
// malformed requests.
#include "workspace/hosting/editor_transport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/workspace/support.h"
#include "value/cancel.h"
#include "workspace/hosting/generated/records.h"

namespace workspace_test {
namespace {

using workspace::EditorTransport;
using platform::Message;
using platform::SendPort;
using workspace::TransportOptions;

// The two texts tell apart when a call was made: one still pending when the transport closes or
// its worker dies fails with the first, one made afterwards is refused with the second.
constexpr const char* kStopped = "Bad state: Editor stopped; unconfirmed edits were not acknowledged.";
constexpr const char* kClosed = "Bad state: Editor is closed";

// What a test worker saw: how many requests reached it, and whether its
// thread has ended.
struct Seen {
  // Both fields are atomic because the worker's thread writes them while the test's thread polls
  // them.
  std::atomic<int> requests{0};
  std::atomic<bool> ended{false};
};

// Setting the flag in a destructor covers an entry left by an exception as well as one that
// returns; an assignment at the end of the entry would be skipped by a throw.
struct EndMark {
  std::shared_ptr<Seen> seen;
  ~EndMark() { seen->ended = true; }
};

// A worker that handshakes and then hands each request to `respond`.
TransportOptions worker(std::shared_ptr<Seen> seen,
                        std::function<void(platform::Mailbox&, const platform::Message&)> respond) {
  TransportOptions options;
  // Captured by value, since the entry runs after this function has returned and its parameters
  // are gone.
  options.entry = [seen, respond](std::shared_ptr<platform::SendPort> startup) {
    EndMark mark{seen};
    auto requests = std::make_shared<platform::Mailbox>();
    platform::Worker::adopt(requests);
    // The handshake is a message whose port is the worker's own request mailbox. Its value is left
    // empty.
    startup->send(platform::Message{Value(), requests});
    while (auto request = requests->receive()) {
      // Counted before `respond` runs, so a test can tell that a request has arrived while its
      // answer is still being held up.
      ++seen->requests;
      respond(*requests, *request);
    }
  };
  return options;
}

// A request is a list of id, operation and arguments, so the id comes first.
Value idOf(const platform::Message& m) { return m.value.items().front(); }

// Answers [operation, id].
// The echo's answer: [operation, call id].
std::string echoedOperation(const Value& answer) { return text(answer.items().front()); }
int64_t echoedId(const Value& answer) { return answer.items().back().as_native(); }

void echo(const platform::Message& m) {
  // A reply is [id, ok, payload]. Request 1 for "first" is answered [1, true, ["first", 1]]: the
  // outer id is what the transport matches on, the inner one lets the test check which request the
  // answer was made from.
  m.port->send(platform::Message{L({idOf(m), Value::boolean(true), L({rt::r_get(m.value, Value::native(workspace::rec::worker_request::kOperation)), idOf(m)})}), nullptr});
}

std::shared_ptr<EditorTransport> opened(TransportOptions options) {
  auto r = await(EditorTransport::open(std::move(options)));
  // ASSERT_TRUE can't be used in a function that returns a value, so a failed open yields null and
  // callers assert on the pointer themselves.
  EXPECT_TRUE(r.ok()) << failureText(r);
  return r.ok() ? r.value() : nullptr;
}

bool eventually(const std::function<bool()>& condition) {
  // Gives up after 400 rounds instead of hanging. The condition is evaluated once more on return,
  // so a change during the last round still counts.
  for (int i = 0; i < 400 && !condition(); ++i) drain(10);
  return condition();
}

TEST(EditorTransport, NumbersRequestsFromOneAndMatchesRepliesById) {
  auto seen = std::make_shared<Seen>();
  // Holds the first request back until the second arrives, answers the
  // second first and sends a reply for an id nobody waits for.
  auto held = std::make_shared<std::optional<platform::Message>>();
  // For the first two calls the replies go out as 99, 2, 1. `held` stays filled, so the third
  // request takes the same path: 99, then 3, then a second reply for id 1, which is no longer
  // pending.
  auto transport = opened(worker(seen, [held](platform::Mailbox&, const platform::Message& m) {
    if (!*held) {
      *held = m;
      return;
    }
    m.port->send(platform::Message{L({Value::integer(99), Value::boolean(true), T("stray")}), nullptr});
    echo(m);
    echo(**held);
  }));
  ASSERT_TRUE(transport);
  auto first = transport->call("first", L({}));
  // Both calls have to be made before either is awaited, because the worker answers nothing until
  // the second request reaches it.
  auto second = transport->call("second", L({}));
  EXPECT_EQ(transport->lastId(), 2);
  auto a = await(first), b = await(second);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(echoedOperation(a.value()), "first");
  EXPECT_EQ(echoedId(a.value()), 1);
  EXPECT_EQ(echoedOperation(b.value()), "second");
  EXPECT_EQ(echoedId(b.value()), 2);
  // Also shows that the stray reply for id 99 left no entry behind.
  EXPECT_EQ(transport->pendingCount(), 0u);
  auto third = await(transport->call("third", L({})));
  EXPECT_EQ(echoedId(third.value()), 3) << "ids are never reused";
  transport->close();
}

TEST(EditorTransport, AFailedReplyBecomesAStateFailureWithTheWorkersText) {
  auto seen = std::make_shared<Seen>();
  auto transport = opened(worker(seen, [](platform::Mailbox&, const platform::Message& m) {
    m.port->send(platform::Message{L({idOf(m), Value::boolean(false), T("Bad state: Nope")}), nullptr});
  }));
  ASSERT_TRUE(transport);
  auto r = await(transport->call("x", L({})));
  // The prefix appears twice because the worker's text is kept whole, its own "Bad state: "
  // included, and the state failure adds another in front.
  EXPECT_EQ(failureText(r), "Bad state: Bad state: Nope");
  transport->close();
}

TEST(EditorTransport, HandshakeFailures) {
  struct Case {
    const char* what;
    std::function<void(std::shared_ptr<platform::SendPort>)> entry;
    const char* failure;
  } cases[] = {
      {"no answer", [](std::shared_ptr<platform::SendPort>) {
         for (;;) {
           // The loop has no exit of its own, so a killed worker can leave it only here; without
           // this call `ended` would never be set.
           rt::cancellation_point();
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
       },
       "Bad state: The editor worker did not start in time"},
      {"not a port", [](std::shared_ptr<platform::SendPort> startup) { startup->send(platform::Message{T("hello"), nullptr}); },
       "Bad state: The editor worker's handshake is not a port"},
  };
  for (const Case& c : cases) {
    auto seen = std::make_shared<Seen>();
    TransportOptions options;
    // Only the silent worker runs into this limit. The other one answers, and is turned down
    // because its message carries no port.
    options.handshakeTimeout = std::chrono::milliseconds(100);
    // `entry` is copied out of the case so the worker's closure owns what it runs and doesn't
    // refer to the test's local array.
    options.entry = [seen, entry = c.entry](std::shared_ptr<platform::SendPort> startup) {
      EndMark mark{seen};
      entry(startup);
    };
    auto r = await(EditorTransport::open(options));
    EXPECT_EQ(failureText(r), c.failure) << c.what;
    EXPECT_TRUE(eventually([&] { return seen->ended.load(); })) << c.what << ": the worker was killed";
  }
}

TEST(EditorTransport, CloseFailsPendingCallsAndRefusesLaterOnes) {
  auto seen = std::make_shared<Seen>();
  auto transport = opened(worker(seen, [](platform::Mailbox&, const platform::Message& m) {
    // Answers late, after the transport has closed: the reply reaches no one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    echo(m);
  }));
  ASSERT_TRUE(transport);
  auto pending = transport->call("slow", L({}));
  // Closing before the request had arrived would make the count checked below meaningless, so the
  // test first waits until the worker is inside its slow answer.
  ASSERT_TRUE(eventually([&] { return seen->requests == 1; }));
  transport->close();
  EXPECT_TRUE(transport->worker()->killed());
  EXPECT_EQ(failureText(await(pending)), kStopped);
  EXPECT_EQ(failureText(await(transport->call("after", L({})))), kClosed);
  transport->close();  // a second close does nothing
  EXPECT_TRUE(eventually([&] { return seen->ended.load(); }));
  EXPECT_EQ(seen->requests, 1) << "nothing is sent after close";
  // The refused call used up no id: only "slow" was numbered.
  EXPECT_EQ(transport->lastId(), 1);
}

// Closing the mailbox ends the receive loop, so the entry returns normally; the other two cases
// leave it by a throw. The thrown int isn't a std::exception, so a handler for that type alone
// would miss it. In each case the transport must close without anyone calling close().
TEST(EditorTransport, AWorkerThatDiesClosesTheTransport) {
  struct Case {
    const char* what;
    std::function<void(platform::Mailbox&, const platform::Message&)> respond;
  } cases[] = {
      {"exit", [](platform::Mailbox& box, const platform::Message&) { box.close(); }},
      {"uncaught error", [](platform::Mailbox&, const platform::Message&) { throw std::runtime_error("boom"); }},
      {"uncaught non-standard throw", [](platform::Mailbox&, const platform::Message&) { throw 42; }},
  };
  for (const Case& c : cases) {
    auto seen = std::make_shared<Seen>();
    auto transport = opened(worker(seen, c.respond));
    ASSERT_TRUE(transport);
    EXPECT_EQ(failureText(await(transport->call("x", L({})))), kStopped) << c.what;
    EXPECT_TRUE(transport->closed()) << c.what;
    EXPECT_EQ(failureText(await(transport->call("y", L({})))), kClosed) << c.what;
  }
}

// Whoever lets go of the transport last releases it at once, closed or
// not; one dropped unclosed still stops its worker.
TEST(EditorTransport, IsReleasedWhenItsOwnerLetsGo) {
  for (bool closeFirst : {true, false}) {
    auto seen = std::make_shared<Seen>();
    auto transport = opened(worker(seen, [](platform::Mailbox&, const platform::Message& m) { echo(m); }));
    ASSERT_TRUE(transport);
    // A finished round trip comes first, so the release is checked on a transport that has already
    // sent a request and handled its reply.
    ASSERT_TRUE(await(transport->call("x", L({}))).ok());
    if (closeFirst) transport->close();
    // The weak pointer watches the transport without keeping it alive.
    std::weak_ptr<EditorTransport> weak = transport;
    transport.reset();
    drain();
    EXPECT_TRUE(weak.expired()) << "closed first: " << closeFirst;
    EXPECT_TRUE(eventually([&] { return seen->ended.load(); })) << "closed first: " << closeFirst;
  }
}

// A closed inbox lets go of its handler, on the receiving thread: at once
// when closed there, on its event loop when closed from another thread.
TEST(Inbox, ClosingLetsGoOfTheHandler) {
  for (bool fromWorker : {false, true}) {
    auto inbox = platform::Inbox::make();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> weak = held;
    inbox->listen([held, inbox](platform::Message) {});  // holds its own inbox too
    // From here the handler's copy is the only owner, so `weak` expires exactly when the handler
    // is destroyed.
    held.reset();
    if (fromWorker)
      std::thread([inbox] { inbox->close(); }).join();
    else
      inbox->close();
    // Closed on this thread, the handler is already gone. Closed by the other thread, which has
    // been joined by now, it must still exist until the event loop runs in the drain below.
    EXPECT_EQ(weak.expired(), !fromWorker);
    drain();
    EXPECT_TRUE(weak.expired()) << "closed from a worker: " << fromWorker;
    EXPECT_FALSE(inbox->send(platform::Message{}));
  }
}

// The real editor worker, sent requests that the transport would never
// form: each gets a failed reply and the worker keeps serving.
TEST(EditorWorker, MalformedRequestsGetFailedRepliesAndServingGoesOn) {
  auto startup = platform::Inbox::make();
  auto replies = platform::Inbox::make();
  auto ignored = platform::Inbox::make();
  std::shared_ptr<platform::SendPort> requests;
  startup->listen([&](platform::Message m) { requests = m.port; });
  std::vector<Value> answers;
  replies->listen([&](platform::Message m) { answers.push_back(m.value); });
  auto startupPort = std::shared_ptr<platform::SendPort>(startup);
  auto worker = platform::Worker::start([startupPort] { workspace::serveEditor(startupPort); }, ignored, ignored);
  ASSERT_TRUE(eventually([&] { return requests != nullptr; }));

  // The requests are wrong in turn: a number as operation, a text as arguments, an unknown
  // operation name. The fourth is well formed and shows that the worker still serves after the
  // three failures.
  requests->send(platform::Message{L({Value::integer(1), Value::integer(5), L({})}), replies});
  requests->send(platform::Message{L({Value::integer(2), T("source"), T("not a list")}), replies});
  requests->send(platform::Message{L({Value::integer(3), T("frobnicate"), L({})}), replies});
  requests->send(platform::Message{L({Value::integer(4), T("open"), L({T("report { title \"A\" }"), Value()})}), replies});
  ASSERT_TRUE(eventually([&] { return answers.size() == 4; }));
  struct Expected {
    int64_t id;
    bool ok;
    const char* text;
  } expected[] = {{1, false, "Bad state: The editor operation is not a text"},
                  {2, false, "Bad state: The editor arguments are not a list"},
                  {3, false, "Bad state: Unknown editor operation: frobnicate"},
                  {4, true, nullptr}};
  // Replies are compared by position, so this also requires them to arrive in the order the
  // requests were sent.
  for (size_t i = 0; i < 4; ++i) {
    namespace worker_reply = workspace::rec::worker_reply;
    EXPECT_EQ(worker_reply::id(answers[i]).as_native(), expected[i].id);
    EXPECT_EQ(worker_reply::ok(answers[i]).as_bool(), expected[i].ok) << expected[i].id;
    // A null text marks the successful reply, whose payload isn't compared.
    if (expected[i].text) {
      EXPECT_EQ(text(worker_reply::payload(answers[i])), expected[i].text);
    }
  }
  worker->kill();
  // Closing makes the inboxes drop their handlers, two of which refer to this test's local
  // variables.
  for (auto& port : {startup, replies, ignored}) port->close();
}

}  // namespace
}  // namespace workspace_test
