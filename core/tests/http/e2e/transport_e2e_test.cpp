// The transport against the local test service over real HTTPS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hash/sha256.h"
#include "http/http_agents.h"
#include "json/json_reader.h"
#include "session/service_request.h"
#include "testing/service_fixture.h"

namespace brenmar {
namespace {

using testing::logged_header;
using testing::logged_header_count;
using testing::logged_text;

// Given to each transport built here and compared letter for letter with the User-Agent header in
// the service's log.
constexpr std::string_view kUserAgent = "BrenmarUI/0.1.0 (test)";

// Collects what a download hands over; refuses once it holds `refuse_after` bytes.
class MemorySink final : public ByteSink {
 public:
  // The default limit is the largest 64-bit value, so a sink made without an argument takes
  // whatever the download delivers.
  explicit MemorySink(std::uint64_t refuse_after = UINT64_MAX) : refuse_after_(refuse_after) {}
  // A chunk is taken whole or not at all, so `bytes` never grows past the limit. With a limit of
  // 100,000 and 90,000 bytes held, a chunk of 16,384 would make 106,384: it is refused and the
  // sink stays at 90,000.
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    if (bytes.size() + chunk.size() > refuse_after_) return std::unexpected(IoError::other("full"));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    ++pieces;
    return {};
  }
  std::string bytes;
  int pieces = 0;

