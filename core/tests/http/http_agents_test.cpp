/*
 * Checks how HTTP agents are set up from a service environment and how a service request becomes
 * one transport call. The first test builds agents and reads back their settings, sending nothing.
 * The second hands send_service_request a transport that records what it is given and returns a
 * preset answer, so address joining and the mapping of failures to codes and messages are checked
 * without a network.
 */
#include <gtest/gtest.h>

#include <vector>

#include "errors/error_code.h"
#include "http/http_agents.h"
#include "session/service_request.h"

namespace brenmar {
namespace {

TEST(BuildHttpAgents, SetsEachAgentsTimeOutAndHttpsOnlyFlag) {
  struct Case {
    const char* identity;
    std::optional<std::string> api;
    bool identity_https;
    bool api_https;
  };
  const Case cases[] = {
      {"https://id.example", "https://api.example", true, true},  {"https://id.example", std::nullopt, true, true},
      {"http://127.0.0.1:1", "http://127.0.0.1:2", false, false}, {"https:/", "https://api.example", false, true},
      {"https://", "HTTPS://api.example", true, false},
  };
  for (const Case& c : cases) {
    auto agents = build_http_agents({c.identity, "brenmar-ui", c.api}, "BrenmarUI/1.0.0 (production)");
    EXPECT_EQ(agents->identity_agent().settings().https_only, c.identity_https) << c.identity;
    EXPECT_EQ(agents->api_agent().settings().https_only, c.api_https) << c.identity;
    // Transfers go by the API base. The "https:/" case tells the two apart: false for identity,
    // true here.
    EXPECT_EQ(agents->transfer_agent().settings().https_only, c.api_https) << c.identity;
  }
  auto agents = build_http_agents({"https://id.example", "brenmar-ui", std::nullopt}, "UA");
  EXPECT_EQ(agents->identity_agent().settings().overall_timeout, std::chrono::seconds(15));
  EXPECT_EQ(agents->api_agent().settings().overall_timeout, std::chrono::seconds(30));
  EXPECT_EQ(agents->transfer_agent().settings().overall_timeout, std::chrono::seconds(3600));
  for (const HttpAgent* a : {&agents->identity_agent(), &agents->api_agent(), &agents->transfer_agent()}) {
    EXPECT_EQ(a->settings().connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(a->settings().user_agent, "UA");
    EXPECT_FALSE(a->settings().ca_file.has_value());
  }
  auto one = configure_http_agent("UA", std::chrono::seconds(15), true);
  EXPECT_TRUE(one->settings().https_only);
  EXPECT_EQ(one->settings().connect_timeout, std::chrono::seconds(10));
}

// Answers every send with the failure or response it was given, and keeps the requests.
class ScriptedTransport final : public ServiceTransport {
 public:
  TransportResult send(const ServiceRequest& request) const override {
    sent.push_back({request.address, request.bearer_token ? std::string(*request.bearer_token) : "",
                    request.body ? std::string(request.body->begin(), request.body->end()) : "<none>",
                    request.response_cap, request.kind, request.host});
    return answer;
  }
  // Refused without a record, so a request that took this way would be missing from sent.
  TransportResult download(const ServiceRequest&, DownloadSink&) const override {
    return std::unexpected(TransportFailure::Refused);
  }
  TransportResult upload(const ServiceRequest&, std::span<const std::uint8_t>) const override {
    return std::unexpected(TransportFailure::Refused);
  }
  struct Sent {
    std::string address;
    std::string token;
    std::string body;
    std::uint64_t cap;
    RequestKind kind;
    ServiceHost host;
  };
  // Mutable because send() is const in the interface and still has to record.
  mutable std::vector<Sent> sent;
  TransportResult answer;
};

TEST(SendServiceRequest, JoinsTheApiBaseAndMapsFailures) {
  const ServiceEnvironment env{"https://id.example", "brenmar-ui", "https://api.example/base"};
  struct Case {
    TransportFailure failure;
    const char* code;
    const char* message;
  };
  // Two different failures share one code and message, while an answer over the size cap is
  // treated as failed verification.
  const Case cases[] = {
      {TransportFailure::Refused, "catalog_unreachable", "Brenmar UI can't connect right now. Try again."},
      {TransportFailure::Unreachable, "catalog_unreachable", "Brenmar UI can't connect right now. Try again."},
      {TransportFailure::TooLarge, "verification_failed",
       "This update couldn't be verified, so nothing from it was used. Try again later."},
  };
  for (const Case& c : cases) {
    ScriptedTransport t;
    t.answer = std::unexpected(c.failure);
    auto r = send_service_request(t, env, RequestKind::PutJson, "/v1/admin/channels/retail/stable",
                                  secret_bytes_of("{\"release\":2}"), "tok", 65536);
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
    // Exactly one send also shows that a failure is not retried. It is an ASSERT because the lines
    // below index sent[0].
    ASSERT_EQ(t.sent.size(), 1u);
    // The path is appended to the base. Resolving "/v1/..." as a URL reference would drop "/base".
    EXPECT_EQ(t.sent[0].address, "https://api.example/base/v1/admin/channels/retail/stable");
    EXPECT_EQ(t.sent[0].token, "tok");
    EXPECT_EQ(t.sent[0].body, "{\"release\":2}");
    EXPECT_EQ(t.sent[0].cap, 65536u);
    EXPECT_EQ(t.sent[0].kind, RequestKind::PutJson);
    EXPECT_EQ(t.sent[0].host, ServiceHost::Api);
  }

  ScriptedTransport ok;
  ServiceResponse answer;
  // An HTTP error status is still an answer: the call succeeds and the caller reads 401 from the
  // response.
  answer.status = 401;
  answer.body = secret_bytes_of("{}");
  ok.answer = answer;
  auto r = send_service_request(ok, env, RequestKind::Get, "/v1/me", std::nullopt, std::nullopt, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(ok.sent[0].body, "<none>");
  EXPECT_EQ(ok.sent[0].token, "");

  // Without an API base there is nothing to join, so the call must fail before it reaches the
  // transport.
  ScriptedTransport unused;
  auto unset = send_service_request(unused, {"https://id.example", "brenmar-ui", std::nullopt}, RequestKind::Get,
                                    "/v1/me", std::nullopt, "tok", 10);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), command_error(ErrorCode::CatalogNotSet));
  EXPECT_TRUE(unused.sent.empty());
}

}  // namespace
}  // namespace brenmar
