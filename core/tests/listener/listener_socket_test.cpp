// The listener over real loopback sockets; the wait loop's clock and pause are fakes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listener/callback_wait.h"
#include "listener/loopback_listener.h"

namespace brenmar {
namespace {

const std::string kSocketState(43, 'S');

// The browser's end of a connection.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  void send_text(std::string_view text) const {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset rather than an orderly end.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }
  // Everything until the server closes (bounded by a 5 s wait for each piece).
  std::string read_all() const {
    std::string out;
    char buf[4096];
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return out + "<no end>";
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Whether the server has closed this connection without sending anything (no wait).
  bool closed_silently() const {
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  bool still_open() const {
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string callback_request(std::uint16_t port, std::string_view state = kSocketState, std::string_view extra = "") {
  return "GET /callback?state=" + std::string(state) + "&code=" + std::string(43, 'c') +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + std::string(extra) + "\r\n";
}

// A clock that moves only when the loop pauses, and a stop rule over it.
class FakeHooks final : public CallbackWaitHooks {
 public:
  std::int64_t now_ms() override { return now; }
  void pause() override {
    now += 10;
    ++pauses;
  }
  bool keep_waiting() override {
    ++passes;
    if (on_pass && !on_pass(now)) return false;
    return now < stop_at;
  }
  bool state_matches(std::string_view state) override { return state == expected_state; }

  std::int64_t now = 1'000'000;
  std::int64_t stop_at = 1'000'000 + 60'000;
  int passes = 0;
  int pauses = 0;
  std::string expected_state = kSocketState;
  std::function<bool(std::int64_t)> on_pass;
};

std::shared_ptr<LoopbackListener> open_listener() {
  auto l = LoopbackListener::open();
  EXPECT_TRUE(l.has_value());
  return l ? *l : nullptr;
}

// The descriptor of this process's listening socket bound to 127.0.0.1:`port`, or -1.
int listening_fd(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET) continue;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || listening == 0) continue;
    if (ntohs(a.sin_port) == port && ntohl(a.sin_addr.s_addr) == INADDR_LOOPBACK) return fd;
  }
  return -1;
}

TEST(LoopbackListener, ListensOnLoopbackAndClosesOnce) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  EXPECT_GT(listener->port(), 0);
  // Bound to loopback only; a program the sign-in starts (the browser) inherits nothing.
  int fd = listening_fd(listener->port());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(try_accept(*listener).kind, TryAccept::Kind::NothingNow);
  Client c(listener->port());
  ASSERT_TRUE(c.connected());
  TryAccept got = try_accept(*listener);
  ASSERT_EQ(got.kind, TryAccept::Kind::Connection);
  int flags = ::fcntl(got.connection.fd(), F_GETFL);
  EXPECT_TRUE(flags & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(got.connection.fd(), F_GETFD) & FD_CLOEXEC);
  close_listener(*listener);
  EXPECT_TRUE(listener->is_closed());
  close_listener(*listener);
  EXPECT_EQ(try_accept(*listener).kind, TryAccept::Kind::Closed);
  Client late(listener->port());
  EXPECT_FALSE(late.connected());
}

TEST(ReadCallbackConnection, ReadsInBoundedPieces) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  const std::uint16_t port = listener->port();
  Client c(port);
  TryAccept a = try_accept(*listener);
  ASSERT_EQ(a.kind, TryAccept::Kind::Connection);
  CallbackConnection conn(std::move(a.connection), 0);

  EXPECT_EQ(read_callback_connection(conn, port).kind, ConnectionRead::Kind::NothingNow);
  std::string full = callback_request(port, kSocketState, "X-Pad: " + std::string(2500, 'p') + "\r\n");
  c.send_text(full.substr(0, 1800));
  auto r = read_callback_connection(conn, port);
  EXPECT_EQ(r.kind, ConnectionRead::Kind::Incomplete);
  EXPECT_EQ(conn.bytes.size(), 1024u);
  EXPECT_EQ(read_callback_connection(conn, port).kind, ConnectionRead::Kind::Incomplete);
  EXPECT_EQ(conn.bytes.size(), 1800u);
  c.send_text(full.substr(1800));
  r = read_callback_connection(conn, port);
  ASSERT_EQ(r.kind, ConnectionRead::Kind::Complete);
  ASSERT_TRUE(std::holds_alternative<CodeCallback>(r.request));
  EXPECT_EQ(std::get<CodeCallback>(r.request).state.view(), kSocketState);

