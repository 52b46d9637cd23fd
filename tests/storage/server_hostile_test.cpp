// The storage server as a hostile or careless client meets it: raw bytes on
// loopback sockets, bodies it cannot parse, slow heads, malformed headers,
// damaged rows in its database, and the time its sign-in takes.
#include <QtCore/QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/storage/server_support.h"

namespace {

using storage_test::Json;
using storage_test::ServerProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "correct horse";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A loopback TCP connection; every wait on it ends after `timeout`.
class RawSocket {
 public:
  explicit RawSocket(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool send(std::string_view bytes) {
    for (size_t sent = 0; connected_ && sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return connected_;
  }

  // Everything until the peer closes (or the timeout).
  std::string readAll() {
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; connected_ && (n = ::recv(fd_, chunk, sizeof(chunk), 0)) > 0;) bytes.append(chunk, n);
    return bytes;
  }

  // True once the peer has closed the connection or answered; never waits.
  bool peerDone() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct RawAnswer {
  int status = 0;  // 0: no answer
  std::string body;
  // The body's JSON object; an empty one when it holds none.
  Json json() const {
    Json value = Json::parse(body, nullptr, false);
    return value.is_object() ? value : Json::object();
  }
};

RawAnswer parseAnswer(const std::string& bytes) {
  RawAnswer answer;
  const size_t end = bytes.find("\r\n\r\n");
  if (bytes.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::stoi(bytes.substr(9, 3));
  answer.body = bytes.substr(end + 4);
  return answer;
}

// One request on its own connection; `head` is the request line and the
// headers (each ending in CR LF) without "Connection" and the empty line.
RawAnswer exchange(int port, const std::string& head, const std::string& body = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  RawSocket socket(port, timeout);
  if (!socket.send(head + "Connection: close\r\n\r\n" + body)) return {};
  return parseAnswer(socket.readAll());
}

std::string post(const std::string& path, const std::string& body, const std::string& extra = {}) {
  return "POST /api/db/velmar/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra;
}

std::string bearer(const std::string& token) { return "Authorization: Bearer " + token + "\r\n"; }

std::string registerAccount(int port, const std::string& email) {
  const std::string body = Json{{"email", email}, {"password", kPassword}, {"name", "N"}}.dump();
  const RawAnswer answer = exchange(port, post("auth/register", body), body);
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json().value("token", "");
}

RawAnswer signedInGet(int port, const std::string& token, const std::string& path,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return exchange(port, "GET /api/db/velmar/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token), {},
                  timeout);
}

const std::string kRecords = "collections/velmar_documents/records";

Json createRecord(int port, const std::string& token, const std::string& userId, const std::string& itemId,
                  const std::string& source) {
  const std::string boundary = "velmar-00112233aabbccdd";
  const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"@json\"\r\n\r\n" +
                           Json{{"item_id", itemId}, {"identity", userId + ":" + itemId}, {"source", source},
                                {"deleted", false}}
                               .dump() +
                           "\r\n--" + boundary + "--\r\n";
  const RawAnswer answer =
      exchange(port,
               "POST /api/db/velmar/" + kRecords + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token) +
                   "Content-Type: multipart/form-data; boundary=" + boundary +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
               body);
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json();
}

RawAnswer putSource(int port, const std::string& token, const std::string& id, const std::string& revision,
                    const std::string& source) {
  return exchange(port,
                  "PUT /api/db/velmar/" + kRecords + "/" + id + "/tvrl/source HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                      bearer(token) + "If-Match: " + revision +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(source.size()) + "\r\n",
                  source);
}

std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(StorageServerTest, LogKeepsNoBodyItCannotMask) {
  ServerProcess server;
  const std::string secret = "sesame-0451";
  const struct {
    const char* name;
    std::string body;
    const char* message;
  } cases[] = {
      {"nested 100000 deep", std::string(100000, '[') + std::string(100000, ']'),
       "The request body is nested too deeply."},
      {"nested in an object", R"({"email":"a@b.c","password":")" + secret + R"(","x":[[[[[[[[[1]]]]]]]]]})",
       "The request body is nested too deeply."},
      {"trailing bytes", R"({"email":"a@b.c","password":")" + secret + R"("} x)",
       "The request body must be a JSON object."},
      {"truncated", R"({"email":"a@b.c","password":")" + secret + R"(")", "The request body must be a JSON object."},
      {"not UTF-8", R"({"email":"a@b.c","password":")" + secret + "\xff\"}", "The request body must be a JSON object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer answer = exchange(server.port(), post("auth/login", c.body), c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json().value("message", ""), c.message);
    // Still serving.
    ASSERT_EQ(exchange(server.port(), "GET /api/db/velmar/auth/registration HTTP/1.1\r\nHost: x\r\n").status, 200);
    const Json logged = server.last("POST", "/auth/login");
    EXPECT_EQ(logged.value("bodyBytes", size_t{0}), c.body.size());
    EXPECT_FALSE(logged.contains("body"));
    EXPECT_FALSE(logged.contains("json"));
  }
  EXPECT_EQ(readFile(server.logPath()).find(secret), std::string::npos);
}

TEST(StorageServerTest, SourcesAreUtf8AndDamagedRowsStillAnswer) {
  ServerProcess server;
  int port = server.port();
  const std::string token = registerAccount(port, "ada@example.com");
  const std::string userId = signedInGet(port, token, "auth/me").json().value("id", "");
  const Json kept = createRecord(port, token, userId, "item-a", "first");
  const Json other = createRecord(port, token, userId, "item-b", "second");

  // Refused before anything is stored: the old revision still writes.
  for (const std::string& bad : {std::string("ok \xff\xfe"), std::string("\xed\xa0\x80"), std::string("\xc0\xaf")}) {
    const RawAnswer refused = putSource(port, token, kept["id"], kept["_revision"], bad);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json().value("message", ""), "The source must be UTF-8 text.");
  }
  const Json read = signedInGet(port, token, kRecords + "/" + kept["id"].get<std::string>()).json();
  EXPECT_EQ(read["source"], "first");
  EXPECT_EQ(read["_revision"], kept["_revision"]);
  EXPECT_EQ(putSource(port, token, kept["id"], kept["_revision"], "first, edited \xc3\xa9").status, 200);

  // A row damaged behind the server's back.
  server.stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.dataPath() + "/velmar.sqlite").toStdString().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET source = CAST(X'6f6b20fffe' AS TEXT) WHERE item_id = 'item-b'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  server.start();
  port = server.port();

