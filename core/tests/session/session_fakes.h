// Fakes for the session's seams: a clock the test sets, a transport that answers from
// a script and records what was sent, a token store whose operations fail on demand,
// and an opener that records the links it was given.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "http/service_transport.h"
#include "platform/opener.h"
#include "platform/token_store.h"
#include "session/clock.h"
#include "session/session_store.h"

namespace brenmar::testing {

// Time stands still until a test moves it. The value is atomic so that a test may move it while
// other threads read it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start = 1'750'000'000'000) : now_(start) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

// Builds a successful transport result: even a 500 is an answer, whereas a transport failure is an
// unexpected value. The default body is an empty JSON object, and the content type stays JSON even
// when the text is not.
inline TransportResult reply(std::uint16_t status, std::string_view body = "{}",
                             std::optional<std::string> date = std::nullopt) {
  ServiceResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.date = std::move(date);
  r.body = secret_bytes_of(body);
  return r;
}

// Sends, downloads and uploads all pass through respond, which records the request, runs `during`,
// asks `answer` and then feeds the sink, if there is one. The hooks are read without a lock, so
// they must be set before another thread starts a request.
class ScriptedTransport final : public ServiceTransport {
 public:
  // Holds its own copies of the strings, so a record stays usable after the request is gone. No
  // bearer token is kept apart from an empty one, but a missing body and an empty one both read as
  // "".
  struct Sent {
    std::string address;
    RequestKind kind;
    ServiceHost host;
    std::optional<std::string> bearer;
    std::string body;
    std::uint64_t cap;
    bool download;
  };

  // What each request answers (by default a 404); `during` runs before the answer is
  // made, standing for whatever happens elsewhere while the request is on the wire.
  std::function<TransportResult(const Sent&)> answer = [](const Sent&) { return reply(404); };
  std::function<void(const Sent&)> during;
  // A download's 200 body goes to the sink in pieces of this many bytes (0: whole);
  // `after_piece` runs after each piece the sink took, with the bytes given so far.
  std::size_t piece_bytes = 0;
  // With 10 bytes and pieces of 4, the sink gets 4, 4 and 2 bytes, and this is called with 4, 8
  // and 10.
  std::function<void(std::size_t given)> after_piece;

  // Without a sink the response cap is recorded but not enforced; a test that needs an oversized
  // answer scripts TooLarge itself.
  TransportResult send(const ServiceRequest& request) const override { return respond(request, false, nullptr); }
  TransportResult download(const ServiceRequest& request, DownloadSink& sink) const override {
    return respond(request, true, &sink);
  }
  // The uploaded bytes are dropped; the record shows just the request's own body.
  TransportResult upload(const ServiceRequest& request, std::span<const std::uint8_t>) const override {
    return respond(request, false, nullptr);
  }

  // Returns a copy, so a test can look through it while further requests are being recorded.
  std::vector<Sent> sent() const {
    std::lock_guard hold(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard hold(mutex_);
    sent_.clear();
  }

 private:
  TransportResult respond(const ServiceRequest& request, bool download, DownloadSink* sink) const {
    Sent s{request.address,
           request.kind,
           request.host,
           request.bearer_token ? std::optional<std::string>(std::string(*request.bearer_token)) : std::nullopt,
           request.body ? std::string(request.body->begin(), request.body->end()) : std::string(),
           request.response_cap,
           download};
    {
      // The lock covers just the recording. Held any longer, it would deadlock a hook that calls
      // sent() or clear().
      std::lock_guard hold(mutex_);
      sent_.push_back(s);
    }
    if (during) during(s);
    TransportResult result = answer(s);
    // Other statuses keep their body in the result, where the caller can read the error.
    if (sink != nullptr && result && result->status == 200) {
      // Checked before the first piece, so the sink gets no bytes of an answer over the cap.
      if (result->body.size() > request.response_cap) return std::unexpected(TransportFailure::TooLarge);
      const std::span<const std::uint8_t> body(result->body.data(), result->body.size());
      // An empty body makes the step 0, which is harmless because the loop below then does not
      // run.
      const std::size_t step = piece_bytes == 0 ? body.size() : piece_bytes;
      for (std::size_t at = 0; at < body.size(); at += step) {
        const std::span<const std::uint8_t> piece = body.subspan(at, std::min(step, body.size() - at));
        // Pieces taken before the refusal stay with the sink, and `after_piece` is not called for
        // the refused one.
        if (!sink->write(piece)) return std::unexpected(TransportFailure::SinkRefused);
        if (after_piece) after_piece(at + piece.size());
      }
      // The sink has the bytes now, so the caller sees a 200 with an empty body.
      result->body.clear();
    }
    return result;
  }

  // Mutable because the transport's interface is const, yet each request has to be recorded.
  mutable std::mutex mutex_;
  mutable std::vector<Sent> sent_;
};

// Keeps the token in a plain member that tests set and inspect directly. There is no lock, so a
// test must not touch it while another thread uses the store.
class FakeTokenStore final : public TokenStore {
 public:
  FakeTokenStore() : TokenStore("Brenmar UI") {}

  bool read_fails = false;
  bool write_fails = false;
  bool delete_fails = false;