 private:
  std::uint64_t refuse_after_;
};

// A TCP port on 127.0.0.1 that is bound but never listened on: connections to it are
// refused. With `listen`, connections queue unanswered and pending() tells whether any
// arrived.
class LocalPort {
 public:
  // The socket stays bound for the object's whole life, so the kernel gives the port to no one
  // else while a test counts on it being refused or silent.
  explicit LocalPort(bool listen_on_it) {
    // Non-blocking mode lets pending() return at once when nobody has connected; a blocking accept
    // would hang the test there.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, which asks the kernel for a free one. Tests can
    // then run side by side without agreeing on port numbers.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listen_on_it) ::listen(fd_, 8);
    // The port the kernel chose is known only after the bind, so it is read back from the socket.
    // It arrives in network byte order and is converted below.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LocalPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Takes one waiting connection off the queue and closes it, so a second call reports only
  // further connections. A failed accept counts as none, which is also the result on a port that
  // is not listening.
  bool pending() const {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    ::close(c);
    return true;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Sets environment variables (null: unset) for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // Each old value is saved before its variable is changed. Names should be distinct: values go
  // back in list order, so a name given twice would end up with the first of its test values.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied into a string at once, since the pointer from getenv may stop
      // being valid when the variable is set. An empty optional stands for a variable that was not
      // set, which differs from one set to an empty text.
      saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }
  // A copy would put the old values back a second time, perhaps in the middle of another test, so
  // copying is ruled out.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void set(const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Shared ground for the transport tests. A test tells the service how to behave with control(),
// makes requests through agents(), and then reads from requests() what really arrived. Nothing
// here builds a transport in advance, because many tests must set the service or the environment
// first.
class TransportTest : public testing::ServiceSuite {
 protected:
  const testing::TestServiceInfo& info() const { return service_->info(); }
  ServiceEnvironment environment() const { return {info().identity_base, info().client_id, info().api_base}; }
  // Other options, such as shorter time-outs, are kept, but ca_file is always overwritten with the
  // test CA. A test that needs a transport without that CA has to call build_http_agents itself.
  std::unique_ptr<HttpAgents> agents(HttpAgentsOptions options = {}) const {
    options.ca_file = info().ca_file.string();
    return build_http_agents(environment(), kUserAgent, options);
  }
  // A valid GET with the plain user's token and, unless told otherwise, a cap of 1 MiB. Tests
  // change single fields of the result, for instance the kind for an upload. No time-out is set,
  // so the agent's own one applies.
  ServiceRequest api_get(std::string_view path, std::uint64_t cap = 1 << 20) const {
    ServiceRequest r;
    r.address = info().api_base + std::string(path);
    r.bearer_token = info().user_token;
    r.response_cap = cap;
    r.host = ServiceHost::Api;
    r.kind = RequestKind::Get;
    return r;
  }
  void control(std::string_view json) const { service_->set_control(json); }
  std::vector<JsonValue> requests() const { return service_->requests(); }
};

// The positions of the named headers among a logged request's headers (any letter
// case), in the order asked; -1 for a missing one.
std::vector<int> header_positions(const JsonValue& request, std::initializer_list<std::string_view> names) {
  std::vector<int> out;
  const JsonArray& headers = *json_member(request, "headers")->as_array();
  // One position is pushed for each name asked, found or not, so callers can index the result in
  // the order of their own list.
  for (std::string_view name : names) {
    int found = -1;
    // The search ends at the first match; a header sent twice reports its earlier place.
    for (std::size_t i = 0; i < headers.size() && found < 0; ++i) {
      std::string h = *(*headers[i].as_array())[0].as_string();
      // The logged name is lowered but the asked one is not, so callers must pass lower-case
      // names. The cast to unsigned char matters because tolower is undefined for negative values.
      for (char& ch : h) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (h == name) found = static_cast<int>(i);
    }
    out.push_back(found);
  }
  return out;
}

// Builds a control with one rule. The path "/v1/me" with the members "status":204 gives
// {"rules":[{"path":"/v1/me","status":204}]}. Nothing is escaped, and the members must not be
// empty or the comma before them would break the JSON.
std::string rule(std::string_view path, std::string_view members) {
  return "{\"rules\":[{\"path\":\"" + std::string(path) + "\"," + std::string(members) + "}]}";
}

TEST_F(TransportTest, SendsExactRequestLinesAndHeaders) {
  auto t = agents();
  // One row is a request as the caller describes it and the request line and headers that must
  // come out on the wire.
  struct Case {
    const char* name;
    ServiceHost host;
    RequestKind kind;
    const char* path;
    // Null leaves the request's body unset. The service must then log an empty body, also for a
    // POST.
    const char* body;
    bool token;
    const char* request_line;
    const char* content_type;  // empty: none expected
  };
  const Case cases[] = {
      {"api get", ServiceHost::Api, RequestKind::Get, "/v1/me", nullptr, true, "GET /v1/me HTTP/1.1", ""},
      {"api get with query", ServiceHost::Api, RequestKind::Get, "/v1/addons?channel=stable", nullptr, true,
       "GET /v1/addons?channel=stable HTTP/1.1", ""},
      {"form post", ServiceHost::Api, RequestKind::PostForm, "/v1/curseforge/fingerprints", "values=1,2", true,
       "POST /v1/curseforge/fingerprints HTTP/1.1", "application/x-www-form-urlencoded"},
      {"form post, empty body", ServiceHost::Api, RequestKind::PostForm, "/v1/curseforge/fingerprints", nullptr, true,
       "POST /v1/curseforge/fingerprints HTTP/1.1", "application/x-www-form-urlencoded"},
      {"json post", ServiceHost::Api, RequestKind::PostJson, "/v1/admin/publish/retail/pack",
       "{\"number\":1,\"pack\":{}}", true, "POST /v1/admin/publish/retail/pack HTTP/1.1", "application/json"},
      {"json put", ServiceHost::Api, RequestKind::PutJson, "/v1/admin/channels/retail/stable", "{\"release\":1}", true,
       "PUT /v1/admin/channels/retail/stable HTTP/1.1", "application/json"},
      {"identity form", ServiceHost::Identity, RequestKind::PostForm, "/oauth/revoke",
       "token=x&token_type_hint=access_token&client_id=brenmar-ui", false, "POST /oauth/revoke HTTP/1.1",
       "application/x-www-form-urlencoded"},
      {"identity get", ServiceHost::Identity, RequestKind::Get, "/oauth/authorize?x=1", nullptr, false,
       "GET /oauth/authorize?x=1 HTTP/1.1", ""},
  };
  for (const Case& c : cases) {
    // The log is emptied for each row so that the check for exactly one entry also catches a
    // request sent twice.
    service_->clear_requests();
    ServiceRequest r;
    r.address = (c.host == ServiceHost::Api ? info().api_base : info().identity_base) + c.path;
    if (c.body != nullptr) r.body = secret_bytes_of(c.body);
    // The admin token serves all rows with a token, since some of them use admin routes.
    if (c.token) r.bearer_token = info().admin_token;
    r.response_cap = 1 << 20;
    r.host = c.host;
    r.kind = c.kind;
    auto answer = t->send(r);
    // Only the arrival of an answer matters. The status is left out because the subject is what
    // was sent, not what the service thought of it.
    ASSERT_TRUE(answer) << c.name;
    auto log = requests();
    ASSERT_EQ(log.size(), 1u) << c.name;
    const JsonValue& got = log[0];
    EXPECT_EQ(logged_text(got, "requestLine"), c.request_line) << c.name;
    EXPECT_EQ(logged_header(got, "Accept"), "application/json") << c.name;
    EXPECT_EQ(logged_header_count(got, "Accept"), 1u) << c.name;
    EXPECT_EQ(logged_header(got, "Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(logged_header(got, "Authorization"), c.token ? "Bearer " + info().admin_token : "") << c.name;
    EXPECT_EQ(logged_header(got, "User-Agent"), kUserAgent) << c.name;
    // The two hosts differ only in their port, so the port in this header shows which of them the
    // request was meant for.
    EXPECT_EQ(logged_header(got, "Host"),
              "127.0.0.1:" + std::to_string(c.host == ServiceHost::Api ? info().api_port : info().identity_port))
        << c.name;
    // libcurl can add "Expect: 100-continue" to a request with a body on its own, which would cost
    // a wait for servers that do not reply to it.
    EXPECT_EQ(logged_header_count(got, "Expect"), 0u) << c.name;
    // Without this header the service is not invited to compress, so sizes and caps refer to the
    // same bytes the service sent.
    EXPECT_EQ(logged_header_count(got, "Accept-Encoding"), 0u) << c.name;
    EXPECT_EQ(logged_text(got, "body"), c.body != nullptr ? c.body : "") << c.name;
    // Accept, then Content-Type, then Authorization.
    auto at = header_positions(got, {"accept", "content-type", "authorization"});
    if (*c.content_type != '\0') {
      EXPECT_LT(at[0], at[1]) << c.name;
    }
    if (c.token) {
      // A request without a body type has -1 for Content-Type, and the maximum then falls back to
      // the place of Accept. With Accept at 2 and no Content-Type, Authorization must come after
      // 2.
      EXPECT_LT(std::max(at[0], at[1]), at[2]) << c.name;
    }
    if (c.kind != RequestKind::Get) {
      // A POST without a body must still declare a length of 0; leaving the header out would not
      // pass.
      EXPECT_EQ(logged_header(got, "Content-Length"), std::to_string(c.body ? std::string_view(c.body).size() : 0))
          << c.name;
    }
  }
}

// Every agent speaks HTTP/1.1, also to a server that offers HTTP/2 first.
TEST_F(TransportTest, AgentsSpeakHttp11WhenHttp2IsOffered) {
  // This has to be set before the first exchange, because the HTTP version is agreed during the
  // TLS handshake and a connection that is already open would keep its own.
  control("{\"offerHttp2\":true}");
  auto t = agents();
  ServiceRequest revoke;
  revoke.address = info().identity_base + "/oauth/revoke";
  revoke.body = secret_bytes_of("token=x&token_type_hint=access_token&client_id=brenmar-ui");
  revoke.response_cap = 65536;
  revoke.host = ServiceHost::Identity;
  revoke.kind = RequestKind::PostForm;
  auto revoked = t->send(revoke);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 200);
  auto me = t->send(api_get("/v1/me"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  MemorySink sink;
  auto downloaded = t->download(api_get("/v1/me"), sink);
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->status, 200);
  auto log = requests();
  // Three entries: a send to the identity host, a send to the API host and a download, which runs
  // under its own transfer settings.
  ASSERT_EQ(log.size(), 3u);
  for (const JsonValue& r : log) EXPECT_TRUE(logged_text(r, "requestLine").ends_with(" HTTP/1.1"));
}

TEST_F(TransportTest, DownloadAndUploadSendTheirOwnHeaders) {
  auto t = agents();
  const JsonValue& builds = *json_member(info().ready, "builds");
  const JsonValue& file = *json_member((*builds.as_array())[0], "file");
  std::string sha = *json_member(file, "sha256")->as_string();
  MemorySink sink;
  // The cap of 100 << 20 is 104,857,600 bytes, well above the default of api_get, since this is a
  // whole archive.
  auto r = api_get("/v1/plan/files/" + sha, 100 << 20);
  auto answer = t->download(r, sink);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The bytes of a successful download go to the sink alone, so a caller must not look for them in
  // the answer.
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(answer->content_type, "application/zip");
  // The path names the file by its hash, so hashing what the sink received proves that the stream
  // arrived complete and in order.
  EXPECT_EQ(sha256_hex(sink.bytes), sha);

  // The cap in this request limits the answer to the upload, not the archive that is sent. The
  // kind must be changed to PutZip, because upload refuses other kinds.
  ServiceRequest up = api_get("/v1/admin/upload");
  up.kind = RequestKind::PutZip;
  // The content need not be a real archive; 70,000 equal bytes are enough to compare hashes on
  // both ends.
  const std::string zip(70'000, 'z');
  auto uploaded = t->upload(up, as_bytes(zip));
  ASSERT_TRUE(uploaded);
  auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(logged_text(log[0], "requestLine"), "GET /v1/plan/files/" + sha + " HTTP/1.1");
  // A download accepts JSON next to the binary type, because an error answer on the same route
  // comes as JSON.
  EXPECT_EQ(logged_header(log[0], "Accept"), "application/octet-stream, application/json");
  EXPECT_EQ(logged_header(log[0], "Authorization"), "Bearer " + info().user_token);
  EXPECT_EQ(logged_text(log[1], "requestLine"), "PUT /v1/admin/upload HTTP/1.1");
  EXPECT_EQ(logged_header(log[1], "Accept"), "application/json");
  EXPECT_EQ(logged_header(log[1], "Content-Type"), "application/zip");
  EXPECT_EQ(logged_text(log[1], "bodySha256"), sha256_hex(zip));
}

TEST_F(TransportTest, ExchangesACodeForATokenWithPkce) {
  auto t = agents();
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // base64url(SHA-256(verifier)), the RFC 7636 example.
  const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  const std::string redirect = "http://127.0.0.1:5555/callback";
  ServiceRequest authorize;
  authorize.address = info().identity_base +
                      "/oauth/authorize?response_type=code&client_id=brenmar-ui&state=" + std::string(43, 's') +
                      "&code_challenge=" + challenge + "&code_challenge_method=S256&redirect_uri=" + redirect;
  authorize.response_cap = 65536;
  authorize.host = ServiceHost::Identity;
  auto to_browser = t->send(authorize);
  ASSERT_TRUE(to_browser);
  // The redirect comes back as a plain answer with status 302. The test plays the browser's part
  // and reads the target from the JSON body.
  ASSERT_EQ(to_browser->status, 302);
  auto redirect_doc = json_parse(to_browser->body_text(), 65536, 4);
  ASSERT_TRUE(redirect_doc);
  std::string location = *json_member(*redirect_doc, "redirect")->as_string();
  // "code=" has five characters, so adding 5 moves from the start of the match to the code itself,
  // which is taken as the next 43 characters.
  std::string code = location.substr(location.find("code=") + 5, 43);

  // `code` is captured by reference, so the same function sends the new code once it has been
  // fetched further down.
  auto exchange = [&](std::string_view with_verifier) {
    ServiceRequest r;
    r.address = info().identity_base + "/oauth/token";
    r.body =
        secret_bytes_of("grant_type=authorization_code&code=" + code + "&code_verifier=" + std::string(with_verifier) +
                        "&client_id=brenmar-ui&redirect_uri=" + redirect);
    r.response_cap = 65536;
    r.host = ServiceHost::Identity;
    r.kind = RequestKind::PostForm;
    return t->send(r);
  };
  // A wrong verifier spends nothing the service would accept later: the code is gone.
  auto wrong = exchange(std::string(43, 'v'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(wrong->body_text(), "{\"error\":\"invalid_grant\"}");
  // The right verifier with the same code must fail too. If it passed, a wrong guess would cost
  // nothing and could be repeated.
  auto again = exchange(verifier);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);

  // The same authorization request is sent again to get a fresh code. The challenge is unchanged,
  // so the verifier still fits.
  to_browser = t->send(authorize);
  ASSERT_TRUE(to_browser);
  redirect_doc = json_parse(to_browser->body_text(), 65536, 4);
  location = *json_member(*redirect_doc, "redirect")->as_string();
  code = location.substr(location.find("code=") + 5, 43);
  auto right = exchange(verifier);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  auto token_doc = json_parse(right->body_text(), 65536, 4);
  ASSERT_TRUE(token_doc);
  std::string token = *json_member(*token_doc, "access_token")->as_string();
  EXPECT_EQ(token.size(), 43u);
  ServiceRequest me = api_get("/v1/me");
  // The new token takes the place of the fixture's user token; only then does the 200 show that
  // the exchange gave a working token.
  me.bearer_token = token;
  auto account = t->send(me);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->status, 200);
}

TEST_F(TransportTest, BodiesAreCappedAtTheirExactBoundary) {
  auto t = agents();
  struct Case {
    const char* name;
    // Either empty or a member that ends with its own comma, so both can be put in front of
    // "status" and give valid JSON.
    const char* shape;  // how the service sends the body
    std::uint64_t size;
    std::uint64_t cap;
    bool ok;
  };
  const Case cases[] = {
      {"length equal to the cap", "", 1000, 1000, true},
      {"length one over the cap", "", 1001, 1000, false},
      {"chunked, equal to the cap", "\"chunked\":true,", 100'000, 100'000, true},
      {"chunked, one over the cap", "\"chunked\":true,", 100'001, 100'000, false},
      {"empty body, cap zero", "", 0, 0, true},
      {"one byte, cap zero", "", 1, 0, false},
  };
  for (const Case& c : cases) {
    // The fourth row becomes
    // {"rules":[{"path":"/v1/me","chunked":true,"status":200,"bodySize":100001}]}. A chunked
    // answer declares no length, so there the cap can only be enforced by counting as bytes
    // arrive.
    control(rule("/v1/me", std::string(c.shape) + "\"status\":200,\"bodySize\":" + std::to_string(c.size)));
    auto answer = t->send(api_get("/v1/me", c.cap));
    if (c.ok) {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(answer->body.size(), c.size) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), TransportFailure::TooLarge) << c.name;
    }
  }
  // A declared length over the cap is refused before the body is read: the service
  // sends far fewer bytes than it declares, which would otherwise be a cut body.
  control(rule("/v1/me", "\"status\":200,\"bodySize\":10,\"declaredLength\":1099511627776"));
  // Only 10 bytes are sent, far below the cap of 1000, so counting alone could not give TooLarge.
  // A body cut short is reported as Unreachable, which is how the two cases are told apart.
  auto declared = t->send(api_get("/v1/me", 1000));
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error(), TransportFailure::TooLarge);
  // The cap holds for error statuses too.
  control(rule("/v1/me", "\"status\":503,\"bodySize\":2000"));
  // A caller gets no status here: an error answer of 2000 bytes over a cap of 1000 is a failure
  // and not a 503.
  auto busy = t->send(api_get("/v1/me", 1000));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), TransportFailure::TooLarge);
  // And for the answer to an upload.
  const std::string zip(100, 'z');
  // The archive has 100 bytes in both passes and only the answer's size changes, so the outcome at
  // 1001 is due to the answer.
  for (std::uint64_t size : {1000u, 1001u}) {
    control(rule("/v1/admin/upload", "\"status\":200,\"bodySize\":" + std::to_string(size)));
    ServiceRequest up = api_get("/v1/admin/upload", 1000);
    up.kind = RequestKind::PutZip;
    auto uploaded = t->upload(up, as_bytes(zip));
    if (size == 1000) {
      ASSERT_TRUE(uploaded);
      EXPECT_EQ(uploaded->body.size(), 1000u);
    } else {
      ASSERT_FALSE(uploaded);
      EXPECT_EQ(uploaded.error(), TransportFailure::TooLarge);
    }
  }
}

TEST_F(TransportTest, DownloadsStreamWithinTheCap) {
  auto t = agents();
  struct Case {
    const char* name;
    const char* shape;
    int status;
    std::uint64_t size;
    std::uint64_t cap;
    std::optional<TransportFailure> failure;
    // It is 0 when a declared length gives the excess away before any byte is passed on. In the
    // chunked row it is the full cap, because the excess shows only after up to 300,000 bytes have
    // been handed over.
    std::uint64_t sink_bytes;  // what the sink may hold at most afterwards
  };
  // The 404 rows show a second limit. An error body goes into the answer and not the sink, and may
  // have at most 64 KiB, or 65,536 bytes, whatever the cap. One byte more gives Unreachable, not
  // TooLarge.
  const Case cases[] = {
      {"exactly the cap", "", 200, 300'000, 300'000, std::nullopt, 300'000},
      {"one byte over, declared", "", 200, 300'001, 300'000, TransportFailure::TooLarge, 0},
      {"one byte over, chunked", "\"chunked\":true,", 200, 300'001, 300'000, TransportFailure::TooLarge, 300'000},
      {"empty", "", 200, 0, 10, std::nullopt, 0},
      {"404 with a short body", "", 404, 100, 300'000, std::nullopt, 0},
      {"404 of exactly 64 KiB", "", 404, 65'536, 300'000, std::nullopt, 0},
      {"404 one byte over 64 KiB", "", 404, 65'537, 300'000, TransportFailure::Unreachable, 0},
      {"chunked 404 over 64 KiB", "\"chunked\":true,", 404, 70'000, 300'000, TransportFailure::Unreachable, 0},
  };
  for (const Case& c : cases) {
    control(rule("/v1/plan/files/x", std::string(c.shape) + "\"status\":" + std::to_string(c.status) +
                                         ",\"bodySize\":" + std::to_string(c.size)));
    MemorySink sink;
    auto answer = t->download(api_get("/v1/plan/files/x", c.cap), sink);
    // Checked before the rows part ways, so the bound also holds for downloads that failed.
    EXPECT_LE(sink.bytes.size(), c.sink_bytes) << c.name;
    if (c.failure) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), *c.failure) << c.name;
      continue;
    }
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    // Only a 200 fills the sink. For other statuses the body must be in the answer and the sink
    // untouched, so an error text can't end up in the file being saved.
    if (c.status == 200) {
      EXPECT_TRUE(answer->body.empty()) << c.name;
      EXPECT_EQ(sink.bytes.size(), c.size) << c.name;
    } else {
      EXPECT_EQ(answer->body.size(), c.size) << c.name;
      EXPECT_TRUE(sink.bytes.empty()) << c.name;
    }
  }
}

TEST_F(TransportTest, ASinkThatRefusesStopsTheDownload) {
  auto t = agents();
  control(rule("/v1/plan/files/x", "\"status\":200,\"bodySize\":500000"));
  // The body has 500,000 bytes and the cap is 1,048,576, so the sink's limit of 100,000 is the
  // only thing that can stop this download.
  MemorySink sink(100'000);
  auto answer = t->download(api_get("/v1/plan/files/x", 1 << 20), sink);
  ASSERT_FALSE(answer);
  // The refusal has a kind of its own, which lets a caller tell a local write problem from a lost
  // connection.
  EXPECT_EQ(answer.error(), TransportFailure::SinkRefused);
  // What was accepted before the refusal stays in the sink, so cleaning up a partial result is
  // left to the sink's owner.
  EXPECT_LE(sink.bytes.size(), 100'000u);
}

TEST_F(TransportTest, EachFailureKindOfTheExchange) {
  // Made once for all rows: while it lives, no other program can take the port and answer on it.
  LocalPort closed(false);
  struct Case {
    const char* name;
    const char* control;
    bool refused_port;
  };
  // All rows end as Unreachable. The kind does not say whether the connection, the certificate,
  // the time or the body was at fault.
  const Case cases[] = {
      {"refused connection", "{}", true},
      {"untrusted certificate", "{\"cert\":\"untrusted\"}", false},
      {"certificate for another host", "{\"cert\":\"wrong_host\"}", false},
      {"expired certificate", "{\"cert\":\"expired\"}", false},
      {"slow answer", "{\"rules\":[{\"path\":\"/v1/me\",\"delayMs\":3000}]}", false},
      {"stalled body", "{\"rules\":[{\"path\":\"/v1/me\",\"status\":200,\"bodySize\":100,\"bodyDelayMs\":3000}]}",
       false},
      {"truncated body", "{\"rules\":[{\"path\":\"/v1/me\",\"status\":200,\"bodySize\":5000,\"truncateAfter\":100}]}",
       false},
      {"closed without an answer", "{\"rules\":[{\"path\":\"/v1/me\",\"closeWithoutAnswer\":true}]}", false},
  };
  for (const Case& c : cases) {
    control(c.control);
    service_->clear_requests();
    ServiceEnvironment env = environment();
    // The environment's base is changed along with the address below. An address outside the base
    // would be turned away as Refused before any connection was tried.
    if (c.refused_port) env.api_base = "https://127.0.0.1:" + std::to_string(closed.port());
    HttpAgentsOptions options;
    options.ca_file = info().ca_file.string();
    // Each row needs a new transport. A connection kept from an earlier row would skip the
    // handshake, and the certificate under test would never be looked at.
    auto t = build_http_agents(env, kUserAgent, options);
    ServiceRequest r = api_get("/v1/me");
    r.address = *env.api_base + "/v1/me";
    // The delays in the table are 3000 ms, so 700 ms is sure to run out first and keeps the test
    // short.
    r.timeout = std::chrono::milliseconds(700);
    auto answer = t->send(r);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), TransportFailure::Unreachable) << c.name;
    MemorySink sink;
    ServiceRequest d = r;
    auto downloaded = t->download(d, sink);
    ASSERT_FALSE(downloaded) << c.name;
    EXPECT_EQ(downloaded.error(), TransportFailure::Unreachable) << c.name;
    // The rows are picked by the word "certificate" in their name, so renaming one of them could
    // silently drop this check.
    if (std::string_view(c.name).find("certificate") != std::string_view::npos) {
      // The token travels in the request's headers, so an empty log shows that it was not given to
      // a server whose certificate failed.
      EXPECT_TRUE(requests().empty()) << c.name << ": nothing may be sent over a refused certificate";
    }
  }
}

TEST_F(TransportTest, TheAgentTimeOutsApplyWithoutARequestTimeOut) {
  control(rule("/v1/me", "\"delayMs\":3000"));
  HttpAgentsOptions options;
  // Both limits are set because send and download use different ones: send ends by api_timeout and
  // download by transfer_timeout. Each is far below the service's delay of 3000 ms.
  options.api_timeout = std::chrono::milliseconds(500);
  options.transfer_timeout = std::chrono::milliseconds(500);
  auto t = agents(options);
  auto answer = t->send(api_get("/v1/me"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), TransportFailure::Unreachable);
  MemorySink sink;
  auto downloaded = t->download(api_get("/v1/me"), sink);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), TransportFailure::Unreachable);
  // A time-out of zero is the shortest one, not none.
  auto patient = agents();
  ServiceRequest r = api_get("/v1/me");
  r.timeout = std::chrono::milliseconds(0);
  // libcurl itself reads a time-out of 0 as no limit. Passed on unchanged, it would let this
  // request wait out the delay, which still applies, and succeed.
  auto zero = patient->send(r);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), TransportFailure::Unreachable);
}

