// The child process of the store's lock and crash tests.
//
//   store_child lock <dir>               exit 0 after opening, writing the item
//                                        "intruder" and closing; 3 when the store
//                                        cannot be opened
//   store_child churn <dir> <log> <seed> logs "open" once the store is open, then
//                                        writes (alone or in batches) and removes
//                                        records until killed;
//                                        after each acknowledged operation appends
//                                        "write <id> <revision>" or
//                                        "remove <id> <revision>" to the log
#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interface/values.h"
#include "storage/host_native.h"

namespace {

struct Live {
  std::string revision;
  std::string source;
};

void logLine(int fd, const std::string& line) {
  std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(5);
}

std::string randomSource(std::mt19937_64& rng) {
  static const char kAlphabet[] = "abcdefghij \n\"\\{}[]:,0123456789";
  size_t size = rng() % 1000;
  std::string out = "-- note\n";
  for (size_t i = 0; i < size; ++i) out += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return out + "\xC3\xA9";  // a non-ASCII letter at the end
}

std::string randomId(std::mt19937_64& rng) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  return std::string("item-") + hex;
}

int lockMode(const std::string& dir) {
  std::unique_ptr<storage::WorkspaceHost> store;
  try {
    store = storage::WorkspaceHost::openDirectory(dir);
  } catch (const ui::UiError&) {
    return 3;
  }
  std::optional<storage::StoredItem> old = store->read("intruder").get();
  store->write("intruder", "x", old ? std::optional(old->revision) : std::nullopt).get();
  store->close().get();
  return 0;
}

int churnMode(const std::string& dir, const std::string& logPath, unsigned long long seed) {
  int log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return 4;
  std::unique_ptr<storage::WorkspaceHost> store = storage::WorkspaceHost::openDirectory(dir);
  std::map<std::string, Live> live;
  for (const std::string& id : store->list().get()) {
    std::optional<storage::StoredItem> item = store->read(id).get();
    if (item && !item->deleted) live[id] = {item->revision, item->source};
  }
  logLine(log, "open");
  std::mt19937_64 rng(seed);
  for (;;) {
    if (live.size() < 3 || (live.size() < 8 && rng() % 12 == 0)) {
      std::string id = randomId(rng);
      std::string source = randomSource(rng);
      std::string revision = store->write(id, source, std::nullopt).get();
      live[id] = {revision, source};
      logLine(log, "write " + id + " " + revision);
      continue;
    }
    auto it = live.begin();
    std::advance(it, static_cast<long>(rng() % live.size()));
    if (rng() % 12 == 0) {
      std::string revision = storage::tombstoneRevision(it->second.revision, it->second.source);
      store->remove(it->first, it->second.revision).get();
      logLine(log, "remove " + it->first + " " + revision);
      live.erase(it);
    } else if (rng() % 3 == 0) {
      // A batch over a run of live items, logged once it has ended.
      std::vector<storage::BatchWrite> writes;
      for (auto at = it; at != live.end() && writes.size() < 5; ++at)
        writes.push_back({at->first, randomSource(rng), at->second.revision});
      std::vector<std::string> revisions = store->writeBatch(writes).get();
      for (size_t i = 0; i < writes.size(); ++i) {
        live[writes[i].id] = {revisions[i], writes[i].source};
        logLine(log, "write " + writes[i].id + " " + revisions[i]);
      }
    } else {
      std::string source = randomSource(rng);
      it->second.revision = store->write(it->first, source, it->second.revision).get();
      it->second.source = source;
      logLine(log, "write " + it->first + " " + it->second.revision);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // its loop delivers the store's settled writes
  if (argc == 3 && std::string(argv[1]) == "lock") return lockMode(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "churn") return churnMode(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  return 2;
}
