// Row locks of SELECT between two real psql sessions over the bridge: one
// session holds FOR UPDATE in an open transaction fed line by line; the
// other's NOWAIT fails, its SKIP LOCKED passes the row over, and its plain
// FOR UPDATE waits until the first commits, then sees the committed row.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/sql_library/bridge.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

// A psql process reading its statements from a pipe, its output to a file.
class Interactive {
 public:
  explicit Interactive(const std::string& conninfo) {
    char path[] = "/tmp/velmar-psql-out-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    out_path_ = path;
    std::string command = "psql -X -A -t -q '" + conninfo + "' >" + out_path_ + " 2>&1";
    pipe_ = popen(command.c_str(), "w");
  }
  ~Interactive() {
    finish();
    unlink(out_path_.c_str());
  }
  void send(const std::string& line) {
    if (!pipe_) return;
    std::fputs((line + "\n").c_str(), pipe_);
    std::fflush(pipe_);
  }
  // Ends psql (end of input) and returns everything it printed.
  std::string finish() {
    if (pipe_) pclose(pipe_);
    pipe_ = nullptr;
    std::ifstream in(out_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  FILE* pipe_ = nullptr;
  std::string out_path_;
};

// A psql -c running in the background; done() polls it.
class Background {
 public:
  Background(const std::string& conninfo, const std::string& sql) {
    char path[] = "/tmp/velmar-psql-bg-XXXXXX";
    int fd = mkstemp(path);
    out_path_ = path;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      execlp("psql", "psql", "-X", "-A", "-t", conninfo.c_str(), "-c", sql.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (fd >= 0) close(fd);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unlink(out_path_.c_str());
  }
  bool done() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  std::string output() {
    std::ifstream in(out_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  std::string out_path_;
};

bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 100; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(RowLocksOverBridge, ForUpdateWaitsSkipLockedSkipsNowaitFails) {
  REQUIRE_PSQL();
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  ASSERT_EQ(psql(bridge.conninfo(), "-c 'CREATE TABLE t (id int PRIMARY KEY, v int)' "
                                    "-c 'INSERT INTO t VALUES (1, 0), (2, 0), (3, 0)'")
                .status,
            0);
  Interactive holder(bridge.conninfo());
  holder.send("BEGIN;");
  holder.send("SELECT id FROM t WHERE id = 1 FOR UPDATE;");
  // NOWAIT fails once the holder's lock is in place.
  Outcome nowait;
  ASSERT_TRUE(wait_until([&] {
    nowait = psql(bridge.conninfo(), "-c 'SELECT id FROM t WHERE id = 1 FOR UPDATE NOWAIT'");
    return nowait.status != 0;
  })) << nowait.out;
  EXPECT_EQ(nowait.err, "ERROR:  could not obtain lock on row in relation \"t\"\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SELECT id FROM t ORDER BY id FOR UPDATE SKIP LOCKED'").out, "2\n3\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SELECT id FROM t ORDER BY id LIMIT 1 FOR SHARE SKIP LOCKED'").out, "2\n");

  Background waiter(bridge.conninfo(), "SELECT id, v FROM t WHERE id = 1 FOR UPDATE");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(waiter.done()) << "FOR UPDATE of a held row returned at once: " << waiter.output();
  holder.send("UPDATE t SET v = 9 WHERE id = 1;");
  holder.send("COMMIT;");
  EXPECT_EQ(holder.finish(), "1\n");
  ASSERT_TRUE(wait_until([&] { return waiter.done(); }));
  EXPECT_EQ(waiter.output(), "1|9\n");
}

#endif

}  // namespace
