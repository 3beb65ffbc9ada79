#include "platform/programs.h"

#include <array>

#include "files/files.h"
#include "platform/dos_devices.h"
#include "platform/text_util.h"
#include "platform/wine_registry.h"

namespace brenmar {

std::vector<InstalledProgram> list_installed_programs(const RegistryReader& registry) {
  struct Root {
    RegistryRoot root;
    std::string_view key;
  };
  static constexpr std::array<Root, 3> kRoots{{
      {RegistryRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
  }};
  static constexpr std::array<std::string_view, 3> kValues{"DisplayName", "Publisher", "DisplayIcon"};
  std::vector<InstalledProgram> out;
  for (const Root& root : kRoots) {
    for (auto& sub : registry.read_subkeys(root.root, root.key, kValues, kUninstallEntriesPerRoot)) {
      auto text = [&](std::size_t i) {
        return i < sub.values.size() && sub.values[i] ? *sub.values[i] : std::string();
      };
      out.push_back(InstalledProgram{text(0), text(1), text(2)});
    }
  }
  return out;
}

bool is_startable_program(const std::filesystem::path& path) {
  if (path.empty()) return false;
  auto info = look_no_follow(path);
  if (!info || info->type != EntryType::File) return false;
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && platform_text::ascii_iequals(std::string_view(name).substr(dot + 1), "exe");
}

WinePrograms::WinePrograms(ProcessEnvironment env, std::string wine)
    : env_(std::move(env)), prefix_(wine_prefix(env_)), wine_(std::move(wine)) {}

std::vector<InstalledProgram> WinePrograms::list_installed_programs() const {
  return brenmar::list_installed_programs(WineRegistry(prefix_));
}

std::expected<void, PlatformFailure> WinePrograms::launch_program(const std::filesystem::path& path) {
  const PlatformFailure failure{kFailureThatProgram};
  children_.collect();
  if (!is_startable_program(path)) return std::unexpected(failure);
  std::optional<std::filesystem::path> wine;
  if (wine_.find('/') != std::string::npos) {
    wine = std::filesystem::path(wine_);
  } else {
    wine = find_program(env_, wine_);
  }
  if (!wine) return std::unexpected(failure);
  const ProcessEnvironment child_env = prefix_ ? env_.with("WINEPREFIX", prefix_->native()) : env_;
  auto pid = spawn_process(SpawnRequest{*wine, {wine_, path.native()}, child_env.entries(), true});
  if (!pid) return std::unexpected(failure);
  children_.adopt(*pid);
  return {};
}

std::optional<std::filesystem::path> WinePrograms::local_program_path(std::string_view windows_path) const {
  if (!prefix_) return std::nullopt;
  return map_windows_path(*prefix_, windows_path);
}

std::expected<void, PlatformFailure> FakePrograms::launch_program(const std::filesystem::path& path) {
  if (!is_startable_program(path) || start_fails) return std::unexpected(PlatformFailure{kFailureThatProgram});
  std::lock_guard lock(mutex_);
  started_.push_back(path);
  return {};
}

std::optional<std::filesystem::path> FakePrograms::local_program_path(std::string_view windows_path) const {
  for (const auto& [windows, local] : local_paths) {
    if (windows == windows_path) return local;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> FakePrograms::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace brenmar
