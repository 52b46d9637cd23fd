// velmar-pg-bridge: lets PostgreSQL's own clients (psql, pgbench, libpq)
// reach the engine's in-memory server for tests. It listens on 127.0.0.1
// only, maps each client connection's bytes to "connect", "data" and
// "disconnect" server steps with the real clock and 32 fresh random bytes
// per step, and holds one server state for all its connections, so two
// sessions meet each other's locks. The engine runs on its own thread, one
// step at a time, while this thread keeps serving sockets, so that a
// CancelRequest or a statement_timeout can end the statement that runs: the
// engine thread registers a statement cancellation flag for each step, and
// a cancel whose process id and key name the session being stepped, or the
// session's statement_timeout passing, raises it. While a session waits for
// a lock the bridge steps the server every tenth of a second, so that its
// statement_timeout or lock_timeout ends the wait without other traffic.
// Each connection's output
// waits in its own queue and is written as its socket takes it, so a client
// that does not read its results holds up no other connection; such a
// client's input is left unread while its queue is long, and so is the
// input of a client whose earlier chunks the engine has not taken yet. It
// prints its address as its first line and nothing else but errors (never
// a password), and ends on SIGTERM.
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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/library/library.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/statement_cancel.h"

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
// Chunks of one connection's input the engine may have waiting: past this
// the input stays in the socket until the engine has taken some.
constexpr int kPendingHigh = 4;

constexpr uint32_t kCancelRequestCode = 80877102;

uint32_t u32_at(const char* p) {
  return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
         uint32_t(uint8_t(p[3]));
}

// One client connection: its socket, the bytes the engine sent it that the
// socket has not taken yet, and its input chunks the engine has not stepped.
struct Connection {
  int fd = -1;
  std::string out;
  size_t sent = 0;       // bytes of `out` already written
  bool closing = false;  // the server closed the session: close once written
  bool fresh = true;     // no input read yet: its first packet may be a cancel
  int pending = 0;

  size_t queued() const { return out.size() - sent; }
  bool reading() const { return !closing && queued() < kQueueHigh && pending < kPendingHigh; }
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

// A connection event for the engine thread, in bytes: values never cross.
struct Event {
  // kTick: an empty data step of a session that waits for a lock, so the
  // step's wake-up pass can end the wait when a timeout has run out.
  enum Kind { kConnect, kData, kDisconnect, kTick } kind;
  int64_t connection;
  std::string bytes;   // kData
  int64_t source = 0;  // kConnect: where the session's cancel key comes from
};

// What one step answered, in bytes.
struct Answer {
  bool data = false;  // the answer to a kData event of `connection`
  int64_t connection = 0;
  std::vector<std::pair<int64_t, std::string>> out;
  std::vector<int64_t> closed;
  std::string failure;  // the engine raised: the bridge stops
};

// The engine thread: it owns the server state and steps one event at a
// time. While a session's data is stepped, that session's process id, key
// and statement_timeout deadline are published under `run_mutex_`, so a
// cancel from the socket thread or the watchdog raises the statement flag
// only while the statement it names runs.
class Engine {
 public:
  Engine(Value state, int wake_fd) : state_(std::move(state)), wake_fd_(wake_fd) {
    worker_ = std::thread([this] { run(); });
    watchdog_ = std::thread([this] { watch(); });
  }
  ~Engine() {
    {
      std::lock_guard<std::mutex> inbox(inbox_mutex_);
      std::lock_guard<std::mutex> run(run_mutex_);
      stopping_ = true;
    }
    inbox_ready_.notify_all();
    run_changed_.notify_all();
    worker_.join();
    watchdog_.join();
  }

  void post(Event event) {
    {
      std::lock_guard<std::mutex> lock(inbox_mutex_);
      inbox_.push_back(std::move(event));
    }
    inbox_ready_.notify_one();
  }

  std::vector<Answer> take() {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    std::vector<Answer> out;
    out.swap(outbox_);
    return out;
  }

  // Posts a tick when some session waits for a lock and no tick is queued.
  void tick() {
    int64_t connection = waiting_.load(std::memory_order_acquire);
    if (connection == 0 || tick_queued_.exchange(true)) return;
    post(Event{Event::kTick, connection, {}});
  }

