// The environment overrides that point a test build at the local test service (see
// README.md): its two hosts, client id, CA bundle, trust keys and key group, an
// app-data folder, and a file that takes the links and folders the program would
// open. Read by the command host and by the soak benchmark's build of the program;
// never by the product.
//
// Unset or empty variables keep the build's value. The sign-in token is always kept
// in memory, so every start begins signed out, unless BRENMAR_HOST_TOKEN gives the
// token the store starts with (a sign-in kept from an earlier start).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_environment.h"
#include "program/program_core.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"

namespace brenmar {

struct TestOverrides {
  Environment environment = Environment::Production;
  // The trust-key table text: BRENMAR_HOST_TRUST_KEYS, else the build's.
  std::string trust_keys;
  ServiceSetup service;
  std::optional<std::string> opened_log;
  std::optional<std::filesystem::path> app_data;
  std::optional<std::string> token;
};

// The value of `name`; none when it is unset or empty.
std::optional<std::string> override_variable(const ProcessEnvironment& env, std::string_view name);

// Fails with the line to show when BRENMAR_HOST_ENVIRONMENT names no key group.
std::expected<TestOverrides, std::string> read_test_overrides(const ProcessEnvironment& env,
                                                              std::string_view built_trust_keys);

// The token store in memory (holding the given token), the opener writing to the log
// (or dropping every target), and the app-data folder when one is given.
void apply_test_overrides(const TestOverrides& overrides, CoreParts& parts);

}  // namespace brenmar
