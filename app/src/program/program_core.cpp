/*
 * Gathers what Core is built from: build constants, the process environment and the caller's
 * service setup. build_service_setup gives the defaults, which a caller may change before handing
 * them to program_core_parts. The result owns its clock, file-name rules and platform objects,
 * ready to be moved into Core.
 */
#include "program/program_core.h"

#include <optional>
#include <utility>

#include "config/build_constants.h"
#include "file_names/file_name_rules.h"
#include "platform/linux_platform.h"
#include "program/startup_steps.h"
#include "session/clock.h"

namespace brenmar {

ServiceSetup build_service_setup() {
  ServiceSetup setup;
  setup.environment.identity_base = std::string(build::kIdentityBase);
  setup.environment.client_id = "brenmar-ui";
  // An empty constant leaves api_base at the default that ServiceEnvironment gives it.
  if (!build::kApiBase.empty()) setup.environment.api_base = std::string(build::kApiBase);
  return setup;
}

CoreParts program_core_parts(TrustKeys keys, std::string_view version, const ProcessEnvironment& env,
                             ServiceSetup service) {
  CoreParts parts;
  parts.session.trust_keys = std::move(keys);
  parts.session.environment = service.environment;
  // The agents are built from the same environment the session keeps, so both work with the same
  // addresses.
  parts.session.transport =
      build_http_agents(service.environment, user_agent_text(version, service.environment_name), service.agents);
  parts.session.clock = std::make_unique<SystemClock>();
  parts.session.file_name_rules = std::make_unique<WindowsFileNameRules>();
  parts.session.version = std::string(version);
  parts.platform = make_linux_platform(env, build::kCredentialDomain);
  parts.app_data_folder = app_data_folder(env, kAppIdentifier);
  parts.wine_prefix = wine_prefix(env);
  return parts;
}

}  // namespace brenmar
