// brenmar-ui-test-window: the program with its window, as the window tests run it. The
// product's own start-up with the command host's environment overrides
// (test_overrides.h): the local test service's hosts, CA and trust keys, the sign-in
// token in memory and the links it would open written to a file. Never part of the
// product, which reads none of these variables.
#include <csignal>

#include "shell/startup.h"
#include "test_overrides.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  brenmar::StartupParts parts = brenmar::program_startup_parts(argc, argv);
  const auto overrides = brenmar::read_test_overrides(parts.environment, parts.trust_keys);
  if (!overrides) brenmar::stop_start_up(overrides.error());
  parts.trust_keys = overrides->trust_keys;
  parts.key_environment = overrides->environment;
  parts.service = overrides->service;
  parts.adjust_core = [&overrides](brenmar::CoreParts& core) { brenmar::apply_test_overrides(*overrides, core); };
  return brenmar::run_program(std::move(parts));
}