  // The peer going away drops the connection.
  Client d(port);
  TryAccept b = try_accept(*listener);
  ASSERT_EQ(b.kind, TryAccept::Kind::Connection);
  CallbackConnection gone(std::move(b.connection), 0);
  d.close();
  EXPECT_EQ(read_callback_connection(gone, port).kind, ConnectionRead::Kind::Dropped);
}

TEST(ReadCallbackConnection, NeverHoldsMoreThanTheLimit) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  const std::uint16_t port = listener->port();
  Client c(port);
  TryAccept a = try_accept(*listener);
  CallbackConnection conn(std::move(a.connection), 0);
  // One head that never ends, sent in full beyond the limit.
  c.send_text("GET /callback HTTP/1.1\r\nX: " + std::string(9000, 'a'));
  ConnectionRead r;
  int reads = 0;
  do {
    r = read_callback_connection(conn, port);
    ++reads;
  } while (r.kind == ConnectionRead::Kind::Incomplete && reads < 20);
  ASSERT_EQ(r.kind, ConnectionRead::Kind::Complete);
  EXPECT_EQ(reads, 8);
  EXPECT_EQ(conn.bytes.size(), kCallbackRequestLimit);
  ASSERT_TRUE(std::holds_alternative<RejectedRequest>(r.request));
  EXPECT_EQ(std::get<RejectedRequest>(r.request).page, CallbackPage::BadRequest);
}

TEST(SendCallbackPage, WritesThePageAndCloses) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  Client c(listener->port());
  TryAccept a = try_accept(*listener);
  send_callback_page(std::move(a.connection), CallbackPage::Cancelled, true);
  EXPECT_EQ(c.read_all(), callback_page_text(CallbackPage::Cancelled, true));

  // A browser that already left: the reset has been seen, so the write fails with
  // EPIPE, which without MSG_NOSIGNAL raises SIGPIPE and ends this test program.
  Client gone(listener->port());
  TryAccept b = try_accept(*listener);
  gone.reset();
  char byte;
  ASSERT_EQ(::recv(b.connection.fd(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, ECONNRESET);
  send_callback_page(std::move(b.connection), CallbackPage::SignedIn, false);
  send_callback_page(Socket(), CallbackPage::SignedIn, false);
}

TEST(WaitForCallback, TakesTheMatchingCallbackAndClosesTheListener) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  const std::uint16_t port = listener->port();
  Client icon(port);
  icon.send_text("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  Client foreign(port);
  foreign.send_text(callback_request(port, std::string(43, 'F'), "Accept-Language: fr\r\n"));
  Client browser(port);
  browser.send_text(callback_request(port));
  Client idle(port);
  FakeHooks hooks;
  auto result = wait_for_callback(*listener, hooks);
  ASSERT_EQ(result.end, CallbackWaitResult::End::Delivered);
  EXPECT_EQ(result.bad_requests, 2);
  ASSERT_TRUE(result.callback.has_value());
  ASSERT_TRUE(std::holds_alternative<CodeCallback>(*result.callback));
  EXPECT_EQ(std::get<CodeCallback>(*result.callback).code.view(), std::string(43, 'c'));
  EXPECT_TRUE(listener->is_closed());
  EXPECT_EQ(icon.read_all(), callback_page_text(CallbackPage::NotFound, false));
  EXPECT_EQ(foreign.read_all(), callback_page_text(CallbackPage::NotThisApp, true));
  // The answer to the matching callback is the caller's; other connections are gone.
  EXPECT_TRUE(browser.still_open());
  send_callback_page(std::move(result.connection), CallbackPage::SignedIn, false);
  EXPECT_EQ(browser.read_all(), callback_page_text(CallbackPage::SignedIn, false));
  EXPECT_EQ(idle.read_all(), "");
}

TEST(WaitForCallback, TheFirstMatchingCallbackOfAPassWins) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  const std::uint16_t port = listener->port();
  Client first(port);
  Client second(port);
  // Both connections are open before either sends: they complete in the same pass.
  FakeHooks hooks;
  hooks.on_pass = [&](std::int64_t) {
    if (hooks.passes == 3) {
      first.send_text(callback_request(port));
      second.send_text(callback_request(port));
    }
    return true;
  };
  auto result = wait_for_callback(*listener, hooks);
  ASSERT_EQ(result.end, CallbackWaitResult::End::Delivered);
  EXPECT_EQ(result.bad_requests, 0);
  EXPECT_TRUE(first.still_open());
  EXPECT_EQ(second.read_all(), "");
}

