// Helpers of the storage tests: waiting on tasks in the event loop, the
// real storage server started as a child process on a free loopback port
// with raw request logging, a self-made TLS certificate, and a canned HTTP
// peer that answers every request with fixed bytes.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "interface/json.h"
#include "platform/handover.h"
#include "platform/task.h"
#include "storage/client.h"
#include "storage/server_http.h"
#include "tests/support/child_process.h"

namespace storage_test {

using Json = nlohmann::ordered_json;

// Runs the event loop until the future ends (at most 60 s) and gives it:
// for the futures Qt's side hands out (a dialog's end).
template <typename T>
QFuture<T> settle(QFuture<T> future) {
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
  }
  EXPECT_TRUE(future.isFinished()) << "the future did not end within 60 s";
  platform::takeOver(platform::futureKey(future));
  return future;
}

template <typename T>
T await(QFuture<T> future) {
  return settle(future).result();
}

inline void awaitVoid(QFuture<void> future) { settle(future).waitForFinished(); }

// Runs the event loop until the task ends (at most 60 s) and gives its
// outcome.
template <typename T>
platform::Result<T> settle(const platform::Task<T>& task) {
  platform::Result<T> ended = task.wait(60'000);
  EXPECT_TRUE(task.settled()) << "the task did not end within 60 s";
  return ended;
}

// The value of the task; its failure is thrown.
template <typename T>
T await(const platform::Task<T>& task) {
  const platform::Result<T> ended = settle(task);
  if (!ended.ok()) throw ended.failure();
  return ended.value();
}

inline void awaitVoid(const platform::Task<platform::Done>& task) { await(task); }

// Whether a failure is of the kind that the failure class E raises: a
// server's answer, a connection's, or an interface failure's; any for a
// plain Failure.
template <typename E>
bool raisedAs(const platform::Failure& failure) {
  using Kind = platform::Failure::Kind;
  if constexpr (std::is_same_v<E, storage::KelvantoError>) return failure.kind() == Kind::Server;
  if constexpr (std::is_same_v<E, storage::TransportError> || std::is_same_v<E, storage::TimeLimitError>)
    return failure.kind() == Kind::Connection;
  if constexpr (std::is_same_v<E, ui::UiError>) return failure.kind() == Kind::State || failure.kind() == Kind::Argument;
  return true;
}

// The failure the task ended with, of the kind E raises; a test failure
// when it succeeded or failed otherwise.
template <typename E, typename T>
platform::Failure failureOf(const platform::Task<T>& task) {
  const platform::Result<T> ended = settle(task);
  if (ended.ok()) {
    ADD_FAILURE() << "succeeded where a failure was expected";
    throw std::runtime_error("no failure");
  }
  if (!raisedAs<E>(ended.failure())) ADD_FAILURE() << "failed otherwise: " << ended.failure().displayText();
  return ended.failure();
}

inline int freePort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

inline QString writeFile(const QString& path, const std::string& text) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  return path;
}

// A self-signed certificate for the DNS name "localhost" only (so that
// "127.0.0.1" is a wrong host name for it), with its key, as PEM files.
struct Certificate {
  QString cert;
  QString key;
};

inline Certificate makeCertificate(const QString& folder) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 86400);
  X509_set_pubkey(x509, key);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(x509, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x509, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(x509, key, EVP_sha256());
  Certificate paths{folder + "/cert.pem", folder + "/key.pem"};
  FILE* out = std::fopen(paths.cert.toLocal8Bit().constData(), "wb");
  PEM_write_X509(out, x509);
  std::fclose(out);
  out = std::fopen(paths.key.toLocal8Bit().constData(), "wb");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(x509);
  EVP_PKEY_free(key);
  return paths;
}

// The storage server as a child process: a fresh data folder and log per
// instance; restart() keeps both.
class ServerProcess {
 public:
  explicit ServerProcess(std::optional<Certificate> tls = std::nullopt) : tls_(std::move(tls)) { start(); }
  ~ServerProcess() { stop(); }

  void start() {
    port_ = freePort();
    std::vector<std::string> arguments{"--port", std::to_string(port_), "--data", dataPath().toStdString(),
                                       "--tenant", "velmar", "--log", logPath().toStdString(),
                                       "--test-fault", faultPath().toStdString()};
    if (tls_) {
      for (const QString& word : {QString("--cert"), tls_->cert, QString("--key"), tls_->key})
        arguments.push_back(word.toStdString());
    }
    ASSERT_TRUE(process_.start(VELMAR_STORAGE_SERVER, arguments, errorsPath().toStdString()));
    for (int attempt = 0; attempt < 200; ++attempt) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (probe.waitForConnected(100)) return;
      ASSERT_TRUE(process_.running()) << errors();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the storage server did not start listening";
  }

  void stop() { process_.stop(); }

  void restart() {
    stop();
    start();
  }

  std::string address(const char* host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }
  int port() const { return port_; }
  QString dataPath() const { return folder_.path() + "/data"; }
  QString logPath() const { return folder_.path() + "/requests.jsonl"; }
  QString faultPath() const { return folder_.path() + "/fault"; }
  QString errorsPath() const { return folder_.path() + "/stderr.txt"; }
  // Every records request answers `status` from now on; 0 ends that.
  void setFault(int status) const { writeFile(faultPath(), status ? std::to_string(status) : std::string()); }

  // What the server wrote to its standard error.
  std::string errors() const {
    QFile file(errorsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  // Every logged request so far, oldest first.
  std::vector<Json> log() const {
    std::vector<Json> entries;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return entries;
    while (!file.atEnd()) {
      const QByteArray line = file.readLine().trimmed();
      if (!line.isEmpty()) entries.push_back(Json::parse(line.toStdString()));
    }
    return entries;
  }

  // The last logged request whose target ends with `suffix`.
  Json last(const std::string& method, const std::string& suffix) const {
    const std::vector<Json> entries = log();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const std::string target = (*it)["target"].get<std::string>();
      if ((*it)["method"] == method && target.size() >= suffix.size() &&
          target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return *it;
      }
    }
    ADD_FAILURE() << "no logged " << method << " " << suffix;
    return Json::object();
  }

 private:
  QTemporaryDir folder_;
  std::optional<Certificate> tls_;
  test_support::ChildProcess process_;
  int port_ = 0;
};

// Answers every request on a loopback port with `reply` (raw HTTP bytes),
// once the request's head has arrived, then closes the connection.
class CannedPeer {
 public:
  explicit CannedPeer(std::string reply) : reply_(std::move(reply)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* seen = new QByteArray;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
          *seen += socket->readAll();
          if (!seen->contains("\r\n\r\n")) return;
          socket->write(reply_.data(), static_cast<qint64>(reply_.size()));
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, seen] {
          delete seen;
          socket->deleteLater();
        });
      }
    });
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

 private:
  QTcpServer server_;
  std::string reply_;
};

inline std::string cannedAnswer(int status, const std::string& type, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Canned\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  return head + "\r\n" + body;
}

}  // namespace storage_test
