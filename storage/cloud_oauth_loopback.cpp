/*
 * Carries out one browser sign-in through a short-lived HTTP listener on 127.0.0.1. signIn binds a
 * free port, picks a random path, opens the start address with that callback as its "redirect"
 * item and waits. The listener's threads answer the browser and post the received parameters to
 * the object's event loop, where complete() passes the first result to the waiting coroutine.
 * Cancelling and the time limit go through complete() as well, so whichever comes first decides.
 * The listener is closed before signIn reports the token or the failure.
 */
#include "storage/cloud_oauth_loopback.h"

#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/future.h"
#include "platform/json_value.h"
#include "storage/client.h"

namespace storage {

using platform::after;
using platform::Task;

namespace {

using Params = std::map<std::string, std::string>;

std::string page(bool completed) {
  return std::string(
             "<!doctype html><html><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
             "<title>Velmar sign-in</title></head><body style=\"font:18px system-ui;padding:32px\"><h1>") +
         (completed ? "Signed in" : "Sign-in was not completed") + "</h1><p>" +
         (completed ? "Close this tab and return to Velmar." : "Return to Velmar and try again.") +
         "</p><script>history.replaceState(null,'','/');</script></body></html>";
}

// A missing key and an empty value give the same empty string, so callers need only test for
// emptiness.
std::string param(const Params& params, const char* key) {
  const auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

// The returned timer is the alarm itself: destroying it cancels the call. It fires through the
// event loop of the thread that made it.
class TimerClock final : public SignInClock {
 public:
  std::unique_ptr<QObject> alarm(int ms, std::function<void()> fire) override {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
    timer->start(ms);
    return timer;
  }
};

}  // namespace

// The thread works on this object by reference, so it must keep its address and outlive the
// thread. "ended" is atomic because the thread writes it while signIn polls it.
struct LoopbackOAuth::Listener {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> ended{false};
  std::string path;
  int port = 0;
};

// Each byte gives two digits, high half first: 0x0a becomes "0a". The result is a slash and 32
// digits.
std::string redirectPath(const unsigned char (&bytes)[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string path = "/";
  for (unsigned char byte : bytes) {
    path += kHex[byte >> 4];
    path += kHex[byte & 15];
  }
  return path;
}

LoopbackOAuth::LoopbackOAuth(BrowserOpener openBrowser, SignInClock* clock, QObject* parent)
    : QObject(parent), openBrowser_(std::move(openBrowser)), clock_(clock) {}

LoopbackOAuth::~LoopbackOAuth() { close(); }

int LoopbackOAuth::port() const { return listener_ ? listener_->port : 0; }

// Only the first result counts; a redirect arriving after a cancel is dropped. The flag has no
// lock, so calls belong on the object's own thread, which is why the listener posts to its loop.
void LoopbackOAuth::complete(Params result) {
  if (completed_) return;
  completed_ = true;
  if (deliver_) deliver_(std::move(result));
}

void LoopbackOAuth::cancel() { complete({{"error", kSignInCancelled}}); }

// The order matters: the alarm goes first, then the server is stopped, and the thread is joined
// before the Listener it refers to is freed. A second call finds no listener and returns, so
// signIn and the destructor can both call it.
void LoopbackOAuth::close() {
  alarm_.reset();
  if (!listener_) return;
  listener_->server.stop();
  if (listener_->thread.joinable()) listener_->thread.join();
  listener_.reset();
}

platform::Task<std::string> LoopbackOAuth::signIn(const QUrl& startUri) {
  return [](LoopbackOAuth* self, QUrl start) -> Task<std::string> {
    if (self->started_) throw ui::UiError("Sign-in is already started.");
    // Set before the address is checked and not reset here, so even a refused address uses up the
    // object's one attempt.
    self->started_ = true;
    if (!start.isValid() || !reachableAddress(start)) {
      throw ui::UiError("Sign-in requires a server URL.", ui::UiError::Kind::Argument);
    }
    platform::Promise<Params> delivered;
    self->deliver_ = [delivered](Params result) mutable { delivered.resolve(std::move(result)); };
    Params result;
    std::exception_ptr failure;
    try {
      self->listener_ = std::make_unique<Listener>();
      Listener& listener = *self->listener_;
      // Binding comes before the thread starts, because the redirect address needs the port
      // number.
      listener.port = listener.server.bind_to_any_port("127.0.0.1");
      if (listener.port <= 0) throw ui::UiError("The sign-in listener could not be started.");
      unsigned char bytes[16];
      for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
      listener.path = redirectPath(bytes);
      const QString redirect = QStringLiteral("http://127.0.0.1:%1").arg(listener.port) +
                               QString::fromStdString(listener.path);
      // One request per connection keeps a browser's kept-alive connection from occupying one of
      // the two pool threads after its answer.
      listener.server.set_keep_alive_max_count(1);
      listener.server.new_task_queue = [] { return new httplib::ThreadPool(2); };
      const std::string path = listener.path;
      // The listener's threads reach this object through its loop, which
      // drops the result once the object has gone.
      const QPointer<LoopbackOAuth> guard(self);
      // Taken here, on the object's thread; inside the handler, current() would be asked on a
      // listener thread.
      const platform::LoopHandle loop = platform::LoopHandle::current();
      const auto handler = [guard, loop, path](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        // httplib also passes HEAD requests to Get handlers, hence the method test. A browser's
        // request for an icon ends here too, without completing the attempt.
        if (req.method != "GET" || req.path != path) {
          res.status = 404;
          return;
        }
        Params params;
        // emplace keeps the first value met when a parameter is repeated.
        for (const auto& [key, value] : req.params) params.emplace(key, value);
        const bool completed = !param(params, "token").empty() && param(params, "error").empty();
        // The page is sent after the handler has returned, so the provider shares ownership of the
        // text.
        auto body = std::make_shared<std::string>(page(completed));
        // The result goes to the attempt once the page has been sent.
        res.set_content_provider(
            body->size(), "text/html; charset=utf-8",
            [body](size_t offset, size_t length, httplib::DataSink& sink) {
              return sink.write(body->data() + offset, length);
            },
            [guard, loop, params](bool) {
              // Posted whether or not the page was sent successfully, as the flag is ignored. The
              // guard is tested only on the object's loop.
              loop.post([guard, params] {
                if (guard) guard->complete(params);
              });
            });
      };
      listener.server.Get(".*", handler);
      listener.server.Post(".*", handler);
      listener.server.Put(".*", handler);
      listener.server.Patch(".*", handler);
      listener.server.Delete(".*", handler);
      listener.server.Options(".*", handler);
      listener.thread = std::thread([&listener] {
        listener.server.listen_after_bind();
        // Also reached when listening fails at once; without it the wait below would never end.
        listener.ended = true;
      });
      // The server's stop() does nothing before its thread has begun to
      // listen, and a stop then would leave close() joining for ever.
      while (!listener.server.is_running() && !listener.ended) std::this_thread::yield();
      SignInClock* clock = self->clock_;
      TimerClock timers;
      // The alarm holds a bare pointer to this object, which is sound because alarm_ belongs to it
      // and close() resets it first.
      self->alarm_ = (clock ? clock : static_cast<SignInClock*>(&timers))->alarm(kSignInWaitMs, [self] {
        self->complete({{"error", kSignInTimedOut}});
      });
      // A clock that fires at once has already completed the attempt, so no browser is opened.
      if (!self->completed_) {
        QUrlQuery query(start);
        query.removeAllQueryItems(QStringLiteral("redirect"));
        query.addQueryItem(QStringLiteral("redirect"), QString::fromUtf8(QUrl::toPercentEncoding(redirect)));
        QUrl address = start;
        address.setQuery(query);
        if (!self->openBrowser_ || !self->openBrowser_(address)) {
          throw ui::UiError("The browser could not be opened.");
        }
      }
      Task<Params> redirected = delivered.future();
      result = co_await after(self, redirected);
    } catch (...) {
      failure = std::current_exception();  // any failure: raised again once the listener is closed
    }
    self->close();
    if (failure) std::rethrow_exception(failure);
    // An error outranks a token sent along with it, matching the page the browser was shown. The
    // cancel and time-limit texts surface here as well.
    if (const std::string error = param(result, "error"); !error.empty()) throw ui::UiError(error);
    const std::string token = param(result, "token");
    if (token.empty()) throw ui::UiError("No sign-in session was returned.");
    co_return token;
  }(this, startUri);
}

}  // namespace storage
