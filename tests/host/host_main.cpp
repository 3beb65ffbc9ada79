// brenmar-ui-host: the real gate, dispatcher and Core behind a loopback HTTP endpoint,
// for tests only (see README.md). Configured by environment variables alone.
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
#include "host_server.h"
#include "program/program_core.h"
#include "program/startup_steps.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"
#include "test_overrides.h"

namespace brenmar {
namespace {

// Prints through a length-bounded "%.*s" because a string_view need not end in a null byte. _Exit
// ends the process at once, without running destructors, so it works at any point of start-up.
[[noreturn]] void stop(std::string_view text) {
  std::fprintf(stderr, "brenmar-ui-host: %.*s\n", static_cast<int>(text.size()), text.data());
  std::_Exit(101);
}

std::vector<PageAsset> page_assets() {
  std::vector<PageAsset> page;
  for (const EmbeddedAsset& asset : embedded_assets())
    page.push_back({asset.path, asset.content_type, asset.sha256_hex});
  return page;
}

// None both for an unknown path and for an asset whose bytes cannot be produced; answer_request
// turns either into a 404.
std::optional<HostAnswer> served_asset(std::string_view path) {
  const EmbeddedAsset* asset = find_asset(path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = asset_bytes(*asset);
  if (!bytes) return std::nullopt;
  return HostAnswer{200, std::string(asset->content_type), std::move(*bytes)};
}

int run() {
  const ProcessEnvironment env = ProcessEnvironment::from_process();
  auto overrides = read_test_overrides(env, build::kTrustKeys);
  if (!overrides) stop(overrides.error());
  auto keys = load_trust_keys(overrides->trust_keys, overrides->environment);
  if (!keys) stop("the trust-key table was refused");
  auto context = generate_app_context(page_assets());
  if (!context) stop(context.error());
  const std::string version = context->package_identity.version.text();

  CoreParts parts = program_core_parts(std::move(*keys), version, env, overrides->service);
  apply_test_overrides(*overrides, parts);
  // Set after the overrides are applied, so no override can leave the updater configured.
  parts.updater_configured = false;
  CoreHandle core = build_core(std::move(parts));
  // Done before the sign-in restore and the first command start.
  if (core->app_data_folder) remove_leftover_writes(*core->app_data_folder);
  if (!start_sign_in_restore(core, core->session)) stop("the sign-in restore thread could not start");

  // These locals are captured by reference in the routes and used from connection threads. They
  // stay alive because server->run never returns.
  WorkerPool pool;
  DirectPoster poster;
  CommandDispatcher dispatcher(core, pool, poster);
  // Calls are taken one at a time, as the program's main thread takes them; the
  // asynchronous ones then run side by side on the pool.
  std::mutex main_thread;
  HostRoutes routes;
  // Runs on a connection's thread. The dispatcher's callback fulfils the promise, perhaps later
  // from the pool, and this thread waits for it. The lock covers only the hand-over: holding it
  // through get() would make every call wait for the one before it to finish.
  routes.invoke = [&](std::string_view body) {
    auto message = read_invoke_message(body);
    // An unreadable message becomes an envelope without reaching the dispatcher, so the HTTP
    // status is still 200.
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
  if (const auto wanted = override_variable(env, "BRENMAR_HOST_PORT"))
    port = static_cast<std::uint16_t>(std::stoul(*wanted));
  std::chrono::milliseconds deadline = kHostRequestDeadline;
  if (const auto wanted = override_variable(env, "BRENMAR_HOST_REQUEST_MS")) {
    deadline = std::chrono::milliseconds(std::stoul(*wanted));
  }
  auto server = HostServer::bind(port, deadline);
  if (!server) stop("the port could not be bound");
  // Printed only once the socket listens, so a parent that reads the port can connect straight
  // away. The flush matters because stdout to a pipe is block-buffered, and run never returns to
  // flush it.
  std::printf("%u\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);
  server->run(routes);
}

}  // namespace
}  // namespace brenmar

int main() {
  // A parent may close its end of the stdout pipe after reading the port, as the tests do. A later
  // write there then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return brenmar::run();
}