  const RawAnswer listing = signedInGet(port, token, kRecords + "?page=1&perPage=200");
  ASSERT_EQ(listing.status, 200) << listing.body;
  const Json items = listing.json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["source"], "first, edited \xc3\xa9");
  EXPECT_FALSE(items[0].contains("error"));
  EXPECT_EQ(items[1]["id"], other["id"]);
  EXPECT_EQ(items[1]["_revision"], other["_revision"]);
  EXPECT_FALSE(items[1].contains("source"));
  EXPECT_EQ(items[1]["error"], "This row is damaged: \"source\" is not UTF-8 text.");
  // Fields that are whole answer as before.
  const Json chosen =
      signedInGet(port, token, kRecords + "?page=1&perPage=200&fields=id,item_id,_revision,deleted").json()["items"];
  EXPECT_EQ(chosen[1], (Json{{"id", other["id"]}, {"item_id", "item-b"}, {"_revision", other["_revision"]},
                             {"deleted", false}}));

  const std::string path = kRecords + "/" + other["id"].get<std::string>();
  const RawAnswer damaged = signedInGet(port, token, path);
  ASSERT_EQ(damaged.status, 200) << damaged.body;
  EXPECT_FALSE(damaged.json().contains("source"));
  EXPECT_EQ(damaged.json()["error"], "This row is damaged: \"source\" is not UTF-8 text.");
  // A write with the row's revision mends it.
  EXPECT_EQ(putSource(port, token, other["id"], other["_revision"], "second, mended").status, 200);
  EXPECT_EQ(signedInGet(port, token, path).json()["source"], "second, mended");
}

