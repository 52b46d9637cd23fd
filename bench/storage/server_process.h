// Starts the project's storage server for a benchmark on a free loopback
// port and waits until it accepts connections (at most about 10 s).
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <chrono>
#include <thread>

namespace bench_storage {

// The port the server listens on; `arguments` follow "--port N".
inline int startStorageServer(QProcess& process, const QString& program, const QStringList& arguments) {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  int port = probe.serverPort();
  probe.close();
  process.start(program, QStringList{"--port", QString::number(port)} + arguments);
  process.waitForStarted(10'000);
  for (int attempt = 0; attempt < 400; ++attempt) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (socket.waitForConnected(100)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return port;
}

}  // namespace bench_storage