// A server that sends the headers, ten bytes and then a byte every 20 s stays under the
// low-speed limit: the download ends as unreachable after about 30 s, long before the
// transfer agent's hour.
TEST_F(TransportTest, AStalledDownloadEndsAfterTheLowSpeedTime) {
  // At one byte in 20 s the remaining 990 bytes would take 19,800 s, or five and a half hours, so
  // the download cannot finish by itself within the test.
  control(rule("/v1/plan/files/x", "\"status\":200,\"bodySize\":1000,\"trickleAfter\":10,\"trickleEveryMs\":20000"));
  auto t = agents();
  MemorySink sink;
  // A steady clock is used so that a change of the system time during the wait cannot falsify the
  // measurement.
  auto started = std::chrono::steady_clock::now();
  auto answer = t->download(api_get("/v1/plan/files/x"), sink);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), TransportFailure::Unreachable);
  // The ten bytes sent at once must have reached the sink before the end. A failed download may
  // therefore leave a partial result behind.
  EXPECT_GE(sink.bytes.size(), 10u);
  EXPECT_LT(sink.bytes.size(), 1000u);
  // The time measured includes connecting and the first bytes, and the limit is not checked at an
  // exact instant, so the bounds leave one second below and ten above.
  EXPECT_GE(took, kLowSpeedTime - std::chrono::seconds(1));
  EXPECT_LT(took, kLowSpeedTime + std::chrono::seconds(10));
}

