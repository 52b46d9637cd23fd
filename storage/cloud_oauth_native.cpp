#include "storage/cloud_oauth_native.h"

#include <QtCore/QPointer>
#include <QtGui/QDesktopServices>

#include "platform/future.h"

namespace storage {

namespace {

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

QFuture<std::string> cloudOAuth(const std::string& startUrl) {
  cancelCloudOAuth();
  auto* attempt = new LoopbackOAuth(openBrowser, attemptClock());
  currentAttempt() = attempt;
  QFuture<std::string> token = attempt->signIn(QUrl(QString::fromStdString(startUrl)));
  return token.then(attempt, [attempt](QFuture<std::string> done) {
    if (currentAttempt() == attempt) currentAttempt() = nullptr;
    attempt->deleteLater();
    return platform::resultOf(done);
  });
}

}  // namespace storage
