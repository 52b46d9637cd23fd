// LoopbackOAuth: one browser sign-in through a provider. The server's start
// address is opened in the system browser with "redirect" pointing at a
// one-shot listener on http://127.0.0.1:<port>/<32 hex digits>; the browser
// comes back there with "token" (or "error") in the query, gets a short page,
// and the token goes to the caller. The listener runs on threads of its own
// and hands its result to the event loop of the thread that made the attempt;
// every outcome stops it before the result reaches the caller. 300 s without
// a redirect end the attempt.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/task.h"

namespace storage {

inline constexpr int kSignInWaitMs = 300'000;
inline constexpr const char* kSignInTimedOut = "Sign-in timed out. Please try again.";
inline constexpr const char* kSignInCancelled = "Sign-in cancelled.";

// The time source of the sign-in's time-out.
class SignInClock {
 public:
  virtual ~SignInClock() = default;
  // Calls `fire` once after `ms`, on the calling thread's event loop, unless
  // the returned object is destroyed first.
  virtual std::unique_ptr<QObject> alarm(int ms, std::function<void()> fire) = 0;
};

// Opens an address in the system's default browser; false when it cannot.
using BrowserOpener = std::function<bool(const QUrl&)>;

class LoopbackOAuth : public QObject {
 public:
  LoopbackOAuth(BrowserOpener openBrowser, SignInClock* clock = nullptr, QObject* parent = nullptr);
  ~LoopbackOAuth() override;

  // Runs the attempt; gives the sign-in token. Fails with ui::UiError: state
  // failures for a second call, the time-out, a cancel, an error in the
  // redirect and a redirect without a token; argument "Sign-in requires a
  // server URL." for a start address the storage client would not reach.
  platform::Task<std::string> signIn(const QUrl& startUri);
  // Ends a waiting attempt with "Sign-in cancelled.".
  void cancel();

  // The listener's port while it listens; 0 otherwise.
  int port() const;

  struct Listener;

 private:
  void complete(std::map<std::string, std::string> result);
  void close();

  BrowserOpener openBrowser_;
  SignInClock* clock_;
  bool started_ = false;
  bool completed_ = false;
  std::function<void(std::map<std::string, std::string>)> deliver_;
  std::unique_ptr<QObject> alarm_;
  std::unique_ptr<Listener> listener_;
};

// The redirect path for 16 random bytes: "/" and 32 lower-case hex digits.
std::string redirectPath(const unsigned char (&bytes)[16]);

}  // namespace storage
