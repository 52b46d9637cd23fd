// One connection's life: an optional TLS handshake, then per request a head
// read into the connection's buffer within kHeadDeadline (the clock does not
// restart on each byte, so a client that trickles its head is cut off) and
// checked, then the library's request processing over a stream that serves
// the buffer before the socket. The socket is non-blocking; every wait is a
// poll() with the time left, so no read or write outlives its timeout.
#include "tools/storage-server/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace storage_server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIoTimeout = std::chrono::seconds(5);

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

std::string_view trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Where the head in `buffer` ends (past its empty line), as the library's
// line reader finds it: the first line after the request line that is
// exactly CR LF.
std::optional<size_t> headEnd(std::string_view buffer) {
  const size_t requestLine = buffer.find('\n');
  if (requestLine == std::string_view::npos) return std::nullopt;
  const size_t blank = buffer.find("\n\r\n", requestLine);
  if (blank == std::string_view::npos) return std::nullopt;
  return blank + 3;
}

void addressOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  const int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                      : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), service, sizeof(service),
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// A connection as the library's Stream: reads drain the buffer of bytes read
// ahead with the head, then the socket (through TLS when `ssl` is set).
class Connection final : public httplib::Stream {
 public:
  Connection(socket_t sock, SSL* ssl) : sock_(sock), ssl_(ssl) {}

  bool is_readable() const override {
    return buffered() || (ssl_ && SSL_pending(ssl_) > 0) || wait(POLLIN, Clock::now() + kIoTimeout);
  }
  bool is_writable() const override { return wait(POLLOUT, Clock::now() + kIoTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered()) {
      const size_t n = std::min(size, buffer_.size() - consumed_);
      std::copy_n(buffer_.data() + consumed_, n, ptr);
      consumed_ += n;
      return static_cast<ssize_t>(n);
    }
    return receive(ptr, size, Clock::now() + kIoTimeout);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const Clock::time_point until = Clock::now() + kIoTimeout;
    for (;;) {
      if (ssl_) {
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1u << 30)));
        if (n > 0) return n;
        if (!waitForTls(SSL_get_error(ssl_, n), until)) return -1;
      } else {
        const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLOUT, until)) return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

  enum class Head { kReady, kClosed, kRefused };

  // Reads the next request's head. Its first byte must come by `idleUntil`;
  // the whole head by `deadline`, or when none is given, by kHeadDeadline
  // after its first byte. A refused head has been answered already.
  Head readHead(Clock::time_point idleUntil, std::optional<Clock::time_point> deadline) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    if (buffer_.empty() && !(ssl_ && SSL_pending(ssl_) > 0) && !wait(POLLIN, idleUntil)) return Head::kClosed;
    if (!deadline) deadline = Clock::now() + kHeadDeadline;
    std::optional<size_t> end = headEnd(buffer_);
    while (!end) {
      if (buffer_.size() > kMaxHeadBytes) return refuse({431, "The request's headers are too large."});
      char chunk[4096];
      const ssize_t n = receive(chunk, sizeof(chunk), *deadline);
      if (n <= 0) {
        if (buffer_.empty() || Clock::now() < *deadline) return Head::kClosed;
        return refuse({408, "The request's headers did not arrive in time."});
      }
      buffer_.append(chunk, static_cast<size_t>(n));
      end = headEnd(buffer_);
    }
    const HeadRefusal refusal = checkHead(std::string_view(buffer_).substr(0, *end));
    return refusal.status ? refuse(refusal) : Head::kReady;
  }

 private:
  bool buffered() const { return consumed_ < buffer_.size(); }

  bool wait(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{sock_, events, 0};
      const int rc = ::poll(&fd, 1, static_cast<int>(left));
      if (rc > 0) return true;
      if (rc == 0 || errno != EINTR) return false;
    }
  }

  bool waitForTls(int error, Clock::time_point until) const {
    if (error == SSL_ERROR_WANT_READ) return wait(POLLIN, until);
    if (error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT, until);
    return false;
  }

  // Up to `size` bytes from the socket, waiting until `until`: 0 at the end
  // of the stream, -1 on a failure or when time ran out.
  ssize_t receive(char* ptr, size_t size, Clock::time_point until) const {
    for (;;) {
      if (ssl_) {
        const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1u << 30)));
        if (n > 0) return n;
        const int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!waitForTls(error, until)) return -1;
      } else {
        const ssize_t n = ::recv(sock_, ptr, size, 0);
        if (n >= 0) return n;
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait(POLLIN, until)) return -1;
      }
    }
  }

  Head refuse(const HeadRefusal& refusal) {
    const std::string body = "{\"message\":\"" + refusal.message + "\"}";
    const std::string reason = refusal.status == 431   ? "Request Header Fields Too Large"
                               : refusal.status == 408 ? "Request Timeout"
                                                       : "Bad Request";
    const std::string answer = "HTTP/1.1 " + std::to_string(refusal.status) + " " + reason +
                               "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < answer.size();) {
      const ssize_t n = write(answer.data() + sent, answer.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return Head::kRefused;
  }

  socket_t sock_;
  SSL* ssl_;
  std::string buffer_;
  size_t consumed_ = 0;
};

