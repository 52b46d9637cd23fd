// A velmar-pg-bridge process for one test and the real psql run against
// it, shared by the bridge tests. Only where the build made the bridge.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef VELMAR_PG_BRIDGE

namespace {

inline bool have_psql() { return std::system("command -v psql >/dev/null 2>&1") == 0; }

// One bridge process for a test, stopped with SIGTERM at the end; `shell`
// runs in its shell first (a ulimit, say).
class Bridge {
 public:
  explicit Bridge(const std::string& options, const std::string& shell = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::string command = shell + "exec '" + VELMAR_PG_BRIDGE + "' --port 0 " + options;
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    std::array<char, 128> line{};
    if (in && std::fgets(line.data(), int(line.size()), in)) first_line_ = line.data();
    if (in) std::fclose(in);
    size_t colon = first_line_.rfind(':');
    if (first_line_.rfind("listening on 127.0.0.1:", 0) == 0 && colon != std::string::npos) {
      port_ = std::stoi(first_line_.substr(colon + 1));
    }
  }
  ~Bridge() { stop(); }
  // SIGTERM; true when the bridge then ended cleanly with status 0.
  bool stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  int port() const { return port_; }
  const std::string& first_line() const { return first_line_; }
  std::string conninfo(const std::string& user = "postgres") const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres sslmode=disable user=" + user;
  }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  std::string first_line_;
};

struct Outcome {
  int status;
  std::string out, err;
};

inline std::string slurp(FILE* f) {
  std::string s;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) s.append(buffer.data(), n);
  return s;
}

// psql with -X (no psqlrc), unaligned, tuples only; stdout and stderr apart.
inline Outcome psql(const std::string& conninfo, const std::string& args, const std::string& env = "") {
  char err_path[] = "/tmp/velmar-psql-XXXXXX";
  int fd = mkstemp(err_path);
  std::string command = env + " psql -X -A -t '" + conninfo + "' " + args + " 2>" + err_path;
  Outcome r{0, "", ""};
  FILE* p = popen(command.c_str(), "r");
  r.out = slurp(p);
  r.status = pclose(p);
  FILE* e = fdopen(fd, "r");
  r.err = slurp(e);
  std::fclose(e);
  unlink(err_path);
  return r;
}

#define REQUIRE_PSQL()                                                 \
  if (!have_psql()) GTEST_SKIP() << "psql is not installed (postgresql-client-15)"

}  // namespace

#endif
