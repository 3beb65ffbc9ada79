// The parts of the program's Core: the service client with its three agents and user
// agent, the system clock, the Windows file-name rules, the Linux platform objects,
// the app-data folder and the Wine prefix of the environment. The program builds Core
// from them as they are; the test host replaces a few (token store, opener, folder).
#pragma once

#include <string>
#include <string_view>

#include "http/http_agents.h"
#include "platform/process_environment.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"

namespace brenmar {

struct ServiceSetup {
  ServiceEnvironment environment;
  // The environment's name in the user agent.
  std::string environment_name = "production";
  HttpAgentsOptions agents;
};

// The service setup of this build: the "production" environment's addresses and the
// client id "brenmar-ui".
ServiceSetup build_service_setup();

CoreParts program_core_parts(TrustKeys keys, std::string_view version, const ProcessEnvironment& env,
                             ServiceSetup service);

}  // namespace brenmar