// Proxy and certificate settings in the environment change nothing: connections go
// straight to the service, and only the test CA given to the agents is trusted.
TEST_F(TransportTest, TheEnvironmentNamesNoProxyAndNoTrustedCertificate) {
  // It listens, so a connection sent to the supposed proxy would wait in its queue and be seen by
  // pending() at the end.
  LocalPort proxy(true);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string ca = info().ca_file.string();
  const std::string ca_folder = info().ca_file.parent_path().string();
  ScopedEnvironment scoped({{"http_proxy", proxy_url.c_str()},
                            {"https_proxy", proxy_url.c_str()},
                            {"HTTPS_PROXY", proxy_url.c_str()},
                            {"all_proxy", proxy_url.c_str()},
                            {"ALL_PROXY", proxy_url.c_str()},
                            {"no_proxy", nullptr},
                            {"NO_PROXY", nullptr},
                            {"SSL_CERT_FILE", ca.c_str()},
                            {"SSL_CERT_DIR", ca_folder.c_str()},
                            {"CURL_CA_BUNDLE", ca.c_str()}});
  ServiceRequest r = api_get("/v1/me");
  r.timeout = std::chrono::milliseconds(5000);
  // Built only after the variables are set, so settings read at construction would take effect as
  // well as those read for each request.
  auto trusting = agents();
  auto answer = trusting->send(r);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(requests().size(), 1u);

  service_->clear_requests();
  // No options are passed, so this transport has not been told of the test CA. The variables name
  // it, and the failure below shows that they were not heeded.
  auto untrusting = build_http_agents(environment(), kUserAgent);
  auto refused = untrusting->send(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), TransportFailure::Unreachable);
  MemorySink sink;
  auto not_downloaded = untrusting->download(r, sink);
  ASSERT_FALSE(not_downloaded);
  EXPECT_EQ(not_downloaded.error(), TransportFailure::Unreachable);
  EXPECT_TRUE(requests().empty());
  // Asked last, so it covers the exchanges of both transports.
  EXPECT_FALSE(proxy.pending());
}

