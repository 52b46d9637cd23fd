// The exchange object lives from the send to the first of: the answer, a
// failure, a time limit or the body limit. Whichever comes first settles the
// promise; the reply is then aborted and the object deleted on the event
// loop, which drops the connection.
#include "storage/server_http.h"

#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <exception>

#include "value/runtime.h"

namespace storage {

namespace {

class Exchange : public QObject {
 public:
  explicit Exchange(const HttpRequest& request) : maxBody_(request.maxBody) {
    promise_.start();
    QNetworkRequest out(request.url);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    out.setTransferTimeout(0);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!request.trusted.isEmpty()) tls.addCaCertificates(request.trusted);
    out.setSslConfiguration(tls);
    for (const auto& [name, value] : request.headers) {
      out.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    manager_ = new QNetworkAccessManager(this);
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const QByteArray method = QByteArray::fromStdString(request.method);
    // A POST, PUT or PATCH without a body still says so ("Content-Length: 0"),
    // or a server waits for one.
    const bool bodyExpected = method == "POST" || method == "PUT" || method == "PATCH";
    if (request.body || bodyExpected) {
      const QByteArray body = QByteArray::fromStdString(request.body.value_or(std::string()));
      out.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
      reply_ = manager_->sendCustomRequest(out, method, body);
    } else {
      reply_ = manager_->sendCustomRequest(out, method);
    }

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { fail("The server did not answer within 30 s."); });
    timer_.start(kHttpPhaseMs);
    connect(reply_, &QNetworkReply::requestSent, this, [this] { timer_.start(kHttpPhaseMs); });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
      timer_.start(kHttpPhaseMs);
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toULongLong() > maxBody_) tooLarge();
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { take(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
  }

  QFuture<HttpResponse> future() { return promise_.future(); }

 private:
  void take() {
    if (done_) return;
    if (static_cast<size_t>(body_.size()) + static_cast<size_t>(reply_->bytesAvailable()) > maxBody_) {
      tooLarge();
      return;
    }
    body_ += reply_->readAll();
  }

  void tooLarge() {
    fail("The server's answer is larger than " + std::to_string(maxBody_ >> 20) + " MiB.");
  }

  void finish() {
    if (done_) return;
    take();
    if (done_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      fail(reply_->errorString().toStdString());
      return;
    }
    if (reply_->error() != QNetworkReply::NoError && reply_->error() < QNetworkReply::ContentAccessDenied) {
      // A transport failure after the head (connection dropped mid-body).
      fail(reply_->errorString().toStdString());
      return;
    }
    std::string body = body_.toStdString();
    if (!rt::utf8_valid(body)) {
      fail("The server's answer is not valid UTF-8.");
      return;
    }
    settle();
    promise_.addResult(HttpResponse{status.toInt(), std::move(body)});
    promise_.finish();
  }

  void fail(const std::string& message) {
    if (done_) return;
    settle();
    promise_.setException(std::make_exception_ptr(TransportError(message)));
    promise_.finish();
    reply_->abort();
  }

  void settle() {
    done_ = true;
    timer_.stop();
    deleteLater();
  }

  QPromise<HttpResponse> promise_;
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QTimer timer_;
  QByteArray body_;
  size_t maxBody_;
  bool done_ = false;
};

}  // namespace

QFuture<HttpResponse> cloudHttp(const HttpRequest& request) { return (new Exchange(request))->future(); }

}  // namespace storage
