#include "http/http_agents.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "text/text_case.h"

namespace brenmar {

namespace {

void curl_ready() {
  // curl_global_init once per process, before the first handle.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  static_cast<void>(ready);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A header value the caller may see: visible ASCII and tabs only.
std::optional<std::string> visible_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Header lines as curl wants them, in buffers that are wiped (one may carry a token).
// curl only reads the list, so its nodes live here and curl never frees them.
class HeaderList {
 public:
  explicit HeaderList(std::span<const std::string_view> lines) {
    texts_.reserve(lines.size() + 1);
    for (std::string_view line : lines) add(line);
    // Keeps curl from waiting for "100 Continue" before a large body.
    add("Expect:");
    nodes_.resize(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      nodes_[i].data = texts_[i].data();
      nodes_[i].next = i + 1 < texts_.size() ? &nodes_[i + 1] : nullptr;
    }
  }
  curl_slist* head() { return nodes_.data(); }

 private:
  using Text = std::vector<char, WipingAllocator<char>>;
  void add(std::string_view line) {
    Text t(line.begin(), line.end());
    t.push_back('\0');
    texts_.push_back(std::move(t));
  }
  std::vector<Text> texts_;
  std::vector<curl_slist> nodes_;
};

enum class Stop { None, TooLarge, SinkRefused, Unreachable };

// The state of one exchange, seen by curl's callbacks.
struct Transfer {
  const HttpAgent::Exchange* exchange = nullptr;
  unsigned status = 0;  // of the response whose headers are being read
  bool content_type_seen = false;
  bool date_seen = false;
  bool length_seen = false;
  std::optional<std::string> content_type;
  std::optional<std::string> date;
  std::optional<std::uint64_t> content_length;
  SecretBytes body;
  std::uint64_t streamed = 0;
  Stop stop = Stop::None;

  bool streaming() const { return exchange->sink != nullptr && status == 200; }
  // The largest body this response may have, when it is not streamed.
  std::uint64_t whole_cap() const { return exchange->sink != nullptr ? kDownloadErrorBodyCap : exchange->cap; }
  // What passing the limit means for this response.
  Stop over_limit() const { return exchange->sink != nullptr && status != 200 ? Stop::Unreachable : Stop::TooLarge; }

  void new_response(std::string_view status_line) {
    status = 0;
    std::size_t sp = status_line.find(' ');
    if (sp != std::string_view::npos && sp + 4 <= status_line.size()) {
      auto code = parse_decimal(status_line.substr(sp + 1, 3));
      if (code) status = static_cast<unsigned>(*code);
    }
    content_type_seen = date_seen = length_seen = false;
    content_type.reset();
    date.reset();
    content_length.reset();
  }

  // At the end of a final response's headers: refuse a declared length over the limit.
  bool headers_done() {
    if (status < 200 || !content_length) return true;
    std::uint64_t limit = streaming() ? exchange->cap : whole_cap();
    if (*content_length > limit) {
      stop = over_limit();
      return false;
    }
    if (!streaming()) body.reserve(static_cast<std::size_t>(*content_length));
    return true;
  }

  void header_line(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (ascii_iequals(name, "content-type") && !content_type_seen) {
      content_type_seen = true;
      content_type = visible_value(value);
    } else if (ascii_iequals(name, "date") && !date_seen) {
      date_seen = true;
      date = visible_value(value);
    } else if (ascii_iequals(name, "content-length") && !length_seen) {
      length_seen = true;
      content_length = parse_decimal(value);
    }
  }

  bool body_piece(std::span<const std::uint8_t> piece) {
    if (streaming()) {
      if (piece.size() > exchange->cap - streamed) {
        stop = Stop::TooLarge;
        return false;
      }
      streamed += piece.size();
      if (!exchange->sink->write(piece)) {
        stop = Stop::SinkRefused;
        return false;
      }
      return true;
    }
    if (piece.size() > whole_cap() - body.size()) {
      stop = over_limit();
      return false;
    }
    body.insert(body.end(), piece.begin(), piece.end());
    return true;
  }
};

// The callbacks run inside libcurl's C code, where no exception may pass: a failure
// there (memory running out) ends the exchange as unreachable.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  try {
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t.new_response(line);
      return n;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return t.headers_done() ? n : 0;
    t.header_line(line);
    return n;
  } catch (...) {
    t.stop = Stop::Unreachable;
    return 0;
  }
}

// Every socket is close-on-exec, so no program the app starts inherits a connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  try {
    std::size_t n = size * count;
    return t.body_piece({reinterpret_cast<const std::uint8_t*>(data), n}) ? n : 0;
  } catch (...) {
    t.stop = Stop::Unreachable;
    return 0;
  }
}

}  // namespace

// What the exchanges of one agent share. libcurl cannot share one connection cache
// between threads that run at once, so each exchange takes an easy handle of its own
// from the idle list (a handle keeps its open connections between exchanges) and gives
// it back afterwards. Name lookups and TLS sessions are shared under locks.
struct HttpAgent::Shared {
  // Handles kept for reuse; more idle ones than this are cleaned up.
  static constexpr std::size_t kIdleHandles = 8;

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURL*> idle;