TEST(StorageServerTest, SlowClientsHoldNoOneElseUp) {
  ServerProcess server;
  const int port = server.port();
  const std::string token = registerAccount(port, "ada@example.com");

  // 64 clients that send a head one byte every 100 ms and never end it.
  constexpr size_t kSlow = 64;
  constexpr int kRounds = 220;  // 22 s, well past the server's head deadline
  const std::string head = "GET /api/db/velmar/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(400, 'a');
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (size_t i = 0; i < kSlow; ++i) slow.push_back(std::make_unique<RawSocket>(port));
  std::vector<double> cutOff(kSlow, -1);  // ms after the start when the server ended the head
  const Clock::time_point start = Clock::now();
  std::thread trickle([&] {
    for (int round = 0; round < kRounds; ++round) {
      bool open = false;
      for (size_t i = 0; i < kSlow; ++i) {
        if (cutOff[i] >= 0) continue;
        if (slow[i]->peerDone() || !slow[i]->send(head.substr(static_cast<size_t>(round), 1))) {
          cutOff[i] = millisecondsSince(start);
        } else {
          open = true;
        }
      }
      if (!open) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> latencies;
  for (int i = 0; i < 7; ++i) {
    const Clock::time_point sent = Clock::now();
    const RawAnswer me = signedInGet(port, token, "auth/me", std::chrono::seconds(3));
    latencies.push_back(millisecondsSince(sent));
    EXPECT_EQ(me.status, 200);
  }
  trickle.join();
  std::printf("signed-in requests beside %zu slow heads: median %.1f ms, max %.1f ms\n", kSlow, median(latencies),
              *std::max_element(latencies.begin(), latencies.end()));
  EXPECT_LT(median(latencies), 100.0);

  // Each slow head was cut off at the head deadline (10 s), not before.
  const auto [first, last] = std::minmax_element(cutOff.begin(), cutOff.end());
  std::printf("slow heads cut off between %.0f and %.0f ms\n", *first, *last);
  EXPECT_GE(*first, 9000.0);
  EXPECT_LT(*last, 16000.0);
}

TEST(StorageServerTest, RefusesHeadsTheParserWouldMisread) {
  ServerProcess server;
  const int port = server.port();
  const std::string token = registerAccount(port, "ada@example.com");
  const std::string reset = Json{{"email", "ada@example.com"}}.dump();
  const std::string resetHead = "POST /api/db/velmar/auth/request-password-reset HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string length = "Content-Length: " + std::to_string(reset.size()) + "\r\n";
  const auto headers = [](size_t count, size_t size) {
    std::string lines;
    for (size_t i = 0; i < count; ++i) lines += "X-H" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return lines;
  };
  const std::string registration = "GET /api/db/velmar/auth/registration HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const struct {
    const char* name;
    std::string head;
    std::string body;
    int status;
  } cases[] = {
      {"NUL inside a token", "GET /api/db/velmar/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token + '\0' + "x"),
       "", 400},
      {"NUL inside another value", registration + std::string("X-A: a\0b\r\n", 10), "", 400},
      {"conflicting lengths", resetHead + length + "Content-Length: " + std::to_string(reset.size() + 10) + "\r\n",
       reset, 400},
      {"length not a number", resetHead + "Content-Length: 1e2\r\n", reset, 400},
      {"the same length twice", resetHead + length + "content-length: 0" + std::to_string(reset.size()) + "\r\n",
       reset, 204},
      {"100 headers", registration + headers(98, 10), "", 200},  // with Host and Connection
      {"101 headers", registration + headers(99, 10), "", 431},
      {"80 KB of headers", registration + headers(40, 2000), "", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer answer = exchange(port, c.head, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status >= 400) {
      EXPECT_TRUE(answer.json().contains("message")) << answer.body;
    }
  }
}

TEST(StorageServerTest, ListensWithTheSystemBacklog) {
  ServerProcess server;
  const test_support::ToolRun ss =
      test_support::runTool("ss", {"-Hltn", "sport = :" + std::to_string(server.port())}, std::chrono::seconds(10));
  ASSERT_TRUE(ss.finished);
  // State, Recv-Q, Send-Q (the backlog of a listening socket), addresses.
  const QStringList columns = QString::fromStdString(ss.output).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  ASSERT_GE(columns.size(), 3) << ss.errors;
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int somaxconn = 0;
  limit >> somaxconn;
  EXPECT_EQ(columns[2].toInt(), std::min(somaxconn, SOMAXCONN));
}

TEST(StorageServerTest, LoginTakesAsLongForEveryoneAndHoldsNoLock) {
  ServerProcess server;
  const int port = server.port();
  const std::string token = registerAccount(port, "ada@example.com");
  const auto wrongLogin = [port](const std::string& email) {
    const std::string body = Json{{"email", email}, {"password", "not the password"}}.dump();
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(exchange(port, post("auth/login", body), body).status, 401);
    return millisecondsSince(sent);
  };

  // The fastest of several tries, so that a busy machine does not decide.
  double known = 1e9;
  double unknown = 1e9;
  for (int i = 0; i < 5; ++i) {
    known = std::min(known, wrongLogin("ada@example.com"));
    unknown = std::min(unknown, wrongLogin("nobody@example.com"));
  }
  std::printf("wrong-password login: %.1f ms for an account, %.1f ms for no account\n", known, unknown);
  // The same derivation: a busy machine blurs the two by tens of percent,
  // an unknown account that skips it answers some 50 times faster.
  EXPECT_GT(unknown, known / 4);

  // Signed-in requests go on while others try passwords.
  std::atomic<bool> flooding = true;
  std::vector<std::thread> flood;
  for (int i = 0; i < 3; ++i) {
    flood.emplace_back([&] {
      for (int n = 0; n < 40 && flooding; ++n) wrongLogin("ada@example.com");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> latencies;
  for (int i = 0; i < 15; ++i) {
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(signedInGet(port, token, "auth/me").status, 200);
    latencies.push_back(millisecondsSince(sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flooding = false;
  for (std::thread& t : flood) t.join();
  std::printf("signed-in requests during a login flood: median %.1f ms, max %.1f ms\n", median(latencies),
              *std::max_element(latencies.begin(), latencies.end()));
  EXPECT_LT(median(latencies), known / 2);
}

}  // namespace