TEST_F(TransportTest, RedirectsAreAnswersAndAreNotFollowed) {
  auto t = agents();
  // The target lies under the API base on purpose: the transport would accept it as an address, so
  // only the rule against following keeps it from being fetched.
  std::string elsewhere = info().api_base + "/v1/elsewhere";
  control(rule("/v1/me", "\"status\":302,\"body\":\"\",\"location\":\"" + elsewhere + "\""));
  auto answer = t->send(api_get("/v1/me"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  MemorySink sink;
  auto downloaded = t->download(api_get("/v1/me"), sink);
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->status, 302);
  auto log = requests();
  // Two calls must leave two entries. A followed redirect would add a third, with the path of the
  // target.
  ASSERT_EQ(log.size(), 2u);
  for (const JsonValue& r : log) EXPECT_EQ(logged_text(r, "path"), "/v1/me");
}

TEST_F(TransportTest, StatusesAreAnswersWithTheirHeaders) {
  auto t = agents();
  struct Case {
    const char* name;
    const char* members;
    int status;
    std::optional<std::string> content_type;
    // Empty for two reasons: either no date may be reported, or the row does not care about it.
    // The condition in the loop below tells them apart.
    std::optional<std::string> date;
  };
  // A header value that cannot be used is left out and the answer still counts. A control byte
  // drops the date and a non-ASCII letter drops the content type, but a tab is let through
  // unchanged.
  const Case cases[] = {
      {"401", "\"status\":401,\"json\":{\"error\":\"unauthorized\"}", 401, "application/json", std::nullopt},
      {"429", "\"status\":429,\"json\":{\"error\":\"busy\"}", 429, "application/json", std::nullopt},
      {"503 with a fixed date", "\"status\":503,\"body\":\"{}\",\"date\":\"Sun, 06 Nov 1994 08:49:37 GMT\"", 503,
       "application/json", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"date with a control byte", "\"status\":200,\"body\":\"{}\",\"date\":\"Sun, 06 Nov\\u0001 1994\"", 200,
       "application/json", std::nullopt},
      {"content type with a byte over 0x7e", "\"status\":200,\"body\":\"{}\",\"contentType\":\"text/\\u00e9\"", 200,
       std::nullopt, std::nullopt},
      {"content type with a tab", "\"status\":200,\"body\":\"{}\",\"contentType\":\"a\\tb\"", 200, "a\tb",
       std::nullopt},
      {"no content type, no date", "\"status\":204,\"body\":\"\",\"contentType\":null,\"noDate\":true", 204,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    control(rule("/v1/me", c.members));
    auto answer = t->send(api_get("/v1/me"));
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->content_type, c.content_type) << c.name;
    // The service's own date changes with time, so it can't be listed. Dates are compared only
    // where a row gives one or has "date" in its name. The "401" row is skipped, while "date with
    // a control byte" is compared and must be empty.
    if (c.date || std::string_view(c.name).find("date") != std::string_view::npos) {
      EXPECT_EQ(answer->date, c.date) << c.name;
    }
  }
  // Without a fault the service's own Date header reaches the caller.
  service_->clear_control();
  auto plain = t->send(api_get("/v1/me"));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->date.has_value());
}

