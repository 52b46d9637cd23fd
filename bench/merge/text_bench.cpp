// The text merge at its limits (20,000 code points, 1,000 letters changed
// in each side's half, so 2,000 edits a side) beside `git merge-file`
// merging the same three texts, one letter a line (git merges lines). Both
// are timed on the CPU, the merge on its thread and git as its children's
// user and system time; git's start-up, measured on three empty files in
// the same iterations, is subtracted. Counters: the merge's and git's net
// milliseconds, their ratio and its target (ratio <= target).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "merge/library/library.h"
#include "value/node.h"
#include "value/runtime.h"

extern char** environ;

namespace {

using rt::Value;
namespace node = rt::node;

constexpr double kTarget = 1.0;

struct Texts {
  std::string base, ours, theirs;
};

// Each side substitutes 1,000 letters in its own half.
const Texts& texts() {
  static const Texts kTexts = [] {
    Texts t;
    uint64_t h = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
      h ^= h << 13, h ^= h >> 7, h ^= h << 17;
      t.base.push_back(static_cast<char>('a' + h % 26));
    }
    t.ours = t.base;
    t.theirs = t.base;
    for (int i = 0; i < 1000; ++i) {
      t.ours[static_cast<size_t>(i * 10)] = 'A';
      t.theirs[static_cast<size_t>(10000 + i * 10)] = 'B';
    }
    return t;
  }();
  return kTexts;
}

double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double children_ms() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

bool merge(const Value& b, const Value& o, const Value& t) {
  document_merge::Context context =
      document_merge::f_dm_context(false, Value::list(), Value::list(), document_merge::f_dm_limits());
  Value merged =
      document_merge::f_dm_text_merge(context, b, o, t, Value::list({node::text("t")}), Value::text("\"t\""), Value());
  benchmark::DoNotOptimize(merged);
  return node::kind_item(merged).text_view().starts_with("text");
}

void BM_TextMergeAtItsLimits(benchmark::State& state) {
  const Texts& x = texts();
  const Value b = node::text(x.base), o = node::text(x.ours), t = node::text(x.theirs);
  for (auto _ : state) {
    if (!merge(b, o, t)) state.SkipWithError("the texts did not combine");
  }
}
BENCHMARK(BM_TextMergeAtItsLimits)->Unit(benchmark::kMillisecond);

// A text written one letter a line.
void write_lines(const std::string& path, const std::string& letters) {
  std::ofstream out(path, std::ios::binary);
  for (char c : letters) {
    out.put(c);
    out.put('\n');
  }
}

// `git merge-file -p ours base theirs`, its output discarded; its status
// (the number of conflicts) must be zero.
bool git_merge(const std::string& dir) {
  const std::string o = dir + "/ours", b = dir + "/base", t = dir + "/theirs";
  const char* argv[] = {"git", "merge-file", "-p", o.c_str(), b.c_str(), t.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "git", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TextMergeBesideGit(benchmark::State& state) {
  char pattern[] = "/tmp/velmar-text-merge-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (!root) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string full = std::string(root) + "/full", empty = std::string(root) + "/empty";
  mkdir(full.c_str(), 0700);
  mkdir(empty.c_str(), 0700);
  const Texts& x = texts();
  write_lines(full + "/base", x.base);
  write_lines(full + "/ours", x.ours);
  write_lines(full + "/theirs", x.theirs);
  for (const char* name : {"base", "ours", "theirs"}) write_lines(empty + "/" + name, "");
  const Value b = node::text(x.base), o = node::text(x.ours), t = node::text(x.theirs);
  double ours_ms = 0, git_ms = 0, start_ms = 0;
  for (auto _ : state) {
    double at = thread_ms();
    if (!merge(b, o, t)) state.SkipWithError("the texts did not combine");
    ours_ms += thread_ms() - at;
    at = children_ms();
    if (!git_merge(full)) state.SkipWithError("git merge-file failed");
    git_ms += children_ms() - at;
    at = children_ms();
    if (!git_merge(empty)) state.SkipWithError("git merge-file failed on empty files");
    start_ms += children_ms() - at;
  }
  for (const std::string& dir : {full, empty}) {
    for (const char* name : {"base", "ours", "theirs"}) std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  }
  rmdir(root);
  const auto n = static_cast<double>(state.iterations());
  const double net = (git_ms - start_ms) / n;
  state.counters["merge_ms"] = ours_ms / n;
  state.counters["git_net_ms"] = net;
  state.counters["git_start_ms"] = start_ms / n;
  state.counters["ratio"] = net > 0 ? ours_ms / n / net : 0;
  state.counters["target"] = kTarget;
}
BENCHMARK(BM_TextMergeBesideGit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
