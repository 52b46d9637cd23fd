// Sync against the real storage server on the loopback address: the first
// sync of 1,000 items for a new account (target 2 s), and an idle pass over
// 1,000 items already in step (target 100 ms): one listing, which the client
// reads in pages of 200, and no reads or writes. The idle pass's counters are
// what the server logged per pass: "requests" in all, "listing_pages" of them
// the listing's pages, "other" every request besides those.
#include <benchmark/benchmark.h>

#include "bench/storage/server_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "storage/storage.h"

namespace {

constexpr int kItems = 1000;

// The storage server as a child process with a fresh data folder.
class Server {
 public:
  Server() {
    port_ = bench_storage::startStorageServer(process_, VELMAR_STORAGE_SERVER,
                                              {"--data", folder_.path() + "/data", "--tenant", "velmar", "--log", logPath()});
  }
  ~Server() {
    process_.terminate();
    process_.waitForFinished(10'000);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  QString logPath() const { return folder_.path() + "/requests.jsonl"; }
  // The requests logged so far, one JSON line each.
  QList<QByteArray> requests() const {
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }

 private:
  QTemporaryDir folder_;
  QProcess process_;
  int port_ = 0;
};

Server& server() {
  static Server instance;
  return instance;
}

// A device with `kItems` local items, written before any account was bound,
// and a signed-in client of a new account.
struct Device {
  QTemporaryDir folder;
  std::unique_ptr<storage::SyncedWorkspace> workspace;
  std::shared_ptr<storage::KelvantoClient> client;

  explicit Device(int account) {
    workspace = std::make_unique<storage::SyncedWorkspace>(
        storage::WorkspaceHost::openDirectory(folder.path().toStdString() + "/velmar-workspace"),
        storage::WorkspaceHost::openDirectory(folder.path().toStdString() + "/velmar-sync"));
    workspace->initialize().get();
    for (int i = 0; i < kItems; ++i) {
      const std::string source = "{ title: \"Item " + std::to_string(i) + "\", body: \"" + std::string(400, 'x') + "\" }";
      workspace->write("item-" + std::to_string(i), source, std::nullopt).get();
    }
    client = std::make_shared<storage::KelvantoClient>(server().address(), "velmar");
    client->signIn("user" + std::to_string(account) + "@example.com", "correct horse", std::string("Bench")).get();
  }

  // Binds the account and waits for the first sync that the connection asks for.
  void firstSync() {
    workspace->connect(client).get();
    workspace->synchronize().get();
  }
  ~Device() { workspace->close().get(); }
};

int accounts = 0;

void BM_FirstSyncOf1000Items(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto device = std::make_unique<Device>(++accounts);
    state.ResumeTiming();
    device->firstSync();
    state.PauseTiming();
    if (!device->workspace->pending().empty()) state.SkipWithError("items left pending");
    device.reset();
    state.ResumeTiming();
  }
  state.counters["target_ms"] = 2000;
}

void BM_IdlePassOver1000Items(benchmark::State& state) {
  Device device(++accounts);
  device.firstSync();
  const qsizetype before = server().requests().size();
  long passes = 0;
  for (auto _ : state) {
    device.workspace->synchronize().get();
    ++passes;
  }
  const QList<QByteArray> logged = server().requests();
  long pages = 0;
  for (qsizetype i = before; i < logged.size(); ++i) {
    const QJsonObject entry = QJsonDocument::fromJson(logged[i]).object();
    const QString target = entry.value("target").toString();
    if (entry.value("method").toString() == "GET" && target.contains("/records?page=")) ++pages;
  }
  const double requests = static_cast<double>(logged.size() - before);
  state.counters["requests"] = requests / static_cast<double>(passes);
  state.counters["listing_pages"] = static_cast<double>(pages) / static_cast<double>(passes);
  state.counters["other"] = (requests - static_cast<double>(pages)) / static_cast<double>(passes);
  state.counters["pending"] = static_cast<double>(device.workspace->pending().size());
}

}  // namespace

BENCHMARK(BM_FirstSyncOf1000Items)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IdlePassOver1000Items)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
