// A Core over the local test service for the install road end to end: the real HTTP
// agents trusting the service's CA, its trust keys and a signed-in user's token, a
// temporary app-data folder and game folder, and fakes for the rest of the platform.
// Shared by the end-to-end tests and the program they kill at chosen points.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "doubles/fake_disks.h"
#include "doubles/fake_processes.h"
#include "doubles/fake_programs.h"
#include "doubles/memory_registry.h"
#include "doubles/memory_token_store.h"
#include "files/file_ops.h"
#include "game/flavor.h"
#include "http/http_agents.h"
#include "platform/disks.h"
#include "platform/opener.h"
#include "platform/processes.h"
#include "platform/programs.h"
#include "platform/registry.h"
#include "platform/token_store.h"
#include "session/account.h"
#include "session/clock.h"
#include "settings/settings_accessors.h"
#include "state/core.h"

namespace brenmar::testing {

struct E2eSetup {
  std::string identity_base;
  std::string api_base;
  std::string client_id;
  std::filesystem::path ca_file;
  std::string trust_keys;
  std::string token;
  std::filesystem::path app_data;
  std::filesystem::path game;  // holds .flavor.info and Interface/AddOns
  bool updater_configured = false;
};

class NoOpener final : public Opener {
 public:
  std::expected<void, PlatformFailure> open_web_link(std::string_view) override { return {}; }
  std::expected<void, PlatformFailure> open_folder(const std::filesystem::path&) override { return {}; }
};

// Null when a part is refused (the trust keys) or the game folder cannot be stored.
inline CoreHandle build_e2e_core(const E2eSetup& setup, std::unique_ptr<FileOps> ops) {
  auto keys = load_trust_keys(setup.trust_keys, Environment::Production);
  if (!keys.has_value()) return nullptr;
  CoreParts parts;
  parts.session.trust_keys = std::move(*keys);
  parts.session.environment = ServiceEnvironment{setup.identity_base, setup.client_id, setup.api_base};
  HttpAgentsOptions options;
  options.ca_file = setup.ca_file.string();
  parts.session.transport = build_http_agents(parts.session.environment, "BrenmarUI/0.1.48 (test)", options);
  auto tokens = std::make_unique<MemoryTokenStore>();
  if (!tokens->write_token(setup.token).has_value()) return nullptr;
  parts.session.token_store = std::move(tokens);
  parts.session.clock = std::make_unique<SystemClock>();
  parts.session.version = "0.1.48";
  parts.platform.opener = std::make_unique<NoOpener>();
  parts.platform.programs = std::make_unique<FakePrograms>();
  parts.platform.registry = std::make_unique<MemoryRegistry>();
  parts.platform.processes = std::make_unique<FakeProcesses>();
  parts.platform.disks = std::make_unique<FakeDisks>();
  parts.file_ops = std::move(ops);
  parts.app_data_folder = setup.app_data;
  parts.updater_configured = setup.updater_configured;
  CoreHandle core = build_core(std::move(parts));
  if (!settings_set_game(*core->settings, retail_flavor()).has_value() ||
      !settings_set_game_folder(*core->settings, retail_flavor(), setup.game.string()).has_value()) {
    return nullptr;
  }
  restore_session(core->session);
  return core;
}

}  // namespace brenmar::testing
