// A window for command tests: it keeps a maximized flag, records every request and
// refuses the ones a test names.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "state/main_window.h"

namespace brenmar::testing {

class FakeWindow final : public MainWindow {
 public:
  explicit FakeWindow(bool maximized = false) : maximized_(maximized) {}

  void show() override { record("show"); }
  void hide() override { record("hide"); }
  bool request_close() override {
    const bool ok = record("close");
    if (ok && on_close_request) on_close_request();
    return ok;
  }
  bool minimize() override { return record("minimize"); }
  bool maximize() override { return record("maximize") && (maximized_ = true); }
  bool unmaximize() override { return record("unmaximize") && !(maximized_ = false); }
  std::optional<bool> is_maximized() override {
    if (state_unknown) return std::nullopt;
    return maximized_;
  }
  bool start_drag() override { return record("drag"); }
  void request_exit(int code) override { record("exit " + std::to_string(code)); }

  // What the shell's close hook does with a close request.
  std::function<void()> on_close_request;
  // Requests answered false (still recorded).
  std::set<std::string> refused;
  bool state_unknown = false;

  std::vector<std::string> acts() {
    std::lock_guard held(mutex_);
    return acts_;
  }
  // Waits until `act` was asked for, at most `limit`.
  template <typename Duration>
  bool wait_for(const std::string& act, Duration limit) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, limit, [&] {
      for (const auto& a : acts_) {
        if (a == act) return true;
      }
      return false;
    });
  }

 private:
  bool record(std::string act) {
    std::lock_guard held(mutex_);
    const bool ok = !refused.contains(act);
    acts_.push_back(std::move(act));
    changed_.notify_all();
    return ok;
  }

  bool maximized_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> acts_;
};

}  // namespace brenmar::testing
