// Crash safety: a child process writes (alone or in batches, logged once the
// whole batch has ended) and removes records in a loop and logs each
// acknowledged operation; it is killed with SIGKILL at random moments.
// After every kill each record file parses, the store lists no pending file
// as a record, and every acknowledged operation is on disk (the record holds
// the acknowledged revision, or the one operation after it that ran but was
// not yet logged). The test knows each record's revision after the previous
// kill; within one run an identifier's last acknowledged revision, or that
// known one when the run acknowledged none, must be on disk or be the parent
// of what is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "storage/host_native.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;

// The last acknowledged revision of every identifier logged from `from` on;
// `from` moves past the last whole line and `count` grows by the operations read.
std::map<std::string, std::string> acknowledged(const std::string& logPath, size_t& from, size_t& count) {
  std::ifstream in(logPath, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::map<std::string, std::string> last;
  size_t start = from;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::istringstream line(text.substr(start, end - start));
    std::string op, id, revision;
    line >> op >> id >> revision;
    if (op != "write" && op != "remove") continue;
    last[id] = revision;
    ++count;
  }
  from = start;
  return last;
}

// A kill may land inside the child's write of a log line that crosses a page
// of the file, which then ends in part of a line: that operation was never
// logged, and the next child's lines must not run on from it.
void dropTornLine(const std::string& logPath) {
  std::ifstream in(logPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || text.back() == '\n') return;
  const size_t end = text.rfind('\n');
  fs::resize_file(logPath, end == std::string::npos ? 0 : end + 1);
}

pid_t startChild(const std::string& dir, const std::string& logPath, unsigned seed) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string seedText = std::to_string(seed);
    ::execl(STORE_CHILD, STORE_CHILD, "churn", dir.c_str(), logPath.c_str(), seedText.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

TEST(CrashSafety, KilledWriterLosesNoAcknowledgedOperation) {
  std::string dir = testing::TempDir() + "velmar_crash_" + std::to_string(::getpid());
  std::string logPath = dir + ".log";
  fs::remove_all(dir);
  fs::remove(logPath);
  WorkspaceHost::openDirectory(dir)->close().get();  // a kill may land before the child opens it
  std::mt19937 rng(20261215);
  int pendingSeen = 0;
  size_t operations = 0;
  size_t logOffset = 0;
  std::map<std::string, std::string> known;  // id -> revision on disk after the last kill
  for (int kill = 0; kill < kKills; ++kill) {
    std::error_code none;
    auto logSize = [&] { return fs::exists(logPath) ? fs::file_size(logPath, none) : 0; };
    const uintmax_t before = logSize();
    pid_t child = startChild(dir, logPath, rng());
    ASSERT_GT(child, 0);
    // The kill lands at a random moment after the child has opened the store,
    // however long its start took on a loaded machine.
    auto started = std::chrono::steady_clock::now();
    while (logSize() == before && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 70000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended on its own, status " << status;
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    dropTornLine(logPath);

    std::set<std::string> recordFiles;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.ends_with(".tvrl")) recordFiles.insert(name.substr(0, name.size() - 5));
      if (name.ends_with(".pending")) ++pendingSeen;
    }
    auto store = WorkspaceHost::openDirectory(dir);
    std::vector<std::string> listed = store->list().get();
    ASSERT_EQ(std::set<std::string>(listed.begin(), listed.end()), recordFiles) << "after kill " << kill;

    std::map<std::string, StoredItem> items;
    for (const std::string& id : listed) {
      std::optional<StoredItem> item;
      ASSERT_NO_THROW(item = store->read(id).get()) << id << " after kill " << kill;
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(item->id, id);
      EXPECT_EQ(item->revision, item->deleted ? tombstoneRevision(item->parent, item->source) : revisionOf(item->source))
          << id << " after kill " << kill;
      items[id] = *item;
    }
    std::map<std::string, std::string> expected = known;
    std::map<std::string, std::string> acked = acknowledged(logPath, logOffset, operations);
    for (const auto& [id, revision] : acked) expected[id] = revision;
    for (const auto& [id, revision] : expected) {
      auto found = items.find(id);
      ASSERT_NE(found, items.end()) << id << " was acknowledged but is missing after kill " << kill;
      const StoredItem& item = found->second;
      EXPECT_TRUE(item.revision == revision || item.parent == revision)
          << id << " lost its acknowledged revision " << revision << " after kill " << kill;
    }
    for (const auto& [id, item] : items) {
      if (!expected.contains(id)) {
        EXPECT_FALSE(item.parent.has_value()) << id << " after kill " << kill;
      }
      known[id] = item.revision;
    }
    store->close().get();
    if (HasFailure()) return;
  }
  EXPECT_GT(operations, 0u);
  RecordProperty("kills_with_pending_file", pendingSeen);
  RecordProperty("acknowledged_operations", static_cast<int>(operations));
  RecordProperty("records", static_cast<int>(known.size()));
  fs::remove_all(dir);
  fs::remove(logPath);
}

}  // namespace
}  // namespace storage
