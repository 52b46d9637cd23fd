// The first failed login after a start, against the real storage server: on
// each of five fresh starts over one data folder, the server's CPU time for
// a login with an unknown address (the first request after the start) over
// the median of its CPU times for three logins with a known address and a
// wrong password right after it. The counters are the median and the
// largest of the five ratios;
// the target is at most 1.3, so that the first answer does not tell whether
// an address has an account. CPU time is the sum over the server's threads
// of the kernel's run time (nanoseconds), read before and after each answer.
#include <benchmark/benchmark.h>

#include "bench/storage/server_process.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The run time of all of the process's threads, in nanoseconds.
double cpuNanoseconds(qint64 pid) {
  double total = 0;
  const QDir tasks(QString("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream schedstat(tasks.filePath(task + "/schedstat").toStdString());
    double ran = 0;
    if (schedstat >> ran) total += ran;
  }
  return total;
}

// The status line of the answer to a JSON POST, the connection closed after it.
std::string post(int port, const std::string& path, const std::string& body) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  if (!socket.waitForConnected(5000)) return "";
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  socket.write(request.data(), static_cast<qint64>(request.size()));
  QByteArray answer;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000)) answer += socket.readAll();
  answer += socket.readAll();
  return answer.left(answer.indexOf('\r')).toStdString();
}

class Server {
 public:
  explicit Server(const QString& data) {
    port_ = bench_storage::startStorageServer(process_, VELMAR_STORAGE_SERVER, {"--data", data, "--tenant", "velmar"});
  }
  ~Server() {
    process_.terminate();
    process_.waitForFinished(10'000);
  }
  int port() const { return port_; }
  // The server's CPU time for the answer to one request.
  double cpuOf(const std::string& path, const std::string& body, const std::string& status) {
    const double before = cpuNanoseconds(process_.processId());
    const std::string answered = post(port_, path, body);
    const double spent = cpuNanoseconds(process_.processId()) - before;
    if (answered.find(status) == std::string::npos) return -1;
    return spent;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

void BM_FirstUnknownLoginAfterAStart(benchmark::State& state) {
  QTemporaryDir folder;
  const QString data = folder.path() + "/data";
  const std::string login = "/api/db/velmar/auth/login";
  {
    Server first(data);
    post(first.port(), "/api/db/velmar/auth/register",
         R"({"email": "known@example.org", "password": "the right one", "name": "Known"})");
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int start = 0; start < 5; ++start) {
      Server server(data);
      const double unknown =
          server.cpuOf(login, R"({"email": "nobody@example.org", "password": "a wrong one"})", " 401");
      std::vector<double> known;
      for (int i = 0; i < 3; ++i)
        known.push_back(server.cpuOf(login, R"({"email": "known@example.org", "password": "a wrong one"})", " 401"));
      if (unknown < 0 || *std::min_element(known.begin(), known.end()) <= 0) {
        state.SkipWithError("a login was not answered 401");
        return;
      }
      ratios.push_back(unknown / median(known));
    }
  }
  state.counters["median_ratio"] = median(ratios);
  state.counters["largest_ratio"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_FirstUnknownLoginAfterAStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
