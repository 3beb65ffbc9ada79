// The install ground (a game folder, an app-data folder, a kept plan, served CurseForge
// files) with the commands' dispatcher over it and other add-on managers installed at
// will.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command_caller.h"
#include "install/install_fixture.h"
#include "managers/manager_kind.h"
#include "settings/settings_accessors.h"

namespace brenmar::testing {

class UpdaterTest : public InstallTest, public CommandCaller {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    start(h_.core);
  }

  // Makes the manager an installed program of the prefix, with its program file.
  void install_manager(ManagerKind kind) {
    const std::string name(manager_program_name(kind));
    const std::string windows = "C:\\Programs\\" + name + "\\" + name + ".exe";
    const std::filesystem::path local = app_data() / "programs" / (name + ".exe");
    write_file(local, "MZ");
    h_.programs->installed.push_back({name + " 1.2", kind == ManagerKind::CurseForge ? "Overwolf" : "", windows});
    h_.programs->local_paths.emplace_back(windows, local);
  }
  void uninstall_managers() { h_.programs->installed.clear(); }

  // An add-on folder on disk; its TOC names a Wago project when `wago`.
  void put_addon(std::string_view folder, bool wago = false) {
    write_file(addons() / folder / (std::string(folder) + ".toc"),
               std::string("## Title: ") + std::string(folder) + "\n" + (wago ? "## X-Wago-ID: abc123\n" : ""));
  }

  std::optional<ManagerKind> general() { return settings_addon_updates(*core().settings); }
  std::vector<AddonOverride> overrides() { return settings_overrides_for(*core().settings, "retail"); }
};

}  // namespace brenmar::testing
