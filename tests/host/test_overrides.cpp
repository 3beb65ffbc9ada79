/*
 * Turns environment variables into settings for a test run, then puts them into the program's
 * parts. Reading comes first and can fail with a message; applying takes the finished result and
 * swaps in an in-memory token store and an opener that records targets instead of launching them.
 */
#include "test_overrides.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>

#include "doubles/memory_token_store.h"
#include "platform/opener.h"

namespace brenmar {
namespace {

// Hands nothing to a browser: appends each accepted target as one line to a file,
// when one is named, so a test can follow a sign-in link.
class TargetLog final : public DefaultHandler {
 public:
  explicit TargetLog(std::optional<std::string> path) : path_(std::move(path)) {}
  bool open(std::string_view target) override {
    // With no log named, the target is dropped but still reported as opened, so the caller carries
    // on as after a real open.
    if (!path_) return true;
    std::lock_guard held(mutex_);
    // O_APPEND keeps lines from earlier opens, O_NOFOLLOW makes the open fail if the last path
    // component is a symbolic link, and 0600 limits a newly created file to its owner.
    const int fd = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string line(target);
    line += '\n';
    // Target and newline go out in one write; a short write counts as failure.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

std::optional<Environment> environment_named(std::string_view name) {
  if (name == "production") return Environment::Production;
  if (name == "preprod") return Environment::Preprod;
  if (name == "local") return Environment::Local;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> override_variable(const ProcessEnvironment& env, std::string_view name) {
  const auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

std::expected<TestOverrides, std::string> read_test_overrides(const ProcessEnvironment& env,
                                                              std::string_view built_trust_keys) {
  TestOverrides out;
  // Unset or empty falls back to production, while an unknown name such as "staging" or
  // "Production" is refused, since matching is exact.
  const auto environment = environment_named(override_variable(env, "BRENMAR_HOST_ENVIRONMENT").value_or("production"));
  if (!environment) return std::unexpected("BRENMAR_HOST_ENVIRONMENT must be production, preprod or local");
  out.environment = *environment;
  out.trust_keys = override_variable(env, "BRENMAR_HOST_TRUST_KEYS").value_or(std::string(built_trust_keys));
  // The build's setup must be copied in before the lines below, which replace single fields of it;
  // assigned later, it would wipe them out.
  out.service = build_service_setup();
  out.service.environment_name = std::string(environment_name(out.environment));
  if (auto base = override_variable(env, "BRENMAR_HOST_IDENTITY_BASE"))
    out.service.environment.identity_base = std::move(*base);
  if (auto base = override_variable(env, "BRENMAR_HOST_API_BASE")) out.service.environment.api_base = std::move(*base);
  if (auto id = override_variable(env, "BRENMAR_HOST_CLIENT_ID")) out.service.environment.client_id = std::move(*id);
  out.service.agents.ca_file = override_variable(env, "BRENMAR_HOST_CA_FILE");
  out.opened_log = override_variable(env, "BRENMAR_HOST_OPENED_LOG");
  out.token = override_variable(env, "BRENMAR_HOST_TOKEN");
  if (auto folder = override_variable(env, "BRENMAR_HOST_APP_DATA")) out.app_data = std::filesystem::path(*folder);
  return out;
}

void apply_test_overrides(const TestOverrides& overrides, CoreParts& parts) {
  auto store = std::make_unique<MemoryTokenStore>();
  if (overrides.token) (void)store->write_token(*overrides.token);
  // The token is written before this move, because the local pointer is empty afterwards.
  parts.session.token_store = std::move(store);
  parts.platform.opener = std::make_unique<CheckedOpener>(std::make_shared<TargetLog>(overrides.opened_log));
  if (overrides.app_data) parts.app_data_folder = *overrides.app_data;
}

}  // namespace brenmar