TEST_F(TransportTest, RefusedRequestsNeverLeaveTheProgram) {
  // The trap bases point at a port that listens but never answers: a request that got
  // through would show up as a pending connection. The rows aimed at the test service
  // would show up in its request log.
  LocalPort trap(true);
  const ServiceEnvironment service_env = environment();
  const std::string api = info().api_base;
  const std::string identity = info().identity_base;
  // The same service under another name. Addresses are matched by their text, so this one must be
  // refused even where the name leads to the same machine.
  const std::string localhost_api = "https://localhost:" + std::to_string(info().api_port);
  const std::string https_base = "https://127.0.0.1:" + std::to_string(trap.port());
  const std::string http_base = "http://127.0.0.1:" + std::to_string(trap.port());
  // This API base has a path, which lets the rows test what may follow it. An address must go on
  // with a path of its own: "/api" alone and "/apix/v1/me" both begin with the base and are both
  // refused.
  const ServiceEnvironment https_env{https_base, "brenmar-ui", https_base + "/api"};
  const ServiceEnvironment http_env{http_base, "brenmar-ui", http_base};
  // Without an API base there is nothing to match an address against, so the answer must be a
  // refusal and not a fall-back to the identity base.
  const ServiceEnvironment no_api{https_base, "brenmar-ui", std::nullopt};
  enum class Op { Send, Download, Upload };
  struct Case {
    const char* name;
    const ServiceEnvironment* env;
    Op op;
    ServiceHost host;
    RequestKind kind;
    std::string address;
    bool token;
  };
  const Case cases[] = {
      {"address equal to the base", &https_env, Op::Send, ServiceHost::Api, RequestKind::Get, https_base + "/api",
       false},
      {"base continued by a letter", &https_env, Op::Send, ServiceHost::Api, RequestKind::Get,
       https_base + "/apix/v1/me", false},
      {"api address under the identity host", &https_env, Op::Send, ServiceHost::Identity, RequestKind::Get,
       https_base + "/api/v1/me", true},
      {"json post to the identity host", &https_env, Op::Send, ServiceHost::Identity, RequestKind::PostJson,
       https_base + "/oauth/token", false},
      {"json put to the identity host", &https_env, Op::Send, ServiceHost::Identity, RequestKind::PutJson,
       https_base + "/oauth/token", false},
      {"token to the identity host", &https_env, Op::Send, ServiceHost::Identity, RequestKind::Get,
       https_base + "/oauth/authorize", true},
      {"zip through send", &https_env, Op::Send, ServiceHost::Api, RequestKind::PutZip, https_base + "/api/v1/x",
       false},
      {"http identity base", &http_env, Op::Send, ServiceHost::Identity, RequestKind::PostForm,
       http_base + "/oauth/token", false},
      {"http api base", &http_env, Op::Send, ServiceHost::Api, RequestKind::Get, http_base + "/v1/me", true},
      {"http download", &http_env, Op::Download, ServiceHost::Api, RequestKind::Get, http_base + "/v1/plan/files/x",
       true},
      {"download from the identity host", &https_env, Op::Download, ServiceHost::Identity, RequestKind::Get,
       https_base + "/api/v1/x", false},
      {"download as a post", &https_env, Op::Download, ServiceHost::Api, RequestKind::PostForm,
       https_base + "/api/v1/x", false},
      {"download without an api base", &no_api, Op::Download, ServiceHost::Api, RequestKind::Get, https_base + "/v1/x",
       false},
      {"upload of another kind", &https_env, Op::Upload, ServiceHost::Api, RequestKind::PutJson,
       https_base + "/api/v1/x", false},
      {"upload to the identity host", &https_env, Op::Upload, ServiceHost::Identity, RequestKind::PutZip,
       https_base + "/v1/x", false},
      {"service: the base continued by a digit", &service_env, Op::Send, ServiceHost::Api, RequestKind::Get,
       api + "0/v1/me", true},
      {"service: http in place of https", &service_env, Op::Send, ServiceHost::Api, RequestKind::Get,
       "http://" + api.substr(8) + "/v1/me", true},
      {"service: localhost in place of the address", &service_env, Op::Send, ServiceHost::Api, RequestKind::Get,
       localhost_api + "/v1/me", true},
      {"service: the identity host for the api", &service_env, Op::Send, ServiceHost::Api, RequestKind::Get,
       identity + "/v1/me", true},
      {"service: the api host for the identity", &service_env, Op::Send, ServiceHost::Identity, RequestKind::PostForm,
       api + "/oauth/token", false},
      {"service: a download under another base", &service_env, Op::Download, ServiceHost::Api, RequestKind::Get,
       identity + "/v1/plan/files/x", true},
  };
  HttpAgentsOptions with_test_ca;
  // With the CA in place, a request that slipped through to the test service would succeed and be
  // logged, and could not be hidden by a certificate failure.
  with_test_ca.ca_file = info().ca_file.string();
  for (const Case& c : cases) {
    auto t = build_http_agents(*c.env, kUserAgent, with_test_ca);
    ServiceRequest r;
    r.address = c.address;
    r.host = c.host;
    r.kind = c.kind;
    r.response_cap = 1000;
    if (c.token) r.bearer_token = "t";
    MemorySink sink;
    const std::uint8_t zip[] = {1, 2, 3};
    // Only the operation named by the row is called, and all three return the same result type, so
    // one set of checks serves them.
    TransportResult answer = c.op == Op::Send       ? t->send(r)
                             : c.op == Op::Download ? t->download(r, sink)
                                                    : t->upload(r, zip);
    ASSERT_FALSE(answer) << c.name;
    // The kind must be Refused. Unreachable would mean that the transport had tried to connect.
    EXPECT_EQ(answer.error(), TransportFailure::Refused) << c.name;
    // Asked after each row because the call empties one place in the queue, which ties a stray
    // connection to the row that made it.
    EXPECT_FALSE(trap.pending()) << c.name;
    EXPECT_TRUE(requests().empty()) << c.name;
  }
}