TEST(WaitForCallback, BoundsSlowAndIdleConnections) {
  struct Case {
    const char* name;
    std::string sent;  // what the connection sends, and then nothing more
    int bad;
  };
  const Case cases[] = {
      {"sends nothing", "", 0},
      {"sends part of a head and stalls", "GET /callback?state=", 1},
      {"sends one byte", "G", 1},
  };
  for (const Case& c : cases) {
    auto listener = open_listener();
    ASSERT_NE(listener, nullptr);
    Client slow(listener->port());
    if (!c.sent.empty()) slow.send_text(c.sent);
    FakeHooks hooks;
    std::int64_t start = hooks.now;
    std::int64_t dropped_at = -1;
    hooks.on_pass = [&](std::int64_t now) {
      if (dropped_at < 0 && slow.closed_silently()) dropped_at = now;
      return now < start + 8000;
    };
    auto result = wait_for_callback(*listener, hooks);
    EXPECT_EQ(result.end, CallbackWaitResult::End::Stopped) << c.name;
    EXPECT_EQ(result.bad_requests, c.bad) << c.name;
    // Dropped 5 s after it was accepted, not before, and without an answer.
    EXPECT_GE(dropped_at, start + 5000) << c.name;
    EXPECT_LE(dropped_at, start + 5100) << c.name;
    EXPECT_FALSE(listener->is_closed()) << c.name;
  }
}

TEST(WaitForCallback, KeepsAtMostFourConnections) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<Client>(listener->port()));
  FakeHooks hooks;
  bool checked = false;
  hooks.on_pass = [&](std::int64_t) {
    if (hooks.passes == 7) {
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(clients[static_cast<std::size_t>(i)]->still_open()) << i;
      EXPECT_TRUE(clients[4]->closed_silently());
      checked = true;
      return false;
    }
    return true;
  };
  auto result = wait_for_callback(*listener, hooks);
  EXPECT_TRUE(checked);
  EXPECT_EQ(result.end, CallbackWaitResult::End::Stopped);
}

TEST(WaitForCallback, AnswersAnOversizedRequestInEnglish) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  Client big(listener->port());
  std::string head = "GET /callback HTTP/1.1\r\nAccept-Language: fr\r\nX: ";
  big.send_text(head + std::string(kCallbackRequestLimit - head.size(), 'a'));
  FakeHooks hooks;
  hooks.on_pass = [&](std::int64_t) { return hooks.passes < 30; };
  auto result = wait_for_callback(*listener, hooks);
  EXPECT_EQ(result.end, CallbackWaitResult::End::Stopped);
  EXPECT_EQ(result.bad_requests, 1);
  EXPECT_EQ(big.read_all(), callback_page_text(CallbackPage::BadRequest, false));
}

TEST(WaitForCallback, GivesUpAtTwentyBadRequests) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  const std::uint16_t port = listener->port();
  std::vector<std::unique_ptr<Client>> clients;
  FakeHooks hooks;
  // One bad request per pass: a POST to the callback path.
  hooks.on_pass = [&](std::int64_t) {
    if (clients.size() < 25) {
      clients.push_back(std::make_unique<Client>(port));
      clients.back()->send_text("POST /callback HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    }
    return true;
  };
  auto result = wait_for_callback(*listener, hooks);
  EXPECT_EQ(result.end, CallbackWaitResult::End::TooManyBadRequests);
  EXPECT_EQ(result.bad_requests, 20);
  EXPECT_TRUE(listener->is_closed());
  EXPECT_EQ(clients[0]->read_all(), callback_page_text(CallbackPage::BadRequest, false));
}

TEST(WaitForCallback, EndsWhenTheWaitIsCancelledOrTheListenerCloses) {
  auto listener = open_listener();
  ASSERT_NE(listener, nullptr);
  FakeHooks hooks;
  hooks.on_pass = [&](std::int64_t) { return hooks.passes < 3; };
  EXPECT_EQ(wait_for_callback(*listener, hooks).end, CallbackWaitResult::End::Stopped);
  EXPECT_EQ(hooks.pauses, 2);

  FakeHooks closing;
  closing.on_pass = [&](std::int64_t) {
    if (closing.passes == 4) close_listener(*listener);
    return true;
  };
  EXPECT_EQ(wait_for_callback(*listener, closing).end, CallbackWaitResult::End::ListenerClosed);
}

}  // namespace
}  // namespace brenmar