  // A CancelRequest: raises the flag when it names the session being stepped.
  void cancel(int64_t pid, int64_t key) {
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (running_ && running_->pid == pid && running_->key == key) raise(rt::CancelReason::kUserRequest);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Running {
    int64_t pid, key;
    std::optional<Clock::time_point> deadline;
  };

  void raise(rt::CancelReason reason) {
    reason_.store(int(reason), std::memory_order_release);
    flag_.store(true, std::memory_order_release);
    running_->deadline.reset();
  }

  void run() {
    for (;;) {
      Event event;
      {
        std::unique_lock<std::mutex> lock(inbox_mutex_);
        inbox_ready_.wait(lock, [&] { return stopping_ || !inbox_.empty(); });
        if (stopping_) return;
        event = std::move(inbox_.front());
        inbox_.pop_front();
      }
      Answer answer = step(event);
      {
        std::lock_guard<std::mutex> lock(outbox_mutex_);
        outbox_.push_back(std::move(answer));
      }
      char wake = 1;
      while (::write(wake_fd_, &wake, 1) < 0 && errno == EINTR) {
      }
    }
  }

  // Stops the statement of the session being stepped once its
  // statement_timeout has passed.
  void watch() {
    std::unique_lock<std::mutex> lock(run_mutex_);
    while (!stopping_) {
      if (running_ && running_->deadline) {
        Clock::time_point deadline = *running_->deadline;
        if (Clock::now() >= deadline) {
          raise(rt::CancelReason::kStatementTimeout);
          continue;
        }
        run_changed_.wait_until(lock, deadline);
      } else {
        run_changed_.wait(lock);
      }
    }
  }

  // The session of a data event, published for cancels while it is stepped.
  void begin(const Event& event) {
    std::optional<Running> running;
    auto key = keys_.find(event.connection);
    if (event.kind == Event::kData && key != keys_.end()) {
      running = Running{key->second.first, key->second.second, std::nullopt};
      Value session = pg_library::f_sv_session(state_, Value::integer(event.connection));
      if (!session.is_null()) {
        int64_t ms = pg_library::f_dm_timeout_ms(pg_library::f_dm_guc_get(session, Value::text("statement_timeout")));
        if (ms > 0) running->deadline = Clock::now() + std::chrono::milliseconds(ms);
      }
    }
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      flag_.store(false);
      reason_.store(0);
      running_ = running;
    }
    run_changed_.notify_all();
    rt::set_statement_cancellation(&flag_, &reason_);
  }

  void end() {
    rt::set_statement_cancellation(nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      running_.reset();
      flag_.store(false);
    }
    run_changed_.notify_all();
  }

  Answer step(const Event& event) {
    static constexpr const char* kWords[] = {"connect", "data", "disconnect", "data"};
    Answer answer;
    answer.data = event.kind == Event::kData;
    answer.connection = event.connection;
    if (event.kind == Event::kTick) tick_queued_.store(false);
    Value data = event.kind == Event::kData || event.kind == Event::kTick ? Value::bytes(event.bytes)
                 : event.kind == Event::kConnect                          ? Value::integer(event.source)
                                                                          : Value();
    begin(event);
    try {
      Value result = pg_library::f_pg_server(Value::list({Value::text(kWords[event.kind]), state_,
                                                          Value::integer(event.connection), data, clock_now(),
                                                          entropy()}));
      for (const Value& out : pg_library::list_items(result, pg_library::server_answer::kMessages)) {
        answer.out.emplace_back(pg_library::int_at(out, pg_library::output_entry::kConnection),
                                std::string(pg_library::get(out, pg_library::output_entry::kBytes).bytes_view()));
      }
      for (const Value& id : pg_library::list_items(result, pg_library::server_answer::kClosed)) {
        answer.closed.push_back(pg_library::int_of(id));
      }
      note_keys(event);
      note_waiting();
    } catch (const std::exception& e) {
      // A raised failure is the engine's fault, not the client's: the
      // bridge reports it and stops, as the engine's host would drop a
      // broken worker.
      answer.failure = e.what();
    }
    end();
    return answer;
  }

  void note_keys(const Event& event) {
    if (event.kind == Event::kDisconnect) {
      keys_.erase(event.connection);
      return;
    }
    if (event.kind != Event::kConnect) return;
    Value session = pg_library::f_sv_session(state_, Value::integer(event.connection));
    if (session.is_null()) return;
    keys_[event.connection] = {pg_library::int_of(pg_library::sess::pid(session)),
                               pg_library::int_of(pg_library::sess::cancel_key(session))};
  }

  // Publishes the connection of a session that waits for a lock, or 0.
  void note_waiting() {
    int64_t connection = 0;
    for (const Value& s : pg_library::list_items(state_, pg_library::server::kSessions)) {
      if (!pg_library::get(s, pg_library::sess::kWait).is_null()) {
        connection = pg_library::int_of(pg_library::get(s, pg_library::sess::kConnection));
        break;
      }
    }
    waiting_.store(connection, std::memory_order_release);
  }