TEST_F(TransportTest, SendServiceRequestMapsFailuresToErrors) {
  auto t = agents();
  // Only the cap varies between the calls; the environment is built anew for each one from the
  // service's info.
  auto me = [&](std::uint64_t cap) {
    return send_service_request(*t, environment(), RequestKind::Get, "/v1/me", std::nullopt, info().user_token, cap);
  };
  auto ok = me(65536);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);

  control(rule("/v1/me", "\"status\":503,\"json\":{\"error\":\"busy\"}"));
  auto busy = me(65536);
  // A 503 is passed on as an answer. Only a failed exchange becomes an error, so callers must look
  // at the status themselves.
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);

  control(rule("/v1/me", "\"status\":200,\"bodySize\":65537"));
  auto large = me(65536);
  ASSERT_FALSE(large);
  // 65,537 bytes are one over the cap. An answer that is too large is reported as unverifiable,
  // since trying to connect again would not help.
  EXPECT_EQ(large.error().code(), "verification_failed");
  EXPECT_EQ(large.error().message(), "This update couldn't be verified, so nothing from it was used. Try again later.");

  control(rule("/v1/me", "\"status\":200,\"bodySize\":100,\"truncateAfter\":10"));
  auto cut = me(65536);
  ASSERT_FALSE(cut);
  // The cut body counts as a lost connection: 10 of 100 bytes arrive, and the caller sees the same
  // error as for a service that can't be reached.
  EXPECT_EQ(cut.error().code(), "catalog_unreachable");
  EXPECT_EQ(cut.error().message(), "Brenmar UI can't connect right now. Try again.");

  service_->clear_requests();
  ServiceEnvironment no_api = environment();
  // Only the copy passed to the call lacks the base. The transport `t` was built with one and
  // could still reach the service.
  no_api.api_base.reset();
  auto unset = send_service_request(*t, no_api, RequestKind::PostJson, "/v1/admin/publish/retail/pack",
                                    secret_bytes_of("{}"), info().admin_token, 65536);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().code(), "catalog_not_set");
  // The transport's own base is not used as a fall-back: nothing was sent.
  EXPECT_TRUE(requests().empty());
}

