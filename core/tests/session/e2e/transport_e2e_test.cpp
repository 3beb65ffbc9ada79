// The session's road to the service over the real transport: caps hold at their
// boundaries, redirects are not followed, proxies in the environment are not used, and
// a build without the test CA trusts nothing of the test service. (What the transport
// refuses before sending is tested with the transport itself.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "session/account.h"
#include "session_e2e_kit.h"

namespace brenmar {
namespace {

using testing::E2eStore;
using testing::logged_text;
using testing::make_e2e_store;
using testing::shared_service;

// Clears the shared service before each test, so rules and logged requests of one test do not
// reach the next. Tests then set rules through control(), send requests through a store and read
// log() to see what really arrived at the service.
class SessionTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_service().clear_control();
    shared_service().clear_requests();
  }
  void control(std::string_view json) { shared_service().set_control(json); }
  std::vector<JsonValue> log() const { return shared_service().requests(); }
  const testing::TestServiceInfo& info() const { return shared_service().info(); }
};

// Keeps what a download hands over.
class StringSink final : public ByteSink {
 public:
  // Counts the bytes and drops them, since the tests compare sizes and not content. It reports
  // success each time, so a failed download cannot be the sink's doing.
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    bytes += chunk.size();
    return {};
  }
  std::uint64_t bytes = 0;
};

TEST_F(SessionTransportTest, CapsHoldAtTheirBoundaries) {
  E2eStore e = testing::signed_in_store("user");
  struct Case {
    const char* name;
    bool download;
    std::uint64_t size;
    std::uint64_t cap;
    std::string_view code;  // empty: the answer comes through
  };
  // Each pair sits on both sides of a cap: 4,096 bytes pass a cap of 4,096 and 4,097 do not. The
  // two roads report it differently, a plain request as "verification_failed" and a download as
  // "download_too_large".
  const Case cases[] = {
      {"an answer of the cap", false, 4096, 4096, ""},
      {"an answer one over", false, 4097, 4096, "verification_failed"},
      {"a download of the cap", true, 300'000, 300'000, ""},
      {"a download one over", true, 300'001, 300'000, "download_too_large"},
  };
  for (const Case& c : cases) {
    // A chunked answer does not announce its length, so the cap has to hold by counting what
    // arrives. Without chunks the size can be known from the headers.
    for (bool chunked : {false, true}) {
      control(R"({"rules":[{"path":"/v1/blob","status":200,"bodySize":)" + std::to_string(c.size) +
              (chunked ? R"(,"chunked":true)" : "") + "}]}");
      StringSink sink;
      auto got =
          c.download ? e.store->service_download("/v1/blob", sink, c.cap, {}) : e.store->service_get("/v1/blob", c.cap);
      // Holds for failed downloads too: the sink must not receive a byte beyond the cap before the
      // error is noticed.
      EXPECT_LE(sink.bytes, c.cap) << c.name;
      if (c.code.empty()) {
        ASSERT_TRUE(got) << c.name << chunked;
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(c.download ? sink.bytes : got->body.size(), c.size) << c.name << chunked;
      } else {
        ASSERT_FALSE(got) << c.name << chunked;
        EXPECT_EQ(got.error().code(), c.code) << c.name << chunked;
      }
      // An answer over its cap is an error of that one request and must not cost the user the
      // session.
      EXPECT_EQ(e.store->session_snapshot().state, SignInState::Confirmed) << c.name;
    }
  }
}

