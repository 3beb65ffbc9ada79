// The agents' TLS floor holds when the machine's OpenSSL configuration allows less.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http/http_agents.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

// Lets every TLS context speak TLS 1.0 with the legacy signature algorithms.
constexpr std::string_view kPermissiveConf =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "ssl_conf = ssl_sect\n"
    "[ssl_sect]\n"
    "system_default = system_default_sect\n"
    "[system_default_sect]\n"
    "MinProtocol = TLSv1\n"
    "CipherString = DEFAULT:@SECLEVEL=0\n";

class TlsFloorTest : public testing::ServiceSuite {
 protected:
  // Before the service starts and before this process first touches OpenSSL.
  static void SetUpTestSuite() {
    conf_folder_ = new testing::TempDir();
    testing::write_file(*conf_folder_ / "permissive.cnf", kPermissiveConf);
    ::setenv("OPENSSL_CONF", (*conf_folder_ / "permissive.cnf").c_str(), 1);
    ServiceSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ServiceSuite::TearDownTestSuite();
    ::unsetenv("OPENSSL_CONF");
    delete conf_folder_;
    conf_folder_ = nullptr;
  }

  const testing::TestServiceInfo& info() const { return service_->info(); }

  // A plain libcurl GET with the library's own protocol defaults; the HTTP status or 0.
  long plain_curl_status(const std::string& url) const {
    CURL* h = curl_easy_init();
    if (h == nullptr) return 0;
    std::string ca = info().ca_file.string();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10'000L);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return status;
  }

  ServiceRequest request(ServiceHost host, std::string_view path) const {
    ServiceRequest r;
    r.host = host;
    r.kind = RequestKind::Get;
    r.address = (host == ServiceHost::Api ? info().api_base : info().identity_base) + std::string(path);
    if (host == ServiceHost::Api) r.bearer_token = info().user_token;
    r.response_cap = 1 << 20;
    r.timeout = std::chrono::milliseconds(10'000);
    return r;
  }

  static testing::TempDir* conf_folder_;
};

testing::TempDir* TlsFloorTest::conf_folder_ = nullptr;

class NullSink final : public ByteSink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t>) override { return {}; }
};

TEST_F(TlsFloorTest, ATls10OnlyServerIsRefusedWhateverOpenSslAllows) {
  service_->set_control("{\"tlsVersion\":\"1.0\"}");
  // The configuration really lets TLS 1.0 through: libcurl left to itself talks to the
  // server and gets its answer (401: no token).
  ASSERT_EQ(plain_curl_status(info().api_base + "/v1/me"), 401);
  service_->clear_requests();

  HttpAgentsOptions options;
  options.ca_file = info().ca_file.string();
  auto agents =
      build_http_agents({info().identity_base, info().client_id, info().api_base}, "BrenmarUI/0.1.0 (test)", options);
  auto api = agents->send(request(ServiceHost::Api, "/v1/me"));
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error(), TransportFailure::Unreachable);
  auto identity = agents->send(request(ServiceHost::Identity, "/oauth/authorize"));
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), TransportFailure::Unreachable);
  NullSink sink;
  auto downloaded = agents->download(request(ServiceHost::Api, "/v1/plan/files/x"), sink);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), TransportFailure::Unreachable);
  EXPECT_TRUE(service_->requests().empty()) << "nothing may be sent over TLS 1.0";

  // The same agents speak to the same server once it offers TLS 1.2 or later.
  service_->clear_control();
  auto answered = agents->send(request(ServiceHost::Api, "/v1/me"));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
}

}  // namespace
}  // namespace brenmar
