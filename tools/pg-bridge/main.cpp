// velmar-pg-bridge: lets PostgreSQL's own clients (psql, pgbench, libpq)
// reach the engine's in-memory server for tests. It listens on 127.0.0.1
// only, maps each client connection's bytes to "connect", "data" and
// "disconnect" server steps with the real clock and 32 fresh random bytes
// per step, and holds one server state for all its connections, so two
// sessions meet each other's locks. The engine runs on its own thread, one
// step at a time, and serves the established connections' sockets itself;
// the main thread accepts connections and reads their first bytes, so that
// a CancelRequest can end the statement that runs, and a watchdog ends one
// whose statement_timeout has passed: the engine thread registers a
// statement cancellation flag for each step, raised only while the
// statement it names runs. While a session waits for a lock the bridge
// steps the server every tenth of a second, so that its statement_timeout
// or lock_timeout ends the wait without other traffic. A plain SELECT of
// an idle session, or of a read committed or repeatable read block, sent as
// a Query or as an extended-protocol exchange, that runs longer than a few
// milliseconds pauses at its cancellation probes (a plain write between its
// rows, a commit and the end of a COPY in the commit's journal note and
// vacuum), and other sessions' plain
// SELECTs (either protocol) and new connections' start-ups run in the pause
// (sql/server/interleave.cpp says which may), and a Terminate closes its
// connection at once; everything else they send waits for the step. Each connection's
// output waits in its own queue and is written as its socket takes it, so
// a client that does not read its results holds up no other connection;
// such a client's input is left unread while its queue is long. It prints
// its address as its first line and nothing else but errors (never a
// password), and ends on SIGTERM, cancelling a statement that still runs.
// A step the engine fails inside ends that connection's session with XX000
// (its transaction rolled back); the bridge serves the others on.
// With --socket DIR it also listens on the Unix socket DIR/.s.PGSQL.PORT,
// where libpq looks for a server given -h DIR.
//
//   velmar-pg-bridge --port PORT [--auth trust|md5|scram-sha-256]
//                    [--user NAME:PASSWORD]... [--zones FILE] [--socket DIR]
//
// Without --zones it loads the zone document the build made from tzdata.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
#include <utility>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/library/library.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/buried.h"
#include "value/cancel.h"
#include "value/pool.h"
#include "value/stack_thread.h"
#include "value/statement_cancel.h"

namespace {

using rt::Value;

volatile sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velmar-pg-bridge: %s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(2);  // from any thread: nothing is torn down under a running one
}

