// A scripted ServiceCalls for tests: answers are queued per path (or for any path),
// and every call is recorded with its path, body and cap.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_code.h"
#include "http/service_calls.h"

namespace brenmar::testing {

class FakeServiceCalls final : public ServiceCalls {
 public:
  struct Call {
    std::string method;  // "GET", "POST" or "DOWNLOAD"
    std::string path;
    std::optional<std::string> body;
    std::uint64_t cap;
  };

  // What one call answers: a status and body, or a failure code.
  struct Answer {
    std::uint16_t status = 200;
    std::string body;
    std::optional<std::string> content_type = "application/json";
    std::optional<std::string> failure;  // an error code: the call fails with it
  };

  // Queues an answer for `path` ("" matches any path); used once, in order.
  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mu_);
    queued_[path].push_back(std::move(a));
  }
  // The answer when nothing is queued; by default a 404.
  void set_default(Answer a) {
    std::lock_guard lock(mu_);
    default_ = std::move(a);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  std::expected<ServiceResponse, CommandError> service_get(std::string_view path, std::uint64_t cap) override {
    return respond({"GET", std::string(path), std::nullopt, cap}, nullptr);
  }
  std::expected<ServiceResponse, CommandError> service_request(std::string_view path,
                                                               std::optional<std::string_view> form_body,
                                                               std::uint64_t cap) override {
    std::optional<std::string> body;
    if (form_body) body = std::string(*form_body);
    return respond({body ? "POST" : "GET", std::string(path), body, cap}, nullptr);
  }
  std::expected<ServiceResponse, CommandError> service_download(std::string_view path, ByteSink& sink,
                                                                std::uint64_t cap,
                                                                const DownloadArrivals& arrived) override {
    return respond({"DOWNLOAD", std::string(path), std::nullopt, cap}, &sink, &arrived);
  }

 private:
  std::expected<ServiceResponse, CommandError> respond(Call call, ByteSink* sink,
                                                       const DownloadArrivals* arrived = nullptr) {
    Answer a;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(call);
      auto take = [&](const std::string& key) -> bool {
        auto it = queued_.find(key);
        if (it == queued_.end() || it->second.empty()) return false;
        a = std::move(it->second.front());
        it->second.pop_front();
        return true;
      };
      if (!take(call.path) && !take("")) a = default_;
    }
    if (a.failure) return std::unexpected(error_message_for_code(*a.failure));
    ServiceResponse r;
    r.status = a.status;
    r.content_type = a.content_type;
    if (sink != nullptr && a.status == 200) {
      if (a.body.size() > call.cap) return std::unexpected(command_error(ErrorCode::DownloadTooLarge));
      // Deliver in pieces, as a real transfer does.
      for (std::size_t at = 0; at < a.body.size(); at += 16384) {
        std::string_view piece = std::string_view(a.body).substr(at, 16384);
        auto w = sink->write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        if (!w) return std::unexpected(command_error(ErrorCode::DownloadRefused));
        if (arrived != nullptr && *arrived) (*arrived)(piece.size());
      }
      return r;
    }
    if (a.body.size() > call.cap) return std::unexpected(command_error(ErrorCode::VerificationFailed));
    r.body.assign(a.body.begin(), a.body.end());
    return r;
  }

  mutable std::mutex mu_;
  std::map<std::string, std::deque<Answer>> queued_;
  Answer default_{404, "", std::nullopt, std::nullopt};
  std::vector<Call> calls_;
};

}  // namespace brenmar::testing
