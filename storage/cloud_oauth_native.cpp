/*
 * Keeps one browser sign-in current for the whole process: a new one cancels its predecessor, and
 * a coroutine awaits the token, then disposes of the attempt.
 */
#include "storage/cloud_oauth_native.h"

#include <QtCore/QPointer>
#include <QtGui/QDesktopServices>


namespace storage {

namespace {

// Reads null once the attempt is destroyed, so a late cancel does nothing.
QPointer<LoopbackOAuth>& currentAttempt() {
  static QPointer<LoopbackOAuth> attempt;
  return attempt;
}

SignInClock*& attemptClock() {
  static SignInClock* clock = nullptr;
  return clock;
}

}  // namespace

bool openBrowser(const QUrl& address) { return QDesktopServices::openUrl(address); }

void useSignInClock(SignInClock* clock) { attemptClock() = clock; }

void cancelCloudOAuth() {
  if (LoopbackOAuth* attempt = currentAttempt()) attempt->cancel();
}

platform::Task<std::string> cloudOAuth(const std::string& startUrl) {
  cancelCloudOAuth();
  auto* attempt = new LoopbackOAuth(openBrowser, attemptClock());
  currentAttempt() = attempt;
  // Captures nothing: the closure dies with this statement, while parameters live on in the
  // coroutine's frame.
  return [](LoopbackOAuth* attempt, platform::Task<std::string> token) -> platform::Task<std::string> {
    const platform::Result<std::string> ended = co_await platform::outcome(std::move(token));
    // A later sign-in may already have put its own attempt here, which must stay cancellable.
    if (currentAttempt() == attempt) currentAttempt() = nullptr;
    attempt->deleteLater();
    if (!ended.ok()) throw ended.failure();
    co_return ended.value();
  }(attempt, attempt->signIn(QUrl(QString::fromStdString(startUrl))));
}

}  // namespace storage