  Shared() {
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() {
    // Every handle leaves the share before the share goes.
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share != nullptr) curl_share_cleanup(share);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // An idle handle with its options cleared, or a new one joined to the share.
  CURL* take() {
    {
      std::lock_guard hold(idle_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    CURL* h = curl_easy_init();
    if (h != nullptr && share != nullptr && curl_easy_setopt(h, CURLOPT_SHARE, share) != CURLE_OK) {
      curl_easy_cleanup(h);
      return nullptr;
    }
    return h;
  }
  // Clears the handle's options (the share, its connections and caches stay) and keeps
  // it for the next exchange.
  void give_back(CURL* h) {
    curl_easy_reset(h);
    {
      std::lock_guard hold(idle_mutex);
      if (idle.size() < kIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

  // Gives the handle back when the exchange ends.
  class Lease {
   public:
    explicit Lease(Shared& shared) : shared_(shared), handle_(shared.take()) {}
    ~Lease() {
      if (handle_ != nullptr) shared_.give_back(handle_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* get() const { return handle_; }

   private:
    Shared& shared_;
    CURL* handle_;
  };

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

HttpAgent::HttpAgent(HttpAgentSettings settings) : settings_(std::move(settings)) {
  curl_ready();
  shared_ = std::make_unique<Shared>();
}

HttpAgent::~HttpAgent() = default;

TransportResult HttpAgent::perform(const Exchange& exchange) const {
  std::string url(exchange.url);
  HeaderList headers(exchange.headers);
  Transfer t;
  t.exchange = &exchange;
  // Declared last, so the handle is reset while what it points at still lives.
  Shared::Lease handle(*shared_);
  CURL* h = handle.get();
  if (h == nullptr) return std::unexpected(TransportFailure::Unreachable);
  // curl reads a time-out of 0 as none at all: the shortest one is 1 ms.
  auto timeout = std::max(exchange.timeout.value_or(settings_.overall_timeout), std::chrono::milliseconds(1));
  auto connect_timeout = std::max(settings_.connect_timeout, std::chrono::milliseconds(1));

  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, url.c_str());
  const char* protocols = settings_.https_only ? "https" : "http,https";
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  // What was checked is what is sent: no dot-segment squashing of the path.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  set(CURLOPT_USERAGENT, settings_.user_agent.c_str());
  set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(kLowSpeedTime.count()));
  // The floor is ours: an OPENSSL_CONF that allows older protocols does not lower it.
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings_.ca_file) set(CURLOPT_CAINFO, settings_.ca_file->c_str());
  set(CURLOPT_BUFFERSIZE, 65536L);
  set(CURLOPT_HTTPHEADER, headers.head());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  std::string_view method = exchange.method;
  if (method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    static const char kEmpty[] = "";
    const void* data = exchange.body.empty() ? static_cast<const void*>(kEmpty) : exchange.body.data();
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, data);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, exchange.method);
  }
  if (!ok) return std::unexpected(TransportFailure::Unreachable);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    switch (t.stop) {
      case Stop::TooLarge:
        return std::unexpected(TransportFailure::TooLarge);
      case Stop::SinkRefused:
        return std::unexpected(TransportFailure::SinkRefused);
      case Stop::Unreachable:
      case Stop::None:
        break;
    }
    return std::unexpected(TransportFailure::Unreachable);
  }
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 100 || status > 999) {
    return std::unexpected(TransportFailure::Unreachable);
  }
  ServiceResponse response;
  response.status = static_cast<std::uint16_t>(status);
  response.content_type = std::move(t.content_type);
  response.date = std::move(t.date);
  response.body = std::move(t.body);
  return response;
}

std::unique_ptr<HttpAgent> configure_http_agent(std::string_view user_agent, std::chrono::milliseconds overall_timeout,
                                                bool https_only) {
  HttpAgentSettings s;
  s.user_agent = std::string(user_agent);
  s.overall_timeout = overall_timeout;
  s.https_only = https_only;
  return std::make_unique<HttpAgent>(std::move(s));
}

HttpAgents::HttpAgents(ServiceEnvironment environment, std::unique_ptr<HttpAgent> identity,
                       std::unique_ptr<HttpAgent> api, std::unique_ptr<HttpAgent> transfer)
    : environment_(std::move(environment)),
      identity_(std::move(identity)),
      api_(std::move(api)),
      transfer_(std::move(transfer)) {}

namespace {

constexpr std::string_view kAcceptJson = "Accept: application/json";
constexpr std::string_view kAcceptDownload = "Accept: application/octet-stream, application/json";
constexpr std::string_view kAcceptFileOnly = "Accept: application/octet-stream";
constexpr std::string_view kFormType = "Content-Type: application/x-www-form-urlencoded";
constexpr std::string_view kJsonType = "Content-Type: application/json";
constexpr std::string_view kZipType = "Content-Type: application/zip";

// "Authorization: Bearer <token>", wiped when it goes.
SecretText authorization_line(std::string_view token) {
  SecretText line("Authorization: Bearer ");
  line.append(token);
  return line;
}

std::span<const std::uint8_t> body_of(const ServiceRequest& request) {
  if (!request.body) return {};
  return {request.body->data(), request.body->size()};
}

// One exchange of `request` on `agent`: the header lines given, then Authorization
// when the request carries a bearer token.
TransportResult perform_request(const HttpAgent& agent, const ServiceRequest& request, const char* method,
                                std::vector<std::string_view> headers, std::span<const std::uint8_t> body,
                                DownloadSink* sink) {
  SecretText authorization;
  if (request.bearer_token) {
    authorization = authorization_line(*request.bearer_token);
    headers.push_back(authorization.view());
  }
  HttpAgent::Exchange exchange;
  exchange.method = method;
  exchange.url = request.address;
  exchange.headers = headers;
  exchange.body = body;
  exchange.timeout = request.timeout;
  exchange.cap = request.response_cap;
  exchange.sink = sink;
  return agent.perform(exchange);
}

// Whether `request` may go to the transfer agent as a `kind` exchange: that kind, on
// the API host, to an address under the API base.
bool is_transfer(const ServiceEnvironment& environment, const ServiceRequest& request, RequestKind kind) {
  return request.host == ServiceHost::Api && request.kind == kind &&
         is_allowed_service_url(environment, ServiceHost::Api, request.address);
}

}  // namespace

TransportResult HttpAgents::send(const ServiceRequest& request) const {
  bool allowed = is_allowed_service_url(environment_, request.host, request.address);
  const HttpAgent* agent = nullptr;
  std::string_view content_type;
  const char* method = "GET";
  switch (request.kind) {
    case RequestKind::PostJson:
    case RequestKind::PutJson:
      if (!allowed || request.host == ServiceHost::Identity) return std::unexpected(TransportFailure::Refused);
      agent = api_.get();
      content_type = kJsonType;
      method = request.kind == RequestKind::PostJson ? "POST" : "PUT";
      break;
    case RequestKind::Get:
    case RequestKind::PostForm:
      if (!allowed) return std::unexpected(TransportFailure::Refused);
      if (request.bearer_token && request.host == ServiceHost::Identity) {
        return std::unexpected(TransportFailure::Refused);
      }
      agent = request.host == ServiceHost::Api ? api_.get() : identity_.get();
      if (request.kind == RequestKind::PostForm) {
        content_type = kFormType;
        method = "POST";
      }
      break;
    case RequestKind::PutZip:
    default:
      return std::unexpected(TransportFailure::Refused);
  }
  std::vector<std::string_view> headers{kAcceptJson};
  if (!content_type.empty()) headers.push_back(content_type);
  std::span<const std::uint8_t> body;
  if (request.kind != RequestKind::Get) body = body_of(request);
  return perform_request(*agent, request, method, std::move(headers), body, nullptr);
}

TransportResult HttpAgents::download(const ServiceRequest& request, DownloadSink& sink) const {
  if (!is_transfer(environment_, request, RequestKind::Get)) return std::unexpected(TransportFailure::Refused);
  const std::string_view accept = request.accept == DownloadAccept::FileOnly ? kAcceptFileOnly : kAcceptDownload;
  return perform_request(*transfer_, request, "GET", {accept}, {}, &sink);
}

TransportResult HttpAgents::upload(const ServiceRequest& request, std::span<const std::uint8_t> body) const {
  if (!is_transfer(environment_, request, RequestKind::PutZip)) return std::unexpected(TransportFailure::Refused);
  return perform_request(*transfer_, request, "PUT", {kAcceptJson, kZipType}, body, nullptr);
}

std::unique_ptr<HttpAgents> build_http_agents(ServiceEnvironment environment, std::string_view user_agent,
                                              const HttpAgentsOptions& options) {
  auto https_base = [](std::string_view base) { return base.size() >= 8 && base.starts_with("https://"); };
  bool identity_https = https_base(environment.identity_base);
  bool api_https = !environment.api_base || https_base(*environment.api_base);
  auto make = [&](std::chrono::milliseconds overall, bool https_only) {
    HttpAgentSettings s;
    s.user_agent = std::string(user_agent);
    s.overall_timeout = overall;
    s.connect_timeout = options.connect_timeout;
    s.https_only = https_only;
    s.ca_file = options.ca_file;
    return std::make_unique<HttpAgent>(std::move(s));
  };
  auto identity = make(options.identity_timeout, identity_https);
  auto api = make(options.api_timeout, api_https);
  auto transfer = make(options.transfer_timeout, api_https);
  return std::make_unique<HttpAgents>(std::move(environment), std::move(identity), std::move(api), std::move(transfer));
}

SecretBytes secret_bytes_of(std::string_view text) {
  return SecretBytes(text.begin(), text.end());
}

}  // namespace brenmar
