// The exchange object lives from the send to the first of: the answer, a
// failure, a time limit or the body limit. Whichever comes first settles the
// promise; on a failure the reply is aborted, which drops its connection.
// The reply and the object are then deleted on the event loop.
#include "storage/server_http.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>


#include "value/runtime.h"

namespace storage {

namespace {

class Exchange : public QObject {
  Q_OBJECT

 public:
  explicit Exchange(const HttpRequest& request) : maxBody_(request.maxBody), phaseMs_(request.phaseMs) {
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
    QNetworkAccessManager* manager = request.manager ? request.manager : new QNetworkAccessManager(this);
    const QByteArray method = QByteArray::fromStdString(request.method);
    // A POST, PUT or PATCH without a body still says so ("Content-Length: 0"),
    // or a server waits for one.
    const bool bodyExpected = method == "POST" || method == "PUT" || method == "PATCH";
    if (request.body || bodyExpected) {
      const QByteArray body = QByteArray::fromStdString(request.body.value_or(std::string()));
      out.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
      reply_ = manager->sendCustomRequest(out, method, body);
    } else {
      reply_ = manager->sendCustomRequest(out, method);
    }

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      fail("The server did not answer within " + std::to_string(phaseMs_ / 1000) + " s.");
    });
    timer_.start(phaseMs_);
    // The reply's signals reach slots by name: a connection to a functor
    // leaves the functor with the reply, and Qt may free what the reply holds
    // on Qt Network's own thread.
    connect(reply_, SIGNAL(requestSent()), this, SLOT(sent()));
    connect(reply_, SIGNAL(metaDataChanged()), this, SLOT(headed()));
    connect(reply_, SIGNAL(readyRead()), this, SLOT(take()));
    connect(reply_, SIGNAL(finished()), this, SLOT(finish()));
    connect(reply_, SIGNAL(destroyed()), this, SLOT(dropped()));
  }

  platform::Task<HttpResponse> future() { return promise_.future(); }

 private slots:
  void sent() { timer_.start(phaseMs_); }

  void headed() {
    timer_.start(phaseMs_);
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > maxBody_) tooLarge();
  }

  void dropped() { fail("The request was dropped."); }

  void take() {
    if (done_) return;
    if (static_cast<size_t>(body_.size()) + static_cast<size_t>(reply_->bytesAvailable()) > maxBody_) {
      tooLarge();
      return;
    }
    body_ += reply_->readAll();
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
    promise_.resolve(HttpResponse{status.toInt(), std::move(body)});
  }

 private:
  void tooLarge() {
    fail("The server's answer is larger than " + std::to_string(maxBody_ >> 20) + " MiB.");
  }

  void fail(const std::string& message) {
    if (done_) return;
    settle();
    promise_.reject(TransportError(message));
    if (reply_) reply_->abort();
  }

  void settle() {
    done_ = true;
    timer_.stop();
    if (reply_) reply_->deleteLater();
    deleteLater();
  }

  platform::Promise<HttpResponse> promise_;
  QPointer<QNetworkReply> reply_;  // deleted with its manager when the owner goes
  QTimer timer_;
  QByteArray body_;
  size_t maxBody_;
  int phaseMs_;
  bool done_ = false;
};

}  // namespace

platform::Task<HttpResponse> cloudHttp(const HttpRequest& request) { return (new Exchange(request))->future(); }

}  // namespace storage

#include "server_http.moc"
