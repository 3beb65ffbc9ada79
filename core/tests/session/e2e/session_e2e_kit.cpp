/*
 * Runs the session code against a real local HTTPS service while the test keeps hold of the clock,
 * the token store and the outgoing requests. One service is started for the whole process, and
 * each store is built from its addresses, certificate and trust keys. A store is signed in either
 * by restoring a token the service issued or by playing the browser: open the sign-in link, take
 * the redirect and deliver it to the loopback listener, which runs on its own thread meanwhile.
 * Because the service is shared, its control and request log carry over until somebody clears
 * them.
 */
#include "session_e2e_kit.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "signed_documents/trust_keys.h"

namespace brenmar::testing {

TestService& shared_service() {
  // A local static starts the service on the first call and only once, even if several threads get
  // here together. It is released when the process exits.
  static std::unique_ptr<TestService> service = [] {
    TestService::Options options;
    options.idle_timeout = std::chrono::seconds(300);
    std::string why;
    auto started = TestService::start(options, &why);
    if (!started) {
      ADD_FAILURE() << "the test service did not start: " << why;
      // The function returns a reference, so without a service there is nothing it could return
      // and the run has to stop.
      std::abort();
    }
    return started;
  }();
  return *service;
}

// The offset is read on every call, so a test can shift the time of a store that is already
// running.
std::int64_t OffsetClock::now_ms() const {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return static_cast<std::int64_t>(now) + offset_.load();
}

// The hook gets a copy it may change, since the request itself is const. The caller's request
// stays as it was, and the changed copy is what goes out.
ServiceRequest HookTransport::copy_of(const ServiceRequest& request) const {
  ServiceRequest copy = request;
  if (before) before(copy);
  return copy;
}

TransportResult HookTransport::send(const ServiceRequest& request) const {
  return inner_->send(copy_of(request));
}

TransportResult HookTransport::download(const ServiceRequest& request, DownloadSink& sink) const {
  return inner_->download(copy_of(request), sink);
}

// The hook can see and change the request but not the body, which is passed on as it is.
TransportResult HookTransport::upload(const ServiceRequest& request, std::span<const std::uint8_t> body) const {
  return inner_->upload(copy_of(request), body);
}

ServiceEnvironment service_environment() {
  const TestServiceInfo& info = shared_service().info();
  return {info.identity_base, info.client_id, info.api_base};
}

TrustKeys service_trust_keys() {
  auto keys = load_trust_keys(shared_service().info().trust_keys, Environment::Production);
  EXPECT_TRUE(keys.has_value());
  // The failure is recorded above, and empty keys let the test carry on to its own checks instead
  // of reading a missing value.
  return keys ? *keys : TrustKeys{};
}

E2eStore make_e2e_store(HttpAgentsOptions options, bool with_test_ca) {
  // With the flag off, the caller's ca_file stays as given, so a test can try a client that was
  // not told about the service's certificate.
  if (with_test_ca) options.ca_file = shared_service().info().ca_file.string();
  auto agents = build_http_agents(service_environment(), "BrenmarUI/0.1.0 (production)", options);
  auto hook = std::make_unique<HookTransport>(std::move(agents));
  auto tokens = std::make_unique<FakeTokenStore>();
  auto clock = std::make_unique<OffsetClock>();
  E2eStore e;
  // The plain pointers are taken before the parts move into the store. Moving a unique_ptr leaves
  // its object where it is, so they also stay valid when the E2eStore is returned, but only for as
  // long as the store lives.
  e.transport = hook.get();
  e.tokens = tokens.get();
  e.clock = clock.get();
  SessionParts parts;
  parts.trust_keys = service_trust_keys();
  parts.environment = service_environment();
  parts.transport = std::move(hook);
  parts.token_store = std::move(tokens);
  parts.clock = std::move(clock);
  parts.version = "0.1.0";
  e.store = std::make_unique<SessionStore>(std::move(parts));
  return e;
}

namespace {

std::size_t on_header(char*, std::size_t size, std::size_t count, void*) {
  // libcurl treats any count other than the one it passed as an error and ends the transfer, so
  // ignored headers must still be reported as taken.
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  // libcurl may deliver a body in several pieces, so each one is appended.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

// Makes one GET as a browser would. If the transfer fails, the status and the location keep their
// initial values, so callers see a failure there and not through an exception.
HttpsAnswer browser_get(const std::string& address) {
  HttpsAnswer answer;
  CURL* h = curl_easy_init();
  if (h == nullptr) return answer;
  const std::string ca = shared_service().info().ca_file.string();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  // An empty proxy keeps libcurl from using one named in the environment, which could not reach
  // the local service.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // The redirect is the result wanted here: it leads to the loopback callback, which the test
  // delivers itself.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10'000L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  if (curl_easy_perform(h) == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    char* location = nullptr;
    // libcurl gives the address it would have followed. The text belongs to the handle, so it is
    // copied before the cleanup.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
      answer.location = location;
    }
  }
  curl_easy_cleanup(h);
  return answer;
}

// Returns the first match just as it is written, without percent-decoding. For
// "/callback?code=a&state=b" and "state", the pair "code=a" is passed over and "b" is returned. A
// missing name and an empty value both give an empty string.
std::string query_value(std::string_view address, std::string_view name) {
  const std::size_t q = address.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = address.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // Comparing with the "=" included keeps "state" from matching a longer name such as "state2".
    if (pair.starts_with(std::string(name) + "=")) return std::string(pair.substr(name.size() + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

// Sends raw bytes, so a test can also send requests that an HTTP client would not produce, and
// returns everything received until the other side closes. A text in angle brackets marks an
// exchange that did not connect or did not end.
std::string loopback_exchange(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "<no socket>";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "<refused>";
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return, where SIGPIPE would end the whole test program.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // The 15 seconds apply to each wait and not to the whole exchange. On a timeout the marker
    // follows whatever has arrived so far.
    if (::poll(&p, 1, 15'000) <= 0) {
      out += "<no end>";
      break;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Each extra header must bring its own line ending. The last one added here then forms the empty
// line that ends the request.
std::string loopback_request(std::uint16_t port, std::string_view target, std::string_view extra_headers) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         std::string(extra_headers) + "\r\n";
}

// Cuts off the scheme, host and port and keeps the query, which is the form a request line needs.
// Without a callback in the address the result is empty.
std::string callback_target(std::string_view location) {
  const std::size_t at = location.find("/callback");
  return at == std::string_view::npos ? std::string() : std::string(location.substr(at));
}

// The thread has its own copies of the listener and the generation, but only a reference to the
// store, which must therefore outlive this object.
SignInWait::SignInWait(SessionStore& store, const SignInStarted& started)
    : thread_([this, &store, listener = started.listener, generation = started.generation] {
        result_ = run_sign_in_listener(store, listener, generation);
      }) {}

SignInWait::~SignInWait() {
  // Destroying a thread that was not joined would terminate the program, so the destructor waits
  // for the listener to finish even if no one asked for the result.
  result();
}

// The result is read only after the join, so the thread has finished writing it. Later calls skip
// the join, which is allowed only once, and return the same value.
bool SignInWait::result() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  return result_;
}

}  // namespace brenmar::testing

#include "session/account.h"

namespace brenmar::testing {

// The short way to a confirmed session: the token is put into the token store and restored as at
// start-up, with no browser involved. Any name other than "admin" gets the user's token.
E2eStore signed_in_store(std::string_view account) {
  E2eStore e = make_e2e_store();
  const TestServiceInfo& info = shared_service().info();
  e.tokens->secret = account == "admin" ? info.admin_token : info.user_token;
  restore_session(*e.store);
  EXPECT_EQ(e.store->session_snapshot().state, SignInState::Confirmed) << account;
  return e;
}

}  // namespace brenmar::testing

namespace brenmar::testing {

E2eStore browser_signed_in_store(std::string_view account) {
  // The service decides who signs in through the browser, so the account has to be chosen before
  // the link is opened. This replaces control a test has set, and the clearing at the end removes
  // it too.
  shared_service().set_control(account == "admin" ? R"({"authorize":{"account":"admin"}})" : "{}");
  E2eStore e = make_e2e_store();
  RecordingOpener opener;
  auto started = start_sign_in(*e.store, opener);
  EXPECT_TRUE(started);
  if (!started) return e;
  // The listener must be running before the callback is delivered, because the exchange below
  // waits for its answer.
  SignInWait wait(*e.store, *started);
  HttpsAnswer at_identity = browser_get(opener.links().at(0));
  const std::uint16_t port = started->listener->port();
  loopback_exchange(port, loopback_request(port, callback_target(at_identity.location)));
  // Asking for the result joins the thread, so the sign-in is complete before the store is handed
  // to the test.
  EXPECT_TRUE(wait.result());
  shared_service().clear_control();
  return e;
}

}  // namespace brenmar::testing