  Value state_;
  int wake_fd_;
  std::atomic<int64_t> waiting_{0};
  std::atomic<bool> tick_queued_{false};
  std::map<int64_t, std::pair<int64_t, int64_t>> keys_;  // engine thread only

  std::mutex inbox_mutex_;
  std::condition_variable inbox_ready_;
  std::deque<Event> inbox_;
  std::mutex outbox_mutex_;
  std::vector<Answer> outbox_;

  std::mutex run_mutex_;
  std::condition_variable run_changed_;
  std::optional<Running> running_;
  bool stopping_ = false;
  std::atomic<bool> flag_{false};
  std::atomic<int> reason_{0};

  std::thread worker_, watchdog_;
};

// The socket side: every connection's queues, and the events it posts.
struct Bridge {
  Engine* engine = nullptr;
  std::map<int64_t, Connection> connections;

  void apply(const std::vector<Answer>& answers) {
    for (const Answer& a : answers) {
      if (!a.failure.empty()) die("engine failure: " + a.failure);
      if (a.data) {
        auto it = connections.find(a.connection);
        if (it != connections.end()) --it->second.pending;
      }
      for (const auto& [id, bytes] : a.out) {
        auto it = connections.find(id);
        if (it != connections.end()) it->second.out += bytes;
      }
      for (int64_t id : a.closed) {
        auto it = connections.find(id);
        if (it != connections.end()) it->second.closing = true;
      }
    }
    std::vector<int64_t> gone;
    for (auto& [id, c] : connections) {
      if (!c.drain()) gone.push_back(id);
    }
    for (int64_t id : gone) drop(id);
    finish_closing();
  }

  // Bytes read from a connection. A first packet that is a CancelRequest
  // is also served here, at once: the engine may be busy with the very
  // statement it cancels.
  void received(int64_t id, Connection& c, const char* bytes, size_t n) {
    if (c.fresh && n >= 16 && u32_at(bytes) == 16 && u32_at(bytes + 4) == kCancelRequestCode) {
      engine->cancel(u32_at(bytes + 8), u32_at(bytes + 12));
    }
    c.fresh = false;
    ++c.pending;
    engine->post(Event{Event::kData, id, std::string(bytes, n)});
  }

  // A connection whose peer went away: the session, if it still has one,
  // is ended as a client disconnect ends it.
  void drop(int64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    bool had_session = !it->second.closing;
    ::close(it->second.fd);
    connections.erase(it);
    if (had_session) engine->post(Event{Event::kDisconnect, id, {}});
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

  Value state;
  try {
    Value init = pg_library::f_pg_server(Value::list({Value::text("init"), Value(), config}));
    state = pg_library::get(init, pg_library::server_answer::kState);
  } catch (const std::exception& e) {
    die(e.what());
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) die("pipe failed");
  Bridge bridge;
  {
    // The state moves to the engine thread and is never touched here again.
    Engine engine(std::move(state), wake[1]);
    bridge.engine = &engine;
    int64_t next_connection = 1;
    std::vector<char> buffer(1 << 16);
    auto last_tick = std::chrono::steady_clock::now();
    while (!stop_requested) {
      std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      std::vector<int64_t> ids{0, 0};
      for (const auto& [id, c] : bridge.connections) {
        short events = short((c.reading() ? POLLIN : 0) | (c.queued() > 0 ? POLLOUT : 0));
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
      int ready = ::poll(fds.data(), fds.size(), 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) die("poll failed");
      if (std::chrono::steady_clock::now() - last_tick >= std::chrono::milliseconds(100)) {
        last_tick = std::chrono::steady_clock::now();
        engine.tick();
      }
      if (fds[1].revents & POLLIN) {
        char sink[256];
        while (::read(wake[0], sink, sizeof sink) > 0) {
        }
        bridge.apply(engine.take());
      }
      if (fds[0].revents & POLLIN) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
          int64_t id = next_connection++;
          bridge.connections[id].fd = fd;
          Value key = entropy();
          uint32_t source = 0;
          for (int i = 0; i < 4; ++i) source = (source << 8) | uint8_t(key.bytes_view()[size_t(i)]);
          engine.post(Event{Event::kConnect, id, {}, int64_t(source)});
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        int64_t id = ids[i];
        auto it = bridge.connections.find(id);
        if (it == bridge.connections.end()) continue;  // closed earlier in this round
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
        bridge.received(id, c, buffer.data(), size_t(n));
      }
    }
  }
  for (const auto& [id, c] : bridge.connections) ::close(c.fd);
  ::close(listener);
  return 0;
}
