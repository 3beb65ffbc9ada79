#include "commands/app_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/app_identity.h"
#include "config/build_constants.h"
#include "errors/error_code.h"
#include "state/core.h"
#include "updates/update_state.h"
#include "views/app_records.h"

namespace brenmar::commands {
namespace {

// What the header shows of a base address: everything after its first "://".
std::string host_of(std::string_view base) {
  const std::size_t scheme_end = base.find("://");
  return std::string(scheme_end == std::string_view::npos ? base : base.substr(scheme_end + 3));
}

std::string trust_line(const TrustKeys& keys) {
  if (!verification_available(keys)) return "No trusted keys for this environment \u2014 verification unavailable";
  return "Trusted keys: " + std::to_string(count_usable_release_keys(keys)) + " release, " +
         std::to_string(count_usable_attestation_keys(keys)) + " attestation";
}

// The address of a link target; none for a target outside the set or an installer
// that is not known.
std::optional<std::string> link_address(const Core& core, std::string_view target) {
  if (target == "free_site") return std::string(build::kMakerSite);
  if (target == "connected_apps") return core.session.environment().identity_base + "/profile/";
  if (target == "installer") return installer_link(core.updates);
  return std::nullopt;
}

AppInfo app_info_of(const Core& core) {
  const ServiceEnvironment& environment = core.session.environment();
  AppInfo info;
  info.name = std::string(kProductName);
  info.version = core.session.version();
  info.environment = "production";
  info.verification = {verification_available(core.trust_keys), trust_line(core.trust_keys)};
  info.identity_host = host_of(environment.identity_base);
  if (environment.api_base) info.catalog_host = host_of(*environment.api_base);
  return info;
}

}  // namespace

CommandOutcome app_info(const CommandCall& call) {
  return CommandOutcome::reply(reply_json(app_info_of(*call.core)));
}

CommandOutcome open_link(const CommandCall& call) {
  auto target = text_arg(call.args, call.name, "target");
  if (!target) return target.error();
  const std::optional<std::string> address = link_address(*call.core, *target);
  if (!address) return CommandError::invalid_request();
  if (!call.core->opener->open_web_link(*address)) return command_error(ErrorCode::LinkUnavailable);
  return CommandOutcome::reply_null();
}

}  // namespace brenmar::commands
