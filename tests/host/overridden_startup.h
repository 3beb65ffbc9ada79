// The product's start-up parts with the command host's environment overrides applied
// (test_overrides.h), for the builds of the program that tests and benchmarks run.
#pragma once

#include "shell/startup.h"
#include "test_overrides.h"

namespace brenmar {

// Stops the start-up with the overrides' own text when they are refused.
inline StartupParts overridden_startup_parts(int argc, char** argv) {
  StartupParts parts = program_startup_parts(argc, argv);
  auto overrides = read_test_overrides(parts.environment, parts.trust_keys);
  if (!overrides) stop_start_up(overrides.error());
  parts.trust_keys = overrides->trust_keys;
  parts.key_environment = overrides->environment;
  parts.service = overrides->service;
  parts.adjust_core = [kept = std::move(*overrides)](CoreParts& core) { apply_test_overrides(kept, core); };
  return parts;
}

}  // namespace brenmar
