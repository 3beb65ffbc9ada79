// Brenmar UI: the program's entry.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "config/build_constants.h"
#include "launcher/automation_option.h"
#include "shell/startup.h"

namespace {

// The page descriptions the configuration digests, from the embedded table.
std::vector<brenmar::PageAsset> page_assets() {
  std::vector<brenmar::PageAsset> page;
  for (const brenmar::EmbeddedAsset& asset : brenmar::embedded_assets()) {
    page.push_back({asset.path, asset.content_type, asset.sha256_hex});
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its socket early must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  brenmar::StartupParts parts;
  parts.trust_keys = brenmar::build::kTrustKeys;
  parts.configuration = [] { return brenmar::generate_app_context(page_assets()); };
  parts.environment = brenmar::ProcessEnvironment::from_process();
  if (const auto fd = parts.environment.get("BRENMAR_FIRST_REPLY_FD"))
    parts.first_reply_fd = std::atoi(std::string(*fd).c_str());
  parts.automation = brenmar::asks_for_automation(argc, argv);
  return brenmar::run_program(std::move(parts));
}