TEST_F(SessionTransportTest, RedirectsAreAnswersThatAreNotFollowed) {
  E2eStore e = testing::signed_in_store("user");
  // Drops the account request that the restore made, so the two requests below are the whole log.
  shared_service().clear_requests();
  // The redirect points to a path that the same service would answer, so a transport that followed
  // it would get a 200 and leave "/v1/me" in the log.
  control(R"({"rules":[{"path":"/v1/curseforge/names","status":302,"body":"","location":")" + info().api_base +
          R"(/v1/me"}]})");
  auto got = e.store->service_get("/v1/curseforge/names", 65'536);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 302);
  StringSink sink;
  auto downloaded = e.store->service_download("/v1/curseforge/names", sink, 65'536, {});
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->status, 302);
  EXPECT_EQ(sink.bytes, 0u);
  auto sent = log();
  ASSERT_EQ(sent.size(), 2u);
  for (const JsonValue& r : sent) EXPECT_EQ(logged_text(r, "path"), "/v1/curseforge/names");
}

// A loopback port that is bound but never listens: nothing can connect to it.
class DeadPort {
 public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which asks the system for any free one; getsockname then tells which it
    // was. The socket is kept open so that no other program can take the port during the test.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(SessionTransportTest, ProxiesNamedInTheEnvironmentAreNotUsed) {
  DeadPort dead;
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "http_proxy"};
  // Set before the store is made, so its restore runs under them as well. The no_proxy names are
  // removed because they could exempt the service's host and let the test pass for the wrong
  // reason.
  for (const char* name : names) ::setenv(name, dead.address().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  E2eStore e = testing::signed_in_store("user");
  auto got = e.store->service_get("/v1/me", 65'536);
  // Must come before the assertions: a failed ASSERT leaves the test at once, and the dead proxy
  // would stay in the environment of later tests.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_TRUE(got) << got.error().code();
  EXPECT_EQ(got->status, 200);
  std::size_t reached = 0;
  for (const JsonValue& r : log()) reached += logged_text(r, "path") == "/v1/me";
  EXPECT_EQ(reached, 2u) << "the restore's account fetch and the request both reached the service";
}

TEST_F(SessionTransportTest, TheReleaseConfigurationRefusesTheTestCertificate) {
  // Without the test CA the transport trusts only the system's roots.
  E2eStore e = make_e2e_store({}, false);
  e.tokens->secret = info().user_token;
  // The token is a good one, so the restore can fail only on the connection. That shows as an
  // unreachable account and not as a signed-out session.
  restore_session(*e.store);
  EXPECT_EQ(e.store->session_snapshot().state, SignInState::AccountUnreachable);
  EXPECT_EQ(e.store->session_snapshot().notice->code(), "catalog_unreachable");
  // The restore did not confirm the session. This lets the next request be judged by the transport
  // and not by the session's state.
  testing::confirm(*e.store);
  auto got = e.store->service_get("/v1/me", 65'536);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "catalog_unreachable");
  // The certificate is checked during the TLS handshake, before any HTTP request is sent, so the
  // service has nothing to log.
  EXPECT_TRUE(log().empty());
}

TEST_F(SessionTransportTest, CertificatesOfAnotherNameOrAnUnknownCaAreRefused) {
  for (const char* cert : {"wrong_host", "untrusted", "expired"}) {
    // Set before the store exists: the certificate applies to new connections.
    control(std::string(R"({"cert":")") + cert + "\"}");
    E2eStore e = make_e2e_store();
    // Placed by hand because a restore could not confirm the account over a connection that is
    // refused.
    testing::put_session(*e.store, SignInState::Confirmed, info().user_token, testing::plain_account());
    StringSink sink;
    auto got = e.store->service_get("/v1/me", 65'536);
    auto downloaded = e.store->service_download("/v1/plan/files/x", sink, 65'536, {});
    ASSERT_FALSE(got) << cert;
    EXPECT_EQ(got.error().code(), "catalog_unreachable") << cert;
    ASSERT_FALSE(downloaded) << cert;
    EXPECT_EQ(downloaded.error().code(), "catalog_unreachable") << cert;
    // An empty log shows that the bearer token did not leave the program on a connection whose
    // certificate was refused.
    EXPECT_TRUE(log().empty()) << cert;
    shared_service().clear_control();
  }
}

}  // namespace
}  // namespace brenmar