// 32 fresh random bytes for a step, cut from a block drawn once per 64
// steps (a system call for each step is most of its cost).
Value entropy() {
  static constexpr size_t kStep = 32, kBlock = 64 * kStep;
  thread_local char block[kBlock];
  thread_local size_t used = kBlock;
  if (used == kBlock) {
    size_t got = 0;
    while (got < kBlock) {
      ssize_t n = getrandom(block + got, kBlock - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) die("no random bytes: " + std::string(std::strerror(errno)));
      got += size_t(n);
    }
    used = 0;
  }
  Value out = Value::bytes(std::string_view(block + used, kStep));
  used += kStep;
  return out;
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
    "                        [--user NAME:PASSWORD]... [--zones FILE] [--socket DIR]\n"
    "\n"
    "Serves PostgreSQL clients on 127.0.0.1:PORT from one in-memory engine.\n"
    "  --port PORT      the loopback port to listen on (required)\n"
    "  --auth METHOD    how clients sign in: trust (the default), md5 or scram-sha-256\n"
    "  --user NAME:PW   a role and its password; may be given more than once\n"
    "  --zones FILE     the time-zone document (default: the one the build made)\n"
    "  --socket DIR     also listen on the Unix socket DIR/.s.PGSQL.PORT\n"
    "  --help           this text\n";

Value config_from(int argc, char** argv, int& port, std::string& socket_dir) {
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
    } else if (flag == "--socket") {
      socket_dir = value;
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

constexpr uint32_t kCancelRequestCode = 80877102;

uint32_t u32_at(const char* p) {
  return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
         uint32_t(uint8_t(p[3]));
}

bool is_cancel_request(const std::string& bytes) {
  return bytes.size() >= 16 && u32_at(bytes.data()) == 16 && u32_at(bytes.data() + 4) == kCancelRequestCode;
}

constexpr uint32_t kSslRequestCode = 80877103;
constexpr uint32_t kGssEncRequestCode = 80877104;

// An SSLRequest or GSSENCRequest: 8 bytes, answered with "N", after which
// the client sends its real first packet on the same connection.
bool is_encryption_request(const std::string& bytes) {
  if (bytes.size() < 8 || u32_at(bytes.data()) != 8) return false;
  uint32_t code = u32_at(bytes.data() + 4);
  return code == kSslRequestCode || code == kGssEncRequestCode;
}

// Where a client's stream stands after the bytes stepped so far: the bytes
// still to come of a message the server holds the start of, and whether the
// start-up packet, the one message without a type byte, is behind it.
struct Framing {
  int64_t rest = 0;  // -1: the count is lost (a length no message has)
  bool typed = false;
};

// A message of at most this many bytes whose rest is still on its way waits
// in the bridge until it is all here, once the session has logged in, so
// that a step begins and ends where messages do and a long statement is
// judged whole for its pauses. A longer one, or one before the login, goes
// on as it comes, and the server takes it in parts (and judges its length
// from its header).
constexpr int64_t kHoldMax = int64_t{16} << 20;

// Walks `bytes` on from `f`: answers where the message they end inside
// begins when it waits for its rest (bytes.size() when none does), and
// leaves in `f` where the stream stands after the bytes before that. A
// length not all here always waits; a message begun waits with `hold`.
size_t frame(Framing& f, std::string_view bytes, bool hold = true) {
  if (f.rest < 0) return bytes.size();
  size_t at = size_t(std::min<uint64_t>(uint64_t(f.rest), bytes.size()));
  f.rest -= int64_t(at);
  while (at < bytes.size()) {
    const size_t header = f.typed ? 5 : 4;
    if (bytes.size() - at < header) return at;
    const int64_t length = int64_t(u32_at(bytes.data() + at + header - 4)) + int64_t(header) - 4;
    if (length < int64_t(header)) {
      f.rest = -1;
      return bytes.size();
    }
    const size_t left = bytes.size() - at;
    if (uint64_t(length) > left) {
      if (hold && length <= kHoldMax) return at;
      f.rest = length - int64_t(left);
      f.typed = true;
      return bytes.size();
    }
    at += size_t(length);
    f.typed = true;
  }
  return bytes.size();
}

// An ErrorResponse of severity FATAL: what a client hears before the
// server ends its session.
std::string fatal_response(std::string_view sqlstate, std::string_view message) {
  std::string body;
  for (auto [code, text] : {std::pair<char, std::string_view>{'S', "FATAL"}, {'V', "FATAL"}, {'C', sqlstate},
                            {'M', message}}) {
    body += code;
    body += text;
    body += '\0';
  }
  body += '\0';
  std::string packet(1, 'E');
  uint32_t length = uint32_t(body.size() + 4);
  for (int shift = 24; shift >= 0; shift -= 8) packet += char((length >> shift) & 0xFF);
  return packet + body;
}

// One client connection: its socket and the bytes the engine sent it that
// the socket has not taken yet.
struct Connection {
  int fd = -1;
  std::string out;
  size_t sent = 0;       // bytes of `out` already written
  bool closing = false;  // the server closed the session: close once written
  // Read while another session's statement was paused and not served in
  // the pause: stepped, in order, before anything more is read.
  std::string pending;
  bool held = false;     // pending holds what may not run in a pause
  bool cancel_next = false;  // a cancel came while its statement waited: its step is cancelled
  bool hangup = false;   // the peer went away during a pause
  bool failed = false;   // the engine failed in a pause: the session ends
  Framing framing;       // of the bytes stepped so far

  // Whether `pending` is only the start of a message, read on in the main
  // loop until it is all here.
  bool awaiting() const {
    Framing f = framing;
    return !pending.empty() && frame(f, pending) == 0;
  }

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

// A connection the listener accepted, with its first bytes.
struct Arrival {
  int64_t connection;
  int fd;
  int64_t source;  // where the session's cancel key comes from
  std::string bytes;
  // A cancel request that found no statement running: its session's
  // statement may be waiting for its turn.
  bool cancel_unmatched = false;
};

// The engine thread: it owns the server state and every established
// connection. It waits on their sockets itself, steps the server on the
// bytes it reads and writes the answers straight back, so a round trip
// wakes one thread, as a server process per connection would. While a
// session's data is stepped, that session's process id, key and
// statement_timeout deadline are published under `run_mutex_`, so a cancel
// from the listener thread or the watchdog raises the statement flag only
// while the statement it names runs. Other connections' input waits in
// their sockets meanwhile, but for what a pause serves: a pacer thread
// raises the flag of a pausable statement every few milliseconds without a
// reason, and the probe hands the engine thread back to serve_others. What
// it reads there and may not serve stays in the connection's pending bytes
// for the main loop, and nothing there drops or ends a session.
class Engine {
 public:
  explicit Engine(Value state) : state_(std::move(state)) {
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) die("pipe failed");
    worker_ = rt::StackThread(rt::kEngineStackBytes, [this] { run(); });
    watchdog_ = std::thread([this] { watch(); });
    pacer_ = std::thread([this] { pace(); });
  }
  ~Engine() {
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      stopping_.store(true, std::memory_order_release);
      // A statement still running when the bridge is told to end is cancelled.
      if (running_) raise(rt::CancelReason::kUserRequest);
    }
    wake();
    run_changed_.notify_all();
    worker_.join();
    watchdog_.join();
    pacer_.join();
    for (const auto& [id, c] : connections_) ::close(c.fd);
    for (const Arrival& a : arrivals_) ::close(a.fd);
    for (const Arrival& a : late_arrivals_) ::close(a.fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  // Hands an accepted connection and its first bytes to the engine thread.
  void adopt(Arrival arrival) {
    {
      std::lock_guard<std::mutex> lock(arrivals_mutex_);
      if (arrival.cancel_unmatched) late_cancels_.store(true, std::memory_order_release);
      arrivals_.push_back(std::move(arrival));
    }
    wake();
  }

  // A CancelRequest: raises the flag when it names the session being stepped
  // or the one served in its pause; false when it names neither.
  bool cancel(int64_t pid, int64_t key) {
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (nested_ && nested_->pid == pid && nested_->key == key) {
      raise_nested(rt::CancelReason::kUserRequest);
    } else if (running_ && running_->pid == pid && running_->key == key) {
      raise(rt::CancelReason::kUserRequest);
    } else {
      return false;
    }
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum Kind { kConnect, kData, kDisconnect, kTick };
  struct Running {
    int64_t pid, key;
    std::optional<Clock::time_point> deadline;
    // Its statement may pause for other sessions: its session was idle as
    // a pause needs; its text is looked at when it first pauses.
    bool pausable = false;
    uint64_t serial = 0;  // which step
    Clock::time_point started = Clock::now();
    Clock::duration in_pauses{};  // spent serving other sessions' statements
    // Served in a pause: whether it may be ended unseen and run again once
    // the paused statement is done, and after how long it is.
    bool retryable = false;
    Clock::duration yield_after{};
  };
  // While a session waits for a lock the server is stepped this often, so
  // that its statement_timeout or lock_timeout ends the wait without other
  // traffic.
  static constexpr auto kTickEvery = std::chrono::milliseconds(100);
  static constexpr auto kIdleTrim = std::chrono::milliseconds(100);
  // The items of the lists a cancelled statement let go that one round of
  // the loop frees (a millisecond or two), so that other sessions are
  // served between rounds.
  static constexpr size_t kBuriedSlice = 32768;
  // A pausable statement that has run this long pauses at its next probe,
  // so other sessions' reads wait about this long at most.
  static constexpr auto kPauseEvery = std::chrono::milliseconds(5);
  // A read served in a pause cannot pause itself: the paused statement
  // under it waits for its end. Once it has run this much longer than the
  // paused one had, it yields: it is ended unseen and runs again after the
  // paused one, so a short read that paused never waits for a long one
  // that came in its pause, nor do the others.
  static constexpr auto kYieldAfter = std::chrono::milliseconds(10);
  // The sessions that may start up in one step's pauses.
  static constexpr size_t kPauseStartups = 8192;

  void wake() {
    char one = 1;
    while (::write(wake_[1], &one, 1) < 0 && errno == EINTR) {
    }
  }

  void raise(rt::CancelReason reason) {
    reason_.store(int(reason), std::memory_order_release);
    flag_.store(true, std::memory_order_release);
    running_->deadline.reset();
  }
  void raise_nested(rt::CancelReason reason) {
    yielding_ = false;  // a cancel or timeout of its own ends it for good
    nested_reason_.store(int(reason), std::memory_order_release);
    nested_flag_.store(true, std::memory_order_release);
    nested_->deadline.reset();
  }

  // The pacer: asks a pausable statement that has run a whole interval to
  // pause. The flag is raised without a reason; the probe calls on_pause.
  void pace() {
    uint64_t seen = 0;
    while (!stopping_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(kPauseEvery);
      std::lock_guard<std::mutex> lock(run_mutex_);
      if (!running_ || nested_) {
        seen = 0;
        if (nested_ && nested_->retryable && !yielding_ && nested_reason_.load(std::memory_order_acquire) == 0 &&
            Clock::now() - nested_->started >= nested_->yield_after) {
          yielding_ = true;
          nested_reason_.store(int(rt::CancelReason::kUserRequest), std::memory_order_release);
          nested_flag_.store(true, std::memory_order_release);
        }
        continue;
      }
      // A pending cancel stays raised for the probe that serves it: a
      // pause-only stretch lowers the flag as it goes on.
      if (reason_.load(std::memory_order_acquire) != 0) {
        flag_.store(true, std::memory_order_release);
        continue;
      }
      if (!running_->pausable) {
        seen = 0;
        continue;
      }
      if (running_->serial == seen) flag_.store(true, std::memory_order_release);
      seen = running_->serial;
    }
  }

  static bool on_pause(void* self) { return static_cast<Engine*>(self)->serve_pause(); }

  // At a probe of the running pausable statement: false for a cancel (the
  // probe unwinds), else serves the other sessions and answers true. Most
  // steps end before their first pause, so the text of the step is looked
  // at here, at its first: a text that may not pause runs on unpaused.
  bool serve_pause() {
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      // A cancel unwinds at this probe, but a pause-only stretch (a
      // commit's, or an abort's after a cancel) never does: it goes on,
      // serving others as the pacer asks, and the pacer raises the flag
      // again for the probe after it.
      const bool cancel = reason_.load(std::memory_order_acquire) != 0;
      if (cancel && !rt::in_pause_only_stretch()) return false;
      flag_.store(false, std::memory_order_release);
      if (cancel && (!running_ || !running_->pausable)) return true;
    }
    // The end of a COPY pauses in its commit's pause-only stretches alone.
    if (copy_end_ && !rt::in_pause_only_stretch()) return true;
    if (text_unseen_) {
      text_unseen_ = false;
      Value session = pg_library::f_sv_session(state_, Value::integer(stepped_));
      const bool may = copy_end_ ? pg_library::f_sv_pausable_commit(state_, session)
                                 : pg_library::f_sv_pausable_statement(state_, session, paused_text_);
      if (!may) {
        std::lock_guard<std::mutex> lock(run_mutex_);
        if (running_) running_->pausable = false;
        return true;
      }
    }
    // The rows the paused statement queued so far go out now.
    if (pg_library::f_sv_sending_rows()) send_queued(stepped_);
    const Clock::time_point entered = Clock::now();
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      if (running_) host_ran_ = entered - running_->started - running_->in_pauses;
    }
    serve_others();
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (running_) running_->in_pauses += Clock::now() - entered;
    return true;
  }

  // Sends what the connection's session queued; a peer gone is dropped once
  // the step is over.
  void send_queued(int64_t id) {
    auto it = connections_.find(id);
    Value session = pg_library::f_sv_session(state_, Value::integer(id));
    if (it == connections_.end() || session.is_null()) return;
    it->second.out += pg_library::f_sv_take_output(session);
    it->second.drain();
  }

  // Reads what the other connections sent and runs each one's query that
  // may run in a pause. Anything else waits in the connection's pending
  // bytes for the main loop; nothing here connects, drops or ends a
  // session, since the paused statement may be walking the session list.
  void serve_others() {
    start_arrivals();
    std::vector<pollfd> fds;
    std::vector<int64_t> ids;
    for (const auto& [id, c] : connections_) {
      if (id == stepped_ || c.closing || c.held || c.hangup || c.failed || !c.reading()) continue;
      fds.push_back({c.fd, POLLIN, 0});
      ids.push_back(id);
    }
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Connection& c = connections_[ids[i]];
        ssize_t n = ::recv(c.fd, pause_buffer_.data(), pause_buffer_.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
          c.hangup = true;
          continue;
        }
        c.pending.append(pause_buffer_.data(), size_t(n));
      }
    }
    for (int64_t id : ids) {
      Connection& c = connections_[id];
      // Bytes that go on a message the server holds the start of wait for
      // the main loop.
      if (c.pending.empty() || c.held || c.hangup || c.framing.rest != 0 || !c.framing.typed) continue;
      // A Terminate alone: the peer gets its end of stream now, and the
      // session ends once the paused step is over, as a hangup does.
      if (c.pending == std::string_view("X\0\0\0\4", 5)) {
        ::shutdown(c.fd, SHUT_RDWR);
        c.pending.clear();
        c.hangup = true;
        continue;
      }
      if (!whole_messages(c.pending)) continue;  // the rest is still on its way
      Value session = pg_library::f_sv_session(state_, Value::integer(id));
      if (!pg_library::f_sv_pausable_query(state_, session, c.pending)) {
        c.held = true;
        continue;
      }
      run_in_pause(id, c, session);
    }
    for (int64_t id : ids) {
      Connection& c = connections_[id];
      if (c.queued() > 0 && !c.drain()) c.hangup = true;
    }
  }

  // Whether the bytes end where a message ends: a Query, or the messages
  // of an exchange up to its Sync, is looked at only once it is all here.
  static bool whole_messages(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (bytes.size() - at < 5) return false;
      uint64_t length = (uint64_t(uint8_t(bytes[at + 1])) << 24) | (uint64_t(uint8_t(bytes[at + 2])) << 16) |
                        (uint64_t(uint8_t(bytes[at + 3])) << 8) | uint64_t(uint8_t(bytes[at + 4]));
      if (length < 4 || bytes.size() - at - 1 < length) return false;
      at += 1 + length;
    }
    return true;
  }

  // Starts up, in arrival order, the new connections whose start-up may run
  // in a pause; the first that may not and those after it wait for the
  // main loop.
  void start_arrivals() {
    {
      std::lock_guard<std::mutex> lock(arrivals_mutex_);
      while (!arrivals_.empty()) {
        late_arrivals_.push_back(std::move(arrivals_.front()));
        arrivals_.pop_front();
      }
    }
    note_late_cancels();
    while (!late_arrivals_.empty() && pg_library::f_sv_pausable_connect(state_, late_arrivals_.front().bytes)) {
      Arrival a = std::move(late_arrivals_.front());
      late_arrivals_.pop_front();
      Connection& c = connections_[a.connection];
      c.fd = a.fd;
      c.framing.typed = true;  // the start-up packet, whole
      try {
        pg_library::PausedStartup got = pg_library::f_sv_connect_in_pause(
            state_, Value::integer(a.connection), Value::integer(a.source), a.bytes, clock_now(), entropy());
        c.out += got.bytes;
        c.closing = got.closed;
        if (!got.closed) note_keys(kConnect, a.connection);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "engine failure: %s\n", e.what());
        c.out += fatal_response("XX000", std::string("internal error: ") + e.what());
        c.failed = true;
      }
      if (!c.drain()) {
        c.hangup = true;
      } else if (c.closing && c.queued() == 0) {
        ::close(c.fd);  // another connection than the one being stepped
        connections_.erase(a.connection);
      }
    }
  }

  // Runs a connection's pending query while the running statement is
  // paused, under a cancellation flag of its own, so that its cancel,
  // timeout or failure ends only it.
  void run_in_pause(int64_t id, Connection& c, const Value& session) {
    std::optional<Running> nested;
    auto key = keys_.find(id);
    if (key != keys_.end()) {
      nested = Running{key->second.first, key->second.second, deadline_of(session)};
      nested->retryable = pg_library::f_sv_retryable_in_pause(session, c.pending);
      nested->yield_after = host_ran_ + kYieldAfter;
    }
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      yielding_ = false;
      nested_flag_.store(false);
      nested_reason_.store(0);
      nested_ = nested;
      // Cancelled while it waited to be read whole: it ends at its first probe.
      if (c.cancel_next && nested_) raise_nested(rt::CancelReason::kUserRequest);
      c.cancel_next = false;
    }
    if (nested && nested->deadline) run_changed_.notify_all();
    const std::atomic<bool>* paused_probe = rt::current_cancellation_flag();
    const rt::StatementRegistration registration = rt::statement_registration();
    rt::set_cancellation_flag(nullptr);
    rt::set_statement_pause(nullptr, nullptr, nullptr);
    rt::set_statement_timer(nullptr, nullptr);  // the paused statement's deadline stays its own
    rt::set_statement_cancellation(&nested_flag_, &nested_reason_);
    std::string failure, answer;
    try {
      answer = pg_library::f_sv_run_in_pause(state_, session, c.pending, clock_now(), entropy());
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown failure";
    }
    // Ended by the cancel its yield raised, not by finishing first.
    const bool cancelled = rt::statement_registration().served == &nested_flag_;
    rt::restore_statement_registration(registration);
    rt::set_statement_pause(&flag_, on_pause, this);
    rt::set_statement_timer(&Engine::restart_deadline, this);
    rt::set_cancellation_flag(paused_probe);
    bool yielded = false;
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      yielded = yielding_ && cancelled && failure.empty();
      yielding_ = false;
      nested_.reset();
      nested_flag_.store(false);
    }
    if (yielded) {
      c.held = true;  // its bytes run again in the main loop
      return;
    }
    c.out += answer;
    c.pending.clear();
    if (!failure.empty()) {
      // As fail() does, but the session ends once the paused step is over.
      std::fprintf(stderr, "engine failure: %s\n", failure.c_str());
      c.out += fatal_response("XX000", "internal error: " + failure);
      c.failed = true;
    }
  }

  // What pauses left for the main loop, in each connection's order: a
  // failed session ends, bytes held are stepped, a gone peer is dropped.
  bool deferred() const {
    if (!late_arrivals_.empty()) return true;
    for (const auto& [id, c] : connections_) {
      if (c.failed || c.hangup || (!c.pending.empty() && !c.awaiting())) return true;
    }
    return false;
  }
  void serve_deferred() {
    note_late_cancels();  // before the statements that wait run
    if (!late_arrivals_.empty()) take_arrivals();
    std::vector<int64_t> ids;
    for (const auto& [id, c] : connections_) {
      if (c.failed || c.hangup || (!c.pending.empty() && !c.awaiting())) ids.push_back(id);
    }
    for (int64_t id : ids) {
      auto it = connections_.find(id);
      if (it == connections_.end()) continue;
      if (it->second.failed) {
        it->second.failed = false;
        it->second.pending.clear();
        it->second.closing = true;
        step(kDisconnect, id, Value());
        continue;
      }
      if (!it->second.pending.empty()) {
        it->second.held = false;
        step_pending(id);
        it = connections_.find(id);
        if (it == connections_.end()) continue;
      }
      if (it->second.hangup) drop(id);
    }
  }

  void run() {
    std::vector<char> buffer(1 << 16);
    auto last_tick = Clock::now();
    // What a statement freed goes back to the system once no connection has
    // sent anything for kIdleTrim, not at each ReadyForQuery: statements run
    // back to back reuse the pages the last one left instead of faulting
    // them in again.
    rt::pool::hold_trims(true);
    rt::set_host_frees_buried(true);
    auto last_input = Clock::now();
    while (!stopping_.load(std::memory_order_acquire)) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      std::vector<int64_t> ids{0};
      for (const auto& [id, c] : connections_) {
        fds.push_back({c.fd, short((c.reading() ? POLLIN : 0) | (c.queued() > 0 ? POLLOUT : 0)), 0});
        ids.push_back(id);
      }
      int timeout = deferred() || rt::buried_pending() ? 0 : -1;
      if (waiting_ != 0 && timeout != 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_tick + kTickEvery - Clock::now());
        timeout = int(std::max<int64_t>(0, left.count()));
      }
      const bool trim_due = rt::pool::trim_due();
      const int idle_ms = int(kIdleTrim.count());
      if (trim_due && (timeout < 0 || timeout > idle_ms)) timeout = idle_ms;
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) die("poll failed");
      if (stopping_.load(std::memory_order_acquire)) break;
      if (ready > 0) {
        last_input = Clock::now();
      } else if (ready == 0 && trim_due && Clock::now() - last_input >= kIdleTrim) {
        rt::pool::trim_held();
      }
      serve_deferred();
      if (rt::buried_pending()) rt::free_buried(kBuriedSlice);
      if (fds[0].revents & POLLIN) {
        char sink[256];
        while (::read(wake_[0], sink, sizeof sink) > 0) {
        }
        take_arrivals();
      }
      if (waiting_ != 0 && Clock::now() - last_tick >= kTickEvery) {
        last_tick = Clock::now();
        step(kTick, waiting_, Value::bytes(std::string()));
      } else if (waiting_ == 0) {
        last_tick = Clock::now();
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        int64_t id = ids[i];
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;  // closed earlier in this round
        // Bytes a pause left come first: read more after they are stepped,
        // or when they are the start of a message.
        Connection& c = it->second;
        if ((!c.pending.empty() && !c.awaiting()) || c.hangup || c.failed) continue;
        if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) {
          if (!c.drain()) {
            drop(id);
            continue;
          }
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !c.reading()) continue;
        ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
          drop(id);
          continue;
        }
        c.pending.append(buffer.data(), size_t(n));
        step_pending(id);
      }
      finish_closing();
    }
  }

  // A cancel that found no statement running, looked at by the engine
  // thread: the statement its session sent and that waits for its turn
  // (held, or still in the socket) is cancelled as its step begins, or now
  // if it began meanwhile. A session with nothing outstanding ignores it,
  // as PostgreSQL's idle backend does.
  void note_late_cancel(Arrival& a) {
    if (!a.cancel_unmatched) return;
    a.cancel_unmatched = false;
    const int64_t pid = u32_at(a.bytes.data() + 8), key = u32_at(a.bytes.data() + 12);
    for (auto& [id, c] : connections_) {
      auto k = keys_.find(id);
      if (k == keys_.end() || k->second.first != pid || k->second.second != key) continue;
      if (cancel(pid, key)) return;
      pollfd waiting{c.fd, POLLIN, 0};
      if (!c.pending.empty() || ::poll(&waiting, 1, 0) > 0) c.cancel_next = true;
      return;
    }
  }
  void note_late_cancels() {
    if (!late_cancels_.exchange(false, std::memory_order_acq_rel)) return;  // the common case: none came
    for (Arrival& a : late_arrivals_) note_late_cancel(a);
    std::lock_guard<std::mutex> lock(arrivals_mutex_);
    for (Arrival& a : arrivals_) note_late_cancel(a);
  }

  void take_arrivals() {
    std::deque<Arrival> arrivals;
    arrivals.swap(late_arrivals_);
    {
      std::lock_guard<std::mutex> lock(arrivals_mutex_);
      for (Arrival& a : arrivals_) arrivals.push_back(std::move(a));
      arrivals_.clear();
    }
    for (Arrival& a : arrivals) note_late_cancel(a);  // one that came since the last look
    for (Arrival& a : arrivals) {
      connections_[a.connection].fd = a.fd;
      step(kConnect, a.connection, Value::integer(a.source));
      auto it = connections_.find(a.connection);
      if (it == connections_.end()) continue;
      it->second.pending = std::move(a.bytes);
      step_pending(a.connection);
    }
  }

  // Steps the bytes a connection's client sent, up to the start of a message
  // whose rest is still on its way: that start stays in `pending`.
  void step_pending(int64_t id) {
    Connection& c = connections_[id];
    Framing after = c.framing;
    size_t whole = frame(after, c.pending);
    if (whole < c.pending.size() && !logged_in(id)) {
      after = c.framing;
      whole = frame(after, c.pending, false);
    }
    if (whole == 0) return;
    std::string bytes = std::move(c.pending);
    c.pending.clear();
    if (whole < bytes.size()) {
      c.pending.assign(bytes, whole);
      bytes.resize(whole);
    }
    c.framing = after;
    step(kData, id, Value::bytes(std::move(bytes)));
  }

  // Whether the connection's session is past its start-up and login.
  bool logged_in(int64_t id) const {
    Value session = pg_library::f_sv_session(state_, Value::integer(id));
    if (session.is_null()) return false;
    const Value& phase = pg_library::get(session, pg_library::sess::kPhase);
    return phase.is_text() && phase.text_view() == "ready";
  }

  // A connection whose peer went away: the session, if it still has one,
  // is ended as a client disconnect ends it.
  void drop(int64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    bool had_session = !it->second.closing;
    ::close(it->second.fd);
    connections_.erase(it);
    if (had_session) step(kDisconnect, id, Value());
  }

  // Closes the connections the server closed once their last bytes are out.
  void finish_closing() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.closing && it->second.queued() == 0) {
        ::close(it->second.fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Stops the statement of the session being stepped, or the one served in
  // its pause, once its statement_timeout has passed.
  void watch() {
    std::unique_lock<std::mutex> lock(run_mutex_);
    while (!stopping_.load(std::memory_order_acquire)) {
      std::optional<Clock::time_point> next;
      if (nested_ && nested_->deadline) {
        if (Clock::now() >= *nested_->deadline) {
          raise_nested(rt::CancelReason::kStatementTimeout);
          continue;
        }
        next = nested_->deadline;
      }
      if (running_ && running_->deadline) {
        if (Clock::now() >= *running_->deadline) {
          raise(rt::CancelReason::kStatementTimeout);
          continue;
        }
        if (!next || *running_->deadline < *next) next = running_->deadline;
      }
      if (next) {
        run_changed_.wait_until(lock, *next);
      } else {
        run_changed_.wait(lock);
      }
    }
  }

  std::optional<Clock::time_point> deadline_of(const Value& session) {
    if (session.is_null()) return std::nullopt;
    static const Value* const name = [] {
      static Value n = Value::text("statement_timeout");
      rt::make_immortal(n);
      return &n;
    }();
    int64_t ms = pg_library::f_dm_timeout_ms(pg_library::f_dm_guc_get(session, *name));
    if (ms <= 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
  }

  // The session of a data step, published for cancels while it is stepped.
  // The watchdog is woken only for a statement that has a deadline.
  // A data step of a query that may pause registers the pause hook.
  void begin(Kind kind, int64_t connection, const Value& data) {
    std::optional<Running> running;
    auto key = keys_.find(connection);
    bool pausable = false;
    if (kind == kData && key != keys_.end()) {
      Value session = pg_library::f_sv_session(state_, Value::integer(connection));
      running = Running{key->second.first, key->second.second, deadline_of(session), false, ++serial_};
      const char first = data.bytes_view().empty() ? '\0' : data.bytes_view().front();
      copy_end_ = pg_library::f_sv_pausable_copy_end(state_, session, data.bytes_view());
      pausable = ((first == 'Q' || first == 'P' || first == 'B') && pg_library::f_sv_pausable_session(session)) ||
                 copy_end_;
      running->pausable = pausable;
      if (pausable && !copy_end_) paused_text_.assign(data.bytes_view());
      text_unseen_ = pausable;
      // Start-ups in its pauses add sessions without moving the list; a
      // client that connects for each short read takes one for each, as
      // the sessions that end meanwhile leave the list after the step: a
      // new psql every 20 ms fills 256 in 5 s, and the next connection
      // waited for the step's end. The room is 16 bytes a session.
      if (pausable) pg_library::f_sv_make_room(state_, kPauseStartups);
    }
    stepped_ = connection;
    bool timed = running && running->deadline;
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      flag_.store(false);
      reason_.store(0);
      running_ = running;
      // Told to stop before this step began, or cancelled while it waited:
      // the step is cancelled too.
      auto waited = connections_.find(connection);
      const bool cancelled = kind == kData && waited != connections_.end() && waited->second.cancel_next;
      if (cancelled) waited->second.cancel_next = false;
      if (running_ && (stopping_.load(std::memory_order_acquire) || cancelled)) raise(rt::CancelReason::kUserRequest);
    }
    if (timed) run_changed_.notify_all();
    rt::set_statement_cancellation(&flag_, &reason_);
    if (pausable) rt::set_statement_pause(&flag_, on_pause, this);
    if (running) rt::set_statement_timer(&Engine::restart_deadline, this);
  }

  // A later statement of the same Query begins: its deadline runs from now,
  // by the statement_timeout the statements before it left. A timeout the
  // watchdog raised after the earlier statement ended is not this one's.
  static void restart_deadline(void* host, int64_t ms) {
    auto* self = static_cast<Engine*>(host);
    {
      std::lock_guard<std::mutex> lock(self->run_mutex_);
      if (!self->running_) return;
      if (self->reason_.load() == int(rt::CancelReason::kStatementTimeout)) {
        self->flag_.store(false);
        self->reason_.store(0);
      }
      self->running_->deadline.reset();
      if (ms > 0) self->running_->deadline = Clock::now() + std::chrono::milliseconds(ms);
    }
    self->run_changed_.notify_all();
  }

  void end() {
    rt::set_statement_pause(nullptr, nullptr, nullptr);
    rt::set_statement_timer(nullptr, nullptr);
    rt::set_statement_cancellation(nullptr, nullptr);
    stepped_ = 0;
    text_unseen_ = false;
    copy_end_ = false;
    std::lock_guard<std::mutex> lock(run_mutex_);
    running_.reset();
    flag_.store(false);
  }

  // Steps the server and hands each answer to its connection's socket.
  void step(Kind kind, int64_t connection, Value data) {
    // Immortal: copying them into a request never touches their counts.
    static const Value* const kWords = [] {
      static Value words[] = {Value::text("connect"), Value::text("data"), Value::text("disconnect"),
                              Value::text("data")};
      for (Value& w : words) rt::make_immortal(w);
      return words;
    }();
    begin(kind, connection, data);
    std::string failure;
    try {
      Value result = pg_library::f_pg_server(Value::list({kWords[kind], state_,
                                                          Value::integer(connection), std::move(data), clock_now(),
                                                          entropy()}));
      for (const Value& out : pg_library::list_items(result, pg_library::server_answer::kMessages)) {
        auto it = connections_.find(pg_library::int_at(out, pg_library::output_entry::kConnection));
        if (it != connections_.end()) it->second.out += pg_library::get(out, pg_library::output_entry::kBytes).bytes_view();
      }
      for (const Value& id : pg_library::list_items(result, pg_library::server_answer::kClosed)) {
        auto it = connections_.find(pg_library::int_of(id));
        if (it != connections_.end()) it->second.closing = true;
      }
      note_keys(kind, connection);
      note_waiting();
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown failure";
    }
    end();
    if (!failure.empty()) fail(kind, connection, failure);
    std::vector<int64_t> gone;
    for (auto& [id, c] : connections_) {
      if (c.queued() > 0 && !c.drain()) gone.push_back(id);
    }
    for (int64_t id : gone) drop(id);
  }

  // A raised failure is the engine's fault, not the client's: the
  // connection being stepped hears it as XX000 and its session ends as at a
  // disconnect (its transaction rolled back, its locks released), since the
  // step may have left it half done; the other sessions go on.
  void fail(Kind kind, int64_t connection, const std::string& what) {
    std::fprintf(stderr, "engine failure: %s\n", what.c_str());
    if (kind == kDisconnect) return;
    auto it = connections_.find(connection);
    if (it == connections_.end() || it->second.closing) return;
    it->second.out += fatal_response("XX000", "internal error: " + what);
    it->second.closing = true;
    step(kDisconnect, connection, Value());
  }

  void note_keys(Kind kind, int64_t connection) {
    if (kind == kDisconnect) {
      keys_.erase(connection);
      return;
    }
    if (kind != kConnect) return;
    Value session = pg_library::f_sv_session(state_, Value::integer(connection));
    if (session.is_null()) return;
    keys_[connection] = {pg_library::int_of(pg_library::sess::pid(session)),
                         pg_library::int_of(pg_library::sess::cancel_key(session))};
  }

  // Notes the connection of a session that waits for a lock, or 0.
  void note_waiting() {
    waiting_ = 0;
    for (const Value& s : pg_library::list_items(state_, pg_library::server::kSessions)) {
      if (!pg_library::get(s, pg_library::sess::kWait).is_null()) {
        waiting_ = pg_library::int_of(pg_library::get(s, pg_library::sess::kConnection));
        break;
      }
    }
  }

  // Engine thread only.
  Value state_;
  std::map<int64_t, Connection> connections_;
  std::map<int64_t, std::pair<int64_t, int64_t>> keys_;
  int64_t waiting_ = 0;
  int64_t stepped_ = 0;  // the connection being stepped, or 0
  // The bytes of a step that may pause, and whether its first pause has
  // yet to look at them.
  std::string paused_text_;
  bool text_unseen_ = false;
  bool copy_end_ = false;  // the step ends a COPY: it pauses in its commit alone
  uint64_t serial_ = 0;
  std::vector<char> pause_buffer_ = std::vector<char>(1 << 16);

  int wake_[2] = {-1, -1};
  std::mutex arrivals_mutex_;
  std::deque<Arrival> arrivals_;
  std::deque<Arrival> late_arrivals_;  // taken in a pause, not started there
  std::atomic<bool> late_cancels_{false};  // an arrival is a cancel that found no statement running

  std::mutex run_mutex_;
  std::condition_variable run_changed_;
  std::optional<Running> running_;
  std::optional<Running> nested_;  // the statement served in a pause
  bool yielding_ = false;          // the pacer ended nested_ to run it later
  Clock::duration host_ran_{};     // what the paused statement had run, less its pauses
  std::atomic<bool> stopping_{false};
  std::atomic<bool> flag_{false};
  std::atomic<int> reason_{0};
  std::atomic<bool> nested_flag_{false};
  std::atomic<int> nested_reason_{0};

  rt::StackThread worker_;
  std::thread watchdog_, pacer_;
};

}  // namespace

