// Child processes of the tests, started with posix_spawn. QProcess on Linux
// starts its children with clone(CLONE_VM | CLONE_VFORK): until it execs,
// the child runs Qt's set-up in the parent's memory and on the sanitizer
// state of the calling thread, behind ThreadSanitizer's back, and the
// parent's later locking goes unseen (every hand-over then reads as a
// race). posix_spawn's child runs only the C library's own code.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Starts `program` (looked up on PATH when it names no folder) with
  // `arguments`; its standard error goes to the file `errors` and its
  // standard output to the file `output` (the test's own when empty).
  bool start(const std::string& program, const std::vector<std::string>& arguments, const std::string& errors,
             const std::string& output = {}) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
    exitCode_ = -1;
    return !failed;
  }

  bool running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
  }

  // Waits at most `limit` for the child to end; false when it has not.
  bool waitForEnd(std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The exit status of an ended child; -1 when a signal ended it.
  int exitCode() const { return exitCode_; }

  void kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    waitForEnd(std::chrono::seconds(10));
  }

  // Asks the child to end, and kills it when it has not within 10 s.
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (!waitForEnd(std::chrono::seconds(10))) kill();
  }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tool run to its end: whether it ended within its limit, its exit status
// and its standard output and error.
struct ToolRun {
  bool finished = false;
  int exitCode = -1;
  std::string output;
  std::string errors;
};

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::steady_clock::duration limit) {
  const char* base = getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/velmar-tool-XXXXXX";
  ToolRun run;
  if (!mkdtemp(folder.data())) return run;
  const std::string output = folder + "/stdout", errors = folder + "/stderr";
  ChildProcess child;
  if (child.start(program, arguments, errors, output)) {
    run.finished = child.waitForEnd(limit);
    if (!run.finished) child.kill();
    run.exitCode = child.exitCode();
  }
  run.output = fileText(output);
  run.errors = fileText(errors);
  ::unlink(output.c_str());
  ::unlink(errors.c_str());
  ::rmdir(folder.c_str());
  return run;
}

}  // namespace test_support
