// velmar-pg-bridge: lets PostgreSQL's own clients (psql, pgbench, libpq)
// reach the engine's in-memory server for tests. It listens on 127.0.0.1
// only, maps each client connection's bytes to "connect", "data" and
// "disconnect" server steps with the real clock and 32 fresh random bytes
// per step, and holds one server state for all its connections, so two
// sessions meet each other's locks. Each connection's output waits in its
// own queue and is written as its socket takes it, so a client that does
// not read its results holds up no other connection; such a client's
// input is left unread while its queue is long. It prints its address as
// its first line and nothing else but errors (never a password), and ends
// on SIGTERM.
//
//   velmar-pg-bridge --port PORT [--auth trust|md5|scram-sha-256]
//                    [--user NAME:PASSWORD]... [--zones FILE]
//
// Without --zones it loads the zone document the build made from tzdata.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace {

using rt::Value;

volatile sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velmar-pg-bridge: %s\n", message.c_str());
  std::exit(2);
}

Value entropy() {
  std::string out(32, '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("no random bytes: " + std::string(std::strerror(errno)));
    got += size_t(n);
  }
  return Value::bytes(std::move(out));
}

Value clock_now() {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  return Value::integer(us.count());
}

Value zones_entry(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Value::list({Value::text("zones"), Value::bytes(std::move(doc))});
}

constexpr const char* kUsage =
    "usage: velmar-pg-bridge --port PORT [--auth trust|md5|scram-sha-256]\n"
    "                        [--user NAME:PASSWORD]... [--zones FILE]\n"
    "\n"
    "Serves PostgreSQL clients on 127.0.0.1:PORT from one in-memory engine.\n"
    "  --port PORT      the loopback port to listen on (required)\n"
    "  --auth METHOD    how clients sign in: trust (the default), md5 or scram-sha-256\n"
    "  --user NAME:PW   a role and its password; may be given more than once\n"
    "  --zones FILE     the time-zone document (default: the one the build made)\n"
    "  --help           this text\n";

Value config_from(int argc, char** argv, int& port) {
  rt::ValueList entries;
  bool zones_given = false;
  port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) die("missing value after " + flag);
    std::string value = argv[++i];
    if (flag == "--port") {
      port = std::stoi(value);
    } else if (flag == "--auth") {
      entries.push_back(Value::list({Value::text("auth"), Value::text(value)}));
    } else if (flag == "--user") {
      size_t colon = value.find(':');
      if (colon == std::string::npos) die("--user takes NAME:PASSWORD");
      entries.push_back(Value::list({Value::text("user"), Value::text(value.substr(0, colon)),
                                     Value::text(value.substr(colon + 1))}));
    } else if (flag == "--zones") {
      entries.push_back(zones_entry(value));
      zones_given = true;
    } else {
      die("unknown option " + flag);
    }
  }
  if (port < 0 || port > 65535) die("--port PORT is required");
  if (!zones_given) entries.push_back(zones_entry(VELMAR_ZONES_FILE));
  return Value::list(std::move(entries));
}

// Output queued past this stops reading the connection's input until the
// client has taken most of it: a client that sends without reading cannot
// make the bridge hold its answers without end.
constexpr size_t kQueueHigh = size_t{1} << 20;

// One client connection: its socket and the bytes the engine sent it that
// the socket has not taken yet.
struct Connection {
  int fd = -1;
  std::string out;
  size_t sent = 0;     // bytes of `out` already written
  bool closing = false;  // the server closed the session: close once written

  size_t queued() const { return out.size() - sent; }
  bool reading() const { return !closing && queued() < kQueueHigh; }
  // Writes what the socket takes now; false when the peer is gone.
  bool drain() {
    while (queued() > 0) {
      ssize_t n = ::send(fd, out.data() + sent, queued(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return false;
      sent += size_t(n);
    }
    if (sent == out.size()) {
      out.clear();
      sent = 0;
    } else if (sent > out.size() / 2) {
      out.erase(0, sent);
      sent = 0;
    }
    return true;
  }
};

struct Bridge {
  Value state;
  std::map<int64_t, Connection> connections;

  void step(std::string_view event, int64_t connection, const Value& data) {
    Value answer = pg_library::f_pg_server(
        Value::list({Value::text(event), state, Value::integer(connection), data, clock_now(), entropy()}));
    for (const Value& out : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
      auto it = connections.find(pg_library::int_at(out, pg_library::output_entry::kConnection));
      if (it != connections.end()) it->second.out += pg_library::get(out, pg_library::output_entry::kBytes).bytes_view();
    }
    for (const Value& id : pg_library::list_items(answer, pg_library::server_answer::kClosed)) {
      auto it = connections.find(pg_library::int_of(id));
      if (it != connections.end()) it->second.closing = true;
    }
    std::vector<int64_t> gone;
    for (auto& [id, c] : connections) {
      if (!c.drain()) gone.push_back(id);
    }
    for (int64_t id : gone) drop(id);
    finish_closing();
  }

  // A connection whose peer went away: the session, if it still has one,
  // is ended as a client disconnect ends it.
  void drop(int64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    bool had_session = !it->second.closing;
    ::close(it->second.fd);
    connections.erase(it);
    if (had_session) step("disconnect", id, Value());
  }

  // Closes the connections the server closed once their last bytes are out.
  void finish_closing() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->second.closing && it->second.queued() == 0) {
        ::close(it->second.fd);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  Value config = config_from(argc, argv, port);
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) die("socket failed");
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) die("cannot listen on that port");
  if (::listen(listener, 16) < 0) die("listen failed");
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening on 127.0.0.1:%d\n", int(ntohs(addr.sin_port)));
  std::fflush(stdout);

  Bridge bridge;
  try {
    Value init = pg_library::f_pg_server(Value::list({Value::text("init"), Value(), config}));
    bridge.state = pg_library::get(init, pg_library::server_answer::kState);
  } catch (const std::exception& e) {
    die(e.what());
  }
  int64_t next_connection = 1;
  std::vector<char> buffer(1 << 16);
  while (!stop_requested) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    std::vector<int64_t> ids{0};
    for (const auto& [id, c] : bridge.connections) {
      short events = short((c.reading() ? POLLIN : 0) | (c.queued() > 0 ? POLLOUT : 0));
      fds.push_back({c.fd, events, 0});
      ids.push_back(id);
    }
    int ready = ::poll(fds.data(), fds.size(), 500);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) die("poll failed");
    try {
      if (fds[0].revents & POLLIN) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
          int64_t id = next_connection++;
          bridge.connections[id].fd = fd;
          Value key = entropy();
          uint32_t source = 0;
          for (int i = 0; i < 4; ++i) source = (source << 8) | uint8_t(key.bytes_view()[size_t(i)]);
          bridge.step("connect", id, Value::integer(source));
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        int64_t id = ids[i];
        auto it = bridge.connections.find(id);
        if (it == bridge.connections.end()) continue;  // closed by an earlier step
        Connection& c = it->second;
        if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) {
          if (!c.drain()) {
            bridge.drop(id);
            continue;
          }
          bridge.finish_closing();
          if (!bridge.connections.count(id)) continue;
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !c.reading()) continue;
        ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
          bridge.drop(id);
          continue;
        }
        bridge.step("data", id, Value::bytes(std::string_view(buffer.data(), size_t(n))));
      }
    } catch (const std::exception& e) {
      // A raised failure is the engine's fault, not the client's: report it
      // and stop, as the engine's host would drop a broken worker.
      die(std::string("engine failure: ") + e.what());
    }
  }
  for (const auto& [id, c] : bridge.connections) ::close(c.fd);
  ::close(listener);
  return 0;
}