// Counts this process's network sockets and those without close-on-exec. (libcurl's
// internal wake-up pair is a local socket pair that it makes itself.)
struct SocketCensus {
  // Counts IPv4 and IPv6 sockets only. `inheritable` is the part of them that a started program
  // would receive.
  int sockets = 0;
  int inheritable = 0;
};
SocketCensus socket_census() {
  SocketCensus census;
  // Each entry is a link named after a descriptor number. The listing holds a descriptor of its
  // own, but that one leads to a folder and is passed over below.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    // Other threads may close a descriptor between the listing and the reading of its link, so an
    // error skips the entry and does not fail the count.
    if (ec || !target.string().starts_with("socket:")) continue;
    int fd = std::stoi(entry.path().filename().string());
    int domain = 0;
    socklen_t length = sizeof domain;
    // Asks the socket for its address family, since the link's text says only that it is a socket.
    // A failure here is again taken as a descriptor that has gone.
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) continue;
    if (domain != AF_INET && domain != AF_INET6) continue;
    ++census.sockets;
    // If the descriptor was closed in the meantime, fcntl gives -1, which has all bits set. The
    // flag then looks set and the entry is not counted as inheritable.
    if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++census.inheritable;
  }
  return census;
}

// Looks at the process's sockets while a download is under way.
class CensusSink final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t>) override {
    // The count is made inside the first write, when the connection is sure to be open. Counting
    // after the download could miss it.
    if (!seen) seen = socket_census();
    return {};
  }
  // Stays empty if no chunk ever came, which the test checks before it reads the counts.
  std::optional<SocketCensus> seen;
};

TEST_F(TransportTest, ConnectionsAreNotInheritedByStartedPrograms) {
  auto t = agents();
  // The body must not be empty, or the sink would not be called and nothing would be counted.
  control(rule("/v1/plan/files/x", "\"status\":200,\"bodySize\":1000"));
  CensusSink sink;
  ASSERT_TRUE(t->download(api_get("/v1/plan/files/x"), sink));
  ASSERT_TRUE(sink.seen.has_value());
  // At least the download's own connection must be found; otherwise a count of zero inheritable
  // sockets would prove nothing.
  EXPECT_GE(sink.seen->sockets, 1);
  EXPECT_EQ(sink.seen->inheritable, 0);
}

// Sequential exchanges of one agent go over one kept connection; the agents of the
// two hosts keep their own.
TEST_F(TransportTest, AnAgentKeepsItsConnectionBetweenExchanges) {
  auto t = agents();
  ServiceRequest revoke;
  revoke.address = info().identity_base + "/oauth/revoke";
  revoke.body = secret_bytes_of("token=x&token_type_hint=access_token&client_id=brenmar-ui");
  revoke.response_cap = 65536;
  revoke.host = ServiceHost::Identity;
  revoke.kind = RequestKind::PostForm;
  // The calls alternate, so even places in the log belong to the API host and odd ones to the
  // identity host.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t->send(api_get("/v1/me")));
    ASSERT_TRUE(t->send(revoke));
  }
  auto log = requests();
  ASSERT_EQ(log.size(), 6u);
  // The port on the client's side identifies a connection: a new one would normally come from
  // another port.
  auto peer = [&](std::size_t i) { return *json_member(log[i], "peerPort")->as_number(); };
  // Each entry is compared with the first one of its host: entries 2 and 4 with 0, entries 3 and 5
  // with 1.
  for (std::size_t i = 2; i < log.size(); ++i) EXPECT_EQ(peer(i), peer(i % 2)) << i;
  EXPECT_NE(peer(0), peer(1));
}

TEST_F(TransportTest, ManyThreadsShareOneTransport) {
  auto t = agents();
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  // One slot for each thread, made before the threads start. No two threads write to the same
  // element and the vector does not grow, so no lock is needed.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The thread's number is captured by value because the loop goes on changing `i`. The rest is
    // captured by reference and must outlive the threads.
    threads.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        auto answer = t->send(api_get("/v1/me"));
        // Successes are counted here and checked after the join, so a failed exchange does not
        // stop the thread's remaining ones.
        if (answer && answer->status == 200) ++ok[static_cast<std::size_t>(i)];
      }
    });
  }
  // All threads must have ended before the counts are read and before the transport they share
  // goes out of scope.
  for (auto& th : threads) th.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ok[static_cast<std::size_t>(i)], kEach) << i;
  // Eight threads with six requests each make 48 entries, so no request was lost or sent twice.
  EXPECT_EQ(requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace brenmar