// The Unix socket DIR/.s.PGSQL.PORT, listening; a stale file of that name
// is replaced.
int unix_listener(const std::string& dir, int port, std::string& path) {
  path = dir + "/.s.PGSQL." + std::to_string(port);
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) die("the socket path is too long");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) die("socket failed");
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) die("cannot listen on " + path);
  if (::listen(fd, 16) < 0) die("listen failed");
  return fd;
}

int main(int argc, char** argv) {
  int port = 0;
  std::string socket_dir;
  Value config = config_from(argc, argv, port, socket_dir);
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
  std::string socket_path;
  int local = socket_dir.empty() ? -1 : unix_listener(socket_dir, int(ntohs(addr.sin_port)), socket_path);
  std::printf("listening on 127.0.0.1:%d\n", int(ntohs(addr.sin_port)));
  std::fflush(stdout);

  Value state;
  try {
    Value init = pg_library::f_pg_server(Value::list({Value::text("init"), Value(), config}));
    state = pg_library::get(init, pg_library::server_answer::kState);
  } catch (const std::exception& e) {
    die(e.what());
  }
  // This thread accepts connections and reads each one's first bytes; a
  // CancelRequest is served here at once, since the engine thread may be
  // busy with the very statement it cancels. An encryption request before
  // it is refused here too, as a client that cancels may ask for TLS
  // first. Every connection then moves to the engine thread.
  std::map<int, int64_t> fresh;  // socket → connection id
  {
    // The state moves to the engine thread and is never touched here again.
    Engine engine(std::move(state));
    int64_t next_connection = 1;
    std::vector<char> buffer(1 << 16);
    while (!stop_requested) {
      // The listeners first: the TCP one, then the Unix one (-1 when none:
      // poll leaves it be).
      std::vector<pollfd> fds{{listener, POLLIN, 0}, {local, POLLIN, 0}};
      for (const auto& [fd, id] : fresh) fds.push_back({fd, POLLIN, 0});
      int ready = ::poll(fds.data(), fds.size(), 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) die("poll failed");
      for (size_t l = 0; l < 2; ++l) {
        if (!(fds[l].revents & POLLIN)) continue;
        int fd = ::accept(fds[l].fd, nullptr, nullptr);
        if (fd >= 0) {
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
          if (l == 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          fresh[fd] = next_connection++;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int fd = fds[i].fd;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        int64_t id = fresh[fd];
        fresh.erase(fd);
        if (n <= 0) {
          ::close(fd);  // gone before it said anything: it has no session
          continue;
        }
        std::string bytes(buffer.data(), size_t(n));
        bool answered = true;
        while (answered && is_encryption_request(bytes)) {
          bytes.erase(0, 8);
          answered = ::send(fd, "N", 1, MSG_NOSIGNAL) == 1;
        }
        if (!answered) {
          ::close(fd);
          continue;
        }
        if (bytes.empty()) {
          fresh[fd] = id;  // its real first packet comes later
          continue;
        }
        const bool cancel_request = is_cancel_request(bytes);
        const bool unmatched = cancel_request && !engine.cancel(u32_at(bytes.data() + 8), u32_at(bytes.data() + 12));
        // The client waits for the end of the stream, as PostgreSQL closes a
        // cancel connection once it has read it: it gets it now, not once
        // the engine thread is free to end the connection.
        if (cancel_request) ::shutdown(fd, SHUT_WR);
        Value key = entropy();
        uint32_t source = 0;
        for (int k = 0; k < 4; ++k) source = (source << 8) | uint8_t(key.bytes_view()[size_t(k)]);
        engine.adopt(Arrival{id, fd, int64_t(source), std::move(bytes), unmatched});
      }
    }
  }
  for (const auto& [fd, id] : fresh) ::close(fd);
  ::close(listener);
  if (local >= 0) {
    ::close(local);
    ::unlink(socket_path.c_str());
  }
  return 0;
}
