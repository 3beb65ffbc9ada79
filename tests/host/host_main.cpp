// brenmar-ui-host: the real gate, dispatcher and Core behind a loopback HTTP endpoint,
// for tests only (see README.md). Configured by environment variables alone.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>

#include "assets/embedded_assets.h"
#include "commands/command_dispatcher.h"
#include "commands/command_gate.h"
#include "commands/worker_pool.h"
#include "config/app_context.h"
#include "config/build_constants.h"
#include "doubles/memory_token_store.h"
#include "host_server.h"
#include "platform/opener.h"
#include "platform/token_store.h"
#include "program/program_core.h"
#include "program/startup_steps.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"

namespace brenmar {
namespace {

// Hands nothing to a browser: appends each accepted target as one line to a file,
// when one is named, so a test can follow a sign-in link.
class TargetLog final : public DefaultHandler {
 public:
  explicit TargetLog(std::optional<std::string> path) : path_(std::move(path)) {}
  bool open(std::string_view target) override {
    if (!path_) return true;
    std::lock_guard held(mutex_);
    const int fd = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string line(target);
    line += '\n';
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> path_;
};

[[noreturn]] void stop(std::string_view text) {
  std::fprintf(stderr, "brenmar-ui-host: %.*s\n", static_cast<int>(text.size()), text.data());
  std::_Exit(101);
}

std::optional<std::string> variable(const ProcessEnvironment& env, std::string_view name) {
  const auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

Environment environment_named(std::string_view name) {
  if (name == "production") return Environment::Production;
  if (name == "preprod") return Environment::Preprod;
  if (name == "local") return Environment::Local;
  stop("BRENMAR_HOST_ENVIRONMENT must be production, preprod or local");
}

std::vector<PageAsset> page_assets() {
  std::vector<PageAsset> page;
  for (const EmbeddedAsset& asset : embedded_assets())
    page.push_back({asset.path, asset.content_type, asset.sha256_hex});
  return page;
}

std::optional<HostAnswer> served_asset(std::string_view path) {
  const EmbeddedAsset* asset = find_asset(path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = asset_bytes(*asset);
  if (!bytes) return std::nullopt;
  return HostAnswer{200, std::string(asset->content_type), std::move(*bytes)};
}

int run() {
  const ProcessEnvironment env = ProcessEnvironment::from_process();
  const Environment environment = environment_named(variable(env, "BRENMAR_HOST_ENVIRONMENT").value_or("production"));
  const std::string keys_text = variable(env, "BRENMAR_HOST_TRUST_KEYS").value_or(std::string(build::kTrustKeys));
  auto keys = load_trust_keys(keys_text, environment);
  if (!keys) stop("the trust-key table was refused");
  auto context = generate_app_context(page_assets());
  if (!context) stop(context.error());
  const std::string version = context->package_identity.version.text();

  ServiceSetup service = build_service_setup();
  service.environment_name = std::string(environment_name(environment));
  if (auto base = variable(env, "BRENMAR_HOST_IDENTITY_BASE")) service.environment.identity_base = std::move(*base);
  if (auto base = variable(env, "BRENMAR_HOST_API_BASE")) service.environment.api_base = std::move(*base);
  if (auto id = variable(env, "BRENMAR_HOST_CLIENT_ID")) service.environment.client_id = std::move(*id);
  service.agents.ca_file = variable(env, "BRENMAR_HOST_CA_FILE");

  CoreParts parts = program_core_parts(std::move(*keys), version, env, std::move(service));
  parts.session.token_store = std::make_unique<MemoryTokenStore>();
  parts.platform.opener =
      std::make_unique<CheckedOpener>(std::make_shared<TargetLog>(variable(env, "BRENMAR_HOST_OPENED_LOG")));
  if (const auto folder = variable(env, "BRENMAR_HOST_APP_DATA")) {
    parts.app_data_folder = std::filesystem::path(*folder);
  }
  parts.updater_configured = false;
  CoreHandle core = build_core(std::move(parts));
  if (core->app_data_folder) remove_leftover_writes(*core->app_data_folder);
  if (!start_sign_in_restore(core, core->session)) stop("the sign-in restore thread could not start");

  WorkerPool pool;
  DirectPoster poster;
  CommandDispatcher dispatcher(core, pool, poster);
  // Calls are taken one at a time, as the program's main thread takes them; the
  // asynchronous ones then run side by side on the pool.
  std::mutex main_thread;
  HostRoutes routes;
  routes.invoke = [&](std::string_view body) {
    auto message = read_invoke_message(body);
    if (!message) return envelope_text(CommandOutcome(message.error()));
    std::promise<std::string> envelope;
    auto answered = envelope.get_future();
    {
      std::lock_guard held(main_thread);
      answer_invoke(dispatcher, CallSource{}, message->name, std::move(message->args),
                    [&envelope](CommandOutcome outcome) { envelope.set_value(envelope_text(outcome)); });
    }
    return answered.get();
  };
  routes.asset = served_asset;

  std::uint16_t port = 0;
  if (const auto wanted = variable(env, "BRENMAR_HOST_PORT")) port = static_cast<std::uint16_t>(std::stoul(*wanted));
  auto server = HostServer::bind(port);
  if (!server) stop("the port could not be bound");
  std::printf("%u\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);
  server->run(routes);
}

}  // namespace
}  // namespace brenmar

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  return brenmar::run();
}
