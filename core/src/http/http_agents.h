// HttpAgents: the service transport over libcurl, with one agent per kind of work.
//
// The identity agent (15 s overall) carries the OAuth requests, the API agent (30 s)
// every other service request, and the transfer agent (3,600 s) downloads and
// uploads. Every agent connects directly (no proxy, whatever the environment says),
// speaks HTTP/1.1, follows no redirect (a 3xx answer is returned like any other),
// treats 4xx and 5xx answers as answers, speaks TLS 1.2 or later whatever the
// machine's OpenSSL configuration allows, checks server certificates against the
// system's trust store, and when it is https-only refuses any other scheme. Requests
// are checked against the environment's base addresses before anything is sent.
//
// An exchange that moves fewer than kLowSpeedLimit bytes a second for kLowSpeedTime
// ends as unreachable, so a stalled server cannot hold an agent for its whole
// overall time-out.
//
// Bodies are bounded while they arrive: a declared Content-Length over the cap is
// refused at once, and the transfer stops as soon as the bytes pass it. A download
// hands its 200 body to the sink piece by piece and never holds it in memory.
//
// A test CA bundle can be given only through the options of build_http_agents; the
// product never sets one. The agents hold no per-request state; any number of
// threads may use them at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/service_environment.h"
#include "http/service_transport.h"

namespace brenmar {

inline constexpr std::chrono::milliseconds kIdentityAgentTimeout{15'000};
inline constexpr std::chrono::milliseconds kApiAgentTimeout{30'000};
inline constexpr std::chrono::milliseconds kTransferAgentTimeout{3'600'000};
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
// Bytes a second below which an exchange counts as stalled, and for how long.
inline constexpr long kLowSpeedLimit = 1'024;
inline constexpr std::chrono::seconds kLowSpeedTime{30};
// Largest body of a non-200 download answer.
inline constexpr std::uint64_t kDownloadErrorBodyCap = 65'536;

// What configure_http_agent fixes for one agent.
struct HttpAgentSettings {
  std::string user_agent;
  std::chrono::milliseconds overall_timeout{0};
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  bool https_only = true;
  std::optional<std::string> ca_file;  // tests only: the PEM bundle to trust instead of the system's
};

// One preconfigured HTTP client. Exchanges that run at once use connections of their
// own; a connection is kept for the agent's next exchange, and TLS sessions and name
// lookups are shared.
class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentSettings settings);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  const HttpAgentSettings& settings() const { return settings_; }

  // One exchange. `method` is "GET", "POST" or "PUT"; `headers` are full header lines;
  // `body` is sent for POST and PUT. With `sink`, a 200 body streams into it under
  // `cap` and any other body is read under kDownloadErrorBodyCap; without, the body is
  // read whole under `cap`.
  struct Exchange {
    const char* method = "GET";
    std::string_view url;
    std::span<const std::string_view> headers;
    std::span<const std::uint8_t> body;
    std::optional<std::chrono::milliseconds> timeout;
    std::uint64_t cap = 0;
    DownloadSink* sink = nullptr;
  };
  TransportResult perform(const Exchange& exchange) const;

 private:
  struct Shared;
  HttpAgentSettings settings_;
  std::unique_ptr<Shared> shared_;
};

// An agent with the common settings: the given user agent, overall time-out and
// https-only flag, a 10 s connect time-out.
std::unique_ptr<HttpAgent> configure_http_agent(std::string_view user_agent, std::chrono::milliseconds overall_timeout,
                                                bool https_only);

// Seams for tests: a CA bundle to trust, and shorter time-outs.
struct HttpAgentsOptions {
  std::optional<std::string> ca_file;
  std::chrono::milliseconds identity_timeout = kIdentityAgentTimeout;
  std::chrono::milliseconds api_timeout = kApiAgentTimeout;
  std::chrono::milliseconds transfer_timeout = kTransferAgentTimeout;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
};

class HttpAgents final : public ServiceTransport {
 public:
  HttpAgents(ServiceEnvironment environment, std::unique_ptr<HttpAgent> identity, std::unique_ptr<HttpAgent> api,
             std::unique_ptr<HttpAgent> transfer);

  const ServiceEnvironment& environment() const { return environment_; }
  const HttpAgent& identity_agent() const { return *identity_; }
  const HttpAgent& api_agent() const { return *api_; }
  const HttpAgent& transfer_agent() const { return *transfer_; }

  TransportResult send(const ServiceRequest& request) const override;
  TransportResult download(const ServiceRequest& request, DownloadSink& sink) const override;
  TransportResult upload(const ServiceRequest& request, std::span<const std::uint8_t> body) const override;

 private:
  ServiceEnvironment environment_;
  std::unique_ptr<HttpAgent> identity_;
  std::unique_ptr<HttpAgent> api_;
  std::unique_ptr<HttpAgent> transfer_;
};

// The three agents for `environment`. The identity agent is https-only when the
// identity base begins with "https://" (and is at least 8 bytes); the API and transfer
// agents when there is no API base or it begins with "https://".
std::unique_ptr<HttpAgents> build_http_agents(ServiceEnvironment environment, std::string_view user_agent,
                                              const HttpAgentsOptions& options = {});

}  // namespace brenmar
