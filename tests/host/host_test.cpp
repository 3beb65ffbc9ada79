// The command host: its request reading as a table, then the built host itself,
// started as the command tests start it, answering over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_gate.h"
#include "host_server.h"

// POSIX leaves this declaration to the program. RunningHost copies its entries for the child.
extern char** environ;

namespace brenmar {
namespace {

// Routes that record each invoke body in `bodies`, which must outlive them, so a test can tell
// whether a request reached the commands. The one asset is index.html.
HostRoutes echo_routes(std::vector<std::string>& bodies) {
  HostRoutes routes;
  routes.invoke = [&bodies](std::string_view body) {
    bodies.emplace_back(body);
    return std::string(R"({"ok":null})");
  };
  routes.asset = [](std::string_view path) -> std::optional<HostAnswer> {
    if (path != "index.html") return std::nullopt;
    return HostAnswer{200, "text/html; charset=utf-8", "<!doctype html>"};
  };
  return routes;
}

// No socket is opened on this port: answer_request only compares it with the headers. It must
// match the number in kOwnHost and in the origins written out below.
constexpr std::uint16_t kPort = 4711;
constexpr const char* kOwnHost = "Host: 127.0.0.1:4711\r\n";
constexpr const char* kJson = "Content-Type: application/json\r\n";

// A call of the host's own page: its Host, Origin and content type, then `headers`.
std::string page_call(const std::string& headers, const std::string& body) {
  // Each line in `headers` must bring its own line end. The length is taken from `body`, so the
  // request is complete as it stands.
  return "POST /invoke HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each row is passed to answer_request as all the bytes received so far. The first call states 13
// bytes and has them, the newline included; the second has 7 of the 13, so no answer is due yet.
TEST(HostRequests, AreReadWithinTheirBounds) {
  // One byte past the limit. The row sends no body at all, so its 413 shows that the head alone is
  // enough to refuse it.
  const std::string big_length = std::to_string(kMaxInvokeMessageBytes + 1);
  const std::string own = std::string(kOwnHost) + kJson;
  const struct {
    const char* what;
    std::string request;
    std::optional<int> status;  // none: more bytes are needed
    std::string body;           // the answer's, or the invoke body seen
  } cases[] = {
      {"a call", "POST /invoke HTTP/1.1\r\n" + own + "Content-Length: 13\r\n\r\n{\"name\":\"x\"}\n", 200,
       "{\"name\":\"x\"}\n"},
      {"a call still arriving", "POST /invoke HTTP/1.1\r\n" + own + "Content-Length: 13\r\n\r\n{\"name\"", std::nullopt,
       ""},
      {"a head still arriving", "POST /invoke HTTP/1.1\r\nContent-Len", std::nullopt, ""},
      {"a body over the limit", "POST /invoke HTTP/1.1\r\n" + own + "Content-Length: " + big_length + "\r\n\r\n", 413,
       "request too large"},
      {"a length that is no number", "POST /invoke HTTP/1.1\r\n" + own + "Content-Length: 1x\r\n\r\n", 400,
       "bad content length"},
      {"a negative length", "POST /invoke HTTP/1.1\r\n" + own + "Content-Length: -1\r\n\r\n", 400,
       "bad content length"},
      {"the page", std::string("GET / HTTP/1.1\r\n") + kOwnHost + "\r\n", 200, "<!doctype html>"},
      {"the page by name, with a query", std::string("GET /index.html?x=1 HTTP/1.1\r\n") + kOwnHost + "\r\n", 200,
       "<!doctype html>"},
      {"an unknown asset", std::string("GET /app.js HTTP/1.1\r\n") + kOwnHost + "\r\n", 404, "not found"},
      {"another method", std::string("PUT /invoke HTTP/1.1\r\n") + kOwnHost + "\r\n", 405, "method not allowed"},
      {"invoke by GET", std::string("GET /invoke HTTP/1.1\r\n") + kOwnHost + "\r\n", 404, "not found"},
      {"not HTTP", "hello\r\n\r\n", 400, "bad request"},
      {"a head over 8 KiB", "GET /" + std::string(9000, 'a'), 400, "request head too large"},
  };
  // The long head has 5 + 9000 bytes and no line end, so it reaches the limit of 8192 while still
  // partial. GET /invoke is looked up as an asset named "invoke", hence 404 and not 405.
  for (const auto& c : cases) {
    std::vector<std::string> bodies;
    const auto answer = answer_request(c.request, echo_routes(bodies), kPort);
    if (!c.status) {
      EXPECT_FALSE(answer.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->status, *c.status) << c.what;
    // For an accepted call the row's body is what the invoke route must have seen, exactly once.
    // For any other answer it is the answer's own text, and the route must not have run.
    if (c.request.starts_with("POST") && *c.status == 200) {
      ASSERT_EQ(bodies.size(), 1u) << c.what;
      EXPECT_EQ(bodies[0], c.body) << c.what;
    } else {
      EXPECT_TRUE(bodies.empty()) << c.what;
      EXPECT_EQ(answer->body, c.body) << c.what;
    }
  }
}

// A web page of another origin (or a name that points at the loopback address) must
// not reach the commands: only the host's own page and the tests' plain requests do.
TEST(HostRequests, OnlyTheHostsOwnPageReachesTheCommands) {
  const std::string body = R"({"name":"x","args":{}})";
  const std::string page_origin = "Origin: http://127.0.0.1:4711\r\n";
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"the page's call", page_call(kOwnHost + page_origin + "Content-Type: application/json\r\n", body), 200},
      {"with a charset", page_call(kOwnHost + page_origin + "Content-Type: Application/JSON; charset=utf-8\r\n", body),
       200},
      {"a test's call, with no Origin", page_call(std::string(kOwnHost) + kJson, body), 200},
      {"a web site's simple request",
       page_call("Host: evil.example\r\nOrigin: https://evil.example\r\nContent-Type: text/plain\r\n", body), 403},
      {"a web site's request by the loopback address",
       page_call(kOwnHost + std::string("Origin: https://evil.example\r\n") + kJson, body), 403},
      {"an opaque origin", page_call(kOwnHost + std::string("Origin: null\r\n") + kJson, body), 403},
      {"the page's origin on another port",
       page_call(kOwnHost + std::string("Origin: http://127.0.0.1:4712\r\n") + kJson, body), 403},
      {"two origins", page_call(kOwnHost + page_origin + "Origin: https://evil.example\r\n" + kJson, body), 403},
      {"a rebound name", page_call("Host: evil.example:4711\r\n" + std::string(kJson), body), 403},
      {"localhost", page_call("Host: localhost:4711\r\n" + std::string(kJson), body), 403},
      {"another port", page_call("Host: 127.0.0.1:4712\r\n" + std::string(kJson), body), 403},
      {"no Host", page_call(kJson, body), 403},
      {"two Hosts", page_call(kOwnHost + std::string("Host: evil.example\r\n") + kJson, body), 403},
      {"a text body from the page", page_call(kOwnHost + page_origin + "Content-Type: text/plain\r\n", body), 415},
      {"a form body", page_call(kOwnHost + std::string("Content-Type: application/x-www-form-urlencoded\r\n"), body),
       415},
      {"a body of no type", page_call(kOwnHost, body), 415},
      {"a type that only begins like JSON",
       page_call(kOwnHost + std::string("Content-Type: application/jsonp\r\n"), body), 415},
      {"the page read through a rebound name", "GET / HTTP/1.1\r\nHost: evil.example:4711\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    std::vector<std::string> bodies;
    const auto answer = answer_request(c.request, echo_routes(bodies), kPort);
    // Every row is a whole request, so having no answer would be a failure here.
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    // The status alone would not show that a refused command stayed unrun, so the calls to the
    // route are counted too.
    EXPECT_EQ(bodies.size(), c.status == 200 ? 1u : 0u) << c.what;
  }
}

#ifdef BRENMAR_HOST_PROGRAM
// The built host, started with its own app-data folder.
class RunningHost {
 public:
  // `settings`: further "NAME=value" entries of its environment.
  explicit RunningHost(std::vector<std::string> settings = {}) {
    // Named after this test process, so test programs running side by side do not share a folder.
    // Two hosts alive at once in one process would share it, and the first destroyed would remove
    // it.
    folder_ = std::filesystem::temp_directory_path() / ("brenmar-host-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    int out[2];
    // On failure port_ stays 0, which the tests check before they go on.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe, through which it reports its port. Its copy of the read
    // end is closed, as only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_texts;
    for (char** at = environ; *at != nullptr; ++at) {
      // Host settings from the developer's own shell are dropped, so a run depends only on those
      // the test gives.
      if (!std::string_view(*at).starts_with("BRENMAR_HOST_")) env_texts.emplace_back(*at);
    }
    env_texts.push_back("BRENMAR_HOST_APP_DATA=" + folder_.string());
    for (std::string& setting : settings) env_texts.push_back(std::move(setting));
    // Filled only after env_texts is complete: adding a string could move the others and leave
    // these pointers dangling. posix_spawn needs the null entry to find the end of the list.
    std::vector<char*> env;
    for (std::string& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    // A writable array, because argv takes pointers to non-const char.
    char program[] = BRENMAR_HOST_PROGRAM;
    char* argv[] = {program, nullptr};
    // posix_spawn returns the error number itself. The pid is put back to -1 so that the
    // destructor signals no process.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Must come before the read below. While the parent still held a write end, a host that exited
    // without printing a port would never give end of file, and fscanf would wait for ever.
    close(out[1]);
    FILE* reader = fdopen(out[0], "r");
    unsigned port = 0;
    // Blocks until the host prints its port, which it does only once it is listening, so no retry
    // or sleep is needed before connecting.
    if (reader != nullptr && std::fscanf(reader, "%u", &port) == 1) port_ = static_cast<std::uint16_t>(port);
    if (reader != nullptr) std::fclose(reader);
  }
  ~RunningHost() {
    if (pid_ > 0) {
      // The host serves until it is killed. Waiting for it reaps the child and makes sure it no
      // longer writes to the folder when that is removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }
  std::uint16_t port() const { return port_; }

  // A connection to the host; -1 when it cannot be made. An answer not begun within
  // 10 s counts as none.
  int connect_to() const {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each receive, not the whole answer, so a host that never replies fails the test
    // instead of hanging it.
    const timeval limit{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    close(s);
    return -1;
  }

  // Everything the host sends on `s` until it closes; closes `s`.
  static std::string read_all(int s) {
    // Needs no Content-Length, because the host closes the connection after one answer. A receive
    // that times out or fails also ends the loop, and what came before it is returned.
    std::string answer;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = recv(s, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
    close(s);
    return answer;
  }

  // One request; the whole answer.
  std::string exchange(const std::string& request) const {
    // An empty string stands for no connection, an incomplete send or no answer, so a comparison
    // with any expected text fails.
    const int s = connect_to();
    if (s < 0) return {};
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      close(s);
      return {};
    }
    return read_all(s);
  }

  std::string own_host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  std::string invoke(const std::string& body) const {
    const std::string answer = exchange(page_call(own_host() + "Content-Type: application/json\r\n", body));
    const auto at = answer.find("\r\n\r\n");
    // The body starts after the 4 bytes of the blank line. An answer without one is returned
    // whole, so that the failed comparison shows it.
    return at == std::string::npos ? answer : answer.substr(at + 4);
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// All the requests go to one host, whose state carries over from one to the next, so their order
// is part of the test.
TEST(CommandHost, AnswersThePagesEnvelopesOverLoopback) {
  RunningHost host;
  ASSERT_NE(host.port(), 0) << "the host printed no port";
  // A web site's page posts as a simple request (no preflight); it is refused before
  // its command runs: the close setting stays unset, so window_close still asks.
  const std::string port = std::to_string(host.port());
  for (const std::string& forged :
       {page_call("Host: 127.0.0.1:" + port + "\r\nOrigin: https://evil.example\r\nContent-Type: text/plain\r\n",
                  R"({"name":"on_close_set","args":{"choice":"keep"}})"),
        page_call("Host: evil.example:" + port + "\r\nContent-Type: application/json\r\n",
                  R"({"name":"on_close_set","args":{"choice":"keep"}})")}) {
    // The first forged call has the right Host but a foreign Origin, the second a foreign Host and
    // no Origin, so each is refused by a different check. Had either run, window_close below would
    // not answer "ask".
    EXPECT_TRUE(host.exchange(forged).starts_with("HTTP/1.1 403 Forbidden\r\n")) << forged;
  }
  const struct {
    const char* body;
    const char* envelope;
  } cases[] = {
      {R"({"name":"window_asks","args":{}})", R"({"ok":null})"},
      {R"({"name":"window_close","args":{}})", R"({"ok":"ask"})"},
      {R"({"name":"on_close_set","args":{"choice":"Keep"}})",
       R"({"error":{"code":"invalid_request","message":"That request isn't one this app makes."}})"},
      {R"({"name":"on_close_set","args":{"choice":"keep"}})", R"({"ok":null})"},
      {R"({"name":"window_close_choose","args":{"choice":"keep"}})",
       R"({"reject":"invalid args `remember` for command `window_close_choose`: command window_close_choose missing required key remember"})"},
      {R"({"name":"no_such_command","args":{}})", R"({"reject":"Command no_such_command not allowed by ACL"})"},
      {R"({"args":{}})", R"({"reject":"invalid invoke message: \"name\" is not a string"})"},
  };
  // Run in table order: window_close must come before the row that stores "keep". "Keep" with a
  // capital is refused as a value, a missing key or unknown command gives a "reject", and all of
  // them still come back as envelopes.
  for (const auto& c : cases) EXPECT_EQ(host.invoke(c.body), c.envelope) << c.body;

  const std::string page = host.exchange("GET / HTTP/1.1\r\n" + host.own_host() + "\r\n");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 80);
  EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);

  // No web site may frame the host's page, whose calls would then carry its own Origin;
  // every answer says so.
  for (const std::string& request :
       {"GET / HTTP/1.1\r\n" + host.own_host() + "\r\n",
        page_call(host.own_host() + "Content-Type: application/json\r\n", R"({"name":"window_asks","args":{}})"),
        std::string("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n")}) {
    // The third request names a foreign Host and is refused with 403, so the header is checked on
    // a refusal as well as on an asset and an envelope.
    const std::string answer = host.exchange(request);
    // Only the head is searched, so the same text inside a body could not satisfy the check.
    EXPECT_NE(answer.substr(0, answer.find("\r\n\r\n")).find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos)
        << answer.substr(0, 200);
  }
}

// Fills every slot with peers that never fall silent, then makes an ordinary call. With a limit
// per read, each new byte would renew a peer's time and the call would find no free slot.
TEST(CommandHost, PeersTricklingBytesLoseTheirSlotsAtTheDeadline) {
  // Half a second instead of the default 30, so that the peers' time runs out well within the 10
  // seconds a client waits for its answer.
  RunningHost host({"BRENMAR_HOST_REQUEST_MS=500"});
  ASSERT_NE(host.port(), 0) << "the host printed no port";
  // Every slot taken by a peer that sends one byte of its request head now and then.
  std::vector<int> slow;
  for (std::size_t i = 0; i < kHostConnections; ++i) {
    const int s = host.connect_to();
    ASSERT_GE(s, 0);
    // Ends inside a header value, with no line end. The bytes sent later only lengthen that value,
    // so the head stays partial however many arrive.
    const std::string start = "POST /invoke HTTP/1.1\r\n" + host.own_host() + "X-Slow: ";
    ASSERT_EQ(send(s, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    slow.push_back(s);
  }
  // Each sends a byte every 100 ms until its answer begins, and reads it to the end
  // (for at most 10 s in all).
  std::vector<std::string> answers(slow.size());
  // Runs beside the call below, so the peers are still sending while that call waits for a slot.
  std::thread trickle([&] {
    std::vector<bool> closed(slow.size());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // At one byte per 100 ms, 10 seconds add about 100 bytes to a peer's head. That is far below
    // 8192, so the deadline ends these requests and not the head limit.
    while (std::ranges::find(closed, false) != closed.end() && std::chrono::steady_clock::now() < until) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (closed[i]) continue;
        char chunk[4096];
        // Non-blocking, so a peer with nothing to read does not delay the others' next byte.
        const ssize_t n = recv(slow[i], chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
          answers[i].append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          // The host has closed this connection or it failed. The descriptor itself stays open
          // until the final loop, so its number cannot be reused meanwhile.
          closed[i] = true;
        } else if (answers[i].empty()) {
          (void)send(slow[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // A call after them is answered once their time is up.
  EXPECT_EQ(host.invoke(R"({"name":"window_asks","args":{}})"), R"({"ok":null})");
  // The thread writes to `answers`, so it must have finished before they are read and the sockets
  // closed.
  trickle.join();
  // And each of them was told why.
  for (std::size_t i = 0; i < slow.size(); ++i) {
    // The peers connected before the ordinary call and took all 64 slots, so that call could be
    // served only after at least one of them had timed out.
    close(slow[i]);
    EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answers[i].substr(0, 80);
  }
}

#endif  // BRENMAR_HOST_PROGRAM

}  // namespace
}  // namespace brenmar