  TokenRead read_token() override {
    // Counted before the failure check, as in the other two operations, so failed attempts are
    // included.
    ++reads;
    if (read_fails) return std::unexpected(PlatformFailure{kFailureCredentialStore});
    // Having no token is a successful read with an empty value, distinct from a failing store.
    if (!secret) return std::optional<SecretText>();
    return stored_token_from_text(SecretBytes(secret->begin(), secret->end()));
  }
  std::expected<void, PlatformFailure> write_token(std::string_view token) override {
    ++writes;
    // A failed write leaves the previous token in place, and a failed delete does the same.
    if (write_fails) return std::unexpected(PlatformFailure{kFailureCredentialStore});
    secret = std::string(token);
    return {};
  }
  std::expected<void, PlatformFailure> delete_token() override {
    ++deletes;
    if (delete_fails) return std::unexpected(PlatformFailure{kFailureCredentialStore});
    secret.reset();
    return {};
  }

  std::optional<std::string> secret;
  int reads = 0;
  int writes = 0;
  int deletes = 0;
};

class RecordingOpener final : public Opener {
 public:
  // Affects just the returned result: the link is recorded and `on_link` is called even when this
  // is false.
  bool succeeds = true;
  // Called with each link after it is recorded (the test's browser, for example).
  std::function<void(const std::string&)> on_link;

  std::expected<void, PlatformFailure> open_web_link(std::string_view link) override {
    {
      // Released before `on_link` runs, so the callback may call links() itself.
      std::lock_guard hold(mutex_);
      links_.emplace_back(link);
    }
    if (on_link) on_link(std::string(link));
    if (!succeeds) return std::unexpected(PlatformFailure{kFailureBrowser});
    return {};
  }
  // Folders are recorded; opening one fails unless `opens_folders` is set.
  bool opens_folders = false;
  std::expected<void, PlatformFailure> open_folder(const std::filesystem::path& folder) override {
    {
      std::lock_guard hold(mutex_);
      folders_.push_back(folder);
    }
    if (!opens_folders) return std::unexpected(PlatformFailure{kFailureFileManager});
    return {};
  }
  std::vector<std::filesystem::path> folders() const {
    std::lock_guard hold(mutex_);
    return folders_;
  }
  std::vector<std::string> links() const {
    std::lock_guard hold(mutex_);
    return links_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> links_;
  std::vector<std::filesystem::path> folders_;
};

// A store over fakes; the fakes stay reachable through the raw pointers.
struct SessionHarness {
  // The store owns the three fakes, so these pointers are valid as long as it lives. Moving the
  // harness does not move the fakes.
  ScriptedTransport* transport = nullptr;
  FakeTokenStore* tokens = nullptr;
  ManualClock* clock = nullptr;
  std::unique_ptr<SessionStore> store;
};

inline const ServiceEnvironment& fake_environment() {
  static const ServiceEnvironment env{"https://id.example", "brenmar-ui", std::string("https://api.example")};
  return env;
}

// The default trust keys are why a 200 document ends as not_available in the fetch tests. A test
// can pass its own random source to make random values predictable.
inline SessionHarness make_harness(ServiceEnvironment env = fake_environment(), TrustKeys keys = {},
                                   RandomSource random = system_random_bytes) {
  SessionHarness h;
  auto transport = std::make_unique<ScriptedTransport>();
  auto tokens = std::make_unique<FakeTokenStore>();
  auto clock = std::make_unique<ManualClock>();
  // The raw pointers must be taken before the moves below, which leave the unique pointers empty.
  h.transport = transport.get();
  h.tokens = tokens.get();
  h.clock = clock.get();
  SessionParts parts;
  parts.trust_keys = std::move(keys);
  parts.environment = std::move(env);
  parts.transport = std::move(transport);
  parts.token_store = std::move(tokens);
  parts.clock = std::move(clock);
  parts.version = "0.1.0";
  parts.random = std::move(random);
  parts.image_origin = "https://images.example";
  h.store = std::make_unique<SessionStore>(std::move(parts));
  return h;
}

inline const std::string& token_a() {
  static const std::string t(43, 'A');
  return t;
}

inline AccountProfile plain_account(std::vector<Channel> channels = {Channel::Stable}, bool creator = false) {
  return AccountProfile{"tester", "Test User", std::nullopt, std::move(channels), creator};
}

// Puts the session into `state` holding `token` and, when given, `account`.
inline void put_session(SessionStore& store, SignInState state, std::optional<std::string> token,
                        std::optional<AccountProfile> account) {
  // One lock covers all the changes, so no other holder of the lock sees a half-set session.
  SessionStore::Lock held = store.lock();
  SessionState& s = held.state();
  s.state = state;
  // Without a token the one already held stays, whereas the account is overwritten in any case and
  // cleared when none is given.
  if (token) s.token = HeldToken(SecretText(*token));
  s.account = std::move(account);
}

// Does not start from a clean session: whatever else the state holds, such as kept plans, remains.
// The token store is not touched either.
inline void confirm(SessionStore& store, AccountProfile account = plain_account()) {
  put_session(store, SignInState::Confirmed, token_a(), std::move(account));
}

}  // namespace brenmar::testing
