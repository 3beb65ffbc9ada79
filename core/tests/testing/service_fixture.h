// TestService: the local test service (tests/service) as a child process of a test.
//
// start() runs it with its state in a new temporary folder, waits (bounded) until it
// reports ready, and reads its ready file: the two HTTPS bases, the test CA bundle,
// the trust-key table of its signing keys, the tokens it accepts, and where its
// request log and control file are. The destructor stops it; the service also stops
// by itself when it has been idle for the idle time-out or this process is gone.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

struct TestServiceInfo {
  std::string identity_base;  // "https://127.0.0.1:<port>"
  std::string api_base;
  std::uint16_t identity_port = 0;
  std::uint16_t api_port = 0;
  std::string client_id;
  std::string environment;
  std::filesystem::path ca_file;
  std::filesystem::path request_log;
  std::filesystem::path control_file;
  std::string trust_keys;  // the trust-key table text of the service's signing keys
  std::string user_token;  // accepted bearer tokens of a plain account and an admin account
  std::string admin_token;
  JsonValue ready;  // the whole ready document
};

class TestService {
 public:
  struct Options {
    std::chrono::seconds idle_timeout{60};
    std::chrono::seconds ready_within{30};
    std::string environment = "production";
  };

  // The running service, or null with the reason in `error`.
  static std::unique_ptr<TestService> start(const Options& options, std::string* error = nullptr);
  static std::unique_ptr<TestService> start(std::string* error = nullptr) { return start(Options{}, error); }
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  const TestServiceInfo& info() const { return info_; }

  // Replaces the control file whole with `json` (read by the service on its next request).
  void set_control(std::string_view json) const;
  void clear_control() const { set_control("{}"); }

  // The logged requests, oldest first; each an object with "host", "method", "target",
  // "path", "query", "requestLine", "peerPort", "headers" ([[name, value], ...]) and
  // "body".
  std::vector<JsonValue> requests() const;
  void clear_requests() const;

  // Stops the service and waits for it (bounded; killed when it does not stop).
  void stop();

 private:
  TestService() = default;

  TempDir state_;
  pid_t pid_ = -1;
  TestServiceInfo info_;
};

// A test suite whose tests share one running service. Each test begins with an empty
// control file and an empty request log; a service that did not start fails the test.
class ServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static TestService* service_;
};

// The first value of the header `name` (any letter case) of a logged request; empty
// when it has none.
std::string logged_header(const JsonValue& request, std::string_view name);
// How many headers named `name` (any letter case) a logged request has.
std::size_t logged_header_count(const JsonValue& request, std::string_view name);
// A member text of a logged request ("method", "target", "body", ...); empty when absent.
std::string logged_text(const JsonValue& request, std::string_view member);

}  // namespace brenmar::testing
