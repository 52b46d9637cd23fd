// cloudHttp: one HTTP exchange with a storage server over Qt Network, on the
// calling thread's event loop. A call runs on the caller's access manager,
// which keeps connections alive between requests and opens more for
// requests that overlap, or on an access manager of its own. Certificates and host names are always verified, against the
// system's CAs and any the caller adds; redirects are not followed. Limits:
// 30 s to send the request (connecting included), 30 s more for the answer's
// head, 30 s more for its body, and a body of at most kMaxResponseBody bytes,
// which must be well-formed UTF-8. A failure of the exchange itself arrives
// as TransportError; any HTTP status is an answer.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

class QNetworkAccessManager;

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace storage {

inline constexpr size_t kMaxResponseBody = size_t{256} << 20;
inline constexpr int kHttpPhaseMs = 30'000;

class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

QFuture<HttpResponse> cloudHttp(const HttpRequest& request);

}  // namespace storage