// Completes the server side of a TLS handshake on a non-blocking socket by
// `deadline` (the handshake counts against the first head's time); null when
// it failed or took too long.
SSL* acceptTls(SSL_CTX* context, socket_t sock, Clock::time_point deadline) {
  SSL* ssl = SSL_new(context);
  if (!ssl) return nullptr;
  SSL_set_fd(ssl, sock);
  for (;;) {
    const int rc = SSL_accept(ssl);
    if (rc == 1) return ssl;
    const int error = SSL_get_error(ssl, rc);
    const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{sock, events, 0};
    if (events == 0 || left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
      SSL_free(ssl);
      return nullptr;
    }
  }
}

// A worker pool that starts threads only when every running one is busy,
// up to `max`: the server can hold many idle connections without paying for
// all their threads when it starts.
class GrowingPool final : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t max) : max_(max) {}
  ~GrowingPool() override { shutdown(); }
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Waiting threads each take one job; beyond them a new thread starts.
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      threads_.emplace_back([this] { work(); });
    } else {
      wake_.notify_one();
    }
  }

  // Runs the jobs already queued, then ends every thread.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

class Guarded {
 public:
  virtual ~Guarded() = default;
  // Listens again on the bound socket: on Linux that only changes the backlog.
  virtual bool raiseBacklog() = 0;
};

template <typename Base>
class GuardedServer final : public Base, public Guarded {
 public:
  using Base::Base;

  bool raiseBacklog() override {
    const socket_t sock = this->svr_sock_;
    return sock != INVALID_SOCKET && ::listen(sock, SOMAXCONN) == 0;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const Clock::time_point accepted = Clock::now();
    const int flags = fcntl(sock, F_GETFL);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    // The head and the body of an answer are separate writes; without this a
    // delayed acknowledgement holds the body back by tens of milliseconds.
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    SSL* ssl = nullptr;
    if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
      ssl = acceptTls(this->ssl_context(), sock, accepted + kHeadDeadline);
      if (!ssl) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
      }
    }
    const bool served = serve(sock, ssl, accepted);
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  // The keep-alive loop: at most keep_alive_max_count_ requests, each begun
  // within the keep-alive timeout (the first within the head deadline).
  bool serve(socket_t sock, SSL* ssl, Clock::time_point accepted) {
    Connection connection(sock, ssl);
    bool served = false;
    for (size_t left = this->keep_alive_max_count_; left > 0 && this->svr_sock_ != INVALID_SOCKET; --left) {
      const bool first = left == this->keep_alive_max_count_;
      const Clock::time_point idleUntil =
          first ? accepted + kHeadDeadline : Clock::now() + std::chrono::seconds(this->keep_alive_timeout_sec_);
      const std::optional<Clock::time_point> deadline =
          first ? std::optional<Clock::time_point>(accepted + kHeadDeadline) : std::nullopt;
      if (connection.readHead(idleUntil, deadline) != Connection::Head::kReady) break;
      bool closed = false;
      served = this->process_request(connection, left == 1, closed, nullptr);
      if (!served || closed) break;
    }
    return served;
  }
};

}  // namespace

HeadRefusal checkHead(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return {431, "The request's headers are too large."};
  if (head.find('\0') != std::string_view::npos) return {400, "A request header holds a NUL byte."};
  size_t count = 0;
  std::optional<std::string_view> length;
  for (size_t at = head.find('\n') + 1; at < head.size();) {
    const size_t end = std::min(head.find('\n', at), head.size());
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (++count > kMaxHeaderCount) return {431, "The request has too many headers."};
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !sameIgnoringCase(line.substr(0, colon), "Content-Length")) continue;
    std::string_view value = trimmed(line.substr(colon + 1));
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
      return {400, "Content-Length must be a decimal number."};
    }
    value.remove_prefix(std::min(value.find_first_not_of('0'), value.size() - 1));
    if (length && *length != value) return {400, "The request has conflicting Content-Length headers."};
    length = value;
  }
  return {};
}

std::unique_ptr<httplib::Server> makeServer(const char* cert, const char* key) {
  std::unique_ptr<httplib::Server> server;
  if (cert) {
    server = std::make_unique<GuardedServer<httplib::SSLServer>>(cert, key);
  } else {
    server = std::make_unique<GuardedServer<httplib::Server>>();
  }
  server->new_task_queue = [] { return new GrowingPool(kWorkerThreads); };
  return server;
}

bool listenWithFullBacklog(httplib::Server& server, const std::string& host, int port) {
  if (!server.bind_to_port(host, port)) return false;
  if (!dynamic_cast<Guarded&>(server).raiseBacklog()) return false;
  return server.listen_after_bind();
}

}  // namespace storage_server
