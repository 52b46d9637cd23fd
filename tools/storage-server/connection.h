// The server's own socket layer under cpp-httplib. The library's accept loop
// hands each connection to `serveConnection`, which reads every request's
// head itself, within one total deadline, and refuses a head the library
// would misread before the library sees a byte of it: too many or too large
// headers (431), a NUL byte, or Content-Length headers that disagree or are
// not numbers (400). An accepted head is replayed to the library's request
// parser from the connection's buffer. The listen backlog is raised to the
// system's maximum after the library bound the port, and the worker pool is
// sized for many idle connections.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

namespace storage_server {

// Bounds of a request head, and the time a client gets to send one.
constexpr size_t kMaxHeadBytes = 64u << 10;
constexpr size_t kMaxHeaderCount = 100;
constexpr auto kHeadDeadline = std::chrono::seconds(10);
// Each connection holds a worker while it sends its head (at most
// kHeadDeadline) or idles between requests (the keep-alive timeout); the
// pool starts threads as connections need them, up to this many.
constexpr size_t kWorkerThreads = 256;

// What a request head is refused for, or nothing when it may be served.
struct HeadRefusal {
  int status = 0;  // 0: accepted
  std::string message;
};
HeadRefusal checkHead(std::string_view head);

// An HTTP server (plain, or TLS when given a certificate and key) whose
// connections go through the socket layer above.
std::unique_ptr<httplib::Server> makeServer(const char* cert, const char* key);

// Binds a server made by makeServer, listens with the system's largest
// backlog and serves until stopped; false when the port cannot be had.
bool listenWithFullBacklog(httplib::Server& server, const std::string& host, int port);

}  // namespace storage_server
