// cloudHttp: one HTTP exchange with a storage server over Qt Network, on the
// calling thread's event loop. A call runs on the caller's access manager,
// which keeps connections alive between requests and opens more for
// requests that overlap, or on an access manager of its own. Certificates and host names are always verified, against the
// system's CAs and any the caller adds; redirects are not followed. Limits:
// 30 s to send the request (connecting included), 30 s more for the answer's
// head, 30 s more for its body, and a body of at most kMaxResponseBody bytes,
// which must be well-formed UTF-8. A failure of the exchange itself arrives
// as TransportError; any HTTP status is an answer. `limited` bounds a whole
// server step (several exchanges) in the same way, with a TimeLimitError.
// Both are connection failures (platform::Failure::Kind::Connection): no
// answer came.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

class QNetworkAccessManager;

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/task.h"

namespace storage {

inline constexpr size_t kMaxResponseBody = size_t{256} << 20;
inline constexpr int kHttpPhaseMs = 30'000;

class TransportError : public platform::Failure {
 public:
  explicit TransportError(const std::string& message) : platform::Failure(Kind::Connection, message) {}
};

// A step that took longer than its limit; the step itself is left to end
// on its own and its outcome is dropped.
class TimeLimitError : public platform::Failure {
 public:
  explicit TimeLimitError(const std::string& message) : platform::Failure(Kind::Connection, message) {}
};

// The task, or a TimeLimitError once `ms` have passed without its end.
template <typename T>
platform::Task<T> limited(QObject* context, platform::Task<T> task, int ms) {
  if (task.settled()) return task;
  platform::Promise<T> race;  // settles once: the first of the two wins
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, context, [race, timer, ms]() mutable {
    timer->deleteLater();
    race.reject(TimeLimitError("The server did not answer within " + std::to_string(ms / 1000) + " s."));
  });
  timer->start(ms);
  task.then([race, timer = QPointer<QTimer>(timer)](const platform::Result<T>& ended) mutable {
    if (timer) {
      timer->stop();
      timer->deleteLater();
    }
    race.settle(ended);
  });
  return race.future();
}

struct HttpRequest {
  QUrl url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  QList<QSslCertificate> trusted;  // CAs trusted beside the system's
  size_t maxBody = kMaxResponseBody;
  int phaseMs = kHttpPhaseMs;  // the limit of each of the three phases
  QNetworkAccessManager* manager = nullptr;  // null: one for this call alone
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

platform::Task<HttpResponse> cloudHttp(const HttpRequest& request);

}  // namespace storage
