// What the session's end-to-end tests share: the local test service (one per test
// binary), session stores over the real transport, a browser played by the test, a
// transport wrapper that lets a test act while a request is on its way, and a clock
// the test can move.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../session_fakes.h"
#include "http/http_agents.h"
#include "session/session_store.h"
#include "session/sign_in.h"
#include "testing/service_fixture.h"

namespace brenmar::testing {

// The service for the whole binary; started on first use, stopped at exit.
TestService& shared_service();

// The real time plus an offset the test sets.
class OffsetClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  void advance(std::int64_t ms) { offset_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

// Runs `before` ahead of every exchange it passes on.
class HookTransport final : public ServiceTransport {
 public:
  explicit HookTransport(std::unique_ptr<ServiceTransport> inner) : inner_(std::move(inner)) {}
  // May replace the request (to play a fault) or act on the session meanwhile.
  std::function<void(ServiceRequest&)> before;

  TransportResult send(const ServiceRequest& request) const override;
  TransportResult download(const ServiceRequest& request, DownloadSink& sink) const override;
  TransportResult upload(const ServiceRequest& request, std::span<const std::uint8_t> body) const override;

 private:
  ServiceRequest copy_of(const ServiceRequest& request) const;
  std::unique_ptr<ServiceTransport> inner_;
};

// A store over the test service: the service's trust keys, the real transport with
// the test CA (wrapped in a HookTransport), a fake token store and an OffsetClock.
struct E2eStore {
  std::unique_ptr<SessionStore> store;
  HookTransport* transport = nullptr;
  FakeTokenStore* tokens = nullptr;
  OffsetClock* clock = nullptr;
};
ServiceEnvironment service_environment();
TrustKeys service_trust_keys();
E2eStore make_e2e_store(HttpAgentsOptions options = {}, bool with_test_ca = true);

// The browser played by the test.
struct HttpsAnswer {
  long status = 0;
  std::string location;
  std::string body;
};
// A GET over HTTPS with the test CA, following no redirect.
HttpsAnswer browser_get(const std::string& address);

// The query value of `name` in an address (as it stands, without decoding).
std::string query_value(std::string_view address, std::string_view name);

// Sends `request` to the loopback listener on `port` and reads the answer until the
// listener closes the connection; "<no end>" is appended when it never does.
std::string loopback_exchange(std::uint16_t port, std::string_view request);

// "GET <target> HTTP/1.1" with Host 127.0.0.1:<port> and the extra header lines.
std::string loopback_request(std::uint16_t port, std::string_view target, std::string_view extra_headers = "");

// The target of the callback address that the identity host redirected to.
std::string callback_target(std::string_view location);

// A sign-in waiting on its own thread, as the program runs it.
class SignInWait {
 public:
  SignInWait(SessionStore& store, const SignInStarted& started);
  ~SignInWait();
  // Waits for the loop to end and gives its result.
  bool result();

 private:
  std::thread thread_;
  bool result_ = false;
  bool joined_ = false;
};

}  // namespace brenmar::testing

namespace brenmar::testing {

// A store signed in as the service's plain ("user") or admin ("admin") account, the
// way a start-up restore does it.
E2eStore signed_in_store(std::string_view account);

}  // namespace brenmar::testing

namespace brenmar::testing {

// A store signed in through the browser with a new token of its own, which a test may
// revoke. Leaves the service's control empty.
E2eStore browser_signed_in_store(std::string_view account);

}  // namespace brenmar::testing
